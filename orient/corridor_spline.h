// The spline stage of the classic corridor fitter: the corridor is narrowed by a margin on both sides,
// the shortest polyline through the narrowed corridor over a scaled parameter axis is found (the taut
// string, by a primal-dual interior-point length fit), and the smoothing solver then bends it as little
// as possible within that margin, so that the result stays inside the given corridor. Arrays are the
// caller's: t increasing, lower, upper and out, n each. The length fit reads the switches of
// orient/corridor_fit_state.h at its entry (all off on the classic fitter's path); otherwise reentrant.
#pragma once

#include <cstdint>

namespace kx {

// Counts of one spline stage, for measurements.
struct CorridorSplineStats {
  std::int32_t lengthIterations = 0;  // iterations of the length fit begun
  std::int32_t smoothIterations = 0;  // iterations of the smoothing solver begun
};

// out[0] and out[n-1] hold the end values on entry (keepStart 1: out[0] is fixed as well as out[n-1]); on
// success the fitted sequence. The smoothing solver's result (1 fitted, 0 clamped at the end, -1 two
// parameters less than 1e-12 apart), or 0 when the length fit answers 0 or for n < 3 (out may then hold
// the length fit's values). The smoothing may move every value, the ends too, by up to the margin
// 0.2 min(smallest width, 10) from the length fit's.
std::int16_t corridorSplineStage(const double* t, const double* lower, const double* upper, double* out, std::int32_t n,
                                 std::int16_t keepStart, CorridorSplineStats* stats = nullptr);

// Narrows the corridor in place: delta = frac min(smallest width, 10.0) comes off each side. 0; -1 for frac
// outside [0.01, 0.5], nothing changed.
std::int16_t corridorShrink(double* lower, double* upper, std::int32_t n, double frac, double& delta);

// Above this many free values the centring mode's dense inverse (n^2 doubles, 32 MiB here) is not formed:
// the direction then fails as a failed inversion would, ending the iterations at once.
constexpr std::int32_t kLengthFitCentringMaxFree = 2048;

// The shortest polyline (t[i], out[i]) through lower .. upper over the parameter axis scaled so that its
// smallest step is 10 (1000 times the parameter when that step is 1e-9 or less). out[n-1] is fixed, and
// out[0] too with keepStart 1; the start sequence is the preset one when set, else the bisection fit of the
// midline (the midline when that fails or the skip-bisection switch is on). At most 100 iterations.
// 0 when the fit failed (a start value outside the bounds at a free sample, a degenerate segment, n < 2 or
// no memory; out not written); otherwise out[k .. n-1] is written and the answer is 1 when out lies within
// the bounds, or when the worst violation lies at a fixed end (the upper one decides first), else 0.
// iterations (may be null) receives the iterations begun.
std::int16_t corridorMinLengthFit(const double* t, const double* lower, const double* upper, double* out,
                                  std::int32_t n, std::int16_t keepStart, std::int32_t* iterations = nullptr);

// --- the length fit's pieces, for its in-place form -------------------------------------------------
struct LengthFitRules {
  std::int32_t maxIterations = 100;
  // A slack or multiplier of magnitude below 1e-16 counts as 1e-16, so a value on its bound does not end
  // the iterations.
  bool clampedReciprocals = false;
  // With the dump switch on, the state is dumped before the pull-inside test as well as after it.
  bool dumpBeforePull = false;
};
// The iterations on y (n values) with y[n-1] fixed, and y[0] with keepStart 1; y is changed in place,
// also when the fit fails. 1 when the iterations ended without failure (converged, stalled, a failed
// solve or reciprocal, the last iteration); 0 failed: a free value found outside [lower, upper] at the
// start of an iteration, a degenerate segment, n < 2 or no memory. With no free value nothing iterates.
std::int16_t corridorLengthFitIterate(const double* t, const double* lower, const double* upper, double* y,
                                      std::int32_t n, std::int16_t keepStart, const LengthFitRules& rules,
                                      std::int32_t* iterations = nullptr);
// The end rule of a length fit that did not fail: 1 when out lies within [lower, upper]; otherwise the
// smallest upper - out decides when it is negative at a fixed end (1), then the smallest out - lower: 1
// when it is negative at a fixed end, else 0.
std::int16_t corridorLengthFitJudge(const double* lower, const double* upper, const double* out, std::int32_t n,
                                    std::int16_t keepStart);

}  // namespace kx
