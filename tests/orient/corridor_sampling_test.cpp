#include "orient/corridor_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/alloc_failure.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::int32_t count(const Vec& v) { return static_cast<std::int32_t>(v.size()); }

Vec range(int n, double step = 1.0) {
  Vec t(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) t[static_cast<std::size_t>(i)] = i * step;
  return t;
}

bool inCorridor(const Vec& lower, const Vec& upper, const Vec& v) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (!(lower[i] <= v[i] && v[i] <= upper[i])) return false;
  return true;
}

// --- start and end levels -----------------------------------------------------------------------------

struct LevelCase {
  const char* name;
  Vec lower, upper;
  double start;  // expected start level
  double end;    // expected end level
};

TEST(CorridorBestLevels, TheLowestLevelOfTheLongestRunWins) {
  // End bands of 0 .. 10 give the levels 0.5, 1.0 .. 9.5.
  const std::vector<LevelCase> cases = {
      {"one wide band: the lowest level", {0, 0, 0, 0, 0}, {10, 10, 10, 10, 10}, 0.5, 0.5},
      {"the run needs a high start and a low end", {0, 6, 6, 1, 0}, {10, 10, 10, 3.2, 10}, 6.5, 1.5},
      {"levels on a limit are not inside", {0, 7.5, 0, 0, 0}, {10, 10, 10, 10, 10}, 8.0, 8.0},
      {"no level gets past sample 0 or before the last", {0, 20, 0, 20, 0}, {10, 30, 0.1, 30, 10}, 0.0, 0.0},
      {"a first band of width 0: nineteen equal levels", {5, 0, 0, 0, 0}, {5, 10, 10, 10, 10}, 5.0, 0.5},
  };
  const Vec t = range(5);
  for (const LevelCase& c : cases) {
    double level = kNaN, reach = kNaN;
    std::int32_t index = -9;
    EXPECT_EQ(corridorBestStartLevel(t.data(), c.lower.data(), c.upper.data(), 5, level, reach, index, 20), 1);
    EXPECT_EQ(level, c.start) << c.name;
    if (level == 0.0) {
      EXPECT_EQ(reach, 0.0) << c.name;
      EXPECT_EQ(index, 0) << c.name;
    } else {
      EXPECT_EQ(reach, t[static_cast<std::size_t>(index)]) << c.name;
    }
    EXPECT_EQ(corridorBestEndLevel(t.data(), c.lower.data(), c.upper.data(), 5, level, reach, index, 20), 1);
    EXPECT_EQ(level, c.end) << c.name;
    if (level == 0.0) {
      EXPECT_EQ(reach, 4.0) << c.name;
    }
  }
}

TEST(CorridorBestLevels, ParametersBelowZeroNeverBeatTheStartReachOfZero) {
  const Vec t = {-4, -3, -2, -1};
  const Vec lower(4, 0.0), upper(4, 10.0);
  double level = kNaN, reach = kNaN;
  std::int32_t index = -9;
  corridorBestStartLevel(t.data(), lower.data(), upper.data(), 4, level, reach, index, 20);
  EXPECT_EQ(level, 0.0);
  EXPECT_EQ(reach, 0.0);
}

// --- slopes -------------------------------------------------------------------------------------------

TEST(SlopeFrom, EqualSlopesKeepTheNearerSampleAndCapsHold) {
  const Vec t = {0, 1, 2, 3, 3 + 0.5e-8};
  const Vec y = {9, 1, 2, 1, 100};  // from (0, 0): slopes 1, 1, 1/3; the last is too close to t[3]
  double s = kNaN;
  EXPECT_EQ(maxSlopeFrom(t.data(), y.data(), 4, 0, 0.0, s), 1);
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(minSlopeFrom(t.data(), y.data(), 4, 0, 0.0, s), 3);
  EXPECT_EQ(s, 1.0 / 3.0);
  // From sample 3 only a sample 0.5e-8 away is left: none qualifies.
  EXPECT_EQ(maxSlopeFrom(t.data(), y.data(), 5, 3, 0.0, s), 3);
  EXPECT_EQ(s, -1000.0);
  EXPECT_EQ(minSlopeFrom(t.data(), y.data(), 5, 3, 0.0, s), 3);
  EXPECT_EQ(s, 1000.0);
  // A slope of exactly the cap is not taken.
  const Vec steep = {0, -1000, 1000};
  EXPECT_EQ(maxSlopeFrom(t.data(), steep.data(), 2, 0, 0.0, s), 0);
  EXPECT_EQ(minSlopeFrom(t.data(), steep.data(), 3, 0, 0.0, s), 1);
  EXPECT_EQ(s, -1000.0);
}

// --- inside runs --------------------------------------------------------------------------------------

TEST(CorridorInsideRun, SampleZeroMayLieOnALimitUnlessTheRunStartsThere) {
  const Vec lower(5, 0.0), upper(5, 10.0);
  struct Case {
    const char* name;
    Vec v;
    std::int32_t k;
    std::int16_t result;
    std::int32_t first, last;
  };
  const std::vector<Case> cases = {
      {"all inside", {1, 2, 3, 4, 5}, 0, 1, 0, 4},
      {"sample 0 on a limit, run from 2", {0, 2, 3, 4, 5}, 2, 1, 1, 4},
      {"sample 0 on a limit, run from 0", {0, 2, 3, 4, 5}, 0, 0, 1, -1},
      {"sample 3 on a limit", {1, 2, 3, 10, 5}, 0, 0, 0, 2},
      {"sample 1 outside, run from 3", {1, -2, 3, 4, 5}, 3, 0, 2, 4},
  };
  for (const Case& c : cases) {
    std::int32_t first = -9, last = -9;
    EXPECT_EQ(corridorInsideRun(lower.data(), upper.data(), c.v.data(), 5, c.k, first, last), c.result) << c.name;
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
  }
}

// --- Bezier curves ------------------------------------------------------------------------------------

ChainPoint bezier(const ChainPoint& p0, const ChainPoint& p1, const ChainPoint& p2, double u) {
  const double a = 1.0 - u;
  return {a * a * p0.x + 2.0 * u * a * p1.x + u * u * p2.x, a * a * p0.y + 2.0 * u * a * p1.y + u * u * p2.y};
}

// The u in [0, 1] where the curve's x equals x, for x rising from P0 over P1 to P2: the root of
// (p0 - 2 p1 + p2) u^2 + 2 (p1 - p0) u + p0 - x = 0 (in x) nearer to 0, in the form free of cancellation.
double solveU(const ChainPoint& p0, const ChainPoint& p1, const ChainPoint& p2, double x) {
  const double a = p0.x - 2.0 * p1.x + p2.x;
  const double b = 2.0 * (p1.x - p0.x);
  const double c = p0.x - x;
  const double q = -0.5 * (b + std::sqrt(std::fmax(0.0, b * b - 4.0 * a * c)));
  return q == 0.0 ? 0.0 : c / q;
}

TEST(QuadBezierAtX, EndsExactAndInnerPointsOnTheCurve) {
  const unsigned seed = 7123;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::uniform_real_distribution<double> coord(-50.0, 50.0);
  for (int trial = 0; trial < 500; ++trial) {
    // x rises from P0 over P1 to P2, so the curve is a function of x.
    const ChainPoint p0{coord(gen), coord(gen)};
    const ChainPoint p1{p0.x + 0.01 + 20.0 * u01(gen), coord(gen)};
    const ChainPoint p2{p1.x + 0.01 + 20.0 * u01(gen), coord(gen)};
    double y = kNaN;
    quadBezierAtX(p0, p1, p2, 1e-6, p0.x, y);
    ASSERT_EQ(y, p0.y) << "seed " << seed << " trial " << trial;
    quadBezierAtX(p0, p1, p2, 1e-6, p2.x, y);
    ASSERT_EQ(y, p2.y) << "seed " << seed << " trial " << trial;
    // The curve's slope lies between those of its two legs: y is off by at most that times the tolerance.
    const double maxSlope =
        std::max(std::fabs((p1.y - p0.y) / (p1.x - p0.x)), std::fabs((p2.y - p1.y) / (p2.x - p1.x)));
    for (int k = 0; k < 5; ++k) {
      const double x = p0.x + u01(gen) * (p2.x - p0.x);
      quadBezierAtX(p0, p1, p2, 1e-6, x, y);
      const double expected = bezier(p0, p1, p2, solveU(p0, p1, p2, x)).y;
      ASSERT_NEAR(y, expected, maxSlope * 1e-6 + 1e-9) << "seed " << seed << " trial " << trial << " x " << x;
    }
  }
}

TEST(QuadBezierSample, EndsAreTheControlPointsAndTooFewPointsFail) {
  const ChainPoint p0{0, 1}, p1{1, 7}, p2{3, -2};
  const Vec x = {0.0, 0.5, 1.0, 2.9};
  Vec y(4, kNaN);
  ASSERT_EQ(quadBezierSample(x.data(), 4, p0, p1, p2, y.data()), 1);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[3], -2.0);  // not the curve at 2.9: the last place takes P2
  for (int i = 1; i < 3; ++i)
    EXPECT_NEAR(y[static_cast<std::size_t>(i)],
                bezier(p0, p1, p2, solveU(p0, p1, p2, x[static_cast<std::size_t>(i)])).y, 1e-5);
  EXPECT_EQ(quadBezierSample(x.data(), 1, p0, p1, p2, y.data()), -1);
}

// --- corner rounding ----------------------------------------------------------------------------------

// A V with its corner at t = 10 (value 0), samples at the integers 0 .. 20, in a corridor from the V down
// by 1 to the V up by `above`.
struct Vee {
  Vec t = range(21);
  Vec v, lower, upper;
  explicit Vee(double above) {
    for (double x : t) {
      v.push_back(std::fabs(x - 10.0));
      lower.push_back(v.back() - 1.0);
      upper.push_back(v.back() + above);
    }
  }
};

TEST(CorridorRoundCorner, TheLargestShareWinsInAWideCorridor) {
  Vee c(100.0);
  const Vec before = c.v;
  ASSERT_EQ(corridorRoundCorner(c.t.data(), c.lower.data(), c.upper.data(), c.v.data(), 21, 0, 10, 20), 1);
  // Share 0.5: from the sample below 5 to the one at 15, i.e. from (4, 6) over (10, 0) to (15, 5).
  const ChainPoint p0{4, 6}, p1{10, 0}, p2{15, 5};
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i <= 4 || i >= 15) {
      EXPECT_EQ(c.v[i], before[i]) << i;
    } else {
      EXPECT_NEAR(c.v[i], bezier(p0, p1, p2, solveU(p0, p1, p2, c.t[i])).y, 1e-5) << i;
    }
  }
}

TEST(CorridorRoundCorner, ANarrowCorridorTakesASmallerShareOrNone) {
  // Share 0.5's curve passes 2.7 above the corner; only the smallest share stays within 1 of the V.
  Vee c(1.0);
  Vec before = c.v;
  ASSERT_EQ(corridorRoundCorner(c.t.data(), c.lower.data(), c.upper.data(), c.v.data(), 21, 0, 10, 20), 1);
  EXPECT_TRUE(inCorridor(c.lower, c.upper, c.v));
  EXPECT_GT(c.v[10], 0.0);
  // Narrower than share 0.5's curve: samples 5 and 15 keep their V values.
  EXPECT_EQ(c.v[5], before[5]);
  EXPECT_EQ(c.v[15], before[15]);

  Vee tight(0.05);
  before = tight.v;
  EXPECT_EQ(corridorRoundCorner(tight.t.data(), tight.lower.data(), tight.upper.data(), tight.v.data(), 21, 0, 10, 20),
            0);
  EXPECT_EQ(tight.v, before);
}

TEST(CorridorRoundCorner, TooFewSamplesOrAnUnorderedCornerAreNotRounded) {
  const Vec t = range(4);
  const Vec lower(4, -100.0), upper(4, 100.0);
  Vec v = {0, 5, 3, 1};
  const Vec before = v;
  // Every share spans samples 0 .. 2 only.
  EXPECT_EQ(corridorRoundCorner(t.data(), lower.data(), upper.data(), v.data(), 4, 0, 1, 3), 0);
  EXPECT_EQ(corridorRoundCorner(t.data(), lower.data(), upper.data(), v.data(), 4, 1, 1, 3), 0);
  EXPECT_EQ(corridorRoundCorner(t.data(), lower.data(), upper.data(), v.data(), 4, 0, 3, 2), 0);
  EXPECT_EQ(v, before);
  Vee c(100.0);
  const Vec vee = c.v;
  {
    test::FailingAllocations fail;
    EXPECT_EQ(corridorRoundCorner(c.t.data(), c.lower.data(), c.upper.data(), c.v.data(), 21, 0, 10, 20), 0);
  }
  EXPECT_EQ(c.v, vee);
}

// --- the walk -----------------------------------------------------------------------------------------

TEST(CorridorSamplingWalk, AStraightCorridorIsDoneInTheFirstPass) {
  // A band about the line from 2 to 8 over 0 .. 30: the first end line is the answer, no corner made.
  const Vec t = range(31, 0.5);
  auto mid = [](double x) { return 2.0 + 0.4 * x + 0.8 * std::sin(x); };
  Vec lower, upper;
  for (double x : t) {
    lower.push_back(mid(x) - 1.5);
    upper.push_back(mid(x) + 1.5);
  }
  const double ys = mid(0.0), ye = mid(15.0);
  Vec v(t.size(), kNaN);
  ASSERT_EQ(corridorSamplingWalk(t.data(), lower.data(), upper.data(), v.data(), count(t), ys, ye), 400);
  for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(v[i], ys + (ye - ys) * t[i] / 15.0, 1e-12) << i;
}

TEST(CorridorSamplingWalk, EndsWithZeroWhenTheEndIsTooCloseOrNoRunStaysInside) {
  const Vec t = {0.0, 1.0, 1.000001};
  const Vec lower = {0, 0, 5}, upper = {10, 2, 6};
  Vec v(3, kNaN);
  // From sample 1 the end lies 1e-6 away: no line can be aimed at it.
  EXPECT_EQ(corridorSamplingWalk(t.data(), lower.data(), upper.data(), v.data(), 3, 1.0, 5.5), 0);
  // A start value on its limit has no strictly inside run.
  const Vec t4 = range(4);
  const Vec lo4 = {0, 0, 20, 0}, up4 = {10, 10, 30, 10};
  Vec v4(4, kNaN);
  EXPECT_EQ(corridorSamplingWalk(t4.data(), lo4.data(), up4.data(), v4.data(), 4, 0.0, 5.0), 0);
}

// A smooth winding corridor of n samples about a sum of sines, width between minW and maxW.
void windingCorridor(std::mt19937& gen, int n, double minW, double maxW, Vec& t, Vec& lower, Vec& upper) {
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  const double a1 = 5.0 + 40.0 * u01(gen), f1 = 0.05 + 0.3 * u01(gen);
  const double a2 = 10.0 * u01(gen), f2 = 0.5 + u01(gen);
  t.clear();
  lower.clear();
  upper.clear();
  double x = 0.0;
  for (int i = 0; i < n; ++i) {
    x += 0.2 + u01(gen);
    const double mid = a1 * std::sin(f1 * x) + a2 * std::cos(f2 * x);
    const double w = minW + (maxW - minW) * (0.5 + 0.5 * std::sin(0.37 * x));
    t.push_back(x);
    lower.push_back(mid - w / 2.0);
    upper.push_back(mid + w / 2.0);
  }
}

TEST(CorridorSamplingFit, AnswerMatchesWhetherTheValuesLieInTheCorridor) {
  const unsigned seed = 71230;
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> size(3, 150);
  int fitted = 0;
  for (int trial = 0; trial < 200; ++trial) {
    Vec t, lower, upper;
    windingCorridor(gen, size(gen), 0.5, 8.0, t, lower, upper);
    Vec v(t.size(), kNaN);
    const std::int16_t r = corridorSamplingFit(t.data(), lower.data(), upper.data(), v.data(), count(t));
    ASSERT_TRUE(r == 400 || r == 0) << "seed " << seed << " trial " << trial;
    if (r == 400) {
      ++fitted;
      EXPECT_TRUE(inCorridor(lower, upper, v)) << "seed " << seed << " trial " << trial;
    }
  }
  // The walk is a heuristic, but winding corridors of this width are what it is for.
  EXPECT_GT(fitted, 100);
}

}  // namespace
}  // namespace kx
