/*
 * Array helpers of the corridor fitters: element-wise tests, arg-min and arg-max, fills and maps,
 * a bracketing search, hulls and a straight-line fit. A hull is built by turning two arrays into
 * points with pointsFromArrays, walking them with pointsUpperHull or pointsLowerHull, and laying
 * the chain back onto the sample parameters with hullResample. corridorLineFit takes local slopes
 * of both limits at one sample and keeps the line only when it stays inside the corridor. The
 * int16 results are 1 for a result, 0 for none, -1 for a failed allocation.
 */
#include "orient/corridor_arrays.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "orient/corridor_numerics.h"

namespace kx {

namespace {

// Points closer than this in x give no slope for the hulls.
constexpr double kHullMinStep = 1e-8;
// Slope caps of the hulls: steeper falls (rises) are not followed.
constexpr double kHullSlopeCap = 1000.0;
// A resampled piece shorter than this in x has no usable slope.
constexpr double kShortestPiece = kParamTol;
// The largest total change, in degrees, that the line stage accepts.
constexpr double kMaxEndToEnd = 120.0;

// Greedy chain: from the current point, the later point of the best slope by `better`, the nearer one on
// ties (only a strictly better slope replaces the running best).
template <class Better>
std::int16_t greedyChain(const ChainPoint* p, std::int32_t n, double bound, Better better,
                         std::unique_ptr<ChainPoint[]>& chain, std::int32_t& count) {
  // Cleared first, so fewer than two points or a failed allocation leave a null chain and count 0.
  // Room for n points suffices: each step moves to a strictly later index.
  chain.reset();
  count = 0;
  if (n < 2) return 0;
  chain = tryAllocArray<ChainPoint>(static_cast<std::size_t>(n));
  if (!chain) return -1;
  std::int32_t cur = 0;
  chain[count++] = p[0];
  for (;;) {
    // The scan runs near to far and only a strictly better slope replaces the best, so the nearer
    // point wins a tie; a slope not beyond the cap is never taken.
    double best = bound;
    std::int32_t next = -1;
    for (std::int32_t j = cur + 1; j < n; ++j) {
      const double dx = p[j].x - p[cur].x;
      if (std::fabs(dx) < kHullMinStep) continue;
      const double s = (p[j].y - p[cur].y) / dx;
      if (better(s, best)) {
        best = s;
        next = j;
      }
    }
    // Ends at the last point, or where every later point is within 1e-8 in x or beyond the cap.
    if (next < 0) break;
    chain[count++] = p[next];
    cur = next;
  }
  return 1;
}

}  // namespace

// A NaN fails the comparison and answers 0, as in corridorContains.
std::int16_t arrayAllLessEq(const double* a, const double* b, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i)
    if (!(a[i] <= b[i])) return 0;
  return 1;
}

std::int16_t corridorContains(const double* lower, const double* upper, const double* v, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i)
    if (!(lower[i] <= v[i] && v[i] <= upper[i])) return 0;
  return 1;
}

// The first index of the smallest width wins a tie; n < 1 answers -1 with width left as it was.
std::int32_t corridorMinWidth(const double* lower, const double* upper, std::int32_t n, double& width) {
  if (n < 1) return -1;
  std::int32_t k = 0;
  double w = upper[0] - lower[0];
  for (std::int32_t i = 1; i < n; ++i) {
    const double wi = upper[i] - lower[i];
    if (wi < w) {
      w = wi;
      k = i;
    }
  }
  width = w;
  return k;
}

std::int32_t arrayArgMin(const double* a, std::int32_t n, double& value) { return vecNArgMin(n, a, value); }

std::int32_t arrayArgMax(const double* a, std::int32_t n, double& value) { return vecNArgMax(n, a, value); }

// The first argument is not read. Example: lo 10, hi 20, f 0.25 fill every place with 12.5.
std::int16_t arrayFillBlend(const double*, std::int32_t n, double lo, double hi, double f, double* out) {
  const double v = lo + f * (hi - lo);
  for (std::int32_t i = 0; i < n; ++i) out[i] = v;
  return 1;
}

std::int16_t arrayLinearMap(const double* x, std::int32_t n, double a, double b, double* out) {
  for (std::int32_t i = 0; i < n; ++i) out[i] = a * x[i] + b;
  return 1;
}

std::int16_t arrayCopy(const double* src, std::int32_t n, double* dst) {
  vecNCopy(n, src, dst);
  return 1;
}

// The length of the leading run where the line is on or above y: n only when it holds at every
// sample, which is how corridorLineFit tests the lower limit.
std::int32_t lineAboveCount(const double* x, const double* y, std::int32_t n, double a, double b) {
  std::int32_t i = 0;
  while (i < n && a * x[i] + b >= y[i]) ++i;
  return i;
}

std::int32_t lineBelowCount(const double* x, const double* y, std::int32_t n, double a, double b) {
  std::int32_t i = 0;
  while (i < n && a * x[i] + b <= y[i]) ++i;
  return i;
}

std::int16_t valueBetween(double a, double b, double c) { return ((b <= a && a <= c) || (c <= a && a <= b)) ? 1 : 0; }

double slope2D(double x0, double y0, double x1, double y1) { return x1 == x0 ? 0.0 : (y1 - y0) / (x1 - x0); }

// Example with t = {0, 1, 2, 3}: x = 1.5 moves lo to 1 and hi to 2 and answers 1; x = 1 answers 0,
// so an x equal to an inner t counts with the interval below it.
std::int32_t arrayLowerIndex(const double* t, std::int32_t n, double x) {
  if (n < 1 || x <= t[0]) return 0;
  if (x >= t[n - 1]) return n - 1;
  // t[lo] < x <= t[hi] throughout, so the search ends one below the first t at or above x.
  std::int32_t lo = 0;
  std::int32_t hi = n - 1;
  std::int32_t mid = (n - 1) / 2;
  while (lo < mid) {
    if (x <= t[mid])
      hi = mid;
    else
      lo = mid;
    mid = (lo + hi) / 2;
  }
  return mid;
}

void corridorMidline(const double*, const double* lower, const double* upper, double* out, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) out[i] = (lower[i] + upper[i]) / 2.0;
}

std::int16_t corridorMidlineAlloc(const double* t, const double* lower, const double* upper,
                                  std::unique_ptr<double[]>& out, std::int32_t n) {
  out.reset();
  if (n < 1) return -1;
  out = tryAllocArray<double>(static_cast<std::size_t>(n));
  if (!out) return -1;
  corridorMidline(t, lower, upper, out.get(), n);
  return 1;
}

std::int16_t corridorEndToEndCheck(const double*, const double* v, std::int32_t n) {
  if (n < 1) return 0;
  return std::fabs(v[n - 1] - v[0]) <= kMaxEndToEnd ? 1 : 0;
}

std::int16_t pointsFromArrays(std::unique_ptr<ChainPoint[]>& chain, std::int32_t n, const double* x, const double* y) {
  chain.reset();
  if (n < 2) return -1;
  chain = tryAllocArray<ChainPoint>(static_cast<std::size_t>(n));
  if (!chain) return -1;
  for (std::int32_t i = 0; i < n; ++i) chain[i] = ChainPoint{x[i], y[i]};
  return 1;
}

std::int16_t pointsUpperHull(const ChainPoint* points, std::int32_t n, std::unique_ptr<ChainPoint[]>& chain,
                             std::int32_t& count) {
  // Starting from -1000, each step takes the steepest rise (or least fall) to a later point; for
  // points in ascending x this walks the upper convex hull.
  return greedyChain(
      points, n, -kHullSlopeCap, [](double s, double best) { return s > best; }, chain, count);
}

std::int16_t pointsLowerHull(const ChainPoint* points, std::int32_t n, std::unique_ptr<ChainPoint[]>& chain,
                             std::int32_t& count) {
  return greedyChain(
      points, n, kHullSlopeCap, [](double s, double best) { return s < best; }, chain, count);
}

// Example: t = {0, 1, 2, 3}, chain (0, 0), (2, 4), (3, 4): the first piece has slope 2 and gives
// out[1] = 2, the second slope 0 and gives out[2] = out[3] = 4.
std::int16_t hullResample(const double* t, std::int32_t n, const ChainPoint* chain, std::int32_t m, double* out) {
  if (n < 2 || m < 2) return 0;
  out[0] = chain[0].y;
  // The first piece starts at the first sample parameter, not at the first chain point's x.
  double x0 = t[0];
  double y0 = chain[0].y;
  double slope = 0.0;
  std::int32_t i = 1;
  for (std::int32_t p = 1; p < m; ++p) {
    const double x1 = chain[p].x;
    // A piece shorter than 1e-5 in x answers 0, with the samples before it already written.
    if (std::fabs(x1 - x0) < kShortestPiece) return 0;
    slope = (chain[p].y - y0) / (x1 - x0);
    // A sample belongs to this piece while its successor does not pass the piece's end; the last sample
    // has no successor and is filled by the piece that reaches it.
    while (i < n && (i == n - 1 || t[i + 1] <= x1)) {
      out[i] = (t[i] - x0) * slope + y0;
      ++i;
    }
    // The last piece keeps its start, so samples after the last chain point continue its line.
    if (p + 1 < m) {
      x0 = x1;
      y0 = chain[p].y;
    }
  }
  for (; i < n; ++i) out[i] = (t[i] - x0) * slope + y0;
  return 1;
}

std::int16_t corridorLineFit(const double* t, const double* lo, const double* up, double* out, std::int32_t n,
                             std::int32_t k) {
  // Keeps k - 1 and k + 1 inside the arrays: k is 2 for n = 4, 3 for n = 5, else between 3 and n -
  // 3.
  if (n < 4) return 0;
  k = std::min(k, n - 3);
  k = std::max(k, 3);
  if (k >= n - 2) k = n - 2;

  const double sL1 = slope2D(t[k - 1], lo[k - 1], t[k], lo[k]);
  const double sL2 = slope2D(t[k], lo[k], t[k + 1], lo[k + 1]);
  const double sU1 = slope2D(t[k - 1], up[k - 1], t[k], up[k]);
  const double sU2 = slope2D(t[k], up[k], t[k + 1], up[k + 1]);
  const double mL = (sL1 + sL2) / 2.0;
  const double mU = (sU1 + sU2) / 2.0;
  double s = (mL + mU) / 2.0;
  // The upper limit's mean slope when it lies between the lower's two slopes, else the lower's
  // mean when between the upper's two, else the average of both means.
  if (valueBetween(mU, sL1, sL2))
    s = mU;
  else if (valueBetween(mL, sU1, sU2))
    s = mL;
  const double b = (lo[k] + up[k]) / 2.0 - s * t[k];
  // Example: lower t and upper t + 2 give slope 1 and b = 1, the line t + 1, inside everywhere; a
  // line leaving the corridor anywhere answers 0 with out untouched.
  if (lineAboveCount(t, lo, n, s, b) < n || lineBelowCount(t, up, n, s, b) < n) return 0;
  return arrayLinearMap(t, n, s, b, out);
}

void fitterDumpHook(const char*, const double*, const double*, std::int32_t, double, const char*, std::int32_t,
                    std::int32_t) {}

}  // namespace kx
