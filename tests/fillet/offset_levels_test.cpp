// The fillet levels on analytic fixtures: a box blade against a cylinder hub about z of radius 100 or the
// plane x = 100, the levels measured on the analytic hub and the box; stops and failures keep what was
// built before them; the lists and the contours sent to the host are the same at 1 and 8 threads.
#include "fillet/offset_levels.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/radial_grid.h"
#include "cycle/cycle_parameters_setup.h"
#include "fillet/fillet_run_state.h"
#include "fillet/fillet_state.h"
#include "fillet/plane_axis.h"
#include "geom/curve_list.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "macro/path_emitter.h"
#include "settings/cycle_parameters.h"
#include "tests/fillet/iso_curve_fixtures.h"

namespace kx {
namespace {

using namespace iso_test;

constexpr double kR = 4.0;
constexpr double kHub = 100.0;
constexpr double kTop = 60.0;
// Edges are sampled at a spacing whose sagitta is the clearance (0.008).
constexpr double kReachTol = 0.01;

// --- the recording NC table ----------------------------------------------------------------------

using Contour = std::vector<double>;
std::vector<Contour>& contours() {
  static std::vector<Contour> c;
  return c;
}
void recordContour(const double* points, int count, const char* name, const char* comment, const char* text) {
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(comment, "");
  EXPECT_STREQ(text, "");
  contours().emplace_back(points, points + 3 * count);
}

// Restores the thread count of the process after a test that sets it.
class ThreadCount {
 public:
  ThreadCount() : saved_(omp_get_max_threads()) {}
  ~ThreadCount() { omp_set_num_threads(saved_); }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

 private:
  int saved_;
};

// An abort check that asks to stop from its n-th call on (0: never).
int& abortFrom() {
  static int n = 0;
  return n;
}
int& abortCalls() {
  static int n = 0;
  return n;
}
int countingAbort() {
  ++abortCalls();
  return abortFrom() > 0 && abortCalls() >= abortFrom() ? 1 : 0;
}

// A blade record with facets of its own, as the run state holds it.
OwnFacetModelPtr ownBlade(const std::vector<Tri>& tris) {
  FacetModel base;
  facetModelInit(&base, kFacetModelTriangles);
  CutterGeometry cutter;
  cutter.kind = kCutterBall;
  cutter.radius = cutter.cornerRadius = kR;
  base.cutter = &cutter;
  OwnFacetModelPtr m(facetModelCopy(&base));
  m->mesh = triangleMeshCreate(static_cast<int>(tris.size()) + 2);
  for (const Tri& t : tris) triangleMeshAppend(m->mesh, t.data());
  facetModelPrepare(m.get());
  m->maxStep = 1.0;
  m->clearance = 0.008;
  return m;
}

enum class Hub { kCylinder, kPlane };

PlatformPtr hubOf(Hub h) {
  return h == Hub::kCylinder ? cylinderPlatform({{kHub, kTop}, {kHub, -kTop}}) : planePlatform(kHub, 20.0, kTop, -kTop);
}

// The distance of a level point from the analytic hub, outward positive.
double hubDistance(Hub h, const double* p) { return h == Hub::kCylinder ? std::hypot(p[0], p[1]) - kHub : p[0] - kHub; }

class OffsetLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    resetCycleParameters();
    resetFilletState();
    contours().clear();
    abortFrom() = abortCalls() = 0;
    setAbortCheck(countingAbort);
    EmitterNcCalls calls;
    calls.sendAuxContour = recordContour;
    emitSetNcCalls(calls);
  }
  void TearDown() override {
    emitClearNcCalls();
    setAbortCheck(nullptr);
    resetCycleParameters();
    resetFilletState();
  }
  FilletRunState run_;

  // The run state of a hub-only run on the box blade (hub in calc = local frame).
  void installHub(Hub h, const P3& hi = kBoxHi) {
    FilletRunState& s = run_;
    s.hubPlatform = hubOf(h);
    s.bladeModelLocal = ownBlade(boxTriangles(kBoxLo, hi));
    s.bladeBuckets.reset(radialBucketGridCreate(50, 50, 100));
    const double axis[3] = {0.0, 0.0, 0.0};
    radialBucketGridFill(s.bladeBuckets.get(), axis, s.bladeModelLocal->mesh, kR);
  }
  static CycleParameters& params() { return cycleParametersForSetup(); }
  // The one stock level of a hub-only run on the hub: its two halves, joined.
  CurveListPtr oneLevel(Hub h) {
    installHub(h);
    params().stockWidth = 0.0;
    CurveListPtr levels(curveListCreate(10));
    EXPECT_EQ(offsetCurvesHubOnly(run_, levels.get(), kR, 1.0, 1), 1);
    return levels;
  }
};

// The valid points of a level's halves: every one at the level's distance from the hub; all but the two
// joined ends (the first and last valid point) at the ball's radius from the box; the +1 half on the
// blade's -y side, the -1 half on its +y side. The distance found (the first valid point's).
double checkLevel(Hub h, const PathPointList& a, const PathPointList& b, const std::string& what) {
  double level = std::numeric_limits<double>::quiet_NaN();
  for (int half = 0; half < 2; ++half) {
    const PathPointList& c = half == 0 ? a : b;
    int first = -1, last = -1;
    for (int i = 0; i < c.count; ++i)
      if (c.attrs[i].kind != kKindGap) {
        if (first < 0) first = i;
        last = i;
      }
    EXPECT_GT(last - first, 10) << what;
    if (first < 0) return level;
    if (std::isnan(level)) level = hubDistance(h, c.point(first));
    for (int i = first; i <= last; ++i) {
      if (c.attrs[i].kind == kKindGap) continue;
      const double* p = c.point(i);
      EXPECT_NEAR(hubDistance(h, p), level, 1e-6) << what << " half " << half << " point " << i;
      if (i == first || i == last) continue;
      const P3 q = boxClosest(p);
      EXPECT_NEAR(vec3Distance(p, q.data()), kR, kReachTol) << what << " half " << half << " point " << i;
      if (std::fabs(p[2]) < 30.0) {
        EXPECT_LT(half == 0 ? p[1] : -p[1], 0.0) << what << " half " << half << " point " << i;
      }
    }
  }
  return level;
}

// --- the levels of hub-only runs -------------------------------------------------------------------

struct LevelCase {
  const char* name;
  Hub hub;
  double stockWidth;
  int entryPathCt;
  double entryLateral;
  int entryTypLateral;
  int invertStep;
  int sign;
  std::vector<double> levels;  // distances from the hub in list order, with o = 4 as the base offset
};

// *AUFMASS and *AUFMASS_HORI 0: o = r = 4; W = *STOCK_WIDTH + o. Step 1.
const LevelCase kLevelCases[] = {
    {"one stock level", Hub::kCylinder, 0.0, 0, 0.0, 0, 0, 1, {4.0}},
    {"one stock level, inward", Hub::kCylinder, 0.0, 0, 0.0, 0, 0, -1, {4.0}},
    {"three stock levels", Hub::kCylinder, 2.0, 0, 0.0, 0, 0, 1, {4.0, 5.0, 6.0}},
    {"three stock levels on a plane", Hub::kPlane, 2.0, 0, 0.0, 0, 0, 1, {4.0, 5.0, 6.0}},
    {"entry step 0 puts every entry level at W", Hub::kCylinder, 2.0, 3, 0.0, 0, 0, 1, {4, 5, 6, 6, 6, 6}},
    {"lateral entry shape", Hub::kCylinder, 2.0, 2, 2.0, 1, 0, 1, {4, 5, 6, 7.5, 8}},
    {"lateral entry shape on a plane", Hub::kPlane, 2.0, 2, 2.0, 1, 0, 1, {4, 5, 6, 7.5, 8}},
    {"entry by the pass step", Hub::kCylinder, 1.0, 2, -1.0, 0, 0, 1, {4, 5, 6, 7}},
    {"inverted entry levels first", Hub::kCylinder, 2.0, 2, -1.0, 0, 1, 1, {6, 5, 4, 4, 5, 6}},
    {"inverted lateral entry levels", Hub::kCylinder, 2.0, 2, 2.0, 1, 1, 1, {6, 4.5, 4, 4, 5, 6}},
};

TEST_F(OffsetLevels, HubOnlyLevelsLieAtTheirOffsets) {
  for (const LevelCase& c : kLevelCases) {
    SCOPED_TRACE(c.name);
    installHub(c.hub);
    CycleParameters& p = params();
    p.stockWidth = c.stockWidth;
    p.entryPathCt = static_cast<std::int16_t>(c.entryPathCt);
    p.entryLateral = c.entryLateral;
    p.entryTypLateral = static_cast<std::int16_t>(c.entryTypLateral);
    p.invertStep = static_cast<std::int16_t>(c.invertStep);
    contours().clear();
    CurveListPtr levels(curveListCreate(1000));
    ASSERT_EQ(offsetCurvesHubOnly(run_, levels.get(), kR, 1.0, c.sign), 1);
    ASSERT_EQ(levels->count, 2 * static_cast<int>(c.levels.size()));
    for (std::size_t k = 0; k < c.levels.size(); ++k) {
      const std::string what = "level " + std::to_string(k);
      const double got = checkLevel(c.hub, *levels->curves[2 * k], *levels->curves[2 * k + 1], what);
      EXPECT_NEAR(got, c.levels[k] * c.sign, 1e-6) << what;
    }
    // Every level built went to the host as two contours, the inverted copy of the first level excepted
    // (it is a copy, not a level of its own).
    const std::size_t built = c.levels.size() - (c.invertStep && c.entryPathCt ? 1 : 0);
    EXPECT_EQ(contours().size(), 2 * built);
  }
}

// The two halves of a level share their joined ends, which lie at the offset meridian's radius.
TEST_F(OffsetLevels, HalvesShareTheirJoinedEnds) {
  for (const Hub h : {Hub::kCylinder, Hub::kPlane}) {
    CurveListPtr levels = oneLevel(h);
    ASSERT_EQ(levels->count, 2);
    const PathPointList& a = *levels->curves[0];
    const PathPointList& b = *levels->curves[1];
    std::vector<const double*> ends[2];
    for (int half = 0; half < 2; ++half) {
      const PathPointList& c = half ? b : a;
      int first = -1, last = -1;
      for (int i = 0; i < c.count; ++i)
        if (c.attrs[i].kind != kKindGap) (first < 0 ? first : last) = i;
      ASSERT_GE(first, 1);
      ASSERT_GT(last, first);
      // The joined ends were gaps: the points before and after them still are.
      EXPECT_EQ(c.attrs[first - 1].kind, kKindGap);
      ends[half] = {c.point(first), c.point(last)};
    }
    for (int e = 0; e < 2; ++e) {
      EXPECT_EQ(std::memcmp(ends[0][static_cast<std::size_t>(e)], ends[1][static_cast<std::size_t>(e)], 24), 0);
      EXPECT_NEAR(hubDistance(h, ends[0][static_cast<std::size_t>(e)]), kR, 1e-9);
      // Where the halves meet, beyond the blade's end in z.
      EXPECT_GT(std::fabs(ends[0][static_cast<std::size_t>(e)][2]), kBoxHi[2]);
      EXPECT_NEAR(ends[0][static_cast<std::size_t>(e)][1], 0.0, 0.5);
    }
    EXPECT_LT(ends[0][0][2] * ends[0][1][2], 0.0);
  }
}

// Regression: a joined end kept the gap's placeholder axis (0, 0, 1), which points into the blade at
// the end below it. Both halves' joined ends point away from the blade, along the blade's z beyond it.
TEST_F(OffsetLevels, JoinedEndsPointAwayFromTheBlade) {
  for (const Hub h : {Hub::kCylinder, Hub::kPlane}) {
    CurveListPtr levels = oneLevel(h);
    ASSERT_EQ(levels->count, 2);
    for (int half = 0; half < 2; ++half) {
      const PathPointList& c = *levels->curves[half];
      ASSERT_TRUE(c.hasAxes());
      int first = -1, last = -1;
      for (int i = 0; i < c.count; ++i)
        if (c.attrs[i].kind != kKindGap) (first < 0 ? first : last) = i;
      ASSERT_GT(last, first);
      for (const int i : {first, last}) {
        const double* a = c.axis(i);
        EXPECT_NEAR(vec3Length(a), 1.0, 1e-9);
        // Beyond the blade's end in z the axis leans out of it: the same sign in z as the point.
        EXPECT_GT(a[2] * (c.point(i)[2] > 0.0 ? 1.0 : -1.0), 0.5) << "half " << half << " point " << i;
      }
    }
  }
}

// --- the tests of the halves ------------------------------------------------------------------------

PathListPtr listOf(const std::vector<std::array<double, 4>>& points) {
  PathListPtr l = newList();
  double t = 0.0;
  for (const auto& q : points) {
    PointAttr a;
    a.kind = static_cast<std::uint8_t>(q[3]);
    pathListAppend(l.get(), t, q.data(), a, nullptr, 0);
    t += 1.0;
  }
  return l;
}

TEST(OffsetCurveIsContinuous, JumpsBetweenTheValidEnds) {
  const struct {
    const char* name;
    std::vector<std::array<double, 4>> points;  // x, y, z, kind
    int continuous;
  } cases[] = {
      {"evenly spaced", {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}}, 1},
      {"a step of 0.3 D", {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3.5, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}}, 1},
      {"a step above 0.3 D",
       {{0, 0, 0, 0}, {1, 0, 0, 0}, {2.51, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}},
       0},
      {"a jump across a gap inside", {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 9, 0, 2}, {3, 0, 0, 0}, {4, 0, 0, 0}}, 0},
      {"far gaps outside the valid part",
       {{0, 50, 0, 2}, {0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {9, 9, 9, 2}},
       1},
      {"one valid point", {{0, 0, 0, 2}, {5, 0, 0, 0}, {20, 0, 0, 2}}, 1},
      {"all gaps", {{0, 0, 0, 2}, {1, 0, 0, 2}}, 0},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) {
    PathListPtr l = listOf(c.points);
    EXPECT_EQ(offsetCurveIsContinuous(l.get()), c.continuous) << c.name;
  }
}

TEST_F(OffsetLevels, JoinNeedsAGapBeforeAndAfterTheValidPart) {
  // Two halves crossing at x = 0: a along y = 0 from x = -2, b along y = x from x = -2.
  PathListPtr a = listOf({{-2, 0, 0, 2}, {-1, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 2}});
  PathListPtr b = listOf({{-2, -2, 0, 2}, {-1, -1, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 2}});
  PlatformPtr plane = planePlatform(0.0, 1.0, 1.0, -1.0);
  ASSERT_EQ(offsetLevelJoinEnds(a.get(), b.get(), plane.get(), 0), 1);
  for (const int i : {0, 3}) {
    EXPECT_EQ(std::memcmp(a->point(i), b->point(i), 24), 0) << i;
    EXPECT_EQ(a->attrs[i].kind, kKindNormal);
    EXPECT_EQ(b->attrs[i].kind, kKindNormal);
  }
  // The segments (-2,0)-(-1,0) and (-2,-2)-(-1,-1) come nearest at (-1,0) and (-1,-1).
  EXPECT_NEAR(a->point(0)[0], -1.0, 1e-12);
  EXPECT_NEAR(a->point(0)[1], -0.5, 1e-12);
  EXPECT_TRUE(contours().empty());

  // No gap before the valid part: -1, nothing joined; the contours still go out.
  PathListPtr c = listOf({{-1, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 2}});
  PathListPtr d = listOf({{-2, -2, 0, 2}, {-1, -1, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 2}});
  EXPECT_EQ(offsetLevelJoinEnds(c.get(), d.get(), plane.get(), 1), -1);
  EXPECT_EQ(c->attrs[2].kind, kKindGap);
  EXPECT_EQ(d->attrs[0].kind, kKindGap);
  ASSERT_EQ(contours().size(), 2u);
  // Gaps left out.
  EXPECT_EQ(contours()[0], (Contour{-1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(contours()[1], (Contour{-1, -1, 0, 1, 1, 0}));
}

// --- stops and failures --------------------------------------------------------------------------

TEST_F(OffsetLevels, StopsAndFailuresKeepTheLevelsBefore) {
  ThreadCount restore;
  for (const int threads : {1, 8}) {
    omp_set_num_threads(threads);
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // A stop asked at the second poll: the first level stays.
    installHub(Hub::kCylinder);
    params().stockWidth = 2.0;
    abortCalls() = 0;
    abortFrom() = 2;
    CurveListPtr levels(curveListCreate(10));
    EXPECT_EQ(offsetCurvesHubOnly(run_, levels.get(), kR, 1.0, 1), -2);
    EXPECT_EQ(levels->count, 2);
    EXPECT_EQ(abortCalls(), 2);
    // Before any level: nothing.
    abortCalls() = 0;
    abortFrom() = 1;
    levels.reset(curveListCreate(10));
    EXPECT_EQ(offsetCurvesHubOnly(run_, levels.get(), kR, 1.0, 1), -2);
    EXPECT_EQ(levels->count, 0);
    abortFrom() = 0;

    // A blade ending at x = 104: the ball on the ring of 109 cannot reach it. The first level stays.
    installHub(Hub::kCylinder, {104.0, kBoxHi[1], kBoxHi[2]});
    params().stockWidth = 10.0;
    levels.reset(curveListCreate(10));
    contours().clear();
    EXPECT_EQ(offsetCurvesHubOnly(run_, levels.get(), kR, 5.0, 1), -1);
    ASSERT_EQ(levels->count, 2);
    EXPECT_NEAR(std::hypot(levels->curves[0]->point(levels->curves[0]->count / 2)[0],
                           levels->curves[0]->point(levels->curves[0]->count / 2)[1]),
                104.0, 1e-6);
    EXPECT_EQ(contours().size(), 2u);
  }
}

// A hub whose meridian begins with a flat step cannot be lengthened past the blade's box: its level
// fails instead of being traced on the platform as it was.
TEST_F(OffsetLevels, LevelOnAPlatformThatCannotBeMovedFails) {
  installHub(Hub::kCylinder);
  run_.hubPlatform = cylinderPlatform({{90.0, kTop}, {kHub, kTop}, {kHub, -kTop}});
  CurveListPtr levels(curveListCreate(10));
  EXPECT_EQ(offsetCurvesHubOnly(run_, levels.get(), kR, 1.0, 1), -1);
  EXPECT_EQ(levels->count, 0);
  EXPECT_TRUE(contours().empty());
}

TEST_F(OffsetLevels, StepBelowTheToleranceIsRefused) {
  installHub(Hub::kCylinder);
  run_.shroudPlatform = hubOf(Hub::kPlane);
  CurveListPtr levels(curveListCreate(10));
  for (const double step : {0.0, 1e-6, -1.0, std::nan("")}) {
    EXPECT_EQ(offsetCurvesHubOnly(run_, levels.get(), kR, step, 1), -1) << step;
    EXPECT_EQ(offsetCurvesHubAndShroud(run_, levels.get(), kR, step, 1), -1) << step;
  }
  EXPECT_EQ(levels->count, 0);
  EXPECT_TRUE(contours().empty());
}

// --- threads -------------------------------------------------------------------------------------

// The sample job's blade against the cylinder hub: five stock levels and two entry levels, every list
// and every contour equal to the bit at 1 and 8 threads.
TEST_F(OffsetLevels, SameLevelsAndContoursAtOneAndEightThreads) {
  ThreadCount restore;
  std::vector<CurveListPtr> lists;
  std::vector<std::vector<Contour>> sent;
  for (const int threads : {1, 8}) {
    omp_set_num_threads(threads);
    FilletRunState& s = run_;
    s.hubPlatform = hubOf(Hub::kCylinder);
    s.bladeModelLocal = ownBlade(sampleBladeTriangles(16));
    s.bladeBuckets.reset(radialBucketGridCreate(50, 50, 100));
    const double axis[3] = {0.0, 0.0, 0.0};
    radialBucketGridFill(s.bladeBuckets.get(), axis, s.bladeModelLocal->mesh, kR);
    params().stockWidth = 4.0;
    params().entryPathCt = 2;
    params().entryLateral = 1.0;
    contours().clear();
    lists.emplace_back(curveListCreate(10));
    ASSERT_EQ(offsetCurvesHubOnly(run_, lists.back().get(), kR, 1.0, 1), 1);
    ASSERT_EQ(lists.back()->count, 14);
    sent.push_back(contours());
  }
  for (int k = 0; k < lists[0]->count; ++k)
    expectSameList(*lists[0]->curves[k], *lists[1]->curves[k], "entry " + std::to_string(k));
  ASSERT_EQ(sent[0].size(), 14u);
  ASSERT_EQ(sent[1].size(), 14u);
  for (std::size_t k = 0; k < sent[0].size(); ++k) {
    ASSERT_EQ(sent[0][k].size(), sent[1][k].size()) << k;
    EXPECT_EQ(std::memcmp(sent[0][k].data(), sent[1][k].data(), 8 * sent[0][k].size()), 0) << k;
  }
  // The contours are the levels' valid points, in level order.
  for (int k = 0; k < lists[0]->count; ++k) {
    const PathPointList& c = *lists[0]->curves[k];
    Contour want;
    for (int i = 0; i < c.count; ++i)
      if (c.attrs[i].kind != kKindGap) want.insert(want.end(), c.point(i), c.point(i) + 3);
    EXPECT_EQ(sent[0][static_cast<std::size_t>(k)], want) << k;
  }
}

// --- complete runs -------------------------------------------------------------------------------

class CompleteLevels : public OffsetLevels {
 protected:
  // A planar hub x = 100 and a planar shroud x = 100 + gap (the blade in the calc frame).
  void installPlanes(double gap) {
    FilletRunState& s = run_;
    s.hubPlatform = planePlatform(kHub, 20.0, kTop, -kTop);
    s.shroudPlatform = planePlatform(kHub + gap, 20.0, kTop, -kTop);
    s.bladeModelLocal = ownBlade(boxTriangles(kBoxLo, kBoxHi));
    params().shroudSide = 0;
  }
  // The x of a level (its first valid point).
  static double levelX(const CurveList& l, int k) {
    const PathPointList& c = *l.curves[2 * k];
    for (int i = 0; i < c.count; ++i)
      if (c.attrs[i].kind != kKindGap) return c.point(i)[0];
    return std::numeric_limits<double>::quiet_NaN();
  }
};

// The levels run from the hub level through the middle to the shroud level at even spacing L / m, m the
// even count above L / step; nothing but the hub and shroud levels in the shroud list's place.
TEST_F(CompleteLevels, LevelsRunFromHubToShroud) {
  const struct {
    double gap;
    std::vector<double> xs;  // level x - 100
  } cases[] = {
      {0.9, {0.0, 0.45, 0.9}},  // m = 2: one level at weight 1 on the hub side, none on the shroud side
      {4.0, {0.0, 2.0 / 3, 4.0 / 3, 2.0, 8.0 / 3, 10.0 / 3, 4.0}},  // m = 6
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap);
    installPlanes(c.gap);
    contours().clear();
    CurveListPtr levels(curveListCreate(10));
    ASSERT_EQ(offsetCurvesHubAndShroud(run_, levels.get(), kR, 1.0, 1), 1);
    ASSERT_EQ(levels->count, 2 * static_cast<int>(c.xs.size()));
    for (int k = 0; k < static_cast<int>(c.xs.size()); ++k)
      EXPECT_NEAR(levelX(*levels, k) - kHub, c.xs[static_cast<std::size_t>(k)], 1e-6) << k;
    EXPECT_EQ(contours().size(), 2 * c.xs.size());
  }
}

// The hub and shroud levels offset by o' and -o', o' = o when *SHROUD_SIDE is set. Entry paths asked for add no
// level: beyond the shroud level the ball would stand in the shroud (regression: two at j s' - o' from the shroud,
// the second with the ball's centre on it).
TEST_F(CompleteLevels, ShroudSideOffsetAndNoEntryLevels) {
  installPlanes(12.0);
  params().shroudSide = 1;
  params().entryPathCt = 2;
  CurveListPtr levels(curveListCreate(10));
  ASSERT_EQ(offsetCurvesHubAndShroud(run_, levels.get(), kR, 3.0, 1), 1);
  // Hub level at 104, shroud level at 108: L = 4, m = 2, s' = 2; one middle level.
  const std::vector<double> xs = {4.0, 6.0, 8.0};
  ASSERT_EQ(levels->count, 2 * static_cast<int>(xs.size()));
  for (int k = 0; k < static_cast<int>(xs.size()); ++k)
    EXPECT_NEAR(levelX(*levels, k) - kHub, xs[static_cast<std::size_t>(k)], 1e-6) << k;
}

// Regression: the shroud level went along the shroud's normal by -sign o whichever way the file's sheet gave
// that normal, into the shroud's material for one orientation. A shroud plane x = 130 + slope z, upright and
// tilted, its boundaries in either order: the shroud level lies o inside the passage, and every level between
// the hub's and the shroud's, entry paths asked for or not.
TEST_F(CompleteLevels, ShroudLevelLiesInThePassageForEitherOrientation) {
  for (const double slope : {0.0, 0.25})
    for (const bool swapped : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "slope " << slope << (swapped ? ", boundaries swapped" : ""));
      installPlanes(30.0);
      params().shroudSide = 1;
      params().entryPathCt = 2;
      PlatformPtr shroud(platformCreate());
      shroud->kind = 2;
      const double a[6] = {130.0 + slope * kTop, -20.0, kTop, 130.0 - slope * kTop, -20.0, -kTop};
      const double b[6] = {130.0 + slope * kTop, 20.0, kTop, 130.0 - slope * kTop, 20.0, -kTop};
      shroud->boundaryA.reset(polylineFromPoints(swapped ? b : a, 2));
      shroud->boundaryB.reset(polylineFromPoints(swapped ? a : b, 2));
      run_.shroudPlatform = std::move(shroud);
      CurveListPtr levels(curveListCreate(20));
      ASSERT_EQ(offsetCurvesHubAndShroud(run_, levels.get(), kR, 1.0, 1), 1);
      ASSERT_GE(levels->count, 4);
      const double norm = std::hypot(1.0, slope);
      // The planes the paths take their side angles from: the hub level's x = 104 and the shroud level's, o
      // inside the shroud's plane, whichever way the sheet runs.
      const LevelPlanes* planes = run_.levelPlanes.get();
      ASSERT_NE(planes, nullptr);
      EXPECT_NEAR(planes->hub.point[0], kHub + kR, 1e-6);
      EXPECT_NEAR(planes->hub.normal[0], 1.0, 1e-9);
      EXPECT_NEAR(planes->shroud.point[0], 130.0 - kR * norm, 1e-6);
      EXPECT_NEAR(planes->shroud.normal[0], 1.0 / norm, 1e-9);
      EXPECT_NEAR(planes->shroud.normal[2], -slope / norm, 1e-9);
      for (int k = 0; k < levels->count; ++k) {
        const PathPointList& c = *levels->curves[k];
        for (int i = 0; i < c.count; ++i) {
          if (c.attrs[i].kind == kKindGap) continue;
          const double* p = c.point(i);
          const double toShroud = (130.0 + slope * p[2] - p[0]) / norm;
          EXPECT_GE(p[0] - kHub, kR - 1e-6) << "level " << k / 2 << " point " << i;
          EXPECT_GE(toShroud, kR - 1e-6) << "level " << k / 2 << " point " << i;
          if (k >= levels->count - 2) {
            EXPECT_NEAR(toShroud, kR, 1e-6) << "shroud level point " << i;
          }
        }
      }
    }
}

// A blade of two boxes, one at the hub plane x = 100 and one at the shroud plane x = 120: the hub level,
// the shroud level and the first hub-side level (x = 103.33, within the ball's reach of the first box)
// touch it, the next (x = 106.67) does not: -1, with the two levels before it kept.
TEST_F(CompleteLevels, LevelThatMissesTheBladeKeepsTheLevelsBefore) {
  installPlanes(20.0);
  std::vector<Tri> tris = boxTriangles({95.0, -5.0, -40.0}, {101.0, 5.0, 40.0});
  const std::vector<Tri> far = boxTriangles({119.0, -5.0, -40.0}, {125.0, 5.0, 40.0});
  tris.insert(tris.end(), far.begin(), far.end());
  run_.bladeModelLocal = ownBlade(tris);
  CurveListPtr levels(curveListCreate(10));
  EXPECT_EQ(offsetCurvesHubAndShroud(run_, levels.get(), kR, 5.0, 1), -1);
  ASSERT_EQ(levels->count, 4);
  EXPECT_NEAR(levelX(*levels, 0), kHub, 1e-6);
  EXPECT_NEAR(levelX(*levels, 1), kHub + 20.0 / 6, 1e-6);
  // The shroud level was sent, but its list went with the failure.
  EXPECT_EQ(contours().size(), 6u);
}

TEST_F(CompleteLevels, TwoRotationalPlatformsBuildNothing) {
  FilletRunState& s = run_;
  s.hubPlatform = hubOf(Hub::kCylinder);
  s.shroudPlatform = cylinderPlatform({{150.0, kTop}, {150.0, -kTop}});
  s.bladeModelLocal = ownBlade(boxTriangles(kBoxLo, kBoxHi));
  CurveListPtr levels(curveListCreate(10));
  EXPECT_EQ(offsetCurvesHubAndShroud(run_, levels.get(), kR, 1.0, 1), -1);
  EXPECT_EQ(levels->count, 0);
  EXPECT_TRUE(contours().empty());
  s.shroudPlatform.reset();
  EXPECT_EQ(offsetCurvesHubAndShroud(run_, levels.get(), kR, 1.0, 1), -1);
}

// A rotational hub and a planar shroud: the blade goes into each rotational platform's frame and back;
// without entry levels it ends where it began. The levels lie between the hub and the shroud level in
// order.
TEST_F(CompleteLevels, RotationalHubBladeReturnsToTheCalcFrame) {
  FilletRunState& s = run_;
  // The hub about -z through (0, 0, 0): its local frame turns y and z over, so the blade must move.
  s.hubPlatform = hubOf(Hub::kCylinder);
  s.hubPlatform->direction[2] = -1.0;
  ASSERT_EQ(platformSetAxisFrames(s.hubPlatform.get()), 1);
  s.shroudPlatform = planePlatform(kHub + 6.0, 20.0, kTop, -kTop);
  // A box that the turn does not map onto itself.
  const P3 lo{95.0, -5.0, -40.0}, hi{160.0, 8.0, 30.0};
  s.bladeModelLocal = ownBlade(boxTriangles(lo, hi));
  params().shroudSide = 0;
  // Loaded in the hub's frame, as the driver loads it.
  ASSERT_EQ(bladeModelTransform(run_, s.bladeModelLocal.get(), &s.hubPlatform->calcToLocal, kR, 1), 1);
  CurveListPtr levels(curveListCreate(10));
  ASSERT_EQ(offsetCurvesHubAndShroud(run_, levels.get(), kR, 2.0, 1), 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(s.bladeModelLocal->boxMin[k], lo[static_cast<std::size_t>(k)], 1e-9) << k;
    EXPECT_NEAR(s.bladeModelLocal->boxMax[k], hi[static_cast<std::size_t>(k)], 1e-9) << k;
  }
  ASSERT_GE(levels->count, 6);
  const int n = levels->count / 2;
  // The first level on the cylinder of radius 100, the last on the plane x = 106, x rising between.
  EXPECT_NEAR(std::hypot(levels->curves[0]->point(levels->curves[0]->count / 2)[0],
                         levels->curves[0]->point(levels->curves[0]->count / 2)[1]),
              kHub, 1e-6);
  EXPECT_NEAR(levelX(*levels, n - 1), kHub + 6.0, 1e-6);
  for (int k = 1; k < n; ++k) EXPECT_GT(levelX(*levels, k), levelX(*levels, k - 1)) << k;
}

// --- the small operations -------------------------------------------------------------------------

TEST(OffsetLevelParts, RadialFootAndStationTransform) {
  PlatformPtr p(platformCreate());
  const double o[3] = {1.0, 2.0, 3.0}, d[3] = {0.0, 0.0, 1.0};
  vec3Copy(p->origin, o);
  vec3Copy(p->direction, d);
  const double q[3] = {4.0, 6.0, -7.0};
  double dir[3];
  EXPECT_NEAR(pointRadialFoot(p.get(), q, dir), 5.0, 1e-12);
  EXPECT_NEAR(dir[0], 0.6, 1e-12);
  EXPECT_NEAR(dir[1], 0.8, 1e-12);
  EXPECT_NEAR(dir[2], 0.0, 1e-12);
  // On the axis: the direction is not written.
  const double onAxis[3] = {1.0, 2.0, 50.0};
  double kept[3] = {7.0, 7.0, 7.0};
  EXPECT_LT(pointRadialFoot(p.get(), onAxis, kept), kGeomTol);
  EXPECT_EQ(kept[0], 7.0);

  // The move between two stations takes the first station's point and axis onto the second's.
  Plane from{0.0, {1.0, 2.0, 3.0}, {1.0, 0.0, 0.0}};
  Plane to{0.0, {-4.0, 0.5, 2.0}, {0.0, 0.6, 0.8}};
  Mat4 m;
  ASSERT_EQ(stationTransform(&from, &to, &m), 1);
  double at[3], tip[3], fromTip[3];
  mat4TransformPoint(from.point, m, at);
  vec3AddScaled(from.point, 1.0, from.normal, fromTip);
  mat4TransformPoint(fromTip, m, tip);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(at[k], to.point[k], 1e-12);
    EXPECT_NEAR(tip[k] - at[k], to.normal[k], 1e-12);
  }
  // A station without an axis has no frame.
  Plane none{0.0, {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  Mat4 unchanged = m;
  EXPECT_EQ(stationTransform(&none, &to, &unchanged), -1);
  EXPECT_EQ(std::memcmp(&unchanged, &m, sizeof m), 0);
}

}  // namespace
}  // namespace kx
