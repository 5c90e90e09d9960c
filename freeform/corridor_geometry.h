// Planar helpers of the free-form corridor fitter on the corridor plane (x the corridor parameter t,
// y the value): turn and line tests, corridor width statistics, where a corridor pinches, and laying a
// straight line into a corridor. Corridor arrays are t (ascending), lower and upper, n each, owned by the
// caller. Reentrant: nothing outside the arguments is read or written.
#pragma once

#include <cstdint>

namespace kx {

// The side to which b turns from a: 0 when either is shorter than 1e-6 or the sine of the angle between
// them lies below tol in magnitude; else 1 for a left turn, -1 for a right turn.
std::int16_t turnSide2D(double ax, double ay, double bx, double by, double tol);

// The intersection of the line through P1, P2 with the line through P3, P4. Unlike lineLineIntersect2D
// (geom/intersect2d.h), which has its own parallel test, this one takes the determinant tolerance from
// the caller: the fitter's callers decide how nearly parallel their legs may be. 1 with (x, y); 0 when
// the determinant lies below tol in magnitude (x, y untouched).
std::int16_t lineIntersect2D(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                             double tol, double& x, double& y);

// The distance of P from the line through A and B; a line shorter than 1e-6 measures to B. (The form
// with a Segment2D in geom/segment2d.h measures a degenerate line to its start.)
double pointLineDistance2D(double px, double py, double ax, double ay, double bx, double by);

// 1 when at every sample with x0 <= t[i] <= x1 the segment from (x0, y0) to (x1, y1) lies within
// [lower[i] + margin, upper[i] - margin] (inclusive); 0 at the first sample where it does not. A
// vertical segment (x0 = x1) must have both ends there.
std::int16_t segmentInsideCorridor(double x0, double y0, double x1, double y1, const double* t, const double* lower,
                                   const double* upper, std::int32_t n, double margin);

// Smallest, largest and mean width upper - lower over the n samples: 1; 0 for n < 1 (outputs untouched).
std::int16_t corridorWidthStats(const double* lower, const double* upper, std::int32_t n, double& minWidth,
                                double& maxWidth, double& meanWidth);

// Sweeps the band [lower + margin, upper - margin] from sample 0 (fromEnd 0) or from sample n-1
// (otherwise): lowMax is the largest lower + margin and upMin the smallest upper - margin seen so far.
// 1 when the band closes (lowMax > upMin) at a sample after the first: index is that sample and value
// the level that held until then, lowMax when lowMax last rose earlier in the sweep than upMin last fell,
// else upMin. 0 when it stays open (index -1, value untouched) or for n < 1; a band closed at the first
// sample already is not swept. t is not read (kept for the callers' common argument order).
std::int16_t corridorPinchScan(const double* t, const double* lower, const double* upper, std::int32_t n,
                               std::int32_t fromEnd, double margin, double& lowMax, double& upMin, double& value,
                               std::int32_t& index);

// Lays the line through (t[s], y0) with direction dir (parameter, value) into the corridor towards
// sample e and writes its values into `values` from s to the returned hitIndex.
//  -1: y0 outside [lower[s], upper[s]], dir shorter than 1e-5, or e behind s for the direction's sense.
//   0: the line stays in the corridor up to e (hitIndex e), or it leaves and no sample from the exit back
//      to s keeps the margin (hitIndex s).
//   1: it leaves the corridor at the bottom (side 0) or the top (side 1); hitIndex is the last sample
//      before the exit, stepped back towards s until the line keeps more than margin from that limit.
// A vertical direction (|x| < 1e-7 after normalising) gives 1 at s: the value moves to lower[s] + margin
// (side 0) when y0 lies more than margin above lower[s], else to upper[s] - margin (side 1) when it lies
// more than margin below upper[s], else stays y0 (side -1). hitValue is the line's value at hitIndex.
std::int16_t corridorTangentLine(const double* t, const double* lower, const double* upper, double* values,
                                 double margin, double y0, const double* dir, std::int32_t s, std::int32_t e,
                                 double& hitValue, std::int32_t& hitIndex, std::int32_t& side);

}  // namespace kx
