#include "fillet/plane_axis.h"

#include <algorithm>
#include <cmath>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// The spread across a fitted plane's second direction, as a share of the largest, below which the points lie on a
// line: rounding leaves about 1e-16 of a true line's spread there.
constexpr double kPlaneSpreadShare = 1e-12;

// Unit direction from a to b and 1; -1 when they are closer than the geometric tolerance.
int unitDirection(const double* a, const double* b, double* out) {
  vec3Sub(b, a, out);
  const double len = vec3Length(out);
  if (len < kGeomTol) return -1;
  vec3Scale(1.0 / len, out, out);
  return 1;
}

// Eigenvalues of the symmetric matrix a in ascending order, the unit eigenvectors in the columns of v (cyclic
// Jacobi rotations; a 3 x 3 matrix converges in a handful of sweeps).
void symmetricEigen3(const double a[3][3], double values[3], double v[3][3]) {
  double m[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      m[r][c] = a[r][c];
      v[r][c] = r == c ? 1.0 : 0.0;
    }
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
    const double diag = m[0][0] * m[0][0] + m[1][1] * m[1][1] + m[2][2] * m[2][2];
    if (off <= 1e-30 * diag || off == 0.0) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (m[p][q] == 0.0) continue;
        const double theta = (m[q][q] - m[p][p]) / (2.0 * m[p][q]);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; ++k) {
          const double mkp = m[k][p], mkq = m[k][q];
          m[k][p] = c * mkp - s * mkq;
          m[k][q] = s * mkp + c * mkq;
        }
        for (int k = 0; k < 3; ++k) {
          const double mpk = m[p][k], mqk = m[q][k];
          m[p][k] = c * mpk - s * mqk;
          m[q][k] = s * mpk + c * mqk;
        }
        for (int k = 0; k < 3; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
  }
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int x, int y) { return m[x][x] < m[y][y]; });
  double sorted[3][3];
  for (int k = 0; k < 3; ++k) {
    values[k] = m[order[k]][order[k]];
    for (int r = 0; r < 3; ++r) sorted[r][k] = v[r][order[k]];
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) v[r][c] = sorted[r][c];
}

void setStation(Plane& s, double value, const double* point, const double* axis) {
  s.value = value;
  vec3Copy(s.point, point);
  vec3Copy(s.normal, axis);
}

}  // namespace

int planeFromPoints(Plane* out, const double* points, int n) {
  if (!out || !points || n < 3) return -1;
  // The moments of the polyline as a uniform wire: each segment weighs its length, so the plane is that of the
  // curve, not of where it was sampled. Taken about the first point, which keeps the sums small.
  const double* o = points;
  double length = 0.0, first[3] = {0.0, 0.0, 0.0}, second[3][3] = {};
  for (int i = 0; i + 1 < n; ++i) {
    double a[3], b[3];
    vec3Sub(points + 3 * i, o, a);
    vec3Sub(points + 3 * (i + 1), o, b);
    const double l = vec3Distance(a, b);
    length += l;
    for (int r = 0; r < 3; ++r) {
      first[r] += 0.5 * l * (a[r] + b[r]);
      for (int c = 0; c < 3; ++c)
        second[r][c] += l * ((a[r] * a[c] + b[r] * b[c]) / 3.0 + (a[r] * b[c] + b[r] * a[c]) / 6.0);
    }
  }
  if (length < kGeomTol) return -1;
  double centre[3], cov[3][3];
  for (int r = 0; r < 3; ++r) centre[r] = first[r] / length;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) cov[r][c] = second[r][c] / length - centre[r] * centre[c];
  double values[3], vectors[3][3];
  symmetricEigen3(cov, values, vectors);
  // Ascending: the normal is the direction of least spread; a second one as thin means a line, not a plane.
  if (!(values[1] > kPlaneSpreadShare * values[2])) return -1;
  const double column[3] = {vectors[0][0], vectors[1][0], vectors[2][0]};
  double normal[3];
  if (vec3NormalizeChecked(column, normal) < 0) return -1;
  if (normal[0] < 0.0) vec3Scale(-1.0, normal, normal);
  // The plane is recorded by its crossing with the x axis: a plane parallel to it has none.
  if (std::fabs(normal[0]) < kGeomTol) return -1;
  double c[3];
  vec3AddScaled(o, 1.0, centre, c);
  const double x0 = c[0] + (normal[1] * c[1] + normal[2] * c[2]) / normal[0];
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
