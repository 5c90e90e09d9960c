#include "geom/curve_list.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <vector>

#include "geom/alloc_hook.h"

namespace kx {
namespace {

PointAttr attr(int code, int kind) {
  return PointAttr{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(kind)};
}

// A curve of n points along x starting at x0, tagged by its points' z.
PathListPtr curve(int n, double x0, double tag, bool withAxes = true) {
  PathListPtr l(pathListCreate(n, withAxes));
  for (int i = 0; i < n; ++i) {
    const double p[3] = {x0 + i, 0, tag};
    const double a[3] = {1, 0, 0};
    pathListAppend(l.get(), i, p, attr(i, 0), a, static_cast<std::uint8_t>(i % 2));
  }
  return l;
}

double tagOf(const CurveList* list, int i) { return list->curves[i]->point(0)[2]; }

// Fails every allocation from the given ordinal (1-based) on.
int gAllocCount = 0, gFailFrom = 0;
bool failFrom(std::size_t) { return ++gAllocCount < gFailFrom; }

TEST(CurveList, GrowsByDoublingBeforeItFills) {
  CurveListPtr list(curveListCreate(1));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->capacity, 1);
  PathListPtr c = curve(3, 0, 1);
  EXPECT_EQ(curveListAppendCopy(list.get(), c.get()), 1);
  EXPECT_EQ(list->capacity, 2);
  EXPECT_EQ(curveListAppendCopy(list.get(), c.get()), 1);
  EXPECT_EQ(list->capacity, 4);
  EXPECT_EQ(curveListAppendCopy(list.get(), c.get()), 1);
  EXPECT_EQ(list->capacity, 4);
  EXPECT_EQ(curveListAppendCopy(list.get(), c.get()), 1);
  EXPECT_EQ(list->capacity, 8);
  EXPECT_EQ(list->count, 4);
  CurveListPtr zero(curveListCreate(0));
  EXPECT_EQ(zero->capacity, 1);
}

TEST(CurveList, CopyKeepsOrderAttributesAndParameters) {
  // Points 2 and 3 coincide and their parameters are not ascending: the copy keeps the
  // source's order of points, attributes, axes and flags.
  PathListPtr src(pathListCreate(5, true));
  const double pts[5][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  const double params[5] = {0, 1, 2, 1.5, 3};
  for (int i = 0; i < 5; ++i) {
    const double a[3] = {0, i == 3 ? 1.0 : 0.0, i == 3 ? 0.0 : 1.0};
    pathListAppend(src.get(), params[i], pts[i], attr(10 + i, i == 2 ? 4 : 0), a, static_cast<std::uint8_t>(i));
  }
  src->direction = -1;
  CurveListPtr list(curveListCreate(2));
  ASSERT_EQ(curveListAppendCopy(list.get(), src.get()), 1);
  const PathPointList* c = list->curves[0].get();
  ASSERT_EQ(c->count, 5);
  EXPECT_TRUE(c->hasAxes());
  EXPECT_EQ(c->direction, -1);
  EXPECT_EQ(c->capacity, 10);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(c->params[i], params[i]) << i;
    EXPECT_EQ(c->attrs[i].code, 10 + i) << i;
    EXPECT_EQ(c->flags[i], i) << i;
    EXPECT_EQ(c->axis(i)[1], i == 3 ? 1.0 : 0.0) << i;
  }
  EXPECT_EQ(c->attrs[2].kind, 4);

  // A source without axes gets the default axis and flag 0; an empty one gets room for 200.
  PathListPtr bare = curve(2, 0, 0, false);
  ASSERT_EQ(curveListAppendCopy(list.get(), bare.get()), 1);
  EXPECT_EQ(list->curves[1]->axis(1)[2], 1.0);
  EXPECT_EQ(list->curves[1]->flags[1], 0);
  PathListPtr empty(pathListCreate(1, false));
  ASSERT_EQ(curveListAppendCopy(list.get(), empty.get()), 1);
  EXPECT_EQ(list->curves[2]->capacity, 200);
  ASSERT_EQ(curveListInsertCopy(list.get(), empty.get(), 0, 0.0, 0), 1);
  EXPECT_EQ(list->curves[0]->capacity, 1);
}

TEST(CurveList, InsertRemoveAndClear) {
  CurveListPtr list(curveListCreate(1));
  PathListPtr a = curve(2, 0, 1), b = curve(2, 0, 2), c = curve(2, 0, 3);
  EXPECT_EQ(curveListInsertCopy(list.get(), a.get(), 0, 1.5, 7), 1);
  EXPECT_EQ(curveListInsertCopy(list.get(), c.get(), 1, 3.5, 9), 1);   // at count: appends
  EXPECT_EQ(curveListInsertCopy(list.get(), b.get(), 1, 2.5, 8), 1);   // in the middle
  EXPECT_EQ(curveListInsertCopy(list.get(), b.get(), 4, 0.0, 0), -1);  // count + 1
  EXPECT_EQ(curveListInsertCopy(list.get(), b.get(), -1, 0.0, 0), -1);
  ASSERT_EQ(list->count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tagOf(list.get(), i), i + 1.0);
    EXPECT_EQ(list->values[i], i + 1.5);
    EXPECT_EQ(list->keys[i], 7 + i);
    EXPECT_EQ(list->secondValues[i], 0.0);
  }
  curveListSetLastKey(list.get(), 42);
  EXPECT_EQ(list->keys[2], 42);

  EXPECT_EQ(curveListRemoveAt(list.get(), 3), -1);
  EXPECT_EQ(list->count, 3);
  PathListPtr taken;
  const PathPointList* middle = list->curves[1].get();
  EXPECT_EQ(curveListRemoveAt(list.get(), 1, &taken), 1);
  EXPECT_EQ(taken.get(), middle);  // handed over, not released
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(tagOf(list.get(), 1), 3.0);
  EXPECT_EQ(list->values[1], 3.5);
  EXPECT_EQ(list->keys[1], 42);

  const int capacity = list->capacity;
  curveListClear(list.get());
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->capacity, capacity);
  for (int i = 0; i < capacity; ++i) EXPECT_EQ(list->values[i] + list->keys[i] + list->secondValues[i], 0.0);
  curveListSetLastKey(list.get(), 5);  // empty: nothing
  EXPECT_EQ(curveListAppendCopy(list.get(), a.get()), 1);
}

TEST(CurveList, AllocationFailuresLeaveTheListAsItWas) {
  PathListPtr a = curve(3, 0, 1);
  // The second append copies the curve and doubles the list: whichever allocation fails, the
  // list is as it was.
  int failed = 0;
  for (int step = 1; step <= 40; ++step) {
    SCOPED_TRACE("allocation " + std::to_string(step));
    CurveListPtr list(curveListCreate(2));
    ASSERT_EQ(curveListAppendCopy(list.get(), a.get()), 1);
    gAllocCount = 0;
    gFailFrom = step;
    setAllocationHook(failFrom);
    const int r = curveListAppendCopy(list.get(), a.get());
    setAllocationHook(nullptr);
    if (r == -1) {
      ++failed;
      EXPECT_EQ(list->count, 1);
      EXPECT_EQ(list->capacity, 2);
      EXPECT_EQ(tagOf(list.get(), 0), 1.0);
    } else {
      ASSERT_EQ(r, 1);
      EXPECT_EQ(list->count, 2);
      EXPECT_EQ(list->capacity, 4);
    }
  }
  EXPECT_GE(failed, 5);
  for (int step = 1; step <= 5; ++step) {
    gAllocCount = 0;
    gFailFrom = step;
    setAllocationHook(failFrom);
    EXPECT_EQ(curveListCreate(4), nullptr) << step;
    setAllocationHook(nullptr);
  }
  // The set: every failure releases what was made (the leak checker sees the rest).
  for (int step = 1; step <= 12; ++step) {
    gAllocCount = 0;
    gFailFrom = step;
    setAllocationHook(failFrom);
    EXPECT_EQ(curveListSetCreate(2), nullptr) << step;
    setAllocationHook(nullptr);
  }
}

TEST(CurveListSet, PickNextAndMerge) {
  CurveListSetPtr set(curveListSetCreate(3));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->count, 3);
  EXPECT_EQ(set->lists[0]->capacity, 5000);
  // Keys (0, 2, 4) in list 0, (1, 3) in list 1, nothing in list 2.
  for (int key : {0, 2, 4, 1, 3}) {
    const int i = key % 2;
    PathListPtr c = curve(2, 0, key);
    ASSERT_EQ(curveListSetAppend(set.get(), i, c.get(), key), 1);
    curveListSetLastValue(set.get(), i, 10.0 + key);
  }
  CurveListPtr dst(curveListCreate(1));
  ASSERT_EQ(curveListSetMerge(set.get(), dst.get()), 1);
  ASSERT_EQ(dst->count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tagOf(dst.get(), i), i);
    EXPECT_EQ(dst->values[i], 10.0 + i);
    EXPECT_EQ(dst->keys[i], 0);
  }

  // Next keys 3, 1, 1: the second list; ties go to the lower list.
  CurveListSetPtr three(curveListSetCreate(3));
  PathListPtr c = curve(1, 0, 0);
  for (int i = 0; i < 3; ++i) curveListSetAppend(three.get(), i, c.get(), i == 0 ? 3 : 1);
  int cursors[3] = {0, 0, 0};
  EXPECT_EQ(curveListSetPickNext(cursors, three.get()), 1);
  cursors[1] = 1;
  EXPECT_EQ(curveListSetPickNext(cursors, three.get()), 2);
  cursors[2] = 1;
  EXPECT_EQ(curveListSetPickNext(cursors, three.get()), 0);
  cursors[0] = 1;
  EXPECT_EQ(curveListSetPickNext(cursors, three.get()), -1);

  // A thread number beyond the lists made is refused, not written past the set.
  EXPECT_EQ(curveListSetAppend(three.get(), 3, c.get(), 0), -1);
  EXPECT_EQ(curveListSetAppend(three.get(), -1, c.get(), 0), -1);
  curveListSetLastValue(three.get(), 3, 1.0);
}

// Every thread appends to its own list with the iteration as key: the merge gives the same
// curves and values in iteration order whatever the team and however the chunks are handed out.
// The merge needs each list in key order: only the monotonic modifier promises that a thread meets
// its chunks in increasing order.
std::vector<double> mergedByThreads(int threads) {
  constexpr int kIterations = 300;
  CurveListSetPtr set(curveListSetCreate(threads));
  int failures = 0;
#pragma omp parallel for num_threads(threads) schedule(monotonic : dynamic, 3) reduction(+ : failures)
  for (int it = 0; it < kIterations; ++it) {
    const int me = omp_get_thread_num();
    PathListPtr c = curve(1 + it % 4, it, it);
    if (!c || curveListSetAppend(set.get(), me, c.get(), it) < 0) {
      ++failures;
      continue;
    }
    curveListSetLastValue(set.get(), me, 0.5 * it);
  }
  EXPECT_EQ(failures, 0);
  CurveListPtr dst(curveListCreate(1));
  EXPECT_EQ(curveListSetMerge(set.get(), dst.get()), 1);
  std::vector<double> out;
  for (int i = 0; i < dst->count; ++i) {
    out.push_back(tagOf(dst.get(), i));
    out.push_back(dst->values[i]);
    out.push_back(dst->curves[i]->count);
  }
  return out;
}

TEST(CurveListSet, ParallelFillMergesTheSameWay) {
  const std::vector<double> one = mergedByThreads(1);
  ASSERT_EQ(one.size(), 900u);
  for (int it = 0; it < 300; ++it) {
    EXPECT_EQ(one[3 * it], it);
    EXPECT_EQ(one[3 * it + 1], 0.5 * it);
    EXPECT_EQ(one[3 * it + 2], 1 + it % 4);
  }
  for (int run = 0; run < 3; ++run) EXPECT_EQ(mergedByThreads(8), one) << run;
}

}  // namespace
}  // namespace kx
