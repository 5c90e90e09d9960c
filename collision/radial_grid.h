// Triangles of a mesh sorted into cells by height (rows) and by plan distance from an axis point
// (columns): around a rotational part a query point finds the candidates of its height and radius
// in one step. Each cell covers a whole ring, so a sweep about the axis reads one cell.
#pragma once

#include <cstdint>
#include <memory>

#include "geom/containers.h"
#include "geom/index_grid.h"

namespace kx {

struct RadialBucketGrid {
  std::int32_t rows = 0;  // z rows, at least 1
  double rowHeight = 0.0;
  double z0 = 0.0;           // bottom of row 0
  std::int32_t columns = 0;  // radial columns, at least 1
  double columnWidth = 0.0;
  double axisPoint[3] = {0.0, 0.0, 0.0};  // only x and y are used
  std::unique_ptr<IndexCell[]> cells;     // rows * columns, row after row; indices in mesh order

  IndexCell& at(int row, int column) { return cells[static_cast<std::size_t>(row) * columns + column]; }
  const IndexCell& at(int row, int column) const { return cells[static_cast<std::size_t>(row) * columns + column]; }
};

// Every cell empty with room for capacity indices, the numbers 0; null when columns, rows or
// capacity < 1 (a cell of capacity 0 could never grow by doubling) or memory runs out.
RadialBucketGrid* radialBucketGridCreate(std::int32_t columns, std::int32_t rows, std::int32_t capacity);
// Sets the rows over the vertex heights and the columns over the vertex distances from the axis
// point, each widened by 1, and lists every triangle in each cell whose height and radius come within
// margin of it: its lowest to highest vertex z, and its plan distance to the axis point (0 when the
// point lies under it) to its farthest vertex. kRadialGridFilled; kRadialGridFailed when a cell cannot grow (each
// cell keeps the triangles listed so far: its first ones, in mesh order), for a null grid, axis point or mesh.
inline constexpr std::int32_t kRadialGridFilled = 1;
inline constexpr std::int32_t kRadialGridFailed = -1;
std::int32_t radialBucketGridFill(RadialBucketGrid* grid, const double* axisPoint, const TriangleMesh* mesh,
                                  double margin);
// The cell of the point's z and plan distance from the axis point, both clamped into the grid; null
// for a null grid.
IndexCell* radialBucketGridCell(RadialBucketGrid* grid, const double* point);
const IndexCell* radialBucketGridCell(const RadialBucketGrid* grid, const double* point);
// Accepts null.
void radialBucketGridFree(RadialBucketGrid* grid);

struct RadialBucketGridDeleter {
  void operator()(RadialBucketGrid* grid) const { radialBucketGridFree(grid); }
};
using RadialBucketGridPtr = std::unique_ptr<RadialBucketGrid, RadialBucketGridDeleter>;

}  // namespace kx
