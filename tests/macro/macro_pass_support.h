// Passes for the ramp and trace macro tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geom/path_list.h"
#include "tests/macro/macro_test_support.h"

namespace kx::test {

// A pass through the points (parameters by chord), with one axis for all points when given.
inline PathListPtr passOf(const std::vector<P3>& points, const P3* axis = nullptr,
                          const std::vector<std::uint8_t>& kinds = {}) {
  PathListPtr list(pathListCreate(static_cast<int>(points.size()), axis != nullptr));
  double s = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) s += norm(sub(points[i], points[i - 1]));
    PointAttr attr;
    if (i < kinds.size()) attr.kind = kinds[i];
    pathListAppend(list.get(), s, points[i].data(), attr, axis ? axis->data() : nullptr, 0);
  }
  return list;
}

// n + 1 points along +x from the origin at height z, one apart.
inline std::vector<P3> straightPoints(int n, double z = 0.0) {
  std::vector<P3> p;
  for (int i = 0; i <= n; ++i) p.push_back({static_cast<double>(i), 0.0, z});
  return p;
}

// A closed polygon of n sides on the circle of the radius about the origin (the last point repeats the
// first).
inline std::vector<P3> circlePoints(int n, double radius, double z = 0.0) {
  std::vector<P3> p;
  for (int i = 0; i <= n; ++i) {
    const double a = 2.0 * M_PI * (i % n) / n;
    p.push_back({radius * std::cos(a), radius * std::sin(a), z});
  }
  return p;
}

// Plan distance of q from the polyline through the points.
inline double planDistanceToPolyline(const std::vector<P3>& poly, const P3& q) {
  double best = 1e300;
  for (std::size_t i = 1; i < poly.size(); ++i) {
    const double ax = poly[i - 1][0], ay = poly[i - 1][1];
    const double dx = poly[i][0] - ax, dy = poly[i][1] - ay;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0.0 ? ((q[0] - ax) * dx + (q[1] - ay) * dy) / l2 : 0.0;
    t = std::fmin(1.0, std::fmax(0.0, t));
    best = std::fmin(best, std::hypot(q[0] - ax - t * dx, q[1] - ay - t * dy));
  }
  return best;
}

inline double planDistance(const P3& a, const P3& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

}  // namespace kx::test
