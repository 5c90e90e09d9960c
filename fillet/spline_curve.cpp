#include "fillet/spline_curve.h"

#include <cmath>
#include <memory>

#include "geom/alloc_hook.h"
#include "geom/polyline3d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "nurbs/poly_spline.h"

namespace kx {

namespace {

// Points nearer than this to the last one kept add nothing and would give a zero interval.
constexpr double kPointGap = kGeomTol;
// A curve whose ends lie nearer than this is fitted as a closed spline.
constexpr double kClosedGap = kGeomTol;
// A shorter derivative gives no tangent direction.
constexpr double kTangentMin = kMinNormalizable;

struct Sample {
  int point;    // polySplineEvaluate's result: 1, or negative without a point
  int tangent;  // 1 when the derivative has a direction
};

Sample evaluate(const SplineCurve* c, double t, double point[3], double tangent[3]) {
  vecZeroN(point, 3);
  vecZeroN(tangent, 3);
  if (!c || !c->spline) return {-1, 0};
  double derivative[3] = {0.0, 0.0, 0.0};
  const int r = polySplineEvaluate(c->spline, t - c->t0, point, derivative);
  if (r < 0) {
    vecZeroN(point, 3);
    return {r, 0};
  }
  const double len = vec3Length(derivative);
  if (!(len >= kTangentMin)) return {r, 0};
  vec3Scale(1.0 / len, derivative, tangent);
  return {r, 1};
}

}  // namespace

SplineCurve* splineCurveFromPolyline(const Polyline3D* p) {
  if (!p) return nullptr;
  std::unique_ptr<SplineCurve> c(tryNew<SplineCurve>());
  if (!c) return nullptr;
  const int n = p->count;
  if (n < 1) return c.release();
  c->t0 = p->params[0];
  c->t1 = p->params[n - 1];
  const auto size = static_cast<std::size_t>(n);
  std::unique_ptr<double[]> points = tryAllocArray<double>(3 * size);
  std::unique_ptr<double[]> params = tryAllocArray<double>(size);
  if (!points || !params) return nullptr;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (kept > 0 && !(vec3Distance(points.get() + 3 * (kept - 1), p->point(i)) > kPointGap)) continue;
    vec3Copy(points.get() + 3 * kept, p->point(i));
    // The spline's parameters start at 0.
    params[kept] = p->params[i] - c->t0;
    ++kept;
  }
  // Null for fewer than two points or parameters that do not increase: the curve then fails to evaluate.
  c->spline = polySplineFitParams(points.get(), kept, params.get(), kClosedGap);
  return c.release();
}

void splineCurveFree(SplineCurve* c) {
  if (!c) return;
  polySplineFree(c->spline);
  delete c;
}

int splineCurveEvaluate(const SplineCurve* c, double t, double point[3], double tangent[3]) {
  const Sample s = evaluate(c, t, point, tangent);
  if (s.point < 0) return s.point;
  return s.tangent ? 1 : -1;
}

int splineCurveResample(Polyline3D* out, const SplineCurve* c, int n) {
  out->count = 0;
  if (n < 0) return 1;
  double point[3], tangent[3];
  if (n == 0) {
    if (!c || evaluate(c, c->t0, point, tangent).point < 0) return -1;
    return polylineAppendPoint(out, point) < 0 ? -1 : 1;
  }
  for (int i = 0; i <= n; ++i) {
    const double u = static_cast<double>(i) / n;
    const double t = u * (c ? c->t1 : 0.0) + (1.0 - u) * (c ? c->t0 : 0.0);
    if (evaluate(c, t, point, tangent).point < 0) continue;
    if (polylineAppendPoint(out, point) < 0) return -1;
  }
  return out->count < 2 ? -1 : 1;
}

}  // namespace kx
