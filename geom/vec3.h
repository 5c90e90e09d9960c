// Small vector helpers: 3-vectors as three consecutive doubles, n-vectors as
// arrays of n doubles. Free functions without state; the caller owns all storage.
#pragma once

#include <cmath>
#include <limits>

namespace kx {

namespace vec3_detail {
// Below this cross-product length two directions count as parallel: kAngleTol (geom/tolerances.h,
// not included here so that files keeping their own tolerance names do not collide with it).
inline constexpr double kParallelTol = 1e-5;
}  // namespace vec3_detail

// 3-vector with its squared length cached in w (filled by the caller or by vec3SignedCosSq).
struct CachedVec3 {
  double x, y, z, w;
};

// Largest n accepted by pointDistN (size of its work array).
inline constexpr int kPointDistNMax = 24;

// --- mechanical operations -------------------------------------------------
// The small kernels below are defined here so that they inline where the hot loops call them.
inline int crossProduct3(const double* a, const double* b, double* out) {  // out must differ from a, b
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
  return 0;
}
inline double* vec3Cross(const double* a, const double* b, double* out) {  // out may alias a or b
  double t[3];
  crossProduct3(a, b, t);
  out[0] = t[0];
  out[1] = t[1];
  out[2] = t[2];
  return out;
}
int triangleNormal(const double* p0, const double* p1, const double* p2, double* out);
int quadNormalArea(const double* p0, const double* p1, const double* p2, const double* p3, double* normalOut,
                   double* areaOut);
double vec3Triple(const double* a, const double* b, const double* c);
inline double vec3Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The length measured on components scaled by a power of two: for squares that overflow or underflow.
double vec3LengthScaled(const double* v);
// Points 1.4e154 apart square past the largest double and points 1e-154 apart square to nothing: those
// take the scaled form. Every other length is the plain root, to the bit.
inline double vec3Length(const double* v) {
  const double sq = vec3Dot(v, v);
  if (sq >= std::numeric_limits<double>::min() && sq <= std::numeric_limits<double>::max()) return std::sqrt(sq);
  return vec3LengthScaled(v);
}
double vec3CrossLength(const double* a, const double* b);
inline double pointDistSq3(const double* a, const double* b) {
  const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return dx * dx + dy * dy + dz * dz;
}
inline double vec3Distance(const double* a, const double* b) {
  const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return vec3Length(d);
}
inline double distance3D(const double* a, const double* b) { return vec3Distance(a, b); }
inline double pointDist3(const double* a, const double* b) { return vec3Distance(a, b); }
inline void vec3Sub(const double* a, const double* b, double* out) {  // out = a - b
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}
inline void vec3Scale(double s, const double* v, double* out) {
  out[0] = s * v[0];
  out[1] = s * v[1];
  out[2] = s * v[2];
}
inline void vec3AddScaled(const double* p, double s, const double* v, double* out) {
  out[0] = p[0] + s * v[0];
  out[1] = p[1] + s * v[1];
  out[2] = p[2] + s * v[2];
}
inline void vec3LinearCombination(double a, const double* u, double b, const double* v, double* out) {
  out[0] = a * u[0] + b * v[0];
  out[1] = a * u[1] + b * v[1];
  out[2] = a * u[2] + b * v[2];
}
inline void vec3Copy(double* dst, const double* src) {
  dst[0] = src[0];
  dst[1] = src[1];
  dst[2] = src[2];
}
// Largest z of `count` points stored x, y, z one after the other (the corners of a quad); -inf for none.
double pointsMaxZ(const double* points, int count);

double vecDotN(const double* x, const double* y, int n);
double* vecScaleN(double s, const double* x, double* y, int n);
double* vecAddN(const double* x, const double* y, double* z, int n);
double* vecSubN(const double* x, const double* y, double* z, int n);
double* vecScaleMN(double s, const double* x, double* y, int m, int n);
void vecZeroN(double* v, int n);
double pointDistN(const double* a, const double* b, int n);  // squared distance, n <= 24

void axisFromDirectionAndTilt(double* out, const double* dir, double a);
int point2dCopy(double* dst, const double* src);
int doubleBitsEqual(double a, double b);

// --- operations with decisions ----------------------------------------------
double vec3NormalizeTol(double* v, double tol);
// out = v / |v| and kNormalized when |v| >= kMinNormalizable (geom/tolerances.h); else
// out = (0, 0, 0) and kNotNormalizable.
inline constexpr int kNormalized = 1;
inline constexpr int kNotNormalizable = -1;
int vec3NormalizeChecked(const double* v, double* out);
// out = the unit a x b: kUnitCrossOk (0, not 1), or kUnitCrossParallel when a x b is too short.
inline constexpr int kUnitCrossOk = 0;
inline constexpr int kUnitCrossParallel = -1;
inline int vec3UnitCross(const double* a, const double* b, double* out) {
  crossProduct3(a, b, out);
  const double len = vec3Length(out);
  if (len < vec3_detail::kParallelTol) return kUnitCrossParallel;
  out[0] /= len;
  out[1] /= len;
  out[2] /= len;
  return kUnitCrossOk;
}
double safeAcos(double x);
inline double safeSqrt(double x) { return x < 0.0 ? 0.0 : std::sqrt(x); }
double smoothStep7Blend(double x, double x0, double x1, double y0, double y1);
double pointSegmentDistSq(const double* a, const double* b, const double* p, double tol, double* tOut);
double pointLineDistance(const double* p, const double* segment);
double angleFromDotSq(double aa, double bb, double ab, double eps);
double vec3Angle(const double* a, const double* b);
int vec3SignedCosSq(int flags, CachedVec3* a, CachedVec3* b, double tol, double* out);
int frameFromAxisVector(int order, const double* axis, double tol, double* out1, double* out2, double* out3);
// Two side codes (-1, 0, 1) combined into one side code, or kSideCombineNone where they decide
// nothing together (or a code is above 1).
inline constexpr int kSideCombineBelow = -1;
inline constexpr int kSideCombineOn = 0;
inline constexpr int kSideCombineAbove = 1;
inline constexpr int kSideCombineNone = 2;
int sideCodeCombine(int s1, int s2);

}  // namespace kx
