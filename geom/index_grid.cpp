/*
 * Builds and fills a uniform grid that maps XY boxes to the item indices overlapping each cell.
 * indexGridCreate allocates rows*columns cells, each with its own index array. indexGridFill sets
 * the rectangle, then appends each item's index to every cell its widened box covers, visiting
 * items in increasing index order. Lookups clamp positions through indexGridLocate, so every
 * position, even one outside the rectangle, lands in a border or inner cell. A full cell doubles
 * its array.
 */
#include "geom/index_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geom/alloc_hook.h"

namespace kx {

bool indexCellAppend(IndexCell& cell, std::int32_t item) {
  if (cell.count >= cell.capacity) {
    // The limit is computed in 64 bits so that 2*capacity cannot overflow. Capacity 0 grows to 1
    // and capacity 4 grows to 8. A size above INT32_MAX fails and leaves the cell as it was.
    const std::int64_t doubled = std::max<std::int64_t>(2 * static_cast<std::int64_t>(cell.capacity),
                                                        static_cast<std::int64_t>(cell.capacity) + 1);
    if (doubled > std::numeric_limits<std::int32_t>::max()) return false;
    std::unique_ptr<std::int32_t[]> fresh = tryAllocArray<std::int32_t>(static_cast<std::size_t>(doubled));
    if (!fresh) return false;
    // The old entries are copied before the move; the move then frees the old array.
    std::copy(cell.items.get(), cell.items.get() + cell.count, fresh.get());
    cell.items = std::move(fresh);
    cell.capacity = static_cast<std::int32_t>(doubled);
  }
  // The item is written at the old count, and count is incremented after the write.
  cell.items[cell.count++] = item;
  return true;
}

std::unique_ptr<IndexCell[]> indexCellsCreate(std::size_t count, int capacity) {
  // Returning null here or below frees every cell already built, because each cell owns its array
  // through a unique_ptr.
  std::unique_ptr<IndexCell[]> cells = tryAllocArray<IndexCell>(count);
  if (!cells) return nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    IndexCell& cell = cells[i];
    if (capacity > 0) {
      cell.items = tryAllocArray<std::int32_t>(static_cast<std::size_t>(capacity));
      if (!cell.items) return nullptr;
    }
    // A negative capacity is stored as 0, so the first append grows that cell to 1.
    cell.capacity = capacity > 0 ? capacity : 0;
  }
  return cells;
}

IndexGrid* indexGridCreate(int rows, int columns, int cellCapacity) {
  if (rows < 1 || columns < 1) return nullptr;
  // The product is taken in size_t, so a large rows*columns cannot overflow int.
  const std::size_t cellCount = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  const int capacity = cellCapacity > 0 ? cellCapacity : 0;
  std::unique_ptr<IndexGrid> grid(tryNew<IndexGrid>());
  if (!grid) return nullptr;
  grid->cells = indexCellsCreate(cellCount, capacity);
  // The unique_ptr frees the half-built grid on this failure.
  if (!grid->cells) return nullptr;
  grid->rows = rows;
  grid->columns = columns;
  return grid.release();
}

void indexGridFree(IndexGrid* grid) { delete grid; }

void indexGridSetRectangle(IndexGrid* grid, const double* minCorner, const double* maxCorner) {
  grid->x0 = minCorner[0];
  grid->y0 = minCorner[1];
  grid->x1 = maxCorner[0];
  grid->y1 = maxCorner[1];
  // Create guarantees rows and columns of at least 1. A flat rectangle gives size 0, which
  // gridClampedIndex clamps to index 0.
  grid->rowHeight = (grid->y1 - grid->y0) / grid->rows;
  grid->columnWidth = (grid->x1 - grid->x0) / grid->columns;
}

int indexGridFill(IndexGrid* grid, const void* /*extra*/, int count, const double* minCorner, const double* maxCorner,
                  const double* itemMins, const double* itemMaxs, double margin) {
  if (!grid || !minCorner || !maxCorner) return kGridFillFailed;
  indexGridSetRectangle(grid, minCorner, maxCorner);
  // The rectangle is set even when there are no items to list.
  if (count < 1) return kGridFilled;
  if (!itemMins || !itemMaxs) return kGridFillFailed;
  for (int i = 0; i < count; ++i) {
    // Items have a stride of three doubles; only x and y are read.
    const double* lo = itemMins + 3 * static_cast<std::size_t>(i);
    const double* hi = itemMaxs + 3 * static_cast<std::size_t>(i);
    int row0, col0, row1, col1;
    // Example: x from 0 to 10 with 5 columns gives width 2. A box spanning x 3..5 with margin 0.5
    // maps 2.5 to column 1 and 5.5 to column 2, so the item is listed in columns 1 and 2.
    indexGridLocate(*grid, lo[0] - margin, lo[1] - margin, &row0, &col0);
    indexGridLocate(*grid, hi[0] + margin, hi[1] + margin, &row1, &col1);
    for (int r = row0; r <= row1; ++r) {
      for (int c = col0; c <= col1; ++c) {
        // On failure, the appends already made stay in the cells.
        if (!indexCellAppend(grid->at(r, c), i)) return kGridFillFailed;
      }
    }
  }
  return kGridFilled;
}

IndexCell* indexGridCell(IndexGrid* grid, double x, double y) {
  if (!grid) return nullptr;
  int row, column;
  indexGridLocate(*grid, x, y, &row, &column);
  // Clamping makes every position map to a cell, so a non-null grid always yields a cell.
  return &grid->at(row, column);
}

const IndexCell* indexGridCell(const IndexGrid* grid, double x, double y) {
  return indexGridCell(const_cast<IndexGrid*>(grid), x, y);
}

}  // namespace kx
