/*
 * Tests the recognisers that decide whether points or curves are a circle arc, a point or a line.
 * circleFitPoints fits an arc to packed xyz points within a tolerance, with an optional
 * chord-sagitta check and a radius limit. curveIsCircle reaches it either by linearising a curve
 * or by sampling it, and curveIsCircleExact judges a rational curve directly. Further tables cover
 * the point and line tests, pointsOnSegment's largest-offset output, and the thresholds of the
 * small rbsp vector helpers.
 */
#include "nurbs/curve_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "nurbs/rbsp_vector.h"
#include "tests/nurbs/rat_fixtures.h"

namespace kx {
namespace {

using test::Pt;

// n points on the circle of radius r about c in the plane spanned by unit e1, e2, from angle a0 to a1.
std::vector<double> arcPoints(const double* c, const double* e1, const double* e2, double r, double a0, double a1,
                              int n) {
  std::vector<double> pts;
  for (int k = 0; k < n; ++k) {
    // k / (n - 1) puts the first point at a0 and the last exactly at a1, so n must be at least 2.
    const double a = a0 + (a1 - a0) * k / (n - 1);
    for (int i = 0; i < 3; ++i) pts.push_back(c[i] + r * (std::cos(a) * e1[i] + std::sin(a) * e2[i]));
  }
  return pts;
}

struct FitCase {
  const char* name;
  double a0, a1;  // angular extent
  int n;
  double push;  // radial offset of the point at n/4
  int chordCheck;
  double sagitta;
  int expected;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class CircleFit : public ::testing::TestWithParam<FitCase> {};

// Points on a tilted circle of radius 2.5 about (1, -2, 3).
TEST_P(CircleFit, AgainstAKnownCircle) {
  const FitCase& c = GetParam();
  const double centre[3] = {1, -2, 3};
  const double s = std::sqrt(0.5);
  const double e1[3] = {s, s, 0}, e2[3] = {0, 0, 1};
  std::vector<double> pts = arcPoints(centre, e1, e2, 2.5, c.a0, c.a1, c.n);
  double* p = &pts[3 * static_cast<std::size_t>(c.n / 4)];
  double radial[3];
  vec3Sub(p, centre, radial);
  // radial has length 2.5, so scaling it by push / 2.5 moves the point exactly push outward; with
  // n = 30 this is point 7.
  vec3AddScaled(p, c.push / 2.5, radial, p);
  CircleArc arc;
  double dev = -1;
  // Tolerance 1e-3, radius limit 100000. The reported deviation must equal the push while the
  // centre stays within 1e-9 of the true one.
  ASSERT_EQ(circleFitPoints(pts.data(), c.n, 1e-3, c.chordCheck, c.sagitta, 100000.0, &arc, &dev), c.expected);
  if (!c.expected) return;
  EXPECT_LT(vec3Distance(arc.centre, centre), 1e-9);
  EXPECT_NEAR(vec3Distance(arc.start, arc.centre), 2.5, 1e-9);
  double n[3];
  vec3Cross(e1, e2, n);
  // Only the direction of the normal is fixed, not its sign.
  EXPECT_NEAR(std::fabs(vec3Dot(arc.normal, n)), 1.0, 1e-12);
  EXPECT_NEAR(dev, std::fabs(c.push), 1e-9);
  const bool full = c.a1 - c.a0 >= kTwoPi - 1e-9;
  // A full turn closes the arc on its start; any other arc ends at the last input point.
  EXPECT_LT(vec3Distance(arc.end, full ? arc.start : &pts[pts.size() - 3]), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, CircleFit,
                         ::testing::Values(FitCase{"HalfArc", 0, kPi, 30, 0, 0, 0, 1},
                                           FitCase{"SmallArc", 0.2, 0.5, 12, 0, 0, 0, 1},
                                           FitCase{"PushedWithinTolerance", 0, 2, 30, 8e-4, 0, 0, 1},
                                           FitCase{"PushedBeyondTolerance", 0, 2, 30, 1.2e-3, 0, 0, 0},
                                           FitCase{"ExactlyOneTurn", 0, kTwoPi, 40, 0, 0, 0, 1},
                                           FitCase{"OneAndAHalfTurns", 0, 3 * kPi, 60, 0, 0, 0, 0},
                                           FitCase{"ChordsWithinSagitta", 0, 2, 60, 0, 1, 1e-3, 1},
                                           FitCase{"ChordsBeyondSagitta", 0, 2, 4, 0, 1, 1e-3, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CircleFitLimits, DegenerateAndLargeCircles) {
  const double line[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0};
  CircleArc arc;
  // Collinear points have no circle, and two points are too few to fit one.
  EXPECT_EQ(circleFitPoints(line, 6, 1e-3, 0, 0, 100000.0, &arc, nullptr), 0);
  EXPECT_EQ(circleFitPoints(line, 2, 1e-3, 0, 0, 100000.0, &arc, nullptr), 0);
  const double c[3] = {0, 0, 0}, e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0};
  // A radius at or above the limit is refused; a negative limit sets none.
  std::vector<double> big = arcPoints(c, e1, e2, 500.0, 0, 0.5, 20);
  // Radius 500 passes a limit of 500.5, fails 499.5, and passes when the limit is negative.
  EXPECT_EQ(circleFitPoints(big.data(), 20, 1e-3, 0, 0, 500.5, &arc, nullptr), 1);
  EXPECT_EQ(circleFitPoints(big.data(), 20, 1e-3, 0, 0, 499.5, &arc, nullptr), 0);
  EXPECT_EQ(circleFitPoints(big.data(), 20, 1e-3, 0, 0, -1.0, &arc, nullptr), 1);
  // A circle no larger than the tolerance counts at once, however ragged.
  std::vector<double> small = arcPoints(c, e1, e2, 0.009, 0, 5.0, 20);
  // Point 7 is moved 0.02 in x. At tolerance 0.01 the 0.009 radius is small enough to accept
  // outright; at 0.005 it is not, and the moved point fails the fit.
  small[3 * 7] += 0.02;
  EXPECT_EQ(circleFitPoints(small.data(), 20, 0.01, 0, 0, 100000.0, &arc, nullptr), 1);
  EXPECT_EQ(circleFitPoints(small.data(), 20, 0.005, 0, 0, 100000.0, &arc, nullptr), 0);
}

TEST(CurveIsCircle, LinearisedSampledAndExact) {
  RatBSplCurvePtr quarter = test::makeCircle(1, 1.0, {0, 0, 2});
  CircleArc arc;
  struct Case {
    const char* name;
    double tolerance;
    int samples;
    int expected;
  };
  // At 0.2 the quarter circle linearises into fewer than 6 points.
  const Case cases[] = {{"linearised", 1e-3, 0, 1},
                        {"too few linearised points", 0.2, 0, 0},
                        {"sampled", 0.2, 5, 1},
                        {"exact", 0.0, 0, 1}};
  for (const Case& c : cases) {
    // The tolerance is passed both as the linearise tolerance and as the fit tolerance. A positive
    // sample count replaces linearising with that many samples.
    EXPECT_EQ(curveIsCircle(quarter.get(), c.tolerance, c.samples, c.tolerance, 0, 100000.0, &arc, nullptr), c.expected)
        << c.name;
    if (c.expected) {
      const double want[3] = {0, 0, 2};
      EXPECT_LT(vec3Distance(arc.centre, want), 1e-9) << c.name;
    }
  }
  RatBSplCurvePtr full = test::makeCircle(4, 3.0, {1, 1, 1});
  ASSERT_EQ(curveIsCircleExact(full.get(), &arc), 1);
  const double want[3] = {1, 1, 1};
  EXPECT_LT(vec3Distance(arc.centre, want), 1e-9);
  EXPECT_LT(vec3Distance(arc.end, arc.start), 1e-12);
  // A wrong middle weight makes the segment an ellipse.
  full->weights[3] = 0.75;
  EXPECT_EQ(curveIsCircleExact(full.get(), &arc), 0);
}

TEST(CurvePointAndLine, Tables) {
  struct Case {
    const char* name;
    int ord;
    std::vector<Pt> pts;
    double tolerance;
    int point, line, lineTol;
  };
  const std::vector<Case> cases = {
      {"identical", 3, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, 1e-3, 1, 0, 0},
      {"spread 1e-6", 3, {{1, 2, 3}, {1, 2, 3 + 1e-6}, {1, 2, 3}}, 1e-3, 0, 1, 1},
      {"straight", 3, {{0, 0, 0}, {1, 1, 0}, {3, 3, 0}}, 1e-3, 0, 1, 1},
      {"bent within tolerance", 3, {{0, 0, 0}, {1, 1.0005, 0}, {3, 3, 0}}, 1e-3, 0, 0, 1},
      {"bent", 3, {{0, 0, 0}, {1, 1.1, 0}, {3, 3, 0}}, 1e-3, 0, 0, 0},
      {"order 2 of two points", 2, {{0, 0, 0}, {0, 0, 0}}, 1e-3, 1, 1, 1},
  };
  for (const Case& c : cases) {
    // Knots are clamped at 0 and 9 with interior knots 1, 2, ... For three points of order 3 there
    // are none (0, 0, 0, 9, 9, 9); two points of order 2 give 0, 0, 9, 9.
    std::vector<double> knots(static_cast<std::size_t>(c.ord), 0.0);
    for (std::size_t i = 1; i + static_cast<std::size_t>(c.ord) <= c.pts.size(); ++i)
      knots.push_back(static_cast<double>(i));
    knots.insert(knots.end(), static_cast<std::size_t>(c.ord), 9.0);
    RatBSplCurvePtr curve = test::makeRatCurve(c.ord, knots, c.pts);
    ASSERT_TRUE(curve) << c.name;
    double p[3], a[3], b[3];
    EXPECT_EQ(curveIsPointDefault(curve.get(), p), c.point) << c.name;
    // A 2e-6 tolerance also accepts the 1e-6 spread that the default rejects.
    EXPECT_EQ(curveIsPoint(curve.get(), p, 2e-6), c.point || std::string(c.name) == "spread 1e-6") << c.name;
    EXPECT_EQ(curveIsLine(curve.get(), a, b), c.line) << c.name;
    EXPECT_EQ(curveIsLineTol(curve.get(), c.tolerance, a, b), c.lineTol) << c.name;
    if (c.lineTol) {
      // The line's ends are the first and last control points.
      EXPECT_EQ(a[0], c.pts.front().x);
      EXPECT_EQ(b[0], c.pts.back().x);
    }
  }
}

TEST(PointsOnSegment, Table) {
  struct Case {
    const char* name;
    std::vector<double> pts;
    double tolerance;
    int expected;
    double largest;
  };
  const std::vector<Case> cases = {
      {"one point", {0, 0, 0}, 1e-3, 0, 0},
      {"two points", {0, 0, 0, 0, 0, 0}, 1e-3, 1, 0},
      {"on the segment", {0, 0, 0, 1, 0, 0, 4, 0, 0, 2, 0, 0}, 1e-3, 1, 0},
      {"off by 5e-4", {0, 0, 0, 1, 5e-4, 0, 4, 0, 0}, 1e-3, 1, 5e-4},
      {"off by 2e-3", {0, 0, 0, 1, 2e-3, 0, 4, 0, 0}, 1e-3, 0, 2e-3},
      {"behind the start", {0, 0, 0, 4, 0, 0, -0.5, 0, 0}, 1e-3, 0, 0},
      {"all together", {0, 0, 0, 1e-4, 0, 0, 0, 1e-4, 0}, 1e-3, 0, 0},
      // "No limit" (1e10) also bounds the segment length from below, so no segment passes.
      {"negative tolerance", {0, 0, 0, 2, 1, 0, 4, 0, 0}, -1.0, 0, 0},
  };
  for (const Case& c : cases) {
    double largest = -1;
    // largest gets the greatest offset from the segment, e.g. 5e-4 for (1, 5e-4, 0). Points lying
    // on the line but outside the segment report 0 and still fail; the point count is the array
    // length / 3.
    EXPECT_EQ(pointsOnSegment(c.pts.data(), static_cast<int>(c.pts.size() / 3), c.tolerance, &largest), c.expected)
        << c.name;
    EXPECT_NEAR(largest, c.largest, 1e-12) << c.name;
  }
}

TEST(RbspVector, Thresholds) {
  const double x[3] = {1, 0, 0}, y[3] = {0, 2, 0}, tiny[3] = {1e-13, 0, 0};
  const double nearX[3] = {1, 1e-4, 0}, nearMinusX[3] = {-1, 1e-4, 0};
  // Perpendicular vectors give pi / 2.
  EXPECT_NEAR(rbspAngle(x, y), kPi / 2, 1e-15);
  // A vector of length 1e-13 yields angle 0 rather than a direction.
  EXPECT_EQ(rbspAngle(x, tiny), 0.0);
  // The cosine here is 1 / sqrt(1 + 1e-8) ≈ 1 - 5e-9, above the threshold, so the angle snaps to
  // 0; the mirrored case snaps to pi.
  EXPECT_EQ(rbspAngle(x, nearX), 0.0);  // cosine above 0.9999999
  EXPECT_EQ(rbspAngle(x, nearMinusX), kPi);
  double v[3] = {1e-13, 0, 0};
  // Normalising the tiny vector returns its length and leaves it unscaled; (0, 3, 4) returns 5 and
  // becomes unit length.
  EXPECT_DOUBLE_EQ(rbspNormalize(v), 1e-13);
  EXPECT_EQ(v[0], 1e-13);
  double w[3] = {0, 3, 4};
  EXPECT_EQ(rbspNormalize(w), 5.0);
  EXPECT_NEAR(rbspLength(w), 1.0, 1e-15);
  double out[3];
  rbspSub(x, y, out);  // b - a
  EXPECT_EQ(out[0], -1.0);
  EXPECT_EQ(out[1], 2.0);
  const double p[3] = {3, 4, 5}, base[3] = {1, 1, 1}, dir[3] = {0, 0, 2};
  double foot[3];
  // p - base = (2, 3, 4) dotted with dir gives 8. Divided by |dir| = 2 this is the distance 4
  // along the line, and the foot is base + 2 * dir = (1, 1, 5).
  EXPECT_EQ(rbspProjectOnLine(p, base, dir, foot), 4.0);
  EXPECT_EQ(foot[0], 1.0);
  EXPECT_EQ(foot[2], 5.0);
}

}  // namespace
}  // namespace kx
