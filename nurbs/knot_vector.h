// Knot vectors: finding the span of a parameter, converting between knot parameters
// and span coordinates (index of the non-empty span plus the fraction within it),
// multiplicities and breaks. No state outside the arguments.
#pragma once

#include <memory>

#include "nurbs/bspline_basis.h"

namespace kx {

// Address of the value with the given index.
using KnotPointerFn = const double* (*)(const void* data, int index);

// Finds *t among n sorted values (equal values allowed): index of the last value not
// above *t, so that value[index] <= *t < value[index + 1].
// kKnotFound; kKnotAfterLast (index n - 1); kKnotBeforeFirst (index 0); kKnotNoValues for n < 1
// (index 0).
// The last value and a first value followed by a larger one are matched bitwise.
inline constexpr int kKnotFound = 0;
inline constexpr int kKnotAfterLast = 1;
inline constexpr int kKnotBeforeFirst = -1;
inline constexpr int kKnotNoValues = 2;
int knotSpanFind(KnotPointerFn value, const void* data, int n, const double* t, int* index);

// Span coordinate of knot parameter t, for n knots and degree p; *dsdt gets ds/dt.
// At and before the domain start: 0 with 1 / (first non-empty span length), or 0
// without one; at and beyond its end: the span count with 1.0. With `preferLower` a
// t on an inner break takes the derivative of the span before it.
double knotParamToSpanCoord(KnotAccessorFn knot, const void* data, int n, int p, double t, int preferLower,
                            double* dsdt);

// Knot parameter of span coordinate s; *dtds gets dt/ds. Below 0: the domain start with
// the first non-empty span's length; at or beyond the span count: the domain end with 1.0.
// With `preferLower` an s on an inner break takes the length of the span before it.
double spanCoordToKnotParam(KnotAccessorFn knot, const void* data, int n, int p, double s, int preferLower,
                            double* dtds);

// Splits a span coordinate into a span 0..count - 1 and a fraction in [0, 1]; with
// `preferLower` a fraction of 0 past the first span becomes fraction 1 of the span before.
void paramToSpan(double s, int count, int preferLower, int* span, double* fraction);

// paramToSpan for u, then v: the fractions replace uv[0], uv[1]. Returns 0.
int surfaceParamToSpans(double* uv, const int* counts, const int* preferLower, int* spans);

// Offset from knot (the address of knot i): n = 0 the last knot equal to it; n > 0 the
// last knot of the n-th following distinct value; n < 0 the first knot of the |n|-th
// preceding one. Unbounded walk: the caller guarantees that those values exist and,
// going forward, that a knot follows the group where the walk stops.
int knotStepDistinct(const double* knot, int n);

// Extra multiplicity of the interior knots (repeats at indices k .. n - k), or kKnotVectorInvalid
// for decreasing knots or a run of equal knots longer than the order k. 0 for n < 2.
inline constexpr int kKnotVectorInvalid = -1;
int knotVectorCheck(const double* knots, int n, int k);

// Number of knots carrying each distinct value, in order, then a 0: mult needs one int
// per distinct value and one more.
void knotMultiplicities(const double* knots, int n, int* mult);

// Indices (among the distinct values) of the values of multiplicity k - c or more, i.e.
// where continuity c is lost, in a new array. Returns their count; kKnotNoMemory and a
// null array when memory cannot be had.
inline constexpr int kKnotNoMemory = -1;
int knotBreakIndices(const double* knots, int n, int k, int c, std::unique_ptr<int[]>* breaks);

}  // namespace kx
