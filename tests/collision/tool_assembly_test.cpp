/*
 * Tests of the tool-assembly collision builders. Each test runs a builder on the fixture's part
 * and tool, then reads the global state from toolAssemblyCollision(). expectBuilt checks which
 * triangle lists, fixed obstacle models and per-thread slot models a successful build leaves. The
 * other tests trace offsets, revolve steps, clearance cascades, variant switches, failure marks
 * and builds under an allocation budget. Within a test, each build is checked against its own
 * expectation, so a later build's result does not depend on what the earlier one left.
 * toolAssemblyFree clears the state but keeps buildFailed.
 */
#include "collision/tool_assembly.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "collision/facet_grid.h"
#include "geom/tolerances.h"
#include "settings/run_settings.h"
#include "tests/alloc_failure.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/collision/facet_test_files.h"
#include "tests/collision/lift_test_models.h"
#include "tests/collision/tool_assembly_test_support.h"

namespace kx {
namespace {

using namespace assembly_test;

// ---- builders ----

struct Expect {
  // partCheck stands for both the part check model and its grid; obstacles counts how many of the
  // four components got a fixed obstacle model.
  bool partCheck, partModel;
  bool shank, extension, holder, head;
  int obstacles;  // fixed obstacle models
};

// Checks the state after a build that returned 1: buildFailed is 0, every list and model matches
// its Expect flag, the cutter list and each slot's cutter model stay null, and there are at least
// as many slots as processors.
void expectBuilt(const Expect& e) {
  const ToolAssemblyCollision& s = toolAssemblyCollision();
  EXPECT_EQ(s.buildFailed, 0);
  EXPECT_EQ(s.partCheckModel != nullptr, e.partCheck);
  EXPECT_EQ(s.partCheckGrid != nullptr, e.partCheck);
  EXPECT_EQ(s.partModel != nullptr, e.partModel);
  EXPECT_EQ(s.shankTris != nullptr, e.shank);
  EXPECT_EQ(s.extensionTris != nullptr, e.extension);
  EXPECT_EQ(s.holderTris != nullptr, e.holder);
  EXPECT_EQ(s.headTris != nullptr, e.head);
  EXPECT_EQ(s.cutterTris, nullptr);
  // Each pointer test converts to 0 or 1, so the sum is the number of obstacle models present, 0
  // to 4.
  const int obstacles = (s.shankObstacleModel != nullptr) + (s.extensionObstacleModel != nullptr) +
                        (s.holderObstacleModel != nullptr) + (s.headObstacleModel != nullptr);
  EXPECT_EQ(obstacles, e.obstacles);
  ASSERT_NE(s.threadSlots, nullptr);
  // The slot count is compared with the processor count so that each thread of a default team
  // finds its own entry.
  EXPECT_GE(s.threadSlots->count, omp_get_num_procs());
  for (std::int32_t t = 0; t < s.threadSlots->count; ++t) {
    const CollisionThreadEntry& entry = s.threadSlots->entries[static_cast<std::size_t>(t)];
    EXPECT_EQ(entry.shankModel != nullptr, e.shank);
    EXPECT_EQ(entry.extensionModel != nullptr, e.extension);
    EXPECT_EQ(entry.holderModel != nullptr, e.holder);
    EXPECT_EQ(entry.headModel != nullptr, e.head);
    EXPECT_EQ(entry.cutterModel, nullptr);
    ASSERT_NE(entry.pairs, nullptr);
    // Every slot needs a pair buffer of at least 100 entries, whatever components it holds.
    EXPECT_GE(entry.pairs->capacity, 100);
    // Each thread places its own tree over the shared list.
    if (entry.holderModel) {
      // The slot's tree must index the shared holder list, not a copy, while slots after the first
      // must each own a separate tree object.
      EXPECT_EQ(entry.holderModel->tris, s.holderTris.get());
      if (t > 0) {
        EXPECT_NE(entry.holderModel.get(), s.threadSlots->entries[0].holderModel.get());
      }
    }
  }
}

TEST_F(ToolAssemblyTest, EachBuilderMakesItsListsFixedModelsAndSlotModels) {
  {
    SCOPED_TRACE("cutter only: the part check, slots without models");
    FiveAxisSettings settings;
    settings.tiltMax = 0.4;
    // Cutter only yields the part check and its grid, and slots with no component models.
    ASSERT_EQ(toolAssemblyBuildCutterOnly(&part_.m, &settings), 1);
    expectBuilt({true, false, false, false, false, false, 0});
    EXPECT_EQ(toolAssemblyCollision().maxTilt, 0.4);
    EXPECT_EQ(toolAssemblyCollision().checkLength, settings.checkLength);
    // The copy's cutter is smaller by the model's clearance; the part keeps its own.
    EXPECT_DOUBLE_EQ(toolAssemblyCollision().partCheckModel->cutter->radius, 3.0 - 0.1);
    EXPECT_EQ(part_.m.cutter->radius, 3.0);
    EXPECT_EQ(toolAssemblyCollision().partCheckCounts, 1);
    // A second call keeps the model it has.
    const FacetModel* first = toolAssemblyCollision().partCheckModel.get();
    settings.secondCheckLength = 7.0;
    EXPECT_EQ(toolAssemblyBuildCutterOnly(&part_.m, &settings), 1);
    EXPECT_EQ(toolAssemblyCollision().partCheckModel.get(), first);
    // Freeing first forces a fresh build, and only that build takes up secondCheckLength.
    toolAssemblyFree();
    EXPECT_EQ(toolAssemblyBuildCutterOnly(&part_.m, &settings), 1);
    EXPECT_EQ(toolAssemblyCollision().checkLength, 7.0) << "the second check length wins";
  }
  {
    SCOPED_TRACE("from tool data: holder and head against the part, no cutter, no part check");
    // The last argument, 0.25, comes back as maxTilt; this builder makes no part check and keeps
    // the part model instead.
    ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.01, 0.25), 1);
    expectBuilt({false, true, false, false, true, true, 0});
    const ToolAssemblyCollision& s = toolAssemblyCollision();
    // The fixture's part is a level square of two triangles.
    EXPECT_EQ(s.partTris->count, 2);
    EXPECT_EQ(s.maxTilt, 0.25);
    // The tool data gives the head's wall at radius 40 and the assembly's height as 120;
    // collisionGetHolderLimits hands back the same pair, height first.
    EXPECT_EQ(s.limitRadius, 40.0);
    EXPECT_EQ(s.limitHeight, 120.0);
    double h = 0.0, r = 0.0;
    collisionGetHolderLimits(&h, &r);
    EXPECT_EQ(h, 120.0);
    EXPECT_EQ(r, 40.0);
  }
  {
    SCOPED_TRACE("holder files: holder and head from the tool data against their obstacle files");
    const std::string holder = obstacle("holder.stl"), head = obstacle("head.stl");
    // Two obstacle files give two fixed models. Each obstacle file holds one facet, so the holder
    // obstacle list has a single triangle.
    ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, holder.c_str(), head.c_str(), "", "", 0.5, 0.5), 1);
    expectBuilt({true, false, false, false, true, true, 2});
    EXPECT_EQ(toolAssemblyCollision().holderObstacleTris->count, 1);
  }
  {
    SCOPED_TRACE("holder files with empty names: no obstacles, so no component checks");
    // Empty file names give no obstacle models, but the holder and head lists are still built.
    ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, "", "", "", "", 0.5, 0.5), 1);
    expectBuilt({true, false, false, false, true, true, 0});
  }
  {
    SCOPED_TRACE("with extension: up to five models per slot");
    td_.shaftDiameter = 8.0;
    ToolAssemblyFiles f;
    f.contourFile =
        contours(contour("Extension", 6.0, 10.0) + contour("Holder", 15.0, 20.0) + contour("Head", 40.0, 30.0));
    f.checkHead = 1;
    f.shankFacets = obstacle("shank.stl");
    f.extensionFacets = obstacle("extension.stl");
    f.holderFacets = obstacle("holder.stl");
    f.headFacets = obstacle("head.stl");
    f.shankClearance = f.extensionClearance = f.holderClearance = f.headClearance = 0.5;
    ASSERT_EQ(toolAssemblyBuildWithExtension(&part_.m, &td_, 0.0, &f), 1);
    // All four components get lists, slot models and, with a file each, fixed obstacle models.
    expectBuilt({true, false, true, true, true, true, 4});
    const ToolAssemblyCollision& s = toolAssemblyCollision();
    EXPECT_NE(s.assemblyOutline, nullptr);
    // Extension from 30 to 40, holder on it to 60, head on that to 90; each offset outward.
    EXPECT_NEAR(s.extensionTris->boxMin[2], 30.0 - 0.5 - 1.2 * 0.25, 1e-4);
    EXPECT_NEAR(s.holderTris->boxMin[2], 40.0 - 0.5 - 1.2 * 0.25, 1e-4);
    EXPECT_NEAR(s.headTris->boxMax[2], 90.0 + 0.5 + 1.2 * 0.25, 1e-4);

    SCOPED_TRACE("without the head check the head is neither built nor checked");
    f.checkHead = 0;
    ASSERT_EQ(toolAssemblyBuildWithExtension(&part_.m, &td_, 0.0, &f), 1);
    // With checkHead off the head gets no list and no obstacle model, leaving three fixed models.
    expectBuilt({true, false, true, true, true, false, 3});
  }
}

// A tree's nodes by index: its children, first leaf and box, comparable across node arrays.
std::vector<std::array<float, 9>> treeShape(const WcollModel& m) {
  std::vector<std::array<float, 9>> out;
  // Child pointers become offsets from the start of this tree's node array.
  const auto index = [&](const WcollNode* p) { return p ? static_cast<float>(p - m.nodes) : -1.0f; };
  for (std::int32_t i = 0; i < m.nodeCapacity; ++i) {
    const WcollNode& n = m.nodes[i];
    out.push_back({index(n.left), index(n.right), static_cast<float>(n.triangle), n.box[0], n.box[1], n.box[2],
                   n.box[3], n.box[4], n.box[5]});
  }
  // The root row holds only the root's index; the rest of that row is zero.
  out.push_back({index(m.root)});
  return out;
}

// The obstacle files of the four components, named by letter: the same letter names the same file, '-' an
// empty name, 'x' a file that does not exist; the failure, if any, names the first failing file in
// component order (shank, extension, holder, head).
struct ObstacleNames {
  // Four letters, one per component in shank, extension, holder, head order, each looked up in the
  // test's file map.
  const char* names;
  int failing;  // component whose file the message names; -1 when the build succeeds
};

// Builds with every combination of shared, distinct, empty and missing obstacle files must give
// the same lists and trees as reading each file on its own.
TEST_F(ToolAssemblyTest, ObstacleFilesReadOnceGiveTheListsOfSeparateReads) {
  // Distinct content per letter, so that a list taken from the wrong file shows.
  std::map<char, std::string> files;
  for (const char c : {'a', 'b', 'c'}) {
    // Letters a, b and c get heights 50, 51 and 52, so their lists differ.
    const double z = 50.0 + (c - 'a');
    files[c] =
        dir_.write(std::string(1, c) + ".stl", testing::asciiStl({{{{-5, -5, z}, {5, -5, z}, {0, 5, z + 1.0}}},
                                                                  {{{-6, -6, z}, {6, -6, z}, {0, 6, z + 2.0}}}}));
  }
  // Binary facet files: 'd' and 'e' of one format, 'f' of the other; enough facets that reads side by
  // side would overlap.
  for (const char c : {'d', 'e', 'f'}) {
    std::vector<testing::TriangleCorners> tris;
    const double z = 60.0 + (c - 'd');
    // 3000 facets per binary file make each read large.
    for (int i = 0; i < 3000; ++i) {
      const double x = -30.0 + 0.02 * i;
      // The third corner's rise is 0.25, 0.5 or 0.75 for d, e and f, on base heights 60, 61 and
      // 62.
      tris.push_back({{{x, -5, z}, {x + 0.5, -5, z}, {x, 5, z + 0.25 * (c - 'c')}}});
    }
    files[c] =
        dir_.write(std::string(1, c) + ".3df", testing::binaryFacetFile(c == 'f' ? 2 : 1, testing::asQuads(tris)));
  }
  files['x'] = (dir_.path / "missing.stl").string();
  files['-'] = "";
  // A failing case names the first 'x' in component order: "axxa" fails on the extension (1),
  // "aaxb" on the holder (2) and "dexa" on the holder (2).
  const ObstacleNames cases[] = {
      {"aaaa", -1}, {"abab", -1}, {"abca", -1}, {"a-a-", -1}, {"----", -1}, {"axxa", 1}, {"aaxb", 2},
      {"xaaa", 0},  {"abcx", 3},  {"dede", -1}, {"adef", -1}, {"dfda", -1}, {"dexa", 2},
  };
  td_.shaftDiameter = 8.0;
  for (const ObstacleNames& c : cases) {
    SCOPED_TRACE(c.names);
    clearMessages();
    ToolAssemblyFiles f;
    f.contourFile = contours(contour("Extension", 6.0, 10.0) + contour("Holder", 15.0, 20.0));
    f.checkHead = 1;
    std::string* slots[] = {&f.shankFacets, &f.extensionFacets, &f.holderFacets, &f.headFacets};
    // Fills the four facet names from the letters, so '-' leaves a name empty.
    for (int k = 0; k < 4; ++k) *slots[k] = files[c.names[k]];
    f.shankClearance = f.extensionClearance = f.holderClearance = f.headClearance = 0.5;
    const int built = toolAssemblyBuildWithExtension(&part_.m, &td_, 0.0, &f);
    if (c.failing >= 0) {
      EXPECT_EQ(built, -1);
      ASSERT_FALSE(messages().empty());
      // The first message must be "333," followed by exactly the failing component's file name.
      EXPECT_EQ(messages()[0], "333," + *slots[c.failing]);
      continue;
    }
    ASSERT_EQ(built, 1);
    const ToolAssemblyCollision& s = toolAssemblyCollision();
    const FloatTriangleListPtr* lists[] = {&s.shankObstacleTris, &s.extensionObstacleTris, &s.holderObstacleTris,
                                           &s.headObstacleTris};
    const WcollModelPtr* models[] = {&s.shankObstacleModel, &s.extensionObstacleModel, &s.holderObstacleModel,
                                     &s.headObstacleModel};
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const FloatTriangleList* got = lists[k]->get();
      if (slots[k]->empty()) {
        EXPECT_EQ(got, nullptr);
        continue;
      }
      std::int32_t status = 0;
      // The reference is a separate read of the same file at offset 0.0 and the tool's radius. The
      // shared read must match it item by item and in its box.
      const FloatTriangleListPtr alone(facetFileToFloatTriangles(slots[k]->c_str(), 0.0, td_.radius, &status));
      ASSERT_NE(alone, nullptr);
      ASSERT_NE(got, nullptr);
      ASSERT_EQ(got->count, alone->count);
      for (std::int32_t i = 0; i < got->count; ++i)
        EXPECT_EQ(got->items[static_cast<std::size_t>(i)], alone->items[static_cast<std::size_t>(i)]) << i;
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(got->boxMin[a], alone->boxMin[a]);
        EXPECT_EQ(got->boxMax[a], alone->boxMax[a]);
      }
      // Each component owns its list: a fixed model points at it and at nothing another one frees.
      for (int j = 0; j < k; ++j) EXPECT_NE(got, lists[j]->get());
      // Its tree, shared or built, is the one a build over its list gives.
      const WcollModel* tree = models[k]->get();
      ASSERT_NE(tree, nullptr);
      EXPECT_EQ(tree->tris, got);
      // A fresh top-down build over the same list gives the reference layout that the stored tree
      // must match.
      const WcollModelPtr fresh(wcollModelCreateTopDown(lists[k]->get()));
      ASSERT_NE(fresh, nullptr);
      EXPECT_EQ(treeShape(*tree), treeShape(*fresh));
      // Nodes of another component's tree are owned with it: freeing that one leaves these.
      for (int j = 0; j < k; ++j) {
        if (const WcollModel* other = models[j]->get()) {
          // Trees that share a node array must also share its owner, so freeing either component
          // cannot free the other's nodes.
          if (tree->nodes == other->nodes) {
            EXPECT_EQ(tree->nodeStore, other->nodeStore);
          }
        }
      }
    }
  }
}

// The thread count is raised to 2 × processors + 1 for the build and put back before the
// assertion, so a failed assertion cannot leave it raised.
TEST_F(ToolAssemblyTest, SlotsCoverAnEnlargedTeam) {
  const int saved = omp_get_max_threads();
  const int wanted = 2 * omp_get_num_procs() + 1;
  omp_set_num_threads(wanted);
  const int built = toolAssemblyBuildFromToolData(&part_.m, &td_, 0.01, 0.2);
  omp_set_num_threads(saved);
  ASSERT_EQ(built, 1);
  EXPECT_GE(toolAssemblyCollision().threadSlots->count, wanted);
}

// ---- clearances ----

TEST_F(ToolAssemblyTest, ClearancesAndRevolveTolerances) {
  // The holder's outer wall is at 15; after the offset its first vertex lies on the x axis at 15 + offset.
  {
    SCOPED_TRACE("a clearance below the model's is raised to it and revolves with it");
    // A clearance of 0.001 is below the part model's 0.1, so both components are offset as if it
    // were 0.1.
    ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, "", "", "", "", 0.001, 0.001), 1);
    const ToolAssemblyCollision& s = toolAssemblyCollision();
    EXPECT_NEAR(s.holderTris->boxMax[0], 15.0 + 0.1 + 1.2 * 0.1, 1e-4);
    EXPECT_NEAR(s.headTris->boxMax[0], 40.0 + 0.1 + 1.2 * 0.1, 1e-4);
    // 40.22 is the head wall at 40 plus 0.1 and 1.2 × 0.1.
    EXPECT_NEAR(s.limitRadius, 40.0 + 0.22, 1e-9);
  }
  for (double clearance : {0.2, 1.0}) {
    SCOPED_TRACE("a holder revolve tolerance of 0.05 holds whatever the clearance");
    // Sets the holder's revolve tolerance to 0.05, which then sets the chord allowance 1.2 × 0.05
    // for both clearances.
    collisionSetHolderOffsets(0.05, 0.0);
    ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, "", "", "", "", clearance, clearance), 1);
    const ToolAssemblyCollision& s = toolAssemblyCollision();
    const double wall = 15.0 + clearance + 1.2 * 0.05;
    EXPECT_NEAR(s.holderTris->boxMax[0], wall, 1e-4);
    // The outer wall's segment revolves in the steps of 0.05.
    const std::int64_t steps = smallestSteps(wall, 0.05);
    std::int64_t onWall = 0;
    for (std::int32_t i = 0; i < s.holderTris->count; ++i) {
      const auto& v = s.holderTris->items[static_cast<std::size_t>(i)];
      // Counts triangles with an edge on the wall that spans more than 1 in height. Each revolve
      // step gives two such triangles, hence 2 × steps.
      if (std::fabs(radiusOf(&v[0]) - wall) < 1e-3 && std::fabs(radiusOf(&v[3]) - wall) < 1e-3 &&
          std::fabs(static_cast<double>(v[2] - v[5])) > 1.0)
        ++onWall;
    }
    EXPECT_EQ(onWall, 2 * steps);
    // The head's tolerance is half its clearance: clearance 1.0 gives 40 + 1.0 + 0.6.
    EXPECT_NEAR(s.headTris->boxMax[0], 40.0 + clearance + 1.2 * clearance / 2.0, 1e-4);
  }
}

// The builder writes the clearances it used back into f. The shank's 0 rises to the model's 0.1,
// the extension's 0.05 rises to the shank's 0.1, the holder keeps 0.3, and the head's 0 takes the
// holder's 0.3.
TEST_F(ToolAssemblyTest, ExtensionClearancesCascadeAndAreWrittenBack) {
  ToolAssemblyFiles f;
  f.contourFile =
      contours(contour("Extension", 6.0, 10.0) + contour("Holder", 15.0, 20.0) + contour("Head", 40.0, 30.0));
  f.checkHead = 1;
  f.shankClearance = 0.0;
  f.extensionClearance = 0.05;
  f.holderClearance = 0.3;
  f.headClearance = 0.0;
  ASSERT_EQ(toolAssemblyBuildWithExtension(&part_.m, &td_, 0.0, &f), 1);
  EXPECT_EQ(f.shankClearance, 0.1);
  EXPECT_EQ(f.extensionClearance, 0.1);
  EXPECT_EQ(f.holderClearance, 0.3);
  EXPECT_EQ(f.headClearance, 0.3);
  const ToolAssemblyCollision& s = toolAssemblyCollision();
  // The head took over the holder's revolve tolerance (0.15): offset 0.3 + 1.2 * 0.15.
  EXPECT_NEAR(s.headTris->boxMax[0], 40.0 + 0.3 + 0.18, 1e-4);
  // The extension took over the shank's full-value tolerance (0.1): offset 0.1 + 0.12.
  EXPECT_NEAR(s.extensionTris->boxMax[0], 6.0 + 0.1 + 0.12, 1e-4);
}

// A holder contour with no head contour still gives a head, taken from the tool data at radius 40.
TEST_F(ToolAssemblyTest, EmptyHeadContourNameTakesTheHeadFromTheToolData) {
  const std::string file = contours(contour("Holder", 12.0, 25.0));
  ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, "", "", file.c_str(), "", 0.5, 0.5), 1);
  const ToolAssemblyCollision& s = toolAssemblyCollision();
  ASSERT_NE(s.headTris, nullptr);
  EXPECT_NEAR(s.headTris->boxMax[0], 40.0 + 0.5 + 0.3, 1e-4);
  EXPECT_NEAR(s.holderTris->boxMax[0], 12.0 + 0.5 + 0.3, 1e-4);
  // The holder contour sits on 30, so its top at 55 moves up by 0.5 + 0.3.
  EXPECT_NEAR(s.holderTris->boxMax[2], 30.0 + 25.0 + 0.5 + 0.3, 1e-4);
}

TEST_F(ToolAssemblyTest, VariantsBehindTheirSwitches) {
  {
    SCOPED_TRACE("exact clearances: not raised, no chord allowance; inward with extension");
    // With exactClearances, 0.001 is used as given, with no allowance, so the wall sits at 15.001.
    toolAssemblyVariants().exactClearances = 1;
    ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, "", "", "", "", 0.001, 0.001), 1);
    EXPECT_NEAR(toolAssemblyCollision().holderTris->boxMax[0], 15.001, 1e-4);
    ToolAssemblyFiles f;
    f.contourFile = contours(contour("Extension", 6.0, 10.0));
    f.extensionClearance = 0.5;
    ASSERT_EQ(toolAssemblyBuildWithExtension(&part_.m, &td_, 0.0, &f), 1);
    EXPECT_EQ(f.shankClearance, 0.0) << "nothing raised";
    // With an extension the offset goes inward: 6 − 0.5 − 0.025.
    EXPECT_NEAR(toolAssemblyCollision().extensionTris->boxMax[0], 6.0 - 0.5 - 0.1 / 4.0, 1e-4);
    toolAssemblyVariants() = ToolAssemblyVariants{};
  }
  {
    SCOPED_TRACE("small holder: no holder outline, the part check's cutter grows");
    // With smallHolder the holder list is not built, and the part check's cutter is 3.0 + 0.1
    // rather than 2.9.
    toolAssemblyVariants().smallHolder = 1;
    const std::string file = contours(contour("Head", 40.0, 30.0));
    ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, "", "", file.c_str(), "", 0.5, 0.5), 1);
    EXPECT_EQ(toolAssemblyCollision().holderTris, nullptr);
    EXPECT_DOUBLE_EQ(toolAssemblyCollision().partCheckModel->cutter->radius, 3.1);
    toolAssemblyVariants() = ToolAssemblyVariants{};
  }
  {
    SCOPED_TRACE("relaxed shank: steps in front of the holder also for a taper without transition");
    // A tapered cutter at 5 degrees with an 8 mm shaft: without relaxedShank the holder list
    // starts above 29, and with it the list reaches below 13.
    part_.cutter.tapered = 1;
    td_.taperAngle = 5.0;
    td_.shaftDiameter = 8.0;
    ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, "", "", "", "", 0.5, 0.5), 1);
    EXPECT_GT(toolAssemblyCollision().holderTris->boxMin[2], 29.0) << "holder alone";
    toolAssemblyVariants().relaxedShank = 1;
    ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, "", "", "", "", 0.5, 0.5), 1);
    EXPECT_LT(toolAssemblyCollision().holderTris->boxMin[2], 13.0) << "shank steps from the cutting length";
  }
}

// ---- failures ----

TEST_F(ToolAssemblyTest, FailedBuildsReturnMinusOneNameTheFileAndLeaveTheMark) {
  // The first line matches the contour header, but the rest is not a readable body.
  const std::string corrupt = dir_.write("corrupt.tqd", "Karvelo Data Exchange File\nnot a polyhedron \x01\x02");
  const std::string missing = (dir_.path / "missing.stl").string();
  // A valid holder contour followed by a malformed line.
  const std::string broken = contours(contour("Holder", 12.0, 25.0) + "oX( a b )\n", "broken.tqd");
  // A well-formed STL with no facets.
  const std::string empty = dir_.write("empty.stl", "solid nothing\nendsolid nothing\n");
  struct Case {
    const char* what;
    std::string holderFacets, holderContour, named;
  };
  const std::vector<Case> cases = {
      {"corrupt holder obstacle", corrupt, "", corrupt},
      {"missing holder obstacle", missing, "", missing},
      {"obstacle without facets", empty, "", empty},
      {"contour file with a syntax error", "", broken, broken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearMessages();
    // Each case sets either the holder obstacle or the holder contour file, never both.
    EXPECT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, c.holderFacets.c_str(), "", c.holderContour.c_str(),
                                               "", 0.5, 0.5),
              -1);
    EXPECT_TRUE(anyMessageStartsWith("333," + c.named)) << (messages().empty() ? "" : messages().back());
    const ToolAssemblyCollision& s = toolAssemblyCollision();
    // A failed build sets the mark and leaves no slots, no holder list and no part check.
    EXPECT_EQ(s.buildFailed, 1);
    EXPECT_EQ(s.threadSlots, nullptr);
    EXPECT_EQ(s.holderTris, nullptr);
    EXPECT_EQ(s.partCheckModel, nullptr);
    toolAssemblyFree();
    // The mark outlives toolAssemblyFree and is cleared only by the next successful build.
    EXPECT_EQ(toolAssemblyCollision().buildFailed, 1) << "freeing keeps the mark";
    ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.01, 0.2), 1);
    EXPECT_EQ(toolAssemblyCollision().buildFailed, 0) << "the next good build clears it";
  }

  SCOPED_TRACE("the extension builder fails the same way on a missing shank obstacle");
  ToolAssemblyFiles f;
  f.shankFacets = missing;
  clearMessages();
  EXPECT_EQ(toolAssemblyBuildWithExtension(&part_.m, &td_, 0.0, &f), -1);
  EXPECT_TRUE(anyMessageStartsWith("333," + missing));
  EXPECT_EQ(toolAssemblyCollision().buildFailed, 1);
}

TEST_F(ToolAssemblyTest, FailedOffsetRevolvesTheOutlineUnoffsetAndGoesOn) {
  // Replacing the offset hook with one that returns -1 makes every offset fail.
  toolAssemblyVariants().offset = [](ToolProfile2D*, double) { return -1; };
  // A failed offset gives 0, not -1: the build still goes on.
  ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, "", "", "", "", 0.5, 0.5), 0);
  const ToolAssemblyCollision& s = toolAssemblyCollision();
  EXPECT_EQ(s.buildFailed, 0);
  ASSERT_NE(s.holderTris, nullptr);
  // The holder wall stays at 15 because it is revolved without its offset.
  EXPECT_NEAR(s.holderTris->boxMax[0], 15.0, 1e-4) << "checked un-offset";
  ASSERT_NE(s.threadSlots, nullptr);
  const std::vector<std::string> m = messages();
  ASSERT_GE(m.size(), 2u);
  // The first message must start with "777,", and "779," and the notice that the component is
  // checked without its offset must follow somewhere.
  EXPECT_EQ(m[0].rfind("777,", 0), 0u) << m[0];
  EXPECT_TRUE(anyMessageStartsWith("779,"));
  EXPECT_TRUE(anyMessageStartsWith("9999,* Component checked without its clearance offset"));
}

// Each builder runs under allocation budgets from 0 upward until it succeeds. Every failing
// attempt must return -1, set the mark, leave no slots and report "334," or "333,".
TEST_F(ToolAssemblyTest, LackOfMemoryAtAnyStepFailsCleanly) {
  const std::string holder = obstacle("holder.stl");
  ToolAssemblyFiles f;
  f.contourFile = contours(contour("Extension", 6.0, 10.0) + contour("Holder", 15.0, 20.0));
  f.holderFacets = holder;
  td_.shaftDiameter = 8.0;
  using Build = int (*)(ToolAssemblyTest*, ToolAssemblyFiles*, const std::string&);
  const std::vector<std::pair<const char*, Build>> builders = {
      {"cutter only",
       [](ToolAssemblyTest* t, ToolAssemblyFiles*, const std::string&) {
         // Freed first because a second cutter-only call keeps its model and would skip the
         // allocations under test.
         toolAssemblyFree();
         FiveAxisSettings settings;
         return toolAssemblyBuildCutterOnly(&t->part_.m, &settings);
       }},
      {"tool data", [](ToolAssemblyTest* t, ToolAssemblyFiles*,
                       const std::string&) { return toolAssemblyBuildFromToolData(&t->part_.m, &t->td_, 0.01, 0.2); }},
      {"holder files",
       [](ToolAssemblyTest* t, ToolAssemblyFiles*, const std::string& h) {
         return toolAssemblyBuildFromHolderFiles(&t->part_.m, &t->td_, 0.2, h.c_str(), "", "", "", 0.5, 0.5);
       }},
      {"holder and head from one file",
       [](ToolAssemblyTest* t, ToolAssemblyFiles*, const std::string& h) {
         // Holder and head read the same file, which exercises the shared-read path under the
         // budget.
         return toolAssemblyBuildFromHolderFiles(&t->part_.m, &t->td_, 0.2, h.c_str(), h.c_str(), "", "", 0.5, 0.5);
       }},
      {"extension",
       [](ToolAssemblyTest* t, ToolAssemblyFiles* files, const std::string&) {
         return toolAssemblyBuildWithExtension(&t->part_.m, &t->td_, 0.0, files);
       }},
  };
  for (const auto& [name, build] : builders) {
    SCOPED_TRACE(name);
    int result = -1;
    int budget = 0;
    // Stops at 5000 budgets; the check after the loop catches a builder that never succeeds.
    for (; budget < 5000 && result != 1; ++budget) {
      clearMessages();
      {
        // The budget lives only in this block, so the checks below run without it.
        test::AllocationBudget limit(budget);
        result = build(this, &f, holder);
      }
      if (result == 1) break;
      ASSERT_EQ(result, -1) << "budget " << budget;
      EXPECT_EQ(toolAssemblyCollision().buildFailed, 1) << "budget " << budget;
      EXPECT_EQ(toolAssemblyCollision().threadSlots, nullptr) << "budget " << budget;
      EXPECT_TRUE(anyMessageStartsWith("334,") || anyMessageStartsWith("333,")) << "budget " << budget;
    }
    EXPECT_EQ(result, 1) << "never built";
    // Success at budget 0 breaks out before the increment, so a positive budget shows that at
    // least one attempt failed.
    EXPECT_GT(budget, 0);
  }
}

TEST_F(ToolAssemblyTest, SettersAndSwitches) {
  // The setter returns the previous state, which is on after SetUp.
  EXPECT_EQ(collisionSetPartCheckEnabled(0), 1);
  EXPECT_EQ(collisionSetPartCheckEnabled(1), 0);
  collisionSelectPartModel(1);
  // Selecting the second part model leaves the flag at 0.
  EXPECT_EQ(toolAssemblyCollision().useSecondPartCopy, 0) << "no second copy is ever built";
  EXPECT_EQ(fileIsReadable(""), 0);
  EXPECT_EQ(fileIsReadable(nullptr), 0);
  EXPECT_EQ(fileIsReadable((dir_.path / "none").c_str()), 0);
  EXPECT_EQ(fileIsReadable(obstacle("x.stl").c_str()), 1);
}

}  // namespace
}  // namespace kx
