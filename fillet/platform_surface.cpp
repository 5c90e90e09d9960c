#include "fillet/platform_surface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "fillet/plane_axis.h"
#include "fillet/platform_tests.h"
#include "geom/alloc_hook.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/segment3d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"

namespace kx {

namespace {

// Message level of the classification's reports.
constexpr int kMessageLevel = 9;
// Room of the work curves; they grow past it.
constexpr int kWorkCurveCapacity = 1000;
// Half the side of the square that stands for a planar platform.
constexpr double kPlanarHalfSide = 10.0;
// Half length of the x-axis segment a planar platform must cross.
constexpr double kPlaneCrossingReach = 10000.0;
// How far a blended rotational platform's axis moves per unit weight: far enough that the surface of
// revolution about it is nearly flat over a hub.
constexpr double kBlendAxisShift = 1000.0;

double distance3(const double* a, const double* b) { return vec3Distance(a, b); }

// The 3D point of a meridian point (r, z) in the calculation frame: (r, 0, z) of the local frame, or (-r, 0, z) for
// side -1.
void meridianPointToCalc(const PlatformSurface& p, const double* rz, double* out, double side = 1.0) {
  const double local[3] = {side * rz[0], 0.0, rz[1]};
  mat4TransformPoint(local, p.localToCalc, out);
}

// The meridian as calculation-frame points on the side of the local x axis given, each passed through f; null when
// memory runs out.
template <class F>
PolylinePtr meridianToCalc(const PlatformSurface& p, F f, double side = 1.0) {
  const MeridianPolyline& m = *p.meridian;
  PolylinePtr out(polylineCreate(std::max(m.count, 1)));
  if (!out) return nullptr;
  for (int i = 0; i < m.count; ++i) {
    double q[3];
    meridianPointToCalc(p, m.point(i), q, side);
    f(q);
    if (polylineAppendPoint(out.get(), q) < 0) return nullptr;
  }
  return out;
}

// The rebuilt frames and meridian of a rotational platform from calculation-frame points.
int rebuildRotational(PlatformSurface* p, Polyline3D* points) {
  if (platformSetAxisFrames(p) < 0) return -1;
  // The meridian builder takes model coordinates.
  for (int i = 0; i < points->count; ++i) calcToWorld(points->point(i));
  return platformSetMeridian(p, points);
}

// Gives A its chord length from its first point as parameter and B the same measure through the rulings: the
// points of both at one parameter stay joined by the same ruling, and a unit of parameter is a unit of length
// along A. -1 for a curve of fewer than two points or parameters that do not ascend.
int pairedChordParams(Polyline3D* a, Polyline3D* b) {
  const int n = a->count;
  if (n < 2 || b->count < 2) return -1;
  std::vector<double> was;
  try {
    was.assign(a->params.get(), a->params.get() + n);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (int i = 1; i < n; ++i)
    if (!(was[static_cast<std::size_t>(i)] > was[static_cast<std::size_t>(i - 1)])) return -1;
  polylineUpdateParams(a);
  // B's parameters through A's old-to-new map, piecewise linear; the ends of the map carry on beyond A's range.
  for (int j = 0; j < b->count; ++j) {
    const double t = b->params[j];
    const auto at = std::upper_bound(was.begin() + 1, was.end() - 1, t);
    const std::size_t k = static_cast<std::size_t>(at - was.begin());
    const double u = (t - was[k - 1]) / (was[k] - was[k - 1]);
    b->params[j] = a->params[k - 1] + u * (a->params[k] - a->params[k - 1]);
  }
  // Exact ends: B is evaluated at A's end parameters.
  b->params[0] = a->params[0];
  b->params[b->count - 1] = a->params[n - 1];
  return 1;
}

// Applies f to every point of both boundaries and measures them again, the rulings kept.
template <class F>
int mapBoundaries(PlatformSurface* p, F f) {
  for (Polyline3D* c : {p->boundaryA.get(), p->boundaryB.get()})
    for (int i = 0; i < c->count; ++i) f(c->point(i));
  return pairedChordParams(p->boundaryA.get(), p->boundaryB.get());
}

bool hasBoundaries(const PlatformSurface& p) { return p.boundaryA && p.boundaryB; }

// Raises *length to the distance along the end tangent that takes the start (or end) point to height z,
// when the point lies below z (up) or above it (not up): 1; -1 when that tangent cannot be formed or has no
// height component.
int endExtension(const Polyline3D* c, bool atStart, double z, bool up, double* length) {
  const int last = c->count - 1;
  const double* e = c->point(atStart ? 0 : last);
  const double gap = up ? z - e[2] : e[2] - z;
  if (!(gap > 0.0)) return 1;
  double t[3];
  if (polylineTangent(c, c->params[atStart ? 0 : last], t) < 0 || std::fabs(t[2]) < kGeomTol) return -1;
  *length = std::max(*length, std::fabs(gap / t[2]));
  return 1;
}

int extendRotational(PlatformSurface* p, double zLow, double zHigh) {
  MeridianPolyline& m = *p->meridian;
  const int n = m.count;
  if (n < 2) return -1;
  double* f = m.point(0);
  double* l = m.point(n - 1);
  const double* f1 = m.point(1);
  const double* l1 = m.point(n - 2);
  const double d0 = std::hypot(f[0] - f1[0], f[1] - f1[1]);
  const double d1 = std::hypot(l[0] - l1[0], l[1] - l1[1]);
  if (d0 < kGeomTol || d1 < kGeomTol) return -1;
  const double dir0[2] = {(f[0] - f1[0]) / d0, (f[1] - f1[1]) / d0};
  const double dir1[2] = {(l[0] - l1[0]) / d1, (l[1] - l1[1]) / d1};
  if (std::fabs(dir0[1]) < kGeomTol || std::fabs(dir1[1]) < kGeomTol) return -1;
  auto moveTo = [](double* e, const double* dir, double z) {
    const double k = (z - e[1]) / dir[1];
    e[0] += k * dir[0];
    e[1] = z;
  };
  // Parameters stay: the ends move, the points between keep theirs.
  if (f[1] > l[1]) {
    if (f[1] < zHigh) moveTo(f, dir0, zHigh);
    if (l[1] > zLow) moveTo(l, dir1, zLow);
  } else {
    if (f[1] > zLow) moveTo(f, dir0, zLow);
    if (l[1] < zHigh) moveTo(l, dir1, zHigh);
  }
  return 1;
}

int extendRuled(PlatformSurface* p, double zLow, double zHigh, double yLow, double yHigh) {
  const Polyline3D* a = p->boundaryA.get();
  const Polyline3D* b = p->boundaryB.get();
  if (a->count < 2 || b->count < 2) return -1;
  // The file decides which end of the boundaries is the top; the rulings pair both curves the same way.
  const bool startOnTop = a->point(0)[2] >= a->point(a->count - 1)[2];
  const double startZ = startOnTop ? zHigh : zLow, endZ = startOnTop ? zLow : zHigh;
  double atStart = 0.0, atEnd = 0.0;
  for (const Polyline3D* c : {a, b})
    if (endExtension(c, true, startZ, startOnTop, &atStart) < 0 ||
        endExtension(c, false, endZ, !startOnTop, &atEnd) < 0)
      return -1;
  // Worked on copies so that a failure leaves the record as it was.
  PolylinePtr na(polylineCopy(a)), nb(polylineCopy(b));
  if (!na || !nb) return -1;
  for (Polyline3D* c : {na.get(), nb.get()}) {
    // The extension measures each curve by its own chord length; the rulings join the points at the parameters
    // they had, and the new ends at the lengths added to both.
    std::vector<double> was;
    try {
      was.assign(c->params.get(), c->params.get() + c->count);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    if (atStart > 0.0 && polylineExtendEnds(c, atStart, 1) < 0) return -1;
    if (atEnd > 0.0 && polylineExtendEnds(c, atEnd, 2) < 0) return -1;
    const int shift = atStart > 0.0 ? 1 : 0;
    for (std::size_t i = 0; i < was.size(); ++i) c->params[static_cast<int>(i) + shift] = was[i] + atStart;
    if (shift) c->params[0] = was.front();
    if (atEnd > 0.0) c->params[c->count - 1] = was.back() + atStart + atEnd;
  }
  double aMin, aMax, bMin, bMax;
  polylineRangeY(na.get(), &aMin, &aMax);
  polylineRangeY(nb.get(), &bMin, &bMax);
  boundaryCurvesWiden(na.get(), nb.get(), std::max(aMin - yLow, 0.0), std::max(yHigh - bMax, 0.0));
  p->boundaryA = std::move(na);
  p->boundaryB = std::move(nb);
  return 1;
}

}  // namespace

PlatformSurface* platformCreate() { return tryNew<PlatformSurface>(); }

void platformFree(PlatformSurface* p) { delete p; }

PlatformSurface* platformCopy(const PlatformSurface* p) {
  if (!p) return nullptr;
  PlatformPtr c(platformCreate());
  if (!c) return nullptr;
  c->kind = p->kind;
  c->localToCalc = p->localToCalc;
  c->calcToLocal = p->calcToLocal;
  vec3Copy(c->origin, p->origin);
  vec3Copy(c->direction, p->direction);
  if (p->meridian && !(c->meridian = MeridianPtr(meridianCopy(p->meridian.get())))) return nullptr;
  if (p->boundaryA && !(c->boundaryA = PolylinePtr(polylineCopy(p->boundaryA.get())))) return nullptr;
  if (p->boundaryB && !(c->boundaryB = PolylinePtr(polylineCopy(p->boundaryB.get())))) return nullptr;
  return c.release();
}

int platformSetAxisFrames(PlatformSurface* p) {
  static constexpr double kXAxis[3] = {1.0, 0.0, 0.0};
  double x[3], y[3];
  if (vec3UnitCross(p->direction, kXAxis, y) != 0 || vec3UnitCross(y, p->direction, x) != 0) return -1;
  Mat4 rotation, translation, toCalc, toLocal;
  mat4FromAxes(x, y, p->direction, rotation);
  mat4Translation(p->origin, translation);
  mat4Multiply(rotation, translation, toCalc);
  if (mat4Invert(toCalc, toLocal) != 0) return -1;
  p->localToCalc = toCalc;
  p->calcToLocal = toLocal;
  return 1;
}

int platformSetMeridian(PlatformSurface* p, Polyline3D* poly) {
  for (int i = 0; i < poly->count; ++i) {
    double* q = poly->point(i);
    worldToCalc(q);
    double local[3];
    mat4TransformPoint(q, p->calcToLocal, local);
    vec3Copy(q, local);
  }
  p->meridian = MeridianPtr(meridianFromPolyline(poly));
  return p->meridian ? 1 : -1;
}

int platformMakePlanarBoundaries(PlatformSurface* p) {
  static constexpr double kZAxis[3] = {0.0, 0.0, 1.0};
  double u[3], w[3];
  if (vec3UnitCross(kZAxis, p->direction, u) != 0 || vec3UnitCross(p->direction, u, w) != 0) return -1;
  const double h = kPlanarHalfSide;
  double a[6], b[6];
  for (int k = 0; k < 3; ++k) {
    a[k] = p->origin[k] - h * u[k] + h * w[k];
    a[3 + k] = p->origin[k] - h * u[k] - h * w[k];
    b[k] = p->origin[k] + h * u[k] + h * w[k];
    b[3 + k] = p->origin[k] + h * u[k] - h * w[k];
  }
  PolylinePtr na(polylineFromPoints(a, 2)), nb(polylineFromPoints(b, 2));
  if (!na || !nb) return -1;
  p->boundaryA = std::move(na);
  p->boundaryB = std::move(nb);
  return 1;
}

PlatformSurface* platformFromSurfaceFile(const char* surfaceFile) {
  PolylinePtr profile(polylineCreate(kWorkCurveCapacity));
  PolylinePtr first(polylineCreate(kWorkCurveCapacity));
  PolylinePtr second(polylineCreate(kWorkCurveCapacity));
  if (!profile || !first || !second) return nullptr;

  double point[3], dir[3];
  if (platformTestRotational(surfaceFile, profile.get(), point, dir) == 1) {
    messageNumberValue(kMessageLevel, message_id::kRotationalSurfaceOk, "* rotational surface ok", 0.0);
    PlatformPtr p(platformCreate());
    if (!p) return nullptr;
    p->kind = 1;
    worldToCalc(point);
    worldVectorToCalc(dir);
    vec3Copy(p->origin, point);
    // Unit in the calculation frame too, whatever its scale: it is the local z axis.
    if (vec3NormalizeChecked(dir, p->direction) < 0) return nullptr;
    if (platformSetAxisFrames(p.get()) < 0 || platformSetMeridian(p.get(), profile.get()) < 0) return nullptr;
    return p.release();
  }

  if (platformTestPlanar(surfaceFile, point, dir) == 1) {
    messageNumberValue(kMessageLevel, message_id::kPlanarSurfaceOk, "* planar surface ok", 0.0);
    PlatformPtr p(platformCreate());
    if (!p) return nullptr;
    p->kind = 2;
    worldToCalc(point);
    worldVectorToCalc(dir);
    if (dir[0] < 0.0) vec3Scale(-1.0, dir, dir);
    if (vec3NormalizeChecked(dir, p->direction) < 0) return nullptr;
    const double axis[6] = {-kPlaneCrossingReach, 0.0, 0.0, kPlaneCrossingReach, 0.0, 0.0};
    if (segmentPlaneIntersect(point, p->direction, axis, p->origin) != 1) return nullptr;
    if (platformMakePlanarBoundaries(p.get()) < 0) return nullptr;
    return p.release();
  }

  if (platformTestRuled(surfaceFile, first.get(), second.get()) == 1) {
    messageNumberValue(kMessageLevel, message_id::kRuledSurfaceOk, "* ruled surface ok", 0.0);
    PlatformPtr p(platformCreate());
    if (!p) return nullptr;
    p->kind = 2;
    polylineWorldToCalc(first.get());
    polylineWorldToCalc(second.get());
    p->boundaryA = std::move(first);
    p->boundaryB = std::move(second);
    // Both curves carry the surface's parameter: one orientation, whatever order the file wrote the surface in.
    // A mirror job reads the surface reflected, so its orientation here is already the mirror image's: the
    // boundaries are not swapped for the mirror, which would turn the travel round the blade a second time.
    if (polylineMatchParams(p->boundaryA.get(), p->boundaryB.get()) < 0 || platformOrientRuled(p.get()) < 0)
      return nullptr;
    // The tracer steps in model units.
    Polyline3D* a = p->boundaryA.get();
    if (pairedChordParams(a, p->boundaryB.get()) < 0) return nullptr;
    const double t = (a->params[0] + a->params[a->count - 1]) / 2.0;
    double pa[3], pb[3];
    if (polylineEvaluate(a, t, pa) < 0 || polylineEvaluate(p->boundaryB.get(), t, pb) < 0) return nullptr;
    vec3LinearCombination(0.5, pa, 0.5, pb, p->origin);
    return p.release();
  }
  return nullptr;
}

int platformOrientRuled(PlatformSurface* p) {
  if (p->kind != 2 || !hasBoundaries(*p)) return -1;
  Polyline3D* a = p->boundaryA.get();
  Polyline3D* b = p->boundaryB.get();
  if (a->count < 2 || b->count < 2) return -1;
  // The rulings' mean rise in y and the boundaries' mean rise in z, at both ends and the middle.
  const double first = a->params[0], last = a->params[a->count - 1];
  double across = 0.0;
  for (const double t : {first, 0.5 * (first + last), last}) {
    double pa[3], pb[3];
    if (polylineEvaluate(a, t, pa) < 0 || polylineEvaluate(b, t, pb) < 0) return -1;
    across += pb[1] - pa[1];
  }
  const double along = a->point(a->count - 1)[2] - a->point(0)[2] + b->point(b->count - 1)[2] - b->point(0)[2];
  if (across < 0.0) std::swap(p->boundaryA, p->boundaryB);
  if (along > 0.0)
    for (Polyline3D* c : {a, b}) {
      // Reversed on the common parameter, t to first + last - t: the rulings keep their ends.
      std::reverse(c->points.get(), c->points.get() + c->count);
      std::reverse(c->params.get(), c->params.get() + c->count);
      for (int i = 0; i < c->count; ++i) c->params[i] = first + last - c->params[i];
      c->params[0] = first;
      c->params[c->count - 1] = last;
    }
  return 1;
}

int platformNarrow(PlatformSurface* p, double yLow, double yHigh) {
  if (p->kind != 2 || !hasBoundaries(*p)) return -1;
  if (!(yLow < yHigh)) return -1;
  const Polyline3D* a = p->boundaryA.get();
  const Polyline3D* b = p->boundaryB.get();
  // The shortened ends lie on the rulings at every parameter of either curve: a blend of the two is not
  // straight between the points of one.
  std::vector<double> params;
  try {
    params.assign(a->params.get(), a->params.get() + a->count);
    params.insert(params.end(), b->params.get(), b->params.get() + b->count);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::sort(params.begin(), params.end());
  PolylinePtr na(polylineCreate(static_cast<int>(params.size()))), nb(polylineCreate(static_cast<int>(params.size())));
  if (!na || !nb) return -1;
  bool shortened = false;
  double last = 0.0;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const double t = params[i];
    if (i > 0 && t - last < kParamTol) continue;
    last = t;
    double pa[3], pb[3];
    if (polylineEvaluate(a, t, pa) < 0 || polylineEvaluate(b, t, pb) < 0) return -1;
    // A ruling that does not rise in y across the range has no such ends.
    const double rise = pb[1] - pa[1];
    if (!(rise > kGeomTol)) return -1;
    const double sa = std::max((yLow - pa[1]) / rise, 0.0), sb = std::min((yHigh - pa[1]) / rise, 1.0);
    if (!(sa < sb)) return -1;
    shortened = shortened || sa > 0.0 || sb < 1.0;
    double qa[3], qb[3];
    vec3LinearCombination(1.0 - sa, pa, sa, pb, qa);
    vec3LinearCombination(1.0 - sb, pa, sb, pb, qb);
    if (polylineInsertAtParam(na.get(), t, qa) < 0 || polylineInsertAtParam(nb.get(), t, qb) < 0) return -1;
  }
  if (!shortened) return 1;
  p->boundaryA = std::move(na);
  p->boundaryB = std::move(nb);
  return 1;
}

Polyline3D* boundaryCurveOffset(const Polyline3D* c, const Polyline3D* other, double d) {
  PolylinePtr out(polylineCreate(std::max(kWorkCurveCapacity, c->count)));
  if (!out) return nullptr;
  for (int i = 0; i < c->count; ++i) {
    const double t = c->params[i];
    const double* p = c->point(i);
    double tangent[3], q[3];
    if (polylineTangent(c, t, tangent) < 0 || polylineEvaluate(other, t, q) < 0) return nullptr;
    const double len = distance3(p, q);
    if (len < kGeomTol) return nullptr;
    double ruling[3], normal[3], moved[3];
    vec3Sub(q, p, ruling);
    vec3Scale(1.0 / len, ruling, ruling);
    if (vec3UnitCross(tangent, ruling, normal) != 0) return nullptr;
    vec3AddScaled(p, d, normal, moved);
    if (polylineInsertAtParam(out.get(), t, moved) < 0) return nullptr;
  }
  return out.release();
}

void boundaryCurvesWiden(Polyline3D* a, Polyline3D* b, double wA, double wB) {
  // Moves p by w away from q; a point on q has no direction to move in and stays.
  auto pushAway = [](double* p, const double* q, double w) {
    const double len = distance3(p, q);
    if (len < kGeomTol) return;
    double d[3];
    vec3Sub(q, p, d);
    vec3AddScaled(p, -w / len, d, p);
  };
  for (int i = 0; i < a->count; ++i) {
    double q[3];
    if (polylineEvaluate(b, a->params[i], q) >= 0) pushAway(a->point(i), q, wA);
  }
  for (int i = 0; i < b->count; ++i) {
    double q[3];
    if (polylineEvaluate(a, b->params[i], q) >= 0) pushAway(b->point(i), q, wB);
  }
}

void polylineRangeY(const Polyline3D* poly, double* yMin, double* yMax) {
  double lo = std::numeric_limits<double>::max(), hi = -std::numeric_limits<double>::max();
  for (int i = 0; i < poly->count; ++i) {
    lo = std::min(lo, poly->point(i)[1]);
    hi = std::max(hi, poly->point(i)[1]);
  }
  *yMin = lo;
  *yMax = hi;
}

void polylineWorldToCalc(Polyline3D* poly) {
  for (int i = 0; i < poly->count; ++i) worldToCalc(poly->point(i));
}

int polylineMatchParams(const Polyline3D* a, Polyline3D* b) {
  if (a->count < 2 || b->count < 2) return -1;
  const double aFirst = a->params[0], aLast = a->params[a->count - 1];
  const double bFirst = b->params[0], bSpan = b->params[b->count - 1] - bFirst;
  if (!(bSpan > 0.0)) return -1;
  const double s = (aLast - aFirst) / bSpan;
  for (int i = 0; i < b->count; ++i) b->params[i] = (b->params[i] - bFirst) * s + aFirst;
  // Exact ends: B is evaluated at A's end parameters.
  b->params[0] = aFirst;
  b->params[b->count - 1] = aLast;
  return 1;
}

int platformOffset(PlatformSurface* p, double d) {
  if (p->kind != 1 && p->kind != 2) return -1;
  if (std::fabs(d) < kGeomTol) return 1;
  if (p->kind == 1) {
    if (!p->meridian) return -1;
    MeridianPtr m(meridianOffset(p->meridian.get(), d));
    if (!m) return -1;
    p->meridian = std::move(m);
    return 1;
  }
  if (!hasBoundaries(*p)) return -1;
  // B's rulings run the other way: the opposite sign moves it to the same side as A.
  PolylinePtr a(boundaryCurveOffset(p->boundaryA.get(), p->boundaryB.get(), d));
  PolylinePtr b(boundaryCurveOffset(p->boundaryB.get(), p->boundaryA.get(), -d));
  if (!a || !b) return -1;
  p->boundaryA = std::move(a);
  p->boundaryB = std::move(b);
  return 1;
}

int platformExtend(PlatformSurface* p, double zLow, double zHigh, double yLow, double yHigh) {
  if (p->kind == 1) return p->meridian ? extendRotational(p, zLow, zHigh) : -1;
  if (p->kind == 2) return hasBoundaries(*p) ? extendRuled(p, zLow, zHigh, yLow, yHigh) : -1;
  return -1;
}

int platformTransform(PlatformSurface* p, const Mat4* m) {
  if (p->kind == 1) {
    if (!p->meridian) return -1;
    double o[3], e[3], tip[3], dir[3];
    mat4TransformPoint(p->origin, *m, o);
    vec3AddScaled(p->origin, 1.0, p->direction, tip);
    mat4TransformPoint(tip, *m, e);
    vec3Sub(e, o, dir);
    PolylinePtr points = meridianToCalc(*p, [m](double* q) {
      double r[3];
      mat4TransformPoint(q, *m, r);
      vec3Copy(q, r);
    });
    if (!points) return -1;
    vec3Copy(p->origin, o);
    if (vec3NormalizeChecked(dir, p->direction) < 0) return -1;
    return rebuildRotational(p, points.get());
  }
  if (p->kind == 2) {
    if (!hasBoundaries(*p)) return -1;
    return mapBoundaries(p, [m](double* q) {
      double r[3];
      mat4TransformPoint(q, *m, r);
      vec3Copy(q, r);
    });
  }
  return -1;
}

int platformBlendToPlane(PlatformSurface* p, const Plane* plane, double weight) {
  auto blend = [plane, weight](double* q) {
    double onPlane[3];
    vec3Copy(onPlane, q);
    planeProjectPoint(plane, onPlane);
    vec3LinearCombination(1.0 - weight, q, weight, onPlane, q);
  };
  if (p->kind == 1) {
    if (!p->meridian || p->meridian->count < 1) return -1;
    // The profile blended is the one on the plane's side of the axis: local x points to +X, and a blade on the
    // axis's other side would otherwise see the profile opposite it drawn across the axis toward its plane.
    double planeLocal[3];
    mat4TransformPoint(plane->point, p->calcToLocal, planeLocal);
    PolylinePtr points = meridianToCalc(*p, blend, planeLocal[0] < 0.0 ? -1.0 : 1.0);
    if (!points) return -1;
    // Away from the profile: with weight 1 the surface about the far axis nearly is the plane.
    const double side = points->point(0)[0] > p->origin[0] ? -1.0 : 1.0;
    p->origin[0] += side * weight * kBlendAxisShift;
    return rebuildRotational(p, points.get());
  }
  if (p->kind == 2) return hasBoundaries(*p) ? mapBoundaries(p, blend) : -1;
  return -1;
}

}  // namespace kx
