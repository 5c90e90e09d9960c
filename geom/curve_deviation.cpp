/*
 * Measures how far a cubic segment or a circular arc through three points strays from a reference
 * line or chord. cubicMaxDeviation turns Hermite data into power-form coefficients for
 * cubicMaxDeviationPower, which solves a cubic for candidate parameters and keeps the one farthest
 * from the line. The circle operations share diffOf, which takes a cached difference or computes
 * it, and crossOf, which rejects near-collinear points before anything divides by the cross
 * product's squared length.
 */
#include "geom/curve_deviation.h"

#include <cmath>

#include "geom/roots.h"

namespace kx {

namespace {
// Squared reference-direction length below which no chord line exists.
constexpr double kDirSqTol = 1e-20;
// Squared cross-product length (absolute, and relative as a squared sine) of collinear points.
constexpr double kCollinearTol = 1e-20;

// A difference vector with its squared length, taken from the cache when one is given.
struct Diff {
  double v[3];
  double sq;
};

// The cache's w component is taken as the squared length as it stands, not recomputed from x, y,
// z.
Diff diffOf(const CachedVec3* cached, const double* a, const double* b) {
  Diff d;
  if (cached) {
    d.v[0] = cached->x;
    d.v[1] = cached->y;
    d.v[2] = cached->z;
    d.sq = cached->w;
  } else {
    vec3Sub(a, b, d.v);
    d.sq = vec3Dot(d.v, d.v);
  }
  return d;
}

// The collinearity tests shared by the circle operations; false when collinear.
bool crossOf(const Diff& u, const Diff& w, double* n, double* nn) {
  crossProduct3(u.v, w.v, n);
  *nn = vec3Dot(n, n);
  // A zero-length side makes the cross product zero as well, so this test returns first and the
  // ratio below never divides by zero.
  if (*nn < kCollinearTol) return false;
  // The ratio is the squared sine of the angle between u and w, so long, nearly parallel sides are
  // rejected even when their cross product is large.
  if (*nn / (u.sq * w.sq) < kCollinearTol) return false;
  return true;
}
}  // namespace

int cubicMaxDeviationPower(const double* c1, const double* c2, const double* c3, const double* d, CurveDeviation* out) {
  const double dd = vec3Dot(d, d);
  if (dd <= kDirSqTol) return kDeviationNoDirection;
  double s23[3], s13[3], s12[3], x1[3], x2[3], x3[3];
  for (int i = 0; i < 3; ++i) {
    s23[i] = c2[i] + c3[i];
    s13[i] = c1[i] + c3[i];
    s12[i] = c1[i] + c2[i];
  }
  // Each coefficient is crossed with the sum of the other two, which together make C(t) x (c1 + c2
  // + c3) up to sign; the candidate polynomial uses c1..c3 alone, and d enters only the distance
  // measured below.
  crossProduct3(s23, c1, x1);
  crossProduct3(s13, c2, x2);
  crossProduct3(s12, c3, x3);
  const double a3 = 3.0 * vec3Dot(x3, x3);
  const double a2 = 5.0 * vec3Dot(x2, x3) + a3;
  const double a1 = 2.0 * vec3Dot(x2, x2) + a2 + 4.0 * vec3Dot(x3, x1);
  const double a0 = 3.0 * vec3Dot(x2, x1) + a1;

  double re[4], im[3];
  int flag = 0;
  const int k = solveCubic(a3, a2, a1, a0, re, im, &flag);
  // Only the first k - flag entries of re count as roots; the midpoint takes the next slot, which
  // is re[3] when there are three.
  int m = k - flag;
  if (m < 0) m = 0;
  re[m] = 0.5;  // the midpoint is always a candidate

  double best = -1.0;
  for (int i = 0; i <= m; ++i) {
    const double t = re[i];
    // The midpoint always passes this test, so out is always written once d is usable.
    if (!(t > 0.0 && t < 1.0)) continue;
    double p[3];
    for (int j = 0; j < 3; ++j) p[j] = ((c3[j] * t + c2[j]) * t + c1[j]) * t;
    // For d = (1,0,0) and p = (0.5,0.75,0): s = 0.5, e = (0,0.75,0), distSq = 0.5625.
    const double s = vec3Dot(p, d) / dd;
    double e[3];
    vec3AddScaled(p, -s, d, e);
    const double d2 = vec3Dot(e, e);
    if (d2 > best) {
      best = d2;
      out->t = t;
      out->distSq = d2;
      vec3Copy(out->e, e);
    }
  }
  return kDeviationOk;
}

int cubicMaxDeviation(const double* origin, const double* t0, const double* p1, const double* t1, CurveDeviation* out) {
  double c[3];
  if (origin)
    vec3Sub(p1, origin, c);
  else
    vec3Copy(c, p1);
  double c2[3], c3[3];
  for (int i = 0; i < 3; ++i) {
    // These give C(1) = c, C'(0) = t0 and C'(1) = t1; for t0 = t1 = c both are zero and the
    // segment is the straight chord.
    c2[i] = 3.0 * c[i] - 2.0 * t0[i] - t1[i];
    c3[i] = t0[i] + t1[i] - 2.0 * c[i];
  }
  return cubicMaxDeviationPower(t0, c2, c3, c, out);
}

int circleThrough3Points(const CachedVec3* u, const CachedVec3* w, const double* p0, const double* p1, const double* p2,
                         double* centreOut, double* radiusOut) {
  const Diff du = diffOf(u, p1, p0), dw = diffOf(w, p2, p0);
  double n[3], nn;
  if (!crossOf(du, dw, n, &nn)) return 1;
  const double uw = vec3Dot(du.v, dw.v);
  // For p0 at the origin, p1 = (2,0,0), p2 = (0,2,0): uu = ww = 4, uw = 0, nn = 16, so fu = fw =
  // 0.5, centre (1,1,0), radius sqrt 2.
  const double fu = dw.sq * (du.sq - uw) / (2.0 * nn);
  const double fw = du.sq * (dw.sq - uw) / (2.0 * nn);
  double off[3];
  vec3LinearCombination(fu, du.v, fw, dw.v, off);
  *radiusOut = vec3Length(off);
  for (int i = 0; i < 3; ++i) centreOut[i] = p0[i] + off[i];
  return 0;
}

int circleRadius3Points(const CachedVec3* u, const CachedVec3* w, const CachedVec3* v, const double* p0,
                        const double* p1, const double* p2, double* radiusOut) {
  const Diff du = diffOf(u, p1, p0), dw = diffOf(w, p2, p0);
  double n[3], nn;
  if (!crossOf(du, dw, n, &nn)) return 1;
  double vv;
  if (v) {
    vv = v->w;
  } else {
    double t[3];
    vec3Sub(du.v, dw.v, t);
    vv = vec3Dot(t, t);
  }
  *radiusOut = 0.5 * std::sqrt(du.sq * dw.sq * vv / nn);
  return 0;
}

double arcSagitta3Points(const CachedVec3* u, const CachedVec3* w, const CachedVec3* v, const double* p0,
                         const double* p1, const double* p2) {
  const Diff dw = diffOf(w, p2, p0);
  double r;
  if (circleRadius3Points(u, w, v, p0, p1, p2, &r) != 0) return 0.0;
  const double h2 = r * r - dw.sq / 4.0;
  if (h2 <= 0.0) return r;  // the chord is at least a diameter
  // Sagitta over the chord p0..p2: with r = sqrt 2 and |w|^2 = 4, h2 = 1 and the result is sqrt 2
  // - 1.
  return r - std::sqrt(h2);
}

double arcDeviationAlongDir(const CachedVec3* u, const CachedVec3* w, const CachedVec3* /*unused*/, const double* p0,
                            const double* p1, const double* p2, const double* dir) {
  const Diff dw = diffOf(w, p2, p0);
  double centre[3], r;
  if (circleThrough3Points(u, w, p0, p1, p2, centre, &r) != 0) return 0.0;
  double m[3];
  vec3Sub(p1, centre, m);
  vec3Scale(1.0 / r, m, m);
  const double h2 = r * r - dw.sq / 4.0;
  double h = h2 <= 0.0 ? r : r - std::sqrt(h2);
  // The negated test also turns a NaN sagitta into zero.
  if (!(h > 0.0)) h = 0.0;
  // In the example, the unit vector to p1 is (0.707,-0.707,0), so dir = (1,0,0) gives about 0.414
  // x 0.707 = 0.29.
  return h * std::fabs(vec3Dot(dir, m));
}

}  // namespace kx
