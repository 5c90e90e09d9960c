/*
 * Checks the box helpers: point outcodes and squared distances, overlap of two boxes, widening by
 * points and by other boxes, inflation, the largest absolute coordinate, and the Euclidean box of
 * a homogeneous box. Flat boxes list all minima, then all maxima, as in kUnitBox3. Fixed tables
 * pin exact results. The random tests use fixed seeds, print them on failure, and compare against
 * a reference built by clamping each coordinate into the box.
 */
#include "geom/box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace kx {
namespace {

const double kUnitBox3[6] = {0, 0, 0, 1, 1, 1};

// The table implies one bit per side: below the minimum sets 0x1 and above the maximum sets 0x10
// for x, and y uses the same bits shifted by 8. So (3, 2) is right of and above the box, giving
// 0x10 | 0x1000 = 0x1010. Points on the boundary, including -0.0 on xmin, count as inside.
TEST(BoxOutcode, TwoDimensionalBitsAndBoundsInside) {
  const double box[4] = {0, 0, 2, 1};
  struct Case {
    double x, y;
    std::uint32_t code;
  } cases[] = {
      {0, 0.5, 0},      // on xmin
      {2, 1, 0},        // on the max corner
      {-1, -1, 0x101},  // left and below
      {3, 0.5, 0x10},  {1, 2, 0x1000}, {3, 2, 0x1010}, {-0.0, 0.0, 0},
  };
  for (const Case& c : cases) {
    const double p[2] = {c.x, c.y};
    EXPECT_EQ(box2Outcode(box, p), c.code) << c.x << ", " << c.y;
  }
}

// Squared distance to a box against the clamped nearest point, and the outcode per axis.
TEST(BoxPointDistance, FaceEdgeCornerAndInside) {
  // The z axis continues the pattern, with 0x10000 below and 0x100000 above. Distances sum the
  // squared excess on each axis, so (0.5, -2, 3) is 2 below in y and 2 above in z, giving 4 + 4 =
  // 8.
  struct Case {
    double p[3];
    std::uint32_t code;
    double distSq;
  } cases[] = {
      {{-1, -1, -1}, 0x10101, 3.0},    // corner
      {{0.5, 0.5, 2}, 0x100000, 1.0},  // face
      {{2, 2, 0.5}, 0x1010, 2.0},      // edge
      {{0.5, -2, 3}, 0x100100, 8.0},   // edge, mixed sides
      {{0.3, 0.7, 0.1}, 0, 0.0},       // inside
      {{1, 1, 1}, 0, 0.0},             // on a corner
  };
  for (const Case& c : cases) {
    double d = -1;
    // box3PointDistSq returns the same outcode as box3Outcode and writes the squared distance
    // through its last argument; d starts at -1 so a result that is never written fails the check.
    EXPECT_EQ(box3PointDistSq(kUnitBox3, c.p, &d), c.code);
    EXPECT_DOUBLE_EQ(d, c.distSq);
    EXPECT_EQ(box3Outcode(kUnitBox3, c.p), c.code);
  }
}

TEST(BoxPointDistance, MatchesClampedNearestPointOnRandomPoints) {
  const unsigned seed = 20240611;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  const double box[6] = {-1, 0, 0.5, 1, 2, 1.5};
  for (int k = 0; k < 500; ++k) {
    const double p[3] = {u(rng), u(rng), u(rng)};
    double expect = 0;
    for (int i = 0; i < 3; ++i) {
      const double q = std::clamp(p[i], box[i], box[3 + i]);
      expect += (p[i] - q) * (p[i] - q);
    }
    double d = -1;
    const std::uint32_t code = box3PointDistSq(box, p, &d);
    ASSERT_NEAR(d, expect, 1e-12) << "seed " << seed << " k " << k;
    ASSERT_EQ(code == 0, expect == 0.0) << "seed " << seed << " k " << k;
  }
}

TEST(BoxOverlap, TouchingCountsAsOverlap) {
  struct Case {
    double a[4], b[4];
    int expect;
  } cases[] = {
      {{0, 0, 1, 1}, {1, 0, 2, 1}, 1},                                              // shared edge
      {{0, 0, 1, 1}, {1, 1, 2, 2}, 1},                                              // shared corner
      {{0, 0, 1, 1}, {0.2, 0.2, 0.4, 0.4}, 1}, {{0, 0, 1, 1}, {1.01, 0, 2, 1}, 0},  // right of a
      {{0, 0, 1, 1}, {-2, 0, -0.01, 1}, 0},                                         // left of a
      {{0, 0, 1, 1}, {0, 1.01, 1, 2}, 0},                                           // above
      {{0, 0, 1, 1}, {0, -2, 1, -0.01}, 0},                                         // below
  };
  for (const Case& c : cases) {
    // box2Overlap takes four pointers per box rather than a flat array. Each case runs in both
    // orders to show that the result does not depend on which box comes first.
    const double* a[4] = {&c.a[0], &c.a[1], &c.a[2], &c.a[3]};
    const double* b[4] = {&c.b[0], &c.b[1], &c.b[2], &c.b[3]};
    EXPECT_EQ(box2Overlap(a, b), c.expect);
    EXPECT_EQ(box2Overlap(b, a), c.expect);
  }
}

TEST(BoxWidening, InvertedBoxTakesOnlyTheMinimumFromOnePoint) {
  double mn[3] = {1e300, 1e300, 1e300};
  double mx[3] = {-1e300, -1e300, -1e300};
  const double p[3] = {1, 2, 3};
  // Starting from an inverted box, one point lowers every minimum to the point but leaves each
  // maximum at -1e300.
  EXPECT_EQ(boxAddPoint(mn, mx, p, 3), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(mn[i], p[i]);
    EXPECT_EQ(mx[i], -1e300);
  }
}

TEST(BoxWidening, PointPtrsSeedFromFirstAndAcceptOneCorner) {
  const double a[2] = {1, 5}, b[2] = {-2, 7}, c[2] = {3, 6};
  const double* pts[3] = {a, b, c};
  double mn[2], mx[2];
  ASSERT_EQ(boxOfPointPtrs(pts, 3, 2, mn, mx), 0);
  EXPECT_EQ(mn[0], -2);
  EXPECT_EQ(mn[1], 5);
  EXPECT_EQ(mx[0], 3);
  EXPECT_EQ(mx[1], 7);

  // The 99 seeds lie above every point, yet the result is 3 and 7, so the output is overwritten
  // from the first point rather than merged with its earlier contents; a null minimum is simply
  // skipped.
  double onlyMax[2] = {99, 99};
  ASSERT_EQ(boxOfPointPtrs(pts, 3, 2, nullptr, onlyMax), 0);
  EXPECT_EQ(onlyMax[0], 3);
  EXPECT_EQ(onlyMax[1], 7);

  double untouched[2] = {42, 42};
  EXPECT_EQ(boxOfPointPtrs(pts, 0, 2, untouched, untouched), -1);
  EXPECT_EQ(boxOfPointPtrs(pts, 3, 0, untouched, untouched), -1);
  EXPECT_EQ(untouched[0], 42);
  EXPECT_EQ(untouched[1], 42);
}

TEST(BoxWidening, PackedUnionInflateAndMaxAbs) {
  double box[4] = {0, 0, 1, 1};
  const double p[2] = {2, -1};
  boxAddPointPacked(box, p, 2);
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[1], -1);
  EXPECT_EQ(box[2], 2);
  EXPECT_EQ(box[3], 1);

  const double other[4] = {-3, 0.5, 0.5, 4};
  boxUnion(box, other, 2);
  const double expect[4] = {-3, -1, 2, 4};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(box[i], expect[i]);
  // boxMaxAbs takes the minimum and maximum separately and returns the largest absolute
  // coordinate, here 4 from the y maximum.
  EXPECT_EQ(boxMaxAbs(box, box + 2, 2), 4.0);

  // A negative tolerance widens like a positive one.
  boxInflate(box, box + 2, 2, -0.5);
  const double inflated[4] = {-3.5, -1.5, 2.5, 4.5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(box[i], inflated[i]);

  const double zero[3] = {0, 0, 0};
  EXPECT_EQ(boxMaxAbs(zero, zero, 3), 0.0);
}

TEST(HomogeneousBox, ProjectsTheSixteenCorners) {
  // With every x, y and z in [1, 2] and w in [1, 2], the projected extremes are 1 / 2 = 0.5 and 2
  // / 1 = 2.
  double hmin[4] = {1, 1, 1, 1}, hmax[4] = {2, 2, 2, 2};
  double mn[3], mx[3];
  ASSERT_EQ(boxOfHomogeneousBox({hmin, hmax}, {mn, mx}), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(mn[i], 0.5);
    EXPECT_DOUBLE_EQ(mx[i], 2.0);
  }
}

TEST(HomogeneousBox, EnclosesProjectedSamplesOfTheBox) {
  const unsigned seed = 7;
  std::mt19937 rng(seed);
  double hmin[4] = {-2, 1, -5, 0.5}, hmax[4] = {3, 4, -1, 2};
  double mn[3], mx[3];
  ASSERT_EQ(boxOfHomogeneousBox({hmin, hmax}, {mn, mx}), 0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int k = 0; k < 500; ++k) {
    double q[4];
    for (int i = 0; i < 4; ++i) q[i] = hmin[i] + u(rng) * (hmax[i] - hmin[i]);
    for (int i = 0; i < 3; ++i) {
      ASSERT_GE(q[i] / q[3], mn[i] - 1e-12) << "seed " << seed;
      ASSERT_LE(q[i] / q[3], mx[i] + 1e-12) << "seed " << seed;
    }
  }
  // Tight: the extremes come from x / w with x and w at their bounds.
  EXPECT_DOUBLE_EQ(mn[0], -2 / 0.5);
  EXPECT_DOUBLE_EQ(mx[0], 3 / 0.5);
  // z lies in [-5, -1], all negative, so the minimum -10 divides by the smallest w and the maximum
  // -0.5 divides by the largest w.
  EXPECT_DOUBLE_EQ(mn[2], -5 / 0.5);
  EXPECT_DOUBLE_EQ(mx[2], -1 / 2.0);
}

// Regression: a w range through 0 used to divide by zero and report an infinite box as success.
TEST(HomogeneousBox, RejectsWeightsTouchingZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double ws[][2] = {{0, 1}, {-1, 1}, {-1, 0}, {0, 0}, {nan, 1}};
  for (const auto& w : ws) {
    double hmin[4] = {1, 1, 1, w[0]}, hmax[4] = {2, 2, 2, w[1]};
    // The outputs are seeded with 7 and 8 so the checks below prove that a rejected range writes
    // nothing.
    double mn[3] = {7, 7, 7}, mx[3] = {8, 8, 8};
    EXPECT_EQ(boxOfHomogeneousBox({hmin, hmax}, {mn, mx}), -1) << w[0] << " " << w[1];
    EXPECT_EQ(mn[0], 7);
    EXPECT_EQ(mx[0], 8);
  }
}

}  // namespace
}  // namespace kx
