#include "region/contour_crossing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"

namespace kx {

namespace {
// Below this x extent a segment's parameter is measured along y.
constexpr double kParamAxisTol = 1e-4;
// End points this close to the largest x count as reaching it.
constexpr double kChainTol = kGeomTol;
// Start values of the running extrema.
constexpr double kExtremumInit = 1e10;

// Doubles the capacity; false (list unchanged) when that would pass the 32-bit limit or memory is short.
bool growCrossings(CrossingList* list) {
  const std::int64_t next = 2 * static_cast<std::int64_t>(list->capacity);
  if (next > std::numeric_limits<std::int32_t>::max() || next <= list->count) return false;
  std::unique_ptr<ContourCrossing[]> fresh = tryAllocArray<ContourCrossing>(static_cast<std::size_t>(next));
  if (!fresh) return false;
  std::copy(list->items.get(), list->items.get() + list->count, fresh.get());
  list->items = std::move(fresh);
  list->capacity = static_cast<std::int32_t>(next);
  return true;
}
}  // namespace

CrossingList* crossingListCreate(int capacity) {
  const int cap = std::max(capacity, 1);
  CrossingList* list = tryNew<CrossingList>();
  if (!list) return nullptr;
  list->items = tryAllocArray<ContourCrossing>(static_cast<std::size_t>(cap));
  if (!list->items) {
    delete list;
    return nullptr;
  }
  list->capacity = cap;
  return list;
}

int crossingListAppend(CrossingList* list, const ContourCrossing& record) {
  if (!list) return kCrossingNotStored;
  return crossingListInsert(list, record, list->count);
}

int crossingListInsert(CrossingList* list, const ContourCrossing& record, int index) {
  if (!list || !list->items || index < 0 || index > list->count) return kCrossingNotStored;
  // The record may live in the list itself: copy it before anything moves.
  const ContourCrossing copy = record;
  if (list->count >= list->capacity && !growCrossings(list)) return kCrossingNotStored;
  ContourCrossing* items = list->items.get();
  std::copy_backward(items + index, items + list->count, items + list->count + 1);
  items[index] = copy;
  ++list->count;
  return kCrossingStored;
}

bool crossingCompare(const ContourCrossing& a, const ContourCrossing& b) {
  if (a.segA != b.segA) return a.segA < b.segA;
  return a.t < b.t;
}

void crossingSort(ContourCrossing* records, int count) {
  if (count > 1) std::stable_sort(records, records + count, crossingCompare);
}

double crossingParameter(const Segment2D& seg, double x, double y) {
  const double dx = seg.x2 - seg.x1;
  if (std::fabs(dx) >= kParamAxisTol) return (x - seg.x1) / dx;
  const double dy = seg.y2 - seg.y1;
  // A segment short in both axes has no parameter; its start stands for it.
  return dy != 0.0 ? (y - seg.y1) / dy : 0.0;
}

// --- chain index ---------------------------------------------------------------

ChainIndex* chainIndexCreate(const Segment2D* segments, int n) {
  if (!segments || n < 1) return nullptr;
  ChainIndex* index = tryNew<ChainIndex>();
  if (!index) return nullptr;
  const std::size_t slots = 2 * static_cast<std::size_t>(n);
  index->prefix = tryAllocArray<double>(slots);
  index->suffix = tryAllocArray<double>(slots);
  if (!index->prefix || !index->suffix) {
    delete index;
    return nullptr;
  }
  double lowX = segments[0].x1, highX = segments[0].x1;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    for (const double x : {segments[i].x1, segments[i].x2}) {
      if (x > highX) {
        highX = x;
        k = i;
      }
      lowX = std::min(lowX, x);
    }
  }
  // Carry on over segments that end on the largest x, then back to the last segment ending there.
  while (k < n && std::fabs(segments[k].x2 - highX) < kChainTol) ++k;
  --k;
  const Segment2D& last = segments[n - 1];
  const bool oneChain =
      std::fabs(last.x1 - highX) < kChainTol || std::fabs(last.x2 - highX) < kChainTol || k >= n - 1 || k < 0;
  index->segmentCount = n;
  index->axis = 0;
  if (oneChain) {
    index->chainCount = 1;
    // A contour whose first segment starts at the largest x only runs away from it.
    index->chains[0] = {1, 0, n - 1, k < 0 ? -1 : 1, lowX, highX};
  } else {
    index->chainCount = 2;
    index->chains[0] = {1, 0, k, 1, lowX, highX};
    index->chains[1] = {1, k + 1, n - 1, -1, lowX, highX};
  }
  double* pre = index->prefix.get();
  double* suf = index->suffix.get();
  for (int c = 0; c < index->chainCount; ++c) {
    const ChainEntry& ch = index->chains[c];
    double mn = kExtremumInit, mx = -kExtremumInit;
    for (int i = ch.first; i <= ch.last; ++i) {
      mn = std::min({mn, segments[i].x1, segments[i].x2});
      mx = std::max({mx, segments[i].x1, segments[i].x2});
      pre[2 * i] = mn;
      pre[2 * i + 1] = mx;
    }
    mn = kExtremumInit;
    mx = -kExtremumInit;
    for (int i = ch.last; i >= ch.first; --i) {
      mn = std::min({mn, segments[i].x1, segments[i].x2});
      mx = std::max({mx, segments[i].x1, segments[i].x2});
      suf[2 * i] = mn;
      suf[2 * i + 1] = mx;
    }
  }
  return index;
}

void chainIndexFree(ChainIndex* index) { delete index; }

int chainIndexCandidate(const Segment2D& q, const ChainIndex* index, int start) {
  if (!index) return start;
  if (start < 0) start = 0;
  for (int c = 0; c < index->chainCount; ++c) {
    const ChainEntry& ch = index->chains[c];
    if (!ch.used || ch.last < start) continue;
    const int s = std::max(start, ch.first);
    const double mn = index->suffix[2 * s], mx = index->suffix[2 * s + 1];
    const bool right = q.x1 > mx + kChainTol && q.x2 > mx + kChainTol;
    const bool left = q.x1 < mn - kChainTol && q.x2 < mn - kChainTol;
    if (right || left) return chainIndexSeek(index, q, ch.last + 1);
    return s;
  }
  return kChainNoCandidate;
}

int chainIndexSeek(const ChainIndex* index, const Segment2D& q, int start) {
  if (!index) return start;
  if (start < 0) start = 0;
  const double lo = std::min(q.x1, q.x2), hi = std::max(q.x1, q.x2);
  for (int c = 0; c < index->chainCount; ++c) {
    const ChainEntry& ch = index->chains[c];
    if (!ch.used || start > ch.last || lo > ch.high || hi < ch.low) continue;
    int l = std::max(start, ch.first), h = ch.last;
    int mid = l;
    // Bisect for the first segment whose prefix extent reaches the query; the last middle
    // examined never lies past it.
    while (l <= h) {
      mid = l + (h - l) / 2;
      const bool goRight = ch.direction > 0 ? lo > index->prefix[2 * mid + 1] : hi < index->prefix[2 * mid];
      if (goRight)
        l = mid + 1;
      else
        h = mid - 1;
    }
    return mid;
  }
  return kChainNoCandidate;
}

}  // namespace kx
