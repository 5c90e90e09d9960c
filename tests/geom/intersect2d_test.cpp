/*
 * Checks the 2D intersection routines with table-driven cases. Each row holds two segments, or a
 * segment and a circle, along with the expected return code and the expected point, and the loop
 * compares the point only when that code says one was written. lineLineIntersect2D treats its
 * inputs as unbounded lines, while segmentIntersect2D also respects segment ends and reports
 * collinear overlap as -1. The line-circle tests cover the tangent band and ordering by x, plus
 * randomly directed lines from a fixed seed, so a failing case number can be reproduced.
 */
#include "geom/intersect2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geom/tolerances.h"

namespace kx {
namespace {

// Builds a circle with centre (cx, cy) and radius r; the four-value member in between is always
// zero here, and no test varies it.
Circle2D circle(double cx, double cy, double r) { return Circle2D{cx, cy, {0, 0, 0, 0}, r}; }

// One table row; out is compared only for results that produce a point, so rows with no point
// leave it as {}.
struct SegCase {
  const char* name;
  Segment2D s1, s2;
  int result;
  double out[2];
};

TEST(Intersect2D, LineLine) {
  // Here the segments are read as infinite lines, so "lines meet outside" expects x = 2 beyond the
  // first segment's end. The zero-length first segment 1e-6 above the x-axis still counts as on
  // the line and gives back its own position.
  const SegCase cases[] = {
      {"crossing", {0, 0, 1, 0}, {0.5, -1, 0.5, 1}, 1, {0.5, 0}},
      {"parallel", {0, 0, 1, 0}, {0, 1, 1, 1}, 0, {}},
      {"same line", {0, 0, 1, 0}, {2, 0, 3, 0}, -1, {}},
      {"lines meet outside", {0, 0, 1, 0}, {2, -1, 2, 1}, 1, {2, 0}},
      {"point on line", {0.5, 1e-6, 0.5, 1e-6}, {0, 0, 1, 0}, 1, {0.5, 1e-6}},
  };
  for (const SegCase& c : cases) {
    double out[2] = {0, 0};
    EXPECT_EQ(lineLineIntersect2D(c.s1, c.s2, out), c.result) << c.name;
    // Only result 1 writes a point; 0 (parallel) and -1 (same line) leave nothing to compare.
    if (c.result == 1) {
      EXPECT_NEAR(out[0], c.out[0], 1e-12) << c.name;
      EXPECT_NEAR(out[1], c.out[1], 1e-12) << c.name;
    }
  }
}

TEST(Intersect2D, Segments) {
  // The first row is the same pair as "lines meet outside" above, now 0 because the segments stop
  // short. A 5e-5 gap still counts as touching and returns the second segment's start, while a
  // 1e-3 gap gives 0. Both overlap rows expect out = (0, 0), which is the first segment's start in
  // each.
  const SegCase cases[] = {
      {"lines cross, segments apart", {0, 0, 1, 0}, {2, -1, 2, 1}, 0, {}},
      {"end to end, low end of second", {0, 0, 1, 0}, {1, 0, 2, 0}, 1, {1, 0}},
      {"end to end, low end of first", {1, 0, 2, 0}, {0, 0, 1, 0}, 1, {1, 0}},
      {"overlap", {0, 0, 2, 0}, {1, 0, 3, 0}, -1, {0, 0}},
      {"gap below coarse tolerance", {0, 0, 1, 0}, {1.00005, 0, 2, 0}, 1, {1.00005, 0}},
      {"collinear apart", {0, 0, 1, 0}, {1.001, 0, 2, 0}, 0, {}},
      {"vertical overlap on y", {0, 0, 0, 2}, {0, 3, 0, 1}, -1, {0, 0}},
      {"vertical touch", {0, 0, 0, 1}, {0, 2, 0, 1}, 1, {0, 1}},
      {"crossing", {0, 0, 2, 2}, {0, 2, 2, 0}, 1, {1, 1}},
      {"point-like on segment", {0.5, 1e-6, 0.5, 1e-6}, {0, 0, 1, 0}, 1, {0.5, 1e-6}},
      {"point-like off segment", {0.5, 1e-3, 0.5, 1e-3}, {0, 0, 1, 0}, 0, {}},
      {"both point-like", {1, 1, 1, 1}, {1 + 5e-6, 1, 1 + 5e-6, 1}, 1, {1, 1}},
  };
  for (const SegCase& c : cases) {
    // Seeding out with 9 makes a call that returns nonzero without writing the point fail the
    // comparison.
    double out[2] = {9, 9};
    EXPECT_EQ(segmentIntersect2D(c.s1, c.s2, out), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_NEAR(out[0], c.out[0], 1e-12) << c.name;
      EXPECT_NEAR(out[1], c.out[1], 1e-12) << c.name;
    }
  }
}

// Two ordinary segments give 0, since neither is point-like. The dot 3e-6 above the first segment
// gives 1, and its coordinate is compared exactly.
TEST(Intersect2D, DegenerateNeitherPointLike) {
  const Segment2D a{0, 0, 1, 0}, b{0, 0, 0, 1};
  double out[2];
  EXPECT_EQ(degenerateSegmentIntersect2D(a, b, out), 0);
  const Segment2D dot{0.5, 3e-6, 0.5, 3e-6};
  EXPECT_EQ(degenerateSegmentIntersect2D(a, dot, out), 1);
  EXPECT_EQ(out[1], 3e-6);  // the point-like segment's start
}

// Circle at (0, 0.5) with radius 1 against y = 0: x² + 0.25 = 1, so x = ±sqrt(0.75) ≈ ±0.866, and
// p1 must hold the negative root.
TEST(Intersect2D, LineCircleTwoPointsSmallerXFirst) {
  const Segment2D line{0, 0, 1, 0};
  double p1[2], p2[2];
  ASSERT_EQ(lineCircleIntersect2D(line, circle(0, 0.5, 1), p1, p2), 2);
  EXPECT_NEAR(p1[0], -std::sqrt(0.75), 1e-12);
  EXPECT_NEAR(p2[0], std::sqrt(0.75), 1e-12);
  EXPECT_NEAR(p1[1], 0.0, 1e-12);
}

// Centre 1 + 5e-6 above the line with radius 1 misses by 5e-6 yet yields one tangent point at the
// foot (0.3, 0); a miss of 2e-5 yields 0. A segment only 1e-6 long gives 0 even though it passes
// through the centre.
TEST(Intersect2D, LineCircleTangentBand) {
  const Segment2D line{0, 0, 1, 0};
  double p1[2], p2[2];
  EXPECT_EQ(lineCircleIntersect2D(line, circle(0.3, 1 + 0.5e-5, 1), p1, p2), 1);
  EXPECT_NEAR(p1[0], 0.3, 1e-12);
  EXPECT_NEAR(p1[1], 0.0, 1e-12);
  EXPECT_EQ(lineCircleIntersect2D(line, circle(0.3, 1 + 2e-5, 1), p1, p2), 0);
  const Segment2D dot{0, 0, 1e-6, 0};
  EXPECT_EQ(lineCircleIntersect2D(dot, circle(0, 0, 1), p1, p2), 0);
}

TEST(Intersect2D, LineCircleAnyDirectionLiesOnBoth) {
  // Random segments across a circle: both points on the circle and on the line, smaller x first.
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> u(-1, 1);
  const double cx = 3, cy = -2, r = 2.5;
  // Each origin lies within 1.5 of the centre per axis, at most about 2.12 away, which is less
  // than r = 2.5, so every line crosses the circle and n must be 2.
  for (int i = 0; i < 300; ++i) {
    const double ang = kPi * u(rng);
    const double ox = cx + 1.5 * u(rng), oy = cy + 1.5 * u(rng);
    // Include nearly horizontal and nearly vertical lines.
    const double dx = i % 10 == 0 ? 1 : (i % 10 == 1 ? 3e-6 : std::cos(ang));
    const double dy = i % 10 == 0 ? 3e-6 : (i % 10 == 1 ? 1 : std::sin(ang));
    const Segment2D line{ox - 5 * dx, oy - 5 * dy, ox + 5 * dx, oy + 5 * dy};
    double p1[2], p2[2];
    const int n = lineCircleIntersect2D(line, circle(cx, cy, r), p1, p2);
    ASSERT_EQ(n, 2) << "seed 21 case " << i;
    for (const double* p : {p1, p2}) {
      EXPECT_NEAR(std::hypot(p[0] - cx, p[1] - cy), r, 1e-4) << "seed 21 case " << i;
      EXPECT_LT(pointLineDistance2D(p[0], p[1], line), 1e-4) << "seed 21 case " << i;
    }
    // The 1e-5 slack allows for nearly vertical lines, whose two x values almost coincide.
    EXPECT_LE(p1[0], p2[0] + 1e-5);
  }
}

TEST(Intersect2D, NearlyHorizontalFarFromOriginStaysOnLine) {
  // Slope below the horizontal band, far along x: the points still lie on the line.
  const Segment2D line{1000, 0, 1001, 9e-6};
  double p1[2], p2[2];
  // Demands 1e-9 here, much tighter than the random test's 1e-4, at x near 1000 where cancellation
  // would show.
  ASSERT_EQ(lineCircleIntersect2D(line, circle(1000.5, 0, 1), p1, p2), 2);
  EXPECT_LT(pointLineDistance2D(p1[0], p1[1], line), 1e-9);
  EXPECT_LT(pointLineDistance2D(p2[0], p2[1], line), 1e-9);
}

// Expected codes: 2 for two crossings, 1 when only one lies on the segment, 0 for none, and -1 for
// a tangent point inside the segment, with the first point in pts[0]. The last row lies on a line
// through the centre but wholly outside the circle.
TEST(Intersect2D, SegmentCircleClassify) {
  struct Case {
    Segment2D seg;
    Circle2D c;
    int result;
    double first[2];
  };
  const Case cases[] = {
      {{0, 0, 5, 0}, circle(0, 0, 1), 1, {1, 0}},    // the other crossing lies before the start
      {{-5, 0, 0, 0}, circle(0, 0, 1), 1, {-1, 0}},  // only the first
      {{-5, 0, 5, 0}, circle(0, 0, 1), 2, {-1, 0}}, {{2, 0, 5, 0}, circle(0, 0, 1), 0, {}},
      {{-5, 1, 5, 1}, circle(0, 0, 1), -1, {0, 1}},  // touching inside the segment
      {{3, 1, 5, 1}, circle(0, 0, 1), 0, {}},        // touching outside it
      {{0, 3, 0, 4}, circle(0, 0, 1), 0, {}},
  };
  for (const Case& c : cases) {
    // Filled with 9 so points that are never written cannot pass by chance.
    double pts[2][2] = {{9, 9}, {9, 9}};
    EXPECT_EQ(segmentCircleClassify2D(c.seg, c.c, pts), c.result) << c.seg.x1 << "," << c.seg.y1;
    if (c.result != 0) {
      EXPECT_NEAR(pts[0][0], c.first[0], 1e-9);
      EXPECT_NEAR(pts[0][1], c.first[1], 1e-9);
    }
    if (c.result == 2) {
      // For two crossings, the second point's x is 1 in the only such row.
      EXPECT_NEAR(pts[1][0], 1.0, 1e-9);
    }
  }
}

}  // namespace
}  // namespace kx
