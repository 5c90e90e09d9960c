// The bisection fit: a polyline of at most 28 straight pieces through a corridor, found by halving every
// index interval whose chord leaves the corridor, with the middle of the corridor pinned at its narrowest
// sample. It keeps the first and last values it is given. The spline stage starts its length fit from it.
// Arrays are the caller's: t ascending, lower, upper and the values v, n each. The waiting intervals live
// on a small stack of fixed capacity. Reentrant; the stack's two failure messages go out through
// geom/messages.h.
#pragma once

#include <cstdint>
#include <memory>

namespace kx {

// Samples start .. start + count - 1.
struct IndexInterval {
  std::int32_t start = 0;
  std::int32_t count = 0;
};

// A stack of at most `capacity` intervals; top is -1 when empty. It owns its entries.
struct IntervalStack {
  std::int16_t capacity = 0;
  std::unique_ptr<IndexInterval[]> entries;
  std::int16_t top = -1;
};

// Empties the stack and gives it room for capacity entries. 0; 0 with no entries for capacity < 1; -2
// when no memory.
std::int16_t intervalStackInit(IntervalStack& stack, std::int16_t capacity);
// Releases the entries: capacity 0, top -1. 0.
std::int16_t intervalStackFree(IntervalStack& stack);
// 0; -1 when full, with the free-text message "* error: Iv stack overflow".
std::int16_t intervalStackPush(IntervalStack& stack, const IndexInterval& interval);
// 0 with the top entry; -1 when empty, with the free-text message "* error: Iv stack underflow".
std::int16_t intervalStackPop(IntervalStack& stack, IndexInterval& interval);
// 1 when empty, else 0.
std::int16_t intervalStackEmpty(const IntervalStack& stack);

// Results of the bisection fit.
constexpr std::int16_t kBisectionFitted = 1;
constexpr std::int16_t kBisectionNotFitted = 0;  // too many pieces, a value outside, or the check failed
constexpr std::int16_t kBisectionFailed = -1;    // no memory, or the stack overflowed
constexpr std::int16_t kBisectionCrossing = -3;  // upper below lower at some sample; v untouched

// Most pieces a fit may have.
constexpr std::int32_t kBisectionMaxPieces = 28;

// Replaces v by chords between v[0], v[n-1], the middle of the band at the narrowest sample (when it lies
// within 3 .. n-4) and split values chosen by corridorSplitValue. 1 when the polyline of at most 28 pieces
// lies in the corridor (inclusive); 0 when it needs more pieces, when a given end value lies outside the
// corridor (the subdivision then stops on a single sample, leaving the waiting intervals as their
// parents' chords) or for n < 2; -1 and -3 as above. With smooth set, every inner corner is then rounded
// (corridorRoundCorner) and the answer is 1 only when corridorSmoothnessCheck passes.
std::int16_t corridorBisectionFit(const double* t, const double* lower, const double* upper, double* v, std::int32_t n,
                                  std::int16_t smooth);
// Chooses v[j] for the interval 0 .. m-1 whose chord runs from v[0] to v[m-1] (arrays start at the
// interval's first sample): between the chord's ends and inside the common band of the interval when it
// can, else inside the sample's own band.
void corridorSplitValue(const double* lower, const double* upper, double* v, std::int32_t m, std::int32_t j);
// 1 when n >= 3, v lies in the corridor (inclusive) and no corner of the polyline (t, v) turns by more
// than 30 degrees; else 0.
std::int16_t corridorSmoothnessCheck(const double* t, const double* lower, const double* upper, const double* v,
                                     std::int32_t n);
// The largest turn, in radians, between successive pieces of the polyline (t[i], v[i]): pieces shorter
// than 1e-5 are passed over (a first one counts as the zero direction, so the next turn is at least 90
// degrees). 1 with angle written; 0 for n < 3, nothing written.
std::int16_t polylineMaxTurnAngle(const double* t, const double* v, std::int32_t n, double& angle);

}  // namespace kx
