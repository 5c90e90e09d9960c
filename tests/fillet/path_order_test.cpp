// Path order and finish: the levels inverted pair by pair, every curve reversed, the start and end lead
// paths measured against the unlifted cut (lift h d^2 along each point's own axis), and the tool axes
// checked by angles against the plane x = 0 and the side axis X.
#include "fillet/path_order.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "cycle/cycle_parameters_setup.h"
#include "fillet/plane_axis.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "settings/cycle_parameters.h"
#include "tests/alloc_failure.h"

namespace kx {
namespace {

constexpr double kTol = 1e-9;

void normalize(double* v) {
  const double l = vec3Length(v);
  for (int k = 0; k < 3; ++k) v[k] /= l;
}

// A path with axes from its point list; params as given (chord length when empty).
PathListPtr makePath(const std::vector<std::array<double, 3>>& pts, const std::vector<std::array<double, 3>>& axes,
                     const std::vector<double>& params = {}) {
  PathListPtr p(pathListCreate(static_cast<int>(pts.size()), true));
  for (size_t i = 0; i < pts.size(); ++i) {
    const double t = params.empty() ? static_cast<double>(i) : params[i];
    pathListAppend(p.get(), t, pts[i].data(), PointAttr{}, axes[i].data(), 0);
  }
  if (params.empty()) pathListParamByChord(p.get());
  return p;
}

// The straight cut x = 0..10 in steps of 1; axis i leans in the y-z plane by 0.1 i.
std::array<double, 3> lineAxis(int i) { return {0.0, std::sin(0.1 * i), std::cos(0.1 * i)}; }
PathListPtr linePath() {
  std::vector<std::array<double, 3>> pts, axes;
  for (int i = 0; i <= 10; ++i) {
    pts.push_back({static_cast<double>(i), 0.0, 0.0});
    axes.push_back(lineAxis(i));
  }
  return makePath(pts, axes);
}

CurveListPtr listOf(int n) {
  CurveListPtr list(curveListCreate(n));
  for (int i = 0; i < n; ++i) {
    PathListPtr p = linePath();
    p->point(0)[1] = i;  // marks the entry
    curveListAppendCopy(list.get(), p.get());
    list->values[i] = 1.5 * i;
    list->keys[i] = 100 + i;
    list->secondValues[i] = 0.25 * i;
  }
  return list;
}

TEST(PathOrder, InvertPairsMovesWholePairsWithTheirValues) {
  for (const int pairs : {1, 2, 3, 4}) {
    SCOPED_TRACE("pairs " + std::to_string(pairs));
    const int n = 2 * pairs;
    CurveListPtr list = listOf(n);
    curveListInvertPairs(list.get());
    ASSERT_EQ(list->count, n);
    for (int j = 0; j < n; ++j) {
      // Position j holds the entry of the same inner place in the pair mirrored about the middle.
      const int from = 2 * (pairs - 1 - j / 2) + j % 2;
      EXPECT_EQ(list->curves[j]->point(0)[1], from) << j;
      EXPECT_EQ(list->values[j], 1.5 * from) << j;
      EXPECT_EQ(list->keys[j], 100 + from) << j;
      EXPECT_EQ(list->secondValues[j], 0.25 * from) << j;
    }
  }
}

TEST(PathOrder, ReverseEachReversesAndParameterisesByChord) {
  // Points 1 and 3 apart, parameters far from chord length.
  PathListPtr p =
      makePath({{{0, 0, 0}}, {{1, 0, 0}}, {{1, 3, 0}}}, {{{0, 0, 1}}, {{0, 1, 0}}, {{1, 0, 0}}}, {0.0, 10.0, 20.0});
  CurveListPtr list(curveListCreate(2));
  curveListAppendCopy(list.get(), p.get());
  curveListAppendCopy(list.get(), p.get());
  curveListReverseEach(list.get());
  for (int c = 0; c < 2; ++c) {
    const PathPointList* r = list->curves[c].get();
    ASSERT_EQ(r->count, 3);
    const double params[] = {0.0, 3.0, 4.0};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(r->params[i], params[i], kTol);
      EXPECT_EQ(vec3Distance(r->point(i), p->point(2 - i)), 0.0);
      EXPECT_EQ(vec3Distance(r->axis(i), p->axis(2 - i)), 0.0);
    }
  }
}

TEST(PathOrder, LevelOrderFromClimbSideAndInversion) {
  for (const int climb : {0, 1})
    for (const int side : {-1, 0, 1})
      for (const int invert : {0, 1}) {
        SCOPED_TRACE("climb " + std::to_string(climb) + " side " + std::to_string(side) + " invert " +
                     std::to_string(invert));
        CurveListPtr list = listOf(4);
        EXPECT_EQ(levelsSetOrder(list.get(), climb, side, invert), climb == 0 ? -1 : 1);
        // Conventional milling and the negative side each turn the curves round; together they cancel.
        const bool reversed = (climb == 0) != (side < 0);
        for (int j = 0; j < 4; ++j) {
          const int from = invert ? 2 * (1 - j / 2) + j % 2 : j;
          const PathPointList* c = list->curves[j].get();
          EXPECT_EQ(list->keys[j], 100 + from) << j;
          // The marked point is the first one, or the last when reversed; parameters start at 0 either way.
          EXPECT_EQ(c->point(reversed ? 10 : 0)[1], from) << j;
          EXPECT_EQ(c->point(0)[0], reversed ? 10.0 : 0.0) << j;
          EXPECT_NEAR(c->params[0], 0.0, kTol) << j;
          // A reversal measures the curve again (twice reversed too): the marked point lies off the line.
          const bool measured = climb == 0 || side < 0;
          const double len = measured ? 9.0 + std::hypot(1.0, from) : 10.0;
          EXPECT_NEAR(c->params[10], len, kTol) << j;
        }
      }
}

// --- lead paths ----------------------------------------------------------------------------------

class LeadPaths : public ::testing::Test {
 protected:
  void SetUp() override { resetCycleParameters(); }
  void TearDown() override { resetCycleParameters(); }
};

// The lead of length len and height h cut from the line's end (start lead) or start (end lead): its
// points at whole distances d from the line's end it climbs from are the line's points lifted by
// h (d / L)^2 along their own axes, L = min(len, 10); a point inserted at L is lifted by h along its
// unit axis.
void expectLead(const PathPointList* lead, bool start, double len, double h) {
  const double L = std::min(len, 10.0);
  const int whole = static_cast<int>(std::floor(L + 1e-9));
  const bool inserted = std::fabs(L - whole) > 1e-9;
  ASSERT_EQ(lead->count, whole + 1 + (inserted ? 1 : 0));
  PathListPtr line = linePath();
  for (int d = 0; d <= whole; ++d) {
    const int li = start ? 10 - d : d;               // index on the line
    const int qi = start ? lead->count - 1 - d : d;  // index on the lead
    double expect[3];
    vec3AddScaled(line->point(li), h * (d / L) * (d / L), line->axis(li), expect);
    EXPECT_LT(vec3Distance(lead->point(qi), expect), kTol) << "d " << d;
    EXPECT_LT(vec3Distance(lead->axis(qi), line->axis(li)), kTol) << "d " << d;
  }
  if (inserted) {
    const int qi = start ? 0 : lead->count - 1;
    const double* a = lead->axis(qi);
    EXPECT_NEAR(vec3Length(a), 1.0, kTol);
    const double cut[3] = {start ? 10.0 - L : L, 0.0, 0.0};
    double expect[3];
    vec3AddScaled(cut, h, a, expect);
    EXPECT_LT(vec3Distance(lead->point(qi), expect), kTol);
    // Its axis lies between those of its neighbours on the line.
    const double x = cut[0];
    const double lo = 0.1 * std::floor(x), hi = 0.1 * std::ceil(x);
    const double ang = std::atan2(a[1], a[2]);
    EXPECT_GE(ang, lo - kTol);
    EXPECT_LE(ang, hi + kTol);
  }
}

struct LeadCase {
  const char* name;
  double len;
  double height;
  int entryPasses;
};

const LeadCase kLeadCases[] = {
    {"inserted cut point", 3.5, 2.0, 0},
    {"cut on a point", 4.0, 1.5, 0},
    {"longer than the path", 50.0, 2.0, 0},
    {"with entry passes", 3.5, 2.0, 2},
};

TEST_F(LeadPaths, StartLeadClimbsAlongEachAxisFromTheLastCut) {
  for (const LeadCase& c : kLeadCases) {
    SCOPED_TRACE(c.name);
    resetCycleParameters();
    cycleParametersForSetup().macroSrad = c.len;
    cycleParametersForSetup().macroSheight = c.height;
    cycleParametersForSetup().entryPathCt = static_cast<std::int16_t>(c.entryPasses);
    CurveListPtr list = listOf(2);
    list->curves[1]->point(0)[1] = 0.0;  // the last entry is the plain line
    ASSERT_EQ(pathsAddStartLead(list.get()), 1);
    const int expectCount = c.entryPasses > 0 ? 2 : 3;
    ASSERT_EQ(list->count, expectCount);
    const PathPointList* lead = list->curves[expectCount - 1].get();
    expectLead(lead, true, c.len, c.height);
    EXPECT_EQ(lead->flags[0], 1);
    EXPECT_EQ(lead->flags[lead->count - 1], 1);
    if (c.entryPasses == 0) {
      // The cut itself stays as it was.
      PathListPtr line = linePath();
      ASSERT_EQ(list->curves[1]->count, 11);
      for (int i = 0; i < 11; ++i) EXPECT_EQ(vec3Distance(list->curves[1]->point(i), line->point(i)), 0.0);
    }
  }
}

TEST_F(LeadPaths, EndLeadClimbsAlongEachAxisFromTheFirstCut) {
  for (const LeadCase& c : kLeadCases) {
    SCOPED_TRACE(c.name);
    resetCycleParameters();
    cycleParametersForSetup().macroErad = c.len;
    cycleParametersForSetup().macroEheight = c.height;
    cycleParametersForSetup().entryPathCt = static_cast<std::int16_t>(c.entryPasses);
    CurveListPtr list = listOf(2);
    list->curves[0]->point(0)[1] = 0.0;
    ASSERT_EQ(pathsAddEndLead(list.get()), 1);
    ASSERT_EQ(list->count, 3);  // with or without entry passes
    EXPECT_EQ(list->values[0], 0.0);
    EXPECT_EQ(list->keys[0], 0);
    expectLead(list->curves[0].get(), false, c.len, c.height);
    // The cuts follow unchanged.
    EXPECT_EQ(list->keys[1], 100);
    EXPECT_EQ(list->keys[2], 101);
    EXPECT_EQ(list->curves[1]->count, 11);
  }
}

TEST_F(LeadPaths, ZeroLengthAddsNothingAndLeavesTheCut) {
  for (const int entryPasses : {0, 2}) {
    SCOPED_TRACE(entryPasses);
    resetCycleParameters();
    cycleParametersForSetup().macroSrad = 0.0;
    cycleParametersForSetup().macroErad = 0.0;
    cycleParametersForSetup().macroSheight = 3.0;
    cycleParametersForSetup().macroEheight = 3.0;
    cycleParametersForSetup().entryPathCt = static_cast<std::int16_t>(entryPasses);
    CurveListPtr list = listOf(2);
    ASSERT_EQ(pathsAddStartLead(list.get()), 1);
    ASSERT_EQ(pathsAddEndLead(list.get()), 1);
    ASSERT_EQ(list->count, 2);
    // Not even reversed: an entry pass changed in place keeps its direction when no lead comes of it.
    PathListPtr line = linePath();
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(list->curves[c]->count, 11);
      for (int i = 1; i < 11; ++i) EXPECT_EQ(vec3Distance(list->curves[c]->point(i), line->point(i)), 0.0);
      EXPECT_NEAR(list->curves[c]->params[10], 10.0, kTol);
    }
  }
}

TEST_F(LeadPaths, EmptyListStaysEmpty) {
  cycleParametersForSetup().macroSrad = 2.0;
  cycleParametersForSetup().macroErad = 2.0;
  CurveListPtr list(curveListCreate(1));
  EXPECT_EQ(pathsAddStartLead(list.get()), 1);
  EXPECT_EQ(pathsAddEndLead(list.get()), 1);
  EXPECT_EQ(list->count, 0);
}

// Regression: a lead that ran out of memory answered 1 with no lead added. Over every allocation
// budget a lead is either there whole or its failure is reported, the cuts left as they were.
TEST_F(LeadPaths, ShortOfMemoryEitherAddsTheLeadOrSaysSo) {
  for (const bool start : {true, false})
    for (const int entryPasses : {0, 2}) {
      SCOPED_TRACE(std::string(start ? "start" : "end") + " lead, entry passes " + std::to_string(entryPasses));
      bool done = false;
      for (int budget = 0; budget < 100 && !done; ++budget) {
        SCOPED_TRACE(budget);
        resetCycleParameters();
        cycleParametersForSetup().macroSrad = cycleParametersForSetup().macroErad = 3.5;
        cycleParametersForSetup().macroSheight = cycleParametersForSetup().macroEheight = 2.0;
        cycleParametersForSetup().entryPathCt = static_cast<std::int16_t>(entryPasses);
        CurveListPtr list = listOf(2);
        list->curves[start ? 1 : 0]->point(0)[1] = 0.0;
        int r;
        bool exhausted;
        {
          test::AllocationBudget limit(budget);
          r = start ? pathsAddStartLead(list.get()) : pathsAddEndLead(list.get());
          exhausted = test::AllocationBudget::exhausted();
        }
        const bool inPlace = start && entryPasses > 0;
        if (r == 1) {
          ASSERT_EQ(list->count, inPlace ? 2 : 3);
          expectLead(list->curves[start ? list->count - 1 : 0].get(), start, 3.5, 2.0);
          done = !exhausted;
        } else {
          EXPECT_EQ(r, -1);
          ASSERT_EQ(list->count, 2);
          PathListPtr line = linePath();
          for (int c = 0; c < 2; ++c)
            for (int i = 1; i < 11; ++i)
              EXPECT_EQ(vec3Distance(list->curves[c]->point(i), line->point(i)), 0.0) << c << " " << i;
        }
      }
      EXPECT_TRUE(done);
    }
}

// --- tool axes -----------------------------------------------------------------------------------

struct AxisCase {
  const char* name;
  double tiltDeg;
  double sideDeg;
  int side;
  int direction;
};

const AxisCase kAxisCases[] = {
    {"tilt only", 20.0, 0.0, 1, 1},           {"tilt reversed", 20.0, 0.0, 1, -1},
    {"tilt negative side", 35.0, 0.0, -1, 1}, {"side 30", 10.0, 30.0, 1, 1},
    {"side 30 negative", 10.0, 30.0, -1, -1}, {"side 90", 15.0, 90.0, 1, 1},
    {"side 90 negative", 15.0, 90.0, -1, 1},  {"no side", 25.0, 0.0, 0, 1},
    {"no side at 90", 25.0, 90.0, 0, 1},      {"no side at 120", 25.0, 120.0, 0, -1},
};

// Input axes: general ones, one in the plane x = 0 and one along (1, 0, 0).
const double kInAxes[][3] = {
    {0.3, 0.4, 0.866025403784}, {-0.6, 0.0, 0.8}, {0.0, -1.0, 0.0}, {0.5, -0.5, 0.707106781187}, {1.0, 0.0, 0.0}};

double signedAngleAboutX(const double* from, const double* to) {
  double c[3];
  vec3Cross(from, to, c);
  return std::atan2(c[0], vec3Dot(from, to));
}

TEST(ToolAxes, ProjectTiltAndTurnTowardTheSide) {
  const double deg = kPi / 180.0;
  double tiltSign = 0.0;  // the sense of the tilt about +X: the same for every case
  for (const AxisCase& c : kAxisCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::array<double, 3>> pts, axes;
    for (const auto& a : kInAxes) {
      pts.push_back({static_cast<double>(pts.size()), 0.0, 0.0});
      double u[3] = {a[0], a[1], a[2]};
      normalize(u);
      axes.push_back({u[0], u[1], u[2]});
    }
    CurveListPtr list(curveListCreate(1));
    PathListPtr p = makePath(pts, axes);
    curveListAppendCopy(list.get(), p.get());
    ASSERT_EQ(pathsSetToolAxes(list.get(), c.tiltDeg * deg, c.sideDeg * deg, c.side, c.direction), 1);
    const PathPointList* r = list->curves[0].get();
    const double X[3] = {static_cast<double>(c.side), 0.0, 0.0};
    for (int i = 0; i < r->count; ++i) {
      SCOPED_TRACE(i);
      const double* a = r->axis(i);
      EXPECT_NEAR(vec3Length(a), 1.0, kTol);
      const double* in = p->axis(i);
      const bool alongX = std::fabs(in[1]) < kTol && std::fabs(in[2]) < kTol;
      // The projection onto x = 0 (an axis along (1, 0, 0) is kept).
      double proj[3] = {0.0, in[1], in[2]};
      if (alongX)
        vec3Copy(proj, in);
      else
        normalize(proj);
      if (c.side == 0) {
        EXPECT_LT(vec3Distance(a, proj), kTol);
        continue;
      }
      if (alongX) {
        // Kept by the projection and the tilt; X lies along it or against it, which gives no plane to turn in.
        EXPECT_LT(vec3Distance(a, in), 1e-7);
        continue;
      }
      if (c.sideDeg >= 90.0) {
        EXPECT_LT(vec3Distance(a, X), 1e-7);
        continue;
      }
      // 90 degrees off X after the tilt, then turned toward X by the side angle.
      EXPECT_NEAR(std::acos(std::clamp(vec3Dot(a, X), -1.0, 1.0)), (90.0 - c.sideDeg) * deg, 1e-9);
      // Back in the plane x = 0, the tilt is the angle about X from the projection.
      double back[3] = {0.0, a[1], a[2]};
      normalize(back);
      const double turn = signedAngleAboutX(proj, back) * c.side * c.direction;
      EXPECT_NEAR(std::fabs(turn), c.tiltDeg * deg, 1e-9);
      if (tiltSign == 0.0) tiltSign = turn > 0.0 ? 1.0 : -1.0;
      EXPECT_GT(turn * tiltSign, 0.0);
    }
  }
}

// --- tool axes between hub and shroud --------------------------------------------------------------

// A loop round a blade section in the plane x = x0 + lean (y, z) (points along the y and z axes), its axes the
// blade's outward normals in the y-z plane, as the levels give them.
PathListPtr sectionLoop(double x0, double leanZ) {
  std::vector<std::array<double, 3>> pts, axes;
  for (int i = 0; i < 16; ++i) {
    const double a = 2.0 * kPi * i / 16;
    const double y = 6.0 * std::cos(a), z = 30.0 * std::sin(a);
    pts.push_back({x0 + leanZ * z, y, z});
    double n[3] = {0.0, std::cos(a) / 6.0, std::sin(a) / 30.0};
    normalize(n);
    axes.push_back({n[0], n[1], n[2]});
  }
  return makePath(pts, axes);
}

// Regression: every path took its side angle toward X, from the hub, so the paths next to the shroud leaned
// into it. A hub plane x = 0 and a shroud plane x = 40 + slope z (its fitted normal in either sense), loops at
// both ends and between: each path leans into the passage from the platform its points' mean lies nearer (the
// axis away from that platform, at 90 degrees less the side angle from its +-X), all its points alike, and a
// loop's mirror between upright platforms gets the mirrored axes.
TEST(ToolAxesBetween, EachPathLeansAwayFromTheNearerPlatform) {
  const double deg = kPi / 180.0;
  for (const double slope : {0.0, 0.25})
    for (const double normalSense : {1.0, -1.0})
      for (const int side : {1, -1})
        for (const int direction : {1, -1}) {
          SCOPED_TRACE(::testing::Message() << "slope " << slope << " normal " << normalSense << " side " << side
                                            << " direction " << direction);
          // The platforms lie along the side's X: the hub at x = 0, the shroud 40 beyond it.
          const double norm = std::hypot(1.0, slope);
          const Plane hub{0.0, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
          const Plane shroud{
              0.0, {40.0 * side, 0.0, 0.0}, {normalSense / norm, 0.0, -normalSense * slope * side / norm}};
          // x0 along the side, the lean of the section with the shroud; nearer the shroud or not.
          const struct {
            double x0;
            double lean;
            bool nearShroud;
          } loops[] = {{4.0, 0.0, false}, {17.0, 0.0, false}, {23.0, slope, true}, {36.0, slope, true}};
          CurveListPtr list(curveListCreate(4));
          for (const auto& l : loops) {
            PathListPtr p = sectionLoop(l.x0 * side, l.lean * side);
            curveListAppendCopy(list.get(), p.get());
          }
          ASSERT_EQ(pathsSetToolAxesBetween(list.get(), 10.0 * deg, 70.0 * deg, side, direction, hub, shroud), 1);
          const double X[3] = {static_cast<double>(side), 0.0, 0.0};
          for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            const PathPointList* r = list->curves[c].get();
            for (int i = 0; i < r->count; ++i) {
              const double* a = r->axis(i);
              EXPECT_NEAR(vec3Length(a), 1.0, kTol);
              // Away from the nearer platform along +-X, at 20 degrees from it.
              const double along = vec3Dot(a, X) * (loops[c].nearShroud ? -1.0 : 1.0);
              EXPECT_NEAR(std::acos(std::clamp(along, -1.0, 1.0)), 20.0 * deg, 1e-9) << i;
              // The tilted shroud's own inward normal: the axis leaves the shroud's plane into the passage.
              if (loops[c].nearShroud) {
                const double inward[3] = {-side / norm, 0.0, slope / norm};
                EXPECT_GT(vec3Dot(a, inward), std::cos(20.0 * deg + std::atan(slope)) - 1e-9) << i;
              }
            }
          }
          // Mirrored loops (x 4 and 36, upright platforms) get mirrored axes: the tilt keeps its sense on
          // either side.
          if (slope == 0.0)
            for (int i = 0; i < 16; ++i) {
              const double* h = list->curves[0]->axis(i);
              const double* m = list->curves[3]->axis(i);
              EXPECT_NEAR(m[0], -h[0], 1e-12) << i;
              EXPECT_NEAR(m[1], h[1], 1e-12) << i;
              EXPECT_NEAR(m[2], h[2], 1e-12) << i;
            }
        }
}

// Enough axes for a team to share them out: the same axes, bit for bit, as each path set on its own (too few
// axes to share), at one thread, at several and inside a team of one; with and without the platforms, with a
// side and without one.
TEST(ToolAxes, AllPathsAtOnceAsEachOnItsOwnAtEveryTeam) {
  const double deg = kPi / 180.0;
  const Plane hub{0.0, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
  const Plane shroud{0.0, {40.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
  constexpr int kPaths = 24;
  const auto setAxes = [&](CurveList* list, bool between, int side) {
    if (between) return pathsSetToolAxesBetween(list, 12.0 * deg, 40.0 * deg, side, 1, hub, shroud);
    return pathsSetToolAxes(list, 12.0 * deg, 40.0 * deg, side, 1);
  };
  const auto axesOf = [](const CurveList* list, std::vector<double>& axes) {
    for (int c = 0; c < list->count; ++c)
      for (int i = 0; i < list->curves[c]->count; ++i)
        axes.insert(axes.end(), list->curves[c]->axis(i), list->curves[c]->axis(i) + 3);
  };
  for (const bool between : {false, true})
    for (const int side : {1, 0}) {
      SCOPED_TRACE(::testing::Message() << (between ? "between platforms" : "free") << ", side " << side);
      std::vector<double> each;
      for (int c = 0; c < kPaths; ++c) {
        CurveListPtr one(curveListCreate(1));
        PathListPtr p = sectionLoop(1.5 * c + 1.0, 0.01 * c);
        curveListAppendCopy(one.get(), p.get());
        ASSERT_EQ(setAxes(one.get(), between, side), 1);
        axesOf(one.get(), each);
      }
      ASSERT_EQ(each.size(), kPaths * 16u * 3u);
      for (const int shape : {1, 6, -1}) {
        SCOPED_TRACE(shape < 0 ? "in a team of one" : std::to_string(shape) + " threads");
        CurveListPtr list(curveListCreate(kPaths));
        for (int c = 0; c < kPaths; ++c) {
          PathListPtr p = sectionLoop(1.5 * c + 1.0, 0.01 * c);
          curveListAppendCopy(list.get(), p.get());
        }
        const int saved = omp_get_max_threads();
        omp_set_num_threads(shape < 0 ? 6 : shape);
        int r = 0;
        if (shape < 0) {
#pragma omp parallel num_threads(1)
          r = setAxes(list.get(), between, side);
        } else {
          r = setAxes(list.get(), between, side);
        }
        omp_set_num_threads(saved);
        EXPECT_EQ(r, 1);
        std::vector<double> all;
        axesOf(list.get(), all);
        EXPECT_EQ(all, each);
      }
    }
}

}  // namespace
}  // namespace kx
