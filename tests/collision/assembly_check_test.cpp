/*
 * Tests the tool-assembly collision check that lives in the shared toolAssemblyCollision() state.
 * Each test first builds an assembly against a part model, from tool data, obstacle files, holder
 * files or the cutter alone. It then queries the full, lite, translated, contact, free-height and
 * tilt-avoiding checks. Answers are compared with fixed expectations, with a pairwise-tree
 * reference, or with brute-force triangle meets of the placed components. Several tests run the
 * same positions serially and under OpenMP teams of different sizes and nesting depths, and they
 * require identical answers position by position.
 */
#include "collision/assembly_check.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "collision/collision_settings.h"
#include "collision/tool_assembly.h"
#include "settings/run_settings.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/collision/brute_force_check.h"
#include "tests/collision/facet_test_files.h"
#include "tests/collision/lift_test_models.h"
#include "tests/collision/poly_test_support.h"

namespace kx {
namespace {

using testing::meets;
using testing::placed;

// The fixture brackets every test with toolAssemblyFree, so a build never carries over from one
// test to the next. It also gives the tests a default part and tool description.
class AssemblyCheckTest : public testing::PolyFileTest {
 public:
  void SetUp() override {
    PolyFileTest::SetUp();
    // Freed before the test body runs, so a test that checks before any build sees no assembly at
    // all.
    toolAssemblyFree();
    collisionSetPartModelParams(0, 0.0, 0.01);
    collisionSetRevolveTolerances(0.0, 0.0);
    // The default part's clearance. Tests that build their own part set their clearance separately
    // or leave it unset.
    part_.m.clearance = 0.1;
  }
  void TearDown() override {
    toolAssemblyFree();
    PolyFileTest::TearDown();
  }
  // A level square at height z, as an obstacle file.
  std::string plate(const char* name, double z) {
    // Both triangles span x and y from -60 to 60 and are split along the diagonal. So every vertex
    // has |x| = 60, which the contact test relies on.
    const double w = 60.0;
    return dir_.write(
        name, testing::asciiStl({{{{-w, -w, z}, {w, -w, z}, {w, w, z}}}, {{{-w, -w, z}, {w, w, z}, {-w, w, z}}}}));
  }

  // Positions over heights, azimuths and tilts that the coarse assembly finds partly free: n of the first
  // n x every, every'th one.
  static std::vector<std::array<double, 6>> spreadPositions(int n, int every = 1) {
    std::vector<std::array<double, 6>> positions;
    // i advances by every until n * every, which yields exactly n positions. For example, n = 3
    // with every = 2 gives i = 0, 2 and 4.
    for (int i = 0; i < n * every; i += every) {
      // The tilt cycles below 1.2 rad with period 97, the azimuth advances 0.37 rad per step, and
      // the radius reaches at most 14.99 with period 1500. The height climbs 0.041 per step from
      // -75, reaching about 48 at i = 2999.
      const double tilt = 1.2 * (i % 97) / 97.0, az = 0.37 * i, r = 0.01 * (i % 1500);
      // The last three entries form the unit axis (sin tilt cos az, sin tilt sin az, cos tilt).
      positions.push_back({r * std::cos(az), r * std::sin(az), -75.0 + 0.041 * i, std::sin(tilt) * std::cos(az),
                           std::sin(tilt) * std::sin(az), std::cos(tilt)});
    }
    return positions;
  }
  // What one thread's checks of a position answer, the class of the hit and the translated check included.
  struct Answer {
    // translated packs the translated check's code times ten plus the last hit class into one
    // number, so a single comparison catches a change in either. For example, code -2 with class c
    // gives -20 + c.
    int code = 0, triangle = -1, cls = -1, translated = 0;
    bool operator==(const Answer&) const = default;
  };
  static Answer answerAt(const std::array<double, 6>& q) {
    Answer a;
    a.code = collisionCheckToolAssembly(&q[0], &q[3], &a.triangle);
    // The class is read only after a hit, because a free answer leaves the previous class in
    // place.
    a.cls = a.code < 0 ? collisionLastHitClass() : -1;
    // The class is read right after the translated check, so it belongs to that check and not to
    // the full one.
    a.translated = collisionCheckTranslatedAtPoint(&q[0]) * 10 + collisionLastHitClass();
    return a;
  }

  // A wavy field of n x n cells over 120 x 120 about the origin.
  static std::vector<testing::Tri> wavyPartTris(int n, unsigned seed) {
    // The field covers 120 by 120 from the origin. The loop below shifts it by -60 so it is
    // centred on the tool positions, like the plate.
    std::vector<testing::Tri> tris = testing::wavyField(n, 120.0, 6.0, seed);
    for (testing::Tri& t : tris)
      for (testing::V3& v : t) v[0] -= 60.0, v[1] -= 60.0;
    return tris;
  }
  // A seeded position over the wavy part and a unit axis tilted up to maxTilt.
  struct Placement {
    double p[3];
    double axis[3];
  };
  static Placement randomPlacement(std::mt19937& rng, double maxTilt) {
    // x and y stay within ±50, inside the part's ±60 extent. The height runs from 70 below to 10
    // above the part's level.
    std::uniform_real_distribution<double> xy(-50.0, 50.0), z(-70.0, 10.0), tilt(0.0, maxTilt),
        az(0.0, 6.283185307179586);
    // The axis starts empty and is filled from the drawn tilt and azimuth below, so it has unit
    // length.
    Placement q{{xy(rng), xy(rng), z(rng)}, {}};
    const double t = tilt(rng), a = az(rng);
    q.axis[0] = std::sin(t) * std::cos(a);
    q.axis[1] = std::sin(t) * std::sin(a);
    q.axis[2] = std::cos(t);
    return q;
  }

  testing::TestModel part_{testing::levelSquareTris(0.0, 60.0), testing::ballOf(3.0)};
  ToolDescription td_ = testing::assemblyTestTool();
};

// One row of the table-driven test. code is the expected answer of the full check, and hitClass is
// the class the check must record, with -1 meaning it must not write one.
struct Scene {
  const char* what;
  double height;  // of the tool point above the plate
  double axis[3];
  int code;
  int hitClass;
};

TEST_F(AssemblyCheckTest, CodesAndClassesFromToolData) {
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.01, 0.3), 1);
  // s = sqrt(0.5) makes (s, 0, s) a unit axis leaning 45 degrees toward x.
  const double s = std::sqrt(0.5);
  const std::vector<Scene> scenes = {
      {"clear above", 5.0, {0, 0, 1}, 1, -1},
      {"the cutter alone in the part is never tested", -20.0, {0, 0, 1}, 1, -1},
      {"holder through the plate", -45.0, {0, 0, 1}, -2, kHitHolder},
      {"head through the plate", -70.0, {0, 0, 1}, -2, kHitHead},
      {"lying axis: the holder reaches down to the plate", 5.0, {1, 0, 0}, -2, kHitHolder},
      {"tilted 45 degrees, high enough", 50.0, {s, 0, s}, 1, -1},
      {"a zero axis has no frame", 5.0, {0, 0, 0}, -1, -1},
  };
  const ToolAssemblyCollision& st = toolAssemblyCollision();
  for (const Scene& c : scenes) {
    SCOPED_TRACE(c.what);
    const double p[3] = {1.0, 2.0, c.height};
    int tri = -1;
    // The class is reset before every check so that a -1 expectation proves this check did not
    // write a class.
    st.threadSlots->entries[0].hitClass = -1;
    EXPECT_EQ(collisionCheckToolAssembly(p, c.axis, &tri), c.code);
    EXPECT_EQ(st.threadSlots->entries[0].hitClass, c.hitClass) << "a free result leaves the class";
    // A hit must name a part triangle inside the list that truly meets the component of the
    // recorded class, placed at p along the axis.
    if (c.code == -2) {
      ASSERT_GE(tri, 0);
      ASSERT_LT(tri, st.partTris->count);
      const FloatTriangleList* component = c.hitClass == kHitHolder ? st.holderTris.get() : st.headTris.get();
      EXPECT_TRUE(meets(st.partTris.get(), tri, placed(component, p, c.axis))) << "triangle " << tri;
    }
    int cls = 99;
    // The translated check takes a point and no axis, so it is compared only in rows whose axis is
    // vertical. There a free answer reports class 0.
    if (c.axis[2] == 1.0) {
      EXPECT_EQ(collisionCheckAssemblyTranslated(p, 1, &cls), c.code == 1 ? 1 : -2);
      EXPECT_EQ(cls, c.code == 1 ? 0 : c.hitClass);
    }
  }
}

// The part's tree is split spatially; its answers (code and hit triangle) are those of the pairwise
// tree over the same triangles, placed as the check placed the tool, on seeded positions around a
// wavy part in shuffled order.
TEST_F(AssemblyCheckTest, SplitPartTreeAnswersAsThePairwiseTree) {
  std::vector<testing::Tri> tris = wavyPartTris(40, 3);
  std::mt19937 shuffle(9);
  // The triangle order is shuffled so it no longer follows their position in space, and the
  // spatial split has to sort them itself.
  std::shuffle(tris.begin(), tris.end(), shuffle);
  testing::TestModel part(tris, testing::ballOf(3.0), false);
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part.m, &td_, 0.05, 0.3), 1);
  const ToolAssemblyCollision& st = toolAssemblyCollision();
  // The part's tree is built top-down, while wcollModelCreate over the same triangles gives a tree
  // with topDown 0. The test compares these two kinds of tree.
  ASSERT_EQ(st.partModel->topDown, 1);
  const WcollModelPtr pairwise(wcollModelCreate(st.partTris.get()));
  ASSERT_NE(pairwise, nullptr);
  ASSERT_EQ(pairwise->topDown, 0);
  // Entry 0 belongs to the serial caller. Its head and holder models hold the placement of the
  // latest check, so the reference tests exactly what the check tested.
  const CollisionThreadEntry& e = st.threadSlots->entries[0];
  PairListPtr pairs(pairListCreate(4));
  const unsigned seed = 72;
  std::mt19937 rng(seed);
  int collided = 0;
  for (int trial = 0; trial < 120; ++trial) {
    const Placement q = randomPlacement(rng, 0.6);
    const double* p = q.p;
    const double* axis = q.axis;
    int tri = -1;
    const int code = collisionCheckToolAssembly(p, axis, &tri);
    // Passing no triangle pointer must not change the answer.
    EXPECT_EQ(collisionCheckToolAssembly(p, axis, nullptr), code) << "trial " << trial;
    // The reference: head, then holder, against the pairwise tree, with the models the check placed.
    int expectCode = kAssemblyFree, expectTri = -1;
    // The head is tried before the holder, and the first one that collides wins. The expected
    // triangle is the part index of its first reported pair.
    for (const WcollModel* m : {e.headModel.get(), e.holderModel.get()}) {
      pairListReset(pairs.get());
      if (wcollCollide(pairwise.get(), m, 0, pairs.get()) == 0) continue;
      expectCode = kAssemblyHitPart;
      expectTri = pairs->items[0].first;
      break;
    }
    ASSERT_EQ(code, expectCode) << "seed " << seed << " trial " << trial;
    if (code == kAssemblyHitPart) {
      EXPECT_EQ(tri, expectTri) << "seed " << seed << " trial " << trial;
    }
    collided += code == kAssemblyHitPart;
  }
  // Between 20 and 100 hits out of 120 trials ensures that both outcomes are exercised.
  EXPECT_GT(collided, 20);
  EXPECT_LT(collided, 100);
}

// The movable trees are placed anew at every position and refitted only where they may meet: a run of
// tilted positions, with translated checks between them, answers as every head and holder triangle placed
// there against every part triangle, and a hit names a part triangle the component of its class meets.
TEST_F(AssemblyCheckTest, PositionsInARowAnswerAsBruteForce) {
  testing::TestModel part(wavyPartTris(10, 5), testing::ballOf(3.0), false);
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part.m, &td_, 0.05, 0.3), 1);
  const ToolAssemblyCollision& st = toolAssemblyCollision();
  const CollisionThreadEntry& e = st.threadSlots->entries[0];
  const unsigned seed = 31;
  std::mt19937 rng(seed);
  int collided = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const Placement q = randomPlacement(rng, 1.2);
    const double* p = q.p;
    const double* axis = q.axis;
    // Every third trial runs a translated check first. This interleaving verifies that what the
    // translated check leaves behind does not change the next full check.
    if (trial % 3 == 0) collisionCheckTranslatedAtPoint(p);
    int tri = -1;
    const int code = collisionCheckToolAssembly(p, axis, &tri);
    int expectClass = kHitNone;
    // The brute-force reference tries the head and then the holder. It stops at the first part
    // triangle that meets the placed component, so the head takes precedence when both collide.
    for (const auto& [component, cls] :
         {std::pair{st.headTris.get(), kHitHead}, std::pair{st.holderTris.get(), kHitHolder}}) {
      const auto placedComponent = placed(component, p, axis);
      for (int k = 0; k < st.partTris->count && expectClass == kHitNone; ++k)
        if (meets(st.partTris.get(), k, placedComponent)) expectClass = cls;
      if (expectClass != kHitNone) break;
    }
    ASSERT_EQ(code, expectClass == kHitNone ? kAssemblyFree : kAssemblyHitPart)
        << "seed " << seed << " trial " << trial;
    if (code != kAssemblyHitPart) continue;
    ++collided;
    // The recorded class must be the first component, in head-then-holder order, that meets the
    // part.
    EXPECT_EQ(e.hitClass, expectClass) << "trial " << trial;
    const FloatTriangleList* component = expectClass == kHitHead ? st.headTris.get() : st.holderTris.get();
    ASSERT_GE(tri, 0);
    EXPECT_TRUE(meets(st.partTris.get(), tri, placed(component, p, axis))) << "trial " << trial;
  }
  // Between 10 and 50 hits out of 60 trials keeps both free and colliding answers in play.
  EXPECT_GT(collided, 10);
  EXPECT_LT(collided, 50);
}

TEST_F(AssemblyCheckTest, CodesFromObstacleFiles) {
  td_.shaftDiameter = 8.0;
  ToolAssemblyFiles f;
  f.contourFile = dir_.write("tool.tqd",
                             "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\nTQD Writing Library\n\n"
                             "oContour[Extension]()\n{\n  oL( x[6/6] y[0/10] )\n}\n"
                             "oContour[Holder]()\n{\n  oL( x[15/15] y[0/20] )\n}\n"
                             "oContour[Head]()\n{\n  oL( x[40/40] y[0/30] )\n}\n");
  f.checkHead = 1;
  // Each plate lies at a height inside exactly one component's span: 20 in the shank, 35 in the
  // extension, 50 in the holder and 75 in the head.
  f.shankFacets = plate("shank.stl", 20.0);
  f.extensionFacets = plate("extension.stl", 35.0);
  f.holderFacets = plate("holder.stl", 50.0);
  f.headFacets = plate("head.stl", 75.0);
  f.shankClearance = f.extensionClearance = f.holderClearance = f.headClearance = 0.5;
  ASSERT_EQ(toolAssemblyBuildWithExtension(&part_.m, &td_, 0.0, &f), 1);
  // Shank up to 30, extension 30..40, holder 40..60, head 60..90: each plate meets only its component.
  const double up[3] = {0, 0, 1}, p[3] = {0, 0, 0};
  int tri = -1;
  // All four plates are met at this position, and the full check answers with the shank.
  EXPECT_EQ(collisionCheckToolAssembly(p, up, &tri), kAssemblyHitShank);
  EXPECT_EQ(toolAssemblyCollision().threadSlots->entries[0].hitClass, kHitShank);
  EXPECT_EQ(collisionCheckToolAssemblyLite(p, up, &tri), kAssemblyHitHead) << "the lite check skips the shank";
  EXPECT_EQ(toolAssemblyCollision().threadSlots->entries[0].hitClass, kHitHead);
  int cls = 0;
  // The second argument switches the translated check's reported class from the head (0) to the
  // shank (1).
  EXPECT_EQ(collisionCheckAssemblyTranslated(p, 0, &cls), -2);
  EXPECT_EQ(cls, kHitHead);
  EXPECT_EQ(collisionCheckAssemblyTranslated(p, 1, &cls), -2);
  EXPECT_EQ(cls, kHitShank);
}

TEST_F(AssemblyCheckTest, BeforeAnyBuildFreeAfterAFailedBuildAlwaysACollision) {
  const double p[3] = {0, 0, -45}, up[3] = {0, 0, 1};
  int cls = 0;
  // SetUp freed the assembly, so before a build every check answers free even with the tool point
  // 45 below the part.
  EXPECT_EQ(collisionCheckToolAssembly(p, up, nullptr), 1);
  EXPECT_EQ(collisionCheckAssemblyTranslated(p, 1, &cls), 1);
  const std::string missing = (dir_.path / "missing.stl").string();
  // The build is given a holder file that does not exist and must fail with -1.
  ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, missing.c_str(), "", "", "", 0.5, 0.5), -1);
  int bad = 0;
#pragma omp parallel for reduction(+ : bad)
  for (int i = 0; i < 64; ++i) {
    // At 500 above the part nothing can be met, so only the failed build can make these answers
    // collisions. Every thread counts each wrong answer in bad.
    const double q[3] = {static_cast<double>(i), 0.0, 500.0};
    int c = 0;
    double dz = 0.0;
    bad += collisionCheckToolAssembly(q, up, nullptr) != -2;
    bad += collisionCheckToolAssemblyLite(q, up, nullptr) != -2;
    bad += collisionCheckAssemblyTranslated(q, 1, &c) != -2;
    bad += collisionFindFreeHeight(q, &dz) != -1;
  }
  EXPECT_EQ(bad, 0);
}

TEST_F(AssemblyCheckTest, ThreadCountsGiveTheSerialAnswers) {
  const int saved = omp_get_max_threads();
  // Twice the processor count plus one is set as the default team size before the build, so the
  // default team is larger than the machine.
  const int many = 2 * omp_get_num_procs() + 1;
  omp_set_num_threads(many);
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.01, 0.3), 1);
  std::vector<int> serial;
  std::vector<std::array<double, 6>> positions;
  for (int i = 0; i < 200; ++i) {
    // 200 positions with heights from -80 to 39.4 and tilts up to 1.99 rad, circling at radius 7.
    const double tilt = 0.01 * i, az = 0.37 * i;
    positions.push_back({std::cos(az) * 7.0, std::sin(az) * 7.0, -80.0 + 0.6 * i, std::sin(tilt) * std::cos(az),
                         std::sin(tilt) * std::sin(az), std::cos(tilt)});
  }
  for (const auto& q : positions) serial.push_back(collisionCheckToolAssembly(&q[0], &q[3], nullptr));
  // Both a free answer and a collision must occur, otherwise equal vectors would prove little.
  EXPECT_NE(std::count(serial.begin(), serial.end(), 1), 0);
  EXPECT_NE(std::count(serial.begin(), serial.end(), -2), 0);
  for (int threads : {1, 8, many}) {
    SCOPED_TRACE(threads);
    std::vector<int> got(positions.size(), 0);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int i = 0; i < static_cast<int>(positions.size()); ++i)
      got[static_cast<std::size_t>(i)] = collisionCheckToolAssembly(
          &positions[static_cast<std::size_t>(i)][0], &positions[static_cast<std::size_t>(i)][3], nullptr);
    EXPECT_EQ(got, serial);
  }
  SCOPED_TRACE("a team larger than the table: every thread gets an entry of its own, none a collision");
  // A team three threads larger than the entry table: at (0, 0, 5) with an upright axis, every
  // thread must still answer free and no message may be emitted.
  const int slots = toolAssemblyCollision().threadSlots->count;
  std::vector<int> byThread(static_cast<std::size_t>(slots + 3), 0);
  clearMessages();
#pragma omp parallel num_threads(slots + 3)
  {
    const double q[3] = {0, 0, 5}, up[3] = {0, 0, 1};
    const int t = omp_get_thread_num();
    byThread[static_cast<std::size_t>(t)] = collisionCheckToolAssembly(q, up, nullptr);
  }
  // The default team size is restored before the expectations are checked.
  omp_set_num_threads(saved);
  EXPECT_EQ(byThread, std::vector<int>(static_cast<std::size_t>(slots + 3), 1));
  EXPECT_TRUE(messages().empty());
}

// Regression: inside an inactive inner region every outer thread reported thread number 0 and placed the
// trees of the same entry, so the threads moved each other's models between placing and testing them.
TEST_F(AssemblyCheckTest, InactiveInnerRegionsOfAnOuterTeamGiveTheSerialAnswers) {
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.2, 0.3), 1);  // coarse outlines: fast checks
  const int n = 3000;
  const auto positions = spreadPositions(n);
  auto answer = [&](int i) { return answerAt(positions[static_cast<std::size_t>(i)]); };
  std::vector<Answer> serial(static_cast<std::size_t>(n)), got(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) serial[static_cast<std::size_t>(i)] = answer(i);
  // Requiring between a tenth and nine tenths of the answers to be free means both outcomes are
  // well represented.
  const auto free = std::count_if(serial.begin(), serial.end(), [](const Answer& a) { return a.code == 1; });
  EXPECT_GT(free, n / 10);
  EXPECT_LT(free, n - n / 10);
  const int savedLevels = omp_get_max_active_levels();
  // With one active level allowed, each inner region is inactive and runs as a team of one.
  // innerActive checks that this really happened.
  omp_set_max_active_levels(1);
  int innerActive = 0;
#pragma omp parallel for num_threads(8) schedule(dynamic, 3) reduction(+ : innerActive)
  for (int i = 0; i < n; ++i) {
#pragma omp parallel num_threads(2)
    {
      innerActive += omp_get_active_level() > 1;
      // An inactive inner team has one thread, so each position is computed once, inside the
      // nested region.
      got[static_cast<std::size_t>(i)] = answer(i);
    }
  }
  omp_set_max_active_levels(savedLevels);
  ASSERT_EQ(innerActive, 0);
  int differ = 0;
  for (int i = 0; i < n; ++i) differ += !(got[static_cast<std::size_t>(i)] == serial[static_cast<std::size_t>(i)]);
  EXPECT_EQ(differ, 0);
}

// The threads of an active inner team have entries of their own: their checks answer as the serial one.
TEST_F(AssemblyCheckTest, NestedActiveTeamThreadsUseTheirOwnSlots) {
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.01, 0.3), 1);
  const int savedNested = omp_get_max_active_levels();
  // Two active levels let the inner teams really run in parallel beside the outer threads.
  omp_set_max_active_levels(2);
  clearMessages();
  const double up[3] = {0, 0, 1}, high[3] = {0, 0, 5}, deep[3] = {0, 0, -45};
  int outer = 0, inner = 0, innerTeams = 0, checks = 0;
#pragma omp parallel num_threads(2) reduction(+ : outer, inner, innerTeams, checks)
  {
    outer += collisionCheckToolAssembly(high, up, nullptr) == 1;
#pragma omp parallel num_threads(2) reduction(+ : inner, innerTeams, checks)
    {
      innerTeams += omp_get_active_level() > 1;
      for (int k = 0; k < 50; ++k) {
        inner += collisionCheckToolAssembly(high, up, nullptr) == 1;
        // A deep check counts only when it is a collision and also records the holder class.
        inner += collisionCheckToolAssembly(deep, up, nullptr) == -2 && collisionLastHitClass() == kHitHolder;
        checks += 2;
      }
    }
  }
  omp_set_max_active_levels(savedNested);
  EXPECT_EQ(outer, 2);
  // At least one inner team must have been active, since the runtime may give fewer threads than
  // asked for.
  EXPECT_GT(innerTeams, 0);
  EXPECT_EQ(inner, checks) << "every check inside a nested active team answers as the serial one";
  EXPECT_TRUE(messages().empty());
}

// Regression: an inner thread's entry was numbered as if every outer thread opened an inner team of the
// same size, and a number past the table answered a collision: unequal inner teams shared entries and
// deeper or wider nestings than the processors got false collisions. Every team shape, with more threads
// than processors, answers as the serial check, position by position.
TEST_F(AssemblyCheckTest, NestedTeamShapesGiveTheSerialAnswers) {
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.2, 0.3), 1);  // coarse outlines: fast checks
  const int n = 1500;
  const auto positions = spreadPositions(n, 2);
  auto answer = [&](int i) { return answerAt(positions[static_cast<std::size_t>(i)]); };
  std::vector<Answer> serial(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) serial[static_cast<std::size_t>(i)] = answer(i);
  const auto free = std::count_if(serial.begin(), serial.end(), [](const Answer& a) { return a.code == 1; });
  ASSERT_GT(free, n / 10);
  ASSERT_LT(free, n - n / 10);
  struct Shape {
    const char* name;
    int outer;
    // Uneven inner teams and a third level ensure that threads of different team shapes each get
    // their own entry.
    std::vector<int> inner;  // the inner team size of outer thread t is inner[t % size]
    int third;               // a third level's team size (1: none)
  };
  const Shape shapes[] = {
      {"outer 2, inner 8", 2, {8}, 1},          {"outer 4, inner 4/2/2/2", 4, {4, 2, 2, 2}, 1},
      {"outer 8, inner 2", 8, {2}, 1},          {"outer 3, inner 1/5/2", 3, {1, 5, 2}, 1},
      {"outer 2, inner 3, third 2", 2, {3}, 2},
  };
  clearMessages();
  const int savedLevels = omp_get_max_active_levels();
  // Four active levels let every level of every shape below be active.
  omp_set_max_active_levels(4);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::vector<Answer> got(static_cast<std::size_t>(n));
    // next hands out position indices across all threads of all levels. deepest records the
    // deepest active level any thread saw.
    std::atomic<int> next{0}, deepest{0};
#pragma omp parallel num_threads(shape.outer)
    {
      const int innerSize = shape.inner[static_cast<std::size_t>(omp_get_thread_num()) % shape.inner.size()];
#pragma omp parallel num_threads(innerSize)
      {
#pragma omp parallel num_threads(shape.third)
        {
          int level = omp_get_active_level();
          int seen = deepest.load();
          // Raises deepest to level only if level is higher. A failed exchange reloads seen, and
          // the loop retries until the value is at least level.
          while (level > seen && !deepest.compare_exchange_weak(seen, level)) {
          }
          // Each increment claims a fresh index, so every position is computed exactly once by
          // some thread until all n are done.
          for (int i = next++; i < n; i = next++) got[static_cast<std::size_t>(i)] = answer(i);
        }
      }
    }
    // A team of one is not active, so without a third level the deepest level is 2. This also
    // holds for the shape whose thread 0 gets an inner team of 1.
    EXPECT_EQ(deepest.load(), shape.third > 1 ? 3 : 2);
    int differ = 0;
    for (int i = 0; i < n; ++i) differ += !(got[static_cast<std::size_t>(i)] == serial[static_cast<std::size_t>(i)]);
    EXPECT_EQ(differ, 0);
  }
  omp_set_max_active_levels(savedLevels);
  EXPECT_TRUE(messages().empty());
}

TEST_F(AssemblyCheckTest, ContactIsTheFirstVertexOfTheHitObstacleTriangle) {
  // Only the holder file is given: a plate 45 above the tool point.
  const std::string holder = plate("holder.stl", 45.0);
  ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, holder.c_str(), "", "", "", 0.5, 0.5), 1);
  const double p[3] = {0, 0, 0}, up[3] = {0, 0, 1};
  // The contact is preset to 7s so the free case below can show that it was not written.
  double contact[3] = {7, 7, 7};
  HolderHit hit;
  ASSERT_EQ(collisionCheckWithContact(p, up, contact, &hit, 3), kAssemblyHitHolder);
  EXPECT_EQ(contact[2], 45.0);
  EXPECT_EQ(std::fabs(contact[0]), 60.0);
  EXPECT_EQ(hit.hit, 1);
  // hit.index echoes the last argument passed in, here 3.
  EXPECT_EQ(hit.index, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(hit.point[k], contact[k]);
  const double high[3] = {0, 0, 100};
  double untouched[3] = {7, 7, 7};
  HolderHit none;
  // A free answer leaves the contact untouched and records no hit.
  EXPECT_EQ(collisionCheckWithContact(high, up, untouched, &none, 0), 1);
  EXPECT_EQ(untouched[0], 7.0);
  EXPECT_EQ(none.hit, 0);
}

TEST_F(AssemblyCheckTest, FreeHeightIsFreeAndJustAboveACollision) {
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.01, 0.3), 1);
  const double p[3] = {0, 0, -100};
  double dz = 200.0;
  // A start offset of 200 lifts the point to 100 above the plate, which is already free.
  ASSERT_EQ(collisionFindFreeHeight(p, &dz), 1);
  EXPECT_EQ(dz, 200.0) << "a free start offset stays";
  dz = 0.0;
  ASSERT_EQ(collisionFindFreeHeight(p, &dz), 1);
  // With the point at -100, the offset found must be free, while 0.01 lower must collide, so the
  // height is the lowest free one to that step.
  const double at[3] = {0, 0, p[2] + dz}, below[3] = {0, 0, p[2] + dz - 0.01};
  EXPECT_EQ(collisionCheckTranslatedAtPoint(at), 1);
  EXPECT_EQ(collisionCheckTranslatedAtPoint(below), -2);
  // The holder's bottom face (radius 10 at 30 above the tool point) must clear the plate at 0.
  EXPECT_NEAR(p[2] + dz, -30.0, 0.02);
}

// The lowest point of each rim of the tool-data outline (height L above the tool point, radius R) when
// the axis leans by t: L cos t - R sin t. The smallest tilt at which a rim reaches the plate from h.
double onsetTilt(double h) {
  // Pairs of rim height above the tool point and rim radius.
  const double rims[][2] = {{30, 10}, {40, 10}, {40, 15}, {60, 15}, {60, 30}, {80, 30}, {80, 40}, {120, 40}};
  auto clear = [&](double t) {
    for (const auto& r : rims)
      if (h + r[0] * std::cos(t) - r[1] * std::sin(t) <= 0.0) return false;
    return true;
  };
  double lo = 0.0, hi = 1.5;
  // Bisects [0, 1.5] sixty times. A clear midpoint raises lo, otherwise it lowers hi, so lo ends
  // as the largest tilt still clear. For example, with h = -20 the rim (30, 10) reaches first,
  // near t = 0.564.
  for (int k = 0; k < 60; ++k) (clear((lo + hi) / 2.0) ? lo : hi) = (lo + hi) / 2.0;
  return lo;
}

TEST_F(AssemblyCheckTest, TiltSearchFindsTheOnsetOfTheCollision) {
  // A plate 500 wide is used so that tilting the tool never carries it past the plate's edge.
  testing::TestModel wide(testing::levelSquareTris(0.0, 500.0), testing::ballOf(3.0));
  wide.m.clearance = 0.1;
  ASSERT_EQ(toolAssemblyBuildFromToolData(&wide.m, &td_, 0.01, 0.3), 1);
  const double p[3] = {0.0, 0.0, -20.0};
  const double onset = onsetTilt(p[2]);
  ASSERT_GT(onset, 0.1);
  ASSERT_LT(onset, 0.8);
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    const double start = 0.8, az = 0.6;
    double axis[3] = {std::sin(start) * std::cos(az), std::sin(start) * std::sin(az), std::cos(start)};
    // At a tilt of 0.8, above the onset, the start axis must collide.
    ASSERT_EQ(collisionCheckToolAssembly(p, axis, nullptr), -2);
    const int r = collisionAvoidByTilt(p, axis, 1, mode);
    EXPECT_EQ(r, mode == 2 ? 2 : 1) << "mode 0 found it among the first fractions";
    // The tilt the search settled on must lie within a small tolerance band around the analytic
    // onset.
    const double tilt = std::acos(axis[2]);
    EXPECT_LE(tilt, onset + 1e-4);
    EXPECT_GE(tilt, onset - 0.0015);
    EXPECT_NEAR(std::atan2(axis[1], axis[0]), az, 1e-9) << "the azimuth stays";
    EXPECT_EQ(collisionCheckToolAssembly(p, axis, nullptr), 1);
  }
  {
    SCOPED_TRACE("a free axis stays");
    double axis[3] = {0, 0, 1};
    EXPECT_EQ(collisionAvoidByTilt(p, axis, 1, 0), 0);
  }
  {
    SCOPED_TRACE("no tilt allowed: -2 and the hit recorded at a vertex of the part");
    // The axis leans 0.8 toward x and collides. With no tilt allowed it must stay as it is.
    double axis[3] = {std::sin(0.8), 0.0, std::cos(0.8)};
    const double before[3] = {axis[0], axis[1], axis[2]};
    HolderHit hit;
    EXPECT_EQ(collisionAvoidByTilt(p, axis, 0, 0, &hit, 0), -2);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(axis[k], before[k]);
    EXPECT_EQ(hit.hit, 1);
    // The recorded hit is at a vertex of the part: |x| = 500 on the plate at height 0.
    EXPECT_EQ(std::fabs(hit.point[0]), 500.0);
    EXPECT_EQ(hit.point[2], 0.0);
  }
  {
    SCOPED_TRACE("a colliding vertical axis has no direction to tilt in");
    const double deep[3] = {0, 0, -45};
    double axis[3] = {0, 0, 1};
    // A vertical axis has no azimuth to tilt along, so the search gives up with -2 and leaves the
    // axis upright.
    EXPECT_EQ(collisionAvoidByTilt(deep, axis, 1, 0), -2);
    EXPECT_EQ(axis[2], 1.0);
  }
}

TEST_F(AssemblyCheckTest, TryMessageGoesOutOnceFromManyThreads) {
  testing::TestModel wide(testing::levelSquareTris(0.0, 500.0), testing::ballOf(3.0));
  ASSERT_EQ(toolAssemblyBuildFromToolData(&wide.m, &td_, 0.01, 0.3), 1);
  // Clears the shown flag, so the message may go out again once during this test.
  toolAssemblyCollisionState().tryMessageShown = 0;
  clearMessages();
  int found = 0;
#pragma omp parallel for reduction(+ : found)
  for (int i = 0; i < 32; ++i) {
    const double p[3] = {static_cast<double>(i), 0.0, -20.0};
    double axis[3] = {std::sin(0.8), 0.0, std::cos(0.8)};
    // All 32 threads start from a colliding tilt of 0.8 and must each find a free tilt.
    found += collisionAvoidByTilt(p, axis, 1, 0) == 1;
  }
  EXPECT_EQ(found, 32);
  int tries = 0;
  // rfind with position 0 is a prefix test. Exactly one message with this prefix may appear,
  // whatever the number of threads.
  for (const std::string& m : messages()) tries += m.rfind("6011,", 0) == 0;
  EXPECT_EQ(tries, 1);
}

// The cutter against the part facets: only the full check looks, and only while the part check is on.
TEST_F(AssemblyCheckTest, CutterAgainstThePartFacets) {
  FiveAxisSettings settings;
  settings.tiltMax = 0.3;
  settings.checkLength = 10.0;
  // A cutter-only assembly: the cutter is the component checked against the part's facets.
  ASSERT_EQ(toolAssemblyBuildCutterOnly(&part_.m, &settings), 1);
  const ToolAssemblyCollision& st = toolAssemblyCollision();
  const double up[3] = {0, 0, 1};
  const double above[3] = {1.0, 2.0, 5.0}, inside[3] = {1.0, 2.0, -1.0};
  int tri = -1;
  EXPECT_EQ(collisionCheckToolAssembly(above, up, &tri), 1);
  // The class is reset so the next expectation shows that the facet hit wrote the cutter class.
  st.threadSlots->entries[0].hitClass = -1;
  EXPECT_EQ(collisionCheckToolAssembly(inside, up, &tri), kAssemblyHitPartFacets);
  EXPECT_EQ(st.threadSlots->entries[0].hitClass, kHitCutter);
  EXPECT_EQ(collisionCheckToolAssemblyLite(inside, up, &tri), 1) << "the lite check leaves the cutter out";
  // The switch returns its previous value, and that value is put back afterwards because the
  // fixture's SetUp does not reset it.
  const int previous = collisionSetPartCheckEnabled(0);
  EXPECT_EQ(collisionCheckToolAssembly(inside, up, &tri), 1);
  collisionSetPartCheckEnabled(previous);
}

}  // namespace
}  // namespace kx
