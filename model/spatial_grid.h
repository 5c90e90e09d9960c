// A uniform grid of cells over an axis-aligned box: each cell lists the entries whose boxes
// overlap it, so that a point query looks at one short list. Not the XY grid of
// geom/index_grid.h, which indexes points of the plane.
#pragma once

#include <cstdint>
#include <memory>

#include "geom/roots.h"

namespace kx {

struct GeoTabEntry {
  GeoTabEntry* next = nullptr;
  void* payloadA = nullptr;
  void* payloadB = nullptr;
};

// Results of the grid operations: success is 0 here, not 1.
inline constexpr int kGeoTabOk = 0;
inline constexpr int kGeoTabFailed = -1;
inline constexpr std::int32_t kGeoTabOutside = -1;  // a cell index for a coordinate outside the box

struct GeoTabCell {
  std::int32_t count = 0;
  GeoTabEntry* head = nullptr;  // newest first
};

class kxGeoTab {
 public:
  kxGeoTab() = default;
  virtual ~kxGeoTab();
  kxGeoTab(const kxGeoTab&) = delete;
  kxGeoTab& operator=(const kxGeoTab&) = delete;

  // Clears the grid and sets up counts[0] cells (counts[1..dimension] per axis), all empty, over
  // the box: kGeoTabOk, kGeoTabFailed when memory is short (no cells then); dimension outside 1..3
  // changes nothing and gives kGeoTabFailed.
  int setUp(int dimension, const double* min, const double* max, const std::int32_t* counts);
  // Per axis the cell index, kGeoTabOutside for a coordinate outside the box (NaN included; the
  // bounds are inside): kGeoTabOk, or kGeoTabFailed when some axis is outside.
  int cellIndices(int dimension, const double* point, std::int32_t* indices) const;
  // The cell (i, j, k), or null outside the cell array.
  GeoTabCell* cellAt(const std::int32_t* indices) const;
  // Releases the data owned before, then owns data (release may be null: then it is only
  // forgotten).
  void setOwnedData(void* data, void (*release)(void*));
  void releaseOwnedData();
  // Sorts the payload-B pointers of the cell's entries: kGeoTabFailed here.
  virtual int sortCell(GeoTabCell* /*cell*/, PtrCompare /*compare*/) { return kGeoTabFailed; }

  std::int32_t cellCount() const { return cellCount_; }
  const std::int32_t* cellsPerAxis() const { return cellsPerAxis_; }
  const double* cellSize() const { return cellSize_; }

 protected:
  void clear();

  std::uint32_t flags_ = 0;
  std::int32_t cellCount_ = 0;
  std::int32_t cellsPerAxis_[3] = {};
  double min_[3] = {};
  double max_[3] = {};
  double cellSize_[3] = {};
  std::unique_ptr<GeoTabCell[]> cells_;
  void* ownedData_ = nullptr;
  void (*release_)(void*) = nullptr;
};

// The 3-D grid: one cell per unit of length per axis, at least 1 and at most maxCells.
class kxGeoTabReg_3D : public kxGeoTab {
 public:
  // box: minimum corner then maximum corner. Without memory the grid has no cells.
  kxGeoTabReg_3D(std::int32_t maxCells, const double* box);

  GeoTabCell* cellAtPoint(const double* point) const;  // null outside the box
  GeoTabEntry* itemsAt(const double* point) const;     // the cell's entries, or null
  // Registers (a, b) in every cell the box (minimum, maximum corner) overlaps: kGeoTabOk, or
  // kGeoTabFailed for a corner outside the grid or a failed allocation (entries made so far stay registered).
  int insertBox(const double* box, void* a, void* b);
  // Sorts the cell's payload-B pointers with a qsort-style comparator (it receives pointers to
  // the pointers) and writes them back in list order: kGeoTabOk, or kGeoTabFailed for a null payload, a count that
  // does not match the list or no memory.
  int sortCell(GeoTabCell* cell, PtrCompare compare) override;
};

}  // namespace kx
