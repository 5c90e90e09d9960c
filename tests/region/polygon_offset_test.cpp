#include "region/polygon_offset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/alloc_failure.h"
#include "tests/region/contour_test_util.h"

namespace kx {
namespace {

using test::Pt;

// Packed points of a closed polygon, the first point repeated at the end.
std::vector<double> closedPoints(const std::vector<Pt>& pts) {
  std::vector<double> v;
  for (const Pt& p : pts) {
    v.push_back(p.x);
    v.push_back(p.y);
  }
  v.push_back(pts[0].x);
  v.push_back(pts[0].y);
  return v;
}

struct Result {
  int count = 0;
  std::vector<double> out;
  std::vector<std::vector<double>> loops;  // popped from the stack, top first
};

Result offsetLoops(std::vector<double>& pts, double d, int side, int capacity = -1) {
  Result r;
  const int n = static_cast<int>(pts.size() / 2);
  if (capacity < 0) capacity = 3 * n + 10;
  r.out.assign(2 * static_cast<std::size_t>(capacity) + 2, -7.0);
  PointArrayStack* stack = pointArrayStackCreate();
  r.count = polygonOffsetRemoveLoops(pts.data(), n, r.out.data(), capacity, d, side, stack);
  // Nothing written past the capacity.
  EXPECT_EQ(r.out[2 * capacity], -7.0);
  while (!pointArrayStackIsEmpty(stack)) {
    std::vector<double> loop(2 * static_cast<std::size_t>(pointArrayStackTopCount(stack)));
    int c = 0;
    EXPECT_EQ(pointArrayStackPop(stack, loop.data(), &c), kStackDone);
    r.loops.push_back(loop);
  }
  pointArrayStackFree(stack);
  r.out.resize(2 * static_cast<std::size_t>(r.count > 0 ? r.count : 0));
  return r;
}

const std::vector<Pt> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(PolygonOffsetRemoveLoops, SquareInwards) {
  std::vector<double> pts = closedPoints(kSquare);
  const Result r = offsetLoops(pts, 2.0, 1);
  ASSERT_EQ(r.count, 5);
  EXPECT_TRUE(r.loops.empty());
  const double expected[5][2] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(r.out[2 * i], expected[i][0], 1e-12) << i;
    EXPECT_NEAR(r.out[2 * i + 1], expected[i][1], 1e-12) << i;
  }
}

TEST(PolygonOffsetRemoveLoops, ReachAndInvertedOffsets) {
  std::vector<double> eight = closedPoints(kSquare);
  EXPECT_EQ(offsetLoops(eight, 8.0, 1).count, kPolygonOffsetCollapsed);  // 16 exceeds the diagonal
  // Outwards the working polygon is reversed, the offset turns the wrong way,
  // and the input comes back.
  std::vector<double> out = closedPoints(kSquare);
  const std::vector<double> before = out;
  EXPECT_EQ(offsetLoops(out, 2.0, -1).count, 0);
  EXPECT_EQ(out, before);
}

TEST(PolygonOffsetRemoveLoops, ClockwisePolygonOffsetToTheRightKeepsItsDirection) {
  std::vector<Pt> cw(kSquare.rbegin(), kSquare.rend());
  std::vector<double> pts = closedPoints(cw);
  const Result r = offsetLoops(pts, 2.0, -1);
  ASSERT_EQ(r.count, 5);
  EXPECT_EQ(pointPolygonOrientation(r.out.data(), 5), kPolygonClockwise);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(std::fabs(r.out[2 * i] - 5.0), 3.0, 1e-12);
    EXPECT_NEAR(std::fabs(r.out[2 * i + 1] - 5.0), 3.0, 1e-12);
  }
}

TEST(PolygonOffsetRemoveLoops, FigureEightKeepsBothCounterClockwiseLoopsAndDropsTheNeck) {
  // Two squares joined by a neck 2 wide: offset inwards by 1.5 the neck turns
  // inside out.
  const std::vector<Pt> dumbbell = {{0, 0},   {10, 0},  {10, 4}, {12, 4}, {12, 0},  {22, 0},
                                    {22, 10}, {12, 10}, {12, 6}, {10, 6}, {10, 10}, {0, 10}};
  std::vector<double> pts = closedPoints(dumbbell);
  const double d = 1.5;
  const Result r = offsetLoops(pts, d, 1);
  ASSERT_GT(r.count, 3);
  ASSERT_EQ(r.loops.size(), 1u);
  const std::vector<double>& second = r.loops[0];
  const int m = static_cast<int>(second.size() / 2);
  EXPECT_EQ(pointPolygonOrientation(r.out.data(), r.count), kPolygonCounterClockwise);
  EXPECT_EQ(pointPolygonOrientation(second.data(), m), kPolygonCounterClockwise);
  // The kept loop is the left lobe, the pushed one the right lobe; both closed.
  for (int i = 0; i < r.count; ++i) EXPECT_LT(r.out[2 * i], 10.0) << i;
  for (int i = 0; i < m; ++i) EXPECT_GT(second[2 * i], 12.0) << i;
  EXPECT_EQ(r.out[0], r.out[2 * (r.count - 1)]);
  EXPECT_EQ(second[0], second[2 * (m - 1)]);
  // Each lobe keeps the miter points of its outer corners, at d from both edges
  // of the corner.
  const auto holds = [](const std::vector<double>& v, int count, double x, double y) {
    for (int i = 0; i < count; ++i)
      if (std::fabs(v[2 * i] - x) < 1e-12 && std::fabs(v[2 * i + 1] - y) < 1e-12) return true;
    return false;
  };
  for (const Pt p : {Pt{1.5, 1.5}, Pt{8.5, 1.5}, Pt{8.5, 8.5}, Pt{1.5, 8.5}})
    EXPECT_TRUE(holds(r.out, r.count, p.x, p.y)) << p.x << " " << p.y;
  for (const Pt p : {Pt{13.5, 1.5}, Pt{20.5, 1.5}, Pt{20.5, 8.5}, Pt{13.5, 8.5}})
    EXPECT_TRUE(holds(second, m, p.x, p.y)) << p.x << " " << p.y;
}

TEST(PolygonOffsetRemoveLoops, ThinningAndDegenerateInput) {
  // A point closer than 0.01 to its predecessor is removed before offsetting:
  // same result.
  std::vector<double> withDouble = closedPoints({{0, 0}, {10, 0}, {10.005, 0}, {10, 10}, {0, 10}});
  std::vector<double> plain = closedPoints(kSquare);
  const Result a = offsetLoops(withDouble, 2.0, 1);
  const Result b = offsetLoops(plain, 2.0, 1);
  ASSERT_EQ(a.count, b.count);
  for (std::size_t i = 0; i < a.out.size(); ++i) EXPECT_NEAR(a.out[i], b.out[i], 1e-2);
  // Collapses to one point.
  std::vector<double> tiny = {0, 0, 0.001, 0, 0.002, 0};
  EXPECT_EQ(offsetLoops(tiny, 1.0, 1).count, 0);
  // Too little room for the offset points.
  std::vector<double> sq = closedPoints(kSquare);
  EXPECT_EQ(offsetLoops(sq, 2.0, 1, 3).count, kPolygonOffsetFailed);
}

TEST(PolygonOffsetRemoveLoops, KeptLoopLongerThanTheCapacityIsRefused) {
  // The figure eight's offset has room for its points but the kept loop, with
  // its crossing points inserted, needs more than the offset itself.
  const std::vector<Pt> dumbbell = {{0, 0},   {10, 0},  {10, 4}, {12, 4}, {12, 0},  {22, 0},
                                    {22, 10}, {12, 10}, {12, 6}, {10, 6}, {10, 10}, {0, 10}};
  std::vector<double> full = closedPoints(dumbbell);
  const Result r = offsetLoops(full, 1.5, 1);
  ASSERT_GT(r.count, 0);
  std::vector<double> pts = closedPoints(dumbbell);
  EXPECT_EQ(offsetLoops(pts, 1.5, 1, r.count - 1).count, kPolygonOffsetFailed);
}

TEST(PolygonOffsetRemoveLoops, OrientationAndReach) {
  const std::vector<double> ccw = closedPoints(kSquare);
  EXPECT_EQ(pointPolygonOrientation(ccw.data(), 5), kPolygonCounterClockwise);
  std::vector<Pt> cw(kSquare.rbegin(), kSquare.rend());
  const std::vector<double> cwPts = closedPoints(cw);
  EXPECT_EQ(pointPolygonOrientation(cwPts.data(), 5), kPolygonClockwise);
  // Area 0.09: undecided.
  const std::vector<double> small = closedPoints({{0, 0}, {0.3, 0}, {0.3, 0.3}, {0, 0.3}});
  EXPECT_EQ(pointPolygonOrientation(small.data(), 5), kPolygonUndecided);
  EXPECT_NEAR(pointPolygonReach(ccw.data(), 5), std::sqrt(200.0), 1e-12);
  EXPECT_EQ(pointPolygonReach(ccw.data(), 1), 0.0);
}

// The 10 x 10 square counter-clockwise from (0, 0), its edges cut into pieces of the given length.
std::vector<Pt> cutSquare(double piece) {
  std::vector<Pt> pts;
  const int per = static_cast<int>(std::lround(10.0 / piece));
  const Pt corners[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (int e = 0; e < 4; ++e) {
    const Pt a = corners[e], b = corners[(e + 1) % 4];
    for (int i = 0; i < per; ++i) {
      const double t = static_cast<double>(i) / per;
      pts.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
    }
  }
  return pts;
}

struct LoopCase {
  const char* name;
  std::vector<Pt> points;  // closed polygon, counter-clockwise
  double d;
  double area;  // of the inset square around (5, 5); 0 when nothing is kept
};

std::vector<LoopCase> loopCases() {
  return {
      {"PiecesOf1", cutSquare(1.0), 2.0, 36.0},
      {"PiecesOf05", cutSquare(0.5), 2.0, 36.0},
      {"PiecesOf01", cutSquare(0.1), 2.0, 36.0},
      {"PiecesOf1Inset3", cutSquare(1.0), 3.0, 16.0},
      {"ShortEdgesAtTheStart", {{8, 0}, {9, 0}, {10, 0}, {10, 1}, {10, 2}, {10, 10}, {0, 10}, {0, 0}}, 2.0, 36.0},
      {"InsetBeyondHalfTheSide", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 6.0, 0.0},
      {"PiecesInsetBeyondHalfTheSide", cutSquare(1.0), 6.0, 0.0},
  };
}

// Repeated offset points (short edges, whose edge-normal points coincide) and a mitre polygon turned
// inside out: the inset square is kept whole and closed, or nothing is kept.
TEST(PolygonOffsetRemoveLoops, RepeatedPointsAndTurnedLoops) {
  for (const LoopCase& c : loopCases()) {
    SCOPED_TRACE(c.name);
    std::vector<double> pts = closedPoints(c.points);
    const Result r = offsetLoops(pts, c.d, 1);
    EXPECT_TRUE(r.loops.empty());
    if (c.area == 0.0) {
      EXPECT_EQ(r.count, 0);
      continue;
    }
    ASSERT_GE(r.count, 5);
    const int last = r.count - 1;
    EXPECT_EQ(r.out[0], r.out[2 * last]);
    EXPECT_EQ(r.out[1], r.out[2 * last + 1]);
    // Every point on the boundary of the inset square, and the shoelace area its closed form.
    const double half = 5.0 - c.d;
    double area = 0.0;
    for (int i = 0; i < last; ++i) {
      const double x = r.out[2 * i], y = r.out[2 * i + 1];
      EXPECT_NEAR(std::max(std::fabs(x - 5.0), std::fabs(y - 5.0)), half, 1e-9) << i;
      area += x * r.out[2 * i + 3] - r.out[2 * i + 2] * y;
    }
    EXPECT_NEAR(0.5 * area, c.area, 1e-9);
  }
}

// --- the stack
// -------------------------------------------------------------------------------

TEST(PointArrayStack, PushPopCopy) {
  EXPECT_EQ(pointArrayStackPush(nullptr, nullptr, 1), kStackNothing);
  int c = 0;
  double buf[8];
  EXPECT_EQ(pointArrayStackPop(nullptr, buf, &c), kStackNothing);
  EXPECT_EQ(pointArrayStackTopCount(nullptr), 0);
  EXPECT_EQ(pointArrayStackIsEmpty(nullptr), 1);

  PointArrayStack* s = pointArrayStackCreate();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(pointArrayStackPop(s, buf, &c), kStackEmpty);
  const double a[4] = {1, 2, 3, 4}, b[6] = {5, 6, 7, 8, 9, 10};
  EXPECT_EQ(pointArrayStackPush(s, a, 0), kStackNothing);
  EXPECT_EQ(pointArrayStackPush(s, a, 2), kStackDone);
  EXPECT_EQ(pointArrayStackPush(s, b, 3), kStackDone);
  EXPECT_EQ(pointArrayStackIsEmpty(s), 0);
  EXPECT_EQ(pointArrayStackTopCount(s), 3);

  PointArrayStack* t = pointArrayStackCreate();
  ASSERT_EQ(pointArrayStackPush(t, a, 1), kStackDone);
  EXPECT_EQ(pointArrayStackCopy(t, s),
            kStackDone);  // cleared first, then the same arrays in the same order
  for (PointArrayStack* x : {s, t}) {
    ASSERT_EQ(pointArrayStackPop(x, buf, &c), kStackDone);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(buf[5], 10.0);
    ASSERT_EQ(pointArrayStackPop(x, buf, &c), kStackDone);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(buf[3], 4.0);
    EXPECT_EQ(pointArrayStackIsEmpty(x), 1);
  }
  // Copying an empty source empties the target.
  ASSERT_EQ(pointArrayStackPush(t, b, 3), kStackDone);
  EXPECT_EQ(pointArrayStackCopy(t, s), kStackDone);
  EXPECT_EQ(pointArrayStackIsEmpty(t), 1);
  EXPECT_EQ(pointArrayStackCopy(nullptr, s), kStackCopyFailed);

  ASSERT_EQ(pointArrayStackPush(s, a, 2), kStackDone);
  {
    test::FailingAllocations fail;
    EXPECT_EQ(pointArrayStackPush(s, b, 3), kStackNoMemory);
    EXPECT_EQ(pointArrayStackCopy(t, s), kStackCopyFailed);
    EXPECT_EQ(pointArrayStackCreate(), nullptr);
  }
  EXPECT_EQ(pointArrayStackTopCount(s), 2);
  pointArrayStackFree(s);
  pointArrayStackFree(t);
  pointArrayStackFree(nullptr);
}

}  // namespace
}  // namespace kx
