#include "region/segment_grid.h"

#include <algorithm>
#include <cmath>

#include "geom/alloc_hook.h"

namespace kx {

namespace {
// Cells per segment on average at most; more cells only cost memory.
constexpr double kCellsPerSegment = 4.0;
// Above this many entries per segment (long segments over small cells) the grid is not worth it.
constexpr double kMaxEntriesPerSegment = 16.0;
constexpr double kMinEntries = 4096.0;

struct CellRange {
  int c0, c1, r0, r1;
};

CellRange cellsOf(const Segment2D& s, const SegmentGrid& g) {
  return {detail::gridCell(std::min(s.x1, s.x2), g.x0, g.cell, g.columns),
          detail::gridCell(std::max(s.x1, s.x2), g.x0, g.cell, g.columns),
          detail::gridCell(std::min(s.y1, s.y2), g.y0, g.cell, g.rows),
          detail::gridCell(std::max(s.y1, s.y2), g.y0, g.cell, g.rows)};
}
}  // namespace

bool segmentGridBuild(SegmentGrid& grid, const Segment2D* segments, int n, double cellHint) {
  if (!segments || n < 1) return false;
  double xmin = segments[0].x1, xmax = xmin, ymin = segments[0].y1, ymax = ymin;
  for (int i = 0; i < n; ++i) {
    xmin = std::min({xmin, segments[i].x1, segments[i].x2});
    xmax = std::max({xmax, segments[i].x1, segments[i].x2});
    ymin = std::min({ymin, segments[i].y1, segments[i].y2});
    ymax = std::max({ymax, segments[i].y1, segments[i].y2});
  }
  if (!std::isfinite(xmin) || !std::isfinite(xmax) || !std::isfinite(ymin) || !std::isfinite(ymax)) return false;
  const double w = std::max(xmax - xmin, 1e-9), h = std::max(ymax - ymin, 1e-9);
  // No more cells than about kCellsPerSegment per segment, also for long thin shapes.
  const double fewest = kCellsPerSegment * n;
  const double cell = std::max({cellHint, std::sqrt(w * h / fewest), std::max(w, h) / fewest});
  if (!(cell > 0.0)) return false;
  grid.segments = segments;
  grid.count = n;
  grid.x0 = xmin;
  grid.y0 = ymin;
  grid.cell = cell;
  grid.columns = static_cast<int>(std::floor(w / cell)) + 1;
  grid.rows = static_cast<int>(std::floor(h / cell)) + 1;
  // Entries first counted, so that long segments over small cells fall back before allocating.
  double entries = 0.0;
  for (int i = 0; i < n; ++i) {
    const CellRange cr = cellsOf(segments[i], grid);
    entries += static_cast<double>(cr.c1 - cr.c0 + 1) * static_cast<double>(cr.r1 - cr.r0 + 1);
  }
  if (entries > kMaxEntriesPerSegment * n + kMinEntries) return false;
  const std::size_t cells = static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows);
  grid.start = tryAllocArrayZeroed<std::int32_t>(cells + 1);
  grid.items = tryAllocArray<std::int32_t>(static_cast<std::size_t>(entries));
  grid.stamp = tryAllocArrayZeroed<std::int32_t>(static_cast<std::size_t>(n));
  if (!grid.start || !grid.items || !grid.stamp) return false;
  grid.query = 0;
  // Counting sort of the entries into their cells, segments in increasing order within each cell.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < n; ++i) {
      const CellRange cr = cellsOf(segments[i], grid);
      for (int r = cr.r0; r <= cr.r1; ++r) {
        for (int c = cr.c0; c <= cr.c1; ++c) {
          const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.columns) + c;
          if (pass == 0)
            ++grid.start[k + 1];
          else
            grid.items[grid.start[k]++] = i;
        }
      }
    }
    if (pass == 0) {
      for (std::size_t k = 0; k < cells; ++k) grid.start[k + 1] += grid.start[k];
    } else {
      // The fill moved every start to the next cell's start: shift back.
      for (std::size_t k = cells; k > 0; --k) grid.start[k] = grid.start[k - 1];
      grid.start[0] = 0;
    }
  }
  return true;
}

}  // namespace kx
