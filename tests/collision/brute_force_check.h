// The tool assembly placed and tested by brute force, for checks independent of the collision trees:
// every revolved triangle of a component, placed at a tool position, against every fixed triangle.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "collision/tool_assembly.h"
#include "collision/tri_tri_intersect.h"

namespace kx::testing {

// The component's triangles placed as the check places them: local z along the axis, then moved to p.
inline std::vector<std::array<double, 9>> placed(const FloatTriangleList* tris, const double p[3], const double a[3]) {
  double u[3], w[3];
  const double z[3] = {0, 0, 1}, y[3] = {0, 1, 0};
  // Any frame with the axis as local z serves: the outline is round.
  const double* ref = std::fabs(a[2]) > 0.9 ? y : z;
  u[0] = a[1] * ref[2] - a[2] * ref[1];
  u[1] = a[2] * ref[0] - a[0] * ref[2];
  u[2] = a[0] * ref[1] - a[1] * ref[0];
  const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double& c : u) c /= lu;
  w[0] = u[1] * a[2] - u[2] * a[1];
  w[1] = u[2] * a[0] - u[0] * a[2];
  w[2] = u[0] * a[1] - u[1] * a[0];
  std::vector<std::array<double, 9>> out;
  for (std::int32_t i = 0; i < tris->count; ++i) {
    std::array<double, 9> t{};
    for (int v = 0; v < 3; ++v) {
      const float* q = &tris->items[static_cast<std::size_t>(i)][static_cast<std::size_t>(3 * v)];
      for (int k = 0; k < 3; ++k)
        t[static_cast<std::size_t>(3 * v + k)] = p[k] + static_cast<double>(q[0]) * w[k] +
                                                 static_cast<double>(q[1]) * u[k] + static_cast<double>(q[2]) * a[k];
    }
    out.push_back(t);
  }
  return out;
}

inline bool meets(const FloatTriangleList* fixed, int index, const std::vector<std::array<double, 9>>& component) {
  std::array<double, 9> f{};
  for (int k = 0; k < 9; ++k)
    f[static_cast<std::size_t>(k)] =
        static_cast<double>(fixed->items[static_cast<std::size_t>(index)][static_cast<std::size_t>(k)]);
  for (const auto& t : component)
    if (triTriIntersect(f.data(), t.data())) return true;
  return false;
}

// Whether any component of the built assembly, placed at p with the unit axis a, meets the fixed
// geometry it is checked against: head and holder against the part when the assembly was built from tool
// data, else each component against its own obstacle. The cutter's check against the part facets is
// not covered.
inline bool assemblyCollidesBruteForce(const double p[3], const double a[3]) {
  const ToolAssemblyCollision& st = toolAssemblyCollision();
  auto any = [&](const FloatTriangleList* fixed, const FloatTriangleList* component) {
    if (!fixed || !component) return false;
    const auto c = placed(component, p, a);
    for (std::int32_t i = 0; i < fixed->count; ++i)
      if (meets(fixed, i, c)) return true;
    return false;
  };
  if (st.partModel) return any(st.partTris.get(), st.headTris.get()) || any(st.partTris.get(), st.holderTris.get());
  return any(st.shankObstacleTris.get(), st.shankTris.get()) || any(st.headObstacleTris.get(), st.headTris.get()) ||
         any(st.holderObstacleTris.get(), st.holderTris.get()) ||
         any(st.extensionObstacleTris.get(), st.extensionTris.get());
}

}  // namespace kx::testing
