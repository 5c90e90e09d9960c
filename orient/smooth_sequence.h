// The smoothing solver at the end of the corridor spline stage: bends a sequence of values as little as
// possible (least squares of the slope changes between neighbouring samples) while every value stays
// within its own band about its start value. A primal-dual interior-point method on a symmetric
// pentadiagonal system, at most 50 iterations. Reentrant: no state outside the call.
#pragma once

#include <cstdint>

namespace kx {

// band (3n doubles, the symmetric pentadiagonal layout of orient/corridor_numerics.h) := 2 (D^T D + I),
// where D has one row per interior sample r with w(r), -(w(r) + w(r+1)), w(r+1) in the columns r-1, r,
// r+1 and w(i) = hmax / (t(i) - t(i-1)): the slope changes, scaled by the largest step. For n = 3 the
// middle diagonal entry is (w1 + w2)^2 + w1^2, as the end rows write it. 0; -1 for n < 3 or a parameter
// step below 1e-12 (band partly written).
std::int32_t smoothPenaltyBand(const double* t, std::int32_t n, double* band);

// Smooths y over the strictly increasing t within [y - dLow, y + dHigh] into out (n values, not
// overlapping the inputs). 1 when the result lies within the bounds as found; 0 when it had to be clamped
// onto them at the end; -1 for n < 3 or two parameters less than 1e-12 apart, out untouched.
// iterations (may be null) receives the number of iterations begun, for measurements.
std::int16_t fitSmoothSequence(const double* t, const double* y, const double* dLow, const double* dHigh, double* out,
                               std::int32_t n, std::int32_t* iterations = nullptr);

}  // namespace kx
