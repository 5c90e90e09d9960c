// Mat4: the transformations of the geometry kernels. Row-major, points are row vectors (p' = p M),
// so rows 0..2 are the images of the axes and row 3 holds the translation; the product A B applies
// A first, then B. The cycle's frames use the transposed convention (column vectors, axes in
// columns): cycle/frame_matrix.h. Convert by transposing, never by mixing the two routines.
#pragma once

namespace kx {

struct Mat4 {
  double m[16];
  double& at(int r, int c) { return m[4 * r + c]; }
  double at(int r, int c) const { return m[4 * r + c]; }
};

void mat4Identity(Mat4& M);
int mat4Equal(const Mat4& A, const Mat4& B);  // 1 when every element differs by less than 1e-5
void mat4FromAxes(const double* xAxis, const double* yAxis, const double* zAxis, Mat4& out);
void mat4Translation(const double* v, Mat4& out);
// code 0: +X toward +Y; 1: +Y toward +Z; 2: +X toward +Z. Unknown code: identity, non-zero result.
int mat4Rotation(int code, double angle, Mat4& out);
void mat4TransformPoint(const double* p, const Mat4& M, double* out);
void mat4Copy(Mat4& dst, const Mat4& src);
void mat4Multiply(const Mat4& A, const Mat4& B, Mat4& C);  // C = A B
// mat4Invert: success is 0 here, not 1.
inline constexpr int kMat4Ok = 0;
inline constexpr int kMat4Singular = -1;
int mat4Invert(const Mat4& src, Mat4& dst);  // kMat4Ok, or kMat4Singular

// 3x3 matrices are 9 doubles, row-major.
int mat3Inverse(double tol, const double* M, double* inv, double* detOut);  // 0, or 1 when singular
int pointToFrameCoords(const double* p, const double* origin, const double* axes, double* out);

}  // namespace kx
