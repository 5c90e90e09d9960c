/*
 * Tests the tool-axis helpers: taking an axis's XY direction, turning one unit axis toward another
 * by a fixed or capped angle, stepping in tilt and azimuth, blending axes along a path list, and
 * rotating points about axes and lines. The helper tilted builds unit axes from azimuth and tilt,
 * so results can be checked as angles, as tilt (acos of z) or as azimuth (atan2 of y and x).
 * pathListBlendAxes reads a global switch set by setAxisBlendPolar, so the test that changes it
 * sets it back to 1 before moving on.
 */
#include "geom/tool_axis.h"

#include <gtest/gtest.h>

#include "tests/geom/geom_expect.h"

#include <cmath>
#include <random>

#include "geom/vec3.h"

namespace kx {
namespace {

using test::expectVec;
using test::kPi;

// Unit axis tilted by `tilt` from +Z toward the azimuth `az`.
void tilted(double az, double tilt, double* out) {
  // Spherical coordinates with tilt measured from +Z, so tilted(0, 0.9) gives (sin 0.9, 0, cos
  // 0.9), which lies in the XZ plane.
  out[0] = std::sin(tilt) * std::cos(az);
  out[1] = std::sin(tilt) * std::sin(az);
  out[2] = std::cos(tilt);
}

// (3, 4, 7) drops z and is scaled by its XY length 5 to give (0.6, 0.8, 0) with result 1; a pure Z
// axis has no XY part, so the result is 0 and out reads (0, 0, 1).
TEST(ToolAxis, XYDirection) {
  const double v[3] = {3, 4, 7}, z[3] = {0, 0, 1};
  double out[3];
  EXPECT_EQ(axisXYDirection(v, out), 1);
  expectVec(out, 0.6, 0.8, 0);
  EXPECT_EQ(axisXYDirection(z, out), 0);
  expectVec(out, 0, 0, 1);
}

TEST(ToolAxis, RotateTowards) {
  const double a[3] = {0, 0, 1}, b[3] = {1, 0, 0};
  double out[3];
  // Turning Z toward X by pi/6 gives (sin 30°, 0, cos 30°) = (0.5, 0, 0.866); a negative angle
  // turns the same amount the other way.
  EXPECT_EQ(axisRotateTowards(out, a, b, kPi / 6), 0);
  expectVec(out, 0.5, 0, std::sqrt(3.0) / 2);
  EXPECT_EQ(axisRotateTowards(out, a, b, -kPi / 6), 0);  // away from b
  expectVec(out, -0.5, 0, std::sqrt(3.0) / 2);
  // Equal vectors give no plane to turn in: the result is -1 and out holds a unchanged.
  EXPECT_EQ(axisRotateTowards(out, a, a, 0.3), -1);
  expectVec(out, 0, 0, 1);

  double c[3], d[3];
  tilted(0.3, 0.2, c);
  tilted(2.0, 0.7, d);
  // The limited form moves c by 0.05 along the great circle toward d, so the two angles from out
  // add up to the whole c-to-d angle.
  EXPECT_EQ(axisRotateTowardsLimited(out, c, d, 0.05), 0);
  EXPECT_NEAR(vec3Angle(out, c), 0.05, 1e-9);
  EXPECT_NEAR(vec3Angle(out, c) + vec3Angle(out, d), vec3Angle(c, d), 1e-9);  // in the plane, between

  double e[3] = {1, 0, 0}, f[3] = {std::cos(0.5), std::sin(0.5), 0};
  // e and f are 0.5 apart: a limit of 1.0 reaches f and returns 1, while a limit of 0.4 stops
  // short at azimuth 0.4 and returns 0.
  EXPECT_EQ(axisRotateTowardsLimited(out, e, f, 1.0), 1);
  expectVec(out, f[0], f[1], f[2]);
  EXPECT_EQ(axisRotateTowardsLimited(out, e, f, 0.4), 0);
  expectVec(out, std::cos(0.4), std::sin(0.4), 0);
}

TEST(ToolAxis, StepTowardsPolar) {
  const double up[3] = {0, 0, 1};
  double b[3], out[3] = {7, 7, 7};
  tilted(1.0, 0.3, b);
  // Stepping 0.1 from the pole toward b at tilt 0.3 returns -1 and leaves out at its 7s; a step of
  // 0.3 reaches b and returns 1.
  EXPECT_EQ(axisStepTowardsPolar(out, up, b, 0.1), -1);
  EXPECT_EQ(out[0], 7.0);
  EXPECT_EQ(axisStepTowardsPolar(out, up, b, 0.3), 1);
  expectVec(out, b[0], b[1], b[2]);

  // Same tilt, azimuths 0.4 apart: the step keeps the tilt and moves the azimuth.
  double a[3], c[3];
  tilted(0.0, 0.5, a);
  tilted(0.4, 0.5, c);
  const double total = vec3Angle(a, c);
  // A quarter of the whole angle moves the azimuth by a quarter of 0.4, that is to 0.1, while the
  // tilt stays 0.5 and the length stays 1.
  ASSERT_EQ(axisStepTowardsPolar(out, a, c, total / 4), 0);
  EXPECT_NEAR(std::acos(out[2]), 0.5, 1e-12);
  EXPECT_NEAR(std::atan2(out[1], out[0]), 0.1, 1e-9);
  EXPECT_NEAR(vec3Length(out), 1.0, 1e-12);
}

// Points spaced 1 apart along x, axes (0, 0, 1) and one 0.9 rad away in the XZ plane.
PathListPtr blendFixture(double endAz) {
  PathListPtr l(pathListCreate(4, true));
  const double up[3] = {0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    const double p[3] = {static_cast<double>(i), 0, 0};
    pathListAppend(l.get(), i, p, PointAttr{}, up, 0);
  }
  // The last point's axis is overwritten in place through axis(3), so only it is tilted.
  tilted(endAz, 0.9, l->axis(3));
  return l;
}

TEST(ToolAxis, BlendByLengthAndByIndex) {
  // Both blend values spread the 0.9 turn evenly over the three unit gaps: 0.3 at point 1 and 0.6
  // at point 2.
  for (double blend : {3.0, 0.0}) {
    PathListPtr l = blendFixture(0.0);
    ASSERT_EQ(pathListBlendAxes(l.get(), 0, 3, blend), 1);
    EXPECT_NEAR(vec3Angle(l->axis(1), l->axis(0)), 0.3, 1e-9) << blend;
    EXPECT_NEAR(vec3Angle(l->axis(2), l->axis(0)), 0.6, 1e-9) << blend;
    EXPECT_NEAR(l->axis(1)[1], 0.0, 1e-12);  // stays in the XZ plane
    EXPECT_NEAR(l->axis(2)[1], 0.0, 1e-12);
    expectVec(l->axis(0), 0, 0, 1);
  }
  // A short blend length caps the turn at the full angle.
  PathListPtr l = blendFixture(0.0);
  // With blend 1.5 the turn grows at 0.9 / 1.5 = 0.6 per unit of length, so point 1 is at 0.6 and
  // point 2 has already reached the full 0.9.
  ASSERT_EQ(pathListBlendAxes(l.get(), 0, 3, 1.5), 1);
  EXPECT_NEAR(vec3Angle(l->axis(1), l->axis(0)), 0.6, 1e-9);
  EXPECT_NEAR(vec3Angle(l->axis(2), l->axis(0)), 0.9, 1e-9);
  // Points 1 and 2 are neighbours, so no axes change, yet the call still reports 1.
  EXPECT_EQ(pathListBlendAxes(l.get(), 1, 2, 1.0), 1);  // nothing between
}

TEST(ToolAxis, BlendSameTiltUsesPolarStepsWhenSwitchedOn) {
  // End axes of equal tilt, azimuths 0.3 apart: small steps keep the tilt with the switch on.
  auto make = [] {
    PathListPtr l(pathListCreate(4, true));
    double a[3];
    for (int i = 0; i < 4; ++i) {
      tilted(i == 3 ? 0.3 : 0.0, 0.5, a);
      const double p[3] = {static_cast<double>(i), 0, 0};
      pathListAppend(l.get(), i, p, PointAttr{}, a, 0);
    }
    return l;
  };
  // With the switch on, the blended axis at point 1 keeps the tilt 0.5 of both ends; with it off,
  // the turn follows the great circle.
  setAxisBlendPolar(1);
  PathListPtr polar = make();
  ASSERT_EQ(pathListBlendAxes(polar.get(), 0, 3, 3.0), 1);
  EXPECT_NEAR(std::acos(polar->axis(1)[2]), 0.5, 1e-12);
  setAxisBlendPolar(0);
  PathListPtr plane = make();
  ASSERT_EQ(pathListBlendAxes(plane.get(), 0, 3, 3.0), 1);
  EXPECT_LT(std::acos(plane->axis(1)[2]), 0.5 - 1e-4);  // the great circle dips toward Z
  // The switch is global state, so it is set back to 1 here.
  setAxisBlendPolar(1);

  PathListPtr forced = make();
  // The forced polar form with blend 0 returns 0 and leaves axis 1 as it was, equal to axis 0.
  EXPECT_EQ(pathListBlendAxesPolar(forced.get(), 0, 3, 0.0), 0);
  expectVec(forced->axis(1), forced->axis(0)[0], forced->axis(0)[1], forced->axis(0)[2]);
  // With blend 3.0 point 2 sits two thirds of the way, at azimuth 0.2 of 0.3, and keeps tilt 0.5.
  ASSERT_EQ(pathListBlendAxesPolar(forced.get(), 0, 3, 3.0), 1);
  EXPECT_NEAR(std::acos(forced->axis(2)[2]), 0.5, 1e-12);
  EXPECT_NEAR(std::atan2(forced->axis(2)[1], forced->axis(2)[0]), 0.2, 1e-6);

  // A list created with false is filled with nullptr axes, and blending it returns 0.
  PathListPtr bare(pathListCreate(4, false));
  for (int i = 0; i < 4; ++i) {
    const double p[3] = {static_cast<double>(i), 0, 0};
    pathListAppend(bare.get(), i, p, PointAttr{}, nullptr, 0);
  }
  EXPECT_EQ(pathListBlendAxes(bare.get(), 0, 3, 3.0), 0);  // no axes to blend
}

TEST(ToolAxis, RotateAboutAxis) {
  double v[3] = {1, 0, 5};
  const double z[3] = {0, 0, 1};
  // (1, 0, 5) turned 90° about Z through the origin gives (0, 1, 5) and returns 1; a point on the
  // axis stays put and returns 0.
  EXPECT_EQ(pointRotateAboutAxis(v, nullptr, z, kPi / 2), 1);
  expectVec(v, 0, 1, 5);
  double onAxis[3] = {0, 0, 5};
  EXPECT_EQ(pointRotateAboutAxis(onAxis, nullptr, z, kPi / 2), 0);
  expectVec(onAxis, 0, 0, 5);

  // Against Rodrigues' formula for a random unit axis.
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < 50; ++i) {
    double k[3] = {u(rng), u(rng), u(rng)};
    vec3NormalizeTol(k, 1e-6);
    double p[3] = {u(rng), u(rng), u(rng)};
    const double ang = 3 * u(rng);
    double kxp[3];
    vec3Cross(k, p, kxp);
    const double kp = vec3Dot(k, p);
    double expected[3];
    for (int j = 0; j < 3; ++j)
      expected[j] = p[j] * std::cos(ang) + kxp[j] * std::sin(ang) + k[j] * kp * (1 - std::cos(ang));
    ASSERT_EQ(pointRotateAboutAxis(p, nullptr, k, ang), 1);
    expectVec(p, expected[0], expected[1], expected[2], 1e-9);
  }
}

TEST(ToolAxis, FrameAndRotateAboutLine) {
  Mat4 m, inv, id;
  mat4Identity(id);
  const double o[3] = {0, 0, 0}, z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
  // The Z axis at the origin gives the identity for both the matrix and its inverse.
  EXPECT_EQ(frameFromOriginAxis(o, z, m, inv), 1);
  EXPECT_EQ(mat4Equal(m, id), 1);
  EXPECT_EQ(mat4Equal(inv, id), 1);
  // For the X axis, the entries read from m.m[0], m.m[4] and m.m[8] are (0, 0, 1), (0, −1, 0) and
  // (1, 0, 0), with the axis last.
  ASSERT_EQ(frameFromOriginAxis(o, x, m, inv), 1);
  expectVec(&m.m[0], 0, 0, 1);
  expectVec(&m.m[4], 0, -1, 0);
  expectVec(&m.m[8], 1, 0, 0);

  const double origin[3] = {1, 2, 3}, axis[3] = {0, 0.6, 0.8};
  ASSERT_EQ(frameFromOriginAxis(origin, axis, m, inv), 1);
  Mat4 prod;
  // The matrix times its inverse must give the identity for a general origin and axis.
  mat4Multiply(m, inv, prod);
  EXPECT_EQ(mat4Equal(prod, id), 1);
  const double local[3] = {0, 0, 2};
  double world[3];
  mat4TransformPoint(local, m, world);
  // Local (0, 0, 2) maps to origin + 2 × axis = (1, 2, 3) + (0, 1.2, 1.6) = (1, 3.2, 4.6).
  expectVec(world, 1, 3.2, 4.6);  // along the axis from the origin

  double p[3] = {2, 0, 0};
  const double c[3] = {1, 0, 0};
  // (2, 0, 0) turned by pi about the Z line through (1, 0, 0) lands on (0, 0, 0); a zero direction
  // returns -1.
  EXPECT_EQ(pointRotateAboutLine(p, c, z, kPi), 1);
  expectVec(p, 0, 0, 0);
  const double zero[3] = {0, 0, 0};
  EXPECT_EQ(pointRotateAboutLine(p, c, zero, kPi), -1);
}

}  // namespace
}  // namespace kx
