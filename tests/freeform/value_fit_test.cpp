#include "freeform/value_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/alloc_failure.h"
#include "tests/orient/taut_string.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
using Ints = std::vector<std::int32_t>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::int32_t count(const Vec& v) { return static_cast<std::int32_t>(v.size()); }

struct Band {
  Vec t, lower, upper;
};

// A winding corridor: width between w and 2w about a sum of two sines, uneven steps about 1.
Band windingBand(std::mt19937& gen, int n, double width) {
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  const double a1 = 5.0 + 40.0 * u01(gen), f1 = 0.02 + 0.1 * u01(gen);
  const double a2 = 5.0 * u01(gen), f2 = 0.2 + 0.3 * u01(gen);
  const double phase = 6.0 * u01(gen);
  Band b;
  double x = 0.0;
  for (int i = 0; i < n; ++i) {
    x += 0.5 + u01(gen);
    const double mid = a1 * std::sin(f1 * x + phase) + a2 * std::cos(f2 * x);
    const double w = width * (1.0 + u01(gen));
    b.t.push_back(x);
    b.lower.push_back(mid - w / 2.0);
    b.upper.push_back(mid + w / 2.0);
  }
  return b;
}

using taut::polylineLength;
using taut::tautStringLength;

// The fit's axis: the parameter scaled so that its smallest step is 10.
Vec scaledAxis(const Vec& t) {
  double hmin = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < t.size(); ++i) hmin = std::min(hmin, t[i] - t[i - 1]);
  Vec x(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) x[i] = 10.0 / hmin * t[i];
  return x;
}

std::int16_t fitValues(const Band& b, Vec& v, std::int16_t keepStart, FreeFormFitStats* stats = nullptr) {
  return freeFormFitValues(b.t.data(), b.lower.data(), b.upper.data(), v.data(), count(v), keepStart, stats);
}

// --- the value fit -----------------------------------------------------------------------------------

// A straight midline: the first fit starts on the shortest path and converges at once, no value touches
// a limit, nothing is refitted, and the values stay on the line.
TEST(FreeFormValueFit, StraightMidlineConvergesAtOnceOnTheLine) {
  Band b;
  for (int i = 0; i < 40; ++i) {
    const double t = 1.5 * i, mid = 2.0 + 0.3 * t;
    b.t.push_back(t);
    b.lower.push_back(mid - 1.0 - 0.02 * (i % 3));
    b.upper.push_back(mid + 1.0 + 0.02 * (i % 3));
  }
  for (std::int16_t keep : {std::int16_t{1}, std::int16_t{0}}) {
    Vec v(b.t.size(), kNaN);
    v.front() = keep ? 2.0 : kNaN;  // a free start is not read
    v.back() = 2.0 + 0.3 * b.t.back();
    FreeFormFitStats stats;
    ASSERT_EQ(fitValues(b, v, keep, &stats), 1) << "keep " << keep;
    EXPECT_EQ(stats.rangeFits, 1);
    EXPECT_LE(stats.iterations, 2);
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], 2.0 + 0.3 * b.t[i], 1e-9) << i;
    Ints idx(2 * v.size()), kind(2 * v.size());
    Vec gap(2 * v.size());
    std::int32_t runs = -1;
    double w0, w1, w2;
    corridorContactRuns(1, b.lower.data(), b.upper.data(), v.data(), count(v), 0.05, 0.005, w0, w1, w2, idx.data(),
                        kind.data(), runs, gap.data());
    EXPECT_EQ(runs, 0);
  }
}

// Random corridors: a successful fit keeps its values within the limits and its ends as given; a
// converged one is the shortest path through the gates on the fit's scaled axis (funnel method).
TEST(FreeFormValueFit, RandomCorridorsGiveTheTautStringWithinTheLimits) {
  const unsigned seed = 10120;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  int succeeded = 0, compared = 0;
  const int trials = 60;
  for (int trial = 0; trial < trials; ++trial) {
    const int n = 20 + static_cast<int>(480 * u01(gen));
    const double width = 0.5 + 29.5 * u01(gen);
    const Band b = windingBand(gen, n, width / 1.5);
    Vec v(b.t.size(), kNaN);
    v.front() = b.lower.front() + u01(gen) * (b.upper.front() - b.lower.front());
    v.back() = b.lower.back() + u01(gen) * (b.upper.back() - b.lower.back());
    const double first = v.front(), last = v.back();
    FreeFormFitStats stats;
    const std::int16_t r = fitValues(b, v, 1, &stats);
    SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial) + " n " + std::to_string(n));
    if (r < 1) continue;
    ++succeeded;
    EXPECT_EQ(v.front(), first);
    EXPECT_EQ(v.back(), last);
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_TRUE(b.lower[i] <= v[i] && v[i] <= b.upper[i]) << i;
    if (stats.mostIterations >= 1000) continue;
    ++compared;
    const Vec x = scaledAxis(b.t);
    const double taut = tautStringLength(x, b.lower, b.upper, first, last);
    const double length = polylineLength(x, v);
    EXPECT_GE(length, taut * (1.0 - 1e-12));
    EXPECT_LE(length, taut * (1.0 + 1e-3));
  }
  EXPECT_GE(succeeded, trials * 9 / 10);
  EXPECT_GE(compared, succeeded * 9 / 10);
}

// With keepStart 0 the first value is fixed at the midline of sample 0: the fit does not move it even
// where a shorter path would start elsewhere.
TEST(FreeFormValueFit, FreeStartIsFixedAtTheMidline) {
  std::mt19937 gen(4410);
  for (int trial = 0; trial < 10; ++trial) {
    const Band b = windingBand(gen, 60, 4.0);
    Vec v(b.t.size(), kNaN);
    v.back() = 0.5 * (b.lower.back() + b.upper.back());
    ASSERT_EQ(fitValues(b, v, 0), 1) << trial;
    EXPECT_EQ(v.front(), 0.5 * (b.lower.front() + b.upper.front())) << trial;
  }
}

TEST(FreeFormValueFit, TooFewSamplesAndNoMemoryFail) {
  Band b{{0.0}, {-1.0}, {1.0}};
  Vec v{0.25};
  EXPECT_EQ(fitValues(b, v, 1), 0);
  EXPECT_EQ(v[0], 0.25);

  std::mt19937 gen(77);
  const Band wide = windingBand(gen, 50, 3.0);
  Vec start(wide.t.size(), 0.0);
  start.front() = 0.5 * (wide.lower.front() + wide.upper.front());
  start.back() = 0.5 * (wide.lower.back() + wide.upper.back());
  {
    test::FailingAllocations failing;
    Vec w = start;
    EXPECT_EQ(fitValues(wide, w, 1), 0);
  }
  // Every allocation refused in turn: never a crash, the ends kept, and a result above 0 only with the
  // values inside (a band solve without room ends its iterations early, as a failed solve does).
  for (int k = 0;; ++k) {
    Vec w = start;
    std::int16_t r = 0;
    {
      test::RefusedAllocation refuse(k);
      r = fitValues(wide, w, 1);
      if (!test::RefusedAllocation::reached()) {
        EXPECT_EQ(r, 1);
        break;
      }
    }
    SCOPED_TRACE("refused allocation " + std::to_string(k));
    if (k < 4) {
      EXPECT_EQ(r, 0);  // the run lists and the range stack
    }
    EXPECT_EQ(w.front(), start.front());
    EXPECT_EQ(w.back(), start.back());
    if (r > 0) {
      for (std::size_t i = 0; i < w.size(); ++i) EXPECT_TRUE(wide.lower[i] <= w[i] && w[i] <= wide.upper[i]) << i;
    }
  }
}

// --- the stretches queued for refitting ---------------------------------------------------------------

// Runs (entries as corridorContactRuns gives them) over bent values: a bent stretch of four or more
// samples between runs is queued; one of three samples is not; a straight one is not; nor the range.
TEST(FreeFormValueFit, OnlyBentStretchesLongerThanThreeSamplesAreQueued) {
  Vec t(20), v(20);
  for (int i = 0; i < 20; ++i) {
    t[static_cast<std::size_t>(i)] = i;
    v[static_cast<std::size_t>(i)] = (i % 2) ? 1.0 : 0.0;  // zig-zag: bent everywhere
  }
  struct Case {
    const char* name;
    std::int32_t f, l;
    Ints idx;
    std::vector<std::pair<std::int32_t, std::int32_t>> queued;  // in push order
  };
  const std::vector<Case> cases = {
      {"between two runs", 0, 19, {0, 2, 7, 9}, {{2, 7}, {9, 19}}},
      {"three samples between runs", 0, 19, {0, 2, 4, 19}, {}},
      {"four samples between runs", 0, 19, {0, 2, 5, 19}, {{2, 5}}},
      {"before the first run", 0, 19, {6, 8, 10, 19}, {{0, 6}}},
      {"unclosed last run", 0, 19, {1, 3, 12}, {{3, 12}}},
      {"no runs", 0, 19, {}, {}},
      {"offset range", 4, 15, {3, 4}, {{4, 7}, {8, 15}}},
  };
  for (const Case& c : cases) {
    RangeStack stack;
    ASSERT_EQ(rangeStackInit(stack), 1);
    ASSERT_EQ(freeFormQueueStretches(t.data(), v.data(), c.f, c.l, c.idx.data(),
                                     static_cast<std::int32_t>(c.idx.size()), stack),
              1)
        << c.name;
    std::vector<std::pair<std::int32_t, std::int32_t>> got;
    for (std::int32_t k = 0; k < stack.count; ++k) got.emplace_back(stack.pairs[k].first, stack.pairs[k].last);
    EXPECT_EQ(got, c.queued) << c.name;
    rangeStackFree(stack);
  }
  // The same runs over a straight line queue nothing, and the whole range is never queued again.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.5 * t[i];
  RangeStack stack;
  ASSERT_EQ(rangeStackInit(stack), 1);
  const Ints idx = {0, 2, 7, 9};
  freeFormQueueStretches(t.data(), v.data(), 0, 19, idx.data(), 4, stack);
  EXPECT_EQ(stack.count, 0);
  v[10] = 3.0;
  const Ints none = {19, 19};  // a run at the end: the stretch before it is the range itself
  freeFormQueueStretches(t.data(), v.data(), 0, 19, none.data(), 2, stack);
  EXPECT_EQ(stack.count, 0);
  rangeStackFree(stack);
}

// --- contact runs -------------------------------------------------------------------------------------

struct RunEntry {
  std::int32_t index;
  std::int32_t kind;
};

// Values against the limits 0 .. 10 (sample 0's upper 12, so it sets the largest width): entries by
// case; gaps and widths are checked by brute force.
TEST(FreeFormContactRuns, RunsOfALimitTable) {
  struct Case {
    const char* name;
    std::int32_t merge;
    Vec values;
    std::vector<RunEntry> entries;
  };
  const std::vector<Case> cases = {
      {"lower then upper", 0, {5, 0, 0.01, 0.04, 5, 9.97, 10, 5, 5}, {{1, 1}, {3, 1}, {5, 2}, {6, 2}}},
      {"two lower runs apart", 0, {5, 0, 0, 5, 5, 0.02, 0, 5}, {{1, 1}, {2, 1}, {5, 1}, {6, 1}}},
      {"two lower runs joined", 1, {5, 0, 0, 5, 5, 0.02, 0, 5}, {{1, 1}, {6, 1}}},
      {"lower and upper never join", 1, {5, 0, 5, 10, 5, 0, 5}, {{1, 1}, {1, 1}, {3, 2}, {3, 2}, {5, 1}, {5, 1}}},
      {"run at the last sample", 0, {5, 5, 5, 0}, {{3, 1}}},
      {"run up to the end", 0, {5, 0, 0, 0}, {{1, 1}, {2, 1}, {3, 1}}},
      {"run up to the end, merged", 1, {5, 0, 0, 0}, {{1, 1}}},
      {"sample 0 is not scanned", 0, {0, 5, 5}, {}},
      {"outside the limits is no run", 0, {5, 10.001, -0.001, 5}, {}},
      {"tolerance is strict", 0, {5, 0.05, 5, 5}, {}},
  };
  for (const Case& c : cases) {
    const std::int32_t n = count(c.values);
    Vec lower(c.values.size(), 0.0), upper(c.values.size(), 10.0);
    upper.at(0) = 12.0;
    Ints idx(2 * c.values.size(), -7), kind(2 * c.values.size(), -7);
    Vec gap(2 * c.values.size(), kNaN);
    std::int32_t entries = -1;
    double wMin = kNaN, wMax = kNaN, wMean = kNaN;
    ASSERT_EQ(corridorContactRuns(c.merge, lower.data(), upper.data(), c.values.data(), n, 0.05, 0.005, wMin, wMax,
                                  wMean, idx.data(), kind.data(), entries, gap.data()),
              1);
    SCOPED_TRACE(c.name);
    ASSERT_EQ(entries, static_cast<std::int32_t>(c.entries.size()));
    for (std::int32_t e = 0; e < entries; ++e) {
      EXPECT_EQ(idx[static_cast<std::size_t>(e)], c.entries[static_cast<std::size_t>(e)].index) << e;
      EXPECT_EQ(kind[static_cast<std::size_t>(e)], c.entries[static_cast<std::size_t>(e)].kind) << e;
    }
    // Each closed run's gap: the least distance of its values from the opposite limit, free samples of
    // a joined run left out.
    for (std::int32_t e = 0; e + 1 < entries; e += 2) {
      const auto s = static_cast<std::size_t>(idx[static_cast<std::size_t>(e)]);
      const auto f = static_cast<std::size_t>(idx[static_cast<std::size_t>(e) + 1]);
      const bool lowerRun = kind[static_cast<std::size_t>(e)] == 1;
      double least = std::numeric_limits<double>::infinity();
      for (std::size_t i = s; i <= f; ++i) {
        const bool touching =
            lowerRun ? std::fabs(c.values[i] - lower[i]) <= 0.05 : std::fabs(upper[i] - c.values[i]) <= 0.05;
        if (touching) least = std::min(least, lowerRun ? upper[i] - c.values[i] : c.values[i] - lower[i]);
      }
      EXPECT_DOUBLE_EQ(gap[static_cast<std::size_t>(e)], least) << e;
      EXPECT_DOUBLE_EQ(gap[static_cast<std::size_t>(e) + 1], least) << e;
    }
    double lo = std::numeric_limits<double>::infinity(), hi = -lo, sum = 0.0;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      lo = std::min(lo, upper[i] - lower[i]);
      hi = std::max(hi, upper[i] - lower[i]);
      sum += upper[i] - lower[i];
    }
    EXPECT_EQ(wMin, lo);
    EXPECT_EQ(wMax, hi);
    EXPECT_DOUBLE_EQ(wMean, sum / n);
  }
}

// --- small helpers ------------------------------------------------------------------------------------

TEST(FreeFormValueFitHelpers, ChordStackAndReciprocalTable) {
  const Vec t = {0, 1, 2, 3, 4};
  const Vec line = {0, 0.5, 1, 1.5, 2};
  const Vec bentOut = {0, 0.5, 1 + 0.08 * std::sqrt(1.25), 1.5, 2};  // 0.08 off the chord
  const Vec bentIn = {0, 0.5, 1 + 0.07 * std::sqrt(1.25), 1.5, 2};   // 0.07 off
  const Vec shortChord = {0, 0.5, 0.01, 0.5, 0};                     // ends 4 apart, chord fine
  EXPECT_EQ(chordStraight2D(t.data(), line.data(), 5, 0.075), 1);
  EXPECT_EQ(chordStraight2D(t.data(), bentOut.data(), 5, 0.075), 0);
  EXPECT_EQ(chordStraight2D(t.data(), bentIn.data(), 5, 0.075), 1);
  EXPECT_EQ(chordStraight2D(t.data(), shortChord.data(), 5, 0.075), 0);
  const Vec tt = {0.0, 0.05}, vv = {0.0, 0.0};
  EXPECT_EQ(chordStraight2D(tt.data(), vv.data(), 2, 0.075), 0);  // a chord shorter than tol
  EXPECT_EQ(chordStraight2D(tt.data(), vv.data(), 2, 0.04), 1);
  EXPECT_EQ(chordStraight2D(nullptr, vv.data(), 2, 0.04), 0);
  EXPECT_EQ(chordStraight2D(tt.data(), vv.data(), 0, 0.04), 0);

  RangeStack stack;
  ASSERT_EQ(rangeStackInit(stack), 1);
  EXPECT_EQ(stack.capacity, 100);
  for (std::int32_t k = 0; k < 101; ++k) ASSERT_EQ(rangeStackPush(stack, k, 2 * k), 1);
  EXPECT_EQ(stack.capacity, 200);
  EXPECT_EQ(stack.count, 101);
  RangePair pair;
  for (std::int32_t k = 100; k >= 0; --k) {
    ASSERT_EQ(rangeStackPop(stack, pair), 1);
    EXPECT_EQ(rangePairEquals(pair.first, pair.last, k, 2 * k), 1);
  }
  EXPECT_EQ(rangeStackPop(stack, pair), 0);
  EXPECT_EQ(rangePairEquals(1, 2, 2, 1), 0);
  {
    test::AllocationBudget budget(0);
    for (std::int32_t k = 0; k < 200; ++k) ASSERT_EQ(rangeStackPush(stack, k, k), 1);
    EXPECT_EQ(rangeStackPush(stack, 200, 200), 0);  // full and cannot grow: unchanged
    EXPECT_EQ(stack.count, 200);
    ASSERT_EQ(rangeStackPop(stack, pair), 1);
    EXPECT_EQ(pair.first, 199);
  }
  EXPECT_EQ(rangeStackFree(stack), 1);
  EXPECT_EQ(stack.pairs, nullptr);

  const Vec x = {0.0, -1e-20, 1e-16, 2.0, -4.0};
  Vec y(x.size(), kNaN);
  EXPECT_EQ(vecNReciprocalClamped(5, x.data(), y.data()), 0);
  EXPECT_EQ(y, (Vec{1e16, 1e16, 1e16, 0.5, -0.25}));
}

}  // namespace
}  // namespace kx
