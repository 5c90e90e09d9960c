// Closed loops known in closed form for the trim-boundary tests: stadiums (two half circles joined by
// straight sides) and circles, as path point lists whose last point repeats the first.
#pragma once

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "geom/path_list.h"
#include "geom/vec3.h"

namespace kx::testing {

using Pt = std::array<double, 3>;

// Stadium round the origin: straight sides y = +-r from x = -half to x = half, half circles about
// (+-half, 0). Runs counterclockwise from (-half, -r). The right half circle is sampled at rightStep,
// the rest at step; shift turns the start by that many points; all points at height z.
inline std::vector<Pt> stadiumPoints(double r, double half, double step, double rightStep, int shift = 0,
                                     double z = 0.0) {
  std::vector<Pt> pts;
  auto straight = [&](double x0, double x1, double y) {
    const int n = std::max(1, static_cast<int>(std::lround(std::fabs(x1 - x0) / step)));
    for (int i = 0; i < n; ++i) pts.push_back({x0 + (x1 - x0) * i / n, y, z});
  };
  auto arc = [&](double cx, double a0, double s) {
    const int n = std::max(1, static_cast<int>(std::lround(std::numbers::pi * r / s)));
    for (int i = 0; i < n; ++i) {
      const double a = a0 + std::numbers::pi * i / n;
      pts.push_back({cx + r * std::cos(a), r * std::sin(a), z});
    }
  };
  straight(-half, half, -r);
  arc(half, -std::numbers::pi / 2, rightStep);
  straight(half, -half, r);
  arc(-half, std::numbers::pi / 2, step);
  const int n = static_cast<int>(pts.size());
  std::vector<Pt> out;
  for (int i = 0; i < n; ++i) out.push_back(pts[static_cast<std::size_t>(((i + shift) % n + n) % n)]);
  return out;
}

// Circle of radius r about the origin at height z, n points counterclockwise from angle a0.
inline std::vector<Pt> circlePoints(double r, int n, double a0 = 0.0, double z = 0.0) {
  std::vector<Pt> pts;
  for (int i = 0; i < n; ++i) {
    const double a = a0 + 2.0 * std::numbers::pi * i / n;
    pts.push_back({r * std::cos(a), r * std::sin(a), z});
  }
  return pts;
}

// The closed list through the points (the first repeated at the end), chord-length parameters; with
// axisOf, each point's tool axis from it.
template <class AxisOf>
PathListPtr closedLoop(const std::vector<Pt>& pts, AxisOf axisOf) {
  PathListPtr list(pathListCreate(static_cast<int>(pts.size()) + 1, true));
  double t = 0.0;
  for (std::size_t i = 0; i <= pts.size(); ++i) {
    const Pt& p = pts[i % pts.size()];
    if (i > 0) t += vec3Distance(pts[i - 1].data(), p.data());
    const Pt axis = axisOf(p);
    pathListAppend(list.get(), t, p.data(), PointAttr{}, axis.data(), 0);
  }
  return list;
}

inline PathListPtr closedLoop(const std::vector<Pt>& pts) {
  return closedLoop(pts, [](const Pt&) { return Pt{0.0, 0.0, 1.0}; });
}

}  // namespace kx::testing
