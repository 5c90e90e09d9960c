// The tool assembly placed and tested by brute force, for checks independent of the collision trees:
// every revolved triangle of a component, placed at a tool position, against every fixed triangle; and
// a ball and round holder sections against a triangle list, exactly, triangle by triangle.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "collision/tool_assembly.h"
#include "collision/tri_tri_intersect.h"

namespace kx::testing {

// Two unit vectors u and w across the unit axis a. Any frame with the axis as local z serves a round
// component.
inline void roundFrame(const double a[3], double u[3], double w[3]) {
  const double z[3] = {0, 0, 1}, y[3] = {0, 1, 0};
  const double* ref = std::fabs(a[2]) > 0.9 ? y : z;
  u[0] = a[1] * ref[2] - a[2] * ref[1];
  u[1] = a[2] * ref[0] - a[0] * ref[2];
  u[2] = a[0] * ref[1] - a[1] * ref[0];
  const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (int k = 0; k < 3; ++k) u[k] /= lu;
  w[0] = u[1] * a[2] - u[2] * a[1];
  w[1] = u[2] * a[0] - u[0] * a[2];
  w[2] = u[0] * a[1] - u[1] * a[0];
}

// The component's triangles placed as the check places them: local z along the axis, then moved to p.
inline std::vector<std::array<double, 9>> placed(const FloatTriangleList* tris, const double p[3], const double a[3]) {
  double u[3], w[3];
  roundFrame(a, u, w);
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

using Triangle9 = std::array<double, 9>;

// The point of triangle t nearest to p, by the Voronoi regions of its vertices, edges and face.
inline void triangleClosestPoint(const Triangle9& t, const double p[3], double out[3]) {
  const double* a = &t[0];
  const double* b = &t[3];
  const double* c = &t[6];
  auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
  double ab[3], ac[3], ap[3], bp[3], cp[3];
  for (int k = 0; k < 3; ++k) {
    ab[k] = b[k] - a[k];
    ac[k] = c[k] - a[k];
    ap[k] = p[k] - a[k];
    bp[k] = p[k] - b[k];
    cp[k] = p[k] - c[k];
  }
  auto set = [&](const double* o, double s, const double* d1, double t1, const double* d2) {
    for (int k = 0; k < 3; ++k) out[k] = o[k] + s * d1[k] + t1 * (d2 ? d2[k] : 0.0);
  };
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0.0 && d2 <= 0.0) return set(a, 0.0, ab, 0.0, nullptr);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0.0 && d4 <= d3) return set(b, 0.0, ab, 0.0, nullptr);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return set(a, d1 / (d1 - d3), ab, 0.0, nullptr);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0.0 && d5 <= d6) return set(c, 0.0, ab, 0.0, nullptr);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return set(a, 0.0, ab, d2 / (d2 - d6), ac);
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    double bc[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    return set(b, w, bc, 0.0, nullptr);
  }
  const double denom = 1.0 / (va + vb + vc);
  set(a, vb * denom, ab, vc * denom, ac);
}

// The triangle's extent along coordinate k.
inline void triangleSpan(const Triangle9& t, int k, double& lo, double& hi) {
  const auto c = [&](int v) { return t[static_cast<std::size_t>(3 * v + k)]; };
  lo = std::min({c(0), c(1), c(2)});
  hi = std::max({c(0), c(1), c(2)});
}

// The smallest distance from p to a triangle of the list, or reach when none is closer (triangles whose
// box lies farther than reach are passed over); nearest, when given, gets the closest point (left as it is when
// none is closer than reach).
inline double nearestTriangleDistance(const std::vector<Triangle9>& tris, const double p[3], double reach,
                                      double* nearest = nullptr) {
  double best = reach;
  for (const Triangle9& t : tris) {
    bool far = false;
    for (int k = 0; k < 3 && !far; ++k) {
      double lo, hi;
      triangleSpan(t, k, lo, hi);
      far = p[k] < lo - best || p[k] > hi + best;
    }
    if (far) continue;
    double q[3];
    triangleClosestPoint(t, p, q);
    const double d =
        std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]));
    if (d < best) {
      best = d;
      if (nearest) std::copy(q, q + 3, nearest);
    }
  }
  return best;
}

// A round section of a holder: radius about the tool axis from z0 to z1 above the tool tip.
struct RoundSection {
  double z0;
  double z1;
  double radius;
};

// Whether the solid cylinder of the section, its axis a (unit) from the tool tip p, meets triangle t:
// the triangle clipped to the section's slab, seen along the axis, against the disc of its radius.
inline bool sectionMeetsTriangle(const RoundSection& s, const double p[3], const double a[3], const Triangle9& t) {
  double u[3], w[3];
  roundFrame(a, u, w);
  std::vector<std::array<double, 3>> poly;
  for (int v = 0; v < 3; ++v) {
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = t[static_cast<std::size_t>(3 * v + k)] - p[k];
    poly.push_back({d[0] * u[0] + d[1] * u[1] + d[2] * u[2], d[0] * w[0] + d[1] * w[1] + d[2] * w[2],
                    d[0] * a[0] + d[1] * a[1] + d[2] * a[2]});
  }
  // Keeps the part of the polygon with sign * (z - limit) >= 0.
  auto clip = [&](double limit, double sign) {
    std::vector<std::array<double, 3>> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const auto& c = poly[i];
      const auto& n = poly[(i + 1) % poly.size()];
      const double dc = sign * (c[2] - limit), dn = sign * (n[2] - limit);
      if (dc >= 0.0) out.push_back(c);
      if ((dc < 0.0) != (dn < 0.0)) {
        const double f = dc / (dc - dn);
        out.push_back({c[0] + f * (n[0] - c[0]), c[1] + f * (n[1] - c[1]), c[2] + f * (n[2] - c[2])});
      }
    }
    poly = out;
  };
  clip(s.z0, 1.0);
  if (poly.empty()) return false;
  clip(s.z1, -1.0);
  if (poly.empty()) return false;
  // The axis passes through the projected polygon, or an edge comes within the radius.
  bool inside = true;
  double turn = 0.0;
  double nearest = std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const auto& c = poly[i];
    const auto& n = poly[(i + 1) % poly.size()];
    const double ex = n[0] - c[0], ey = n[1] - c[1];
    const double cross = ex * (-c[1]) - ey * (-c[0]);
    if (turn == 0.0) turn = cross;
    if (cross * turn < 0.0) inside = false;
    const double len2 = ex * ex + ey * ey;
    const double f = len2 > 0.0 ? std::clamp(-(c[0] * ex + c[1] * ey) / len2, 0.0, 1.0) : 0.0;
    nearest = std::min(nearest, std::hypot(c[0] + f * ex, c[1] + f * ey));
  }
  return (inside && turn != 0.0 && poly.size() >= 3) || nearest <= s.radius;
}

// Whether any section at tool tip p with unit axis a meets a triangle of the list (triangles outside the
// sections' box are passed over).
inline bool sectionsMeetTriangles(const std::vector<RoundSection>& sections, const double p[3], const double a[3],
                                  const std::vector<Triangle9>& tris) {
  for (const RoundSection& s : sections) {
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
      const double across = s.radius * std::sqrt(std::max(0.0, 1.0 - a[k] * a[k]));
      lo[k] = std::min(p[k] + s.z0 * a[k], p[k] + s.z1 * a[k]) - across;
      hi[k] = std::max(p[k] + s.z0 * a[k], p[k] + s.z1 * a[k]) + across;
    }
    for (const Triangle9& t : tris) {
      bool apart = false;
      for (int k = 0; k < 3 && !apart; ++k) {
        double tlo, thi;
        triangleSpan(t, k, tlo, thi);
        apart = thi < lo[k] || tlo > hi[k];
      }
      if (!apart && sectionMeetsTriangle(s, p, a, t)) return true;
    }
  }
  return false;
}

}  // namespace kx::testing
