/*
 * Turns a 3D polyline into a (radius, height) meridian and answers what the fillet code asks of
 * the surface of revolution through it. Points and their parameters sit in two parallel arrays
 * sized by allocate. Operations that move points call updateParams afterwards, and evaluate,
 * paramOnSegment and closestPoint read the stored parameters. extendEnds and meridianOffset build
 * a new polyline, so on failure the input is left unchanged. meridianOffset converts the chain to
 * 2D segments, offsets them and rebuilds a polyline from the segment ends.
 */
#include "fillet/meridian.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "collision/contour_smooth.h"
#include "geom/alloc_hook.h"
#include "geom/polyline3d.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "region/contour_offset.h"

namespace kx {

namespace {

// Output room of an offset per input segment: what the smoothing offset needs, and ample for the plain one.
constexpr int kOffsetRoomPerSegment = 4;

// Segment i runs from point i to point i + 1, so callers keep i + 1 below count.
double segmentLength(const MeridianPolyline& m, int i) { return distance2D(m.point(i), m.point(i + 1)); }

Segment2D segmentOf(const MeridianPolyline& m, int i) {
  return {m.point(i)[0], m.point(i)[1], m.point(i + 1)[0], m.point(i + 1)[1]};
}

}  // namespace

// Both arrays are obtained before either is moved in, so a failed allocation keeps the old arrays,
// count and capacity.
bool MeridianPolyline::allocate(int n) {
  if (n < 0) return false;
  auto p = tryAllocArray<std::array<double, 2>>(static_cast<std::size_t>(n));
  auto t = tryAllocArray<double>(static_cast<std::size_t>(n));
  if (!p || !t) return false;
  points = std::move(p);
  params = std::move(t);
  capacity = n;
  count = 0;
  return true;
}

void MeridianPolyline::updateParams() {
  // Example: points (0,0), (3,4), (3,10) give parameters 0, 5, 11.
  for (int i = 0; i < count; ++i) params[i] = i == 0 ? 0.0 : params[i - 1] + distance2D(point(i - 1), point(i));
}

int MeridianPolyline::evaluate(double t, double out[2]) const {
  if (count < 2) return -1;
  const int last = count - 1;
  if (t < params[0]) t = params[0];
  if (t > params[last] + kGeomTol) t = params[last];
  int i = 1;
  while (i < last && params[i] <= t - kGeomTol) ++i;
  const double* a = point(i - 1);
  const double len = params[i] - params[i - 1];
  // The second test guards a zero-length last segment evaluated at its end plus the tolerance.
  if (std::fabs(t - params[i - 1]) < kGeomTol || len == 0.0) {
    out[0] = a[0];
    out[1] = a[1];
  } else {
    const double u = (t - params[i - 1]) / len;
    const double* b = point(i);
    out[0] = (1.0 - u) * a[0] + u * b[0];
    out[1] = (1.0 - u) * a[1] + u * b[1];
  }
  return i - 1;
}

double MeridianPolyline::paramOnSegment(int i, const double q[2]) const {
  const double len = segmentLength(*this, i);
  if (len < kGeomTol) return params[i];
  // Scales the chord distance by the stored parameter span, so it still holds where parameters are
  // not chord lengths: a 5-long segment spanning 10..20 puts a foot 2 along it at 14.
  return params[i] + distance2D(q, point(i)) / len * (params[i + 1] - params[i]);
}

double MeridianPolyline::closestPoint(const double p[3], double* t, int* segment) const {
  if (count < 2) {
    if (segment) *segment = -1;
    return -1.0;
  }
  // The 3D point folded into the meridian plane: radius from the z axis and height.
  const double q[2] = {std::hypot(p[0], p[1]), p[2]};
  int k = 0;
  double best = 0.0, foot[2] = {0.0, 0.0};
  for (int i = 0; i + 1 < count; ++i) {
    double f[2];
    const double d = pointSegmentDistance2D(q, segmentOf(*this, i), f);
    // The strict comparison keeps the first segment on a tie.
    if (i == 0 || d < best) {
      best = d;
      k = i;
      foot[0] = f[0];
      foot[1] = f[1];
    }
  }
  // The side from the cross product of the segment's direction and foot->q; its length is irrelevant.
  const double dr = point(k + 1)[0] - point(k)[0], dz = point(k + 1)[1] - point(k)[1];
  // Example: a meridian running straight down (dr = 0, dz = -1) gives c = q[0] - foot[0], so
  // points at a larger radius come out positive.
  const double c = dr * (q[1] - foot[1]) - dz * (q[0] - foot[0]);
  if (t) *t = paramOnSegment(k, foot);
  if (segment) *segment = k;
  return c < 0.0 ? -best : best;
}

void MeridianPolyline::reverse() {
  std::reverse(points.get(), points.get() + count);
  updateParams();
}

int MeridianPolyline::extendEnds(double d) {
  // Keeps capacity + 2 and count + 2 from overflowing int.
  if (count < 2 || count > INT_MAX - 2 || capacity > INT_MAX - 2) return -1;
  const int n = count;
  const double l0 = segmentLength(*this, 0), l1 = segmentLength(*this, n - 2);
  if (l0 < kGeomTol || l1 < kGeomTol) return -1;
  MeridianPolyline grown;
  if (!grown.allocate(capacity + 2)) return -1;
  const double* p0 = point(0);
  const double* p1 = point(1);
  const double* q0 = point(n - 1);
  const double* q1 = point(n - 2);
  // Pushes the first point outward along p1->p0: p0 = (10,0), p1 = (10,5), d = 2 gives (10,-2).
  grown.points[0] = {p0[0] + d * (p0[0] - p1[0]) / l0, p0[1] + d * (p0[1] - p1[1]) / l0};
  // The original points move up one index to make room for the new first point.
  std::copy(points.get(), points.get() + n, grown.points.get() + 1);
  grown.points[n + 1] = {q0[0] + d * (q0[0] - q1[0]) / l1, q0[1] + d * (q0[1] - q1[1]) / l1};
  grown.count = n + 2;
  grown.updateParams();
  *this = std::move(grown);
  return 1;
}

int MeridianPolyline::cutAtReversal() {
  // Only the second half is searched. Segments under the tolerance are skipped because they have
  // no direction. A negative normalised dot product means a turn of more than 90 degrees, and
  // count = i + 1 keeps vertex i.
  for (int i = count / 2 + 1; i <= count - 2; ++i) {
    const double la = segmentLength(*this, i - 1), lb = segmentLength(*this, i);
    if (la < kGeomTol || lb < kGeomTol) continue;
    const double* a = point(i - 1);
    const double* b = point(i);
    const double* c = point(i + 1);
    const double dot = ((b[0] - a[0]) * (c[0] - b[0]) + (b[1] - a[1]) * (c[1] - b[1])) / (la * lb);
    if (dot < 0.0) {
      count = i + 1;
      return 1;
    }
  }
  return 0;
}

MeridianPolyline* meridianFromPolyline(const Polyline3D* p) {
  if (!p || p->count < 2) return nullptr;
  MeridianPtr m(tryNew<MeridianPolyline>());
  if (!m || !m->allocate(p->count)) return nullptr;
  m->count = p->count;
  for (int i = 0; i < p->count; ++i) {
    const double* s = p->point(i);
    const double origin[2] = {0.0, 0.0};
    // Radius is the distance of (x, y) from the axis; z is kept as the height.
    m->points[i] = {distance2D(s, origin), s[2]};
  }
  m->updateParams();
  // Reversing makes the meridian start at its higher end.
  if (p->point(0)[2] < p->point(p->count - 1)[2]) m->reverse();
  return m.release();
}

MeridianPolyline* meridianCopy(const MeridianPolyline* m) {
  if (!m) return nullptr;
  MeridianPtr c(tryNew<MeridianPolyline>());
  // The copy gets the same capacity. Its parameters are copied rather than recomputed, so
  // parameters that are not chord lengths survive.
  if (!c || !c->allocate(m->capacity)) return nullptr;
  c->count = m->count;
  std::copy(m->points.get(), m->points.get() + m->count, c->points.get());
  std::copy(m->params.get(), m->params.get() + m->count, c->params.get());
  return c.release();
}

void meridianFree(MeridianPolyline* m) { delete m; }

int meridianEvaluate(const MeridianPolyline* m, double t, double out[2]) { return m->evaluate(t, out); }

double meridianClosestPoint(const MeridianPolyline* m, const double p[3], double* t, int* segment) {
  return m->closestPoint(p, t, segment);
}

int meridianExtendEnds(MeridianPolyline* m, double d) { return m->extendEnds(d); }

MeridianPolyline* meridianOffset(const MeridianPolyline* m, double d, ContourSmoothState* smooth) {
  // Bounds count so that kOffsetRoomPerSegment * n cannot overflow.
  if (!m || m->count < 2 || m->count > INT_MAX / kOffsetRoomPerSegment) return nullptr;
  const int n = m->count - 1;
  const int side = d >= 0.0 ? 1 : -1;
  const double dist = std::fabs(d);
  auto segments = tryAllocArray<Segment2D>(static_cast<std::size_t>(n));
  const int room = std::max(kOffsetRoomPerSegment * n, kOffsetRoomPerSegment);
  auto out = tryAllocArray<Segment2D>(static_cast<std::size_t>(room));
  if (!segments || !out) return nullptr;
  for (int i = 0; i < n; ++i) segments[i] = segmentOf(*m, i);
  // Longer chains get the smoothing offset, which removes the loops of concave stretches.
  const int k = n > 2 ? contourSmoothFillet(segments.get(), n, dist, out.get(), side, contourOffsetOnce, smooth)
                      : contourOffset(segments.get(), n, dist, out.get(), room, side);
  // A count larger than the output buffer is rejected along with an empty result.
  if (k <= 0 || k > room) return nullptr;
  MeridianPtr r(tryNew<MeridianPolyline>());
  if (!r || !r->allocate(k + 1)) return nullptr;
  // The first segment's start followed by every segment's end gives k + 1 vertices.
  r->points[0] = {out[0].x1, out[0].y1};
  for (int i = 0; i < k; ++i) r->points[i + 1] = {out[i].x2, out[i].y2};
  r->count = k + 1;
  // The cut comes first, so the recomputed parameters cover only the kept points.
  r->cutAtReversal();
  r->updateParams();
  return r.release();
}

}  // namespace kx
