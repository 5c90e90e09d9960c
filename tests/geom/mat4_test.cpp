/*
 * Checks the matrix helpers mostly by pushing points through the results. It covers rotation
 * codes, the order mat4Multiply applies its operands in, mat4Equal's tolerance, inversion
 * including a zero pivot, a singular matrix and random non-orthogonal frames, mat3Inverse with a
 * tolerance argument, and solving for frame coordinates. Entries are set through at(row, col), and
 * 3x3 data is row-major, nine doubles per matrix.
 */
#include "geom/mat4.h"

#include <gtest/gtest.h>

#include "tests/geom/geom_expect.h"

#include <cmath>
#include <random>

#include "geom/vec3.h"

namespace kx {
namespace {

using test::expectVec;
using test::kPi;

TEST(Mat4, RotationCodes) {
  struct Case {
    int code;
    double in[3];
    double out[3];
  };
  // A quarter turn with code 0 takes x to y, code 1 takes y to z, and code 2 takes x to z and z to
  // -x.
  const Case cases[] = {
      {0, {1, 0, 0}, {0, 1, 0}},
      {1, {0, 1, 0}, {0, 0, 1}},
      {2, {1, 0, 0}, {0, 0, 1}},
      {2, {0, 0, 1}, {-1, 0, 0}},  // minus the angle about +Y
  };
  for (const Case& c : cases) {
    Mat4 r;
    ASSERT_EQ(mat4Rotation(c.code, kPi / 2, r), 0);
    double p[3];
    mat4TransformPoint(c.in, r, p);
    expectVec(p, c.out[0], c.out[1], c.out[2]);
  }
  Mat4 r, id;
  mat4Identity(id);
  // After the rejected code 3, r is expected to compare equal to the identity.
  EXPECT_NE(mat4Rotation(3, 1.0, r), 0);
  EXPECT_EQ(mat4Equal(r, id), 1);
}

TEST(Mat4, MultiplyAppliesLeftFirst) {
  Mat4 r, t, rt, tr;
  mat4Rotation(0, kPi / 2, r);
  const double v[3] = {5, 0, 0};
  mat4Translation(v, t);
  // Point (1,0,0) through rt lands at (5,1,0), rotated then moved, so the left operand acts first.
  mat4Multiply(r, t, rt);
  mat4Multiply(t, r, tr);
  const double p[3] = {1, 0, 0};
  double q[3];
  mat4TransformPoint(p, rt, q);
  expectVec(q, 5, 1, 0);  // rotated, then translated
  mat4TransformPoint(p, tr, q);
  expectVec(q, 0, 6, 0);  // translated, then rotated
}

TEST(Mat4, EqualTolerance) {
  Mat4 a, b;
  mat4Identity(a);
  mat4Copy(b, a);
  // An off-diagonal difference of 5e-6 still compares equal, but 1e-5 does not.
  b.at(0, 1) = 0.5e-5;
  EXPECT_EQ(mat4Equal(a, b), 1);
  b.at(0, 1) = 1e-5;
  EXPECT_EQ(mat4Equal(a, b), 0);
}

TEST(Mat4, InvertRepairsPivotByRowAddition) {
  Mat4 p;
  mat4Identity(p);
  // Swapping rows 0 and 1 leaves a zero in the first pivot position, which inversion has to
  // handle.
  p.at(0, 0) = 0;
  p.at(0, 1) = 1;
  p.at(1, 0) = 1;
  p.at(1, 1) = 0;
  Mat4 inv;
  ASSERT_EQ(mat4Invert(p, inv), 0);
  EXPECT_EQ(mat4Equal(inv, p), 1);  // a swap is its own inverse
}

TEST(Mat4, InvertSingular) {
  Mat4 m;
  mat4Identity(m);
  m.at(0, 0) = 0;  // column 0 all zero
  Mat4 inv;
  // Column 0 is all zero, so the inverse is refused with -1.
  EXPECT_EQ(mat4Invert(m, inv), -1);
}

TEST(Mat4, InvertRandomFrames) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int i = 0; i < 50; ++i) {
    Mat4 a, b, c, m, inv, prod, id;
    mat4Rotation(0, u(rng), a);
    mat4Rotation(1, u(rng), b);
    mat4Multiply(a, b, c);
    const double t[3] = {u(rng), u(rng), u(rng)};
    Mat4 tr;
    mat4Translation(t, tr);
    mat4Multiply(c, tr, m);
    // Scaling one entry by 3 stops the inverse from being a plain transpose; m * inv is then
    // compared to the identity within mat4Equal's tolerance.
    m.at(0, 0) *= 3.0;  // not orthogonal any more
    ASSERT_EQ(mat4Invert(m, inv), 0) << "seed 3 case " << i;
    mat4Multiply(m, inv, prod);
    mat4Identity(id);
    EXPECT_EQ(mat4Equal(prod, id), 1) << "seed 3 case " << i;
  }
}

TEST(Mat3, InverseToleranceByMagnitude) {
  const double m[9] = {1e-13, 0, 0, 0, 1, 0, 0, 0, 1};
  double inv[9], det = 0;
  // With tolerance 1e-12, the determinant 1e-13 is rejected (return 1) yet still reported through
  // det. With -1e-14 the same matrix is accepted, det may be null, and inv[0] comes out near 1e13.
  EXPECT_EQ(mat3Inverse(1e-12, m, inv, &det), 1);
  EXPECT_DOUBLE_EQ(det, 1e-13);
  EXPECT_EQ(mat3Inverse(-1e-14, m, inv, nullptr), 0);
  EXPECT_NEAR(inv[0] * 1e-13, 1.0, 1e-12);

  const double g[9] = {2, 1, 0, -1, 3, 1, 0.5, 0, 4};
  ASSERT_EQ(mat3Inverse(1e-12, g, inv, nullptr), 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      // Row i of g times column j of inv, both row-major.
      for (int k = 0; k < 3; ++k) s += g[3 * i + k] * inv[3 * k + j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }
}

TEST(Mat3, PointToFrameCoords) {
  // Axis j occupies axes[3j..3j+2]. With x scaled by 2, p - origin = (4,0,0) gives coordinate 2.
  const double axes[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
  const double origin[3] = {1, 1, 1}, p[3] = {5, 1, 1};
  double out[3];
  ASSERT_EQ(pointToFrameCoords(p, origin, axes, out), 0);
  expectVec(out, 2, 0, 0);

  // Reconstruct p from a skewed frame.
  const double sk[9] = {1, 1, 0, 0, 2, 1, 1, 0, 3};
  const double q[3] = {4, -2, 7};
  ASSERT_EQ(pointToFrameCoords(q, origin, sk, out), 0);
  for (int j = 0; j < 3; ++j)
    EXPECT_NEAR(origin[j] + out[0] * sk[j] + out[1] * sk[3 + j] + out[2] * sk[6 + j], q[j], 1e-12);

  // The third axis (1,1,0) lies in the plane of the first two, so the solve fails with 1 and out
  // keeps its 42.
  const double flat[9] = {1, 0, 0, 0, 1, 0, 1, 1, 0};
  out[0] = 42;
  EXPECT_EQ(pointToFrameCoords(q, origin, flat, out), 1);
  EXPECT_EQ(out[0], 42.0);
}

TEST(Mat4, FromAxesAndAliasedTransform) {
  const double x[3] = {0, 1, 0}, y[3] = {-1, 0, 0}, z[3] = {0, 0, 1};
  Mat4 m;
  // With x to (0,1,0) and y to (-1,0,0), point (2,3,4) becomes 2·(0,1,0) + 3·(-1,0,0) + 4·(0,0,1)
  // = (-3,2,4). Passing p as both input and output checks aliasing.
  mat4FromAxes(x, y, z, m);
  double p[3] = {2, 3, 4};
  mat4TransformPoint(p, m, p);
  expectVec(p, -3, 2, 4);
}

}  // namespace
}  // namespace kx
