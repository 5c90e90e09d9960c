// The array operations that every stage of the corridor fitters shares: tests of a band between a lower
// and an upper limit, arg-min and arg-max, the hulls of the limit points and their resampling, the
// straight line through the narrowest place of a band, and the index search over ascending parameters.
// Plain double arrays owned by the caller with an explicit count; codes are 1 yes or done, 0 no.
// Reentrant: nothing outside the arguments is read or written.
#pragma once

#include <cstdint>
#include <memory>

namespace kx {

// One point of a chain over the parameter: x the parameter, y the value.
struct ChainPoint {
  double x;
  double y;
};

// 1 when a[i] <= b[i] for every i (also for n < 1), else 0.
std::int16_t arrayAllLessEq(const double* a, const double* b, std::int32_t n);
// 1 when lower[i] <= v[i] <= upper[i] for every i (both limits inclusive; also for n < 1), else 0.
std::int16_t corridorContains(const double* lower, const double* upper, const double* v, std::int32_t n);
// The index of the smallest upper[i] - lower[i] (the first on ties), its width into `width`; -1 with
// width unchanged for n < 1.
std::int32_t corridorMinWidth(const double* lower, const double* upper, std::int32_t n, double& width);
// The index of the smallest (largest) element, the first on ties, the element into `value`; -1 with value
// unchanged for n < 1.
std::int32_t arrayArgMin(const double* a, std::int32_t n, double& value);
std::int32_t arrayArgMax(const double* a, std::int32_t n, double& value);
// out[i] = lo + f (hi - lo) for every i; t is not read (the stages pass it for a common shape). 1.
std::int16_t arrayFillBlend(const double* t, std::int32_t n, double lo, double hi, double f, double* out);
// out[i] = a x[i] + b. 1.
std::int16_t arrayLinearMap(const double* x, std::int32_t n, double a, double b, double* out);
// Copies n doubles. 1.
std::int16_t arrayCopy(const double* src, std::int32_t n, double* dst);
// The number of leading samples with a x[i] + b >= y[i] (on or above the line's y) / a x[i] + b <= y[i].
std::int32_t lineAboveCount(const double* x, const double* y, std::int32_t n, double a, double b);
std::int32_t lineBelowCount(const double* x, const double* y, std::int32_t n, double a, double b);
// 1 when a lies in the closed interval between b and c, in either order.
std::int16_t valueBetween(double a, double b, double c);
// (y1 - y0) / (x1 - x0); 0.0 when x1 equals x0.
double slope2D(double x0, double y0, double x1, double y1);
// Binary search over ascending t for the last index whose t lies below x: 0 when x <= t[0], n - 1 when
// x >= t[n-1]; x equal to an inner t[j] gives j - 1. 0 for n < 1.
std::int32_t arrayLowerIndex(const double* t, std::int32_t n, double x);
// out[i] = (lower[i] + upper[i]) / 2; t is not read.
void corridorMidline(const double* t, const double* lower, const double* upper, double* out, std::int32_t n);
// A fresh array of n midpoints. 1; -1 for n < 1 or no memory (out null).
std::int16_t corridorMidlineAlloc(const double* t, const double* lower, const double* upper,
                                  std::unique_ptr<double[]>& out, std::int32_t n);
// 1 when |v[n-1] - v[0]| <= 120: the values are degrees, and a line is taken only for a total turn of at
// most 120 degrees. 0 otherwise or for n < 1; t is not read.
std::int16_t corridorEndToEndCheck(const double* t, const double* v, std::int32_t n);

// --- point chains ------------------------------------------------------------------------------------
// A fresh chain of the n points (x[i], y[i]). 1; -1 for n < 2 or no memory (chain null).
std::int16_t pointsFromArrays(std::unique_ptr<ChainPoint[]>& chain, std::int32_t n, const double* x, const double* y);
// The chain that runs on or above every point: from the current point the later point of greatest slope
// is taken, the nearer one on equal slopes; points less than 1e-8 away in x are passed over, and slopes
// are capped so that a point reached with a slope of -1000 or less is never taken. The chain starts at
// points[0] and ends where no later point qualifies. 1 with chain (room for n) and count; 0 for n < 2; -1
// no memory.
std::int16_t pointsUpperHull(const ChainPoint* points, std::int32_t n, std::unique_ptr<ChainPoint[]>& chain,
                             std::int32_t& count);
// The same below every point: the smallest slope, never one of 1000 or more.
std::int16_t pointsLowerHull(const ChainPoint* points, std::int32_t n, std::unique_ptr<ChainPoint[]>& chain,
                             std::int32_t& count);
// The chain of m points read at the n parameters t into out: each sample takes the piece whose end x its
// successor does not pass, samples beyond the chain's last point continue the last piece. 1; 0 for n < 2,
// a piece shorter than 1e-5 in x (out partly written), or a chain of fewer than 2 points. A chain of one
// point gives no line to read; it counts as a failed resampling, so the fitter skips its line stage.
std::int16_t hullResample(const double* t, std::int32_t n, const ChainPoint* chain, std::int32_t m, double* out);

// The straight line through the middle of the band lo .. up at sample k, its slope taken from the band's
// edges there; k is clamped into 3 .. n-3 (n - 2 for n = 4 and 5). 1 when the line lies within the band at
// every sample (inclusive) and was written to out; 0 for n < 4 or when it leaves the band (out not
// written). out may be lo or up: it is written only after both are read.
std::int16_t corridorLineFit(const double* t, const double* lo, const double* up, double* out, std::int32_t n,
                             std::int32_t k);

// Where the later fitter stages would write a polyline dump (parameters x, values y). Empty: no dump is
// written in this system.
void fitterDumpHook(const char* fileName, const double* x, const double* y, std::int32_t count, double value,
                    const char* layerName, std::int32_t colour, std::int32_t append = 0);

}  // namespace kx
