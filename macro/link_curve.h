// The smooth link curve between two passes: one cubic from the end of a pass to the start of the next
// that leaves along the first and arrives along the second, flattened into a polyline by bisection and
// handed back as a profile with heights. Host's thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "geom/profile.h"
#include "nurbs/poly_spline.h"

namespace kx {

struct PolySplineDeleter {
  void operator()(PolySpline* s) const { polySplineFree(s); }
};
using PolySplinePtr = std::unique_ptr<PolySpline, PolySplineDeleter>;

// A is the last point of a pass and aPrev the point before it; b the first point of the next pass and
// bNext the point after it. dip non-zero lowers the middle of the curve by half the chord in a V.
// A profile of kind 'p' with heights, or null: a chord shorter than 0.01 L (L the link step length),
// coincident tangent points, a polyline longer than the chord plus twice the half chord, a curve longer
// than 6 L (both limits off while L is below 1e-5) or no memory.
Profile* linkCurveBuild(const double* a, const double* aPrev, const double* b, const double* bNext, std::int32_t dip);

// The cubic of linkCubicBezier flattened to `tolerance`: 0 with the points (3 doubles each), or -1 when
// it cannot be built, memory runs out, or the polyline is longer than |a - b| + 2 r.
int linkCurvePolyline(const double* a, const double* aPrev, const double* b, const double* bNext, double r,
                      double tolerance, std::unique_ptr<double[]>* outPoints, int* outCount);

// The one-segment cubic on [0, 1] from a to b, leaving along a - aPrev and arriving along bNext - b,
// its inner control points k = 8 r / (3 |t0 + t1|) from the ends (t0, t1 the unit end directions, t1
// turned round when they cancel). Null when an end direction is shorter than 1e-5 or no memory.
PolySpline* linkCubicBezier(const double* a, const double* aPrev, const double* b, const double* bNext, double r);

// The Bezier cubic of the control points p0..p3 in powers of the local parameter, one segment over
// [0, length]. Null when out of memory.
PolySpline* polySplineSingleCubic(const double* p0, const double* p1, const double* p2, const double* p3,
                                  double length);
// Horner's rule on each coordinate at the local parameter t.
void polySplineSegmentEval(const PolySplineSegment& segment, double t, double* out);

// Every segment bisected until each piece passes curveFlatnessTest or lies 10 halvings deep (accepted
// with a warning). 0 with the points in order (the first at the start of segment 0), or -1 when out of
// memory ("* Error: no memory"). A spline without segments gives 0 and no points.
int curve3DApprox(const PolySpline* spline, double tolerance, std::unique_ptr<double[]>* outPoints, int* outCount);

// 1 when the midpoint m lies within tol of the chord a b (or the pieces are nearly collinear, or the
// chord nearly vanishes), 0 when it lies farther or the halves turn back. distance (may be null) gets
// the distance of m from the chord when it was measured.
int curveFlatnessTest(const double* a, const double* m, const double* b, double tol, double* distance);

// 0 with the 3D length of the n points, or -1 as soon as the accumulated length exceeds limit.
int polylineLengthWithin(const double* points, int n, double limit, double* length);

// 1 when the link step length is below 1e-5 or the profile's 3D length is at most 6 times it.
int linkCurveLengthOk(const Profile* profile);

}  // namespace kx
