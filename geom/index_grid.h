// A uniform grid over an XY rectangle whose cells list item indices: filled once with
// the XY boxes of the items, then asked which items may lie near a position.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

namespace kx {

struct IndexCell {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::unique_ptr<std::int32_t[]> items;  // item indices, increasing
};

struct IndexGrid {
  std::int32_t rows = 0;               // along y, at least 1
  std::int32_t columns = 0;            // along x, at least 1
  double x0 = 0.0, y0 = 0.0;           // lower corner of the rectangle
  double x1 = 0.0, y1 = 0.0;           // upper corner
  double rowHeight = 0.0;              // (y1 - y0) / rows
  double columnWidth = 0.0;            // (x1 - x0) / columns
  std::unique_ptr<IndexCell[]> cells;  // rows * columns, row after row

  IndexCell& at(int row, int column) { return cells[static_cast<std::size_t>(row) * columns + column]; }
  const IndexCell& at(int row, int column) const { return cells[static_cast<std::size_t>(row) * columns + column]; }
};

// Appends item, doubling a full cell first (one place for a cell without room). False when the
// cell cannot grow; it is then unchanged.
bool indexCellAppend(IndexCell& cell, std::int32_t item);
// count empty cells with room for capacity indices each (none below 1); null when memory is short.
std::unique_ptr<IndexCell[]> indexCellsCreate(std::size_t count, int capacity);
// trunc((v - origin) / size) clamped into 0..n-1. Clamped in double before converting, so a
// degenerate range (size 0), a NaN or a far-away position cannot overflow the integer.
// Inline: the fills and walks of large models call it twice per facet.
inline int gridClampedIndex(double v, double origin, double size, int n) {
  const double t = std::trunc((v - origin) / size);
  if (!(t > 0.0)) return 0;  // also NaN
  if (t >= static_cast<double>(n - 1)) return n - 1;
  return static_cast<int>(t);
}

// Every cell empty with room for cellCapacity indices; null when rows or columns < 1 or memory is short.
IndexGrid* indexGridCreate(int rows, int columns, int cellCapacity);
void indexGridFree(IndexGrid* grid);
struct IndexGridDeleter {
  void operator()(IndexGrid* grid) const { indexGridFree(grid); }
};
using IndexGridPtr = std::unique_ptr<IndexGrid, IndexGridDeleter>;
// Sets the rectangle from the x and y of the two corners, as indexGridFill does; the cells stay as they are.
void indexGridSetRectangle(IndexGrid* grid, const double* minCorner, const double* maxCorner);
// Sets the rectangle from the x and y of the two corners and lists every item i (0..count-1)
// in each cell its XY box, widened by margin, touches. itemMins/itemMaxs hold three doubles
// per item. `extra` is not read. kGridFilled; kGridFillFailed when a cell cannot grow (items so
// far stay listed) or for a null grid or null arrays.
inline constexpr int kGridFilled = 1;
inline constexpr int kGridFillFailed = -1;
int indexGridFill(IndexGrid* grid, const void* extra, int count, const double* minCorner, const double* maxCorner,
                  const double* itemMins, const double* itemMaxs, double margin);
// The cell containing (x, y), the position clamped into the grid; null for a null grid.
IndexCell* indexGridCell(IndexGrid* grid, double x, double y);
const IndexCell* indexGridCell(const IndexGrid* grid, double x, double y);
// Row and column of a position, clamped into the grid.
inline void indexGridLocate(const IndexGrid& grid, double x, double y, int* row, int* column) {
  *column = gridClampedIndex(x, grid.x0, grid.columnWidth, grid.columns);
  *row = gridClampedIndex(y, grid.y0, grid.rowHeight, grid.rows);
}

}  // namespace kx
