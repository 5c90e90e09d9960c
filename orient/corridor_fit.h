// The classic corridor fitter: one value per sample of a band between a lower and an upper limit over an
// ascending parameter, inside the band and as simple as it can be. It tries a constant, a straight line,
// the spline stage and the sampling stage, in this order, and says which one answered. The head avoidance
// calls it with rotation angles in degrees. Plain arrays of the caller (t, lower, upper, value, n each);
// only value and the fitter's own scratch are written. Not reentrant with respect to its switches
// (orient/corridor_fit_state.h), which it reads at entry; the kept start comes with the call.
#pragma once

#include <cstdint>

namespace kx {

// Results of the driver.
constexpr std::int16_t kCorridorFitSimple = 1;     // constant, straight line, or two samples
constexpr std::int16_t kCorridorFitSpline = 500;   // spline stage
constexpr std::int16_t kCorridorFitSampled = 400;  // sampling stage
constexpr std::int16_t kCorridorFitNone = 0;       // no stage succeeded; value is not to be used
constexpr std::int16_t kCorridorFitCrossing = -3;  // upper below lower at some sample; value untouched
constexpr std::int16_t kCorridorFitFailed = -1;    // fewer than 2 samples, or no memory

// The driver. With keepStart non-zero, value[0] is a fixed start: the constant and the line are not taken,
// the two-sample result keeps it, the spline result starts within its margin of it (the smoothing may
// move the ends by up to 0.2 min(smallest width, 10)) and the sampling stage at a level of its own. A
// constant is max(lower) + 0.3 (min(upper) - max(lower)), taken only when that band is open. A line runs
// through the narrowest place between the limits' hulls and changes by at most 120 from end to end.
std::int16_t freeLineFitCorridor(const double* t, const double* lower, const double* upper, double* value,
                                 std::int32_t n, std::int32_t keepStart = 0);
// n < 2: 0 with nothing written; otherwise the driver's result.
std::int16_t freeLineFit(const double* t, const double* lower, const double* upper, double* value, std::int32_t n,
                         std::int32_t keepStart = 0);

}  // namespace kx
