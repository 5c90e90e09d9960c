// Uniform grid over the boxes of a contour's segments, for the offset's proximity tests: which
// segments may lie within a radius of a point. Cells hold segment indices in increasing order.
#pragma once

#include <cstdint>
#include <memory>

#include "geom/segment2d.h"

namespace kx {

struct SegmentGrid {
  const Segment2D* segments = nullptr;  // not owned
  int count = 0;
  double x0 = 0.0, y0 = 0.0;  // lower corner
  double cell = 1.0;          // cell side
  int columns = 0, rows = 0;
  std::unique_ptr<std::int32_t[]> start;  // rows * columns + 1 offsets into items
  std::unique_ptr<std::int32_t[]> items;  // segment indices, cell after cell
  std::unique_ptr<std::int32_t[]> stamp;  // per segment: the query that last visited it
  std::int32_t query = 0;
};

// Fills the grid with cells of about cellHint (larger when the cells would be too many).
// False when memory is short or the segments would fill too many cells: callers then test every segment.
bool segmentGridBuild(SegmentGrid& grid, const Segment2D* segments, int n, double cellHint);

// Calls test(i) once for every segment whose box lies within radius of (px, py), until it returns true.
// True when a test returned true.
template <class Test>
bool segmentGridAnyNear(SegmentGrid& grid, double px, double py, double radius, Test test);

// Calls visit(i) once for every segment whose box overlaps the box [xlo, xhi] x [ylo, yhi].
template <class Visit>
void segmentGridForEachInBox(SegmentGrid& grid, double xlo, double ylo, double xhi, double yhi, Visit visit);

}  // namespace kx

#include "region/segment_grid_impl.h"
