// Shape tests of rational B-spline curves and point rows: circle, point, straight line, segment.
// They read the library tolerances of rat_bspline.h (the largest circle radius is passed in; the
// swept-angle allowance is the linearizer tolerance).
#pragma once

#include "nurbs/rat_bspline.h"

namespace kx {

struct CircleArc {
  int kind = 0;  // 0: circular arc (the only kind made)
  double start[3] = {0.0, 0.0, 0.0};
  double centre[3] = {0.0, 0.0, 0.0};
  double end[3] = {0.0, 0.0, 0.0};  // equal to start for a full circle
  double normal[3] = {0.0, 0.0, 0.0};
};

// Whether the curve is a circle (arc) within `tolerance`:
// - tolerance 0 or less: the exact test curveIsCircleExact;
// - samples 0 or less: the curve linearised with the sagitta tolerance (or `tolerance` when that is
//   not above 0), at least 6 points, then circleFitPoints;
// - otherwise the curve points at parameters i / (samples - 1) go to circleFitPoints (the chord
//   check only when the sagitta tolerance is above 0).
// 1 circle, 0 not (also for a missing curve or lacking memory). maxDeviation may be null.
int curveIsCircle(RatBSplCurve* curve, double tolerance, int samples, double sagittaTolerance, int chordCheck,
                  double largestRadius, CircleArc* arc, double* maxDeviation);

// Circle through the first, middle and last of n points (or the points at n/3 and 2n/3 when the
// angle at the middle one is below pi/5), checked point by point: radial deviation within
// `tolerance`; with chordCheck, chords within 2 sqrt((2R - s) s), s the sagitta tolerance; swept
// angle at most 2 pi plus the linearizer tolerance. A radius at most tolerance + 1e-6 passes at
// once; with largestRadius of 0 or more, a radius at or above it fails. 1 or 0.
int circleFitPoints(const double* points, int n, double tolerance, int chordCheck, double sagittaTolerance,
                    double largestRadius, CircleArc* arc, double* maxDeviation);

// Exact test for quadratic curves written as rational Bezier segments (every inner knot double):
// each segment a circular arc, all with one centre and normal within 1e-7. 0 for any other form.
int curveIsCircleExact(const RatBSplCurve* curve, CircleArc* arc);
// Whether the rational quadratic Bezier segment (p0, w0), (p1, w1), (p2, w2) is a circular arc
// within 1e-7; fills the arc (start p0, end p2). 1 or 0.
int rationalArcSegment(const double* p0, double w0, const double* p1, double w1, const double* p2, double w2,
                       CircleArc* arc);
// The middle weight that makes the quadratic Bezier with an isosceles control triangle p0, p1, p2 a
// circular arc (end weights 1): the sine of half the angle at p1. -1 for a degenerate triangle.
double conicMidpointWeight(const double* p0, const double* p1, const double* p2);

// Every control point within `tolerance` (not greater) of control point 0, which is written. 1 or 0
// (0 for a missing curve or one without control points).
int curveIsPoint(const RatBSplCurve* curve, double* point, double tolerance);
// The same with 1e-7.
int curveIsPointDefault(const RatBSplCurve* curve, double* point);

// Whether the control points lie on a line, within 1e-7 of the line along the longest control leg
// (curveIsLine) or within `tolerance` of the line from control point 0 to the control point farthest
// from it (curveIsLineTol). An order-2 curve of 2 control points is a line at once. Writes the first
// and the last control point. 1 or 0 (also for fewer than 2 control points or a reference shorter
// than 1e-7).
int curveIsLine(const RatBSplCurve* curve, double* first, double* last);
int curveIsLineTol(const RatBSplCurve* curve, double tolerance, double* first, double* last);
// The same on a row of n points (3 doubles each), without the order-2 shortcut: two points closer
// than 1e-7 are no line. farthestReference selects the curveIsLineTol reference.
int pointsOnLine(const double* points, int n, double tolerance, bool farthestReference, double* first, double* last);

// Whether n points lie on the segment from point 0 to the point farthest from it: every foot within
// [-tolerance, length + tolerance] along it, every distance within tolerance (negative: no limit).
// Writes the largest distance (0 to start). 0 for n < 2 or a segment shorter than the tolerance; 1
// for n = 2 or when all fit.
int pointsOnSegment(const double* points, int n, double tolerance, double* maxDistance);

}  // namespace kx
