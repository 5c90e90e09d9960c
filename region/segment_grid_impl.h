// Template part of region/segment_grid.h.
#pragma once

#include <algorithm>
#include <cmath>

namespace kx {

namespace detail {
// Cell index of v along one axis, clamped to [0, limit - 1]; !(f > 0) also sends NaN to cell 0.
// Example: origin 0, cell 2.5 and v = 6 give f = 2.4, so cell 2.
inline int gridCell(double v, double origin, double cell, int limit) {
  const double f = (v - origin) / cell;
  if (!(f > 0.0)) return 0;
  if (f >= static_cast<double>(limit - 1)) return limit - 1;
  return static_cast<int>(f);
}

// Calls visit(i) once for each segment listed in the cells that the box covers, until it returns true.
template <class Visit>
bool gridVisitBox(SegmentGrid& grid, double xlo, double ylo, double xhi, double yhi, Visit visit) {
  const int c0 = gridCell(xlo, grid.x0, grid.cell, grid.columns);
  const int c1 = gridCell(xhi, grid.x0, grid.cell, grid.columns);
  const int r0 = gridCell(ylo, grid.y0, grid.cell, grid.rows);
  const int r1 = gridCell(yhi, grid.y0, grid.cell, grid.rows);
  // A fresh query number marks visited segments, so a segment listed in several cells is visited
  // once. Stamps start zeroed and queries start at 1, so no stale mark matches.
  const std::int32_t q = ++grid.query;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const std::size_t cell = static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.columns) + c;
      for (std::int32_t k = grid.start[cell]; k < grid.start[cell + 1]; ++k) {
        const std::int32_t i = grid.items[k];
        if (grid.stamp[i] == q) continue;
        grid.stamp[i] = q;
        if (visit(static_cast<int>(i))) return true;
      }
    }
  }
  return false;
}
}  // namespace detail

template <class Visit>
void segmentGridForEachInBox(SegmentGrid& grid, double xlo, double ylo, double xhi, double yhi, Visit visit) {
  detail::gridVisitBox(grid, xlo, ylo, xhi, yhi, [&](int i) {
    const Segment2D& s = grid.segments[i];
    // The covered cells reach past the box, so each segment's own box is tested here. The visitor
    // returns false so that every segment is seen.
    if (std::max(s.x1, s.x2) >= xlo && std::min(s.x1, s.x2) <= xhi && std::max(s.y1, s.y2) >= ylo &&
        std::min(s.y1, s.y2) <= yhi)
      visit(i);
    return false;
  });
}

template <class Test>
bool segmentGridAnyNear(SegmentGrid& grid, double px, double py, double radius, Test test) {
  return detail::gridVisitBox(grid, px - radius, py - radius, px + radius, py + radius, [&](int i) {
    const Segment2D& s = grid.segments[i];
    // Per-axis gap from the point to the segment's box, 0 inside. The search square of side 2 *
    // radius holds the whole disk.
    const double dx = std::max({std::min(s.x1, s.x2) - px, px - std::max(s.x1, s.x2), 0.0});
    const double dy = std::max({std::min(s.y1, s.y2) - py, py - std::max(s.y1, s.y2), 0.0});
    if (dx * dx + dy * dy > radius * radius) return false;
    return static_cast<bool>(test(i));
  });
}

}  // namespace kx
