#include "freeform/value_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "freeform/freeform_debug.h"
#include "geom/alloc_hook.h"
#include "orient/corridor_arrays.h"
#include "orient/corridor_numerics.h"
#include "orient/corridor_spline.h"

namespace kx {

namespace {

// Ranges are kept in blocks of this many pairs.
constexpr std::int32_t kRangeBlock = 100;
// The in-place fit iterates longer than the spline stage's: it starts from values that may lie far from
// the shortest path (the midline, or a stretch of an earlier fit).
constexpr std::int32_t kInPlaceIterations = 1000;
// Values within this of a limit touch it.
constexpr double kContactTol = 0.05;
// Passed on to the contact-run scan, which does not read it.
constexpr double kContactUnread = 0.005;
// A stretch between contacts whose values lie within this of their chord is straight: no refit.
constexpr double kStraightTol = 0.075;
// Below this a reciprocal's argument counts as this (a zero slack gives a large, finite weight).
constexpr double kTinyMagnitude = 1e-16;

std::size_t places(std::int32_t n) { return static_cast<std::size_t>(n); }

}  // namespace

std::int32_t vecNReciprocalClamped(std::int32_t n, const double* x, double* y) {
  for (std::int32_t i = 0; i < n; ++i) y[i] = 1.0 / (std::fabs(x[i]) < kTinyMagnitude ? kTinyMagnitude : x[i]);
  return 0;
}

std::int16_t rangeStackInit(RangeStack& stack) {
  stack.count = 0;
  stack.pairs = tryAllocArray<RangePair>(places(kRangeBlock));
  stack.capacity = stack.pairs ? kRangeBlock : 0;
  return stack.pairs ? 1 : 0;
}

std::int16_t rangeStackPush(RangeStack& stack, std::int32_t first, std::int32_t last) {
  if (stack.count >= stack.capacity) {
    const std::int32_t grown = stack.capacity + kRangeBlock;
    auto pairs = tryAllocArray<RangePair>(places(grown));
    if (!pairs) return 0;
    std::copy(stack.pairs.get(), stack.pairs.get() + stack.count, pairs.get());
    stack.pairs = std::move(pairs);
    stack.capacity = grown;
  }
  stack.pairs[places(stack.count++)] = RangePair{first, last};
  return 1;
}

std::int16_t rangeStackPop(RangeStack& stack, RangePair& pair) {
  if (stack.count < 1) return 0;
  pair = stack.pairs[places(--stack.count)];
  return 1;
}

std::int16_t rangePairEquals(std::int32_t first1, std::int32_t last1, std::int32_t first2, std::int32_t last2) {
  return first1 == first2 && last1 == last2 ? 1 : 0;
}

std::int16_t rangeStackFree(RangeStack& stack) {
  stack.pairs.reset();
  stack.count = 0;
  stack.capacity = 0;
  return 1;
}

std::int16_t chordStraight2D(const double* t, const double* v, std::int32_t m, double tol) {
  if (!t || !v || m < 1) return 0;
  const double dt = t[m - 1] - t[0];
  const double dv = v[m - 1] - v[0];
  const double length = std::hypot(dt, dv);
  if (length < tol) return 0;
  const double nx = dv / length;
  const double ny = -dt / length;
  for (std::int32_t i = 1; i < m - 1; ++i)
    if (std::fabs(nx * (t[i] - t[0]) + ny * (v[i] - v[0])) > tol) return 0;
  return 1;
}

std::int16_t corridorContactRuns(std::int32_t merge, const double* lower, const double* upper, const double* values,
                                 std::int32_t n, double tol, double /*unread*/, double& widthMin, double& widthMax,
                                 double& widthMean, std::int32_t* idx, std::int32_t* kind, std::int32_t& count,
                                 double* gap) {
  count = 0;
  if (n < 1) return 1;
  widthMin = widthMax = upper[0] - lower[0];
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double w = upper[i] - lower[i];
    widthMin = std::min(widthMin, w);
    widthMax = std::max(widthMax, w);
    sum += w;
  }
  widthMean = sum / n;

  std::int32_t inRun = 0;  // 0 outside, else the kind of the open run
  std::int32_t startEntry = 0;
  double running = 0.0;
  for (std::int32_t i = 1; i < n; ++i) {
    if (inRun != 0) {
      const bool lowerRun = inRun == 1;
      const double off = lowerRun ? values[i] - lower[i] : upper[i] - values[i];
      if (!(std::fabs(off) > tol) && i != n - 1) {
        running = std::min(running, lowerRun ? upper[i] - values[i] : values[i] - lower[i]);
        continue;
      }
      // The gap is the run's own: the sample that ends it does not enter.
      idx[count] = i - 1;
      kind[count] = inRun;
      gap[count] = running;
      ++count;
      gap[startEntry] = running;
      inRun = 0;  // sample i is looked at again outside a run
    }
    std::int32_t k = 0;
    if (std::fabs(upper[i] - values[i]) < tol && values[i] <= upper[i]) {
      k = 2;
    } else if (std::fabs(lower[i] - values[i]) < tol && lower[i] <= values[i]) {
      k = 1;
    }
    if (k == 0) continue;
    const double opposite = k == 2 ? values[i] - lower[i] : upper[i] - values[i];
    if (merge != 0 && count > 0 && kind[count - 1] == k) {
      // The previous run of this kind goes on: its end entry is dropped, its gap carried.
      --count;
      running = std::min(gap[count], opposite);
      startEntry = count - 1;
    } else {
      idx[count] = i;
      kind[count] = k;
      gap[count] = opposite;
      running = opposite;
      startEntry = count;
      ++count;
    }
    inRun = k;
  }
  return 1;
}

std::int16_t freeFormQueueStretches(const double* t, const double* values, std::int32_t f, std::int32_t l,
                                    const std::int32_t* idx, std::int32_t count, RangeStack& stack) {
  bool queued = true;
  auto consider = [&](std::int32_t a, std::int32_t b) {
    if (a < b - 2 && rangePairEquals(a, b, f, l) == 0 &&
        chordStraight2D(t + a, values + a, b - a + 1, kStraightTol) == 0)
      if (rangeStackPush(stack, a, b) != 1) queued = false;
  };
  std::int32_t cur = f;
  for (std::int32_t p = 0; p < count / 2; ++p) {
    consider(cur, f + idx[places(2 * p)]);
    cur = f + idx[places(2 * p + 1)];
    const bool lastEntry = 2 * p + 1 == count - 1;
    consider(cur, lastEntry ? l : f + idx[places(2 * p + 2)]);
    if (!lastEntry) cur = f + idx[places(2 * p + 2)];
  }
  return queued ? 1 : 0;
}

std::int16_t corridorMinLengthFitInPlace(const double* t, const double* lower, const double* upper, double* values,
                                         std::int32_t n, std::int16_t keepStart, std::int32_t* iterations) {
  if (iterations) *iterations = 0;
  if (n < 2) return 0;
  // The separation may touch the ends; they are the fixed values and stay as given.
  const double first = values[0];
  const double last = values[n - 1];
  separateCoincidentValues(values, n);
  if (keepStart != 0) values[0] = first;
  values[n - 1] = last;

  LengthFitRules rules;
  rules.maxIterations = kInPlaceIterations;
  rules.clampedReciprocals = true;
  rules.dumpBeforePull = true;
  if (corridorLengthFitIterate(t, lower, upper, values, n, keepStart, rules, iterations) == 0) return 0;
  return corridorLengthFitJudge(lower, upper, values, n, keepStart);
}

std::int16_t freeFormFitValues(const double* t, const double* lower, const double* upper, double* values,
                               std::int32_t n, std::int16_t keepStart, FreeFormFitStats* stats) {
  if (stats) *stats = FreeFormFitStats{};
  if (n < 2) return 0;
  const std::size_t entries = 2 * places(n);
  auto idx = tryAllocArray<std::int32_t>(entries);
  auto kind = tryAllocArray<std::int32_t>(entries);
  auto gap = tryAllocArray<double>(entries);
  RangeStack stack;
  if (!idx || !kind || !gap || rangeStackInit(stack) != 1) return 0;
  rangeStackPush(stack, 0, n - 1);  // the first push fits the initial room

  const double first = values[0];
  const double last = values[n - 1];
  corridorMidline(t, lower, upper, values, n - 1);
  if (keepStart != 0) values[0] = first;
  values[n - 1] = last;
  if (freeFormDebugSwitches().stageDumps) {
    char file[64];
    std::snprintf(file, sizeof file, "%s/pout_check_init.bnd", kFreeFormDumpDir);
    fitterDumpHook(file, t, values, n, 0.0, kFreeFormDumpLayer, kFreeFormDumpColour);
  }

  std::int16_t r = 0;
  RangePair range;
  bool lostRange = false;
  while (!lostRange && rangeStackPop(stack, range) == 1) {
    const std::int32_t f = range.first;
    const std::int32_t l = range.last;
    const std::int32_t m = l - f + 1;
    std::int32_t iterations = 0;
    r = corridorMinLengthFitInPlace(t + f, lower + f, upper + f, values + f, m, 1, &iterations);
    if (stats) {
      ++stats->rangeFits;
      stats->iterations += iterations;
      stats->mostIterations = std::max(stats->mostIterations, iterations);
    }
    if (r < 1) break;

    std::int32_t count = 0;
    double widthMin = 0.0, widthMax = 0.0, widthMean = 0.0;
    corridorContactRuns(1, lower + f, upper + f, values + f, m, kContactTol, kContactUnread, widthMin, widthMax,
                        widthMean, idx.get(), kind.get(), count, gap.get());

    if (freeFormQueueStretches(t, values, f, l, idx.get(), count, stack) != 1) lostRange = true;
  }
  rangeStackFree(stack);
  // A range that could not be queued was never fitted.
  return lostRange ? 0 : r;
}

}  // namespace kx
