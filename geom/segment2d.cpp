/*
 * Planar segment geometry: vector arithmetic, contour closure, unit directions and normals,
 * orientation, polar and turn angles, winding tests and point-to-segment distances. The distance
 * functions build on lineFootPoint2D and pointWithinSegment2D, and the winding test sums
 * turnAngle2D, which rests on polarAngle2D. Functions returning int give 1 on success and 0 when
 * their inputs are degenerate, leaving the outputs untouched in that case.
 */
#include "geom/segment2d.h"

#include <cmath>

#include "geom/tolerances.h"

namespace kx {

namespace {
// Looser equality used where ends of separately computed segments meet.
constexpr double kCoarseTol = 1e-4;
// Shorter segments have no usable direction.
constexpr double kDirTol = 1e-7;
// Zero band of atan-based angles.
constexpr double kAngleZero = 1e-13;
// Below this sine of the turn two directions count as collinear (about 0.29 degrees).
constexpr double kCollinearSine = 0.005;
// Winding sums within this band of 0 mean outside.
constexpr double kWindingTol = 0.01;
// A point nearer than this to the centre has no direction.
constexpr double kCentreTol = 1e-10;
// Returned by nearestSegment2D when there are no segments.
constexpr double kFarDistance = 1e10;
}  // namespace

bool isPointLikeSegment2D(const Segment2D& seg) {
  return std::fabs(seg.x1 - seg.x2) < kGeomTol && std::fabs(seg.y1 - seg.y2) < kGeomTol;
}

double distance2D(const double* a, const double* b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

// A mode other than 1 or -1 returns 0 and leaves out unchanged.
int vec2AddSub(const double* a, const double* b, double* out, int mode) {
  if (mode == 1) {
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    return 1;
  }
  if (mode == -1) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    return 1;
  }
  return 0;
}

void vec2Scale(double s, const double* v, double* out) {
  out[0] = s * v[0];
  out[1] = s * v[1];
}

double vec2Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1]; }
double vec2Length(const double* v) { return std::sqrt(vec2Dot(v, v)); }
int nearlyEqualCoarse(double a, double b) { return std::fabs(a - b) < kCoarseTol ? 1 : 0; }

// Mode 1 sets the start; every other value sets the end, so the result is always 1.
int segmentSetEndPoint2D(Segment2D* seg, const double* point, int mode) {
  if (mode == 1) {
    seg->x1 = point[0];
    seg->y1 = point[1];
  } else {
    seg->x2 = point[0];
    seg->y2 = point[1];
  }
  return 1;
}

int segmentPoint2D(const Segment2D& seg, double* out, int mode) {
  switch (mode) {
    case 1:
      out[0] = seg.x1;
      out[1] = seg.y1;
      return 1;
    case 2:
      out[0] = seg.x2;
      out[1] = seg.y2;
      return 1;
    case 3:
      out[0] = 0.5 * (seg.x1 + seg.x2);
      out[1] = 0.5 * (seg.y1 + seg.y2);
      return 1;
    default:
      return 0;
  }
}

// A single segment counts as closed only when its own ends coincide within kGeomTol in both
// coordinates.
int segmentContourIsClosed(const Segment2D* segs, int n) {
  if (n < 1) return 0;
  const Segment2D& first = segs[0];
  const Segment2D& last = segs[n - 1];
  return (std::fabs(first.x1 - last.x2) < kGeomTol && std::fabs(first.y1 - last.y2) < kGeomTol) ? 1 : 0;
}

// The end argument is ignored: the direction always runs from start to end. For (0,0)-(3,4), len
// is 5 and out is (0.6, 0.8).
int segmentUnitDir2D(const Segment2D& seg, double* out, int /*end*/) {
  const double dx = seg.x2 - seg.x1, dy = seg.y2 - seg.y1;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len < kDirTol) return 0;
  out[0] = dx / len;
  out[1] = dy / len;
  return 1;
}

// Side 1 turns the direction a quarter turn counterclockwise; any other side turns it clockwise.
// For u = (1,0), side 1 gives (0,1) and other sides give (0,-1).
int segmentNormal2D(const Segment2D& seg, double* out, int end, int side) {
  double u[2];
  if (!segmentUnitDir2D(seg, u, end)) return 0;
  if (side == 1) {
    out[0] = -u[1];
    out[1] = u[0];
  } else {
    out[0] = u[1];
    out[1] = -u[0];
  }
  return 1;
}

// A shoelace sum over the segment starts gives twice the signed area. For the starts (0,0), (1,0),
// (1,1), (0,1), s is 0 + 1 + 1 + 0 = 2, so the result is 1 (counterclockwise).
int polygonOrientation2D(const Segment2D* segs, int n) {
  if (n <= 1) return 0;
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    const Segment2D& next = segs[(i + 1) % n];
    const Segment2D& prev = segs[(i + n - 1) % n];
    s += segs[i].x1 * (next.y1 - prev.y1);
  }
  if (std::fabs(s) < kGeomTol) return 0;
  return s > 0.0 ? 1 : -1;
}

// Gives a result in [0, 2π), from atan with a quadrant correction. For y = -1 and x = 1, atan
// gives -π/4, and the y < 0 branch turns it into 7π/4.
double polarAngle2D(double y, double x) {
  if (std::fabs(x) >= kAngleZero) {
    const double t = std::atan(y / x);
    if (x < 0.0) return t + kPi;
    if (y < 0.0) return t + kTwoPi;
    return t;
  }
  if (std::fabs(y) < kAngleZero) return 0.0;
  return y >= kAngleZero ? 0.5 * kPi : 1.5 * kPi;
}

// Gives the signed turn from direction a to direction b, with its sign forced to match the cross
// product. Collinear directions, reversals included, give 0. For a = (1,0) and b = (0,1) the
// result is π/2.
double turnAngle2D(double x0, double y0, double x1, double y1, double x2, double y2) {
  const double ax = x1 - x0, ay = y1 - y0, bx = x2 - x1, by = y2 - y1;
  const double cross = ax * by - ay * bx;
  if (cross == 0.0) return 0.0;
  double t = polarAngle2D(by, bx) - polarAngle2D(ay, ax);
  if (cross > 0.0 && t < -kAngleZero) t += kTwoPi;
  if (cross < 0.0 && t > kAngleZero) t -= kTwoPi;
  return t;
}

// The arguments make the turn run from s1 - p to s2 - p, the angle each segment subtends at p. The
// sum is about ±2π when p is inside a closed contour and about 0 when it is outside.
int pointInPolygonByAngles(const Segment2D* segs, int n, const double* p) {
  if (n < 1) return kWindingOutside;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const Segment2D& s = segs[i];
    sum += turnAngle2D(p[0] - s.x1, p[1] - s.y1, 0.0, 0.0, s.x2 - p[0], s.y2 - p[1]);
  }
  if (sum > kWindingTol) return kWindingCounterClockwise;
  if (sum < -kWindingTol) return kWindingClockwise;
  return kWindingOutside;
}

// Gives the counterclockwise angle from a to b about the centre, in [0, 2π); sense -1 takes 2π
// minus it, except for near-zero angles. For u = (1,0) and w = (0,-1): d = 0 and c = -1, so the
// last branch gives π + π/2 = 3π/2.
int orientedAngle2D(const double* a, const double* centre, const double* b, int sense, double* angleOut) {
  double u[2] = {a[0] - centre[0], a[1] - centre[1]};
  double w[2] = {b[0] - centre[0], b[1] - centre[1]};
  const double lu = vec2Length(u), lw = vec2Length(w);
  if (lu < kCentreTol || lw < kCentreTol) {
    *angleOut = 0.0;
    return 0;
  }
  u[0] /= lu;
  u[1] /= lu;
  w[0] /= lw;
  w[1] /= lw;
  const double d = vec2Dot(u, w);
  double c = u[0] * w[1] - u[1] * w[0];
  if (std::fabs(c) < kAngleZero) c = 0.0;
  // The offset keeps the argument of acos inside its domain.
  const double acute = std::acos(std::fabs(std::fabs(d) - 1e-15));
  double angle;
  if (d > -1e-7 && c > -1e-7)
    angle = acute;
  else if (d > 0.0)
    angle = kTwoPi - acute;
  else if (c >= 0.0)
    angle = kPi - acute;
  else
    angle = kPi + acute;
  if (sense == -1 && !(angle < kGeomTol)) angle = kTwoPi - angle;
  *angleOut = angle;
  return 1;
}

// The sense is 1 for a left turn and -1 for a right turn; a sine below 0.005 gives 0 when the
// directions continue and -2 when they reverse. Returns 0 and leaves *senseOut unchanged when
// either segment is shorter than 1e-7.
int segmentTurnSense2D(const Segment2D& s1, const Segment2D& s2, int* senseOut) {
  double u1[2], u2[2];
  if (!segmentUnitDir2D(s1, u1, 2) || !segmentUnitDir2D(s2, u2, 1)) return 0;
  const double c = u1[0] * u2[1] - u1[1] * u2[0];
  if (std::fabs(c) >= kCollinearSine)
    *senseOut = c > 0.0 ? 1 : -1;
  else
    *senseOut = vec2Dot(u1, u2) >= 0.0 ? 0 : -2;
  return 1;
}

// Projects onto the infinite line, with the parameter measured from the end toward the start. For
// (0,0)-(2,0) and p = (1,5): s = 2/4 = 0.5, so the foot is (1,0).
int lineFootPoint2D(const Segment2D& seg, double px, double py, double* xOut, double* yOut) {
  const double dx = seg.x1 - seg.x2, dy = seg.y1 - seg.y2;
  const double l2 = dx * dx + dy * dy;
  if (l2 < kGeomTol) return 0;
  const double s = ((px - seg.x2) * dx + (py - seg.y2) * dy) / l2;
  *xOut = seg.x2 + s * dx;
  *yOut = seg.y2 + s * dy;
  return 1;
}

// Only a bounding-box test, with no check that p is on the line; callers pass foot points, which
// are on it.
int pointWithinSegment2D(const double* p, const Segment2D& seg) {
  if (isPointLikeSegment2D(seg))
    return (std::fabs(seg.x1 - p[0]) < kGeomTol && std::fabs(seg.y1 - p[1]) < kGeomTol) ? 1 : 0;
  if (std::fabs(seg.x1 - p[0]) < kGeomTol && std::fabs(seg.y1 - p[1]) < kGeomTol) return 1;
  if (std::fabs(seg.x2 - p[0]) < kGeomTol && std::fabs(seg.y2 - p[1]) < kGeomTol) return 1;
  // The tolerance bounds the products, a squared length.
  return ((seg.x1 - p[0]) * (seg.x2 - p[0]) < kGeomTol && (seg.y1 - p[1]) * (seg.y2 - p[1]) < kGeomTol) ? 1 : 0;
}

double pointSegmentDistance2D(const double* p, const Segment2D& seg, double* nearestOut) {
  const double start[2] = {seg.x1, seg.y1}, end[2] = {seg.x2, seg.y2};
  double best[2];
  double dist;
  if (isPointLikeSegment2D(seg)) {
    best[0] = start[0];
    best[1] = start[1];
    dist = distance2D(p, start);
  } else {
    // f starts at the segment start, which is kept when lineFootPoint2D refuses a squared length
    // below kGeomTol.
    double f[2] = {seg.x1, seg.y1};
    lineFootPoint2D(seg, p[0], p[1], &f[0], &f[1]);
    if (pointWithinSegment2D(f, seg)) {
      best[0] = f[0];
      best[1] = f[1];
      dist = distance2D(p, f);
    } else {
      const double ds = distance2D(p, start), de = distance2D(p, end);
      // When the distances to the two ends are equal, the end is chosen.
      const double* e = ds < de ? start : end;
      best[0] = e[0];
      best[1] = e[1];
      dist = ds < de ? ds : de;
    }
  }
  if (nearestOut) {
    nearestOut[0] = best[0];
    nearestOut[1] = best[1];
  }
  return dist;
}

double pointSegmentNearestDistance2D(const double* p, const Segment2D& seg) {
  return pointSegmentDistance2D(p, seg, nullptr);
}

double pointLineDistance2D(double x, double y, const Segment2D& seg) {
  // For a line too short to project onto, f stays at the start, so the result is the distance to
  // the start.
  double f[2] = {seg.x1, seg.y1};
  lineFootPoint2D(seg, x, y, &f[0], &f[1]);
  const double p[2] = {x, y};
  return distance2D(p, f);
}

double nearestSegment2D(const double* p, const Segment2D* segs, int n, int* indexOut) {
  *indexOut = 0;
  double best = kFarDistance;
  // The strict < keeps the first of equal distances. With n ≤ 0, or when no distance is below
  // 1e10, the result is 1e10 with index 0.
  for (int i = 0; i < n; ++i) {
    const double d = pointSegmentNearestDistance2D(p, segs[i]);
    if (d < best) {
      best = d;
      *indexOut = i;
    }
  }
  return best;
}

}  // namespace kx
