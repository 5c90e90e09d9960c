/*
 * Tests contourRawOffset, which moves every segment of a contour by d to the left (side 1) or
 * right (side -1) and joins the moved segments at corners, returning a status such as complete,
 * gap, overlap, reversal or failed. Corners become a chamfer or a miter point depending on the
 * threshold argument. The Raw helper supplies an output buffer and trims it to the count reported.
 * A parameterised table checks which status each corner condition yields. contourDropDegenerate
 * and contourCornerJoin are also tested directly.
 */
#include "region/contour_raw_offset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/region/contour_test_util.h"

namespace kx {
namespace {

using test::Pt;

struct Raw {
  int status = 0;
  std::vector<Segment2D> out;
};

Raw rawOffset(const std::vector<Segment2D>& c, double d, int side, double g = kCornerThresholdDefault) {
  Raw r;
  // Two output slots per input segment, one for the moved segment and one for a corner join, plus
  // one spare.
  r.out.assign(2 * c.size() + 1, Segment2D{});
  int cnt = -1;
  r.status = contourRawOffset(d, c.data(), static_cast<int>(c.size()), r.out.data(), &cnt, side, g);
  // cnt starts at -1, so if the call leaves it unset the result is empty rather than a bad size.
  r.out.resize(static_cast<std::size_t>(cnt < 0 ? 0 : cnt));
  return r;
}

TEST(ContourRawOffset, SquareOutwardsGetsChamfersTouchingTheCornerCircles) {
  const double d = 1.5;
  const std::vector<Segment2D> sq = test::square(0, 0, 10);
  const Raw r = rawOffset(sq, d, -1);
  EXPECT_EQ(r.status, kRawOffsetComplete);
  // Four moved sides plus four chamfers.
  ASSERT_EQ(r.out.size(), 8u);
  EXPECT_TRUE(test::isChained(r.out.data(), 8));
  const Pt corners[4] = {{10, 0}, {10, 10}, {0, 10}, {0, 0}};
  int chamfers = 0;
  for (const Segment2D& s : r.out) {
    const double mx = 0.5 * (s.x1 + s.x2), my = 0.5 * (s.y1 + s.y2);
    for (const Pt& c : corners) {
      // Only chamfer midpoints come this close to a corner; a moved side's midpoint, for example
      // (5, -1.5) against corner (10, 0), is about 5.2 away, more than 2d = 3.
      if (std::hypot(mx - c.x, my - c.y) < 2 * d) {
        ++chamfers;
        // A chamfer midpoint lies exactly d from its corner, so the chamfer touches the circle of
        // radius d there.
        EXPECT_NEAR(std::hypot(mx - c.x, my - c.y), d, 1e-9);
        // Square to the bisector of the corner.
        EXPECT_NEAR((s.x2 - s.x1) * (mx - c.x) + (s.y2 - s.y1) * (my - c.y), 0.0, 1e-9);
      }
    }
  }
  EXPECT_EQ(chamfers, 4);
  // The moved sides lie on the lines at distance d outside the square.
  for (const Segment2D& s : r.out) {
    // Horizontal moved sides lie at y = -1.5 or y = 11.5; vertical ones at x = -1.5 or x = 11.5.
    if (std::fabs(s.y1 - s.y2) < 1e-12) {
      EXPECT_TRUE(std::fabs(s.y1 + d) < 1e-9 || std::fabs(s.y1 - 10 - d) < 1e-9);
    }
    if (std::fabs(s.x1 - s.x2) < 1e-12) {
      EXPECT_TRUE(std::fabs(s.x1 + d) < 1e-9 || std::fabs(s.x1 - 10 - d) < 1e-9);
    }
  }
}

TEST(ContourRawOffset, SquareOutwardsInCornerModeOneGetsMiterPoints) {
  const double d = 1.5;
  const Raw r = rawOffset(test::square(0, 0, 10), d, -1, kCornerThresholdMiter);
  EXPECT_EQ(r.status, kRawOffsetComplete);
  ASSERT_EQ(r.out.size(), 4u);
  EXPECT_TRUE(test::isChained(r.out.data(), 4));
  const Pt corners[4] = {{10, 0}, {10, 10}, {0, 10}, {0, 0}};
  for (const Segment2D& s : r.out) {
    double best = 1e9;
    for (const Pt& c : corners) best = std::min(best, std::hypot(s.x2 - c.x, s.y2 - c.y));
    // Each segment ends at a miter point, for example (11.5, -1.5) for corner (10, 0), which is
    // 1.5·√2 ≈ 2.121 from it.
    EXPECT_NEAR(best, d * std::sqrt(2.0), 1e-9);
  }
}

TEST(ContourRawOffset, SquareInwardsIsTheInnerSquare) {
  const Raw r = rawOffset(test::square(0, 0, 10), 2.0, 1);
  EXPECT_EQ(r.status, kRawOffsetComplete);
  ASSERT_EQ(r.out.size(), 4u);
  EXPECT_TRUE(test::isChained(r.out.data(), 4));
  // Moving inward by 2 gives the square from 2 to 8, with area 6·6 = 36.
  EXPECT_NEAR(test::shoelaceArea(r.out.data(), 4), 36.0, 1e-9);
  for (const Segment2D& s : r.out) {
    EXPECT_TRUE(std::fabs(s.x1 - 2) < 1e-9 || std::fabs(s.x1 - 8) < 1e-9);
    EXPECT_TRUE(std::fabs(s.y1 - 2) < 1e-9 || std::fabs(s.y1 - 8) < 1e-9);
  }
}

TEST(ContourRawOffset, SingleSegmentAndOpenContourEnds) {
  // The segment has length 5 and left unit normal (-0.6, 0.8), so with d = 1 its ends move to
  // (-0.6, 0.8) and (3.4, 3.8).
  const Raw one = rawOffset(test::polyline({{0, 0}, {4, 3}}, false), 1.0, 1);
  EXPECT_EQ(one.status, kRawOffsetComplete);
  ASSERT_EQ(one.out.size(), 1u);
  EXPECT_NEAR(one.out[0].x1, -0.6, 1e-12);
  EXPECT_NEAR(one.out[0].y1, 0.8, 1e-12);
  EXPECT_NEAR(one.out[0].x2, 3.4, 1e-12);
  EXPECT_NEAR(one.out[0].y2, 3.8, 1e-12);

  // Open: no closing corner, the ends are the moved end points.
  const Raw open = rawOffset(test::polyline({{0, 0}, {10, 0}, {10, 10}}, false), 1.0, -1);
  EXPECT_EQ(open.status, kRawOffsetComplete);
  ASSERT_EQ(open.out.size(), 3u);  // moved side, chamfer, moved side
  EXPECT_NEAR(open.out.front().x1, 0.0, 1e-12);
  EXPECT_NEAR(open.out.front().y1, -1.0, 1e-12);
  EXPECT_NEAR(open.out.back().x2, 11.0, 1e-12);
  EXPECT_NEAR(open.out.back().y2, 10.0, 1e-12);
}

// One table row: the input contour, the distance, the side and the status expected from rawOffset.
struct StatusCase {
  std::string name;
  std::vector<Segment2D> contour;
  double d;
  int side;
  int status;
};

// Makes gtest print only the case name when a parameter is shown.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class RawOffsetStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(RawOffsetStatus, CornerConditions) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(rawOffset(c.contour, c.d, c.side).status, c.status);
}

// The last segment of this closed contour runs back along the first one, turned by just under the
// sine that the line intersection counts as parallel and just over the turn the join still resolves.
constexpr double kOverlapRise = 5.00000000022e-5;

// Each case is named by its name field. The same contour gives complete at d = 0.05 and a gap at d
// = 0.07, so the change of status lies between those distances.
INSTANTIATE_TEST_SUITE_P(
    Table, RawOffsetStatus,
    ::testing::Values(
        StatusCase{"exact_reversal", test::polyline({{0, 0}, {10, 0}, {0, 0}}, false), 1.0, 1, kRawOffsetFailed},
        StatusCase{"near_reversal", test::polyline({{0, 0}, {10, 0}, {0, 0.01}}, false), 1.0, 1, kRawOffsetReversal},
        StatusCase{"concave_gap_closed", test::polyline({{0, 0}, {10, 0}, {10, 0.02}}, false), 0.05, 1,
                   kRawOffsetComplete},
        StatusCase{"concave_gap_open", test::polyline({{0, 0}, {10, 0}, {10, 0.02}}, false), 0.07, 1, kRawOffsetGap},
        StatusCase{"closing_overlap",
                   {{0, 0, 10, 0}, {10, 0, 10, 3}, {10, 3, 5, kOverlapRise}, {5, kOverlapRise, 0, 0}},
                   0.5,
                   1,
                   kRawOffsetOverlap},
        StatusCase{"zero_length_segment", {{0, 0, 1, 0}, {1, 0, 1, 0}}, 0.5, 1, kRawOffsetFailed}),
    [](const ::testing::TestParamInfo<StatusCase>& p) { return p.param.name; });

TEST(ContourRawOffset, ClosedConcaveGapIsJoinedToTheEndOfThePreviousSegment) {
  const Raw r = rawOffset(test::polyline({{0, 0}, {10, 0}, {10, 0.02}}, false), 0.05, 1);
  ASSERT_EQ(r.out.size(), 2u);
  // Exact equality: the second segment starts on the very end point of the first.
  EXPECT_EQ(r.out[1].x1, r.out[0].x2);
  EXPECT_EQ(r.out[1].y1, r.out[0].y2);
}

// Open polyline of `count` segments of length `step`, each turning left by `turn` from the last.
std::vector<Segment2D> turningPolyline(int count, double step, double turn) {
  std::vector<Pt> pts = {{0, 0}};
  for (int i = 0; i < count; ++i)
    pts.push_back({pts.back().x + step * std::cos(i * turn), pts.back().y + step * std::sin(i * turn)});
  return test::polyline(pts, false);
}

// Corners that turn less than the collinear sine, and concave corners where the offset folds (the turn
// times d exceeds the segment length): every moved segment stays on the line at d from its segment.
TEST(ContourRawOffset, GentleAndFoldedCornersKeepEverySegmentAtD) {
  // For the fold case, turn times d is 0.02·2 = 0.04, more than the step of 0.015.
  const struct {
    const char* name;
    std::vector<Segment2D> contour;
    double d;
    int side;
  } cases[] = {
      {"gentle, concave side", turningPolyline(20, 1.0, 0.004), 3.0, 1},
      {"gentle, convex side", turningPolyline(20, 1.0, 0.004), 3.0, -1},
      {"fold", turningPolyline(40, 0.015, 0.02), 2.0, 1},
  };
  for (const auto& c : cases) {
    const Raw r = rawOffset(c.contour, c.d, c.side);
    EXPECT_EQ(r.status, kRawOffsetComplete) << c.name;
    // One output segment per input segment, so none of these corners adds a join segment.
    ASSERT_EQ(r.out.size(), c.contour.size()) << c.name;
    EXPECT_TRUE(test::isChained(r.out.data(), static_cast<int>(r.out.size()))) << c.name;
    for (std::size_t i = 0; i < r.out.size(); ++i) {
      const Segment2D& in = c.contour[i];
      const double len = std::hypot(in.x2 - in.x1, in.y2 - in.y1);
      // Signed distance to the left of the input segment's line.
      const auto left = [&](double x, double y) {
        // Cross product of the segment direction with the vector to the point, divided by the
        // length; positive means left.
        return ((in.x2 - in.x1) * (y - in.y1) - (in.y2 - in.y1) * (x - in.x1)) / len;
      };
      EXPECT_NEAR(left(r.out[i].x1, r.out[i].y1), c.side * c.d, 1e-9) << c.name << " segment " << i;
      EXPECT_NEAR(left(r.out[i].x2, r.out[i].y2), c.side * c.d, 1e-9) << c.name << " segment " << i;
    }
  }
}

TEST(ContourRawOffset, DropDegenerateRemovesPointLikeSegments) {
  std::vector<Segment2D> s = {{0, 0, 1, 0}, {1, 0, 1.00005, 0.00005}, {1, 0, 1, 1}, {1, 1, 1, 1}};
  // The 7e-5-long segment and the zero-length one are removed and the rest compacted in place, so
  // s[1] is now the vertical segment (1,0)-(1,1).
  EXPECT_EQ(contourDropDegenerate(s.data(), 4), 2);
  EXPECT_EQ(s[1].y2, 1.0);
}

TEST(ContourRawOffset, CornerJoinResults) {
  // Right angle turning right, offset to the left: convex for the offset.
  Segment2D a{0, 0, 10, 0}, b{10, 0, 10, -10}, j;
  // The corner join also edits a and b in place, so that a ends where j starts and b starts where
  // j ends.
  EXPECT_EQ(contourCornerJoin(&a, &b, 1.0, &j, 1, kCornerThresholdDefault), kCornerChamfer);
  EXPECT_NEAR(std::hypot(0.5 * (j.x1 + j.x2) - 10, 0.5 * (j.y1 + j.y2)), 1.0, 1e-12);
  EXPECT_EQ(a.x2, j.x1);
  EXPECT_EQ(b.x1, j.x2);
  Segment2D a2{0, 0, 10, 0}, b2{10, 0, 10, -10};
  EXPECT_EQ(contourCornerJoin(&a2, &b2, 1.0, &j, 1, kCornerThresholdMiter), kCornerMiter);
  // a moved left lies on y = 1; b heads -y, so moved left it lies on x = 11; the two lines meet at
  // (11, 1).
  EXPECT_NEAR(j.x1, 11.0, 1e-12);
  EXPECT_NEAR(j.y1, 1.0, 1e-12);
  Segment2D a3{0, 0, 10, 0}, b3{10, 0, 0, 0};
  // b runs exactly back along a, so no join can be made.
  EXPECT_EQ(contourCornerJoin(&a3, &b3, 1.0, &j, 1, kCornerThresholdDefault), kCornerFailed);
  Segment2D a4{0, 0, 0, 0}, b4{0, 0, 1, 0};
  // A zero-length a has no direction to offset, so the join fails.
  EXPECT_EQ(contourCornerJoin(&a4, &b4, 1.0, &j, 1, kCornerThresholdDefault), kCornerFailed);
}

}  // namespace
}  // namespace kx
