// The free-form fitter's provisional values: a value per corridor sample inside the limits that runs as
// straight as the corridor allows. The whole range is fitted by the shortest-polyline fit in place, then
// every stretch between two places where the values touch a limit (contact runs) that did not come out
// straight is refitted on its own, until none is left. Arrays are the caller's: t ascending, lower, upper
// and values, n each. The length fit reads the switches of orient/corridor_fit_state.h and the stage-dump
// switch of freeform/freeform_debug.h (all off in a run); nothing else outside the arguments is touched.
#pragma once

#include <cstdint>
#include <memory>

namespace kx {

// Counts of one value fit, for measurements.
struct FreeFormFitStats {
  std::int32_t rangeFits = 0;       // in-place length fits run
  std::int32_t iterations = 0;      // their iterations begun, summed
  std::int32_t mostIterations = 0;  // the most any one of them began
};

// Fits values in place. values[n-1] is kept; values[0] is kept with keepStart != 0, else it becomes the
// midline of sample 0; every other value starts on the midline. Every range fit keeps both its end values.
// The result of the last range fit: 1 when every range was fitted; 0 when a range fit failed (the values
// as the fits left them), for n < 2 (values untouched) or when no memory could be had.
std::int16_t freeFormFitValues(const double* t, const double* lower, const double* upper, double* values,
                               std::int32_t n, std::int16_t keepStart, FreeFormFitStats* stats = nullptr);

// The shortest polyline (t[i], values[i]) through lower .. upper on the scaled parameter axis, started
// from and written into values itself (coincident neighbours separated first). values[n-1] is fixed, and
// values[0] with keepStart != 0. Unlike corridorMinLengthFit: no preset, midline or bisection start, up to
// 1000 iterations, and a value on its bound does not end them (clamped reciprocals). 1 when the values lie
// within the bounds or the worst violation is at a fixed end; 0 when the fit failed (a free start value
// outside its bounds, a degenerate segment, n < 2, no memory) or ended outside, values as the iterations
// left them. iterations (may be null) receives the iterations begun.
std::int16_t corridorMinLengthFitInPlace(const double* t, const double* lower, const double* upper, double* values,
                                         std::int32_t n, std::int16_t keepStart, std::int32_t* iterations = nullptr);

// Where values lie on a limit. Samples 1 .. n-1 are scanned (sample 0 only enters the widths); a sample
// within tol of the upper limit and not above it starts an upper run (kind 2), else one within tol of the
// lower limit and not below it a lower run (kind 1). A run takes two entries, its first and last sample,
// both with its kind and its gap (the smallest distance of its values from the opposite limit). With
// merge != 0 a run that starts right after an entry of the same kind joins it: that end entry is dropped.
// A run that starts at sample n-1 is never closed: its start is the last entry, so count can be odd.
// idx, kind and gap are the caller's with room for 2n entries; count is set (not added to). unread is not
// read. widthMin, widthMax and widthMean are over all n samples. 1.
std::int16_t corridorContactRuns(std::int32_t merge, const double* lower, const double* upper, const double* values,
                                 std::int32_t n, double tol, double unread, double& widthMin, double& widthMax,
                                 double& widthMean, std::int32_t* idx, std::int32_t* kind, std::int32_t& count,
                                 double* gap);

// Pairs of sample indices waiting to be fitted. Starts with room for 100 pairs and grows by 100.
struct RangePair {
  std::int32_t first = 0;
  std::int32_t last = 0;
};
struct RangeStack {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::unique_ptr<RangePair[]> pairs;
};
// 1; 0 when no memory (the stack empty with no room).
std::int16_t rangeStackInit(RangeStack& stack);
// 1; 0 when the stack is full and cannot grow (stack unchanged).
std::int16_t rangeStackPush(RangeStack& stack, std::int32_t first, std::int32_t last);
// The last pair pushed: 1; 0 when empty (pair untouched).
std::int16_t rangeStackPop(RangeStack& stack, RangePair& pair);
// 1 when the two pairs are the same.
std::int16_t rangePairEquals(std::int32_t first1, std::int32_t last1, std::int32_t first2, std::int32_t last2);
// Releases the pairs. 1.
std::int16_t rangeStackFree(RangeStack& stack);

// Queues for refitting the stretches of the range f .. l between its contact runs (idx and count as
// corridorContactRuns left them, indices from f): from f to the first run, between consecutive runs, and
// from the last closed run to l. A stretch (a, b) is queued when it spans more than three samples, is not
// the range itself and its values do not lie within 0.075 of their chord. 1; 0 when a push failed.
std::int16_t freeFormQueueStretches(const double* t, const double* values, std::int32_t f, std::int32_t l,
                                    const std::int32_t* idx, std::int32_t count, RangeStack& stack);

// 1 when the m points (t[i], v[i]) lie within tol of the chord from the first to the last, that chord being
// at least tol long; 0 otherwise, for null arrays or m < 1.
std::int16_t chordStraight2D(const double* t, const double* v, std::int32_t m, double tol);

// y[i] = 1 / x[i], an x[i] of magnitude below 1e-16 taken as 1e-16 (also a negative one): the result is
// finite. 0.
std::int32_t vecNReciprocalClamped(std::int32_t n, const double* x, double* y);

}  // namespace kx
