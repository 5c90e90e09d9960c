/*
 * Tests the curve deviation routines against closed forms, a straight segment and brute-force
 * sampling. cubicMaxDeviation takes a Hermite cubic given by a start point, its start derivative,
 * an end point and its end derivative. It returns 0 on success and fills a CurveDeviation: the
 * parameter t of the largest distance from the chord, that distance squared, and the offset vector
 * e. The three-point circle routines give a centre, a radius, a sagitta and a deviation along a
 * direction; they may use cached difference vectors or none, and return 1 for collinear points.
 */
#include "geom/curve_deviation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace kx {
namespace {

TEST(CubicDeviation, HermiteBump) {
  // C(t) = (t, t - t^2, 0): the largest offset from the x axis is 0.25 at t = 0.5.
  const double o[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, t0[3] = {1, 1, 0}, t1[3] = {1, -1, 0};
  CurveDeviation dev{};
  // With t0 = (1, 1, 0) and t1 = (1, -1, 0), the Hermite y part is t(1-t)^2 - t^2(t-1) = t - t^2,
  // and the x part works out to t.
  ASSERT_EQ(cubicMaxDeviation(o, t0, p1, t1, &dev), 0);
  EXPECT_NEAR(dev.t, 0.5, 1e-12);
  // distSq is the square of the 0.25 peak.
  EXPECT_NEAR(dev.distSq, 0.0625, 1e-12);
  // e is the offset from the chord, so with the chord along x it has no x part.
  EXPECT_NEAR(dev.e[0], 0.0, 1e-12);
  EXPECT_NEAR(dev.e[1], 0.25, 1e-12);
  EXPECT_NEAR(dev.e[2], 0.0, 1e-12);
  // A null origin means the zero point.
  CurveDeviation dev2{};
  // The result must match the explicit zero origin bit for bit.
  ASSERT_EQ(cubicMaxDeviation(nullptr, t0, p1, t1, &dev2), 0);
  EXPECT_EQ(dev2.distSq, dev.distSq);
}

TEST(CubicDeviation, StraightSegmentAndZeroDirection) {
  const double o[3] = {1, 2, 3}, p1[3] = {4, 6, 3}, c[3] = {3, 4, 0};
  CurveDeviation dev{};
  // Both end derivatives equal the chord (3, 4, 0), which makes the cubic the straight segment
  // itself. Its distance is zero everywhere, and the test expects t reported exactly at the
  // midpoint.
  ASSERT_EQ(cubicMaxDeviation(o, c, p1, c, &dev), 0);
  EXPECT_EQ(dev.t, 0.5);
  EXPECT_NEAR(dev.distSq, 0.0, 1e-24);

  const double zero[3] = {0, 0, 0};
  // The 7s are sentinels that show whether a failing call writes its output.
  CurveDeviation untouched{7, 7, {7, 7, 7}};
  // With a zero vector as the last argument, the power-form call returns -1 and must leave every
  // field of the output as it was.
  EXPECT_EQ(cubicMaxDeviationPower(c, c, c, zero, &untouched), -1);
  EXPECT_EQ(untouched.t, 7.0);
  EXPECT_EQ(untouched.distSq, 7.0);
}

TEST(CubicDeviation, MatchesDenseSampling) {
  // Against brute force: the distance from the chord line sampled finely.
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> u(-2, 2);
  // The end point's x lies in [1, 5], so the chord never has zero length and dd stays positive.
  for (int i = 0; i < 100; ++i) {
    const double p1[3] = {3 + u(rng), u(rng), u(rng)};
    const double t0[3] = {u(rng) + 2, u(rng), u(rng)}, t1[3] = {u(rng) + 2, u(rng), u(rng)};
    CurveDeviation dev{};
    ASSERT_EQ(cubicMaxDeviation(nullptr, t0, p1, t1, &dev), 0);
    const double dd = vec3Dot(p1, p1);
    double best = 0;
    // There are 3999 interior samples at a step of 1/4000. The ends lie on the chord and add
    // nothing.
    for (int s = 1; s < 4000; ++s) {
      const double t = s / 4000.0;
      // The Hermite form itself: basis functions of the end derivatives and the end point (the
      // start point is the origin).
      const double h10 = t * (1 - t) * (1 - t), h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
      double p[3], e[3];
      for (int j = 0; j < 3; ++j) p[j] = h10 * t0[j] + h01 * p1[j] + h11 * t1[j];
      // This removes the projection onto the chord from p, leaving the perpendicular offset whose
      // squared length is compared.
      vec3AddScaled(p, -vec3Dot(p, p1) / dd, p1, e);
      best = std::max(best, vec3Dot(e, e));
    }
    // The exact maximum cannot fall below any sample beyond rounding. It may exceed the sampled
    // peak only by the small miss of the sampling step, which the relative 1e-5 allows.
    EXPECT_GE(dev.distSq, best - 1e-9) << "seed 13 case " << i;
    EXPECT_LE(dev.distSq, best * (1 + 1e-5) + 1e-12) << "seed 13 case " << i;
  }
}

TEST(Circle3Points, CentreRadiusAndCollinear) {
  const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
  double centre[3], r;
  // The three points lie on the unit circle about the origin in the z = 0 plane. The null
  // arguments mean no cached differences are supplied.
  ASSERT_EQ(circleThrough3Points(nullptr, nullptr, a, b, c, centre, &r), 0);
  EXPECT_NEAR(r, 1.0, 1e-12);
  EXPECT_NEAR(vec3Length(centre), 0.0, 1e-12);
  ASSERT_EQ(circleRadius3Points(nullptr, nullptr, nullptr, a, b, c, &r), 0);
  EXPECT_NEAR(r, 1.0, 1e-12);

  const double l0[3] = {0, 0, 0}, l1[3] = {1, 1, 1}, l2[3] = {3, 3, 3};
  // Collinear points return 1. For them, the sagitta and the directional deviation are both 0.
  EXPECT_EQ(circleThrough3Points(nullptr, nullptr, l0, l1, l2, centre, &r), 1);
  EXPECT_EQ(circleRadius3Points(nullptr, nullptr, nullptr, l0, l1, l2, &r), 1);
  EXPECT_EQ(arcSagitta3Points(nullptr, nullptr, nullptr, l0, l1, l2), 0.0);
  const double dir[3] = {1, 0, 0};
  EXPECT_EQ(arcDeviationAlongDir(nullptr, nullptr, nullptr, l0, l1, l2, dir), 0.0);
}

TEST(Circle3Points, RandomCircleInSpace) {
  // Points on a known circle in a tilted plane; cached differences give the same answer.
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(0, 6.28);
  // e1 and e2 are orthonormal unit vectors spanning the circle's tilted plane.
  const double cx[3] = {2, -1, 5}, e1[3] = {0.6, 0.8, 0}, e2[3] = {0, 0, 1};
  const double radius = 3.5;
  int skipped = 0;
  for (int i = 0; i < 50; ++i) {
    double p[3][3];
    for (auto& q : p) {
      const double t = u(rng);
      for (int j = 0; j < 3; ++j) q[j] = cx[j] + radius * (std::cos(t) * e1[j] + std::sin(t) * e2[j]);
    }
    double centre[3], r;
    // Only nearly coincident points may be refused as collinear.
    if (circleThrough3Points(nullptr, nullptr, p[0], p[1], p[2], centre, &r) != 0) {
      ++skipped;
      EXPECT_LT(std::min({vec3Distance(p[0], p[1]), vec3Distance(p[0], p[2]), vec3Distance(p[1], p[2])}), 1e-3)
          << "seed 17 case " << i;
      continue;
    }
    EXPECT_NEAR(r, radius, 1e-6) << "seed 17 case " << i;
    EXPECT_NEAR(vec3Distance(centre, cx), 0.0, 1e-6) << "seed 17 case " << i;
    // Each CachedVec3 holds a difference vector and, in w, its squared length: p1 - p0, p2 - p0
    // and p1 - p2, in the order the call takes them.
    CachedVec3 cu{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2], 0};
    CachedVec3 cw{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2], 0};
    CachedVec3 cv{p[1][0] - p[2][0], p[1][1] - p[2][1], p[1][2] - p[2][2], 0};
    cu.w = cu.x * cu.x + cu.y * cu.y + cu.z * cu.z;
    cw.w = cw.x * cw.x + cw.y * cw.y + cw.z * cw.z;
    cv.w = cv.x * cv.x + cv.y * cv.y + cv.z * cv.z;
    double r2;
    ASSERT_EQ(circleRadius3Points(&cu, &cw, &cv, p[0], p[1], p[2], &r2), 0);
    EXPECT_NEAR(r2, radius, 1e-6);
  }
  EXPECT_LE(skipped, 2) << "seed 17";
}

TEST(Circle3Points, Sagitta) {
  const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
  // The arc from a through b to c is a half circle, so its sagitta equals the radius, 1.
  EXPECT_NEAR(arcSagitta3Points(nullptr, nullptr, nullptr, a, b, c), 1.0, 1e-9);  // half circle: R
  const double m[3] = {std::sqrt(0.5), std::sqrt(0.5), 0};
  // For the quarter arc through m at 45 degrees, the chord midpoint lies sqrt(0.5) from the
  // centre. The sagitta is therefore 1 - sqrt(0.5), about 0.293.
  EXPECT_NEAR(arcSagitta3Points(nullptr, nullptr, nullptr, a, m, b), 1 - std::sqrt(0.5), 1e-12);

  // Along a direction: the sagitta scaled by |dir . (p1 - centre) / R|.
  const double along[3] = {0.6, 0.8, 0};
  // The centre is the origin and R = 1, so the factor is 0.6 * 0.7071 + 0.8 * 0.7071, about 0.990.
  const double expected = (1 - std::sqrt(0.5)) * std::fabs(0.6 * m[0] + 0.8 * m[1]);
  EXPECT_NEAR(arcDeviationAlongDir(nullptr, nullptr, nullptr, a, m, b, along), expected, 1e-12);
  const double perp[3] = {-m[1], m[0], 0};
  // perp is orthogonal to m - centre, so the factor and the deviation are 0.
  EXPECT_NEAR(arcDeviationAlongDir(nullptr, nullptr, nullptr, a, m, b, perp), 0.0, 1e-12);
}

}  // namespace
}  // namespace kx
