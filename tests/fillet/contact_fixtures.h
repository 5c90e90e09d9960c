// Blade and path fixtures of the spiral and contact tests: a box whose face y = 0 is the blade wall,
// and straight passes along x beside it with their own tool axes.
#pragma once

#include <cmath>
#include <vector>

#include "geom/path_list.h"
#include "geom/vec3.h"
#include "tests/collision/lift_test_models.h"

namespace kx::testing {

constexpr double kBall = 2.0;  // the blade cutter's radius

// The twelve triangles of the box between lo and hi.
inline std::vector<Tri> boxTris(const V3& lo, const V3& hi) {
  auto c = [&](int i) { return V3{(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]}; };
  const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  std::vector<Tri> out;
  for (const auto& f : faces) {
    out.push_back(Tri{c(f[0]), c(f[1]), c(f[2])});
    out.push_back(Tri{c(f[0]), c(f[2]), c(f[3])});
  }
  return out;
}

// The blade: a slab behind the wall y = 0, far larger than the passes.
inline std::vector<Tri> wallBlade() { return boxTris({-100.0, -20.0, -100.0}, {100.0, 0.0, 100.0}); }

// A pass of n points from x = x0 to x1 at (y, z), its parameter x - x0 plus t0, every axis the unit
// (0, cos phi, sin phi).
inline PathListPtr straightPass(int n, double x0, double x1, double y, double z, double phi, double t0 = 0.0) {
  PathListPtr p(pathListCreate(n, true));
  const double axis[3] = {0.0, std::cos(phi), std::sin(phi)};
  for (int i = 0; i < n; ++i) {
    const double x = x0 + (x1 - x0) * i / (n - 1);
    const double q[3] = {x, y, z};
    pathListAppend(p.get(), t0 + x - x0, q, PointAttr{}, axis, 0);
  }
  return p;
}

}  // namespace kx::testing
