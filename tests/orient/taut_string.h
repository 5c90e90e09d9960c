// The taut string through vertical gates: the independent shortest path the corridor length fits are
// checked against.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace kx::taut {

using Vec = std::vector<double>;

inline double polylineLength(const Vec& x, const Vec& y) {
  double s = 0.0;
  for (std::size_t i = 1; i < x.size(); ++i) s += std::hypot(x[i] - x[i - 1], y[i] - y[i - 1]);
  return s;
}

// > 0 when c lies to the left of the line from a to b.
inline double turn(double ax, double ay, double bx, double by, double cx, double cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// The shortest path from (x[0], y0) to (x[n-1], y1) through the vertical gates lower[i] .. upper[i] at
// x[i] (the taut string), by the funnel method: the funnel from the apex is narrowed gate by gate; when
// one side crosses the other, that side's point becomes the next apex. Returns the path's length.
inline double tautStringLength(const Vec& x, const Vec& lower, const Vec& upper, double y0, double y1) {
  const std::size_t n = x.size();
  auto lo = [&](std::size_t i) { return i == 0 ? y0 : i == n - 1 ? y1 : lower[i]; };
  auto up = [&](std::size_t i) { return i == 0 ? y0 : i == n - 1 ? y1 : upper[i]; };
  Vec px = {x[0]}, py = {y0};
  std::size_t apex = 0, left = 0, right = 0;  // left: the upper side, right: the lower side
  double ax = x[0], ay = y0, lx = ax, ly = ay, rx = ax, ry = ay;
  for (std::size_t i = 1; i < n; ++i) {
    const double nx = x[i], nlo = lo(i), nup = up(i);
    // The lower side moves up.
    if (turn(ax, ay, rx, ry, nx, nlo) >= 0.0) {
      if ((apex == right && ax == rx && ay == ry) || turn(ax, ay, lx, ly, nx, nlo) < 0.0) {
        rx = nx, ry = nlo, right = i;
      } else {
        // The lower side crossed the upper one: the upper side's point is the next apex.
        px.push_back(lx), py.push_back(ly);
        ax = lx, ay = ly, apex = left;
        rx = lx, ry = ly, right = left;
        i = apex;
        continue;
      }
    }
    // The upper side moves down.
    if (turn(ax, ay, lx, ly, nx, nup) <= 0.0) {
      if ((apex == left && ax == lx && ay == ly) || turn(ax, ay, rx, ry, nx, nup) > 0.0) {
        lx = nx, ly = nup, left = i;
      } else {
        px.push_back(rx), py.push_back(ry);
        ax = rx, ay = ry, apex = right;
        lx = rx, ly = ry, left = right;
        i = apex;
        continue;
      }
    }
  }
  px.push_back(x[n - 1]), py.push_back(y1);
  return polylineLength(px, py);
}

}  // namespace kx::taut
