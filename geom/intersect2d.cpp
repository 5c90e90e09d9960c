/*
 * Intersects 2D segments, their carrying lines and circles, all against the absolute tolerance
 * kGeomTol. Segment routines first intersect the infinite lines (lineLineIntersect2D,
 * lineCircleIntersect2D) and then keep only the points that pointWithinSegment2D accepts.
 * Point-like segments are routed to degenerateSegmentIntersect2D. Each routine returns a
 * kIntersect code and writes its points into arrays supplied by the caller.
 */
#include "geom/intersect2d.h"

#include <cmath>

#include "geom/tolerances.h"

namespace kx {

namespace {
// Unit-normal form a x + b y = c of a segment's line; false for a too short segment.
bool lineForm(const Segment2D& s, double* a, double* b, double* c) {
  // (na, nb) is the direction turned by a right angle. Example: (0,0)-(2,0) gives a=0, b=-1, c=0,
  // which is the line -y = 0.
  const double na = s.y2 - s.y1, nb = s.x1 - s.x2;
  const double len = std::sqrt(na * na + nb * nb);
  if (len < kGeomTol) return false;
  *a = na / len;
  *b = nb / len;
  *c = *a * s.x1 + *b * s.y1;
  return true;
}

// Low and high end of a segment along one axis; equal coordinates make the end point the low end.
void axisEnds(const Segment2D& s, bool alongX, double* lo, double* hi, double* loPoint) {
  const double c1 = alongX ? s.x1 : s.y1, c2 = alongX ? s.x2 : s.y2;
  if (c1 < c2) {
    *lo = c1;
    *hi = c2;
    loPoint[0] = s.x1;
    loPoint[1] = s.y1;
  } else {
    *lo = c2;
    *hi = c1;
    loPoint[0] = s.x2;
    loPoint[1] = s.y2;
  }
}
}  // namespace

int degenerateSegmentIntersect2D(const Segment2D& s1, const Segment2D& s2, double* out) {
  // Each point-like segment is taken as its first end. When neither segment is point-like, the
  // result is kIntersectNone.
  const bool d1 = isPointLikeSegment2D(s1), d2 = isPointLikeSegment2D(s2);
  const double p1[2] = {s1.x1, s1.y1}, p2[2] = {s2.x1, s2.y1};
  bool hit = false;
  const double* point = p1;
  if (d1 && d2) {
    hit = std::fabs(s1.x1 - s2.x1) < kGeomTol && std::fabs(s1.y1 - s2.y1) < kGeomTol;
  } else if (d1) {
    hit = pointSegmentNearestDistance2D(p1, s2) < kGeomTol;
  } else if (d2) {
    hit = pointSegmentNearestDistance2D(p2, s1) < kGeomTol;
    // The reported point is always the point-like segment's own point.
    point = p2;
  }
  if (!hit) return kIntersectNone;
  out[0] = point[0];
  out[1] = point[1];
  return kIntersectOne;
}

int lineLineIntersect2D(const Segment2D& s1, const Segment2D& s2, double* out) {
  if (isPointLikeSegment2D(s1) || isPointLikeSegment2D(s2)) return degenerateSegmentIntersect2D(s1, s2, out);
  double a1, b1, c1, a2, b2, c2;
  if (!lineForm(s1, &a1, &b1, &c1) || !lineForm(s2, &a2, &b2, &c2)) return kIntersectNone;
  // This is Cramer's rule on the unit normals. Example: y=0 (a=0, b=-1, c=0) and x=1 (a=1, b=0,
  // c=1) give d=1, nx=1, ny=0, so the point is (1,0).
  const double d = a1 * b2 - a2 * b1;
  const double nx = c1 * b2 - c2 * b1, ny = a1 * c2 - a2 * c1;
  if (std::fabs(d) >= kGeomTol) {
    out[0] = nx / d;
    out[1] = ny / d;
    return kIntersectOne;
  }
  // For parallel unit normals, nx and ny are the lines' offset times a normal component. Both are
  // small only when the lines coincide.
  return (std::fabs(nx) < kGeomTol && std::fabs(ny) < kGeomTol) ? kIntersectOverlap : kIntersectNone;
}

int segmentIntersect2D(const Segment2D& s1, const Segment2D& s2, double* out) {
  // Out is zeroed so it holds defined values on the paths that never write a point.
  out[0] = out[1] = 0.0;
  const int r = lineLineIntersect2D(s1, s2, out);
  if (r == kIntersectNone) return kIntersectNone;
  if (r == kIntersectOne) {
    return (pointWithinSegment2D(out, s1) && pointWithinSegment2D(out, s2)) ? kIntersectOne : kIntersectNone;
  }
  // Collinear segments are compared along the axis where s1 spans more, so a near-vertical s1 does
  // not collapse to one x.
  const bool alongX = std::fabs(s1.x2 - s1.x1) >= std::fabs(s1.y2 - s1.y1);
  double lo1, hi1, lo2, hi2, low1[2], low2[2];
  axisEnds(s1, alongX, &lo1, &hi1, low1);
  axisEnds(s2, alongX, &lo2, &hi2, low2);
  // When the segments only touch end to end, the shared end is reported as a single point.
  if (nearlyEqualCoarse(hi2, lo1)) {
    out[0] = low1[0];
    out[1] = low1[1];
    return kIntersectOne;
  }
  if (nearlyEqualCoarse(lo2, hi1)) {
    out[0] = low2[0];
    out[1] = low2[1];
    return kIntersectOne;
  }
  if (hi2 < lo1 || hi1 < lo2) return kIntersectNone;
  return kIntersectOverlap;
}

int lineCircleIntersect2D(const Segment2D& seg, const Circle2D& circle, double* p1, double* p2) {
  // A point-like segment has no line to intersect.
  if (isPointLikeSegment2D(seg)) return kIntersectNone;
  const double cx = circle.cx, cy = circle.cy, r = circle.r;
  const double d = pointLineDistance2D(cx, cy, seg);
  if (d > r + kGeomTol) return kIntersectNone;
  // A tangent line within tolerance yields the centre's foot point as the only point; p2 is not
  // written.
  if (std::fabs(d - r) < kGeomTol) {
    if (!lineFootPoint2D(seg, cx, cy, &p1[0], &p1[1])) return kIntersectNone;
    return kIntersectOne;
  }
  // For a vertical line, y = cy ± sqrt(r² - (x - cx)²). Example: centre (0,0), r=5, x=3 gives h=4,
  // p1=(3,-4), p2=(3,4).
  if (std::fabs(seg.x1 - seg.x2) < kGeomTol) {
    const double h2 = r * r - (seg.x1 - cx) * (seg.x1 - cx);
    if (h2 < 0.0) return kIntersectNone;
    const double h = std::sqrt(h2);
    p1[0] = seg.x1;
    p1[1] = cy - h;
    if (h < kGeomTol) return kIntersectOne;
    p2[0] = seg.x2;
    p2[1] = cy + h;
    return kIntersectTwo;
  }
  // The line is y = m x + c0, and c0 is the intercept through both ends.
  const double m = (seg.y2 - seg.y1) / (seg.x2 - seg.x1);
  const double c0 = (seg.x1 * seg.y2 - seg.x2 * seg.y1) / (seg.x1 - seg.x2);
  const double e = c0 + m * cx - cy;
  // This is the quarter-discriminant of the quadratic in x after substituting the line into the
  // circle. Since s ≥ 0, xb ≤ xa. Example: y=3 with r=5 at the origin gives s=4, so p1=(-4,3) and
  // p2=(4,3).
  const double disc = r * r * (1.0 + m * m) - e * e;
  if (disc < 0.0) return kIntersectNone;
  const double s = std::sqrt(disc);
  const double k = cy - c0;
  const double bx = cx + m * k;
  const double xa = (bx + s) / (1.0 + m * m), xb = (bx - s) / (1.0 + m * m);
  if (std::fabs(m) < kGeomTol) {
    // y from the line itself: a slight slope far from the origin must not move the points off it.
    p1[0] = xb;
    p1[1] = m * xb + c0;
    // A near-zero root spread counts as a single tangent point.
    if (s < kGeomTol) return kIntersectOne;
    p2[0] = xa;
    p2[1] = m * xa + c0;
    return kIntersectTwo;
  }
  // y from the inverse line keeps steep lines precise.
  const double q = 1.0 / m;
  // The same quadratic is solved in u = y - c0, with x = q u.
  const double f = q * k - cx;
  const double disc2 = r * r * (1.0 + q * q) - f * f;
  if (disc2 < 0.0) return kIntersectNone;
  const double s2 = std::sqrt(disc2);
  const double by = q * cx + k;
  const double ya = (by + s2) / (1.0 + q * q) + c0, yb = (by - s2) / (1.0 + q * q) + c0;
  p1[0] = xb;
  p2[0] = xa;
  // Rising lines pair the smaller x with the smaller y, and falling lines pair it with the larger
  // y. Example: y=x with r=√2 gives p1=(-1,-1) and p2=(1,1).
  if (m > 0.0) {
    p1[1] = yb;
    p2[1] = ya;
  } else {
    p1[1] = ya;
    p2[1] = yb;
  }
  return kIntersectTwo;
}

int segmentCircleClassify2D(const Segment2D& seg, const Circle2D& circle, double points[2][2]) {
  double other[2];
  const int r = lineCircleIntersect2D(seg, circle, points[0], other);
  if (r == kIntersectNone) return kIntersectNone;
  // A tangent point on the segment is reported as kIntersectOverlap.
  if (r == kIntersectOne) return pointWithinSegment2D(points[0], seg) ? kIntersectOverlap : kIntersectNone;
  const bool in0 = pointWithinSegment2D(points[0], seg) != 0;
  const bool in1 = pointWithinSegment2D(other, seg) != 0;
  if (in0 && in1) {
    points[1][0] = other[0];
    points[1][1] = other[1];
    return kIntersectTwo;
  }
  // A lone inside point is moved to points[0], so the valid results are always the leading
  // entries.
  if (in1) {
    points[0][0] = other[0];
    points[0][1] = other[1];
    return kIntersectOne;
  }
  return in0 ? kIntersectOne : kIntersectNone;
}

}  // namespace kx
