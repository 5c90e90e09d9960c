/*
 * Tests the vector helpers: tolerant and checked normalizing, cross products and normals,
 * distances and n-element arithmetic, lengths at the edges of the double range, clamped acos and
 * sqrt, a septic smooth step, point-to-segment and point-to-line distances, angles, cached signed
 * cosines, frames built from an axis, and small helpers. Random cases use fixed seeds whose case
 * number is printed on failure, so a failing input can be rebuilt. Most checks are exact where the
 * inputs make the arithmetic exact, and they use tolerances elsewhere.
 */
#include "geom/vec3.h"

#include <gtest/gtest.h>

#include "tests/geom/geom_expect.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace kx {
namespace {

using test::expectVec;
using test::kPi;

TEST(Vec3, NormalizeTolAtAndAboveTolerance) {
  double v[3] = {3, 4, 0};
  // A length exactly equal to the tolerance still normalizes and returns 5; a tolerance just above
  // it zeroes the vector and returns 0.
  EXPECT_EQ(vec3NormalizeTol(v, 5.0), 5.0);
  expectVec(v, 0.6, 0.8, 0.0);
  double w[3] = {3, 4, 0};
  EXPECT_EQ(vec3NormalizeTol(w, 5.0000001), 0.0);
  expectVec(w, 0, 0, 0, 0);
  double z[3] = {0, 0, 0};
  EXPECT_EQ(vec3NormalizeTol(z, 0.0), 0.0);  // no division by zero
  expectVec(z, 0, 0, 0, 0);
}

TEST(Vec3, NormalizeChecked) {
  struct Case {
    const char* name;
    std::array<double, 3> v;
    int result;
  };
  // The limit is a length of 1e-5: a length of exactly 1e-5 is accepted, while 0.99e-5 and zero
  // return -1.
  const Case cases[] = {
      {"Unit", {0, 3, 4}, 1}, {"AtLimit", {1e-5, 0, 0}, 1}, {"Below", {0.99e-5, 0, 0}, -1}, {"Zero", {0, 0, 0}, -1}};
  for (const Case& c : cases) {
    double out[3] = {7, 7, 7};
    EXPECT_EQ(vec3NormalizeChecked(c.v.data(), out), c.result) << c.name;
    // On success out must be v / |v| exactly; on failure all three entries are zeroed over their
    // starting 7s.
    const double len = std::sqrt(c.v[0] * c.v[0] + c.v[1] * c.v[1] + c.v[2] * c.v[2]);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(out[k], c.result == 1 ? c.v[static_cast<std::size_t>(k)] / len : 0.0) << c.name;
  }
}

TEST(Vec3, CrossVariantsAgreeAndAlias) {
  const double a[3] = {1, 2, 3}, b[3] = {-4, 0.5, 2};
  double c[3];
  // c = a × b must be perpendicular to both a and b.
  crossProduct3(a, b, c);
  EXPECT_NEAR(vec3Dot(c, a), 0.0, 1e-12);
  EXPECT_NEAR(vec3Dot(c, b), 0.0, 1e-12);
  double al[3] = {1, 2, 3};
  // The output is the same array as the first input, so the result must not depend on writing over
  // a while it is still being read.
  vec3Cross(al, b, al);
  expectVec(al, c[0], c[1], c[2]);
  EXPECT_NEAR(vec3CrossLength(a, b), vec3Length(c), 1e-12);
  // a · (b × c) with c = a × b equals (a × b) · (a × b), the squared length of c.
  EXPECT_NEAR(vec3Triple(a, b, c), vec3Dot(c, c), 1e-9);

  double u[3];
  const double p[3] = {2, 0, 0}, q[3] = {4, 0, 0};
  // Parallel inputs return -1 and leave the raw, zero cross product in u; others return 0 with a
  // unit u.
  EXPECT_EQ(vec3UnitCross(p, q, u), -1);  // parallel: raw cross product kept
  expectVec(u, 0, 0, 0, 0);
  EXPECT_EQ(vec3UnitCross(a, b, u), 0);
  EXPECT_NEAR(vec3Length(u), 1.0, 1e-12);
}

TEST(Vec3, TriangleAndQuadNormals) {
  const double p0[3] = {0, 0, 0}, p1[3] = {2, 0, 0}, p2[3] = {2, 3, 0}, p3[3] = {0, 3, 0};
  double n[3], area = 0;
  // For the 2 × 3 rectangle the returned normal and area are both 12, twice its area of 6.
  EXPECT_EQ(quadNormalArea(p0, p1, p2, p3, n, &area), 1);
  EXPECT_NEAR(area, 12.0, 1e-12);  // twice the 2 x 3 rectangle
  EXPECT_NEAR(n[2], 12.0, 1e-12);
  triangleNormal(p0, p1, p2, n);
  // The triangle p0, p1, p2 has area 3, so the unnormalized normal has z = 6.
  EXPECT_NEAR(n[2], 6.0, 1e-12);
}

TEST(Vec3, DistancesAndNVectors) {
  const double a[3] = {1, 1, 1}, b[3] = {2, 3, 3};
  // The difference is (1, 2, 2), so every distance form gives 3, and the squared form gives 9.
  EXPECT_DOUBLE_EQ(vec3Distance(a, b), 3.0);
  EXPECT_DOUBLE_EQ(distance3D(a, b), 3.0);
  EXPECT_DOUBLE_EQ(pointDist3(a, b), 3.0);
  EXPECT_DOUBLE_EQ(pointDistSq3(a, b), 9.0);

  const double p[2] = {0, 0}, q[2] = {3, 4};
  // The n-element form returns the squared distance: 3² + 4² = 25.
  EXPECT_EQ(pointDistN(p, q, 2), 25.0);  // squared

  // Lengths around the four-element step, and beyond the work array.
  for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 24, 30}) {
    std::vector<double> x(n), y(n), z(n);
    double dot = 0, dist = 0;
    for (int i = 0; i < n; ++i) {
      // The inputs are small integers, so every sum is exact in any order and EXPECT_EQ can
      // compare bits.
      x[i] = i + 1;
      y[i] = 2 * i - 3;
      dot += x[i] * y[i];
      dist += (x[i] - y[i]) * (x[i] - y[i]);
    }
    EXPECT_EQ(vecDotN(x.data(), y.data(), n), dot) << n;
    EXPECT_EQ(pointDistN(x.data(), y.data(), n), dist) << n;
    vecAddN(x.data(), y.data(), z.data(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(z[i], x[i] + y[i]);
    vecSubN(x.data(), y.data(), z.data(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(z[i], x[i] - y[i]);
    vecScaleN(-2.0, x.data(), z.data(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(z[i], -2.0 * x[i]);
    vecZeroN(z.data(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(z[i], 0.0);
  }
}

// Squares of components past 1.4e154 overflow and below 1e-154 underflow; the length itself is a
// double all the same, up to the largest one.
TEST(Vec3, LengthsWhoseSquaresLeaveTheDoubles) {
  // Cases with relTol 0 must match exactly; the subnormal case allows 1e-3 because such values
  // carry few significant bits.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    std::array<double, 3> v;
    double length;  // NaN: not a number expected
    double relTol;
  } cases[] = {
      {"3-4-12 triangle", {3, 4, 12}, 13, 0},
      {"far apart", {3e154, -4e154, 12e154}, 13e154, 1e-15},
      {"as far as doubles go", {1e308, 1e308, 1e308}, std::sqrt(3.0) * 1e308, 1e-15},
      {"past the largest double", {kMax, kMax, 0}, kInf, 0},
      {"tiny", {3e-170, 4e-170, 12e-170}, 13e-170, 1e-15},
      {"subnormal", {3e-320, 4e-320, 0}, 5e-320, 1e-3},
      {"zero", {0, -0.0, 0}, 0, 0},
      {"infinite", {1, -kInf, 0}, kInf, 0},
      {"not a number", {1e200, std::nan(""), 0}, std::nan(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double zero[3] = {0, 0, 0};
    // The length and the distance from the origin must agree on every case.
    for (const double got : {vec3Length(c.v.data()), vec3Distance(zero, c.v.data())}) {
      if (std::isnan(c.length)) {
        EXPECT_TRUE(std::isnan(got));
      } else if (c.relTol == 0) {
        EXPECT_EQ(got, c.length);
      } else {
        EXPECT_NEAR(got / c.length, 1.0, c.relTol);
      }
    }
  }
  // The scaled form only where the plain root fails: ordinary lengths keep their bits, which the
  // job records rest on.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-150, 150);
  for (int i = 0; i < 2000; ++i) {
    // Exponents within ±150 keep every square in the normal range, so the result must match the
    // plain sqrt bit for bit.
    const double v[3] = {std::ldexp(mantissa(rng), exponent(rng)), std::ldexp(mantissa(rng), exponent(rng)),
                         std::ldexp(mantissa(rng), exponent(rng))};
    ASSERT_EQ(vec3Length(v), std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])) << "seed 5 case " << i;
  }
}

TEST(Vec3, SafeFunctionsAndBlend) {
  // Inputs just outside [−1, 1] are clamped to the ends, and a slightly negative square root gives
  // 0.
  EXPECT_EQ(safeAcos(1.0000001), 0.0);
  EXPECT_DOUBLE_EQ(safeAcos(-1.0000001), kPi);
  EXPECT_DOUBLE_EQ(safeAcos(0.5), kPi / 3);
  EXPECT_EQ(safeSqrt(-1e-12), 0.0);
  EXPECT_EQ(safeSqrt(4.0), 2.0);

  // At x0 = 2 and x1 = 4 the blend gives y0 and y1, and at the midpoint 3 it gives 15, halfway
  // between them.
  EXPECT_DOUBLE_EQ(smoothStep7Blend(2.0, 2.0, 4.0, 10.0, 20.0), 10.0);
  EXPECT_DOUBLE_EQ(smoothStep7Blend(3.0, 2.0, 4.0, 10.0, 20.0), 15.0);
  EXPECT_DOUBLE_EQ(smoothStep7Blend(4.0, 2.0, 4.0, 10.0, 20.0), 20.0);
  // Flat ends: a small step away from an end moves the value by about s^4.
  const double nearEnd = smoothStep7Blend(2.02, 2.0, 4.0, 0.0, 1.0);
  EXPECT_LT(nearEnd, 35.0 * std::pow(0.01, 4) * 1.01);
}

TEST(Vec3, PointSegmentDistSq) {
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
  struct Case {
    double p[3];
    double d2;
    double t;
  };
  // For (12, 1, 0), t = 12 / 10 = 1.2 is kept unclamped, while d² = 2² + 1² = 5 is measured to b;
  // for (−2, 0, 0), t = −0.2 and d² = 4.
  const Case cases[] = {
      {{5, 3, 0}, 9.0, 0.5},
      {{12, 1, 0}, 5.0, 1.2},  // beyond b: distance to b, t unclamped
      {{-2, 0, 0}, 4.0, -0.2},
  };
  for (const Case& c : cases) {
    double t = 0;
    EXPECT_NEAR(pointSegmentDistSq(a, b, c.p, 1e-5, &t), c.d2, 1e-12);
    EXPECT_NEAR(t, c.t, 1e-12);
  }
  const double q[3] = {2, 0, 0}, r[3] = {2, 2, 0}, p[3] = {2, 4, 0};
  double t = 7;
  // A segment from q to q has a midpoint at q, so the distance to r is 4 and t is set to 0 over
  // its 7.
  EXPECT_NEAR(pointSegmentDistSq(q, q, r, 1e-5, &t), 4.0, 1e-12);  // degenerate: midpoint
  EXPECT_EQ(t, 0.0);
  const double qq[3] = {2, 1e-7, 0};
  // A segment 1e-7 long is under the 1e-5 tolerance, so it is measured from its midpoint (2,
  // 0.5e-7, 0), giving (4 − 0.5e-7)².
  EXPECT_NEAR(pointSegmentDistSq(q, qq, p, 1e-5, &t), std::pow(4 - 0.5e-7, 2), 1e-9);
}

TEST(Vec3, PointLineDistance) {
  const double seg[6] = {0, 0, 0, 1, 0, 0};
  const double p[3] = {7, 2, 0};
  // The distance from (7, 2, 0) to the x axis is 2, while its segment end (1, 0, 0) is about 6.3
  // away.
  EXPECT_NEAR(pointLineDistance(p, seg), 2.0, 1e-12);  // infinite line, not the segment
  const double tiny[6] = {0, 0, 0, 1e-4, 0, 0};
  const double q[3] = {-3, 4, 0};
  // From (−3, 4, 0) the origin end is exactly 5 away, and the far end is only 1e-4 further along
  // x.
  EXPECT_NEAR(pointLineDistance(q, tiny), 5.0, 1e-12);  // nearer end
}

TEST(Vec3, Angles) {
  const double x[3] = {1, 0, 0}, mx[3] = {-1, 0, 0}, xy[3] = {1, 1, 0}, z0[3] = {0, 0, 0};
  EXPECT_DOUBLE_EQ(vec3Angle(x, mx), kPi);
  EXPECT_NEAR(vec3Angle(x, xy), kPi / 4, 1e-12);
  // An angle involving a zero vector is reported as pi/2.
  EXPECT_DOUBLE_EQ(vec3Angle(z0, x), kPi / 2);
  EXPECT_DOUBLE_EQ(angleFromDotSq(1.0, 1.0, 0.0, 1e-40), kPi / 2);
  // The sign of the third argument picks the side of pi/2: +1 gives pi/4 and −1 gives 3pi/4.
  EXPECT_DOUBLE_EQ(angleFromDotSq(1.0, 2.0, 1.0, 1e-40), kPi / 4);  // c2 exactly 0
  EXPECT_DOUBLE_EQ(angleFromDotSq(1.0, 2.0, -1.0, 1e-40), 3 * kPi / 4);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < 200; ++i) {
    const double a[3] = {u(rng), u(rng), u(rng)}, b[3] = {u(rng), u(rng), u(rng)};
    // Reference angle atan2(|a × b|, a · b), within 1e-7.
    const double expected = std::atan2(vec3CrossLength(a, b), vec3Dot(a, b));
    EXPECT_NEAR(vec3Angle(a, b), expected, 1e-7) << "seed 7 case " << i;
  }
}

TEST(Vec3, SignedCosSq) {
  CachedVec3 a{1, 1, 0, 0}, b{-1, 0, 0, 0};
  double out = 0;
  // With first argument 0 the squared length 1² + 1² = 2 is computed into a.w, and out = −(a · b)²
  // / (2 × 1) = −0.5, negative because a · b = −1.
  EXPECT_EQ(vec3SignedCosSq(0, &a, &b, 1e-10, &out), 0);
  EXPECT_DOUBLE_EQ(a.w, 2.0);
  EXPECT_DOUBLE_EQ(out, -0.5);
  // Cached length used as given.
  CachedVec3 c{1, 0, 0, 4.0};
  // With first argument 1, c's stored 4 is used in place of its real squared length 1, giving −1 /
  // 4.
  EXPECT_EQ(vec3SignedCosSq(1, &c, &b, 1e-10, &out), 0);
  EXPECT_DOUBLE_EQ(out, -0.25);
  CachedVec3 z{0, 0, 0, 0};
  // A zero first vector returns 1, and zero vectors on both sides return 3.
  EXPECT_EQ(vec3SignedCosSq(0, &z, &b, 1e-10, &out), 1);
  EXPECT_EQ(vec3SignedCosSq(0, &z, &z, 1e-10, &out), 3);
}

TEST(Vec3, FrameFromAxisVector) {
  struct Case {
    double axis[3];
    int order;
    double e1[3], e2[3], e3[3];
  };
  // order sets which output takes the unit axis (1, 2 or 3), and the other two follow in cyclic
  // order.
  const Case cases[] = {
      {{0, 0, 1}, 3, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{2, 0, 0}, 3, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {{2, 0, 0}, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{2, 0, 0}, 2, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    double f1[3], f2[3], f3[3];
    ASSERT_EQ(frameFromAxisVector(c.order, c.axis, 1e-9, f1, f2, f3), 0);
    expectVec(f1, c.e1[0], c.e1[1], c.e1[2]);
    expectVec(f2, c.e2[0], c.e2[1], c.e2[2]);
    expectVec(f3, c.e3[0], c.e3[1], c.e3[2]);
  }
  // Any axis: right-handed and orthonormal, axis in the chosen place.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < 100; ++i) {
    double axis[3] = {u(rng), u(rng), u(rng)};
    double f1[3], f2[3], f3[3];
    ASSERT_EQ(frameFromAxisVector(3, axis, 1e-9, f1, f2, f3), 0);
    // A triple product of 1 with f1 · f2 = 0 means a right-handed orthonormal frame, and f3 · axis
    // = |axis| means f3 is the unit axis.
    EXPECT_NEAR(vec3Triple(f1, f2, f3), 1.0, 1e-12);
    EXPECT_NEAR(vec3Dot(f1, f2), 0.0, 1e-12);
    EXPECT_NEAR(vec3Dot(f3, axis), vec3Length(axis), 1e-12) << "seed 11 case " << i;
  }
  const double zero[3] = {0, 0, 0};
  double f1[3], f2[3], f3[3];
  // A zero axis cannot give a frame, so the call returns 1.
  EXPECT_EQ(frameFromAxisVector(3, zero, 1e-9, f1, f2, f3), 1);
}

TEST(Vec3, SmallHelpers) {
  const int codes[] = {-1, 0, 1};
  // Rows are the first code and columns the second, both in the order −1, 0, 1; a 2 on either side
  // gives 2.
  const int table[3][3] = {{2, 1, 1}, {-1, 0, 1}, {-1, -1, 2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(sideCodeCombine(codes[i], codes[j]), table[i][j]) << i << j;
  EXPECT_EQ(sideCodeCombine(2, 0), 2);
  EXPECT_EQ(sideCodeCombine(0, 2), 2);

  // The comparison is by bits: 0 and −0 differ, while a NaN equals itself.
  EXPECT_EQ(doubleBitsEqual(0.0, -0.0), 0);
  EXPECT_EQ(doubleBitsEqual(1.5, 1.5), 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(doubleBitsEqual(nan, nan), 1);

  double d[2];
  const double s[2] = {3, 4};
  EXPECT_EQ(point2dCopy(d, s), 0);
  EXPECT_EQ(d[1], 4.0);

  const double dir[2] = {0, 1};
  double axis[3];
  // Direction (0, 1) with tilt pi/6 gives (0, sin 30°, cos 30°).
  axisFromDirectionAndTilt(axis, dir, kPi / 6);
  expectVec(axis, 0, 0.5, std::sqrt(3.0) / 2);
}

}  // namespace
}  // namespace kx
