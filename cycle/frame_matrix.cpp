/*
 * Implements the row-major 4x4 frame matrices: copying, identity, mapping points and directions,
 * and inversion by cofactors. frameColumnFromText fills one axis or the origin from text.
 */
#include "cycle/frame_matrix.h"

#include <cmath>
#include <cstring>

#include "cycle/config_text.h"
#include "geom/tolerances.h"

namespace kx {

void frameCopy(double destination[16], const double source[16]) {
  std::memmove(destination, source, 16 * sizeof(double));
}

void frameSetIdentity(double matrix[16]) {
  // Indices 0, 5, 10 and 15 are the diagonal of a row-major 4x4.
  for (int i = 0; i < 16; ++i) matrix[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

void framePoint(double out[4], double x, double y, double z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = 1.0;
}

void frameTransformPoint(double out[4], const double matrix[16], const double point[3]) {
  // The point is read into locals first, so out may be the same array.
  double x = point[0], y = point[1], z = point[2];
  for (int i = 0; i < 3; ++i)
    out[i] = matrix[4 * i] * x + matrix[4 * i + 1] * y + matrix[4 * i + 2] * z + matrix[4 * i + 3];
  out[3] = 1.0;
}

void frameRotateDirection(double out[3], const double matrix[16], const double direction[3]) {
  for (int i = 0; i < 3; ++i)
    out[i] = matrix[4 * i] * direction[0] + matrix[4 * i + 1] * direction[1] + matrix[4 * i + 2] * direction[2];
}

double frameCofactor(const double matrix[16], int r, int c) {
  double m[3][3];
  // Gathers the 3x3 minor by skipping row r and column c.
  for (int i = 0, mi = 0; i < 4; ++i) {
    if (i == r) continue;
    for (int j = 0, mj = 0; j < 4; ++j) {
      if (j == c) continue;
      m[mi][mj++] = matrix[4 * i + j];
    }
    ++mi;
  }
  double d = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  return ((r + c) % 2) ? -d : d;
}

void frameInvert(double out[16], const double matrix[16]) {
  const double* m = matrix;
  // Only the upper-left 3x3 determinant is taken; for an affine frame with last row 0, 0, 0, 1 it
  // equals the full determinant.
  double d =
      m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) + m[2] * (m[4] * m[9] - m[5] * m[8]);
  // The negated comparison also sends a NaN determinant to the identity.
  if (!(std::fabs(d) >= kMinFrameDeterminant) || !std::isfinite(d)) {
    frameSetIdentity(out);
    return;
  }
  double inv[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) inv[4 * c + r] = frameCofactor(matrix, r, c) / d;
  frameCopy(out, inv);
}

int frameColumnFromText(double matrix[16], int column, const char* text) {
  if (column < 0 || column > 3) return 0;
  double v[3] = {0, 0, 0};
  if (parseNumberTriple(text, &v[0], &v[1], &v[2]) != 3) return 0;
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return 0;
  if (column < 3) {
    // Nested hypot avoids overflow from squaring large components. For example, "1 2 2" has length
    // 3 and becomes (1/3, 2/3, 2/3).
    double length = std::hypot(std::hypot(v[0], v[1]), v[2]);
    if (!(length > kMinAxisLength) || !std::isfinite(length)) return 0;
    for (double& a : v) a /= length;
  }
  for (int i = 0; i < 3; ++i) matrix[4 * i + column] = v[i];
  return 1;
}

}  // namespace kx
