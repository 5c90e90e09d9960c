// The spline stage of the classic corridor fitter: the shortest sequence through the corridor narrowed by
// a margin, then bent as little as possible within that margin. Not built yet: it answers 0, so the
// fitter goes on to its sampling stage.
#pragma once

#include <cstdint>

namespace kx {

// out[0] and out[n-1] hold the end values on entry (keepStart 1: out[0] is fixed as well as out[n-1]);
// on success the fitted sequence. 1 fitted (the fitter then answers 500); 0 or -1 not fitted. n >= 3.
// Today always 0 with out untouched.
std::int16_t corridorSplineStage(const double* t, const double* lower, const double* upper, double* out, std::int32_t n,
                                 std::int16_t keepStart);

}  // namespace kx
