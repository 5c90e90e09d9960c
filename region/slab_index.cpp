/*
 * Builds and queries an index of x slabs whose keys point at sorted, distinct x coordinates,
 * optionally framed by sentinel keys stored in the record itself, so the point array must outlive
 * the index. Edges and loops are prepended as RefNodes to every slab their x-range overlaps.
 * Lookups binary-search the slab holding an x and return its list. Destroying frees those lists
 * but not the edges.
 */
#include "region/slab_index.h"

#include "geom/alloc_hook.h"
#include "geom/vec3.h"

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
  if (!index) return kGraphOk;
  if (release) {
    for (int k = 0; k < index->count; ++k) {
      if (index->entries[k].value) release(index->entries[k].value);
    }
  }
  delete index;
  return kGraphOk;
}

int slabIndexFind(const SlabIndex* index, const double* x) {
  if (!index || !x || index->count < 1) return kSlabOutside;
  const int n = index->count;
  const SlabEntry* e = index->entries.get();
  const double v = *x;
  // This range check means the loop reaches e[mid - 1] only with mid >= 1, since key 0 > v at mid
  // 0 would contradict it.
  if (*e[0].key > v || *e[n - 1].key < v) return kSlabOutside;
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
  return kSlabOutside;
}

SlabIndex* slabIndexFromPoints(const double* const* points, int n, double s) {
  if (n < 0 || (n < 2 && s <= 0.0) || (n > 0 && !points)) return nullptr;
  int distinct = 0;
  for (int i = 0; i < n; ++i) {
    // A key is counted only where x differs by bits from the previous point's, so duplicates
    // collapse only when adjacent and the points must already be x-sorted.
    if (i == 0 || !doubleBitsEqual(points[i][0], points[i - 1][0])) ++distinct;
  }
  const bool sentinels = s > 0.0;
  SlabIndex* index = slabIndexCreate(distinct + (sentinels ? 2 : 0));
  if (!index) return nullptr;
  int k = 0;
  if (sentinels) {
    index->lowSentinel = -s;
    index->highSentinel = s;
    index->entries[k++].key = &index->lowSentinel;
  }
  for (int i = 0; i < n; ++i) {
    if (i == 0 || !doubleBitsEqual(points[i][0], points[i - 1][0])) index->entries[k++].key = &points[i][0];
  }
  if (sentinels) index->entries[k++].key = &index->highSentinel;
  return index;
}

int slabIndexAddEdge(const ContourEdge* edge, SlabIndex* index) {
  if (!edge || !index) return kGraphFailed;
  const double* right = &edgeRight(edge)->coords[0];
  const int i = slabIndexFind(index, &edgeLeft(edge)->coords[0]);
  const int j = slabIndexFind(index, right);
  if (i < 0 || j < 0 || j < i) return kGraphFailed;
  // An edge ending exactly on a key stays out of the slab starting there: with keys 0, 2, 5, an
  // edge from x 0 to 2 gives i 0, j 1 and last 0. A vertical edge on a key gives last = i - 1 and
  // is listed in no slab.
  const int last = *index->entries[j].key < *right ? j : j - 1;
  for (int k = i; k <= last; ++k) {
    RefNode* node = refNodeCreate(0, const_cast<ContourEdge*>(edge));
    if (!node) return kGraphFailed;
    // Prepends, so each slab lists its most recently added edge first.
    index->entries[k].value = listConcat(node, static_cast<RefNode*>(index->entries[k].value));
  }
  return kGraphOk;
}

int slabIndexAddLoop(const ContourEdge* loopStart, SlabIndex* index) {
  if (!loopStart || !(loopStart->flags & kEdgeLoopStart)) return kGraphFailed;
  for (const ContourEdge* e = loopStart; e; e = e->next) {
    // Stops at the next loop start, so only this loop's edges are added.
    if (e != loopStart && (e->flags & kEdgeLoopStart)) break;
    if (slabIndexAddEdge(e, index) != kGraphOk) return kGraphFailed;
  }
  return kGraphOk;
}

const RefNode* slabIndexLookup(const SlabIndex* index, const double* x, int* status) {
  const int k = slabIndexFind(index, x);
  if (status) *status = k < 0 ? kGraphFailed : kGraphOk;
  return k < 0 ? nullptr : static_cast<const RefNode*>(index->entries[k].value);
}

int slabIndexDestroy(SlabIndex* index) {
  return slabIndexFree(index, [](void* list) { refListFree(static_cast<RefNode*>(list)); });
}

}  // namespace kx
