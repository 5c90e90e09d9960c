/*
 * Provides 4x4 row-vector transforms and a 3x3 inverse. Builders fill identity, axis, translation
 * and plane-rotation matrices, and mat4Invert runs Gauss-Jordan elimination. mat3Inverse builds
 * the inverse from cross products of the rows. pointToFrameCoords uses it to express a point in a
 * frame whose axes are the matrix rows.
 */
#include "geom/mat4.h"

#include <cmath>

#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {
// Element tolerance of mat4Equal and pivot threshold of mat4Invert. Elements mix unit axes and
// translations, and a pivot is no length: a matrix limit of its own, not kGeomTol.
constexpr double kMatTol = 1e-5;
}  // namespace

void mat4Identity(Mat4& M) {
  // Indices 0, 5, 10 and 15 form the diagonal.
  for (int i = 0; i < 16; ++i) M.m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

int mat4Equal(const Mat4& A, const Mat4& B) {
  for (int i = 0; i < 16; ++i)
    if (!(std::fabs(A.m[i] - B.m[i]) < kMatTol)) return 0;
  return 1;
}

void mat4FromAxes(const double* xAxis, const double* yAxis, const double* zAxis, Mat4& out) {
  mat4Identity(out);
  for (int c = 0; c < 3; ++c) {
    out.at(0, c) = xAxis[c];
    out.at(1, c) = yAxis[c];
    out.at(2, c) = zAxis[c];
  }
}

void mat4Translation(const double* v, Mat4& out) {
  mat4Identity(out);
  // Translation lives in row 3, because points are row vectors.
  out.at(3, 0) = v[0];
  out.at(3, 1) = v[1];
  out.at(3, 2) = v[2];
}

int mat4Rotation(int code, double angle, Mat4& out) {
  mat4Identity(out);
  int a, b;  // the first axis of the plane turns toward the second
  switch (code) {
    case 0:
      a = 0;
      b = 1;
      break;
    case 1:
      a = 1;
      b = 2;
      break;
    case 2:
      a = 0;
      b = 2;
      break;
    default:
      return 1;
  }
  const double c = std::cos(angle), s = std::sin(angle);
  out.at(a, a) = c;
  // Example: code 0 with angle π/2 sends the X axis (1,0,0) to (0,1,0).
  out.at(a, b) = s;
  out.at(b, a) = -s;
  out.at(b, b) = c;
  return 0;
}

void mat4TransformPoint(const double* p, const Mat4& M, double* out) {
  double r[3];
  // The w column is ignored, with no division by it. Results go through r, so out may alias p.
  for (int j = 0; j < 3; ++j) r[j] = p[0] * M.at(0, j) + p[1] * M.at(1, j) + p[2] * M.at(2, j) + M.at(3, j);
  vec3Copy(out, r);
}

void mat4Copy(Mat4& dst, const Mat4& src) { dst = src; }

void mat4Multiply(const Mat4& A, const Mat4& B, Mat4& C) {
  // Results go through a temporary, so C may alias A or B.
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += A.at(i, k) * B.at(k, j);
      r.at(i, j) = s;
    }
  C = r;
}

int mat4Invert(const Mat4& src, Mat4& dst) {
  // The row operations that reduce w to the identity are applied to dst as well, so dst starts as
  // the identity and ends as the inverse.
  Mat4 w = src;
  mat4Identity(dst);
  for (int k = 0; k < 4; ++k) {
    if (std::fabs(w.at(k, k)) < kMatTol) {
      // Repair the pivot by adding a lower row with a usable element; no row exchange.
      int j = k + 1;
      while (j < 4 && !(std::fabs(w.at(j, k)) >= kMatTol)) ++j;
      // On this return, dst holds a partial reduction.
      if (j >= 4) return kMat4Singular;
      for (int c = 0; c < 4; ++c) {
        // Rows below k are already zero in columns below k, so adding one keeps row k's earlier
        // columns zero.
        w.at(k, c) += w.at(j, c);
        dst.at(k, c) += dst.at(j, c);
      }
    }
    const double f = 1.0 / w.at(k, k);
    for (int c = 0; c < 4; ++c) {
      w.at(k, c) *= f;
      dst.at(k, c) *= f;
    }
    for (int i = 0; i < 4; ++i) {
      if (i == k) continue;
      // Column k is cleared in the rows both above and below the pivot.
      const double g = w.at(i, k);
      for (int c = 0; c < 4; ++c) {
        w.at(i, c) -= g * w.at(k, c);
        dst.at(i, c) -= g * dst.at(k, c);
      }
    }
  }
  return kMat4Ok;
}

int mat3Inverse(double tol, const double* M, double* inv, double* detOut) {
  const double t = std::fabs(tol);
  const double* r0 = M;
  const double* r1 = M + 3;
  const double* r2 = M + 6;
  double c0[3], c1[3], c2[3];
  // The cross products are the cofactor columns: r0·c1 = r0·(r2×r0) = 0, and r0·c0 is the
  // determinant.
  crossProduct3(r1, r2, c0);
  crossProduct3(r2, r0, c1);
  crossProduct3(r0, r1, c2);
  const double det = vec3Dot(r0, c0);
  if (detOut) *detOut = det;
  for (int i = 0; i < 3; ++i) {
    inv[3 * i + 0] = c0[i];
    inv[3 * i + 1] = c1[i];
    inv[3 * i + 2] = c2[i];
  }
  // The singular result leaves inv holding the unscaled adjugate, while detOut still receives the
  // determinant.
  if (det >= -t && det <= t) return 1;
  const double f = 1.0 / det;
  for (int i = 0; i < 9; ++i) inv[i] *= f;
  return 0;
}

int pointToFrameCoords(const double* p, const double* origin, const double* axes, double* out) {
  double inv[9];
  if (mat3Inverse(kMinFrameDeterminant, axes, inv, nullptr) != 0) return 1;
  double d[3];
  vec3Sub(p, origin, d);
  // out = (p - origin) times the inverse of the axes. Example: identity axes, origin (1,2,3) and
  // p=(2,2,2) give (1,0,-1).
  for (int j = 0; j < 3; ++j) out[j] = d[0] * inv[j] + d[1] * inv[3 + j] + d[2] * inv[6 + j];
  return 0;
}

}  // namespace kx
