// Marking and weighting of control points for the free-form fitter's weight iteration, and the flag
// arrays it keeps its marks in. A polygon is an array of points of three doubles (x, y, z; z not read);
// contact segments and violation points are (x, y) pairs. mark, newMark, flag arrays and weights are
// the caller's, indexed by control point. Reentrant.
#pragma once

#include <cstdint>

namespace kx {

// Marks the control points of first .. last that lie across the contact segment A -> B on the side
// `side` selects (1: to the right of A -> B, else to the left). Start: the last point before both A and
// B along A -> B whose sine off A (towards that side) exceeds 0.01, else first; end: the first later
// point, before last, beyond both with the same sine test, else last. Marks start and end and returns 2
// when they are neighbours, else marks the points strictly between them and returns their number.
// Marking sets mark[j] = 1 and, where mark[j] was 0, newMark[j] = 1. next receives the end.
std::int32_t markPolygonBetween(const double* polygon, std::int32_t first, std::int32_t last, const double* a,
                                const double* b, std::int32_t side, std::int32_t* mark, std::int32_t* newMark,
                                std::int32_t& next);

// markPolygonBetween for each contact segment p < count/2 (points segments[2p], segments[2p+1] as (x, y)
// pairs, side sides[2p]), each starting where the previous one ended (the first at `first`). 0.
std::int16_t markPolygonRuns(const double* polygon, std::int32_t first, std::int32_t last, const double* segments,
                             const std::int32_t* sides, std::int32_t count, std::int32_t* mark, std::int32_t* newMark);

// Sets weights[first+1 .. last] to 1.0, then the weights of the inner points first+1 .. last-1 from
// factor and the turn c = (P0 - P1) x (P2 - P1) of each inner point P1 with its neighbours P0, P2.
// flags is the caller's violation list: only whether it is given with flagCount >= 1 is read.
//  mode 0 with flags: a point whose selected entry is not 0 gets factor, the others keep 1.0.
//  mode 0 without:    factor, or 1/factor where the turn is negative.
//  mode != 0: r = d / (c / d) with d = |P2 - P0| (1e-6 in the inner division for a shorter d; a straight
//     point counts as a turn of 1e-12); with R the largest |r|, weight |r| / R x factor, or its reciprocal
//     where r has the opposite sign of the first inner point's, at least 0.001; all 1.0 (factor >= 1) or
//     all factor when R < 1e-4.
// 0.
std::int16_t freeFormPointWeights(const double* polygon, std::int32_t first, std::int32_t last, double* weights,
                                  double factor, const double* flags, std::int32_t flagCount,
                                  const std::int32_t* selected, std::int32_t mode);

// 0 when a = b, 1 when a > b, -1 otherwise (a NaN compares below): the ascending order of doubles.
int compareDoubles(double a, double b);

// Sets n flags to 0; nothing for a null array.
void flagArrayClear(std::int32_t* f, std::int32_t n);
// Copies n flags: 1; 0 when an array is null.
std::int16_t flagArrayCopy(const std::int32_t* src, std::int32_t* dst, std::int32_t n);
// 1 when the n flags are equal; 0 when not or when an array is null.
std::int16_t flagArrayEqual(const std::int32_t* a, const std::int32_t* b, std::int32_t n);
// out[i] = b[i] where a[i] is 0, a[i] where b[i] is 0, 1 where both are set: 1; 0 when an array is null.
std::int16_t flagArrayMerge(const std::int32_t* a, const std::int32_t* b, std::int32_t n, std::int32_t* out);

}  // namespace kx
