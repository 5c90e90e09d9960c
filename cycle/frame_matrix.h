// Frame matrices of the cycle: 16 doubles row by row, element (r, c) at 4r + c. Points are column
// vectors: columns 0 to 2 hold the unit x, y and z axes, column 3 the origin, the last row is
// 0, 0, 0, 1; a point p maps to M·(p, 1). The geometry's Mat4 (geom/mat4.h) uses row vectors, the
// transposed convention. frameInvert is the one inverse of this convention.
#pragma once

namespace kx {

void frameCopy(double destination[16], const double source[16]);
void frameSetIdentity(double matrix[16]);
// Writes (x, y, z, 1).
void framePoint(double out[4], double x, double y, double z);
// out = M·(point, 1); out[3] = 1. out may be the point.
void frameTransformPoint(double out[4], const double matrix[16], const double point[3]);
// out = the rotation block of M times the direction (the origin column does not act on it). out may
// not be the direction.
void frameRotateDirection(double out[3], const double matrix[16], const double direction[3]);
// Determinant of the 3x3 matrix left without row r and column c, negated when r + c is odd.
double frameCofactor(const double matrix[16], int r, int c);
// Inverse of an affine frame; the identity when the axes are (nearly) dependent.
void frameInvert(double out[16], const double matrix[16]);

// Fills column `column` (0 to 3) from a text of exactly three numbers. An axis (0 to 2) is
// scaled to unit length; the origin (3) is taken as it is. Returns 1 when the column was set,
// 0 when it keeps its content (not three finite numbers, or an axis of length 1e-8 or less).
int frameColumnFromText(double matrix[16], int column, const char* text);

}  // namespace kx
