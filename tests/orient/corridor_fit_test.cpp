#include "orient/corridor_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "orient/corridor_fit_state.h"
#include "tests/alloc_failure.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::int32_t count(const Vec& v) { return static_cast<std::int32_t>(v.size()); }

bool inCorridor(const Vec& lower, const Vec& upper, const Vec& v, std::size_t from = 0) {
  for (std::size_t i = from; i < v.size(); ++i)
    if (!(lower[i] <= v[i] && v[i] <= upper[i])) return false;
  return true;
}

// Whether the values lie on one straight line over t.
bool collinear(const Vec& t, const Vec& v) {
  const double s = (v.back() - v.front()) / (t.back() - t.front());
  for (std::size_t i = 0; i < t.size(); ++i)
    if (std::fabs(v.front() + s * (t[i] - t.front()) - v[i]) > 1e-9) return false;
  return true;
}

class CorridorFit : public ::testing::Test {
 protected:
  void TearDown() override { resetCorridorFitState(); }
};

struct Band {
  Vec t, lower, upper;
};

// A band of width 2 about the line y = slope t over t = 0, step .. (n-1) step.
Band slopedBand(int n, double slope, double step = 1.0) {
  Band b;
  for (int i = 0; i < n; ++i) {
    b.t.push_back(i * step);
    b.lower.push_back(slope * b.t.back() - 1.0);
    b.upper.push_back(slope * b.t.back() + 1.0);
  }
  return b;
}

std::int16_t fit(const Band& b, Vec& value, int keepStart = 0) {
  return freeLineFit(b.t.data(), b.lower.data(), b.upper.data(), value.data(), count(b.t), keepStart);
}

TEST_F(CorridorFit, TooFewSamplesAndTwoSamples) {
  Vec one = {7.0};
  const Vec t1 = {0.0}, lo1 = {0.0}, up1 = {1.0};
  EXPECT_EQ(freeLineFit(t1.data(), lo1.data(), up1.data(), one.data(), 1), 0);
  EXPECT_EQ(freeLineFitCorridor(t1.data(), lo1.data(), up1.data(), one.data(), 1), -1);
  EXPECT_EQ(one[0], 7.0);

  struct Case {
    const char* name;
    bool keep;
    Band band;
    Vec expected;
  };
  // Open common band 4 .. 6: the constant at 30 % of it; otherwise each sample's own middle.
  const std::vector<Case> cases = {
      {"open band", false, {{0, 1}, {2, 4}, {6, 9}}, {4.6, 4.6}},
      {"bands meet at a point", false, {{0, 1}, {2, 4}, {4, 9}}, {3.0, 6.5}},
      {"bands apart", false, {{0, 1}, {0, 5}, {1, 9}}, {0.5, 7.0}},
      {"open band, start kept", true, {{0, 1}, {2, 4}, {6, 9}}, {2.5, 6.5}},
  };
  for (const Case& c : cases) {
    Vec value = {2.5, kNaN};
    EXPECT_EQ(fit(c.band, value, c.keep ? 1 : 0), 1) << c.name;
    EXPECT_NEAR(value[0], c.expected[0], 1e-12) << c.name;
    EXPECT_NEAR(value[1], c.expected[1], 1e-12) << c.name;
  }
}

TEST_F(CorridorFit, CrossingLimitsAnswerMinusThreeAndWidthZeroPasses) {
  Band b = slopedBand(12, 0.0);
  for (double& v : b.upper) v += 50.0;  // wide everywhere ...
  b.upper[7] = b.lower[7] - 1e-9;       // ... but crossed at one sample
  Vec value(12, 3.25);
  EXPECT_EQ(fit(b, value), -3);
  EXPECT_EQ(value, Vec(12, 3.25));

  b.upper[7] = b.lower[7];  // a width of exactly 0
  const std::int16_t r = fit(b, value);
  EXPECT_GT(r, 0);
  EXPECT_TRUE(inCorridor(b.lower, b.upper, value));
  EXPECT_EQ(value[7], b.lower[7]);
}

TEST_F(CorridorFit, ConstantThenLineUnlessSwitchedOff) {
  // A constant band 0 .. 10 gives the constant at 3; with the constant off, the line through its middle.
  Band b = slopedBand(9, 0.0);
  for (double& v : b.lower) v = 0.0;
  for (double& v : b.upper) v = 10.0;
  Vec value(9, kNaN);
  EXPECT_EQ(fit(b, value), 1);
  for (double v : value) EXPECT_NEAR(v, 3.0, 1e-12);
  corridorFitState().constantFitDisabled = 1;
  EXPECT_EQ(fit(b, value), 1);
  EXPECT_EQ(value, Vec(9, 5.0));
}

TEST_F(CorridorFit, TheLineIsTakenForAtMost120FromEndToEnd) {
  // Bands of width 2 about y = s t over 0 .. 10: the line is the middle, rising 10 s. The bands that the
  // line may not take are sampled densely, so that the sampling stage has room to start.
  struct Case {
    double slope;
    bool line;
  };
  for (const Case& c : {Case{3.0, true}, Case{-12.0, true}, Case{12.0, true}, Case{12.5, false}, Case{-13.0, false}}) {
    const Band b = c.line ? slopedBand(11, c.slope) : slopedBand(201, c.slope, 0.05);
    Vec value(b.t.size(), kNaN);
    const std::int16_t r = fit(b, value);
    EXPECT_TRUE(inCorridor(b.lower, b.upper, value)) << "slope " << c.slope;
    if (c.line) {
      EXPECT_EQ(r, 1) << "slope " << c.slope;
      for (std::size_t i = 0; i < value.size(); ++i) EXPECT_EQ(value[i], c.slope * b.t[i]);
    } else {
      // The later stages answer (spline or sampling).
      EXPECT_TRUE(r == 500 || r == 400) << "slope " << c.slope << " answer " << r;
    }
  }
}

TEST_F(CorridorFit, KeptStartRulesOutConstantAndLine) {
  // Wide and straight: a constant or a line would do, but neither is taken.
  Band b = slopedBand(20, 0.5);
  for (double& v : b.upper) v += 20.0;
  Vec value(20, kNaN);
  value[0] = b.lower[0] + 3.0;
  const std::int16_t r = fit(b, value, 1);
  EXPECT_NE(r, 1);
  if (r > 0) {
    EXPECT_TRUE(inCorridor(b.lower, b.upper, value));
  }
}

TEST_F(CorridorFit, ThreeSamplesNeverTakeTheLine) {
  // Straight and narrow, without a common band: only the line stage could answer 1.
  const Band b = slopedBand(3, 5.0);
  Vec value(3, kNaN);
  const std::int16_t r = fit(b, value);
  EXPECT_NE(r, 1);
  if (r > 0) {
    EXPECT_TRUE(inCorridor(b.lower, b.upper, value));
  }
  const Band four = slopedBand(4, 5.0);
  Vec value4(4, kNaN);
  EXPECT_EQ(fit(four, value4), 1);
  EXPECT_TRUE(collinear(four.t, value4));
}

TEST_F(CorridorFit, NoMemoryAnswersMinusOneOrAFitInsideAndLeaksNothing) {
  Band b = slopedBand(40, 0.0);
  for (std::size_t i = 0; i < b.t.size(); ++i) {
    b.lower[i] = 30.0 * std::sin(0.2 * b.t[i]);
    b.upper[i] = b.lower[i] + 4.0;
  }
  Vec value(40, kNaN);
  {
    test::FailingAllocations fail;
    EXPECT_EQ(fit(b, value), -1);
  }
  // Each allocation refused in turn: a chain missing only skips a stage.
  for (int k = 0;; ++k) {
    test::RefusedAllocation refuse(k);
    Vec v(40, kNaN);
    const std::int16_t r = fit(b, v);
    if (!test::RefusedAllocation::reached()) break;
    if (r > 0) {
      EXPECT_TRUE(inCorridor(b.lower, b.upper, v)) << "refused allocation " << k;
    }
  }
}

// Random smooth corridors, now and then crossed, of zero width at a sample, or with a kept start. The
// spline stage's smoothing may move a kept start by up to its margin, 0.2 min(smallest width, 10): that
// sample is checked against the margin instead.
TEST_F(CorridorFit, AnyAnswerAboveZeroLiesInTheCorridor) {
  const unsigned seed = 81220;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::uniform_int_distribution<int> size(2, 200);
  int fitted = 0;
  int splined = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int n = size(gen);
    const double a1 = 200.0 * u01(gen), f1 = 0.01 + 0.2 * u01(gen);
    const double a2 = 10.0 * u01(gen), f2 = 0.3 + u01(gen);
    const double wide = 1.0 + 60.0 * u01(gen) * u01(gen);
    Band b;
    double x = 10.0 * (u01(gen) - 0.5);
    for (int i = 0; i < n; ++i) {
      x += 0.05 + u01(gen);
      const double mid = a1 * std::sin(f1 * x) + a2 * std::cos(f2 * x);
      const double w = wide * (0.3 + 0.7 * u01(gen));
      b.t.push_back(x);
      b.lower.push_back(mid - w / 2.0);
      b.upper.push_back(mid + w / 2.0);
    }
    const auto pick = static_cast<std::size_t>(u01(gen) * n);
    const double roll = u01(gen);
    bool crossed = false;
    if (roll < 0.15) {
      b.upper[pick] = b.lower[pick] - 0.01 * u01(gen) - 1e-12;
      crossed = true;
    } else if (roll < 0.25) {
      b.upper[pick] = b.lower[pick];
    }
    const bool keep = u01(gen) < 0.3;
    Vec value(b.t.size(), kNaN);
    value.at(0) = b.lower[0] + u01(gen) * (b.upper[0] - b.lower[0]);
    const Vec before = value;
    const std::int16_t r = fit(b, value, keep ? 1 : 0);
    SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial) + " n " + std::to_string(n) +
                 (keep ? " kept start" : ""));
    ASSERT_TRUE(r == 1 || r == 500 || r == 400 || r == 0 || r == -3) << r;
    EXPECT_EQ(r == -3, crossed);
    if (r == -3) {
      EXPECT_EQ(value[0], before[0]);
      for (std::size_t i = 1; i < value.size(); ++i) EXPECT_TRUE(std::isnan(value[i]));
    }
    if (r > 0) {
      ++fitted;
      if (r == 500) ++splined;
      if (keep && r == 500) {
        double narrowest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < value.size(); ++i) narrowest = std::min(narrowest, b.upper[i] - b.lower[i]);
        EXPECT_LE(std::fabs(value[0] - before[0]), 0.2 * std::min(narrowest, 10.0) * (1.0 + 1e-12));
        EXPECT_TRUE(inCorridor(b.lower, b.upper, value, 1));
      } else {
        EXPECT_TRUE(inCorridor(b.lower, b.upper, value));
      }
      if (keep && n == 2) {
        EXPECT_EQ(value[0], before[0]);
      }
    }
  }
  EXPECT_GT(fitted, 100);
  EXPECT_GT(splined, 20);
}

}  // namespace
}  // namespace kx
