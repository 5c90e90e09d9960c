// CurveList: a growable list of tool-path curves, each a copy of a PathPointList with a value
// and a sequence key. CurveListSet: one CurveList per thread of a parallel loop, merged
// afterwards in key order.
#pragma once

#include <cstdint>
#include <memory>

#include "geom/path_list.h"

namespace kx {

struct CurveList {
  std::int32_t capacity = 0;  // places in every per-entry array, at least 1
  std::int32_t count = 0;
  std::unique_ptr<PathListPtr[]> curves;  // owned copies
  std::unique_ptr<double[]> values;
  std::unique_ptr<std::int32_t[]> keys;
  std::unique_ptr<double[]> secondValues;  // kept for the owner; nothing reads them
};

struct CurveListSet {
  std::int32_t count = 0;
  std::int32_t releaseCount = 0;  // the same number; the one used when releasing
  std::unique_ptr<CurveList*[]> lists;
};

// --- CurveList (caller owns it; release with curveListFree) ---
// Capacity max(n, 1), everything zero. Null on allocation failure.
CurveList* curveListCreate(int n);
void curveListFree(CurveList* list);
struct CurveListDeleter {
  void operator()(CurveList* list) const { curveListFree(list); }
};
using CurveListPtr = std::unique_ptr<CurveList, CurveListDeleter>;
// Results of the list and set operations below.
inline constexpr int kCurveListOk = 1;
inline constexpr int kCurveListFailed = -1;  // allocation failure, or an index or list outside the set
inline constexpr int kCurveListNoNext = -1;  // curveListSetPickNext: every cursor at its list's end

// Appends a copy of src with value 0 and key 0. kCurveListOk, or kCurveListFailed on allocation
// failure (list unchanged).
int curveListAppendCopy(CurveList* list, const PathPointList* src);
// Inserts a copy of src at index 0..count. kCurveListOk, or kCurveListFailed for another index or on allocation
// failure.
int curveListInsertCopy(CurveList* list, const PathPointList* src, int index, double value, int key);
void curveListSetLastKey(CurveList* list, int key);
// Releases every entry's curve; the capacity stays.
void curveListClear(CurveList* list);
// Takes the entry at index out of the list, later entries moving down. Its curve goes to
// *taken (released when taken is null). kCurveListOk, or kCurveListFailed for an index outside 0..count-1.
int curveListRemoveAt(CurveList* list, int index, PathListPtr* taken = nullptr);

// --- CurveListSet (one list per thread that can append) ---
// n lists of capacity 5000. Null for n < 0 or on allocation failure.
CurveListSet* curveListSetCreate(int n);
void curveListSetFree(CurveListSet* set);
struct CurveListSetDeleter {
  void operator()(CurveListSet* set) const { curveListSetFree(set); }
};
using CurveListSetPtr = std::unique_ptr<CurveListSet, CurveListSetDeleter>;
// Appends a copy of src to list i with the given key. kCurveListOk; kCurveListFailed when the copy
// fails or i is not a list of the set (a thread number beyond the lists made).
int curveListSetAppend(CurveListSet* set, int i, const PathPointList* src, int key);
// Sets the value of list i's last entry; nothing for an empty list or an i outside the set.
void curveListSetLastValue(CurveListSet* set, int i, double value);
// The list whose entry at its cursor has the smallest key (ties: the lowest list), or
// kCurveListNoNext when every cursor has reached its list's end.
int curveListSetPickNext(const int* cursors, const CurveListSet* set);
// Appends copies of all entries to dst in key order, with their values and key 0; each list's keys
// must ascend, as a loop fills them whose schedule gives every thread its iterations in increasing
// order (static, or dynamic with the monotonic modifier: a plain dynamic schedule does not promise
// it). kCurveListOk, or kCurveListFailed when a copy fails (the entries merged so far stay in dst).
int curveListSetMerge(const CurveListSet* set, CurveList* dst);

}  // namespace kx
