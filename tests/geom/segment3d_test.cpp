/*
 * Tests 3D segment geometry: nearest points on segments and on polylines given as flat xyz
 * triples, both in full 3D and measured in XY only, segment-to-segment distance with its closest
 * pair, a crossing test for the XY projections, and segment-plane and plane-plane intersections.
 * Distances come back as return values with the nearest points written to caller arrays. One test
 * compares the segment distance with a dense sampling of both segments.
 */
#include "geom/segment3d.h"

#include <gtest/gtest.h>

#include "tests/geom/geom_expect.h"

#include <cmath>
#include <random>

#include "geom/vec3.h"

namespace kx {
namespace {

using test::expectVec;
using test::kPi;

TEST(Segment3D, NearestPoint) {
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
  struct Case {
    double p[3];
    double d;
    double q[3];
  };
  // The nearest point is clamped to the ends: (12,0,1) is nearest to (10,0,0), at distance
  // sqrt(2^2 + 1^2) = sqrt(5).
  const Case cases[] = {
      {{5, 3, 0}, 3, {5, 0, 0}},
      {{-2, 0, 0}, 2, {0, 0, 0}},
      {{5, 0, 0}, 0, {5, 0, 0}},
      {{12, 0, 1}, std::sqrt(5.0), {10, 0, 0}},
  };
  for (const Case& c : cases) {
    double q[3];
    EXPECT_NEAR(segmentNearestPoint(a, b, c.p, q), c.d, 1e-12);
    expectVec(q, c.q[0], c.q[1], c.q[2]);
  }
  // Far along a long segment a small distance is still measured precisely.
  const double far0[3] = {1e4, 0, 0}, far1[3] = {2e4, 0, 0}, p[3] = {1.5e4, 1e-6, 0};
  double q[3];
  // 1e-6 off the axis at x = 15000 must still come out within 1e-12.
  EXPECT_NEAR(segmentNearestPoint(far0, far1, p, q), 1e-6, 1e-12);
}

TEST(Segment3D, NearestPointXY) {
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 10}, p[3] = {5, 3, 100};
  double q[3];
  // Distance is measured in XY only, but q lies on the 3D segment: halfway along, (5,0,5),
  // whatever the height of p.
  EXPECT_NEAR(segmentNearestPointXY(a, b, p, q), 3.0, 1e-12);
  expectVec(q, 5, 0, 5);
  const double beyond[3] = {-4, 3, 0};
  EXPECT_NEAR(segmentNearestPointXY(a, b, beyond, q), 5.0, 1e-12);
  expectVec(q, 0, 0, 0);
}

TEST(Segment3D, PointArrayNearest) {
  // Three vertices as flat xyz triples; the index reports the end vertex of the segment that won,
  // 2 for the segment from vertex 1 to vertex 2.
  const double pts[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  double q[3];
  int idx = -1;
  const double p1[3] = {1.5, 1, 0};
  EXPECT_NEAR(pointArrayNearestPoint(pts, 3, p1, q, &idx), 1.0, 1e-12);
  expectVec(q, 1.5, 0, 0);
  EXPECT_EQ(idx, 2);
  const double p2[3] = {1, 1, 0};  // both segments at distance 1: the first wins
  EXPECT_NEAR(pointArrayNearestPoint(pts, 3, p2, q, &idx), 1.0, 1e-12);
  expectVec(q, 1, 0, 0);
  EXPECT_EQ(idx, 1);
  // A single vertex gives the distance to that point.
  EXPECT_NEAR(pointArrayNearestPoint(pts + 3, 1, p2, q, &idx), 1.0, 1e-12);
  expectVec(q, 1, 0, 0);
  EXPECT_EQ(idx, 1);
  q[0] = 42;
  idx = 42;
  // With no vertices the result is 0 and the outputs are left untouched.
  EXPECT_EQ(pointArrayNearestPoint(pts, 0, p2, q, &idx), 0.0);
  EXPECT_EQ(q[0], 42.0);
  EXPECT_EQ(idx, 42);

  const double raised[9] = {0, 0, 0, 1, 0, 5, 2, 0, 10};
  const double p3[3] = {1.5, 2, -50};
  // In XY the point is 2 from the polyline; q takes the interpolated height, halfway from 5 to 10,
  // i.e. 7.5.
  EXPECT_NEAR(pointArrayNearestPointXY(raised, 3, p3, q, &idx), 2.0, 1e-12);
  expectVec(q, 1.5, 0, 7.5);
  EXPECT_EQ(idx, 2);
}

TEST(Segment3D, SegmentSegmentDistance) {
  {
    // The XY projections cross at (1,0), so the crossing test returns 1 and the distance is the
    // height gap 1 at that spot.
    const double a0[3] = {0, 0, 0}, a1[3] = {2, 0, 0}, b0[3] = {1, -1, 1}, b1[3] = {1, 1, 1};
    double qa[3], qb[3];
    EXPECT_EQ(segmentSegmentCrossing(a0, a1, b0, b1, qa, qb), 1);
    EXPECT_NEAR(segmentSegmentDistance(a0, a1, b0, b1, qa, qb), 1.0, 1e-12);
    expectVec(qa, 1, 0, 0);
    expectVec(qb, 1, 0, 1);
  }
  {
    // Parallel segments do not cross; among the equal pairs the starts are reported.
    const double a0[3] = {0, 0, 0}, a1[3] = {1, 0, 0}, b0[3] = {0, 1, 0}, b1[3] = {1, 1, 0};
    double qa[3], qb[3];
    EXPECT_EQ(segmentSegmentCrossing(a0, a1, b0, b1, qa, qb), 0);
    EXPECT_NEAR(segmentSegmentDistance(a0, a1, b0, b1, qa, qb), 1.0, 1e-12);
    expectVec(qa, 0, 0, 0);
    expectVec(qb, 0, 1, 0);
  }
  {
    // Skew, no crossing in projection: an end to the other segment.
    const double a0[3] = {0, 0, 0}, a1[3] = {1, 0, 0}, b0[3] = {3, -1, 2}, b1[3] = {3, 1, 2};
    double qa[3], qb[3];
    EXPECT_NEAR(segmentSegmentDistance(a0, a1, b0, b1, qa, qb), std::sqrt(8.0), 1e-12);
    expectVec(qa, 1, 0, 0);
    expectVec(qb, 3, 0, 2);
  }
}

// The distance can never exceed the best sample, and with 201 samples per segment the best sample
// stays within 0.05 of it.
TEST(Segment3D, SegmentSegmentDistanceAgainstSampling) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(-3, 3);
  for (int i = 0; i < 100; ++i) {
    double a0[3], a1[3], b0[3], b1[3];
    for (int j = 0; j < 3; ++j) {
      a0[j] = u(rng);
      a1[j] = u(rng);
      b0[j] = u(rng);
      b1[j] = u(rng);
    }
    double qa[3], qb[3];
    const double d = segmentSegmentDistance(a0, a1, b0, b1, qa, qb);
    // The returned distance must match the distance between the two reported points.
    EXPECT_NEAR(vec3Distance(qa, qb), d, 1e-9) << "seed 23 case " << i;
    double best = 1e30;
    for (int s = 0; s <= 200; ++s)
      for (int t = 0; t <= 200; ++t) {
        double pa[3], pb[3];
        for (int j = 0; j < 3; ++j) {
          pa[j] = a0[j] + (a1[j] - a0[j]) * s / 200.0;
          pb[j] = b0[j] + (b1[j] - b0[j]) * t / 200.0;
        }
        best = std::min(best, vec3Distance(pa, pb));
      }
    EXPECT_LE(d, best + 1e-9) << "seed 23 case " << i;
    EXPECT_GE(d, best - 0.05) << "seed 23 case " << i;
  }
}

TEST(Segment3D, SegmentPlane) {
  const double o[3] = {0, 0, 0}, n[3] = {0, 0, 1};
  struct Case {
    double seg[6];
    int result;
    double z;
  };
  // Segments are (x0,y0,z0,x1,y1,z1) against the plane z = 0; a start 1e-6 above the plane still
  // counts as meeting it, and a segment lying in the plane counts as parallel.
  const Case cases[] = {
      {{0, 0, -1, 0, 0, 1}, 1, 0},   {{0, 0, 1, 0, 0, 2}, 0, 0},  // does not reach
      {{0, 0, 1e-6, 0, 0, 2}, 1, 0},                              // within the tolerance before the start
      {{0, 0, 0, 1, 0, 0}, 0, 0},                                 // in the plane: parallel
      {{0, 0, 0, 0, 0, 5e-6}, 0, 0},                              // too short
  };
  for (const Case& c : cases) {
    double out[3] = {9, 9, 9};
    EXPECT_EQ(segmentPlaneIntersect(o, n, c.seg, out), c.result) << c.seg[2];
    if (c.result) {
      EXPECT_NEAR(out[2], c.z, 1e-12);
    }
  }
  // Plane through (1,1,1) with normal (1,1,1); the diagonal from the origin meets it at (1,1,1).
  const double tilted[3] = {1, 1, 1}, seg[6] = {0, 0, 0, 3, 3, 3}, pp[3] = {1, 1, 1};
  double out[3];
  ASSERT_EQ(segmentPlaneIntersect(pp, tilted, seg, out), 1);
  expectVec(out, 1, 1, 1);
}

TEST(Segment3D, PlanePlane) {
  const double pa[3] = {0, 0, 0}, na[3] = {0, 0, 1}, pb[3] = {1, 0, 0}, nb[3] = {1, 0, 0};
  double p[3], d[3];
  // The line of z = 0 and x = 1 runs along (0,0,1) x (1,0,0) = (0,1,0).
  ASSERT_EQ(planePlaneIntersect(pa, na, pb, nb, p, d), 1);
  expectVec(d, 0, 1, 0);
  expectVec(p, 1, 0, 0);  // solved with y = 0

  const double pc[3] = {0, 0, 5};
  // Parallel planes have no line.
  EXPECT_EQ(planePlaneIntersect(pa, na, pc, na, p, d), 0);

  // General planes: the point lies on both, the direction in both.
  const double qa[3] = {1, 2, 3}, ma[3] = {1, -2, 0.5}, qb[3] = {-1, 0, 4}, mb[3] = {0.3, 1, 2};
  ASSERT_EQ(planePlaneIntersect(qa, ma, qb, mb, p, d), 1);
  double r[3];
  vec3Sub(p, qa, r);
  EXPECT_NEAR(vec3Dot(r, ma), 0, 1e-12);
  vec3Sub(p, qb, r);
  EXPECT_NEAR(vec3Dot(r, mb), 0, 1e-12);
  EXPECT_NEAR(vec3Dot(d, ma), 0, 1e-12);
  EXPECT_NEAR(vec3Dot(d, mb), 0, 1e-12);
  EXPECT_NEAR(vec3Length(d), 1, 1e-12);
}

}  // namespace
}  // namespace kx
