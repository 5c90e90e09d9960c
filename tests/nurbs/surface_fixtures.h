// Surface-record fixtures with known geometry, shared by the NURBS and model tests. Each is built for
// a knot range [0, L]: the surfaces are the same for every L, only their parameters stretch.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "nurbs/surface_record.h"

namespace kx::test {

inline constexpr double kHalfSqrt2 = 0.70710678118654752440;

// Clamped knot vector: `order` copies of 0 and of L around the given interior values (fractions of L).
inline std::vector<double> clampedKnots(int order, const std::vector<double>& interior, double length) {
  std::vector<double> k(static_cast<std::size_t>(order), 0.0);
  for (double x : interior) k.push_back(x * length);
  for (int i = 0; i < order; ++i) k.push_back(length);
  return k;
}

inline SurfaceRecordNet makeNet(int orderU, int orderV, int countU, int countV, double length) {
  SurfaceRecordNet n;
  n.orderU = orderU;
  n.orderV = orderV;
  n.countU = countU;
  n.countV = countV;
  std::vector<double> iu, iv;
  for (int i = 1; i < countU - orderU + 1; ++i) iu.push_back(static_cast<double>(i) / (countU - orderU + 1));
  for (int i = 1; i < countV - orderV + 1; ++i) iv.push_back(static_cast<double>(i) / (countV - orderV + 1));
  n.knotsU = clampedKnots(orderU, iu, length);
  n.knotsV = clampedKnots(orderV, iv, length);
  n.points.assign(static_cast<std::size_t>(3 * countU * countV), 0.0);
  return n;
}

inline void setPoint(SurfaceRecordNet& n, int i, int j, double x, double y, double z) {
  double* p = n.point(i, j);
  p[0] = x;
  p[1] = y;
  p[2] = z;
}

inline void makeRational(SurfaceRecordNet& n) {
  n.rationalU = n.rationalV = 1;
  n.weights.assign(static_cast<std::size_t>(n.countU * n.countV), 1.0);
}

// Bilinear plane through the four corners (x, y, z) given in the order (0,0), (1,0), (0,1), (1,1) of
// (row, column). The default is the unit square in z = 0; z = x y gives the saddle.
inline SurfaceRecordNet makeBilinear(double length, const double (&c)[4][3]) {
  SurfaceRecordNet n = makeNet(2, 2, 2, 2, length);
  setPoint(n, 0, 0, c[0][0], c[0][1], c[0][2]);
  setPoint(n, 1, 0, c[1][0], c[1][1], c[1][2]);
  setPoint(n, 0, 1, c[2][0], c[2][1], c[2][2]);
  setPoint(n, 1, 1, c[3][0], c[3][1], c[3][2]);
  return n;
}

// The plane z = 0 over [0, 3] x [0, 2]: x along u, y along v.
inline SurfaceRecordNet makePlane(double length) {
  return makeBilinear(length, {{0, 0, 0}, {3, 0, 0}, {0, 2, 0}, {3, 2, 0}});
}

// z = x y over [-1, 1]^2.
inline SurfaceRecordNet makeSaddle(double length) {
  return makeBilinear(length, {{-1, -1, 1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, 1}});
}

// Bicubic 6 x 5 net with seeded random heights over a regular grid.
inline SurfaceRecordNet makeRandomBicubic(double length, unsigned seed = 7) {
  SurfaceRecordNet n = makeNet(4, 4, 6, 5, length);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 5; ++j) setPoint(n, i, j, i + jitter(rng), j + jitter(rng), 2.0 * jitter(rng));
  return n;
}

// Quarter of the cylinder x^2 + y^2 = R^2 for 0 <= z <= height: u runs along the arc from (R, 0) to
// (0, R) (quadratic, exact weights), v along z.
inline SurfaceRecordNet makeQuarterCylinder(double radius, double height, double length) {
  SurfaceRecordNet n = makeNet(3, 2, 3, 2, length);
  makeRational(n);
  const double arc[3][2] = {{radius, 0}, {radius, radius}, {0, radius}};
  const double w[3] = {1.0, kHalfSqrt2, 1.0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      setPoint(n, i, j, arc[i][0], arc[i][1], j * height);
      n.weights[static_cast<std::size_t>(i * 2 + j)] = w[i];
    }
  return n;
}

// Octant of the sphere of radius R about the origin (x, y, z >= 0). With profileAlongU the rows run
// from the equator to the pole and Su x Sv points inwards; otherwise the net is transposed and
// Su x Sv points outwards.
inline SurfaceRecordNet makeSphereOctant(double radius, double length, bool profileAlongU = true) {
  SurfaceRecordNet n = makeNet(3, 3, 3, 3, length);
  makeRational(n);
  const double profile[3][2] = {{radius, 0}, {radius, radius}, {0, radius}};  // (distance from z, z)
  const double turn[3][2] = {{1, 0}, {1, 1}, {0, 1}};
  const double w[3] = {1.0, kHalfSqrt2, 1.0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int r = profileAlongU ? i : j, c = profileAlongU ? j : i;
      setPoint(n, i, j, profile[r][0] * turn[c][0], profile[r][0] * turn[c][1], profile[r][1]);
      n.weights[static_cast<std::size_t>(i * 3 + j)] = w[r] * w[c];
    }
  return n;
}

}  // namespace kx::test
