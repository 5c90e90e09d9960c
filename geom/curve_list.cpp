/*
 * Keeps tool-path curves as owned copies in CurveList, whose four arrays share one index and one
 * capacity, and groups one such list per thread in CurveListSet. Each single add makes its copy
 * with copyCurve and its space with ensureRoom before the list is touched, so a failure leaves the
 * list as it was. A set is filled by curveListSetAppend, each entry's value set afterwards by
 * curveListSetLastValue; curveListSetMerge then repeatedly asks curveListSetPickNext for the
 * smallest pending key and copies that entry into one destination list.
 */
#include "geom/curve_list.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "geom/alloc_hook.h"

namespace kx {

namespace {
// Places of each list of a set.
constexpr int kSetListCapacity = 5000;
// Places of the copy of an empty curve made by curveListAppendCopy, halved.
constexpr int kEmptyCopyPoints = 100;

// A copy with axes of src, in src's order with src's parameters. Points are appended, not
// inserted by parameter: near-coincident neighbours keep their order and attributes.
PathListPtr copyCurve(const PathPointList* src, int emptyPoints) {
  if (!src) return nullptr;
  // Twice the source's points, or twice emptyPoints for an empty source, doubled in 64 bits so it
  // cannot overflow, then capped at kPathListInitialCap: 30 points ask for 60 places.
  const std::int64_t want = 2 * static_cast<std::int64_t>(src->count > 0 ? src->count : emptyPoints);
  PathListPtr copy(pathListCreate(static_cast<int>(std::min<std::int64_t>(want, kPathListInitialCap)), true));
  if (!copy) return nullptr;
  if (pathListCopy(copy.get(), src) != kPathListOk) return nullptr;
  return copy;
}

// Doubles the capacity when the list is full or one place short of it.
bool ensureRoom(CurveList* list) {
  // Grows one step early: capacity 4 grows to 8 at count 3, and a list of capacity 1 grows to 2
  // before its first entry.
  if (list->count < list->capacity - 1) return true;
  const std::int64_t next = 2 * static_cast<std::int64_t>(list->capacity);
  if (next > std::numeric_limits<std::int32_t>::max()) return false;
  const auto n = static_cast<std::size_t>(next);
  auto curves = tryAllocArray<PathListPtr>(n);
  auto values = tryAllocArrayZeroed<double>(n);
  auto keys = tryAllocArrayZeroed<std::int32_t>(n);
  auto second = tryAllocArrayZeroed<double>(n);
  // All four new arrays exist before anything moves; when one fails, the others are freed on
  // return and the old arrays stay in place.
  if (!curves || !values || !keys || !second) return false;
  const int c = list->count;
  // Moving the curves leaves null owners in the old array, which is freed with it when replaced
  // below.
  std::move(list->curves.get(), list->curves.get() + c, curves.get());
  std::copy(list->values.get(), list->values.get() + c, values.get());
  std::copy(list->keys.get(), list->keys.get() + c, keys.get());
  std::copy(list->secondValues.get(), list->secondValues.get() + c, second.get());
  list->curves = std::move(curves);
  list->values = std::move(values);
  list->keys = std::move(keys);
  list->secondValues = std::move(second);
  list->capacity = static_cast<std::int32_t>(next);
  return true;
}

bool validList(const CurveListSet* set, int i) { return set && i >= 0 && i < set->count && set->lists[i]; }
}  // namespace

CurveList* curveListCreate(int n) {
  const auto cap = static_cast<std::size_t>(std::max(n, 1));
  std::unique_ptr<CurveList> list(tryNew<CurveList>());
  if (!list) return nullptr;
  list->curves = tryAllocArray<PathListPtr>(cap);
  list->values = tryAllocArrayZeroed<double>(cap);
  list->keys = tryAllocArrayZeroed<std::int32_t>(cap);
  list->secondValues = tryAllocArrayZeroed<double>(cap);
  if (!list->curves || !list->values || !list->keys || !list->secondValues) return nullptr;
  list->capacity = static_cast<std::int32_t>(cap);
  return list.release();
}

void curveListFree(CurveList* list) { delete list; }

int curveListAppendCopy(CurveList* list, const PathPointList* src) {
  PathListPtr copy = copyCurve(src, kEmptyCopyPoints);
  if (!copy || !ensureRoom(list)) return kCurveListFailed;
  const int i = list->count++;
  list->curves[i] = std::move(copy);
  list->values[i] = 0.0;
  list->keys[i] = 0;
  list->secondValues[i] = 0.0;
  return kCurveListOk;
}

int curveListInsertCopy(CurveList* list, const PathPointList* src, int index, double value, int key) {
  if (index < 0 || index > list->count) return kCurveListFailed;
  PathListPtr copy = copyCurve(src, 0);
  if (!copy || !ensureRoom(list)) return kCurveListFailed;
  const int n = list->count;
  // ensureRoom leaves count below capacity - 1, so the slot at count exists for the last shifted
  // entry.
  std::move_backward(list->curves.get() + index, list->curves.get() + n, list->curves.get() + n + 1);
  std::copy_backward(list->values.get() + index, list->values.get() + n, list->values.get() + n + 1);
  std::copy_backward(list->keys.get() + index, list->keys.get() + n, list->keys.get() + n + 1);
  std::copy_backward(list->secondValues.get() + index, list->secondValues.get() + n, list->secondValues.get() + n + 1);
  list->curves[index] = std::move(copy);
  list->values[index] = value;
  list->keys[index] = key;
  list->secondValues[index] = 0.0;
  ++list->count;
  return kCurveListOk;
}

void curveListSetLastKey(CurveList* list, int key) {
  if (list->count > 0) list->keys[list->count - 1] = key;
}

void curveListClear(CurveList* list) {
  // Slots from count up already hold null curves, so only the first count are reset, while the
  // three value arrays are zeroed over the whole capacity.
  for (int i = 0; i < list->count; ++i) list->curves[i].reset();
  list->count = 0;
  std::fill(list->values.get(), list->values.get() + list->capacity, 0.0);
  std::fill(list->keys.get(), list->keys.get() + list->capacity, 0);
  std::fill(list->secondValues.get(), list->secondValues.get() + list->capacity, 0.0);
}

int curveListRemoveAt(CurveList* list, int index, PathListPtr* taken) {
  if (index < 0 || index >= list->count) return kCurveListFailed;
  // The curve leaves its slot before the shift; once the entries move down, the last slot holds a
  // null owner.
  PathListPtr curve = std::move(list->curves[index]);
  const int n = list->count;
  std::move(list->curves.get() + index + 1, list->curves.get() + n, list->curves.get() + index);
  std::copy(list->values.get() + index + 1, list->values.get() + n, list->values.get() + index);
  std::copy(list->keys.get() + index + 1, list->keys.get() + n, list->keys.get() + index);
  std::copy(list->secondValues.get() + index + 1, list->secondValues.get() + n, list->secondValues.get() + index);
  --list->count;
  if (taken) *taken = std::move(curve);
  return kCurveListOk;
}

CurveListSet* curveListSetCreate(int n) {
  if (n < 0) return nullptr;
  std::unique_ptr<CurveListSet> set(tryNew<CurveListSet>());
  if (!set) return nullptr;
  // At least one slot, zero-filled, so n = 0 still yields a usable empty set.
  set->lists = tryAllocArrayZeroed<CurveList*>(static_cast<std::size_t>(std::max(n, 1)));
  if (!set->lists) return nullptr;
  for (int i = 0; i < n; ++i) {
    set->lists[i] = curveListCreate(kSetListCapacity);
    if (!set->lists[i]) {
      // curveListSetFree then releases only the i lists made so far.
      set->releaseCount = i;
      curveListSetFree(set.release());
      return nullptr;
    }
  }
  set->count = set->releaseCount = n;
  return set.release();
}

void curveListSetFree(CurveListSet* set) {
  if (!set) return;
  for (int i = 0; i < set->releaseCount; ++i) curveListFree(set->lists[i]);
  delete set;
}

int curveListSetAppend(CurveListSet* set, int i, const PathPointList* src, int key) {
  if (!validList(set, i)) return kCurveListFailed;
  if (curveListAppendCopy(set->lists[i], src) < 0) return kCurveListFailed;
  // curveListAppendCopy wrote key 0, so the key is set on the entry just appended.
  curveListSetLastKey(set->lists[i], key);
  return kCurveListOk;
}

void curveListSetLastValue(CurveListSet* set, int i, double value) {
  if (!validList(set, i)) return;
  CurveList* list = set->lists[i];
  if (list->count > 0) list->values[list->count - 1] = value;
}

int curveListSetPickNext(const int* cursors, const CurveListSet* set) {
  int best = kCurveListNoNext;
  std::int32_t bestKey = 0;
  for (int i = 0; i < set->count; ++i) {
    const CurveList* list = set->lists[i];
    if (cursors[i] >= list->count) continue;
    const std::int32_t key = list->keys[cursors[i]];
    // The first list with a pending entry is taken outright and later ones must beat its key
    // strictly, so ties keep the lower list: keys 7, 3, 3 at the cursors give list 1.
    if (best < 0 || key < bestKey) {
      best = i;
      bestKey = key;
    }
  }
  return best;
}

int curveListSetMerge(const CurveListSet* set, CurveList* dst) {
  auto cursors = tryAllocArrayZeroed<int>(static_cast<std::size_t>(std::max(set->count, 1)));
  if (!cursors) return kCurveListFailed;
  // Each step scans every list; the loop ends when all cursors reach their ends, at once for an
  // empty set.
  for (int i = curveListSetPickNext(cursors.get(), set); i >= 0; i = curveListSetPickNext(cursors.get(), set)) {
    const CurveList* list = set->lists[i];
    const int at = cursors[i]++;
    if (curveListAppendCopy(dst, list->curves[at].get()) < 0) return kCurveListFailed;
    // The appended copy keeps key 0 from curveListAppendCopy; only the value is carried over.
    dst->values[dst->count - 1] = list->values[at];
  }
  return kCurveListOk;
}

}  // namespace kx
