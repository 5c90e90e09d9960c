/*
 * Tests the growable crossing list: ordered append and positional insert across capacity doubling,
 * and a list left untouched when growth cannot allocate. Also covers the strict comparator and
 * stable sort of crossings, and the parameter of a point along a segment. Finally it tests the
 * chain index, which splits a segment sequence where x turns back and lets a query skip chains it
 * cannot reach.
 */
#include "region/contour_crossing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/alloc_failure.h"

namespace kx {
namespace {

using test::FailingAllocations;

ContourCrossing rec(int segA, double t, int tag) {
  // The tag goes into the x field so tags() can read back the stored order; segA and t are the
  // sort keys.
  return ContourCrossing{static_cast<double>(tag), 0.0, t, segA, 0, 1};
}

std::vector<int> tags(const CrossingList& l) {
  std::vector<int> v;
  for (int i = 0; i < l.count; ++i) v.push_back(static_cast<int>(l.items[i].x));
  return v;
}

TEST(CrossingList, AppendsAndInsertsAcrossDoublingKeepTheirOrder) {
  CrossingList* l = crossingListCreate(2);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->capacity, 2);
  EXPECT_EQ(crossingListAppend(l, rec(1, 0, 1)), kCrossingStored);
  EXPECT_EQ(crossingListAppend(l, rec(1, 0, 3)), kCrossingStored);
  // The third append overflows capacity 2, and capacity doubles to 4; the fifth record later
  // doubles it to 8.
  EXPECT_EQ(crossingListAppend(l, rec(1, 0, 4)), kCrossingStored);  // grows to 4
  EXPECT_EQ(l->capacity, 4);
  EXPECT_EQ(crossingListInsert(l, rec(1, 0, 2), 1), kCrossingStored);
  EXPECT_EQ(crossingListInsert(l, rec(1, 0, 0), 0), kCrossingStored);  // grows to 8
  EXPECT_EQ(l->capacity, 8);
  EXPECT_EQ(crossingListInsert(l, rec(1, 0, 5), 5), kCrossingStored);  // at the end
  EXPECT_EQ(tags(*l), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // With 6 stored, index 6 would append, but 7 and negative indices are rejected and leave count
  // unchanged.
  EXPECT_EQ(crossingListInsert(l, rec(1, 0, 9), 7), kCrossingNotStored);  // past the end
  EXPECT_EQ(crossingListInsert(l, rec(1, 0, 9), -1), kCrossingNotStored);
  EXPECT_EQ(l->count, 6);
  // A record taken from the list itself survives the move.
  EXPECT_EQ(crossingListInsert(l, l->items[5], 0), kCrossingStored);
  EXPECT_EQ(tags(*l), (std::vector<int>{5, 0, 1, 2, 3, 4, 5}));
  plainListFree(l);
}

TEST(CrossingList, FailedGrowthLeavesTheListAsItWas) {
  CrossingList* l = crossingListCreate(2);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(crossingListAppend(l, rec(1, 0.5, 1)), kCrossingStored);
  ASSERT_EQ(crossingListAppend(l, rec(2, 0.25, 2)), kCrossingStored);
  // The block pointer and a byte copy are kept to show that a failed growth neither reallocates
  // nor overwrites the stored items.
  const ContourCrossing* block = l->items.get();
  ContourCrossing before[2];
  std::memcpy(before, block, sizeof before);
  {
    FailingAllocations fail;
    EXPECT_EQ(crossingListAppend(l, rec(3, 0, 3)), kCrossingNotStored);
    EXPECT_EQ(crossingListInsert(l, rec(3, 0, 3), 0), kCrossingNotStored);
    EXPECT_EQ(crossingListCreate(10), nullptr);
  }
  EXPECT_EQ(l->count, 2);
  EXPECT_EQ(l->capacity, 2);
  EXPECT_EQ(l->items.get(), block);
  EXPECT_EQ(std::memcmp(before, l->items.get(), sizeof before), 0);
  plainListFree(l);
}

TEST(CrossingList, SortIsStrictAndKeepsEqualKeysInInsertionOrder) {
  const ContourCrossing a = rec(2, 0.5, 0), b = rec(2, 0.5, 1);
  EXPECT_FALSE(crossingCompare(a, b));
  EXPECT_FALSE(crossingCompare(b, a));
  // Ordering is by segA first and then by t, as these two cases show.
  EXPECT_TRUE(crossingCompare(rec(1, 0.9, 0), rec(2, 0.1, 0)));
  EXPECT_TRUE(crossingCompare(rec(2, 0.1, 0), rec(2, 0.2, 0)));
  // Many equal keys: an unstable sort or a non-strict comparator would mix them.
  std::vector<ContourCrossing> v;
  // segA cycles 3, 2, 1 and t alternates 0 and 0.5, giving six key pairs repeated about 33 times
  // each; x = i records insertion order for the stability check.
  for (int i = 0; i < 200; ++i) v.push_back(rec(3 - i % 3, (i % 2) * 0.5, i));
  crossingSort(v.data(), static_cast<int>(v.size()));
  for (std::size_t i = 1; i < v.size(); ++i) {
    ASSERT_FALSE(crossingCompare(v[i], v[i - 1])) << i;
    if (v[i].segA == v[i - 1].segA && v[i].t == v[i - 1].t) {
      EXPECT_LT(v[i - 1].x, v[i].x) << i;
    }
  }
}

TEST(CrossingList, ParameterAlongXOrAlongY) {
  // Either axis gives 0.25 here (1 of 4 in x, 2 of 8 in y). In the second case the x span is only
  // 0.00001, and the result 0.75 is 6 of 8 along y.
  EXPECT_DOUBLE_EQ(crossingParameter({0, 0, 4, 8}, 1, 2), 0.25);
  EXPECT_DOUBLE_EQ(crossingParameter({1, 0, 1.00001, 8}, 1, 6), 0.75);
}

TEST(ChainIndex, TwoChainsSplitAtTheLargestX) {
  // Up to x = 10, then back.
  const std::vector<Segment2D> s = {{0, 0, 5, 1}, {5, 1, 10, 0}, {10, 0, 10, 2}, {10, 2, 3, 3}, {3, 3, 1, 5}};
  ChainIndexPtr index(chainIndexCreate(s.data(), 5));
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->chainCount, 2);
  EXPECT_EQ(index->chains[0].first, 0);
  EXPECT_EQ(index->chains[0].last, 2);  // the vertical segment at the largest x stays in chain 0
  EXPECT_EQ(index->chains[1].first, 3);
  EXPECT_EQ(index->chains[1].last, 4);
  // A query right of everything after segment 2 skips both chains' tails.
  const Segment2D farRight{20, 0, 21, 0};
  // The query lies wholly beyond the largest x of 10, so no segment is a candidate.
  EXPECT_EQ(chainIndexCandidate(farRight, index.get(), 0), kChainNoCandidate);
  // A query near x = 2 cannot meet segment 1 or 2, but may meet segment 0 and the end of chain 1.
  const Segment2D nearTwo{1.5, -1, 2.5, 6};
  EXPECT_EQ(chainIndexCandidate(nearTwo, index.get(), 0), 0);
  const int j = chainIndexCandidate(nearTwo, index.get(), 1);
  EXPECT_GE(j, 1);
  EXPECT_LE(j, 4);
  // Without an index, the start position comes back unchanged.
  EXPECT_EQ(chainIndexCandidate(nearTwo, nullptr, 3), 3);
  EXPECT_EQ(chainIndexSeek(nullptr, nearTwo, 2), 2);
}

TEST(ChainIndex, NullForNoSegmentsOrNoMemory) {
  // Zero segments gives no index. Under FailingAllocations even one segment gives null.
  EXPECT_EQ(chainIndexCreate(nullptr, 0), nullptr);
  const Segment2D s{0, 0, 1, 1};
  FailingAllocations fail;
  EXPECT_EQ(chainIndexCreate(&s, 1), nullptr);
}

}  // namespace
}  // namespace kx
