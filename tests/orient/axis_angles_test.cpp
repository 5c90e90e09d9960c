/*
 * Tests the conversion between a unit axis and its B/C angle pair, and the FitConstraints setters.
 * B is measured from +Z and C is the heading of the XY part; B of 0 gives +Z whatever C is. Random
 * axes check the round trip. The fit tests check a start direction built from an angle difference
 * in degrees and a second value. angleInCWindow is checked on wrapped, reversed, zero-width and
 * NaN cases.
 */
#include "orient/axis_angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kx {
namespace {

constexpr double kPiHere = 3.141592653589793;

TEST(AxisAngles, VerticalAxisHasNoRotation) {
  // The 7.0 preset shows that the vertical case leaves C unwritten.
  double c = 7.0;
  const double up[3] = {0.0, 0.0, 1.0};
  EXPECT_EQ(axisToAngleC(up, &c), 0);
  EXPECT_EQ(c, 7.0) << "C untouched";
  // An X part of 1e-5 already counts as tilted, and its C is 0.
  const double barely[3] = {1e-5, 0.0, 1.0};
  EXPECT_EQ(axisToAngleC(barely, &c), 1);
  EXPECT_EQ(c, 0.0);
  double b = 7.0;
  EXPECT_EQ(axisToAngleB(up, &b), 1);
  EXPECT_EQ(b, 0.0);
  // A Z part just above 1 is clamped, so B comes out 0 rather than NaN.
  const double over[3] = {0.0, 0.0, 1.0 + 1e-12};
  EXPECT_EQ(axisToAngleB(over, &b), 1);
  EXPECT_EQ(b, 0.0) << "a z a rounding above 1 is clamped";
  for (double anyC : {0.0, 1.0, -2.5}) {
    double a[3] = {9, 9, 9};
    // With B 0 every C rebuilds +Z, and the call returns 0.
    EXPECT_EQ(axisFromAnglesCB(a, anyC, 0.0), 0);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_EQ(a[2], 1.0);
  }
}

// Seeded random unit axes: B is the angle to +Z, C the direction of the XY part, and the axis rebuilt
// from them is the axis.
TEST(AxisAngles, AnglesRebuildRandomAxes) {
  // A fixed seed makes any failure reproducible, and the trace names the seed and sample.
  const unsigned seed = 20261215;
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int k = 0; k < 2000; ++k) {
    // Normalised Gaussian components give directions spread evenly over the sphere.
    double v[3] = {g(rng), g(rng), g(rng)};
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (double& x : v) x /= len;
    SCOPED_TRACE("seed " + std::to_string(seed) + " sample " + std::to_string(k));
    double b = 0.0, c = 0.0;
    ASSERT_EQ(axisToAngleB(v, &b), 1);
    ASSERT_EQ(axisToAngleC(v, &c), 1);
    EXPECT_NEAR(b, std::atan2(std::hypot(v[0], v[1]), v[2]), 1e-7);
    EXPECT_LE(std::fabs(c), kPiHere);
    double a[3];
    ASSERT_EQ(axisFromAnglesCB(a, c, b), 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], v[i], 1e-12);
  }
}

TEST(FitConstraints, StartDirection) {
  FitConstraints fit;
  EXPECT_EQ(fit.startDirection[0], 1.0);
  const double s = std::sin(0.3), tilted[3] = {s, 0.0, std::cos(0.3)};
  // The tilted axis has C 0 and B 0.3. The direction expected is (2, d) normalised, where d is the
  // 0.2 difference in degrees, about 11.46.
  fitStartConstraintB(fit, 1, tilted, 0.5, 2.0);
  EXPECT_EQ(fit.startActive, 1);
  const double d = 0.2 * 180.0 / kPiHere, len = std::hypot(2.0, d);
  EXPECT_NEAR(fit.startDirection[0], 2.0 / len, 1e-12);
  EXPECT_NEAR(fit.startDirection[1], d / len, 1e-12);
  // A value of 0 leaves startActive set but zeroes the direction.
  fitStartConstraintB(fit, 1, tilted, 0.5, 0.0);
  EXPECT_EQ(fit.startActive, 1);
  EXPECT_EQ(fit.startDirection[0], 0.0);
  EXPECT_EQ(fit.startDirection[1], 0.0);
  const double zero[3] = {0.0, 0.0, 0.0};
  fitStartConstraintB(fit, 1, tilted, 0.5, 2.0);
  fitStartConstraintB(fit, 1, zero, 0.5, 2.0);
  EXPECT_EQ(fit.startDirection[1], 0.0) << "a zero axis gives no direction";
  // A flag of 0 clears startActive.
  fitStartConstraintC(fit, 0, tilted, 0.5, 2.0);
  EXPECT_EQ(fit.startActive, 0);
  fitEndConstraintB(fit, 1);
  fitEndConstraintC(fit, 0);
  EXPECT_EQ(fit.endB, 1);
  EXPECT_EQ(fit.endC, 0);
}

// The C difference wraps a little below pi: 3.1416 turns to the other side, 3.14158 does not.
TEST(FitConstraints, CDifferenceWrapsBelowPi) {
  // C of this axis is 0, so the difference is the angle itself, wrapped by a whole turn. For
  // example, 7.0 becomes about 0.717.
  const double alongX[3] = {std::sqrt(0.5), 0.0, std::sqrt(0.5)};  // C = 0
  struct Case {
    double angle, expectDifference;
  } cases[] = {{3.1416, 3.1416 - 2.0 * kPiHere},
               {3.14158, 3.14158},
               {-3.1416, -3.1416 + 2.0 * kPiHere},
               {7.0, 7.0 - 2.0 * kPiHere},
               {-0.5, -0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    FitConstraints fit;
    fitStartConstraintC(fit, 1, alongX, c.angle, 1.0);
    const double d = c.expectDifference * 180.0 / kPiHere, len = std::hypot(1.0, d);
    EXPECT_NEAR(fit.startDirection[0], 1.0 / len, 1e-12);
    EXPECT_NEAR(fit.startDirection[1], d / len, 1e-12);
  }
  FitConstraints fit;
  const double up[3] = {0.0, 0.0, 1.0};
  // The vertical axis is treated as C 0, so the difference is the angle, 0.5.
  fitStartConstraintC(fit, 1, up, 0.5, 1.0);
  const double d = 0.5 * 180.0 / kPiHere;
  EXPECT_NEAR(fit.startDirection[1], d / std::hypot(1.0, d), 1e-12) << "a vertical axis counts as C = 0";
}

TEST(AngleInCWindow, Table) {
  // A window with hi below lo wraps, so [2, 1] holds 0 and 3 but not 1.5. Edges are inclusive, and
  // within 5e-6 they still count, while NaN is outside. An angle any number of whole turns above
  // the window is inside, but one turn below [1, 2] is not.
  const double turn = 2.0 * kPiHere;
  struct Case {
    double lo, hi, angle;
    int inside;
  } cases[] = {
      {1.0, 2.0, 1.5, 1},
      {1.0, 2.0, 1.5 + turn, 1},
      {1.0, 2.0, 1.5 + 3.0 * turn, 1},
      {1.0, 2.0, 1.5 - turn, 0},
      {1.0, 2.0, 2.5, 0},
      {1.0, 2.0, 1.0, 1},
      {1.0, 2.0, 2.0, 1},
      {1.0, 2.0, 0.5, 0},
      {1.0 + turn, 2.0, 1.5, 1},
      {2.0, 1.0, 0.0, 1},
      {2.0, 1.0, 1.5, 0},
      {2.0, 1.0, 3.0, 1},
      {1.0, 1.0 + 5e-6, 1.0, 1},
      {1.0, 1.0, 1.0 + 5e-6, 1},
      {1.0, 1.0, 1.0 + turn, 0},
      {1.0, 2.0, std::nan(""), 0},
      {1.0, 2.0, 1.5 + 1e6 * turn, 1},
  };
  for (const Case& c : cases) {
    // The trace shows the window and the angle, so a failing row can be found in the table.
    std::string where("[");
    where += std::to_string(c.lo);
    where += ", ";
    where += std::to_string(c.hi);
    where += "] ";
    where += std::to_string(c.angle);
    SCOPED_TRACE(where);
    AxisAngleEntry e;
    e.cLower = c.lo;
    e.cUpper = c.hi;
    EXPECT_EQ(angleInCWindow(e, c.angle), c.inside);
  }
}

}  // namespace
}  // namespace kx
