// The free-form fitter's spline: records built from a control polygon, their knot vectors, and the
// polyline of a spline (whole, or the part a range of control points governs) by adaptive chord
// bisection. Points are three doubles (x, y, z). Reentrant: each linearisation keeps its subdivision
// stack on its own frame.
#pragma once

#include <cstdint>
#include <memory>

#include "freeform/freeform_records.h"

namespace kx {

// A spline of the given degree over the count points: order degree + 1, the uniform knots below, a copy
// of the points, not rational, no weights. 0; -1 (record untouched) for null points, count < 2, a degree
// below 1 or no memory.
int freeSplineFromPolygon(const double* points, std::int32_t count, std::int32_t degree, FreeSplineRecord& record);

// total = count + order knots: 0 for the first order, i - 1 at index i for order <= i < count, count for
// the last order. 0; -1 for order < 1, total < order or no memory (knots untouched).
int freeSplineUniformKnots(std::int32_t order, std::int32_t total, std::unique_ptr<double[]>& knots);

// The clamped cubic knots of the count polygon points into the caller's array (room for count + 4):
// four 0; knot j = knot (j-1) + leg(j-3) + leg(j-2) + leg(j-1) for j = 4 .. count; three more copies of
// knot count. leg(i) is the planar length from point i-1 to point i, or with byParameter != 0 the x
// difference. knotCount = count + 4. 1; 0 for a null array or count < 0.
std::int16_t freeSplineKnotsByLegs(const double* polygon, std::int32_t count, double* knots, std::int32_t& knotCount,
                                   std::int32_t byParameter);
// The same for a polygon record: its knots become count + 4 values.
std::int16_t freeSplineKnotsByLegs(FreeFormPolygon& polygon, std::int32_t byParameter);

// Whether p1 lies within tol of the chord p0 -> p2 (a = p1 - p0, b = p2 - p1): 0 when the second leg
// turns back (a.b < 0); 1 when the legs are collinear (|a x b| < 1e-10) or the chord is shorter than
// 1e-10 (with the level-3 free-text message "* chord too short : %lf"); else 1 when |a x b| <= tol |a + b|.
// deviation is the distance of p1 from the chord where that last test runs, else 0.
std::int16_t chordDeviation3(const double* p0, const double* p1, const double* p2, double tol, double& deviation);

// The polyline of the whole spline: its point at knot (order - 1), then per knot span of at least 1e-6
// the span bisected until the middle of each piece lies within tol of the piece's chord, the pieces'
// ends in parameter order. Pending pieces wait on a stack of 11: a piece that is not flat while 11 are
// pending is taken as it is. points (owned by the caller) and pointCount are reset first.
// 1; -1 for tol < 1e-6, count < 2, order < 2, no memory or a failed evaluation, the points as far as
// they were written.
std::int16_t freeSplineLinearize(const FreeSplineRecord& spline, double tol, std::unique_ptr<double[]>& points,
                                 std::int32_t& pointCount);
// The same over the spans from knot (i0 + order - 1) to knot (i1 + order - 1): the part the control points
// i0 .. i1 govern. -1 also for i0 or i1 outside 0 .. count.
std::int16_t freeSplineLinearizeRange(const FreeSplineRecord& spline, double tol, std::int32_t i0, std::int32_t i1,
                                      std::unique_ptr<double[]>& points, std::int32_t& pointCount);

}  // namespace kx
