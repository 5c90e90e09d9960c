/*
 * Keeps a path as parallel arrays of parameters, attributes and points, plus tool axes and flags
 * when the list has them, and edits them in step so that index i means the same point in each.
 * Every insertion goes through insertAt, which copies its inputs, grows the arrays by half when
 * full, lets a position rule pick the slot and shifts the tail up. A list ascends or descends in
 * parameter as its last parameter lies above or below its first, and the lookups rely on that
 * order.
 */
#include "geom/path_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "geom/alloc_hook.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

// One instance for the whole process, shared by every thread and built on its first call.
PathListState& pathListState() {
  static PathListState state;
  return state;
}

namespace {
using Vec3 = std::array<double, 3>;

// The last hit of pathListFindParam on this thread and the list it was found in: a starting guess only.
struct FindParamHint {
  const PathPointList* list = nullptr;
  int index = -1;
};

// Per thread, so parallel lookups keep their own hints; the list pointer is only compared, never
// read, so a stale one costs only a wrong guess.
FindParamHint& findParamHint() {
  thread_local FindParamHint hint;
  return hint;
}

// A list whose ends are nearer than this counts as closed.
constexpr double kClosedTol = 0.1;
constexpr Vec3 kDefaultAxis = {0.0, 0.0, 1.0};

// The arrays of a list, allocated together so that a failure leaves nothing behind.
struct Arrays {
  std::unique_ptr<Vec3[]> points, axes;
  std::unique_ptr<std::uint8_t[]> flags;
  std::unique_ptr<double[]> params;
  std::unique_ptr<PointAttr[]> attrs;
};

// On a false return the arrays already made stay in `a` and are freed with it; axes and flags are
// made only for a list with axes.
bool allocArrays(Arrays& a, std::size_t capacity, bool withAxes) {
  a.params = tryAllocArray<double>(capacity);
  a.attrs = tryAllocArray<PointAttr>(capacity);
  a.points = tryAllocArray<Vec3>(capacity);
  if (!a.params || !a.attrs || !a.points) return false;
  if (withAxes) {
    a.axes = tryAllocArray<Vec3>(capacity);
    a.flags = tryAllocArray<std::uint8_t>(capacity);
    if (!a.axes || !a.flags) return false;
  }
  return true;
}

// Replaces all five arrays and frees the old ones; a set without axes leaves axes and flags null.
void installArrays(PathPointList* list, Arrays& a) {
  list->points = std::move(a.points);
  list->axes = std::move(a.axes);
  list->flags = std::move(a.flags);
  list->params = std::move(a.params);
  list->attrs = std::move(a.attrs);
}

// Capacity goes up by half, at least by one (0 to 1, 1 to 2, 10 to 15), computed in 64 bits so
// that a step past the int32 limit fails with the list unchanged. Only the count points in use are
// copied.
bool grow(PathPointList* list) {
  const std::int64_t old = list->capacity;
  std::int64_t next = old * 3 / 2;
  if (next < old + 1) next = old + 1;
  if (next > std::numeric_limits<std::int32_t>::max()) return false;
  Arrays a;
  if (!allocArrays(a, static_cast<std::size_t>(next), list->hasAxes())) return false;
  const int n = list->count;
  std::copy(list->params.get(), list->params.get() + n, a.params.get());
  std::copy(list->attrs.get(), list->attrs.get() + n, a.attrs.get());
  std::copy(list->points.get(), list->points.get() + n, a.points.get());
  if (list->hasAxes()) {
    std::copy(list->axes.get(), list->axes.get() + n, a.axes.get());
    std::copy(list->flags.get(), list->flags.get() + n, a.flags.get());
  }
  installArrays(list, a);
  list->capacity = static_cast<std::int32_t>(next);
  return true;
}

// Fewer than two points, or equal end parameters, count as ascending.
bool isDescending(const PathPointList* list) {
  return list->count >= 2 && list->params[list->count - 1] - list->params[0] < 0.0;
}

// Moves points [at, count) up by one place; capacity must allow it.
void openGap(PathPointList* list, int at) {
  const int n = list->count;
  std::copy_backward(list->params.get() + at, list->params.get() + n, list->params.get() + n + 1);
  std::copy_backward(list->attrs.get() + at, list->attrs.get() + n, list->attrs.get() + n + 1);
  std::copy_backward(list->points.get() + at, list->points.get() + n, list->points.get() + n + 1);
  if (list->hasAxes()) {
    std::copy_backward(list->axes.get() + at, list->axes.get() + n, list->axes.get() + n + 1);
    std::copy_backward(list->flags.get() + at, list->flags.get() + n, list->flags.get() + n + 1);
  }
}

// A gap point keeps no code; without axes the axis and flag are dropped, and a null axis stores
// (0,0,1).
void storePoint(PathPointList* list, int i, double t, const double* point, PointAttr attr, const double* axis,
                std::uint8_t flag) {
  if (attr.kind == kKindGap) attr.code = 0;
  list->params[i] = t;
  list->attrs[i] = attr;
  list->points[i] = {point[0], point[1], point[2]};
  if (list->hasAxes()) {
    list->axes[i] = axis ? Vec3{axis[0], axis[1], axis[2]} : kDefaultAxis;
    list->flags[i] = flag;
  }
}

// Grows when full, then places the point at the position chosen by `position`.
template <class PositionFn>
int insertAt(PathPointList* list, double t, const double* point, PointAttr attr, const double* axis, std::uint8_t flag,
             PositionFn position) {
  if (!list) return kPathListFailed;
  // The point or axis may be one of the list's own: growing frees the old arrays and the
  // gap shifts the rest, so both are copied before anything moves.
  const Vec3 pointCopy = {point[0], point[1], point[2]};
  Vec3 axisCopy = kDefaultAxis;
  if (axis) axisCopy = {axis[0], axis[1], axis[2]};
  if (list->count >= list->capacity && !grow(list)) return kPathListFailed;
  // The position is chosen before count grows, over the existing points only; the index returned
  // is where the new point sits.
  const int p = position(list);
  openGap(list, p);
  storePoint(list, p, t, pointCopy.data(), attr, axisCopy.data(), flag);
  ++list->count;
  return p;
}

// Copies everything of point `from` to slot `to` of the same list.
void movePoint(PathPointList* list, int from, int to) {
  list->params[to] = list->params[from];
  list->attrs[to] = list->attrs[from];
  list->points[to] = list->points[from];
  if (list->hasAxes()) {
    list->axes[to] = list->axes[from];
    list->flags[to] = list->flags[from];
  }
}

// For n = 5 holding A B C D A and k = 2: the rotation gives A C D A B, the copy down C D A B B and
// the last slot C D A B C, which starts at old index 2. k must be at least 1.
template <class T>
void startAtClosed(T* a, int n, int k) {
  // k single-place rotations of a list whose last point repeats the first: the points
  // 1..n-1 form the cycle, and the new last point repeats the new first.
  std::rotate(a + 1, a + 1 + (k - 1), a + n);
  std::copy(a + 1, a + n, a);
  a[n - 1] = a[0];
}

template <class T>
void dropFirst(T* a, int n, int k) {
  std::copy(a + k, a + n, a);
}

template <class Fn>
void forEachArray(PathPointList* list, Fn fn) {
  fn(list->params.get());
  fn(list->attrs.get());
  fn(list->points.get());
  if (list->hasAxes()) {
    fn(list->axes.get());
    fn(list->flags.get());
  }
}

// Sets *failed on a failure and never clears it; a source without axes gives the axis (0,0,1) and
// flag 0.
void appendFrom(PathPointList* dst, const PathPointList* src, int k, double t, int* failed) {
  const bool srcAxes = src->hasAxes();
  const double* axis = srcAxes ? src->axis(k) : kDefaultAxis.data();
  const std::uint8_t flag = srcAxes ? src->flags[k] : 0;
  if (pathListAppend(dst, t, src->point(k), src->attrs[k], axis, flag) < 0) *failed = 1;
}
}  // namespace

// The arrays are made before the list, so any failure frees what was made and returns null; a
// negative capacity returns null at once.
PathPointList* pathListAlloc(int capacity, bool withAxes) {
  if (capacity < 0) return nullptr;
  Arrays a;
  if (!allocArrays(a, static_cast<std::size_t>(capacity), withAxes)) return nullptr;
  PathPointList* list = tryNew<PathPointList>();
  if (!list) return nullptr;
  installArrays(list, a);
  list->capacity = capacity;
  return list;
}

// Capacity is n clamped to 1..kPathListInitialCap; when that allocation fails, one more try with a
// tenth of it, at least 1.
PathPointList* pathListCreate(int n, bool withAxes) {
  int cap = std::min(n, kPathListInitialCap);
  if (cap < 1) cap = 1;
  if (PathPointList* list = pathListAlloc(cap, withAxes)) return list;
  return pathListAlloc(std::max(cap / 10, 1), withAxes);
}

void pathListFree(PathPointList* list) { delete list; }

int pathListInsertByParam(PathPointList* list, double t, const double* point, PointAttr attr, const double* axis,
                          std::uint8_t flag) {
  // Inserts after the last point lying before t less kParamTol. Ascending 0, 1, 2 with t = 1 puts
  // it at index 1, before the existing 1; descending 2, 1, 0 counts the existing 1 as before,
  // giving index 2.
  return insertAt(list, t, point, attr, axis, flag, [t](const PathPointList* l) {
    const bool desc = isDescending(l);
    const double limit = t - kParamTol;
    for (int i = l->count - 1; i >= 0; --i) {
      const bool before = desc ? l->params[i] > limit : l->params[i] < limit;
      if (before) return i + 1;
    }
    return 0;
  });
}

int pathListInsertByParamBisect(PathPointList* list, double t, const double* point, PointAttr attr, const double* axis,
                                std::uint8_t flag) {
  return insertAt(list, t, point, attr, axis, flag, [t](const PathPointList* l) {
    const int n = l->count;
    if (n == 0) return 0;
    const bool desc = isDescending(l);
    // Equal to the last parameter appends too: equal parameters go after their peers.
    if (desc ? t <= l->params[n - 1] : t >= l->params[n - 1]) return n;
    // Bisection without tolerance: lo stays on a point t is not before, hi on one it is before.
    // For 0, 1, 2, 3 and t = 1.5 it ends at lo 1, hi 2 and inserts at 2.
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      const bool goLow = desc ? !(t <= l->params[mid]) : t < l->params[mid];
      if (goLow)
        hi = mid;
      else
        lo = mid;
    }
    return lo + 1;
  });
}

int pathListAppend(PathPointList* list, double t, const double* point, PointAttr attr, const double* axis,
                   std::uint8_t flag) {
  // Always at the end: the parameter is not checked against the order.
  return insertAt(list, t, point, attr, axis, flag, [](const PathPointList* l) { return l->count; });
}

// Gives the index of a point within kParamTol of t, the last one the backward scan meets; the
// outputs are written only on a hit, the axis only for a list with axes.
int pathListFindParam(const PathPointList* list, double t, double* outPoint, double* outAxis, int* outHasAxis) {
  if (!list || list->count == 0) return kPathListNotFound;
  const int n = list->count;
  const bool desc = isDescending(list);
  auto near = [list, t](int i) { return std::fabs(list->params[i] - t) < kParamTol; };
  // Sequential lookups hit the successor of the previous hit: try it first, but take it only
  // when it is the answer the scan would give, so earlier calls never change the result.
  FindParamHint& hint = findParamHint();
  int candidate = hint.list == list ? hint.index + 1 : 0;
  if (candidate < 0 || candidate >= n) candidate = 0;
  int found = -1;
  if (near(candidate) && (candidate == n - 1 || !near(candidate + 1))) {
    found = candidate;
  } else {
    // From the end back to the first point that lies before t on the list's own direction.
    for (int i = n - 1; i >= 0; --i) {
      // On an ordered list the points before one lying clearly before t are further off still, so
      // the scan stops there without a hit.
      if (desc ? list->params[i] > t + kParamTol : list->params[i] < t - kParamTol) break;
      if (near(i)) {
        found = i;
        break;
      }
    }
  }
  // Stored on a miss too: index -1 makes the next guess point 0.
  hint = {list, found};
  if (found < 0) return kPathListNotFound;
  if (outPoint) vec3Copy(outPoint, list->point(found));
  const bool axes = list->hasAxes();
  if (axes && outAxis) vec3Copy(outAxis, list->axis(found));
  if (outHasAxis) *outHasAxis = axes ? 1 : 0;
  return found;
}

int pathListPointAtParam(const PathPointList* list, double t, double* outPoint) {
  if (!list || list->count == 0) return kPathListNotFound;
  const int n = list->count;
  // The first and last parameters serve as the low and high bounds, with kParamTol of slack.
  if (t < list->params[0] - kParamTol || t > list->params[n - 1] + kParamTol) return kPathListNotFound;
  if (n == 1) {
    vec3Copy(outPoint, list->point(0));
    return 0;
  }
  // Finds the first point past t less kParamTol and interpolates on the segment ending there, the
  // last one when t runs past. Parameters 0, 2, 4 with t = 3 give segment 2, u = 0.5, result 1.
  int i = 1;
  while (i < n && !(list->params[i] > t - kParamTol)) ++i;
  return pathListPointOnSegment(list, i == n ? n - 1 : i, t, outPoint);
}

int pathListPointOnSegment(const PathPointList* list, int i, double t, double* outPoint) {
  const double t0 = list->params[i - 1], t1 = list->params[i];
  // t at the segment's start, or a zero parameter span, gives the start point and avoids dividing
  // by zero; otherwise u is not clamped, so a t outside the segment extends the line.
  if (std::fabs(t - t0) < kParamTol || t1 == t0) {
    vec3Copy(outPoint, list->point(i - 1));
  } else {
    const double u = (t - t0) / (t1 - t0);
    vec3LinearCombination(1.0 - u, list->point(i - 1), u, list->point(i), outPoint);
  }
  return i - 1;
}

// Parameters become running chord length from 0, gaps included: points (0,0,0), (3,4,0), (3,4,2)
// get 0, 5, 7.
void pathListParamByChord(PathPointList* list) {
  if (list->count == 0) return;
  list->params[0] = 0.0;
  for (int i = 1; i < list->count; ++i)
    list->params[i] = list->params[i - 1] + vec3Distance(list->point(i - 1), list->point(i));
}

double pathListLength(const PathPointList* list) {
  double len = 0.0;
  for (int i = 1; i < list->count; ++i) {
    if (list->attrs[i - 1].kind == kKindGap || list->attrs[i].kind == kKindGap) continue;
    len += vec3Distance(list->point(i - 1), list->point(i));
  }
  return len;
}

void pathListReverse(PathPointList* list) {
  // The direction flips even for fewer than two points; parameters are reversed, not negated, so
  // an ascending list comes out descending.
  list->direction = -list->direction;
  const int n = list->count;
  if (n < 2) return;
  forEachArray(list, [n](auto* a) { std::reverse(a, a + n); });
}

void pathListRemoveRange(PathPointList* list, int first, int last) {
  // Inclusive range; an inverted or out-of-range one leaves the list as it is. Capacity is kept.
  if (last < first || first < 0 || last >= list->count) return;
  const int k = last - first + 1;
  for (int i = last + 1; i < list->count; ++i) movePoint(list, i, i - k);
  list->count -= k;
}

void pathListStartAt(PathPointList* list, int index) {
  const int n = list->count;
  // index must lie in 1..n-1. Ends within 0.1 count as closed and are rotated with count kept, the
  // last point repeating the new first; otherwise the first index points are dropped. Parameters
  // move with their points and are not recomputed.
  if (index < 1 || index >= n) return;
  if (vec3Distance(list->point(0), list->point(n - 1)) < kClosedTol) {
    forEachArray(list, [n, index](auto* a) { startAtClosed(a, n, index); });
  } else {
    forEachArray(list, [n, index](auto* a) { dropFirst(a, n, index); });
    list->count -= index;
  }
}

void pathListDropRemoved(PathPointList* list) {
  // Compacted in place: the same order and content as copying the live points back.
  int kept = 0;
  // kept never passes i, so each move reads a slot not yet overwritten.
  for (int i = 0; i < list->count; ++i) {
    if (list->attrs[i].kind == kKindRemoved) continue;
    if (kept != i) movePoint(list, i, kept);
    ++kept;
  }
  list->count = kept;
}

int pathListCopy(PathPointList* dst, const PathPointList* src) {
  dst->count = 0;
  dst->direction = src->direction;
  const int n = src->count;
  // Too many for dst's capacity: appended one by one so that dst grows; on a failure dst keeps the
  // points appended so far.
  if (n > dst->capacity) {
    int failed = 0;
    for (int k = 0; k < n && !failed; ++k) appendFrom(dst, src, k, src->params[k], &failed);
    return failed ? kPathListFailed : kPathListOk;
  }
  // With room for them all, whole arrays: stored as appending point by point would store them.
  std::copy(src->params.get(), src->params.get() + n, dst->params.get());
  std::copy(src->points.get(), src->points.get() + n, dst->points.get());
  for (int k = 0; k < n; ++k) {
    PointAttr attr = src->attrs[k];
    if (attr.kind == kKindGap) attr.code = 0;
    dst->attrs[k] = attr;
  }
  // A source without axes gives every point (0,0,1) and flag 0; a dst without axes takes none of
  // them.
  if (dst->hasAxes()) {
    if (src->hasAxes()) {
      std::copy(src->axes.get(), src->axes.get() + n, dst->axes.get());
      std::copy(src->flags.get(), src->flags.get() + n, dst->flags.get());
    } else {
      std::fill(dst->axes.get(), dst->axes.get() + n, kDefaultAxis);
      std::fill(dst->flags.get(), dst->flags.get() + n, std::uint8_t{0});
    }
  }
  dst->count = n;
  return kPathListOk;
}

int pathListCopyRange(PathPointList* dst, const PathPointList* src, int first, int last) {
  dst->count = 0;
  dst->direction = src->direction;
  if (first > last) return kPathListOk;
  if (first < 0 || last >= src->count) return kPathListFailed;
  // A range whose parameters fall is inserted negated, so dst ascends while built, then negated
  // back; dst ends in the range's own order. first > last gives an empty dst, an index outside src
  // fails with dst empty.
  const double s = src->params[last] < src->params[first] ? -1.0 : 1.0;
  const bool srcAxes = src->hasAxes();
  for (int k = first; k <= last; ++k) {
    const double* axis = srcAxes ? src->axis(k) : kDefaultAxis.data();
    const std::uint8_t flag = srcAxes ? src->flags[k] : 0;
    if (pathListInsertByParam(dst, s * src->params[k], src->point(k), src->attrs[k], axis, flag) < 0)
      return kPathListFailed;
  }
  if (s < 0.0)
    for (int i = 0; i < dst->count; ++i) dst->params[i] = -dst->params[i];
  return kPathListOk;
}

int pathListCopyLive(const PathPointList* src, PathPointList* dst) {
  if (!dst || !src) return kPathListFailed;
  Arrays a;
  // Sized to src's whole count; on failure dst is untouched. On success dst's old arrays are freed
  // and dst takes src's shape, with or without axes, and capacity src->count.
  if (!allocArrays(a, static_cast<std::size_t>(src->count), src->hasAxes())) return kPathListFailed;
  const bool axes = src->hasAxes();
  int n = 0;
  for (int i = 0; i < src->count; ++i) {
    if (src->attrs[i].kind == kKindRemoved) continue;
    a.params[n] = src->params[i];
    a.attrs[n] = src->attrs[i];
    a.points[n] = src->points[i];
    if (axes) {
      a.axes[n] = src->axes[i];
      a.flags[n] = src->flags[i];
    }
    ++n;
  }
  installArrays(dst, a);
  dst->capacity = src->count;
  dst->count = n;
  dst->direction = src->direction;
  return kPathListOk;
}

// Nearest point on each side that is neither removed nor kKindTempMark; each output is written
// only when found, so on -1 one of them may still be set.
int pathListLiveNeighbours(const PathPointList* list, int index, int* outPrev, int* outNext) {
  auto live = [list](int i) {
    const std::uint8_t k = list->attrs[i].kind;
    return k != kKindRemoved && k != kKindTempMark;
  };
  bool prev = false, next = false;
  for (int i = index - 1; i >= 0; --i)
    if (live(i)) {
      *outPrev = i;
      prev = true;
      break;
    }
  for (int i = index + 1; i < list->count; ++i)
    if (live(i)) {
      *outNext = i;
      next = true;
      break;
    }
  return prev && next ? 0 : -1;
}

int pathListKindChanges(const PathPointList* list, int i, int j) {
  if (!list || i < 0 || j < 0 || i >= list->count || j >= list->count) return 0;
  const std::uint8_t a = list->attrs[i].kind, b = list->attrs[j].kind;
  // 1 when exactly one of the two points has the kind, for any of gap, kKindMark4 and kKindMark12;
  // an index out of range gives 0.
  for (std::uint8_t k : {std::uint8_t{kKindGap}, std::uint8_t{kKindMark4}, std::uint8_t{kKindMark12}})
    if ((a == k) != (b == k)) return 1;
  return 0;
}

int pathListGapAfter(const PathPointList* list, int index) {
  // The last point, or any index past it, counts as followed by a gap.
  if (index >= list->count - 1) return 1;
  return list->attrs[index + 1].kind == kKindGap ? 1 : 0;
}

int pathPointIsClassified(const PathPointList* list, int index) {
  const std::uint8_t code = list->attrs[index].code;
  // Codes '2' through '6' count only on a list with axes.
  return (code >= '2' && code <= '6' && list->hasAxes()) ? 1 : 0;
}

// A list without flags gives 0.
int pathPointFlag(const PathPointList* list, int index) { return list->flags ? list->flags[index] : 0; }

}  // namespace kx
