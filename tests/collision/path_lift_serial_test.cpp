#include "collision/path_lift_serial.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "collision/check_switches.h"
#include "collision/facet_grid.h"
#include "collision/lift_candidates.h"
#include "geom/alloc_hook.h"
#include "geom/index_grid.h"
#include "geom/messages.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"
#include "tests/collision/lift_test_models.h"
#include "tests/team_places.h"

namespace kx {
namespace {

using testing::ballOf;
using testing::Quad;
using testing::TestModel;
using testing::Tri;
using testing::V3;

bool sameSettings(const SerialLiftSettings& a, const SerialLiftSettings& b) {
  const AxisPathSettings &x = a.quad, &y = b.quad;
  return x.limitOn == y.limitOn && x.maxLift == y.maxLift && x.ignoreAxes == y.ignoreAxes &&
         x.skipLastPoint == y.skipLastPoint && x.liftOnly == y.liftOnly && x.refineAroundMarks == y.refineAroundMarks &&
         x.fineParamStep == y.fineParamStep && x.splitLongSegments == y.splitLongSegments &&
         x.markLifted == y.markLifted && x.keepLiftedOnly == y.keepLiftedOnly && a.triLimitOn == b.triLimitOn &&
         a.triMaxLift == b.triMaxLift && a.triIgnoreAxes == b.triIgnoreAxes && a.triLiftOnly == b.triLiftOnly &&
         a.triRefineAroundMarks == b.triRefineAroundMarks && a.lowerToNeighbours == b.lowerToNeighbours;
}

// What the abort check saw of the settings while a wrapper ran, and the answer it gives.
SerialLiftSettings gSeen;
int gAnswer = 0;
int recordSettings() {
  gSeen = serialLiftSettings();
  return gAnswer;
}

bool failEveryAllocation(std::size_t) { return false; }

PathListPtr pathAt(const std::vector<V3>& pts, bool axes = true) {
  PathListPtr p(pathListCreate(static_cast<int>(pts.size()) + 1, axes));
  for (const V3& v : pts) pathListAppend(p.get(), p->count, v.data(), PointAttr{}, nullptr, 0);
  return p;
}

TEST(SerialPathLift, OverrideWrappersInstallAndRestoreEverySetting) {
  AxisPathSettings all;
  axisPathSettingsInit(&all);
  all.limitOn = 1;
  all.maxLift = 3.0;
  all.ignoreAxes = 1;
  all.lowerToNeighbours = 1;
  all.skipLastPoint = 1;
  all.liftOnly = 1;
  all.refineAroundMarks = 0;
  all.fineParamStep = 1;
  all.splitLongSegments = 1;
  all.markLifted = 0;
  all.keepLiftedOnly = 1;
  AxisPathSettings keep = all;  // every field negative: nothing installed
  for (std::int32_t* f :
       {&keep.limitOn, &keep.ignoreAxes, &keep.lowerToNeighbours, &keep.skipLastPoint, &keep.liftOnly,
        &keep.refineAroundMarks, &keep.fineParamStep, &keep.splitLongSegments, &keep.markLifted, &keep.keepLiftedOnly})
    *f = -1;

  struct Way {
    const char* name;
    int abortAnswer;
    bool failAllocations;
    std::int32_t result;
  };
  const SerialLiftSettings start = serialLiftSettings();
  for (bool quads : {true, false})
    for (const Way& w : {Way{"Returns1", 0, false, quads ? 1 : 0}, Way{"Stopped", 1, false, -2}})
      for (const AxisPathSettings* s : {&all, &keep}) {
        TestModel tm = quads ? TestModel(testing::levelSquareQuad(-100.0), ballOf(1.0))
                             : TestModel(testing::levelSquareTris(-100.0), ballOf(1.0));
        PathListPtr path = pathAt({{0, 0, 0}, {1, 0, 0}});
        gAnswer = w.abortAnswer;
        setAbortCheck(recordSettings);
        const std::int32_t r = modelToolAxesAlongPath(&tm.m, path.get(), 10.0, nullptr, 0, s);
        setAbortCheck(nullptr);
        const std::string what =
            std::string(w.name) + (quads ? " quads" : " triangles") + (s == &all ? " all" : " none");
        EXPECT_EQ(r, w.result) << what;
        EXPECT_TRUE(sameSettings(serialLiftSettings(), start)) << what;
        if (s == &keep) {
          EXPECT_TRUE(sameSettings(gSeen, start)) << what;
        } else if (quads) {
          EXPECT_EQ(gSeen.quad.maxLift, 3.0) << what;
          EXPECT_EQ(gSeen.quad.keepLiftedOnly, 1) << what;
          EXPECT_EQ(gSeen.quad.refineAroundMarks, 0) << what;
          EXPECT_EQ(gSeen.lowerToNeighbours, 1) << what;
          EXPECT_EQ(gSeen.triLimitOn, start.triLimitOn) << what;
        } else {
          EXPECT_EQ(gSeen.triMaxLift, 3.0) << what;
          EXPECT_EQ(gSeen.triLiftOnly, 1) << what;
          EXPECT_EQ(gSeen.lowerToNeighbours, 1) << what;
          EXPECT_EQ(gSeen.quad.limitOn, start.quad.limitOn) << what;
        }
      }
  // A failure (-1: the copy of the path cannot be made) restores them too.
  for (bool quads : {true, false}) {
    TestModel tm = quads ? TestModel(testing::levelSquareQuad(0.0), ballOf(1.0))
                         : TestModel(testing::levelSquareTris(0.0), ballOf(1.0));
    PathListPtr path = pathAt({{0, 0, 0}, {1, 0, 0}});
    setAllocationHook(failEveryAllocation);
    const std::int32_t r = modelToolAxesAlongPath(&tm.m, path.get(), 10.0, nullptr, 0, &all);
    setAllocationHook(nullptr);
    EXPECT_EQ(r, -1) << quads;
    EXPECT_TRUE(sameSettings(serialLiftSettings(), start)) << quads;
  }
}

TEST(SerialPathLift, PositionTests) {
  // A level square at z = 0 under a ball of radius 2, clearance 0.008.
  struct Case {
    const char* name;
    double pz;
    int strict;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"Free", 3.0, 0, 1},
      {"LiftBelowClearance", 2.0 - 0.004, 0, 1},
      {"LiftBelowClearanceStrict", 2.0 - 0.004, 1, 1},
      {"ContactBelowReference", 1.0, 0, 1},  // the ball rests on the floor: where it should touch
      {"ContactBelowReferenceStrict", 1.0, 1, -2},
      {"ContactAboveReference", -1.0, 0, -2},  // the floor reaches above the ball's centre
  };
  const V3 up = {0, 0, 1};
  for (const Case& c : cases)
    for (bool quads : {true, false}) {
      TestModel tm = quads ? TestModel(testing::levelSquareQuad(0.0), ballOf(2.0))
                           : TestModel(testing::levelSquareTris(0.0), ballOf(2.0));
      if (quads)
        partCheckWithHolderSet(c.strict);
      else
        axisPathSetOption(c.strict);
      const V3 p = {0.5, 0.5, c.pz};
      EXPECT_EQ(modelCheckToolPosition(&tm.m, p.data(), up.data(), 10.0, nullptr, 0.0), c.expected)
          << c.name << (quads ? " quads" : " triangles");
      // The other side's flag plays no part.
      if (quads) {
        axisPathSetOption(1 - c.strict);
        EXPECT_EQ(toolPosCollisionTestQ(&tm.m, p.data(), up.data(), 10.0, nullptr, 0.0), c.expected) << c.name;
      }
      partCheckWithHolderSet(0);
      axisPathSetOption(0);
    }
}

// A check pinned to the run's switches keeps them while a resolution elsewhere sets its own, on the
// pinning thread and in the pieces it splits off; after the pin the process-wide ones hold again.
TEST(SerialPathLift, PinnedSwitchesHoldOverTheProcessWideOnes) {
  TestModel tm(testing::levelSquareTris(0.0), ballOf(2.0));
  const V3 up = {0, 0, 1};
  const V3 p = {0.5, 0.5, 1.0};  // the ball rests on the floor: free, unless every lift collides
  const auto check = [&] { return modelCheckToolPosition(&tm.m, p.data(), up.data(), 10.0, nullptr, 0.0); };
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  axisPathSetOption(1);
  for (const test::TeamPlace where : test::kTeamPlaces) {
    SCOPED_TRACE(test::teamPlaceName(where));
    std::int32_t onThread = 0, after = 0;
    std::vector<std::int32_t> inPieces(8, 0);
    test::runAt(where, [&] {
      {
        const CollisionSwitchesPin pin(CollisionSwitches{});
        onThread = check();
        forEachTask(8, [&](int k) { inPieces[static_cast<std::size_t>(k)] = check(); });
      }
      after = check();
    });
    EXPECT_EQ(onThread, 1);
    for (const std::int32_t r : inPieces) EXPECT_EQ(r, 1);
    EXPECT_EQ(after, -2);
  }
  axisPathSetOption(0);
  omp_set_num_threads(saved);
}

TEST(SerialPathLift, PositionTestTakesTheGridCellAtTheShiftedPlanPoint) {
  // One level square at z = 0 over x in [6, 10]; a grid of two columns over x in [0, 10]: only the
  // right one lists it. The reference point lies in the left column, 1.5 from the square.
  const double theta = 0.5, L = 10.0;
  const V3 axis = {std::sin(theta), 0.0, std::cos(theta)};
  const V3 p = {4.5, 0.0, 0.5};
  for (bool quads : {true, false}) {
    const Quad q = {V3{6, -4, 0}, V3{10, -4, 0}, V3{10, 4, 0}, V3{6, 4, 0}};
    TestModel tm = quads ? TestModel(std::vector<Quad>{q}, ballOf(2.0))
                         : TestModel(std::vector<Tri>{Tri{q[0], q[1], q[2]}, Tri{q[0], q[2], q[3]}}, ballOf(2.0));
    IndexGridPtr grid(indexGridCreate(1, 2, 4));
    const double lo[2] = {0.0, -10.0}, hi[2] = {10.0, 10.0};
    ASSERT_EQ(indexGridFill(grid.get(), nullptr, tm.count(), lo, hi, tm.m.facetMin, tm.m.facetMax, 0.0), 1);
    ASSERT_EQ(grid->at(0, 0).count, 0);
    // Shifted by 0.5 L sin(theta) along the axis's plan direction: x = 4.5 + 1.15, the right column.
    EXPECT_EQ(modelCheckToolPosition(&tm.m, p.data(), axis.data(), L, grid.get(), theta), -2) << quads;
    EXPECT_EQ(modelCheckToolPosition(&tm.m, p.data(), axis.data(), L, grid.get(), 0.0), 1) << quads;
    EXPECT_EQ(modelCheckToolPosition(&tm.m, p.data(), axis.data(), L, nullptr, 0.0), -2) << quads;
  }
}

// Where the check grid's cell covers the lift, the position's verdict over the candidates near the lift
// is the verdict over the cell and over every facet. Tilts run past the grid's angle, so that cells also
// fail to cover; positions lie about the surface, so that both verdicts occur.
TEST(SerialPathLift, CoveredCheckCellAnswersLikeTheCandidatesNearTheLift) {
  constexpr unsigned kSeed = 4417;
  std::vector<Tri> tris = testing::wavyField(24, 30.0, 2.0, kSeed);
  std::mt19937 rng(kSeed);
  std::shuffle(tris.begin(), tris.end(), rng);
  const double maxTilt = 0.4, L = 12.0;
  for (const CutterGeometry& cutter : {ballOf(1.5), testing::cutterOf(kCutterTorus, 2.0, 0.5)}) {
    TestModel tm(tris, cutter, false);
    IndexGridPtr grid(facetModelBuildCheckGrid(&tm.m, L, maxTilt));
    ASSERT_TRUE(grid);
    const double reach = facetModelCheckGridReach(&tm.m, L, maxTilt);
    LiftCandidateIndex index;
    ASSERT_EQ(liftCandidateIndexBuild(&index, &tm.m), 1);
    LiftCandidateScratch scratch;
    std::uniform_real_distribution<double> xy(2.0, 28.0), z(-2.5, 3.5), tilt(0.0, 0.9), turn(0.0, kTwoPi);
    int covered = 0, collides = 0, uncovered = 0;
    for (int k = 0; k < 400; ++k) {
      const double th = tilt(rng), ph = turn(rng);
      const V3 axis = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
      const V3 p = {xy(rng), xy(rng), z(rng)};
      if (!checkGridCellCoversLift(&tm.m, p.data(), axis.data(), L, maxTilt, reach)) {
        ++uncovered;
        continue;
      }
      ++covered;
      ASSERT_TRUE(liftCandidatesGather(index, p.data(), axis.data(), L, cutter.radius, &scratch));
      const std::int32_t none = 0;
      const std::int32_t listed =
          modelCheckToolPositionListed(&tm.m, scratch.list.empty() ? &none : scratch.list.data(),
                                       static_cast<std::int32_t>(scratch.list.size()), p.data(), axis.data(), L);
      const std::int32_t everyFacet = modelCheckToolPosition(&tm.m, p.data(), axis.data(), L, nullptr, maxTilt);
      const std::int32_t cell = modelCheckToolPosition(&tm.m, p.data(), axis.data(), L, grid.get(), maxTilt);
      ASSERT_EQ(listed, everyFacet) << "seed " << kSeed << " case " << k;
      ASSERT_EQ(cell, everyFacet) << "seed " << kSeed << " case " << k;
      collides += everyFacet == kPositionCollides;
    }
    EXPECT_GT(covered, 100);
    EXPECT_GT(uncovered, 20);
    EXPECT_GT(collides, 20);
    EXPECT_LT(collides, covered - 20);
  }
}

TEST(SerialPathLift, CornerTest) {
  // A first segment of length l1 at elevation e1, then one of length 1 turned by acos(cosine) upwards.
  const double step = 1.0, factor = 5.0;
  struct Case {
    const char* name;
    double l1, e1, cosine;
    int steepOff;
    std::int32_t expected;
  };
  const double flat = 0.0, steep = 1.3;  // elevations (radians); steep + the turn rises more than 5:1
  const Case cases[] = {
      {"LongFirstSegment", 2.0, flat, 0.99, 0, 1},
      {"ShortFirstSegment", 0.5, flat, 0.99, 0, 0},
      {"ShortFirstSegmentSharperTurn", 0.5, flat, 0.98, 0, 1},
      {"ShortFirstSegmentSteepRise", 0.5, steep, 0.99, 0, 1},
      {"SteepRiseRuleOff", 0.5, steep, 0.99, 1, 0},
      {"AlmostStraightSteep", 0.5, steep, 0.999995, 0, 0},
  };
  for (const Case& c : cases) {
    const double e2 = c.e1 + std::acos(c.cosine);
    const V3 a = {0, 0, 0}, b = {c.l1 * std::cos(c.e1), 0, c.l1 * std::sin(c.e1)};
    const V3 d = {b[0] + std::cos(e2), 0, b[2] + std::sin(e2)};
    PathListPtr path = pathAt({a, b, d});
    positionTestState().steepRuleOff = c.steepOff;
    EXPECT_EQ(pathCornerTest(path.get(), nullptr, step, 0, 1, 2, factor), c.expected) << c.name;
    positionTestState().steepRuleOff = 0;
  }
  PathListPtr path = pathAt({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  EXPECT_EQ(pathCornerTest(path.get(), nullptr, step, 0, 1, 3, factor), 0);
  EXPECT_EQ(pathCornerTest(path.get(), nullptr, step, -1, 0, 1, factor), 0);
}

// Runs the lowering table while an override call holds lowerToNeighbours = 1.
bool gLowered = false;
int lowerTable() {
  struct Case {
    const char* name;
    double prevZ, nextZ;
    double expected;
  };
  const Case cases[] = {
      {"NeighboursHigher", 2.0, 1.5, 1.0},
      {"OneLower", 2.0, 0.5, 0.5},
      {"WithinTolerance", 1.0 - 0.5e-5, 3.0, 1.0},
      {"BothLower", 0.25, 0.75, 0.25},
  };
  for (const Case& c : cases) {
    PathListPtr p = pathAt({{0, 0, c.prevZ}, {1, 0, 1.0}, {2, 0, c.nextZ}});
    pathPointLiftAlongAxis(p.get(), 1);
    EXPECT_DOUBLE_EQ(p->point(1)[2], c.expected) << c.name;
    EXPECT_EQ(p->point(1)[0], 1.0) << c.name;
  }
  // An end point has one neighbour.
  PathListPtr p = pathAt({{0, 0, 1.0}, {1, 0, 0.5}});
  pathPointLiftAlongAxis(p.get(), 0);
  EXPECT_DOUBLE_EQ(p->point(0)[2], 0.5);
  gLowered = true;
  return 0;
}

TEST(SerialPathLift, PointLowersToItsNeighboursOnlyWhenAsked) {
  PathListPtr p = pathAt({{0, 0, 2.0}, {1, 0, 1.0}, {2, 0, 0.0}});
  pathPointLiftAlongAxis(p.get(), 1);  // the shared setting is off at start
  EXPECT_EQ(p->point(1)[2], 1.0);

  AxisPathSettings s;
  axisPathSettingsInit(&s);
  s.lowerToNeighbours = 1;
  TestModel tm(testing::levelSquareQuad(-100.0), ballOf(1.0));
  PathListPtr one = pathAt({{0, 0, 0}});
  gLowered = false;
  setAbortCheck(lowerTable);
  linkPathTestWithOverridesQ(&tm.m, one.get(), 10.0, nullptr, 0, &s);
  setAbortCheck(nullptr);
  EXPECT_TRUE(gLowered);
}

TEST(SerialPathLift, TriangleRoutineResults) {
  // Untouched: 0, and nothing refined even though the path turns.
  TestModel tm(testing::levelSquareTris(0.0), ballOf(1.0));
  PathListPtr high = pathAt({{-3, 0, 5}, {0, 0, 5}, {0, 3, 5}}, false);
  EXPECT_EQ(linkPathTestT(&tm.m, high.get(), 10.0, nullptr, 0), 0);
  EXPECT_EQ(high->count, 3);
  // Buried points are lifted onto the floor (kinds untouched on this side): 1.
  PathListPtr low = pathAt({{-3, 0, -2}, {0, 0, -2}, {3, 0, -2}}, false);
  EXPECT_EQ(linkPathTestT(&tm.m, low.get(), 10.0, nullptr, 0), 1);
  for (int i = 0; i < low->count; ++i) {
    EXPECT_NEAR(low->point(i)[2], 1.0, 1e-12);
    EXPECT_EQ(low->attrs[i].kind, kKindNormal);
  }
  // An empty path: 1 on the quad side, 0 on the triangle side.
  PathListPtr empty = pathAt({});
  EXPECT_EQ(linkPathTestT(&tm.m, empty.get(), 10.0, nullptr, 0), 0);
  TestModel quad(testing::levelSquareQuad(0.0), ballOf(1.0));
  EXPECT_EQ(linkPathTestQ(&quad.m, empty.get(), 10.0, nullptr, 0), 1);
}

}  // namespace
}  // namespace kx
