#include "geom/path_reduce.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {
// Lengths that differ by less than this are not told apart by the lookup's bisection.
constexpr double kLengthTol = kGeomTol;
// Deviation reported for a point more than 60 degrees off the chord: never removable.
constexpr double kOffChordDeviation = 100000.0;
// |cos| below this: more than 60 degrees off the chord.
constexpr double kMinChordCos = 0.5;
// Points per window, besides the boundary point the next window shares.
constexpr int kWindowSpan = 10000;
constexpr std::uint8_t kCodeLink = 'd';

bool isGapLike(std::uint8_t kind) { return kind == kKindGap || kind == kKindHolderHit; }

// The entry at pos sits between its neighbours: with every other entry left in order by the
// shifts, the index stays sorted.
[[maybe_unused]] bool placedInOrder(const SegmentLengthIndex* index, int pos) {
  const SegmentLengthEntry* e = index->entries.get();
  return (pos == 0 || e[pos - 1].length <= e[pos].length) &&
         (pos + 1 >= index->count || e[pos].length <= e[pos + 1].length);
}

struct Window {
  PathPointList* list;
  double lengthLimit;
  int first, last;

  std::uint8_t kind(int i) const { return list->attrs[i].kind; }
  void setKind(int i, std::uint8_t k) const { list->attrs[i].kind = k; }

  // Protects x (kind 11) when it cannot go, else gives the deviation its removal would cause.
  void examine(int x, double* dev) const {
    if (kind(x) == kKindProtected) return;
    int prev = -1, next = -1;
    if (pathListLiveNeighbours(list, x, &prev, &next) != 0 || prev < first || next > last) {
      setKind(x, kKindProtected);
      return;
    }
    const bool gap = isGapLike(kind(x));
    if (isGapLike(kind(prev)) != gap || isGapLike(kind(next)) != gap) {
      setKind(x, kKindProtected);
      return;
    }
    const bool link = list->attrs[x].code == kCodeLink;
    if ((list->attrs[prev].code == kCodeLink) != link || (list->attrs[next].code == kCodeLink) != link) {
      setKind(x, kKindProtected);
      return;
    }
    if (pathPointIsClassified(list, x) && (pathPointFlag(list, x) != 0 || pathPointFlag(list, next) != 0)) {
      setKind(x, kKindProtected);
      return;
    }
    if (vec3Distance(list->point(prev), list->point(next)) > lengthLimit) {
      setKind(x, kKindProtected);
      return;
    }
    *dev = pathListChordDeviation(prev, list, next);
  }

  // After x was removed: its old segment in the index becomes the one across it.
  void bridge(SegmentLengthIndex* index, int x, bool oldIsBefore) const {
    int prev = -1, next = -1;
    if (pathListLiveNeighbours(list, x, &prev, &next) != 0) return;
    const int o0 = oldIsBefore ? prev : x;
    const int o1 = oldIsBefore ? x : next;
    const int f = segmentLengthIndexFind(index, vec3Distance(list->point(o0), list->point(o1)), o0, o1);
    if (f < 0) return;
    const double length = vec3Distance(list->point(prev), list->point(next));
    const int to = segmentLengthIndexLowerBound(index, length);
    segmentLengthIndexReplace(index, f, to, SegmentLengthEntry{length, prev, next});
  }
};
}  // namespace

double pathListChordDeviation(int i0, const PathPointList* list, int i1) {
  const double* p0 = list->point(i0);
  double d[3];
  vec3Sub(list->point(i1), p0, d);
  const double len = vec3Length(d);
  if (len < kGeomTol) return 0.0;
  double worst = 0.0;
  for (int j = i0 + 1; j < i1; ++j) {
    double v[3];
    vec3Sub(list->point(j), p0, v);
    const double vl = vec3Length(v);
    if (vl >= kGeomTol && std::fabs(vec3Dot(v, d) / (vl * len)) < kMinChordCos) return kOffChordDeviation;
    worst = std::max(worst, vec3CrossLength(v, d) / len);
  }
  return worst;
}

SegmentLengthIndex* segmentLengthIndexBuild(const PathPointList* list, int first, int last) {
  if (!list || list->count == 0) return nullptr;
  first = std::max(first, 0);
  last = std::min(last, list->count - 1);
  const int capacity = std::max(last - first + 1, 1);
  SegmentLengthIndexPtr index(tryNew<SegmentLengthIndex>());
  if (!index) return nullptr;
  index->entries = tryAllocArray<SegmentLengthEntry>(static_cast<std::size_t>(capacity));
  if (!index->entries) return nullptr;
  index->capacity = capacity;
  auto plain = [list](int i) { return list->attrs[i].kind <= 1; };
  int n = 0;
  for (int i = first + 1; i <= last; ++i)
    if (plain(i - 1) && plain(i))
      index->entries[n++] = SegmentLengthEntry{vec3Distance(list->point(i - 1), list->point(i)), i - 1, i};
  // Equal lengths in point order, so that the result does not depend on the sort.
  std::sort(index->entries.get(), index->entries.get() + n,
            [](const SegmentLengthEntry& a, const SegmentLengthEntry& b) {
              return a.length < b.length || (a.length == b.length && a.i0 < b.i0);
            });
  index->count = n;
  return index.release();
}

int segmentLengthIndexFind(const SegmentLengthIndex* index, double length, int i0, int i1) {
  const SegmentLengthEntry* e = index->entries.get();
  int lo = 0, hi = index->count - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (e[mid].length + kLengthTol <= length)
      lo = mid;
    else
      hi = mid;
  }
  for (int i = lo; i < index->count; ++i)
    if (e[i].i0 == i0 && e[i].i1 == i1) return i;
  return kLengthEntryNotFound;
}

int segmentLengthIndexLowerBound(const SegmentLengthIndex* index, double length) {
  const SegmentLengthEntry* e = index->entries.get();
  const int n = index->count;
  if (n == 0) return 0;
  if (length > e[n - 1].length) return n;
  if (n < 3) return n - 1;
  int lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (length < e[mid].length)
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

void segmentLengthIndexReplace(SegmentLengthIndex* index, int from, int to, const SegmentLengthEntry& entry) {
  SegmentLengthEntry* e = index->entries.get();
  const int n = index->count;
  int pos;
  if (to - 1 >= from) {
    std::copy(e + from + 1, e + to, e + from);
    pos = to - 1;
  } else {
    // The merged segment is shorter than the one it replaces: its place lies before the old
    // entry's, so the old one is erased and the new one inserted at its sorted place.
    std::copy(e + from + 1, e + n, e + from);
    pos = static_cast<int>(std::upper_bound(e, e + n - 1, entry.length,
                                            [](double len, const SegmentLengthEntry& x) { return len < x.length; }) -
                           e);
    std::copy_backward(e + pos, e + n - 1, e + n);
  }
  e[pos] = entry;
  assert(placedInOrder(index, pos));
}

bool segmentLengthIndexIsSorted(const SegmentLengthIndex* index) {
  for (int i = 1; i < index->count; ++i)
    if (index->entries[i - 1].length > index->entries[i].length) return false;
  return true;
}

void segmentLengthIndexFree(SegmentLengthIndex* index) { delete index; }

void pathListReduceWindow(PathPointList* list, double lengthLimit, double deviationLimit, int first, int last) {
  if (!list || first < 0 || last >= list->count || first >= last) return;
  std::unique_ptr<SegmentLengthIndex> index(segmentLengthIndexBuild(list, first, last));
  if (!index) return;
  // The caller's protected points keep their mark; the window's own marks are cleared.
  auto callerProtected = tryAllocArray<bool>(static_cast<std::size_t>(last - first + 1));
  if (!callerProtected) return;
  for (int i = first; i <= last; ++i) callerProtected[i - first] = list->attrs[i].kind == kKindProtected;

  const Window w{list, lengthLimit, first, last};
  for (int k = 0; k < index->count; ++k) {
    const SegmentLengthEntry e = index->entries[k];
    if (e.length > lengthLimit) break;
    const int a = e.i0, b = e.i1;
    double devA = 0.0, devB = 0.0;
    w.examine(a, &devA);
    w.examine(b, &devB);
    const bool keepA = w.kind(a) == kKindProtected, keepB = w.kind(b) == kKindProtected;
    auto removeOrKeepBoth = [&](int x, double dev) {
      if (dev < deviationLimit) {
        w.setKind(x, kKindRemoved);
      } else {
        w.setKind(a, kKindProtected);
        w.setKind(b, kKindProtected);
      }
    };
    if (keepA && keepB) {
    } else if (keepA) {
      removeOrKeepBoth(b, devB);
    } else if (keepB) {
      removeOrKeepBoth(a, devA);
    } else if (devA < devB) {
      removeOrKeepBoth(a, devA);
    } else {
      removeOrKeepBoth(b, devB);
    }
    if (w.kind(a) == kKindRemoved) w.bridge(index.get(), a, true);
    if (w.kind(b) == kKindRemoved) w.bridge(index.get(), b, false);
  }
  for (int i = first; i <= last; ++i)
    if (list->attrs[i].kind == kKindProtected && !callerProtected[i - first]) list->attrs[i].kind = kKindNormal;
}

void pathListReducePoints(PathPointList* list, double lengthLimit, double deviationLimit) {
  if (!list) return;
  for (int i = 0; i < list->count; ++i)
    if (list->attrs[i].kind == kKindRemoved) list->attrs[i].kind = kKindNormal;
  const int n = list->count;
  for (int first = 0; first < n - 1;) {
    const int end = std::min(first + kWindowSpan, n - 1);
    pathListReduceWindow(list, lengthLimit, deviationLimit, first, end);
    first = end;
  }
}

}  // namespace kx
