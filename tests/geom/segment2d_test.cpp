/*
 * Tests 2D segment geometry: contour orientation and closure, polar and turning angles,
 * point-in-polygon, oriented angles at a vertex, turn sense, unit directions and normals,
 * point-on-segment tests, distances and small vector helpers. The contour helper closes a point
 * list into segments that share ends, and the two unit squares it produces serve as the
 * counterclockwise and clockwise fixtures. Many cases sit on either side of a tolerance to show
 * where the functions switch between results.
 */
#include "geom/segment2d.h"

#include <gtest/gtest.h>

#include "tests/geom/geom_expect.h"

#include <cmath>
#include <random>
#include <vector>

namespace kx {
namespace {

using test::expectVec;
using test::kPi;

// The modulo wraps the last point back to the first, so the contour is closed.
std::vector<Segment2D> contour(const std::vector<std::pair<double, double>>& pts) {
  std::vector<Segment2D> segs;
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % pts.size()];
    segs.push_back({a.first, a.second, b.first, b.second});
  }
  return segs;
}

const std::vector<Segment2D> kSquareCcw = contour({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
const std::vector<Segment2D> kSquareCw = contour({{0, 0}, {0, 1}, {1, 1}, {1, 0}});

TEST(Segment2D, OrientationAndClosure) {
  EXPECT_EQ(polygonOrientation2D(kSquareCcw.data(), 4), 1);
  EXPECT_EQ(polygonOrientation2D(kSquareCw.data(), 4), -1);
  EXPECT_EQ(polygonOrientation2D(kSquareCcw.data(), 1), 0);
  // Area 0.5 * |(1,0) x (2,1e-6)| = 5e-7, small enough to be reported as no orientation.
  const auto sliver = contour({{0, 0}, {1, 0}, {2, 1e-6}});
  EXPECT_EQ(polygonOrientation2D(sliver.data(), 3), 0);

  EXPECT_EQ(segmentContourIsClosed(kSquareCcw.data(), 4), 1);
  EXPECT_EQ(segmentContourIsClosed(kSquareCcw.data(), 3), 0);
  std::vector<Segment2D> nearly = kSquareCcw;
  // The final end is moved 0.9e-5 away from the start and still counts as closed; 1e-5 away it no
  // longer does.
  nearly[3].x2 = 0.9e-5;
  EXPECT_EQ(segmentContourIsClosed(nearly.data(), 4), 1);
  nearly[3].x2 = 1e-5;
  EXPECT_EQ(segmentContourIsClosed(nearly.data(), 4), 0);
  EXPECT_EQ(segmentContourIsClosed(nearly.data(), 0), 0);
}

TEST(Segment2D, PolarAndTurnAngles) {
  // Results lie in [0, 2 pi): the argument pair (1,0) gives a quarter turn, (0,-1) a half and
  // (-1,0) three quarters; a vector of length about 1.4e-14 gives 0.
  EXPECT_DOUBLE_EQ(polarAngle2D(0, -1), kPi);
  EXPECT_DOUBLE_EQ(polarAngle2D(-1, 0), 1.5 * kPi);
  EXPECT_EQ(polarAngle2D(-1e-14, 1e-14), 0.0);
  EXPECT_DOUBLE_EQ(polarAngle2D(1, 0), 0.5 * kPi);
  EXPECT_NEAR(polarAngle2D(-1, 1), 1.75 * kPi, 1e-15);

  struct Case {
    double p[6];
    double angle;
  };
  // Signed turn from direction p0->p1 to direction p1->p2, left positive, taken as the shortest
  // value so a crossing of the axis gives 2e-3 rather than nearly 2 pi; a full reversal gives 0,
  // not pi.
  const Case cases[] = {
      {{0, 0, 1, 0, 1, 1}, 0.5 * kPi},    // left quarter turn
      {{0, 0, 1, 0, 1, -1}, -0.5 * kPi},  // right
      {{0, 0, 1, 0, 2, 0}, 0.0},          // straight on
      {{0, 0, 1, 0, 0, 0}, 0.0},          // reversal
      {{0, 0, 1, -1e-3, 2, 0}, 2e-3},     // across the positive x axis (2 pi to 0)
      {{0, 0, -1, -1e-3, -2, 0}, -2e-3},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(turnAngle2D(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5]), c.angle, 1e-9) << c.p[4] << "," << c.p[5];
}

TEST(Segment2D, PointInPolygon) {
  const double inside[2] = {0.5, 0.5}, outside[2] = {2, 0.5}, nearEdge[2] = {0.5, -0.01};
  // 1 inside a counterclockwise contour, -1 inside a clockwise one, 0 outside; a point 0.01 beyond
  // an edge is already outside.
  EXPECT_EQ(pointInPolygonByAngles(kSquareCcw.data(), 4, inside), 1);
  EXPECT_EQ(pointInPolygonByAngles(kSquareCw.data(), 4, inside), -1);
  EXPECT_EQ(pointInPolygonByAngles(kSquareCcw.data(), 4, outside), 0);
  EXPECT_EQ(pointInPolygonByAngles(kSquareCcw.data(), 4, nearEdge), 0);
  EXPECT_EQ(pointInPolygonByAngles(kSquareCcw.data(), 0, inside), 0);
  // A concave L: its notch is outside.
  const auto ell = contour({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
  const double notch[2] = {1.5, 1.5}, arm[2] = {0.5, 1.5};
  EXPECT_EQ(pointInPolygonByAngles(ell.data(), 6, notch), 0);
  EXPECT_EQ(pointInPolygonByAngles(ell.data(), 6, arm), 1);
}

TEST(Segment2D, OrientedAngle) {
  // Angle at vertex c from a to b: sense 1 measures counterclockwise, sense -1 gives 2 pi minus
  // that value.
  const double c[2] = {0, 0}, a[2] = {1, 0};
  struct Case {
    double b[2];
    double ccw;
  };
  const Case cases[] = {
      {{0, 1}, 0.5 * kPi},   {{-1, 0}, kPi},         {{0, -1}, 1.5 * kPi}, {{1, -1}, 1.75 * kPi},
      {{-1, 1}, 0.75 * kPi}, {{-1, -1}, 1.25 * kPi}, {{1, 1}, 0.25 * kPi},
  };
  for (const Case& k : cases) {
    double ang = -1;
    ASSERT_EQ(orientedAngle2D(a, c, k.b, 1, &ang), 1);
    EXPECT_NEAR(ang, k.ccw, 1e-7) << k.b[0] << "," << k.b[1];
    ASSERT_EQ(orientedAngle2D(a, c, k.b, -1, &ang), 1);
    EXPECT_NEAR(ang, 2 * kPi - k.ccw, 1e-7);
  }
  double ang = -1;
  for (int sense : {1, -1}) {
    // Identical rays give an angle near 0 in both senses, never a full turn.
    ASSERT_EQ(orientedAngle2D(a, c, a, sense, &ang), 1);
    EXPECT_LT(ang, 1e-7);  // not 2 pi
  }
  // A ray of zero length, a at c, returns 0 and sets the angle to 0.
  EXPECT_EQ(orientedAngle2D(c, c, a, 1, &ang), 0);
  EXPECT_EQ(ang, 0.0);
}

TEST(Segment2D, TurnSense) {
  const Segment2D s1{0, 0, 1, 0};
  struct Case {
    double deg;
    int sense;
  };
  // s2 turns by deg from s1: within 0.2 degrees counts as straight (0), a turn of 1 degree already
  // counts as left (1) or right (-1), and 179.8 or 180 count as a reversal (-2).
  const Case cases[] = {{0.2, 0}, {-0.2, 0}, {1, 1}, {-1, -1}, {90, 1}, {179.8, -2}, {180, -2}};
  for (const Case& c : cases) {
    const double a = c.deg * kPi / 180;
    const Segment2D s2{1, 0, 1 + std::cos(a), std::sin(a)};
    int sense = 99;
    ASSERT_EQ(segmentTurnSense2D(s1, s2, &sense), 1);
    EXPECT_EQ(sense, c.sense) << c.deg;
  }
  // A segment 5e-8 long has no usable direction.
  const Segment2D dot{1, 0, 1, 5e-8};
  int sense;
  EXPECT_EQ(segmentTurnSense2D(s1, dot, &sense), 0);
}

TEST(Segment2D, DirectionsAndNormals) {
  const Segment2D s{1, 1, 4, 5};
  double u[2] = {9, 9}, n[2];
  // (3,4)/5 = (0.6, 0.8). With 1 as last argument the normal is the left one (-0.8, 0.6); with 2
  // it is the right one.
  ASSERT_EQ(segmentUnitDir2D(s, u, 1), 1);
  EXPECT_NEAR(u[0], 0.6, 1e-15);
  EXPECT_NEAR(u[1], 0.8, 1e-15);
  ASSERT_EQ(segmentNormal2D(s, n, 2, 1), 1);
  EXPECT_NEAR(n[0], -0.8, 1e-15);
  EXPECT_NEAR(n[1], 0.6, 1e-15);
  ASSERT_EQ(segmentNormal2D(s, n, 2, 2), 1);
  EXPECT_NEAR(n[0], 0.8, 1e-15);
  // Too short: the call returns 0 and leaves the output untouched.
  const Segment2D tiny{0, 0, 5e-8, 0};
  u[0] = 9;
  EXPECT_EQ(segmentUnitDir2D(tiny, u, 1), 0);
  EXPECT_EQ(u[0], 9.0);
  EXPECT_EQ(segmentNormal2D(tiny, n, 1, 1), 0);
}

TEST(Segment2D, PointWithinSegmentProductTolerance) {
  struct Case {
    double p[2];
    Segment2D seg;
    int within;
  };
  const Case cases[] = {
      {{0.0011, 0}, {0, 0, 0.001, 0}, 1},  // product 1.1e-7 below the tolerance
      {{2.002, 0}, {0, 0, 2, 0}, 0},       // product 0.004004
      {{2.000004, 0}, {0, 0, 2, 0}, 1},    // equal to the end
      {{1, 0}, {0, 0, 2, 0}, 1},          {{-0.5, 0}, {0, 0, 2, 0}, 0},
      {{3e-6, 0}, {0, 0, 5e-6, 0}, 1},  // point-like segment
      {{2e-5, 0}, {0, 0, 5e-6, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(pointWithinSegment2D(c.p, c.seg), c.within) << c.p[0];
}

TEST(Segment2D, Distances) {
  const Segment2D s{0, 0, 10, 0};
  struct Case {
    double p[2];
    double d;
    double nearest[2];
  };
  const Case cases[] = {
      {{5, 3}, 3, {5, 0}},
      {{-3, 4}, 5, {0, 0}},
      {{13, -4}, 5, {10, 0}},
  };
  for (const Case& c : cases) {
    double q[2];
    EXPECT_NEAR(pointSegmentDistance2D(c.p, s, q), c.d, 1e-12);
    EXPECT_NEAR(q[0], c.nearest[0], 1e-12);
    EXPECT_NEAR(q[1], c.nearest[1], 1e-12);
    EXPECT_NEAR(pointSegmentNearestDistance2D(c.p, s), c.d, 1e-12);
  }
  // (13,-4) lies past the end at (10,0): distance 4 to the line versus 5 to the segment, and the
  // foot (13,0) lies outside the segment.
  EXPECT_NEAR(pointLineDistance2D(13, -4, s), 4.0, 1e-12);  // the line, not the segment
  double fx, fy;
  ASSERT_EQ(lineFootPoint2D(s, 13, -4, &fx, &fy), 1);
  EXPECT_NEAR(fx, 13, 1e-12);
  EXPECT_NEAR(fy, 0, 1e-12);
  const Segment2D shortSeg{0, 0, 1e-3, 0};
  // A segment 1e-3 long is refused for foot points.
  EXPECT_EQ(lineFootPoint2D(shortSeg, 1, 1, &fx, &fy), 0);

  // Over the midpoint both ends are equally far; the foot is nearer.
  const Segment2D seg2{0, 0, 2, 0};
  const double mid[2] = {1, 1};
  double q[2];
  EXPECT_NEAR(pointSegmentDistance2D(mid, seg2, q), 1.0, 1e-12);
  EXPECT_NEAR(q[0], 1.0, 1e-12);
}

TEST(Segment2D, NearestSegmentFirstOfEqual) {
  // The first two segments are both at distance 1 from p, and the lower index wins; p2 is 0.5 from
  // segment 1.
  const Segment2D segs[] = {{0, 1, 1, 1}, {0, -1, 1, -1}, {5, 5, 6, 6}};
  const double p[2] = {0.5, 0};
  int idx = -1;
  EXPECT_NEAR(nearestSegment2D(p, segs, 3, &idx), 1.0, 1e-12);
  EXPECT_EQ(idx, 0);
  const double p2[2] = {0.5, -0.5};
  EXPECT_NEAR(nearestSegment2D(p2, segs, 3, &idx), 0.5, 1e-12);
  EXPECT_EQ(idx, 1);
  // With no segments the result is 1e10 and the index is set to 0.
  EXPECT_EQ(nearestSegment2D(p, segs, 0, &idx), 1e10);
  EXPECT_EQ(idx, 0);
}

TEST(Segment2D, SmallVectorOps) {
  const double a[2] = {1, 2}, b[2] = {3, 5};
  double out[2] = {7, 7};
  // 1 adds, -1 subtracts; 0 is rejected and leaves out untouched.
  EXPECT_EQ(vec2AddSub(a, b, out, 1), 1);
  EXPECT_EQ(out[1], 7.0);
  EXPECT_EQ(vec2AddSub(a, b, out, -1), 1);
  EXPECT_EQ(out[0], -2.0);
  EXPECT_EQ(vec2AddSub(a, b, out, 0), 0);
  EXPECT_EQ(out[0], -2.0);
  EXPECT_EQ(distance2D(a, b), std::sqrt(13.0));
  // A difference of 9e-5 counts as equal, 2e-4 does not.
  EXPECT_EQ(nearlyEqualCoarse(1.0, 1.00009), 1);
  EXPECT_EQ(nearlyEqualCoarse(1.0, 1.0002), 0);

  Segment2D s{0, 0, 1, 1};
  // End 1 sets the start point, end 2 the end point; s is now (3,5)-(1,2).
  EXPECT_EQ(segmentSetEndPoint2D(&s, b, 1), 1);
  EXPECT_EQ(s.x1, 3.0);
  EXPECT_EQ(segmentSetEndPoint2D(&s, a, 2), 1);
  EXPECT_EQ(s.y2, 2.0);
  double m[2];
  // Choice 3 yields the midpoint, x = (3+1)/2 = 2; 4 is not accepted.
  EXPECT_EQ(segmentPoint2D(s, m, 3), 1);
  EXPECT_EQ(m[0], 2.0);
  EXPECT_EQ(segmentPoint2D(s, m, 4), 0);
}

}  // namespace
}  // namespace kx
