#include "orient/corridor_spline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "orient/corridor_fit_state.h"
#include "tests/alloc_failure.h"
#include "tests/orient/taut_string.h"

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

struct Band {
  Vec t, lower, upper;
};

// A winding corridor: width between w and 2w about a sum of two sines, uneven steps about `step`.
Band windingBand(std::mt19937& gen, int n, double width, double step = 1.0) {
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  const double a1 = 5.0 + 40.0 * u01(gen), f1 = 0.02 + 0.1 * u01(gen);
  const double a2 = 5.0 * u01(gen), f2 = 0.2 + 0.3 * u01(gen);
  const double phase = 6.0 * u01(gen);
  Band b;
  double x = 0.0;
  for (int i = 0; i < n; ++i) {
    x += step * (0.5 + u01(gen));
    const double mid = a1 * std::sin(f1 * x + phase) + a2 * std::cos(f2 * x);
    const double w = width * (1.0 + u01(gen));
    b.t.push_back(x);
    b.lower.push_back(mid - w / 2.0);
    b.upper.push_back(mid + w / 2.0);
  }
  return b;
}

// The axis scale of the length fit: its smallest step becomes 10.
double axisScale(const Vec& t) {
  double hmin = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < t.size(); ++i) hmin = std::min(hmin, t[i] - t[i - 1]);
  return 10.0 / hmin;
}

using taut::polylineLength;
using taut::tautStringLength;

class CorridorSpline : public ::testing::Test {
 protected:
  void TearDown() override { resetCorridorFitState(); }
};

// The start sequence and the corridor of one length fit.
struct LengthCase {
  Band b;
  Vec out;  // ends set, interior NaN: the fit must not read it
};

LengthCase randomCase(std::mt19937& gen, int maxN) {
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  const int n = 3 + static_cast<int>((maxN - 3) * u01(gen));
  LengthCase c{windingBand(gen, n, 1.0 + 20.0 * u01(gen)), {}};
  c.out.assign(c.b.t.size(), kNaN);
  c.out.front() = c.b.lower.front() + u01(gen) * (c.b.upper.front() - c.b.lower.front());
  c.out.back() = c.b.lower.back() + u01(gen) * (c.b.upper.back() - c.b.lower.back());
  return c;
}

std::int16_t lengthFit(const Band& b, Vec& out, std::int16_t keepStart, std::int32_t* iterations = nullptr) {
  return corridorMinLengthFit(b.t.data(), b.lower.data(), b.upper.data(), out.data(), count(out), keepStart,
                              iterations);
}

// With both ends fixed the fit is the shortest path through the corridor on the scaled axis: the taut
// string that the funnel method finds independently. In every mode of the switches.
TEST_F(CorridorSpline, LengthFitIsTheTautStringOnTheScaledAxis) {
  const unsigned seed = 14083;
  std::mt19937 gen(seed);
  struct Mode {
    const char* name;
    std::int16_t centring;
    std::int32_t skipBisection;
    int maxN;
  };
  for (const Mode& mode : {Mode{"default", 0, 0, 400}, Mode{"midline start", 0, 1, 400}, Mode{"centring", 1, 0, 120}}) {
    corridorFitState().lengthFitCentring = mode.centring;
    corridorFitState().lengthFitSkipBisection = mode.skipBisection;
    int converged = 0;
    for (int trial = 0; trial < 60; ++trial) {
      LengthCase c = randomCase(gen, mode.maxN);
      std::int32_t iterations = 0;
      const std::int16_t r = lengthFit(c.b, c.out, 1, &iterations);
      SCOPED_TRACE(std::string(mode.name) + " seed " + std::to_string(seed) + " trial " + std::to_string(trial) +
                   " n " + std::to_string(c.out.size()));
      ASSERT_EQ(r, 1);
      EXPECT_TRUE(inCorridor(c.b.lower, c.b.upper, c.out));
      if (iterations >= 100) continue;
      ++converged;
      const double s = axisScale(c.b.t);
      Vec x(c.b.t.size());
      for (std::size_t i = 0; i < x.size(); ++i) x[i] = s * c.b.t[i];
      const double taut = tautStringLength(x, c.b.lower, c.b.upper, c.out.front(), c.out.back());
      const double length = polylineLength(x, c.out);
      EXPECT_GE(length, taut * (1.0 - 1e-12));
      EXPECT_LE(length, taut * (1.0 + 1e-3));
    }
    EXPECT_GT(converged, 50) << mode.name;
  }
}

TEST_F(CorridorSpline, KeptStartStaysExactlyOtherwiseOnlyTheEnd) {
  std::mt19937 gen(2031);
  for (std::int16_t keep : {std::int16_t{1}, std::int16_t{0}}) {
    for (int trial = 0; trial < 20; ++trial) {
      LengthCase c = randomCase(gen, 80);
      const double first = c.out.front(), last = c.out.back();
      if (keep == 0) c.out.front() = kNaN;  // a free first value is not read
      ASSERT_EQ(lengthFit(c.b, c.out, keep), 1) << "keep " << keep << " trial " << trial;
      EXPECT_EQ(c.out.back(), last);
      if (keep == 1) {
        EXPECT_EQ(c.out.front(), first);
      }
      EXPECT_TRUE(inCorridor(c.b.lower, c.b.upper, c.out)) << "keep " << keep << " trial " << trial;
    }
  }
}

// The parameter axis is scaled to a smallest step of 10: a corridor over 64 t gives the same fit, bit for
// bit, as over t. A smallest step of 1e-10 cannot be scaled that way: it is scaled by 1000 and the segment
// across it, of squared length 1e-14 with equal values, is degenerate, so the fit fails.
TEST_F(CorridorSpline, ParameterAxisScaledToASmallestStepOf10) {
  std::mt19937 gen(7140);
  for (int trial = 0; trial < 10; ++trial) {
    LengthCase c = randomCase(gen, 150);
    Band wide = c.b;
    for (double& x : c.b.t) x = 0.5 * std::round(x / 0.5);  // steps of 0.5 and more
    for (std::size_t i = 0; i < c.b.t.size(); ++i) wide.t[i] = 64.0 * c.b.t[i];
    Vec out2 = c.out;
    ASSERT_EQ(lengthFit(c.b, c.out, 1), 1);
    ASSERT_EQ(lengthFit(wide, out2, 1), 1);
    EXPECT_EQ(c.out, out2) << "trial " << trial;
  }

  const Band tiny = {{0.0, 1.0, 1.0 + 1e-10}, {-10.0, -10.0, -10.0}, {10.0, 10.0, 10.0}};
  Vec start = {0.0, 5.0, 5.0};
  Vec out = {0.0, kNaN, 5.0};
  corridorMinLengthFitSetPreset(start.data());
  EXPECT_EQ(lengthFit(tiny, out, 1), 0);
  EXPECT_TRUE(std::isnan(out[1]));  // a failed fit writes nothing
  corridorMinLengthFitClearPreset();
  EXPECT_EQ(corridorFitState().lengthFitPreset, nullptr);
}

// The preset start sequence is the working sequence, written in place; one outside the bounds at a free
// sample makes the fit fail at once, and the stage with it.
TEST_F(CorridorSpline, PresetStartSequence) {
  std::mt19937 gen(10103);
  LengthCase c = randomCase(gen, 60);
  const std::size_t n = c.out.size();
  Vec preset(n);
  for (std::size_t i = 0; i < n; ++i) preset[i] = 0.3 * c.b.lower[i] + 0.7 * c.b.upper[i];
  corridorMinLengthFitSetPreset(preset.data());
  ASSERT_EQ(lengthFit(c.b, c.out, 1), 1);
  for (std::size_t i = 1; i < n; ++i) EXPECT_EQ(preset[i], c.out[i]) << i;

  // Outside the narrowed bounds at sample 1: the stage fails in the length fit's first iteration.
  for (std::size_t i = 0; i < n; ++i) preset[i] = (c.b.lower[i] + c.b.upper[i]) / 2.0;
  preset[1] = c.b.lower[1] + 1e-3;
  Vec out(n, kNaN);
  out.front() = preset.front();
  out.back() = preset.back();
  CorridorSplineStats stats;
  EXPECT_EQ(corridorSplineStage(c.b.t.data(), c.b.lower.data(), c.b.upper.data(), out.data(), count(out), 1, &stats),
            0);
  EXPECT_EQ(stats.lengthIterations, 1);
  EXPECT_EQ(stats.smoothIterations, 0);
  for (std::size_t i = 1; i + 1 < n; ++i) EXPECT_TRUE(std::isnan(out[i]));
}

// The end rule: within the bounds, or the worst violation at a fixed end, answers 1. The upper side is
// judged first, so an end above its bound answers 1 whatever lies below; then the lower side alone.
TEST_F(CorridorSpline, EndRule) {
  struct Case {
    const char* name;
    Vec out;
    std::int16_t keep;
    std::int16_t result;
  };
  const Vec lower(5, 0.0), upper(5, 1.0);
  const std::vector<Case> cases = {
      {"inside, bounds included", {0.0, 0.5, 1.0, 0.5, 0.0}, 0, 1},
      {"above at the last sample", {0.5, 0.5, 0.5, 0.5, 1.5}, 0, 1},
      {"below at the last sample", {0.5, 0.5, 0.5, 0.5, -0.5}, 0, 1},
      {"above at a kept start", {1.5, 0.5, 0.5, 0.5, 0.5}, 1, 1},
      {"below at a kept start", {-0.5, 0.5, 0.5, 0.5, 0.5}, 1, 1},
      {"above at a free start", {1.5, 0.5, 0.5, 0.5, 0.5}, 0, 0},
      {"below at a free start", {-0.5, 0.5, 0.5, 0.5, 0.5}, 0, 0},
      {"above inside", {0.5, 0.5, 1.5, 0.5, 0.5}, 1, 0},
      {"below inside", {0.5, 0.5, -0.5, 0.5, 0.5}, 1, 0},
      {"the end above outweighs a value below inside", {0.5, -0.5, 0.5, 0.5, 1.5}, 0, 1},
      {"the end below outweighs a value above inside", {0.5, 1.5, 0.5, 0.5, -0.5}, 0, 1},
      {"above inside, below inside", {0.5, 1.5, -0.5, 0.5, 0.5}, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(corridorLengthFitJudge(lower.data(), upper.data(), c.out.data(), 5, c.keep), c.result) << c.name;

  // Through the fit: a last value above its bound is kept and judged 1.
  const Band b = {{0, 1, 2, 3, 4}, lower, upper};
  Vec out = {0.5, kNaN, kNaN, kNaN, 1.5};
  EXPECT_EQ(lengthFit(b, out, 1), 1);
  EXPECT_EQ(out.back(), 1.5);
}

// Two samples with both fixed leave nothing to iterate: the end rule judges them as they are.
TEST_F(CorridorSpline, TwoFixedSamplesAreOnlyJudged) {
  const Band b = {{0.0, 1.0}, {0.0, 0.0}, {1.0, 1.0}};
  struct Case {
    Vec out;
    std::int16_t keep;
    std::int16_t result;
  };
  for (const Case& c :
       {Case{{0.2, 0.7}, 1, 1}, Case{{0.2, 1.7}, 1, 1}, Case{{-0.2, 0.7}, 1, 1}, Case{{kNaN, 0.7}, 0, 1}}) {
    Vec out = c.out;
    std::int32_t iterations = -1;
    EXPECT_EQ(lengthFit(b, out, c.keep, &iterations), c.result);
    if (c.keep == 1) {
      EXPECT_EQ(iterations, 0);
    }
    EXPECT_EQ(out[1], c.out[1]);
  }
  Vec one = {0.5};
  EXPECT_EQ(corridorMinLengthFit(b.t.data(), b.lower.data(), b.upper.data(), one.data(), 1, 1), 0);
  Vec two = {0.2, 0.7};
  EXPECT_EQ(corridorSplineStage(b.t.data(), b.lower.data(), b.upper.data(), two.data(), 2, 1), 0);
  EXPECT_EQ(two, (Vec{0.2, 0.7}));
}

TEST_F(CorridorSpline, ShrinkTakesAShareOfTheNarrowestWidthAtMost10) {
  struct Case {
    const char* name;
    Vec lower, upper;
    double frac;
    std::int16_t result;
    double delta;
  };
  const std::vector<Case> cases = {
      {"smallest width 30", {0, 5, -3}, {30, 50, 40}, 0.2, 0, 2.0},
      {"constant width 1", {0, 2, 4}, {1, 3, 5}, 0.2, 0, 0.2},
      {"largest share", {0, 2, 4}, {1, 3, 5}, 0.5, 0, 0.5},
      {"share too small", {0, 2, 4}, {1, 3, 5}, 0.005, -1, 0.0},
      {"share too large", {0, 2, 4}, {1, 3, 5}, 0.6, -1, 0.0},
  };
  for (const Case& c : cases) {
    Vec lo = c.lower, up = c.upper;
    double delta = 0.0;
    EXPECT_EQ(corridorShrink(lo.data(), up.data(), count(lo), c.frac, delta), c.result) << c.name;
    EXPECT_NEAR(delta, c.delta, 1e-15) << c.name;
    for (std::size_t i = 0; i < lo.size(); ++i) {
      EXPECT_EQ(lo[i], c.lower[i] + delta) << c.name;
      EXPECT_EQ(up[i], c.upper[i] - delta) << c.name;
    }
  }
}

// Width 1 everywhere: the stage fits the shortest path through the corridor narrowed by 0.2 on each
// side, then smooths it within 0.2, so the result lies in the corridor and within 0.2 of that path.
TEST_F(CorridorSpline, StageStaysWithinItsMarginOfTheShortestPath) {
  std::mt19937 gen(7122);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  int smoothed = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const int n = 3 + static_cast<int>(300 * u01(gen));
    Band b = windingBand(gen, n, 1.0);
    for (std::size_t i = 0; i < b.t.size(); ++i) b.upper[i] = b.lower[i] + 1.0;
    for (std::int16_t keep : {std::int16_t{0}, std::int16_t{1}}) {
      Vec out(b.t.size(), kNaN);
      out.front() = b.lower.front() + 0.5;
      out.back() = b.lower.back() + 0.5;
      Band narrowed = b;
      double delta = 0.0;
      ASSERT_EQ(corridorShrink(narrowed.lower.data(), narrowed.upper.data(), n, 0.2, delta), 0);
      ASSERT_NEAR(delta, 0.2, 1e-12);
      Vec path = out;
      ASSERT_EQ(lengthFit(narrowed, path, keep), 1);
      CorridorSplineStats stats;
      const std::int16_t r =
          corridorSplineStage(b.t.data(), b.lower.data(), b.upper.data(), out.data(), count(out), keep, &stats);
      SCOPED_TRACE("trial " + std::to_string(trial) + " n " + std::to_string(n) + " keep " + std::to_string(keep));
      ASSERT_TRUE(r == 1 || r == 0) << r;
      EXPECT_GT(stats.lengthIterations, 0);
      EXPECT_GT(stats.smoothIterations, 0);
      if (r != 1) continue;
      ++smoothed;
      EXPECT_TRUE(inCorridor(b.lower, b.upper, out));
      for (std::size_t i = 0; i < out.size(); ++i) EXPECT_LE(std::fabs(out[i] - path[i]), delta + 1e-12) << i;
    }
  }
  EXPECT_GT(smoothed, 40);
}

// The centring mode's dense inverse is formed only up to its bound of free values; above it the
// direction fails as a failed inversion would, and the start sequence is judged as it is. (At the bound a
// start value on its bound ends the fit before the first inversion, which would take long here.)
TEST_F(CorridorSpline, CentringInverseOnlyUpToItsBound) {
  std::mt19937 gen(2048);
  corridorFitState().lengthFitCentring = 1;
  static std::size_t largest = 0;
  for (std::int32_t free : {kLengthFitCentringMaxFree, kLengthFitCentringMaxFree + 1}) {
    const bool within = free <= kLengthFitCentringMaxFree;
    const Band b = windingBand(gen, free + 2, 10.0);
    Vec out(b.t.size(), kNaN);
    out.at(0) = (b.lower.front() + b.upper.front()) / 2.0;
    out.at(out.size() - 1) = (b.lower.back() + b.upper.back()) / 2.0;
    Vec preset(b.t.size());
    for (std::size_t i = 0; i < preset.size(); ++i) preset[i] = (b.lower[i] + b.upper[i]) / 2.0;
    preset.at(1) = b.lower[1];
    if (within) corridorMinLengthFitSetPreset(preset.data());
    largest = 0;
    setAllocationHook([](std::size_t bytes) {
      largest = std::max(largest, bytes);
      return true;
    });
    std::int32_t iterations = 0;
    const std::int16_t r = lengthFit(b, out, 1, &iterations);
    setAllocationHook(nullptr);
    corridorMinLengthFitClearPreset();
    const auto dense = static_cast<std::size_t>(free) * static_cast<std::size_t>(free) * sizeof(double);
    EXPECT_EQ(r, 1) << free;
    EXPECT_EQ(iterations, 1) << free;
    if (within) {
      EXPECT_EQ(largest, dense) << free;
    } else {
      EXPECT_LT(largest, dense) << free;
    }
  }
}

// Dumps go to the empty hook and change nothing.
TEST_F(CorridorSpline, DumpSwitchChangesNothing) {
  std::mt19937 gen(3);
  for (int trial = 0; trial < 5; ++trial) {
    LengthCase c = randomCase(gen, 50);
    Vec quiet = c.out;
    corridorFitState().lengthFitDump = 0;
    const std::int16_t r0 = lengthFit(c.b, quiet, 0);
    corridorFitState().lengthFitDump = 1;
    const std::int16_t r1 = lengthFit(c.b, c.out, 0);
    EXPECT_EQ(r0, r1);
    EXPECT_EQ(quiet, c.out);
  }
}

TEST_F(CorridorSpline, NoMemoryAnswersZeroOrAFitInside) {
  std::mt19937 gen(41);
  const LengthCase c = randomCase(gen, 60);
  for (int k = 0;; ++k) {
    test::RefusedAllocation refuse(k);
    Vec out = c.out;
    const std::int16_t r =
        corridorSplineStage(c.b.t.data(), c.b.lower.data(), c.b.upper.data(), out.data(), count(out), 0);
    if (!test::RefusedAllocation::reached()) break;
    EXPECT_TRUE(r == 0 || r == 1) << "refused allocation " << k;
    if (r == 1) {
      EXPECT_TRUE(inCorridor(c.b.lower, c.b.upper, out)) << "refused allocation " << k;
    }
  }
}

}  // namespace
}  // namespace kx
