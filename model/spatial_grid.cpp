/*
 * A uniform grid over a box of up to three dimensions, where each cell heads a singly linked list
 * of entries carrying two payload pointers. setUp allocates the flat cell array and per-axis
 * sizes, cellIndices turns coordinates into per-axis indices, and cellAt flattens them with the
 * first axis varying fastest. kxGeoTabReg_3D sizes its grid from the box extents, insertBox adds
 * one entry to every cell a box covers, itemsAt reads a cell's list, and sortCell reorders the
 * payloadB values across a cell's entries. clear frees entries before cells, and data handed over
 * through setOwnedData is released by its callback.
 */
#include "model/spatial_grid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geom/alloc_hook.h"

namespace kx {

kxGeoTab::~kxGeoTab() {
  clear();
  releaseOwnedData();
}

// Zeroing the geometry makes every later cellIndices call report outside until setUp runs again.
void kxGeoTab::clear() {
  for (std::int32_t c = 0; cells_ && c < cellCount_; ++c) {
    for (GeoTabEntry* e = cells_[c].head; e;) {
      GeoTabEntry* next = e->next;
      delete e;
      e = next;
    }
  }
  cells_.reset();
  cellCount_ = 0;
  for (int k = 0; k < 3; ++k) {
    cellsPerAxis_[k] = 0;
    min_[k] = max_[k] = cellSize_[k] = 0.0;
  }
}

// counts[0] is the total cell count and counts[1..dimension] the cells per axis; the total is not
// checked against their product. Axes beyond dimension stay 0 from clear. Example: min 0, max 10
// and 4 cells give a cell size of 2.5.
int kxGeoTab::setUp(int dimension, const double* min, const double* max, const std::int32_t* counts) {
  if (dimension < 1 || dimension > 3) return kGeoTabFailed;
  clear();
  if (counts[0] > 0) {
    cells_ = tryAllocArrayZeroed<GeoTabCell>(static_cast<std::size_t>(counts[0]));
    if (!cells_) return kGeoTabFailed;
  }
  cellCount_ = counts[0];
  for (int k = 0; k < dimension; ++k) {
    cellsPerAxis_[k] = counts[k + 1];
    min_[k] = min[k];
    max_[k] = max[k];
    cellSize_[k] = counts[k + 1] > 0 ? (max[k] - min[k]) / counts[k + 1] : 0.0;
  }
  return kGeoTabOk;
}

int kxGeoTab::cellIndices(int dimension, const double* point, std::int32_t* indices) const {
  int result = kGeoTabOk;
  for (int k = 0; k < dimension; ++k) {
    const double x = point[k];
    // Range-checked in double before any conversion; NaN fails both comparisons.
    if (!(x >= min_[k] && x <= max_[k])) {
      indices[k] = kGeoTabOutside;
      result = kGeoTabFailed;
      continue;
    }
    const std::int32_t n = cellsPerAxis_[k];
    if (n <= 0) {
      indices[k] = kGeoTabOutside;
      result = kGeoTabFailed;
      continue;
    }
    // Example: with size 2.5 and 4 cells, x = 10 floors to 4 and is clamped to 3, so the upper
    // bound lands in the last cell.
    const double f = cellSize_[k] > 0.0 ? std::floor((x - min_[k]) / cellSize_[k]) : 0.0;
    indices[k] = static_cast<std::int32_t>(std::clamp(f, 0.0, static_cast<double>(n - 1)));
  }
  return result;
}

// An axis with no cells accepts only index 0. Example: 4 by 3 cells and indices (1,2,1) give (1·3
// + 2)·4 + 1 = 21. The 64-bit product and the final check against cellCount_ guard against a total
// that differs from the product.
GeoTabCell* kxGeoTab::cellAt(const std::int32_t* indices) const {
  if (!cells_) return nullptr;
  for (int k = 0; k < 3; ++k)
    if (indices[k] < 0 || indices[k] >= std::max(cellsPerAxis_[k], 1)) return nullptr;
  const std::int64_t index =
      (std::int64_t{indices[2]} * cellsPerAxis_[1] + indices[1]) * std::int64_t{cellsPerAxis_[0]} + indices[0];
  if (index < 0 || index >= cellCount_) return nullptr;
  return &cells_[static_cast<std::size_t>(index)];
}

// Any earlier data is released first. A null callback means the data is never released.
void kxGeoTab::setOwnedData(void* data, void (*release)(void*)) {
  releaseOwnedData();
  ownedData_ = data;
  release_ = release;
}

void kxGeoTab::releaseOwnedData() {
  if (ownedData_ && release_) release_(ownedData_);
  ownedData_ = nullptr;
  release_ = nullptr;
}

// box holds the minimum corner and then the maximum corner. Each axis gets about one cell per unit
// of extent, capped at maxCells. Example: extent 3.2 rounds up to 4 cells, and 7.3 with maxCells 5
// gives 5. If setUp fails the grid stays cleared and every lookup returns null.
kxGeoTabReg_3D::kxGeoTabReg_3D(std::int32_t maxCells, const double* box) {
  std::int32_t counts[4] = {1, 0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const double extent = std::ceil(box[3 + k] - box[k]);
    // At least one cell: a flat box (a planar surface searched with a bound of 0) stays usable.
    std::int32_t n = 1;
    if (extent > 1.0) n = extent >= maxCells ? std::max(maxCells, 1) : static_cast<std::int32_t>(extent);
    counts[k + 1] = n;
    counts[0] *= n;
  }
  setUp(3, box, box + 3, counts);
}

GeoTabCell* kxGeoTabReg_3D::cellAtPoint(const double* point) const {
  std::int32_t indices[3];
  if (cellIndices(3, point, indices) != 0) return nullptr;
  return cellAt(indices);
}

GeoTabEntry* kxGeoTabReg_3D::itemsAt(const double* point) const {
  const GeoTabCell* cell = cellAtPoint(point);
  return cell ? cell->head : nullptr;
}

// Both corners must lie inside the grid. An entry is pushed onto every cell between them, so
// (0,0,0) to (1,1,0) adds four entries. A failure part way keeps the entries already added.
int kxGeoTabReg_3D::insertBox(const double* box, void* a, void* b) {
  std::int32_t lo[3], hi[3];
  if (cellIndices(3, box, lo) != kGeoTabOk || cellIndices(3, box + 3, hi) != kGeoTabOk) return kGeoTabFailed;
  for (std::int32_t i = lo[0]; i <= hi[0]; ++i)
    for (std::int32_t j = lo[1]; j <= hi[1]; ++j)
      for (std::int32_t k = lo[2]; k <= hi[2]; ++k) {
        const std::int32_t at[3] = {i, j, k};
        GeoTabCell* cell = cellAt(at);
        if (!cell) return kGeoTabFailed;
        GeoTabEntry* e = tryNew<GeoTabEntry>();
        if (!e) return kGeoTabFailed;
        e->payloadA = a;
        e->payloadB = b;
        e->next = cell->head;
        cell->head = e;
        ++cell->count;
      }
  return kGeoTabOk;
}

// Only payloadB values move: they are gathered in list order, sorted and written back in the same
// order, so each payloadA ends up paired with a different payloadB. A null payloadB or a list
// whose length differs from count fails before anything is written. Up to 100 items sort in a
// stack buffer.
int kxGeoTabReg_3D::sortCell(GeoTabCell* cell, PtrCompare compare) {
  if (!cell || !compare) return kGeoTabFailed;
  if (cell->count < 2) return kGeoTabOk;
  constexpr int kLocal = 100;
  void* local[kLocal];
  std::unique_ptr<void*[]> heap;
  void** items = local;
  if (cell->count > kLocal) {
    heap = tryAllocArray<void*>(static_cast<std::size_t>(cell->count));
    if (!heap) return kGeoTabFailed;
    items = heap.get();
  }
  std::int32_t n = 0;
  for (const GeoTabEntry* e = cell->head; e; e = e->next) {
    if (n >= cell->count || !e->payloadB) return kGeoTabFailed;
    items[n++] = e->payloadB;
  }
  if (n != cell->count) return kGeoTabFailed;
  quickSortPtrs(items, n, compare);
  n = 0;
  for (GeoTabEntry* e = cell->head; e; e = e->next) e->payloadB = items[n++];
  return kGeoTabOk;
}

}  // namespace kx
