#include "orient/corridor_bisection.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "geom/alloc_hook.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "orient/corridor_arrays.h"
#include "orient/corridor_sampling.h"

namespace kx {

namespace {

// Level of the stack's messages: with the value 0.0 they reach the host only in verbose mode.
constexpr int kStackMessageLevel = 1;
// Waiting intervals of one fit: halving keeps the stack about twice the depth of the subdivision.
constexpr std::int16_t kStackCapacity = 100;
// Accepted pieces the vertex list holds at most; far more than a fit may have, so that the loop ends.
constexpr std::int32_t kVertexCapacity = 3000;
// The sharpest turn a smoothed fit may keep, in degrees.
constexpr double kMaxTurnDegrees = 30.0;

// The chord from (t[s], v[s]) to (t[e], v[e]) over v[s .. e]; the ends keep their values exactly.
void writeChord(const double* t, double* v, std::int32_t s, std::int32_t e) {
  if (e - s < 2) return;
  const double slope = (v[e] - v[s]) / (t[e] - t[s]);
  arrayLinearMap(t + s + 1, e - s - 1, slope, v[s] - slope * t[s], v + s + 1);
}

}  // namespace

std::int16_t intervalStackInit(IntervalStack& stack, std::int16_t capacity) {
  stack.entries.reset();
  stack.capacity = 0;
  stack.top = -1;
  if (capacity < 1) return 0;
  stack.entries = tryAllocArray<IndexInterval>(static_cast<std::size_t>(capacity));
  if (!stack.entries) return -2;
  stack.capacity = capacity;
  return 0;
}

std::int16_t intervalStackFree(IntervalStack& stack) {
  stack.entries.reset();
  stack.capacity = 0;
  stack.top = -1;
  return 0;
}

std::int16_t intervalStackPush(IntervalStack& stack, const IndexInterval& interval) {
  if (stack.top + 1 >= stack.capacity) {
    messageFormatDouble(kStackMessageLevel, "* error: Iv stack overflow", 0.0);
    return -1;
  }
  ++stack.top;
  stack.entries[static_cast<std::size_t>(stack.top)] = interval;
  return 0;
}

std::int16_t intervalStackPop(IntervalStack& stack, IndexInterval& interval) {
  if (stack.top < 0) {
    messageFormatDouble(kStackMessageLevel, "* error: Iv stack underflow", 0.0);
    return -1;
  }
  interval = stack.entries[static_cast<std::size_t>(stack.top)];
  --stack.top;
  return 0;
}

std::int16_t intervalStackEmpty(const IntervalStack& stack) { return stack.top < 0 ? 1 : 0; }

void corridorSplitValue(const double* lower, const double* upper, double* v, std::int32_t m, std::int32_t j) {
  const double vmin = std::min(v[0], v[m - 1]);
  const double vmax = std::max(v[0], v[m - 1]);
  double maxLo = 0.0;
  double minUp = 0.0;
  arrayArgMax(lower, m, maxLo);
  arrayArgMin(upper, m, minUp);
  const double lj = lower[j];
  const double uj = upper[j];
  auto insideCommon = [&](double x) { return maxLo < x && x < minUp; };
  auto insideOwn = [&](double x) { return lj < x && x < uj; };

  v[j] = (vmin + vmax) / 2.0;
  if (insideCommon(v[j])) return;
  v[j] = minUp > maxLo ? (maxLo + minUp) / 2.0 : (lj + uj) / 2.0;
  if (vmin <= v[j] && v[j] <= vmax) return;
  if (v[j] > vmax) {
    v[j] = vmax;
    if (insideCommon(vmax)) return;
    v[j] = 0.9 * maxLo + 0.1 * minUp;
    if (insideOwn(v[j])) return;
    v[j] = 0.9 * lj + 0.1 * uj;
    return;
  }
  v[j] = vmin;
  if (insideOwn(vmin)) return;
  v[j] = 0.1 * maxLo + 0.9 * minUp;
  if (insideOwn(v[j])) return;
  v[j] = 0.1 * lj + 0.9 * uj;
}

std::int16_t polylineMaxTurnAngle(const double* t, const double* v, std::int32_t n, double& angle) {
  if (n < 3) return 0;
  double prev[3];
  const double first[3] = {t[1] - t[0], v[1] - v[0], 0.0};
  vec3NormalizeChecked(first, prev);  // the zero vector when too short: the next turn counts 90 degrees
  double smallest = 1.0;
  for (std::int32_t i = 1; i + 1 < n; ++i) {
    const double piece[3] = {t[i + 1] - t[i], v[i + 1] - v[i], 0.0};
    double dir[3];
    if (vec3NormalizeChecked(piece, dir) < 0) continue;
    const double dot = prev[0] * dir[0] + prev[1] * dir[1];
    if (!(dot >= -1.0 && dot <= 1.0)) continue;
    smallest = std::min(smallest, dot);
    std::copy_n(dir, 3, prev);
  }
  angle = std::acos(smallest);
  return 1;
}

std::int16_t corridorSmoothnessCheck(const double* t, const double* lower, const double* upper, const double* v,
                                     std::int32_t n) {
  if (n < 3 || corridorContains(lower, upper, v, n) == 0) return 0;
  double angle = 0.0;
  polylineMaxTurnAngle(t, v, n, angle);
  return angle * kRadToDeg <= kMaxTurnDegrees ? 1 : 0;
}

std::int16_t corridorBisectionFit(const double* t, const double* lower, const double* upper, double* v, std::int32_t n,
                                  std::int16_t smooth) {
  if (n < 2) return kBisectionNotFitted;
  double width = 0.0;
  const std::int32_t k = corridorMinWidth(lower, upper, n, width);
  if (width < 0.0) return kBisectionCrossing;

  IntervalStack stack;  // its entries go with it on every return
  if (intervalStackInit(stack, kStackCapacity) != 0) return kBisectionFailed;
  // The accepted pieces' start indices, then the end index of the last one.
  auto vertices = tryAllocArray<std::int32_t>(static_cast<std::size_t>(kVertexCapacity) + 1);
  if (!vertices) return kBisectionFailed;
  std::int32_t count = 0;

  if (k >= 3 && k <= n - 4) {
    if (intervalStackPush(stack, {k, n - k}) != 0) return kBisectionFailed;
    v[k] = (lower[k] + upper[k]) / 2.0;
    if (intervalStackPush(stack, {0, k + 1}) != 0) return kBisectionFailed;
  } else if (intervalStackPush(stack, {0, n}) != 0) {
    return kBisectionFailed;
  }

  // The loop stops early only on a single sample (a given end value outside the corridor) or a failed
  // pop; the intervals still waiting are then their parents' chords and not a fit.
  bool complete = true;
  std::int32_t lastEnd = 0;
  while (intervalStackEmpty(stack) == 0) {
    IndexInterval iv;
    if (intervalStackPop(stack, iv) != 0 || iv.count < 2) {
      complete = false;
      break;
    }
    const std::int32_t s = iv.start;
    const std::int32_t e = s + iv.count - 1;
    lastEnd = e;
    writeChord(t, v, s, e);
    if (corridorContains(lower + s, upper + s, v + s, iv.count) == 1) {
      if (count >= kVertexCapacity) return kBisectionNotFitted;
      vertices[static_cast<std::size_t>(count++)] = s;
      continue;
    }
    // The first sample at or after the middle parameter, unless that leaves a side of fewer than 2 steps.
    std::int32_t m = s + 1 + arrayLowerIndex(t + s, iv.count, (t[s] + t[e]) / 2.0);
    if (std::abs(m - s) < 2 || std::abs(m - e) < 2) m = (s + e) / 2;
    corridorSplitValue(lower + s, upper + s, v + s, iv.count, m - s);
    // The right half first, so that the left one is taken next and the pieces come out in order.
    if (intervalStackPush(stack, {m, e + 1 - m}) != 0 || intervalStackPush(stack, {s, m + 1 - s}) != 0)
      return kBisectionFailed;
  }
  intervalStackFree(stack);

  if (count > kBisectionMaxPieces) return kBisectionNotFitted;
  vertices[static_cast<std::size_t>(count)] = lastEnd;
  if (!complete) return kBisectionNotFitted;
  if (smooth == 0) return corridorContains(lower, upper, v, n) == 1 ? kBisectionFitted : kBisectionNotFitted;

  for (std::int32_t i = 1; i < count; ++i)
    corridorRoundCorner(t, lower, upper, v, n, vertices[static_cast<std::size_t>(i - 1)],
                        vertices[static_cast<std::size_t>(i)], vertices[static_cast<std::size_t>(i + 1)]);
  return corridorSmoothnessCheck(t, lower, upper, v, n) == 1 ? kBisectionFitted : kBisectionNotFitted;
}

}  // namespace kx
