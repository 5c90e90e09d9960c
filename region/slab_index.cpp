#include "region/slab_index.h"

#include "geom/alloc_hook.h"

namespace kx {

SlabIndex* slabIndexCreate(int count) {
  if (count < 1) return nullptr;
  SlabIndex* index = tryNew<SlabIndex>();
  if (!index) return nullptr;
  index->entries = tryAllocArrayZeroed<SlabEntry>(static_cast<std::size_t>(count));
  if (!index->entries) {
    delete index;
    return nullptr;
  }
  index->count = count;
  return index;
}

int slabIndexFree(SlabIndex* index, SlabRelease release) {
  if (!index) return 0;
  if (release) {
    for (int k = 0; k < index->count; ++k) {
      if (index->entries[k].value) release(index->entries[k].value);
    }
  }
  delete index;
  return 0;
}

int slabIndexFind(const SlabIndex* index, const double* x) {
  if (!index || !x || index->count < 1) return -1;
  const int n = index->count;
  const SlabEntry* e = index->entries.get();
  const double v = *x;
  if (*e[0].key > v || *e[n - 1].key < v) return -1;
  if (n == 1) return 0;
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const double k = *e[mid].key;
    if (k > v) {
      if (*e[mid - 1].key <= v) return mid - 1;
      hi = mid - 1;
    } else if (k == v) {
      return mid;
    } else {
      if (mid + 1 >= n) return mid;
      const double k1 = *e[mid + 1].key;
      if (k1 > v) return mid;
      if (k1 == v) return mid + 1;
      lo = mid + 1;
    }
  }
  return -1;
}

}  // namespace kx
