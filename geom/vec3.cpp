/*
 * Small vector helpers on raw double arrays: 3D normals, lengths, angles and frames, unrolled
 * n-vector arithmetic, tolerant normalisation, and a few scalar blends and codes. The functions
 * are independent and keep no state. Most write through caller pointers, and several report
 * failure in an int result.
 */
#include "geom/vec3.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "geom/tolerances.h"

namespace kx {

// Ties the header's parallel tolerance to kAngleTol so the two values cannot drift apart.
static_assert(vec3_detail::kParallelTol == kAngleTol);

namespace {
// Below this squared length a line direction counts as a point.
constexpr double kLineDirSqTol = 1e-6;
}  // namespace

// The cross product is not normalised: its length is twice the triangle's area. The result is
// always 0.
int triangleNormal(const double* p0, const double* p1, const double* p2, double* out) {
  double a[3], b[3];
  vec3Sub(p0, p2, a);
  vec3Sub(p1, p2, b);
  crossProduct3(a, b, out);
  return 0;
}

// The quad is split along the diagonal p0-p2, and areaOut sums the two cross lengths, so it holds
// twice the area.
int quadNormalArea(const double* p0, const double* p1, const double* p2, const double* p3, double* normalOut,
                   double* areaOut) {
  double na[3], nb[3];
  triangleNormal(p0, p1, p2, na);
  triangleNormal(p0, p2, p3, nb);
  for (int i = 0; i < 3; ++i) normalOut[i] = na[i] + nb[i];
  *areaOut = vec3Length(na) + vec3Length(nb);
  return 1;
}

// Scales by the power of two of the largest component so the squares neither overflow nor
// underflow. For example, (3e200, 4e200, 0) would overflow as plain squares but gives 5e200 here.
double vec3LengthScaled(const double* v) {
  const double big = std::fmax(std::fabs(v[0]), std::fmax(std::fabs(v[1]), std::fabs(v[2])));
  // Zero, an infinite or a NaN component: the plain root says the same.
  if (!(big > 0.0) || !(big <= std::numeric_limits<double>::max())) return std::sqrt(vec3Dot(v, v));
  int exponent = 0;
  std::frexp(big, &exponent);
  // Powers of two scale without rounding.
  const double s[3] = {std::ldexp(v[0], -exponent), std::ldexp(v[1], -exponent), std::ldexp(v[2], -exponent)};
  return std::ldexp(std::sqrt(vec3Dot(s, s)), exponent);
}

double vec3Triple(const double* a, const double* b, const double* c) {
  double t[3];
  crossProduct3(b, c, t);
  return vec3Dot(a, t);
}

double vec3CrossLength(const double* a, const double* b) {
  double t[3];
  crossProduct3(a, b, t);
  return vec3Length(t);
}

double pointsMaxZ(const double* points, int count) {
  double z = -std::numeric_limits<double>::infinity();
  // A count of 0 or less returns -infinity, and fmax skips a NaN z.
  for (int k = 0; k < count; ++k) z = std::fmax(z, points[3 * k + 2]);
  return z;
}

// The n-vector loops take four elements per step; the sum stays in index order.
double vecDotN(const double* x, const double* y, int n) {
  double s = 0.0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    s += x[i] * y[i];
    s += x[i + 1] * y[i + 1];
    s += x[i + 2] * y[i + 2];
    s += x[i + 3] * y[i + 3];
  }
  for (; i < n; ++i) s += x[i] * y[i];
  return s;
}

double* vecScaleN(double s, const double* x, double* y, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    y[i] = s * x[i];
    y[i + 1] = s * x[i + 1];
    y[i + 2] = s * x[i + 2];
    y[i + 3] = s * x[i + 3];
  }
  for (; i < n; ++i) y[i] = s * x[i];
  return y;
}

double* vecAddN(const double* x, const double* y, double* z, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    z[i] = x[i] + y[i];
    z[i + 1] = x[i + 1] + y[i + 1];
    z[i + 2] = x[i + 2] + y[i + 2];
    z[i + 3] = x[i + 3] + y[i + 3];
  }
  for (; i < n; ++i) z[i] = x[i] + y[i];
  return z;
}

double* vecSubN(const double* x, const double* y, double* z, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    z[i] = x[i] - y[i];
    z[i + 1] = x[i + 1] - y[i + 1];
    z[i + 2] = x[i + 2] - y[i + 2];
    z[i + 3] = x[i + 3] - y[i + 3];
  }
  for (; i < n; ++i) z[i] = x[i] - y[i];
  return z;
}

double* vecScaleMN(double s, const double* x, double* y, int m, int n) { return vecScaleN(s, x, y, m * n); }

void vecZeroN(double* v, int n) {
  for (int i = 0; i < n; ++i) v[i] = 0.0;
}

double pointDistN(const double* a, const double* b, int n) {
  // A larger n is taken in blocks rather than overrunning the work array.
  double work[kPointDistNMax];
  // Returns the sum of squared differences with no root taken; n <= 0 gives 0.
  double sum = 0.0;
  for (int off = 0; off < n; off += kPointDistNMax) {
    const int k = (n - off < kPointDistNMax) ? n - off : kPointDistNMax;
    vecSubN(a + off, b + off, work, k);
    sum += vecDotN(work, work, k);
  }
  return sum;
}

void axisFromDirectionAndTilt(double* out, const double* dir, double a) {
  const double s = std::sin(a);
  out[0] = dir[0] * s;
  out[1] = dir[1] * s;
  // out is unit when dir has a unit plan part; a is the tilt from +Z.
  out[2] = std::cos(a);
}

int point2dCopy(double* dst, const double* src) {
  dst[0] = src[0];
  dst[1] = src[1];
  return 0;
}

int doubleBitsEqual(double a, double b) {
  std::uint32_t wa[2], wb[2];
  static_assert(sizeof(wa) == sizeof(double));
  std::memcpy(wa, &a, sizeof a);
  std::memcpy(wb, &b, sizeof b);
  // Compares bit patterns, so 0.0 and -0.0 differ while NaNs with the same bits count as equal.
  return (wa[0] == wb[0] && wa[1] == wb[1]) ? 1 : 0;
}

double vec3NormalizeTol(double* v, double tol) {
  const double len = vec3Length(v);
  // len > 0 keeps a tol of zero or below from dividing by zero. A NaN length fails both tests and
  // zeroes v.
  if (len >= tol && len > 0.0) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
    return len;
  }
  v[0] = v[1] = v[2] = 0.0;
  return 0.0;
}

int vec3NormalizeChecked(const double* v, double* out) {
  const double len = vec3Length(v);
  if (!(len >= kMinNormalizable)) {
    out[0] = out[1] = out[2] = 0.0;
    return kNotNormalizable;
  }
  for (int k = 0; k < 3; ++k) out[k] = v[k] / len;
  return kNormalized;
}

double safeAcos(double x) {
  // Clamps values that rounding pushed just outside [-1, 1] instead of returning NaN.
  if (x > 1.0) return 0.0;
  if (x < -1.0) return kPi;
  return std::acos(x);
}

double smoothStep7Blend(double x, double x0, double x1, double y0, double y1) {
  const double s = (x - x0) / (x1 - x0);
  const double s2 = s * s, s4 = s2 * s2;
  // The polynomial 35s⁴ − 84s⁵ + 70s⁶ − 20s⁷ runs from 0 to 1 with its first three derivatives
  // zero at both ends; s 0.5 gives 0.5. An x outside [x0, x1] is not clamped.
  const double p = s4 * (35.0 + s * (-84.0 + s * (70.0 - 20.0 * s)));
  return y0 + (y1 - y0) * p;
}

double pointSegmentDistSq(const double* a, const double* b, const double* p, double tol, double* tOut) {
  double d[3];
  vec3Sub(b, a, d);
  const double l2 = vec3Dot(d, d);
  // A segment shorter than tol is measured from its midpoint and reports t as 0.
  if (l2 < tol * tol) {
    const double mid[3] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
    *tOut = 0.0;
    return pointDistSq3(p, mid);
  }
  double ap[3];
  vec3Sub(p, a, ap);
  const double t = vec3Dot(ap, d) / l2;
  *tOut = t;
  if (t <= 0.0) return pointDistSq3(p, a);
  if (t >= 1.0) return pointDistSq3(p, b);
  double q[3];
  vec3AddScaled(a, t, d, q);
  return pointDistSq3(p, q);
}

double pointLineDistance(const double* p, const double* segment) {
  const double* s = segment;
  const double* e = segment + 3;
  double d[3], sp[3];
  vec3Sub(e, s, d);
  const double dd = vec3Dot(d, d);
  // A direction of squared length 1e-6 or more gives the distance to the infinite line; a shorter
  // one gives the distance to the nearer end.
  if (dd >= kLineDirSqTol) {
    vec3Sub(p, s, sp);
    return vec3CrossLength(sp, d) / std::sqrt(dd);
  }
  const double ds = vec3Distance(p, s), de = vec3Distance(p, e);
  return ds < de ? ds : de;
}

double angleFromDotSq(double aa, double bb, double ab, double eps) {
  // Vectors with squared length at most eps give π/2. The half angle comes from cos 2θ =
  // 2ab²/(aa·bb) − 1, and the sign of ab picks θ or π − θ. Example: (1,0,0) and (1,1,0) give c2 0
  // and θ π/4, while (1,0,0) and (-1,1,0) give 3π/4.
  if (aa <= eps || bb <= eps) return 0.5 * kPi;
  const double c2 = 2.0 * ab * ab / (aa * bb) - 1.0;
  double h;
  if (c2 >= 1.0)
    h = 0.0;
  else if (c2 <= -1.0)
    h = kPi;
  else if (c2 == 0.0)
    h = 0.5 * kPi;
  else
    h = std::acos(c2);
  const double theta = 0.5 * h;
  return ab < 0.0 ? kPi - theta : theta;
}

double vec3Angle(const double* a, const double* b) {
  return angleFromDotSq(vec3Dot(a, a), vec3Dot(b, b), vec3Dot(a, b), 1e-40);
}

int vec3SignedCosSq(int flags, CachedVec3* a, CachedVec3* b, double tol, double* out) {
  const double av[3] = {a->x, a->y, a->z};
  const double bv[3] = {b->x, b->y, b->z};
  // Flag bit 1 or 2 means a->w or b->w already holds the squared length; otherwise the value is
  // computed and stored there.
  if (!(flags & 1)) a->w = vec3Dot(av, av);
  if (!(flags & 2)) b->w = vec3Dot(bv, bv);
  const double d = vec3Dot(av, bv);
  const double den = a->w * b->w;
  const double sign = d > 0.0 ? 1.0 : (d < 0.0 ? -1.0 : 0.0);
  *out = den != 0.0 ? sign * d * d / den : 0.0;
  int result = 0;
  if (a->w < tol) result |= 1;
  if (b->w < tol) result |= 2;
  return result;
}

int frameFromAxisVector(int order, const double* axis, double tol, double* out1, double* out2, double* out3) {
  double w[3] = {axis[0], axis[1], axis[2]};
  // Returns 1 when the axis is shorter than tol.
  if (vec3NormalizeTol(w, tol) == 0.0) return 1;
  const double vtol = tol < 1e-6 ? tol : 1e-6;
  const double ex[3] = {1.0, 0.0, 0.0};
  double v[3];
  crossProduct3(w, ex, v);
  // Within 30 degrees of +X the cross product is too short to trust: use +Y instead.
  if (vec3NormalizeTol(v, vtol) < 0.5) {
    const double ey[3] = {0.0, 1.0, 0.0};
    crossProduct3(w, ey, v);
    if (vec3NormalizeTol(v, vtol) == 0.0) return 1;
  }
  double u[3];
  crossProduct3(v, w, u);
  // The frame is w, u = v × w and v, returned in the default order (w, u, v); an order of 3 gives
  // (u, v, w) and 2 gives (v, w, u).
  const double *f1 = w, *f2 = u, *f3 = v;
  if (order == 3) {
    f1 = u;
    f2 = v;
    f3 = w;
  } else if (order == 2) {
    f1 = v;
    f2 = w;
    f3 = u;
  }
  vec3Copy(out1, f1);
  vec3Copy(out2, f2);
  vec3Copy(out3, f3);
  return 0;
}

int sideCodeCombine(int s1, int s2) {
  // Codes above 1 give none. Equal codes give on only for 0 and 0. Otherwise 1 against another
  // code gives below, -1 against another gives above, and 0 against 1 or -1 gives above or below
  // respectively.
  if (s1 > 1 || s2 > 1) return kSideCombineNone;
  if (s1 == s2) return s1 == 0 ? kSideCombineOn : kSideCombineNone;
  if (s1 == 1) return kSideCombineBelow;
  if (s1 == -1) return kSideCombineAbove;
  if (s2 == 1) return kSideCombineAbove;
  if (s2 == -1) return kSideCombineBelow;
  return kSideCombineNone;
}

}  // namespace kx
