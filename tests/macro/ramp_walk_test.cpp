/*
 * Tests the ramp-walk helpers on small passes built with passOf: finding a point at a plan length
 * around a loop from either end or backward, the plan length without gap segments, appending the
 * reversed path and cutting it at a length, and the single-segment point and axis-turn helpers.
 */
#include "macro/ramp_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/macro/macro_pass_support.h"

namespace kx {
namespace {

using test::P3;
using test::passOf;

// A closed square of side 2 at z = 0, so the loop is 8 long: s = 9 wraps to 1 and s = -1 to 7.
const std::vector<P3> kSquare = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}};

void expectPoint(const double* got, const P3& want) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << k;
}

// Lengths are plan lengths taken modulo the loop's length, from the end backward or from the start on.
TEST(RampWalk, PointAtLengthAroundALoop) {
  struct Case {
    double s;
    P3 fromStart;
    P3 fromEnd;
  };
  const Case cases[] = {
      {1.0, {1, 0, 0}, {0, 1, 0}}, {9.0, {1, 0, 0}, {0, 1, 0}}, {-1.0, {0, 1, 0}, {1, 0, 0}},
      {5.0, {1, 2, 0}, {2, 1, 0}}, {0.0, {0, 0, 0}, {0, 0, 0}},
  };
  PathListPtr loop = passOf(kSquare);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    double q[3];
    ASSERT_EQ(pathPointAtLengthFromStart(loop.get(), c.s, q), 1);
    expectPoint(q, c.fromStart);
    ASSERT_EQ(pathPointAtLengthFromEnd(loop.get(), c.s, q), 1);
    expectPoint(q, c.fromEnd);
  }
  double q[3];
  // The only segment is vertical, so there is no plan length to walk.
  PathListPtr still = passOf({{1, 1, 0}, {1, 1, 5}});
  EXPECT_EQ(pathPointAtLengthFromStart(still.get(), 1.0, q), 0);
  EXPECT_EQ(pathPointAtLengthFromEnd(loop.get(), std::numeric_limits<double>::quiet_NaN(), q), 0);
}

TEST(RampWalk, BackAtLengthSkipsPointsWithoutPlanLength) {
  PathListPtr list = passOf({{0, 0, 0}, {4, 0, 0}, {4, 0, 3}, {4, 0, 3}});
  double q[3];
  EXPECT_EQ(pathPointBackAtLength(list.get(), 1.0, q), 0);
  expectPoint(q, {3, 0, 0});  // the vertical segments have no plan length
  // The pass has only 4 of plan length, so a walk back of 4.5 fails with -1.
  EXPECT_EQ(pathPointBackAtLength(list.get(), 4.5, q), -1);
}

TEST(RampWalk, PlanLengthLeavesOutGapSegments) {
  PathListPtr list = passOf(kSquare, nullptr, {0, 0, kKindGap, 0, 0});
  EXPECT_NEAR(pathPlanLengthNoGaps(list.get()), 4.0, 1e-12);
}

// The way back doubles the list and its length; the cut puts the first point past s on its segment.
TEST(RampWalk, AppendReverseAndTruncate) {
  PathListPtr list = passOf({{0, 0, 0}, {1, 0, 1}, {3, 0, 1}});
  // params hold running plan lengths; the rise to z = 1 adds none.
  list->params[1] = 1.0;  // plan lengths
  list->params[2] = 3.0;
  double s = 3.0;
  ASSERT_EQ(pathAppendReverse(list.get(), &s), 1);
  ASSERT_EQ(list->count, 5);
  EXPECT_NEAR(s, 6.0, 1e-12);
  const double want[] = {0, 1, 3, 5, 6};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(list->params[i], want[i], 1e-12) << i;
  expectPoint(list->point(4), {0, 0, 0});
  // The reversed list has lengths 0, 1, 3, 5, 6, so 4.5 falls 1.5 along the way back from (3,0,1)
  // to (1,0,1).
  pathTruncateAtLength(list.get(), 4.5);
  ASSERT_EQ(list->count, 4);
  expectPoint(list->point(3), {1.5, 0, 1});
  EXPECT_EQ(list->params[3], 4.5);
}

TEST(RampWalk, SegmentPointAndAxisTurn) {
  const double a[3] = {0, 0, 0}, b[3] = {0, 3, 4};
  double q[3];
  // a to b is 5 long, so 2.5 gives its midpoint (0, 1.5, 2).
  ASSERT_EQ(segmentPointAtDistance(a, b, 2.5, q), 1);
  expectPoint(q, {0, 1.5, 2});
  EXPECT_EQ(segmentPointAtDistance(a, b, -1.0, q), 0);
  EXPECT_EQ(segmentPointAtDistance(a, a, 1.0, q), 0);

  const double c[3] = {2, 0, 0}, up[3] = {0, 0, 1}, side[3] = {1, 0, 0};
  double axis[3] = {0, 0, 1};
  // Going 1 along a 2-long segment turns the axis halfway from up to side, normalized to (√0.5, 0,
  // √0.5).
  ASSERT_EQ(axisTurnAlongSegment(a, c, 1.0, side, axis), 1);
  expectPoint(axis, {std::sqrt(0.5), 0, std::sqrt(0.5)});
  EXPECT_EQ(axisTurnAlongSegment(a, a, 1.0, up, axis), 0);
}

}  // namespace
}  // namespace kx
