// A sorted array of x keys, each with a value: entry k stands for the slab [key k, key k+1).
#pragma once

#include <cstdint>
#include <memory>

#include "region/region_graph.h"

namespace kx {

struct SlabEntry {
  const double* key = nullptr;  // points at an x coordinate (a vertex's, or a sentinel below)
  void* value = nullptr;
};

struct SlabIndex {
  std::int32_t used = 0;  // not consulted
  std::int32_t count = 0;
  double lowSentinel = 0.0;
  double highSentinel = 0.0;
  std::unique_ptr<SlabEntry[]> entries;  // count entries, keys strictly increasing

  SlabIndex() = default;
  SlabIndex(const SlabIndex&) = delete;  // sentinel keys point into the record
  SlabIndex& operator=(const SlabIndex&) = delete;
};

using SlabRelease = void (*)(void* value);

// slabIndexFind: x lies outside the index (in place of an entry index).
inline constexpr int kSlabOutside = -1;

// count zeroed entries; null for count < 1 or short memory.
SlabIndex* slabIndexCreate(int count);
// Hands each entry's value to release (when given), then frees the index. kGraphOk.
int slabIndexFree(SlabIndex* index, SlabRelease release);
// The k with key k <= x < key k+1 (x equal to the last key gives count - 1); kSlabOutside.
int slabIndexFind(const SlabIndex* index, const double* x);

// --- edge slabs: the values are RefNode lists of the edges overlapping each slab --------------

// Keys: one per distinct x (by bits) of the x-sorted points (pointers to coordinates), between
// the sentinel keys -s and +s when s > 0. Null for n < 2 without sentinels or short memory.
SlabIndex* slabIndexFromPoints(const double* const* points, int n, double s);
// Lists the edge in every slab its x-range overlaps: kGraphOk; kGraphFailed when an end lies outside
// the index or memory is short.
int slabIndexAddEdge(const ContourEdge* edge, SlabIndex* index);
int slabIndexAddLoop(const ContourEdge* loopStart, SlabIndex* index);  // its start must carry flag 1
// The edge list of the slab holding *x; status kGraphFailed (and null) outside the index.
const RefNode* slabIndexLookup(const SlabIndex* index, const double* x, int* status);
// Frees the index with its edge lists (the edges are kept). kGraphOk.
int slabIndexDestroy(SlabIndex* index);

}  // namespace kx
