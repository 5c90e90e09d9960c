#include "fillet/plane_axis.h"

#include <cmath>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// Unit direction from a to b and 1; -1 when they are closer than the geometric tolerance.
int unitDirection(const double* a, const double* b, double* out) {
  vec3Sub(b, a, out);
  const double len = vec3Length(out);
  if (len < kGeomTol) return -1;
  vec3Scale(1.0 / len, out, out);
  return 1;
}

void setStation(Plane& s, double value, const double* point, const double* axis) {
  s.value = value;
  vec3Copy(s.point, point);
  vec3Copy(s.normal, axis);
}

}  // namespace

int planeFromPoints(Plane* out, const double* points, int n) {
  if (!out || !points || n < 3) return -1;
  const int ia = n / 3;
  const double* p0 = points;
  const double* pa = points + 3 * ia;
  double d1[3], d2[3];
  if (unitDirection(p0, pa, d1) < 0) return -1;
  // The second direction from pa is the one most nearly perpendicular to the first.
  int ib = 2 * n / 3;
  double best = 1.0;
  for (int j = 1; j < n; ++j) {
    if (j == ia || unitDirection(pa, points + 3 * j, d2) < 0) continue;
    const double c = std::fabs(vec3Dot(d1, d2));
    if (c < best) {
      best = c;
      ib = j;
    }
  }
  double normal[3];
  if (unitDirection(pa, points + 3 * ib, d2) < 0 || vec3UnitCross(d1, d2, normal) != 0) return -1;
  if (normal[0] < 0.0) vec3Scale(-1.0, normal, normal);
  // The plane is recorded by its crossing with the x axis: a plane parallel to it has none.
  if (std::fabs(normal[0]) < kGeomTol) return -1;
  const double x0 = p0[0] + (normal[1] * p0[1] + normal[2] * p0[2]) / normal[0];
  const double point[3] = {x0, 0.0, 0.0};
  setStation(*out, x0, point, normal);
  return 1;
}

int planeProjectPoint(const Plane* plane, double p[3]) {
  double w[3];
  vec3Sub(p, plane->point, w);
  vec3AddScaled(p, -vec3Dot(w, plane->normal), plane->normal, p);
  return 1;
}

int planeProjectDirection(const Plane* plane, double v[3]) {
  double q[3];
  vec3AddScaled(plane->point, 1.0, v, q);
  planeProjectPoint(plane, q);
  double w[3];
  if (unitDirection(plane->point, q, w) < 0) return -1;
  vec3Copy(v, w);
  return 1;
}

double planeAngle(const Plane* plane, const double v[3]) {
  double w[3];
  vec3Copy(w, v);
  if (planeProjectDirection(plane, w) < 0) vec3Copy(w, v);
  const double a = safeAcos(vec3Dot(v, w));
  return vec3Dot(plane->normal, v) < 0.0 ? -a : a;
}

AxisTable* axisTableCreate(const double startAxis[3], const double endAxis[3], const double* xy, const double* z,
                           int n) {
  if (!startAxis || !endAxis || !xy || !z || n < 1) return nullptr;
  AxisTablePtr t(tryNew<AxisTable>());
  if (!t) return nullptr;
  t->points = tryAllocArray<double>(3 * static_cast<std::size_t>(n));
  t->params = tryAllocArray<double>(static_cast<std::size_t>(n));
  if (!t->points || !t->params) return nullptr;
  t->count = n;
  for (int i = 0; i < n; ++i) {
    double* p = t->points.get() + 3 * i;
    p[0] = xy[2 * i];
    p[1] = xy[2 * i + 1];
    p[2] = z[i];
    t->params[i] = i == 0 ? 0.0 : t->params[i - 1] + vec3Distance(p - 3, p);
  }
  setStation(t->first, 0.0, t->points.get(), startAxis);
  setStation(t->last, t->params[n - 1], t->points.get() + 3 * (n - 1), endAxis);
  t->current = t->first;
  return t.release();
}

void axisTableFree(AxisTable* table) { delete table; }

int axisTableEvaluate(AxisTable* table, double t) {
  if (t <= table->first.value) {
    table->current = table->first;
    return 0;
  }
  if (t >= table->last.value) {
    table->current = table->last;
    return 0;
  }
  const double* params = table->params.get();
  const double* points = table->points.get();
  int i = 1;
  while (i < table->count - 1 && params[i] <= t - kGeomTol) ++i;
  Plane& cur = table->current;
  cur.value = t;
  const double* a = points + 3 * (i - 1);
  const double len = params[i] - params[i - 1];
  if (std::fabs(t - params[i - 1]) < kGeomTol || len <= 0.0) {
    vec3Copy(cur.point, a);
  } else {
    const double u = (t - params[i - 1]) / len;
    vec3LinearCombination(1.0 - u, a, u, points + 3 * i, cur.point);
  }
  const double* startAxis = table->first.normal;
  const double* endAxis = table->last.normal;
  const double span = std::fabs(table->last.value - table->first.value);
  if (span < kGeomTol) return -1;
  // Clamped on both sides: antiparallel axes a rounding step past -1 still give an angle.
  const double gamma = safeAcos(vec3Dot(startAxis, endAxis));
  axisRotateTowardsLimited(cur.normal, startAxis, endAxis, gamma * std::fabs(t - table->first.value) / span);
  return 1;
}

}  // namespace kx
