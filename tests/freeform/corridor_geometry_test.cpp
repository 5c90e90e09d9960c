#include "freeform/corridor_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kx {
namespace {

using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::int32_t count(const Vec& v) { return static_cast<std::int32_t>(v.size()); }

Vec range(int n) {
  Vec t;
  for (int i = 0; i < n; ++i) t.push_back(i);
  return t;
}

// --- planar tests ---------------------------------------------------------------------------------------

TEST(FreeFormPlanar, TurnSideComparesTheSineWithTheTolerance) {
  const struct {
    const char* name;
    double ax, ay, bx, by, tol;
    int side;
  } cases[] = {
      // (1, 0) to (1, 0.01): a sine of 0.0099995.
      {"small left turn within a coarse tolerance", 1, 0, 1, 0.01, 0.05, 0},
      {"small left turn beyond a fine tolerance", 1, 0, 1, 0.01, 0.005, 1},
      {"small right turn beyond a fine tolerance", 1, 0, 1, -0.01, 0.005, -1},
      {"lengths do not matter", 100, 0, 0.001, 0.00001, 0.005, 1},
      {"a short first vector", 1e-7, 0, 0, 1, 0.0, 0},
      {"a short second vector", 1, 0, 0, 1e-7, 0.0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(turnSide2D(c.ax, c.ay, c.bx, c.by, c.tol), c.side) << c.name;
}

TEST(FreeFormPlanar, ReversedVectorsGiveNoTurnWithAnyPositiveTolerance) {
  // The sine of opposite vectors is exactly 0.
  EXPECT_EQ(turnSide2D(1, 0, -1, 0, 1e-12), 0);
}

TEST(FreeFormPlanar, LineIntersectionMeetsBothLinesOrReportsParallel) {
  const struct {
    const char* name;
    double p[8];
    double tol;
    int result;
  } cases[] = {
      {"crossing diagonals", {0, 0, 2, 2, 0, 2, 2, 0}, 1e-6, 1},
      {"outside both segments", {0, 0, 1, 0.5, 5, 0, 5, 1}, 1e-6, 1},
      {"vertical and horizontal", {3, -1, 3, 1, 0, 7, 1, 7}, 1e-6, 1},
      {"parallel", {0, 0, 1, 1, 0, 1, 1, 2}, 1e-6, 0},
      {"identical lines", {0, 0, 1, 1, 2, 2, 3, 3}, 1e-6, 0},
      // det = 0.01: crossing lines the caller declares too nearly parallel.
      {"below the caller's determinant tolerance", {0, 0, 1, 0, 0, 1, 1, 1.01}, 0.1, 0},
  };
  for (const auto& c : cases) {
    const double* p = c.p;
    double x = kNaN, y = kNaN;
    ASSERT_EQ(lineIntersect2D(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], c.tol, x, y), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_TRUE(std::isnan(x) && std::isnan(y)) << c.name;
      continue;
    }
    // The point lies on both lines: both cross products vanish.
    const double on12 = (p[2] - p[0]) * (y - p[1]) - (p[3] - p[1]) * (x - p[0]);
    const double on34 = (p[6] - p[4]) * (y - p[5]) - (p[7] - p[5]) * (x - p[4]);
    EXPECT_NEAR(on12, 0.0, 1e-12) << c.name;
    EXPECT_NEAR(on34, 0.0, 1e-12) << c.name;
  }
  double x = 0, y = 0;
  ASSERT_EQ(lineIntersect2D(0, 0, 2, 2, 0, 2, 2, 0, 1e-6, x, y), 1);
  EXPECT_DOUBLE_EQ(x, 1.0);
  EXPECT_DOUBLE_EQ(y, 1.0);
}

TEST(FreeFormPlanar, PointLineDistanceMeasuresToTheLineOrToB) {
  const struct {
    const char* name;
    double px, py, ax, ay, bx, by, distance;
  } cases[] = {
      {"above the line", 1, 1, 0, 0, 2, 0, 1.0},
      {"beyond B: the line, not the segment", 5, -1, 0, 0, 2, 0, 1.0},
      {"on the line", 7, 7, 1, 1, 2, 2, 0.0},
      {"slanted line", 0, 2, 0, 0, 1, 1, std::sqrt(2.0)},
      // A line of length 5e-7 has no direction: measured to B, not to A.
      {"degenerate line measures to B", 3, 4, 0, 0, 5e-7, 0, std::hypot(3 - 5e-7, 4)},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(pointLineDistance2D(c.px, c.py, c.ax, c.ay, c.bx, c.by), c.distance, 1e-14) << c.name;
  EXPECT_NE(pointLineDistance2D(3, 4, 0, 0, 5e-7, 0), 5.0);
}

TEST(FreeFormPlanar, SegmentInsideCorridorKeepsTheMarginInclusive) {
  const Vec t = range(4), lower(4, 0.0), upper(4, 2.0);
  const struct {
    const char* name;
    double x0, y0, x1, y1, margin;
    int inside;
  } cases[] = {
      {"on the upper margin", 0, 1.5, 3, 1.5, 0.5, 1},
      {"on the lower margin", 0, 0.5, 3, 0.5, 0.5, 1},
      {"just past the upper margin", 0, 1.5000001, 3, 1.5000001, 0.5, 0},
      {"rising through the margin at sample 3", 0, 1.0, 3, 1.6, 0.5, 0},
      {"rising, ending at the margin", 0, 1.0, 3, 1.5, 0.5, 1},
      {"no sample in the x range", 1.2, 5.0, 1.8, 5.0, 0.5, 1},
      {"vertical segment inside", 2, 0.6, 2, 1.4, 0.5, 1},
      {"vertical segment reaching past the margin", 2, 0.6, 2, 1.9, 0.5, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(segmentInsideCorridor(c.x0, c.y0, c.x1, c.y1, t.data(), lower.data(), upper.data(), 4, c.margin),
              c.inside)
        << c.name;
}

TEST(FreeFormPlanar, WidthStatsOverAllSamples) {
  const Vec lower = {1, -1, 3}, upper = {5, 1, 5};  // widths 4, 2, 2
  double lo = kNaN, hi = kNaN, mean = kNaN;
  ASSERT_EQ(corridorWidthStats(lower.data(), upper.data(), 3, lo, hi, mean), 1);
  EXPECT_EQ(lo, 2.0);
  EXPECT_EQ(hi, 4.0);
  EXPECT_DOUBLE_EQ(mean, 8.0 / 3.0);

  double untouched = 7.0;
  EXPECT_EQ(corridorWidthStats(lower.data(), upper.data(), 0, untouched, untouched, untouched), 0);
  EXPECT_EQ(untouched, 7.0);
}

// --- pinch scan -----------------------------------------------------------------------------------------

Vec reversed(Vec v) { return Vec(v.rbegin(), v.rend()); }

TEST(FreeFormPinchScan, FindsWhereTheBandClosesAndTheLevelThatHeld) {
  const struct {
    const char* name;
    Vec lower, upper;
    double margin;
    int pinched;
    std::int32_t index;  // from the start
    double value;
    double lowMax, upMin;
  } cases[] = {
      // Both bounds change last at sample 2: the upper minimum holds.
      {"both change at the pinch", {0, 1, 3}, {4, 4, 2}, 0.0, 1, 2, 2.0, 3.0, 2.0},
      // The lower bound rose at sample 1, the upper fell at sample 2: the lower maximum held.
      {"lower rose first", {0, 3, 3}, {5, 5, 2}, 0.0, 1, 2, 3.0, 3.0, 2.0},
      // The upper bound fell at sample 1, the lower rose at sample 2: the upper minimum held.
      {"upper fell first", {0, 0, 4}, {5, 3, 5}, 0.0, 1, 2, 3.0, 4.0, 3.0},
      {"the margin closes it", {0, 1, 1}, {4, 2.9, 3}, 1.0, 1, 1, 1.9, 2.0, 1.9},
      {"open band", {0, 1, 0}, {4, 3, 4}, 0.0, 0, -1, kNaN, 1.0, 3.0},
      // A band already closed at the first sample is not swept.
      {"closed at the first sample", {0, 0, 0}, {1, 1, 1}, 0.6, 0, -1, kNaN, 0.6, 0.4},
  };
  for (const auto& c : cases) {
    const std::int32_t n = count(c.lower);
    const Vec t = range(n);
    for (int fromEnd = 0; fromEnd < 2; ++fromEnd) {
      // From the end the same corridor mirrored must give the mirrored answer.
      const Vec lo = fromEnd ? reversed(c.lower) : c.lower, up = fromEnd ? reversed(c.upper) : c.upper;
      double lowMax = kNaN, upMin = kNaN, value = kNaN;
      std::int32_t index = -9;
      EXPECT_EQ(corridorPinchScan(t.data(), lo.data(), up.data(), n, fromEnd, c.margin, lowMax, upMin, value, index),
                c.pinched)
          << c.name << " fromEnd " << fromEnd;
      EXPECT_EQ(index, c.pinched && fromEnd ? n - 1 - c.index : c.index) << c.name << " fromEnd " << fromEnd;
      EXPECT_DOUBLE_EQ(lowMax, c.lowMax) << c.name << " fromEnd " << fromEnd;
      EXPECT_DOUBLE_EQ(upMin, c.upMin) << c.name << " fromEnd " << fromEnd;
      if (c.pinched)
        EXPECT_EQ(value, c.value) << c.name << " fromEnd " << fromEnd;
      else
        EXPECT_TRUE(std::isnan(value)) << c.name << " fromEnd " << fromEnd;
    }
  }
}

// --- tangent line ---------------------------------------------------------------------------------------

constexpr double kUnwritten = -999.0;

struct LineRun {
  int result;
  double hitValue = kNaN;
  std::int32_t hitIndex = -9, side = -9;
  Vec values;
};

LineRun walk(const Vec& t, const Vec& lower, const Vec& upper, double margin, double y0, Vec dir, std::int32_t s,
             std::int32_t e) {
  LineRun r;
  r.values.assign(t.size(), kUnwritten);
  r.result = corridorTangentLine(t.data(), lower.data(), upper.data(), r.values.data(), margin, y0, dir.data(), s, e,
                                 r.hitValue, r.hitIndex, r.side);
  return r;
}

// The values a walk must leave: the line y0 + (t - t[s]) * slope from s to hit, the rest unwritten.
void expectLineWritten(const LineRun& r, const Vec& t, std::int32_t s, std::int32_t hit, double y0, double slope) {
  for (std::int32_t j = 0; j < count(t); ++j) {
    const bool onRun = (j - s) * (hit - s) >= 0 && std::abs(j - s) <= std::abs(hit - s);
    const auto k = static_cast<std::size_t>(j);
    if (onRun)
      EXPECT_DOUBLE_EQ(r.values[k], y0 + (t[k] - t[static_cast<std::size_t>(s)]) * slope) << "sample " << j;
    else
      EXPECT_EQ(r.values[k], kUnwritten) << "sample " << j;
  }
}

TEST(FreeFormTangentLine, AVerticalLineMovesTheStartValueOntoAMargin) {
  const Vec t = range(3), lower(3, 0.0), upper(3, 10.0);
  LineRun down = walk(t, lower, upper, 1.0, 5.0, {0.0, 1.0}, 0, 2);
  EXPECT_EQ(down.result, 1);
  EXPECT_EQ(down.hitIndex, 0);
  EXPECT_EQ(down.side, 0);
  EXPECT_EQ(down.hitValue, 1.0);
  EXPECT_EQ(down.values, (Vec{1.0, kUnwritten, kUnwritten}));

  // Within the margin of the lower limit: the upper margin instead.
  LineRun up = walk(t, lower, upper, 1.0, 0.5, {1e-9, -1.0}, 0, 2);
  EXPECT_EQ(up.result, 1);
  EXPECT_EQ(up.side, 1);
  EXPECT_EQ(up.hitValue, 9.0);
  EXPECT_EQ(up.values[0], 9.0);
}

TEST(FreeFormTangentLine, ALineThatNeverLeavesRunsToTheEnd) {
  const Vec t = range(6), lower(6, 0.0), upper(6, 2.0);
  // Horizontal on lower + margin in a parallel corridor.
  const LineRun r = walk(t, lower, upper, 0.5, 0.5, {1.0, 0.0}, 0, 5);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.hitIndex, 5);
  EXPECT_EQ(r.hitValue, 0.5);
  expectLineWritten(r, t, 0, 5, 0.5, 0.0);

  // Stopping at an earlier e leaves the later samples alone.
  const LineRun shorter = walk(t, lower, upper, 0.5, 1.0, {2.0, 0.2}, 1, 3);
  EXPECT_EQ(shorter.result, 0);
  EXPECT_EQ(shorter.hitIndex, 3);
  EXPECT_DOUBLE_EQ(shorter.hitValue, 1.2);
  expectLineWritten(shorter, t, 1, 3, 1.0, 0.1);
}

TEST(FreeFormTangentLine, ALineThatLeavesStepsBackUntilItKeepsTheMargin) {
  const Vec t = range(7);
  {
    // y = 5 - t leaves the bottom (0) after sample 5 (on the limit is still inside); samples 5 and 4
    // lie closer than 1.5 to it, sample 3 does not.
    const Vec lower(7, 0.0), upper(7, 10.0);
    const LineRun r = walk(t, lower, upper, 1.5, 5.0, {1.0, -1.0}, 0, 6);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.side, 0);
    EXPECT_EQ(r.hitIndex, 3);
    EXPECT_DOUBLE_EQ(r.hitValue, 2.0);
    expectLineWritten(r, t, 0, 3, 5.0, -1.0);
  }
  {
    // Backwards from sample 6: y = 6 - t rises to the top (3) at sample 3 and leaves at 2; stepping back
    // towards 6, sample 4 keeps 0.5.
    const Vec lower(7, -10.0), upper(7, 3.0);
    const LineRun r = walk(t, lower, upper, 0.5, 0.0, {-1.0, 1.0}, 6, 0);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.side, 1);
    EXPECT_EQ(r.hitIndex, 4);
    EXPECT_DOUBLE_EQ(r.hitValue, 2.0);
    expectLineWritten(r, t, 6, 4, 0.0, -1.0);
  }
  {
    // Leaves at sample 1 and no sample back to s keeps the margin: 0 at s.
    const Vec lower(3, 0.0), upper(3, 1.0);
    const LineRun r = walk(range(3), lower, upper, 0.6, 0.5, {1.0, 1.0}, 0, 2);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.side, 1);
    EXPECT_EQ(r.hitIndex, 0);
    EXPECT_EQ(r.hitValue, 0.5);
    expectLineWritten(r, range(3), 0, 0, 0.5, 1.0);
  }
}

TEST(FreeFormTangentLine, RefusesAStartOutsideAShortDirectionOrAnEndBehind) {
  const Vec t = range(4), lower(4, 0.0), upper(4, 2.0);
  const struct {
    const char* name;
    double y0;
    Vec dir;
    std::int32_t s, e;
  } cases[] = {
      {"start above the upper limit", 2.01, {1, 0}, 0, 3},      {"start below the lower limit", -0.01, {1, 0}, 0, 3},
      {"direction shorter than 1e-5", 1.0, {5e-6, 5e-6}, 0, 3}, {"end behind a forward line", 1.0, {1, 0}, 2, 0},
      {"end behind a backward line", 1.0, {-1, 0}, 1, 3},
  };
  for (const auto& c : cases) {
    const LineRun r = walk(t, lower, upper, 0.1, c.y0, c.dir, c.s, c.e);
    EXPECT_EQ(r.result, -1) << c.name;
    EXPECT_EQ(r.values, Vec(4, kUnwritten)) << c.name;
  }
  // The limits themselves are allowed starts.
  EXPECT_EQ(walk(t, lower, upper, 0.0, 2.0, {1, 0}, 0, 3).result, 0);
}

}  // namespace
}  // namespace kx
