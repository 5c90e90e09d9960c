// A box centred on the X axis as triangles, each face cut into m x m squares: the part of the link tests
// and benchmarks (the links travel about X around it), and its brute-force check against the built tool
// assembly.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "collision/tool_assembly.h"
#include "tests/collision/brute_force_check.h"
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

// Distance of p from the box of half extents hx (x) and hyz (y and z); 0 inside.
inline double boxAboutXDistance(const V3& p, double hx, double hyz) {
  const double dx = std::max(0.0, std::fabs(p[0]) - hx), dy = std::max(0.0, std::fabs(p[1]) - hyz),
               dz = std::max(0.0, std::fabs(p[2]) - hyz);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Farthest reach of the built holder and head from the tool point: beyond it nothing can touch.
inline double assemblyReach() {
  const ToolAssemblyCollision& st = toolAssemblyCollision();
  double reach = 0.0;
  for (const FloatTriangleList* l : {st.holderTris.get(), st.headTris.get()})
    for (std::int32_t i = 0; l && i < l->count; ++i)
      for (int v = 0; v < 3; ++v) {
        const float* q = &l->items[static_cast<std::size_t>(i)][static_cast<std::size_t>(3 * v)];
        const auto x = static_cast<double>(q[0]), y = static_cast<double>(q[1]), z = static_cast<double>(q[2]);
        reach = std::max(reach, std::sqrt(x * x + y * y + z * z));
      }
  return reach;
}

// Holder and head of the built assembly at p with the unit axis a against the box by brute force, and
// the tool point inside the box.
inline bool collidesWithBoxAboutX(const V3& p, const V3& a, double hx, double hyz, double reach) {
  const double d = boxAboutXDistance(p, hx, hyz);
  if (d <= 0.0) return true;
  if (d > reach) return false;
  return assemblyCollidesBruteForce(p.data(), a.data());
}

}  // namespace kx::testing
