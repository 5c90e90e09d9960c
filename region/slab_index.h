// A sorted array of x keys, each with a value: entry k stands for the slab [key k, key k+1).
#pragma once

#include <cstdint>
#include <memory>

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

// count zeroed entries; null for count < 1 or short memory.
SlabIndex* slabIndexCreate(int count);
// Hands each entry's value to release (when given), then frees the index. 0.
int slabIndexFree(SlabIndex* index, SlabRelease release);
// The k with key k <= x < key k+1 (x equal to the last key gives count - 1); -1 outside.
int slabIndexFind(const SlabIndex* index, const double* x);

}  // namespace kx
