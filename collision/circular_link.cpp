#include "collision/circular_link.h"

#include <cmath>

#include "collision/link_settings.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// Shorter directions, and lifts below it, count as none.
constexpr double kLinkTol = kGeomTol;
// Attribute of the circle's points.
constexpr PointAttr kLinkAttr{1, kKindNormal};

// v / |v| into out; false when |v| < kLinkTol.
bool unitOf(const double* v, double* out) {
  const double len = vec3Length(v);
  if (!(len >= kLinkTol)) return false;
  vec3Scale(1.0 / len, v, out);
  return true;
}

// Inserts a copy of point i (position and axis) at the mean parameter of points i and j: its index.
int insertCopy(PathPointList* list, int i, int j) {
  const double p[3] = {list->point(i)[0], list->point(i)[1], list->point(i)[2]};
  const double a[3] = {list->axis(i)[0], list->axis(i)[1], list->axis(i)[2]};
  const double t = 0.5 * (list->params[i] + list->params[j]);
  return pathListInsertByParam(list, t, p, list->attrs[i], a, list->flags[i]);
}

void setAxis(PathPointList* list, int i, const double* axis) { vec3Copy(list->axis(i), axis); }

}  // namespace

PathPointList* circularLinkPath(const double* P0, const double* P1, const double* P2, const double* axis0,
                                const double* axis1, double r, double h, double step) {
  if (!P0 || !P1 || !axis0 || !axis1) return nullptr;
  // Checked before the division: a zero, negative or tiny step would make n meaningless or overflow it.
  if (!std::isfinite(step) || !(step > 0.0) || kTwoPi / step >= kCircularLinkMaxPoints) return nullptr;
  const int n = 1 + static_cast<int>(std::floor(kTwoPi / step));
  const int q = n / 4;
  if (q < 1) return nullptr;
  const double dTheta = kTwoPi / n;

  double d[3], u[3], w[3];
  vec3Sub(P1, P0, d);
  const double leadIn = vec3Length(d);
  if (!unitOf(d, u)) return nullptr;
  vec3Copy(w, u);
  if (P2) {
    double e[3], v[3];
    vec3Sub(P2, P1, e);
    if (unitOf(e, v)) vec3AddScaled(u, 1.0, v, w);
  }
  if (!unitOf(w, w)) return nullptr;

  double sum[3], a[3], m[3];
  vec3AddScaled(axis0, 1.0, axis1, sum);
  if (!unitOf(sum, a)) return nullptr;
  vec3AddScaled(a, -vec3Dot(a, w), w, m);
  if (!unitOf(m, m)) return nullptr;

  double C[3];
  vec3AddScaled(P1, r, m, C);
  PathListPtr list(pathListCreate(2 * n, true));
  if (!list) return nullptr;
  double t = leadIn, prev[3] = {P1[0], P1[1], P1[2]};
  for (int k = 0; k < n; ++k) {
    const double angle = k * dTheta;
    double Q[3];
    vec3LinearCombination(-r * std::cos(angle), m, r * std::sin(angle), w, Q);
    vec3AddScaled(C, 1.0, Q, Q);
    if (k == 0) vec3Copy(Q, P1);  // exactly the start, not C - r m rounded
    t += vec3Distance(prev, Q);
    vec3Copy(prev, Q);
    if (pathListInsertByParam(list.get(), t, Q, kLinkAttr, axis0, 0) < 0) return nullptr;
  }

  for (int i = 0; i < q; ++i) setAxis(list.get(), i, axis0);
  int blendFirst = q - 1;
  int lastQuarter = 3 * q;
  const bool lifted = std::fabs(h) >= kLinkTol;
  if (lifted) {
    if (insertCopy(list.get(), q - 1, q) < 0) return nullptr;
    blendFirst = q;
    lastQuarter = 3 * q + 1;
  }
  for (int i = lastQuarter; i < list->count; ++i) setAxis(list.get(), i, axis1);
  int blendLast = lastQuarter;
  if (lifted) {
    if (insertCopy(list.get(), lastQuarter, lastQuarter - 1) < 0) return nullptr;
    blendLast = lastQuarter + 1;  // the point that was copied
    for (int i = blendFirst; i <= blendLast; ++i) vec3AddScaled(list->point(i), h, a, list->point(i));
  }
  const double length = list->params[blendLast] - list->params[blendFirst];
  double unused = 0.0;
  if (linkGetPathSettings(&unused) != 0)
    pathListBlendAxesPolar(list.get(), blendFirst, blendLast, length);
  else
    pathListBlendAxes(list.get(), blendFirst, blendLast, length);
  return list.release();
}

}  // namespace kx
