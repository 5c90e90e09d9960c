#include "collision/facet_order.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "geom/alloc_hook.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

struct SortKey {
  double top;
  std::int32_t index;
};

// A NaN key sorts last instead of breaking the strict weak order of the sort.
double sortable(double key) { return std::isnan(key) ? -std::numeric_limits<double>::infinity() : key; }

// Puts item order[k] at place k, following the permutation's cycles in place; order is used up.
template <class T>
void applyOrder(T* items, SortKey* order, std::int32_t n) {
  constexpr std::int32_t kDone = -1;
  for (std::int32_t i = 0; i < n; ++i) {
    if (order[i].index == kDone) continue;
    T held = items[i];
    std::int32_t j = i;
    for (;;) {
      const std::int32_t k = order[j].index;
      order[j].index = kDone;
      if (k == i) {
        items[j] = held;
        break;
      }
      items[j] = items[k];
      j = k;
    }
  }
}

// Whether a comes before b: higher top first, then the original place. Every key holds its own place,
// so the order is total and any sort, however split, gives the one result.
bool keyBefore(const SortKey& a, const SortKey& b) { return a.top != b.top ? a.top > b.top : a.index < b.index; }

// Below this many keys one thread sorts them, below this many facets one thread boxes them: a team
// would cost more than it saves.
constexpr std::int64_t kParallelSortMin = 4096;
constexpr std::int64_t kParallelBoxesMin = 8192;
// Above this many items a sort moves them in place.
constexpr std::int64_t kGatherMaxItems = 262144;

// Sorts the keys: pieces sorted side by side, then merged pairwise, round by round, through a buffer.
// Without room for the buffer, one thread sorts them all.
void sortKeys(SortKey* keys, std::int32_t n) {
  const int pieces = taskPieces(n, kParallelSortMin);
  std::unique_ptr<SortKey[]> buffer;
  if (pieces > 1) buffer = tryAllocArray<SortKey>(static_cast<std::size_t>(n));
  if (!buffer) {
    std::sort(keys, keys + n, keyBefore);
    return;
  }
  const auto bound = [n, pieces](std::int64_t k) { return static_cast<std::int32_t>(n * k / pieces); };
  forEachTask(pieces, [&](int k) { std::sort(keys + bound(k), keys + bound(k + 1), keyBefore); });
  SortKey* from = keys;
  SortKey* to = buffer.get();
  for (int width = 1; width < pieces; width *= 2) {
    const int merges = (pieces + 2 * width - 1) / (2 * width);
    forEachTask(merges, [&](int m) {
      const std::int32_t a = bound(std::int64_t{2} * m * width);
      const std::int32_t mid = bound(std::min<std::int64_t>(std::int64_t{2} * m * width + width, pieces));
      const std::int32_t b = bound(std::min<std::int64_t>(std::int64_t{2} * (m + 1) * width, pieces));
      std::merge(from + a, from + mid, from + mid, from + b, to + a, keyBefore);
    });
    std::swap(from, to);
  }
  if (from != keys) std::copy(from, from + n, keys);
}

template <class T, class TopZ>
int sortByTopZ(T* items, std::int32_t n, TopZ topZ) {
  if (n < 2) return kSortOk;
  std::unique_ptr<SortKey[]> order = tryAllocArray<SortKey>(static_cast<std::size_t>(n));
  if (!order) return kSortNoMemory;
  forEachTaskRange(n, kParallelSortMin, [&](std::int64_t first, std::int64_t end) {
    for (std::int64_t i = first; i < end; ++i) order[i] = {sortable(topZ(items[i])), static_cast<std::int32_t>(i)};
  });
  sortKeys(order.get(), n);
  // Moving items in place along the permutation's cycles is one thread's random walk over the whole
  // array: with room for a copy, the items are gathered into it and copied back, both in pieces. Large
  // arrays keep the in-place walk: the copy would raise the load's peak memory by the whole array.
  std::unique_ptr<T[]> gathered;
  if (taskPieces(n, kParallelSortMin) > 1 && n <= kGatherMaxItems)
    gathered = tryAllocArray<T>(static_cast<std::size_t>(n));
  if (!gathered) {
    applyOrder(items, order.get(), n);
    return kSortOk;
  }
  forEachTaskRange(n, kParallelSortMin, [&](std::int64_t first, std::int64_t end) {
    for (std::int64_t k = first; k < end; ++k) gathered[k] = items[order[k].index];
  });
  forEachTaskRange(n, kParallelSortMin, [&](std::int64_t first, std::int64_t end) {
    std::copy(gathered.get() + first, gathered.get() + end, items + first);
  });
  return kSortOk;
}

void startBox(const double* p, double* min, double* max) {
  for (int a = 0; a < 3; ++a) min[a] = max[a] = p[a];
}

// z of the turn p -> q -> r in XY: positive counter-clockwise.
double turnXY(const double* p, const double* q, const double* r) {
  return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
}

// Turns below this are taken for collinear corners.
constexpr double kMinTurn = kAngleTol;
constexpr double kHalfSqrt2 = 0.70710678;

}  // namespace

double triangleTopZ(const double* t) { return std::max(t[2], std::max(t[5], t[8])); }

double sortKeyTopZ(const double* t) { return sortable(triangleTopZ(t)); }

void triangleHighestFirst(double* t) {
  int top = 0;
  if (t[5] > t[2]) top = 1;
  if (t[8] > t[3 * top + 2]) top = 2;
  if (top == 0) return;
  std::rotate(t, t + 3 * top, t + 9);
}

void triangleSnapZ(double* t, double tol) {
  static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& pair : kPairs) {
    double& a = t[3 * pair[0] + 2];
    double& b = t[3 * pair[1] + 2];
    if (std::fabs(a - b) < tol) a = b = std::max(a, b);
  }
}

void boxWidenByPoint(const double* p, double* min, double* max) {
  for (int a = 0; a < 3; ++a) {
    min[a] = std::min(min[a], p[a]);
    max[a] = std::max(max[a], p[a]);
  }
}

int triangleArraySortByTopZ(Triangle9* triangles, std::int32_t n) {
  return sortByTopZ(triangles, n, [](const Triangle9& t) { return triangleTopZ(t.data()); });
}

int triangleMeshSortByTopZ(TriangleMesh* mesh) {
  return mesh ? triangleArraySortByTopZ(mesh->items.get(), mesh->count) : 0;
}

int quadFacetsSortByTopZ(QuadFacet* quads, std::int32_t n) {
  return sortByTopZ(quads, n, [](const QuadFacet& q) { return quadFacetMaxZ(q); });
}

void triangleBoxes(const Triangle9* triangles, std::int32_t n, double* min, double* max) {
  forEachTaskRange(n, kParallelBoxesMin, [&](std::int64_t first, std::int64_t end) {
    for (std::int64_t i = first; i < end; ++i) {
      double* lo = min + 3 * i;
      double* hi = max + 3 * i;
      startBox(triangles[i].data(), lo, hi);
      for (int v = 1; v < 3; ++v) boxWidenByPoint(triangles[i].data() + 3 * v, lo, hi);
    }
  });
}

void quadFacetBoxes(const QuadFacet* quads, std::int32_t n, double* min, double* max) {
  for (std::int32_t i = 0; i < n; ++i) {
    double* lo = min + 3 * i;
    double* hi = max + 3 * i;
    double p[3];
    quadFacetCorner(quads[i], 0, p);
    startBox(p, lo, hi);
    for (int k = 1; k < kQuadFacetCorners; ++k) {
      quadFacetCorner(quads[i], k, p);
      boxWidenByPoint(p, lo, hi);
    }
  }
}

void quadTurnedBox(const QuadFacet& quad, double* min, double* max) {
  for (int k = 0; k < kQuadFacetCorners; ++k) {
    double p[3];
    quadFacetCorner(quad, k, p);
    const double u = (p[0] - p[1]) * kHalfSqrt2;
    const double v = (p[0] + p[1]) * kHalfSqrt2;
    if (k == 0 || u < min[0]) min[0] = u;
    if (k == 0 || v < min[1]) min[1] = v;
    if (k == 0 || u > max[0]) max[0] = u;
    if (k == 0 || v > max[1]) max[1] = v;
  }
}

int quadOrientCounterClockwise(QuadFacet& quad) {
  double p[kQuadFacetCorners][3];
  for (int k = 0; k < kQuadFacetCorners; ++k) quadFacetCorner(quad, k, p[k]);
  for (int k = 0; k < kQuadFacetCorners; ++k) {
    const double turn = turnXY(p[k], p[(k + 1) % 4], p[(k + 2) % 4]);
    if (std::fabs(turn) < kMinTurn) continue;
    if (turn > 0.0) return 0;
    quadFacetSetCorner(quad, 1, p[3]);
    quadFacetSetCorner(quad, 3, p[1]);
    return 1;
  }
  return 0;
}

}  // namespace kx
