// Contour builders and independent measures shared by the contour offset tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "geom/segment2d.h"
#include "geom/tolerances.h"

namespace kx::test {

using kx::kPi;

struct Pt {
  double x, y;
};

// Segments through the points in order; closed adds the segment back to the first point.
inline std::vector<Segment2D> polyline(const std::vector<Pt>& pts, bool closed) {
  std::vector<Segment2D> s;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) s.push_back({pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y});
  if (closed && pts.size() > 2) s.push_back({pts.back().x, pts.back().y, pts[0].x, pts[0].y});
  return s;
}

// Counter-clockwise square with its lower left corner at (x0, y0).
inline std::vector<Segment2D> square(double x0, double y0, double side) {
  return polyline({{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}}, true);
}

// Regular N-gon of circumradius r around the origin, counter-clockwise, first vertex on +x.
inline std::vector<Segment2D> regularPolygon(int n, double r) {
  std::vector<Pt> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * kPi * i / n;
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return polyline(pts, true);
}

// Shoelace area of the segment starts (positive counter-clockwise).
inline double shoelaceArea(const Segment2D* s, int n) {
  double a = 0.0;
  for (int i = 0; i < n; ++i) a += s[i].x1 * s[i].y2 - s[i].x2 * s[i].y1;
  return 0.5 * a;
}

// Distance from p to the segment by a clamped projection, independent of the library's routines.
inline double clampedDistance(double px, double py, const Segment2D& s) {
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0.0 ? ((px - s.x1) * dx + (py - s.y1) * dy) / l2 : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  return std::hypot(px - (s.x1 + t * dx), py - (s.y1 + t * dy));
}

inline double distanceToContour(double px, double py, const std::vector<Segment2D>& c) {
  double best = 1e300;
  for (const Segment2D& s : c) best = std::min(best, clampedDistance(px, py, s));
  return best;
}

// Each segment starts where the previous one ends.
inline bool isChained(const Segment2D* s, int n, double tol = 1e-9) {
  for (int i = 1; i < n; ++i)
    if (std::fabs(s[i].x1 - s[i - 1].x2) > tol || std::fabs(s[i].y1 - s[i - 1].y2) > tol) return false;
  return true;
}

}  // namespace kx::test
