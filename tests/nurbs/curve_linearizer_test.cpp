/*
 * Tests for ratBSplCurveLinearize, which turns a rational B-spline curve into an order-2 polyline
 * whose knots are its point indices, and for the step-by-step NurbCurveLinearizer calls it is
 * built from (create, set curve, insert breaks, refine, free). Each linearize test checks the
 * reported deviation against the tolerance and, where asked, the parameter of each polyline point
 * on the source curve. SinkScope points the shared ratBSplState message facility at a recorder for
 * its lifetime. This lets tests read the comma-separated record written when the tolerance or the
 * point capacity cannot be met. The last test changes the shared linearizer tolerance and puts it
 * back.
 */
#include "nurbs/curve_linearizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "tests/nurbs/rat_fixtures.h"
#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

using test::Pt;

// Function-local static so record, which has no state argument, and the tests share one list;
// SinkScope clears it on entry.
std::vector<std::string>& heard() {
  static std::vector<std::string> list;
  return list;
}
// Matches the facility's callback shape; the integer argument is ignored and only the text is
// kept.
void record(int, const char* text) { heard().emplace_back(text); }

// Must live across the linearize call: the shared state holds a pointer to the member facility,
// and the destructor resets it to nullptr so later tests report nowhere.
struct SinkScope {
  GeomMessageFacility facility{"GeomMessageFacility", nullptr, record};
  SinkScope() {
    heard().clear();
    ratBSplState().facility = &facility;
  }
  ~SinkScope() { ratBSplState().facility = nullptr; }
};

// The polyline's knots are its point indices 0, 0, 1, ..., n - 1, n - 1.
void expectIndexKnots(const RatBSplCurve& poly) {
  const int n = poly.controls();
  ASSERT_EQ(poly.ord, 2);
  // For order 2 the knot count is controls + 2; e.g. 3 points give knots 0, 0, 1, 2, 2.
  ASSERT_EQ(poly.noPoints, n + 2);
  EXPECT_EQ(poly.knots[0], 0.0);
  // Knot i + 1 holds index i, so the first and last knots are doubled at 0 and n - 1.
  for (int i = 0; i < n; ++i) EXPECT_EQ(poly.knots[static_cast<std::size_t>(i + 1)], i);
  EXPECT_EQ(poly.knots[static_cast<std::size_t>(n + 1)], n - 1);
}

TEST(CurveLinearize, LowOrderCurveComesBackAsACopy) {
  // An order-2 input is already a polyline, so the result must be a separate object with the same
  // points and knots and zero deviation.
  RatBSplCurvePtr poly = test::makeRatCurve(2, {0, 0, 1, 3, 3}, {{0, 0, 0}, {1, 2, 0}, {4, 2, 1}});
  double dev = -1.0;
  std::vector<double> params;
  RatBSplCurvePtr out(ratBSplCurveLinearize(poly.get(), 1e-3, &dev, &params));
  ASSERT_TRUE(out);
  EXPECT_NE(out.get(), poly.get());
  EXPECT_EQ(dev, 0.0);
  EXPECT_EQ(out->points, poly->points);
  EXPECT_EQ(out->knots, poly->knots);
  // Parameters are scaled to [0, 1] over the knot domain: the inner knot 1 in the domain [0, 3]
  // becomes 1/3.
  EXPECT_EQ(params, (std::vector<double>{0.0, 1.0 / 3.0, 1.0}));
}

struct LineCase {
  const char* name;
  std::vector<double> xs;  // control points along x
  double tolerance;
  int points;  // expected polyline points
};
// gtest prints the case by its name rather than dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class StraightCubic : public ::testing::TestWithParam<LineCase> {};

// A straight cubic with a triple inner knot at 0.5: the knot becomes a point only where the
// derivative jumps by more than the tolerance; each half runs at constant speed, so no chord deviates.
TEST_P(StraightCubic, EndsPlusTheBreaksThatJump) {
  const LineCase& c = GetParam();
  std::vector<Pt> pts;
  for (double x : c.xs) pts.push_back({x, 0, 0});
  // The triple knot at 0.5 makes the curve pass through control point 3 (x = 3). SpeedJump's
  // derivative is 3 * 1 / 0.5 = 6 on the left and 3 * 0.5 / 0.5 = 3 on the right. The jump of 3
  // exceeds 1e-3 but not 5.0, which gives 3 points in one case and 2 in the other.
  RatBSplCurvePtr line = test::makeRatCurve(4, {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}, pts);
  double dev = -1.0;
  std::vector<double> params;
  RatBSplCurvePtr poly(ratBSplCurveLinearize(line.get(), c.tolerance, &dev, &params));
  ASSERT_TRUE(poly);
  EXPECT_EQ(poly->controls(), c.points);
  EXPECT_LE(dev, c.tolerance);
  expectIndexKnots(*poly);
  EXPECT_EQ(poly->point(0)[0], 0.0);
  EXPECT_EQ(poly->point(c.points - 1)[0], c.xs.back());
  if (c.points == 3) {
    EXPECT_EQ(params[1], 0.5);
    // The inserted break is the interpolated control point at x = 3, found at parameter 0.5.
    EXPECT_NEAR(poly->point(1)[0], 3.0, 1e-15);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, StraightCubic,
                         ::testing::Values(LineCase{"SmoothKnot", {0, 1, 2, 3, 4, 5, 6}, 1e-3, 2},
                                           LineCase{"SpeedJump", {0, 1, 2, 3, 3.5, 4, 4.5}, 1e-3, 3},
                                           LineCase{"SpeedJumpWithinTolerance", {0, 1, 2, 3, 3.5, 4, 4.5}, 5.0, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

struct CircleCase {
  const char* name;
  int quarters;
  double radius, tolerance;
};
void PrintTo(const CircleCase& c, std::ostream* os) { *os << c.name; }

class CircleLinearize : public ::testing::TestWithParam<CircleCase> {};

// Every chord, sampled densely, stays within the tolerance of the analytic circle; the handed-out
// parameters are the curve's own.
TEST_P(CircleLinearize, ChordsStayWithinTolerance) {
  const CircleCase& c = GetParam();
  const Pt centre{1, 2, 3};
  RatBSplCurvePtr circle = test::makeCircle(c.quarters, c.radius, centre, 7.0);
  double dev = -1.0;
  std::vector<double> params;
  // The sink stays empty: every case here reaches its tolerance, so nothing is reported.
  SinkScope sink;
  RatBSplCurvePtr poly(ratBSplCurveLinearize(circle.get(), c.tolerance, &dev, &params));
  ASSERT_TRUE(poly);
  EXPECT_TRUE(heard().empty());
  EXPECT_LE(dev, c.tolerance);
  expectIndexKnots(*poly);
  const int n = poly->controls();
  ASSERT_EQ(params.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(params.front(), 0.0);
  EXPECT_EQ(params.back(), 1.0);
  const double ctr[3] = {centre.x, centre.y, centre.z};
  double sweep = 0.0, worst = 0.0;
  for (int i = 0; i < n; ++i) {
    double onCurve[3];
    ratBSplCurvePoint(circle.get(), params[static_cast<std::size_t>(i)], onCurve);
    // Each point must be the curve evaluated at its handed-out parameter, and so it lies on the
    // circle.
    EXPECT_LT(vec3Distance(onCurve, poly->point(i)), 1e-12);
    EXPECT_NEAR(vec3Distance(poly->point(i), ctr), c.radius, 1e-9 * c.radius);
    if (i == 0) continue;
    EXPECT_GT(params[static_cast<std::size_t>(i)], params[static_cast<std::size_t>(i - 1)]);
    // The chord is sampled at 65 evenly spaced points. The inward sag, radius minus distance to
    // the centre, is worst at the middle and must not pass the tolerance.
    for (int k = 0; k <= 64; ++k) {
      double q[3];
      vec3LinearCombination(1.0 - k / 64.0, poly->point(i - 1), k / 64.0, poly->point(i), q);
      worst = std::max(worst, c.radius - vec3Distance(q, ctr));
    }
    double a[3], b[3];
    vec3Sub(poly->point(i - 1), ctr, a);
    vec3Sub(poly->point(i), ctr, b);
    // Summed angles between successive radii must equal the arc swept, quarters * pi / 2, so no
    // part is skipped or covered twice.
    sweep += vec3Angle(a, b);
  }
  EXPECT_LE(worst, c.tolerance);
  EXPECT_NEAR(sweep, c.quarters * kPi / 2, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Circles, CircleLinearize,
                         ::testing::Values(CircleCase{"Quarter_1e3", 1, 1.0, 1e-3},
                                           CircleCase{"Quarter_1e6", 1, 1.0, 1e-6},
                                           CircleCase{"Full_1e3", 4, 1.0, 1e-3}, CircleCase{"Full_1e6", 4, 1.0, 1e-6},
                                           CircleCase{"FullRadius50_1e3", 4, 50.0, 1e-3}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CurveLinearize, TinyToleranceWorksAtTheFloorAndReports) {
  RatBSplCurvePtr circle = test::makeCircle(1, 1.0);
  SinkScope sink;
  double dev = -1.0;
  // 1e-9 cannot be reached. The result must stay within 1e-7 and report exactly once.
  RatBSplCurvePtr poly(ratBSplCurveLinearize(circle.get(), 1e-9, &dev));
  ASSERT_TRUE(poly);
  EXPECT_LE(dev, 1e-7);
  EXPECT_GT(dev, 1e-9);
  ASSERT_EQ(heard().size(), 1u);
  // rfind at position 0 is a prefix test on the three integer fields of the record.
  EXPECT_EQ(heard()[0].rfind("4,10003,1502,", 0), 0u);
}

// The report is a comma-separated record: a host's comma locale must not split its numbers.
using CurveLinearizeCommaLocale = testing::CommaLocaleTest;
TEST_F(CurveLinearizeCommaLocale, ReportKeepsItsFields) {
  RatBSplCurvePtr circle = test::makeCircle(1, 1.0);
  SinkScope sink;
  double dev = -1.0;
  RatBSplCurvePtr poly(ratBSplCurveLinearize(circle.get(), 1e-9, &dev));
  ASSERT_TRUE(poly);
  // With dev below 5e-7, both the requested 1e-9 and the reached deviation print as 0.000000 under
  // %f. The expected string then pins the whole record and its dot decimals.
  ASSERT_LT(dev, 5e-7);  // both numbers print as zero at six decimals
  EXPECT_EQ(heard(), std::vector<std::string>{"4,10003,1502,0.000000,0.000000"});
}

TEST(CurveLinearize, CapacityStopsAndReturnsWhatItHas) {
  // A circle of radius 100 needs about 70,000 chords at 1e-7.
  RatBSplCurvePtr circle = test::makeCircle(4, 100.0);
  SinkScope sink;
  double dev = -1.0;
  std::vector<double> params;
  // 1e-7 on a radius-100 full circle needs more points than the capacity, so the call stops early
  // and still returns a valid polyline.
  RatBSplCurvePtr poly(ratBSplCurveLinearize(circle.get(), 1e-7, &dev, &params));
  ASSERT_TRUE(poly);
  const int n = poly->controls();
  EXPECT_LT(n, kLinearizerCapacity - 5);
  EXPECT_GT(n, 1000);
  EXPECT_GT(dev, 1e-7);
  expectIndexKnots(*poly);
  for (std::size_t i = 1; i < params.size(); ++i) EXPECT_GT(params[i], params[i - 1]);
  ASSERT_EQ(heard().size(), 1u);
  int sev = 0, fac = 0, num = 0;
  double tol = -1, reached = -1;
  // Five conversions succeed only if the record has five comma-separated fields with dot decimals.
  ASSERT_EQ(std::sscanf(heard()[0].c_str(), "%d,%d,%d,%lf,%lf", &sev, &fac, &num, &tol, &reached), 5);
  EXPECT_EQ(sev, 4);
  EXPECT_EQ(fac, 10003);
  EXPECT_EQ(num, 1502);
  // The printed reached deviation has six decimals, hence the 1e-6 match against dev.
  EXPECT_NEAR(reached, dev, 1e-6);
}

// A pass may bring the count up to capacity - 6; one more point fails it before any change.
TEST(CurveLinearizerParts, RefinementStopsFiveShortOfCapacity) {
  RatBSplCurvePtr circle = test::makeCircle(1, 1.0);
  for (int spare : {5, 6}) {
    NurbCurveLinearizer* probe = nurbCurveLinearizerCreate(100);
    ASSERT_EQ(nurbCurveLinearizerSetCurve(probe, circle.get(), 1e-6), 1);
    // s is read from subdivision[0] after setting the curve and is used as the number of points
    // the first pass adds to the two ends.
    const int s = probe->subdivision[0];
    curveLinearizerFree(probe);
    ASSERT_GT(s, 0);

    NurbCurveLinearizer* lin = nurbCurveLinearizerCreate(2 + s + spare);
    ASSERT_NE(lin, nullptr);
    ASSERT_EQ(nurbCurveLinearizerSetCurve(lin, circle.get(), 1e-6), 1);
    // With 6 spare slots the pass ends at 2 + s = capacity - 6 and succeeds. With 5 it would reach
    // capacity - 5, so it is refused and the count stays at the two end points.
    EXPECT_EQ(curveLinearizerRefine(lin), spare == 6 ? 1 : 0) << "spare " << spare;
    EXPECT_EQ(lin->count, spare == 6 ? 2 + s : 2);
    curveLinearizerFree(lin);
  }
}

// Two linearizers working in turn each read their own curve.
TEST(CurveLinearizerParts, InterleavedLinearizersKeepTheirCurves) {
  RatBSplCurvePtr small = test::makeCircle(1, 1.0), large = test::makeCircle(4, 20.0, {5, 5, 5});
  NurbCurveLinearizer* a = nurbCurveLinearizerCreate(kLinearizerCapacity);
  NurbCurveLinearizer* b = nurbCurveLinearizerCreate(kLinearizerCapacity);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(nurbCurveLinearizerSetCurve(a, small.get(), 1e-4), 1);
  ASSERT_EQ(nurbCurveLinearizerSetCurve(b, large.get(), 1e-4), 1);
  // The linearizers alternate so that each pass of one runs between passes of the other; any
  // shared curve state would put one circle's points on the other's radius.
  for (int pass = 0; pass < 6; ++pass) {
    curveLinearizerRefine(a);
    curveLinearizerRefine(b);
  }
  for (int i = 0; i < a->count; ++i)
    EXPECT_NEAR(std::hypot(a->x[static_cast<std::size_t>(i)], a->y[static_cast<std::size_t>(i)]), 1.0, 1e-12);
  for (int i = 0; i < b->count; ++i)
    EXPECT_NEAR(std::hypot(b->x[static_cast<std::size_t>(i)] - 5, b->y[static_cast<std::size_t>(i)] - 5), 20.0, 1e-9);
  curveLinearizerFree(a);
  curveLinearizerFree(b);
}

TEST(CurveLinearizerParts, BreaksStopAtTheCapacity) {
  // Four speed jumps of a straight cubic; room for one point only.
  std::vector<Pt> pts;
  std::vector<double> knots = {0, 0, 0, 0};
  double x = 0.0;
  for (int seg = 0; seg < 5; ++seg) {
    const double step = seg % 2 == 0 ? 1.0 : 0.5;
    // Later segments start at k = 1 so that neighbours share their joining control point. Steps
    // alternate 1 and 0.5, giving 16 control points and a derivative jump at each of the knots 1
    // to 4.
    for (int k = seg == 0 ? 0 : 1; k <= 3; ++k) pts.push_back({x + k * step, 0, 0});
    x += 3 * step;
    if (seg < 4) knots.insert(knots.end(), 3, seg + 1.0);
  }
  knots.insert(knots.end(), 4, 5.0);
  RatBSplCurvePtr line = test::makeRatCurve(4, knots, pts);
  NurbCurveLinearizer* lin = nurbCurveLinearizerCreate(8);
  ASSERT_EQ(nurbCurveLinearizerSetCurve(lin, line.get(), 1e-3), 1);
  // Capacity 8 leaves room for one break: count goes from 2 to 3, then the call returns -1.
  EXPECT_EQ(nurbCurveLinearizerInsertBreaks(lin, 1e-3), -1);
  EXPECT_EQ(lin->count, 3);
  curveLinearizerFree(lin);

  lin = nurbCurveLinearizerCreate(100);
  ASSERT_EQ(nurbCurveLinearizerSetCurve(lin, line.get(), 1e-3), 1);
  EXPECT_EQ(nurbCurveLinearizerInsertBreaks(lin, 1e-3), 4);
  // Knots 0 to 5 scale to parameters i / 5 for the ends and the four breaks.
  for (int i = 0; i < lin->count; ++i) EXPECT_EQ(lin->parameter[static_cast<std::size_t>(i)], i / 5.0);
  curveLinearizerFree(lin);
}

TEST(CurveLinearizerParts, ToleranceSetter) {
  const double saved = ratBSplState().linearizerTolerance;
  // A first argument of 1 is refused with -1e11 and leaves the shared tolerance unchanged. A first
  // argument of 0 sets the value and returns the previous one.
  EXPECT_EQ(curveLinearizerSetTolerance(1, 0.5), -1e11);
  EXPECT_EQ(ratBSplState().linearizerTolerance, saved);
  EXPECT_EQ(curveLinearizerSetTolerance(0, 0.01), saved);
  // Puts the saved value back so later tests see the original; this returns the 0.01 set just
  // before.
  EXPECT_EQ(curveLinearizerSetTolerance(0, saved), 0.01);
}

}  // namespace
}  // namespace kx
