#include "region/contour_trim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/region/contour_test_util.h"

namespace kx {
namespace {

// Open offset whose segment 4 comes down through segment 1 at (5, 0): the loop (5,0)-(10,0)-(10,5)-(5,5)-(5,0).
const std::vector<Segment2D> kLooped = test::polyline({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, -5}, {20, -5}}, false);

ContourCrossing startRecord(int cnt) { return {0, 0, 0, 1, cnt, 1}; }
ContourCrossing loopCrossing(int state) { return {5, 0, 0.5, 1, 4, state}; }

struct Walk {
  int count = 0;
  bool failed = false;
  std::vector<Segment2D> out;
};

Walk trim(std::vector<ContourCrossing> records, const std::vector<Segment2D>& offset, int capacity = 100) {
  Walk w;
  w.out.assign(static_cast<std::size_t>(capacity), Segment2D{});
  const TrimWorkArea area{w.out.data(), capacity, &w.failed};
  w.count = contourTrimAtCrossings(records.data(), static_cast<int>(records.size()), offset.data(),
                                   static_cast<int>(offset.size()), area);
  w.out.resize(static_cast<std::size_t>(w.count > 0 ? w.count : 0));
  return w;
}

TEST(ContourTrim, NoAcceptedCrossingLeavesNothing) {
  const Walk w = trim({{0, 0, 0, 1, 5, 0}, loopCrossing(0)}, kLooped);
  EXPECT_EQ(w.count, kTrimNothing);
  EXPECT_FALSE(w.failed);
}

TEST(ContourTrim, LoneStartCopiesTheWholeOffset) {
  const Walk w = trim({startRecord(5)}, kLooped);
  ASSERT_EQ(w.count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(w.out[i].x1, kLooped[i].x1);
    EXPECT_EQ(w.out[i].y2, kLooped[i].y2);
  }
}

TEST(ContourTrim, DirectionOnePassesAcceptedCrossings) {
  const Walk w = trim({startRecord(5), loopCrossing(1)}, kLooped);
  EXPECT_EQ(w.count, 5);
  EXPECT_FALSE(w.failed);
}

TEST(ContourTrim, RejectedCrossingCutsTheLoopOut) {
  const Walk w = trim({startRecord(5), loopCrossing(0)}, kLooped);
  ASSERT_EQ(w.count, 3);
  EXPECT_FALSE(w.failed);
  EXPECT_TRUE(test::isChained(w.out.data(), 3, 0.0));
  const std::vector<Segment2D> expected = test::polyline({{0, 0}, {5, 0}, {5, -5}, {20, -5}}, false);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(w.out[i].x1, expected[i].x1) << i;
    EXPECT_DOUBLE_EQ(w.out[i].y1, expected[i].y1) << i;
    EXPECT_DOUBLE_EQ(w.out[i].x2, expected[i].x2) << i;
    EXPECT_DOUBLE_EQ(w.out[i].y2, expected[i].y2) << i;
  }
}

TEST(ContourTrim, AcceptedRecordIsMovedToTheFront) {
  // Only the second record is accepted: the walk starts there and copies to the end.
  const Walk w = trim({{0, 0, 0, 1, 5, 0}, {10, 2, 0.4, 2, 5, 1}}, kLooped);
  ASSERT_EQ(w.count, 4);
  EXPECT_DOUBLE_EQ(w.out[0].y1, 2.0);
}

TEST(ContourTrim, WalkBeyondTheWorkAreaFailsTheAttempt) {
  // The two pieces need 1 + 2 segments: a work area of 2 overflows on the second.
  const Walk w = trim({startRecord(5), loopCrossing(0)}, kLooped, 2);
  EXPECT_EQ(w.count, kTrimNothing);
  EXPECT_TRUE(w.failed);
}

TEST(ContourTrim, BrokenPieceFailsTheAttempt) {
  std::vector<Segment2D> broken = kLooped;
  broken[1].y1 = 0.5;  // segment 2 no longer starts where segment 1 ends
  // A rejected crossing on segment 3: the first piece spans the break.
  const Walk w = trim({startRecord(5), {7, 5, 0.6, 3, 5, 0}}, broken);
  EXPECT_EQ(w.count, kTrimNothing);
  EXPECT_TRUE(w.failed);
}

TEST(ContourTrim, NextCrossingLiesAheadOnTheSameSegment) {
  // Two rejected crossings on segment 1; from the first, the walk meets the one further along.
  const std::vector<ContourCrossing> r = {{2, 0, 0.2, 1, 3, 0}, {7, 0, 0.7, 1, 4, 0}, {4, 0, 0.4, 1, 2, 0}};
  EXPECT_EQ(crossingWalkNext(kLooped.data(), 5, kWalkAlongFirst, r.data(), 3, 0), 2);
  EXPECT_EQ(crossingWalkNext(kLooped.data(), 5, kWalkAlongFirst, r.data(), 3, 2), 1);
  EXPECT_EQ(crossingWalkNext(kLooped.data(), 5, kWalkAlongFirst, r.data(), 3, 1), kWalkNoNext);
}

TEST(ContourTrim, CircleCrossingsAndTheStartCut) {
  const Circle2D c{10, 2, {0, 0, 0, 0}, 1.0};
  CrossingList* list = crossingListCreate(4);
  // Segment 2 (x = 10) passes through the circle: two records; the tangent segment 3 (y = 5) is
  // 3 away and segment 1 (y = 0) is 2 away: none.
  EXPECT_EQ(contourCircleCrossings(kLooped.data(), 5, c, list), 2);
  EXPECT_EQ(list->items[0].segA, 2);
  EXPECT_EQ(list->items[1].segA, 2);
  const Circle2D tangent{10, 1, {0, 0, 0, 0}, 1.0};  // touches segment 1 at (10, 0), its end point
  EXPECT_EQ(contourCircleCrossings(kLooped.data(), 1, tangent, list), 0);
  plainListFree(list);

  std::vector<Segment2D> s = kLooped;
  const double far[2] = {100, 100};
  EXPECT_EQ(contourCutAtStartCircle(far, s.data(), 5, 1.0), 5);
  EXPECT_EQ(s[0].x1, 0.0);
  const double p0[2] = {10, 2};
  ASSERT_EQ(contourCutAtStartCircle(p0, s.data(), 5, 1.0), 4);
  // Starts on the circle, on what was segment 2.
  EXPECT_NEAR(std::hypot(s[0].x1 - 10, s[0].y1 - 2), 1.0, 1e-12);
  EXPECT_EQ(s[0].x1, 10.0);
  EXPECT_EQ(s[0].y2, 5.0);
}

}  // namespace
}  // namespace kx
