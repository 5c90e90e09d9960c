// How the free-form corridor fitter leaves its start and reaches its end: the start and end directions
// made usable and the scale values that size the fitter's margins and steps. Directions are
// (parameter, value) pairs in the corridor plane. Reentrant: nothing outside the arguments is touched.
#pragma once

#include <cstdint>

namespace kx {

// Normalises the 2D vector `in` into `out` (out may be in). -1 with out untouched when the squared
// length lies below 1e-12; else 0.
std::int16_t unitVector2(const double in[2], double out[2]);

// The scale values of a fit, preset as the fitter starts (no scale yet, the finest step, full closeness).
struct FreeFormScale {
  double scale = 0.0;        // the corridor's smallest width, capped at 10
  double marginScale = 0.0;  // the scale, or 5 for a corridor at least 10 wide
  double step = 0.1;         // 0.3 for a corridor at least 10 wide, 0.25 wider than 1, else 0.1
  double closeness = 1.0;    // how far the end values keep from the limits, relative to the width, at most 1
};

// Prepares the directions in place and sets the scale values over the samples firstIndex .. lastIndex
// of the n-sample limits.
// - svec (null: none) is turned forward (a negative parameter component flips the vector), a value
//   component below 1e-6 in magnitude dropped, normalised, and given a parameter component of at least
//   0.005 (then normalised again); evec (null: none) likewise turned backward, with a parameter component
//   of at most -0.005.
// - scale = min(w, 10) with w the smallest width over the range; marginScale and step as above.
// - closeness: an end value nearer to one limit than w gets its distance to the other limit over w,
//   the end sample for the end value being n - 1 - firstIndex; the start's rules first, each later rule
//   overriding, then capped at 1; unchanged where no rule applies.
// 1; 0 when a direction is too short to normalise (scale untouched), or for a range outside 0 .. n-1.
std::int16_t freeFormEndConditions(const double* lower, const double* upper, std::int32_t firstIndex,
                                   std::int32_t lastIndex, std::int32_t n, double ys, double ye, FreeFormScale& scale,
                                   double* svec, double* evec);

}  // namespace kx
