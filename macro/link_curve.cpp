/*
 * Builds a smooth link between two passes and returns it as a profile with heights.
 * linkCubicBezier turns the end points and their neighbours into one cubic through
 * polySplineSingleCubic. curve3DApprox flattens that cubic by bisection into a growing point
 * buffer. linkCurvePolyline frees the spline and refuses polylines longer than a bound.
 * linkCurveBuild can lower the middle into a V, wraps the points in a profile and refuses one too
 * long for the link step length.
 */
#include "macro/link_curve.h"

#include <cmath>

#include "geom/alloc_hook.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "macro/path_emitter.h"

namespace kx {

namespace {

// Chord tolerance of the link polyline.
constexpr double kLinkCurveTolerance = 0.01;
// A chord below this fraction of the link step length gets no curve.
constexpr double kShortChordFraction = 0.01;
// A curve longer than this many link step lengths is refused.
constexpr double kLongCurveFactor = 6.0;
// Squared lengths at or below this count as vanishing in the flatness test.
constexpr double kFlatSquareTol = kGeomTol;
// Bisection stack: ten halvings below the whole segment, then a piece is taken as it is.
constexpr int kStackSize = 11;
// The deepest stack index; a piece there is taken whole, so one segment yields at most 2^10 = 1024
// points.
constexpr int kForcedDepth = kStackSize - 1;
// Initial room in points; PointBuffer doubles it each time it fills (51, 102, 204, ...).
constexpr int kFirstCapacity = 51;
// Free-text trace of the approximation, and the level of its warning and memory message.
constexpr int kTraceLevel = 3;
constexpr int kErrorLevel = message_level::kError;

// A parameter interval [ta, tb] of one segment with its end points kept, so each bisection step
// evaluates only the midpoint.
struct Piece {
  double a[3], b[3];
  double ta, tb;
};

// The growing output of curve3DApprox.
struct PointBuffer {
  std::unique_ptr<double[]> data;
  int count = 0, capacity = 0;

  // Grows by doubling and copies the 3 x count doubles already stored; when allocation fails, data
  // and count stay as they were and false is returned.
  bool append(const double* p) {
    if (count == capacity) {
      messageFormatInt(kTraceLevel, "*  curveApprox: realloc", 0);
      const int grown = 2 * capacity;
      std::unique_ptr<double[]> more = tryAllocArray<double>(3 * static_cast<std::size_t>(grown));
      if (!more) return false;
      for (int k = 0; k < 3 * count; ++k) more[static_cast<std::size_t>(k)] = data[static_cast<std::size_t>(k)];
      data = std::move(more);
      capacity = grown;
    }
    vec3Copy(&data[3 * static_cast<std::size_t>(count)], p);
    ++count;
    return true;
  }
};

int noMemory() {
  messageNumberValue(kErrorLevel, message_id::kOutOfMemory, "* Error: no memory", 0.0);
  return -1;
}

// The unit vector from `from` toward `to`; false, with out untouched, when the two lie within
// kGeomTol.
bool unitDirection(const double* to, const double* from, double* out) {
  double d[3];
  vec3Sub(to, from, d);
  const double len = vec3Length(d);
  if (len <= kGeomTol) return false;
  vec3Scale(1.0 / len, d, out);
  return true;
}

}  // namespace

PolySpline* polySplineSingleCubic(const double* p0, const double* p1, const double* p2, const double* p3,
                                  double length) {
  PolySpline* s = tryNew<PolySpline>();
  if (!s) return nullptr;
  // The guard frees the half-built spline on every early return; release hands it over only once
  // both arrays exist.
  PolySplinePtr owned(s);
  s->parameters = tryAllocArray<double>(2);
  s->segments = tryAllocArrayZeroed<PolySplineSegment>(1);
  if (!s->parameters || !s->segments) return nullptr;
  s->segmentCount = 1;
  s->parameters[0] = 0.0;
  s->parameters[1] = length;
  PolySplineSegment& seg = s->segments[0];
  seg.coefficientCount = 4;
  double* c[3] = {seg.x, seg.y, seg.z};
  for (int k = 0; k < 3; ++k) {
    c[k][0] = p0[k];
    c[k][1] = 3.0 * (p1[k] - p0[k]);
    c[k][2] = 3.0 * (p0[k] - 2.0 * p1[k] + p2[k]);
    c[k][3] = 3.0 * (p1[k] - p2[k]) - p0[k] + p3[k];
  }
  return owned.release();
}

void polySplineSegmentEval(const PolySplineSegment& segment, double t, double* out) {
  const double* c[3] = {segment.x, segment.y, segment.z};
  for (int k = 0; k < 3; ++k) {
    double v = 0.0;
    for (int i = segment.coefficientCount - 1; i >= 0; --i) v = v * t + c[k][i];
    out[k] = v;
  }
}

PolySpline* linkCubicBezier(const double* a, const double* aPrev, const double* b, const double* bNext, double r) {
  double t0[3], t1[3];
  // t0 is the leaving direction at a; t1 points from bNext back to b, against the arrival
  // direction, so b + k t1 lies on the side the tool comes from.
  if (!unitDirection(a, aPrev, t0) || !unitDirection(b, bNext, t1)) return nullptr;
  double sum[3];
  vec3LinearCombination(1.0, t0, 1.0, t1, sum);
  if (vec3Length(sum) < kGeomTol) {
    // Passes in the same direction: the arrival side is taken the other way round.
    vec3Scale(-1.0, t1, t1);
    vec3LinearCombination(1.0, t0, 1.0, t1, sum);
  }
  // The curve's midpoint is (a + b)/2 + (3k/8)(t0 + t1) = (a + b)/2 + r unit(t0 + t1), so k puts
  // it exactly r from the chord's middle. For opposite passes |t0 + t1| = 2 and k = 4r/3.
  const double k = 8.0 * r / (3.0 * vec3Length(sum));
  double p1[3], p2[3];
  vec3AddScaled(a, k, t0, p1);
  vec3AddScaled(b, k, t1, p2);
  return polySplineSingleCubic(a, p1, p2, b, 1.0);
}

int curveFlatnessTest(const double* a, const double* m, const double* b, double tol, double* distance) {
  double d1[3], d2[3], w[3], s[3];
  vec3Sub(m, a, d1);
  vec3Sub(b, m, d2);
  // Halves pointing apart mean the curve doubles back around m; such a piece is never flat,
  // however close m lies to the chord.
  if (vec3Dot(d1, d2) < 0.0) return 0;
  // |d1 x d2| equals |(m - a) x (b - a)|, so |w| / |s| is m's distance from line a b, and
  // comparing tol^2 ss with ww avoids square roots. Example: a = (0,0,0), m = (1,0.005,0), b =
  // (2,0,0) give ww = 1e-4, ss = 4 and distance 0.005, which is flat at tol 0.01.
  vec3Cross(d1, d2, w);
  const double ww = vec3Dot(w, w);
  if (ww <= kFlatSquareTol) return 1;
  vec3LinearCombination(1.0, d1, 1.0, d2, s);
  const double ss = vec3Dot(s, s);
  if (ss <= kFlatSquareTol) return 1;
  if (distance) *distance = std::sqrt(ww) / std::sqrt(ss);
  return tol * tol * ss >= ww ? 1 : 0;
}

int curve3DApprox(const PolySpline* spline, double tolerance, std::unique_ptr<double[]>* outPoints, int* outCount) {
  messageFormatInt(kTraceLevel, "* curve3DApprox: start", 0);
  // Outputs are cleared first, so every failing return leaves no points.
  outPoints->reset();
  *outCount = 0;
  if (!spline || spline->segmentCount < 1) return 0;
  PointBuffer out;
  out.data = tryAllocArray<double>(3 * kFirstCapacity);
  if (!out.data) return noMemory();
  out.capacity = kFirstCapacity;
  messageFormatInt(kTraceLevel, "* curve3DApprox: %10d", kFirstCapacity);
  double p[3];
  polySplineSegmentEval(spline->segments[0], 0.0, p);
  // The first start point fits the initial room, so this append cannot fail; after it only piece
  // ends are appended.
  out.append(p);
  Piece stack[kStackSize];
  for (int s = 0; s < spline->segmentCount; ++s) {
    const PolySplineSegment& seg = spline->segments[s];
    int top = 0;
    polySplineSegmentEval(seg, 0.0, stack[0].a);
    polySplineSegmentEval(seg, 1.0, stack[0].b);
    stack[0].ta = 0.0;
    stack[0].tb = 1.0;
    // Only the midpoint is tested, so a piece whose midpoint happens to sit on its chord is
    // accepted as flat.
    while (top >= 0) {
      Piece& e = stack[top];
      const double tm = (e.ta + e.tb) * 0.5;
      double m[3];
      polySplineSegmentEval(seg, tm, m);
      const bool flat = curveFlatnessTest(e.a, m, e.b, tolerance, nullptr) == 1;
      // Forced acceptance at depth kForcedDepth also keeps top + 1 inside the 11-slot stack.
      if (flat || top >= kForcedDepth) {
        if (!out.append(e.b)) return noMemory();
        if (!flat) messageFormatInt(kErrorLevel, "* Warning: converting spline to polyline: Stack Overflow", 0);
        --top;
        continue;
      }
      // The right half stays in place, the left half goes on top: the output stays in order.
      Piece& left = stack[top + 1];
      vec3Copy(left.a, e.a);
      vec3Copy(left.b, m);
      left.ta = e.ta;
      left.tb = tm;
      vec3Copy(e.a, m);
      e.ta = tm;
      ++top;
    }
  }
  messageFormatInt(kTraceLevel, "* curve3DApprox: %10d", out.count);
  *outCount = out.count;
  *outPoints = std::move(out.data);
  return 0;
}

int polylineLengthWithin(const double* points, int n, double limit, double* length) {
  double total = 0.0;
  for (int i = 1; i < n; ++i) {
    total += vec3Distance(points + 3 * (i - 1), points + 3 * i);
    if (total > limit) return -1;
  }
  if (length) *length = total;
  return 0;
}

int linkCurvePolyline(const double* a, const double* aPrev, const double* b, const double* bNext, double r,
                      double tolerance, std::unique_ptr<double[]>* outPoints, int* outCount) {
  outPoints->reset();
  *outCount = 0;
  std::unique_ptr<double[]> points;
  int count = 0;
  {
    PolySplinePtr spline(linkCubicBezier(a, aPrev, b, bNext, r));
    if (!spline || curve3DApprox(spline.get(), tolerance, &points, &count) != 0) return -1;
  }
  double length = 0.0;
  // With r = d/2 from linkCurveBuild, this limit is twice the chord.
  if (polylineLengthWithin(points.get(), count, vec3Distance(a, b) + 2.0 * r, &length) != 0) return -1;
  *outPoints = std::move(points);
  *outCount = count;
  return 0;
}

int linkCurveLengthOk(const Profile* profile) {
  const double l = linkSettings().stepLength;
  // A link step length below kGeomTol switches the 6 L limit off.
  return l < kGeomTol || profileLength3D(profile) <= kLongCurveFactor * l ? 1 : 0;
}

Profile* linkCurveBuild(const double* a, const double* aPrev, const double* b, const double* bNext, std::int32_t dip) {
  const double d = vec3Distance(a, b);
  // A chord below 1% of the link step length gets no curve; with L = 10, chords under 0.1 are
  // refused.
  if (d < kShortChordFraction * linkSettings().stepLength) return nullptr;
  const double r = d * 0.5;
  std::unique_ptr<double[]> points;
  int n = 0;
  if (linkCurvePolyline(a, aPrev, b, bNext, r, kLinkCurveTolerance, &points, &n) != 0 || n < 1) return nullptr;
  std::unique_ptr<Point2[]> xy = tryAllocArray<Point2>(static_cast<std::size_t>(n));
  std::unique_ptr<double[]> z = tryAllocArray<double>(static_cast<std::size_t>(n));
  if (!xy || !z) return nullptr;
  // The drop rises linearly by point index from 0 at the first point to r at index h, then falls
  // back to 0 at the last. For n = 5, h = 2 gives 0, r/2, r, r/2, 0; fewer than 3 points give h =
  // 0 and no dip.
  const int h = (n - 1) / 2;
  for (int k = 0; k < n; ++k) {
    const double* p = &points[3 * static_cast<std::size_t>(k)];
    xy[static_cast<std::size_t>(k)] = {p[0], p[1]};
    double lower = 0.0;
    if (dip && h > 0) lower = k <= h ? r * k / h : r * (n - 1 - k) / h;
    z[static_cast<std::size_t>(k)] = p[2] - lower;
  }
  ProfilePtr profile(profileCreate(xy.get(), n, 'p'));
  if (!profile) return nullptr;
  // The profile takes ownership of both arrays; the length check runs on the finished profile, and
  // the guard frees it on refusal.
  profileAdoptPoints(profile.get(), std::move(xy));
  profile->z = std::move(z);
  if (!linkCurveLengthOk(profile.get())) return nullptr;
  return profile.release();
}

}  // namespace kx
