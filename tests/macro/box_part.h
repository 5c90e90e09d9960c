// A box centred on the X axis as triangles, each face cut into m x m squares: the part of the link tests
// and benchmarks (the links travel about X around it).
#pragma once

#include <array>
#include <vector>

#include "tests/collision/lift_test_models.h"

namespace kx::testing {

// x within +-hx, y and z within +-hyz.
inline std::vector<Tri> boxAboutX(double hx, double hyz, int m) {
  std::vector<Tri> out;
  out.reserve(static_cast<std::size_t>(12 * m * m));
  // One face: the corner c, spanned by the edges u and v.
  auto face = [&](const V3& c, const V3& u, const V3& v) {
    auto at = [&](int i, int j) {
      const double s = static_cast<double>(i) / m, t = static_cast<double>(j) / m;
      return V3{c[0] + s * u[0] + t * v[0], c[1] + s * u[1] + t * v[1], c[2] + s * u[2] + t * v[2]};
    };
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        out.push_back(Tri{at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        out.push_back(Tri{at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
  };
  const double x = 2.0 * hx, w = 2.0 * hyz;
  face({-hx, -hyz, hyz}, {x, 0, 0}, {0, w, 0});   // top
  face({-hx, -hyz, -hyz}, {0, w, 0}, {x, 0, 0});  // bottom
  face({-hx, hyz, -hyz}, {0, 0, w}, {x, 0, 0});   // +Y
  face({-hx, -hyz, -hyz}, {x, 0, 0}, {0, 0, w});  // -Y
  face({hx, -hyz, -hyz}, {0, w, 0}, {0, 0, w});   // +X end
  face({-hx, -hyz, -hyz}, {0, 0, w}, {0, w, 0});  // -X end
  return out;
}

}  // namespace kx::testing
