// SplineCurve: a cubic spline laid through a 3D polyline at the polyline's own parameters, and the
// polyline refilled with evenly spaced spline points (the smoothing of the trim boundaries).
#pragma once

namespace kx {

struct Polyline3D;
struct PolySpline;

// The spline's parameter runs from 0: curve parameter t is spline parameter t - t0.
struct SplineCurve {
  PolySpline* spline = nullptr;  // owned; null when no spline could be fitted
  double t0 = 0.0;               // the polyline's first parameter
  double t1 = 0.0;               // its last parameter
};

// Fitted through p's points at p's parameters, a point within 1e-5 of the last one kept left out;
// closed when the first and last points lie nearer than 1e-5. The record has a null spline when fewer
// than two points remain or the parameters do not increase (evaluations then fail). Null only for a
// null p or no memory. Release with splineCurveFree.
SplineCurve* splineCurveFromPolyline(const Polyline3D* p);
void splineCurveFree(SplineCurve* c);  // null allowed

// Point and unit tangent at t (both (0, 0, 0) first): 1; polySplineEvaluate's negative result passed
// back (t outside the curve, or no spline); -1 when the derivative is shorter than 1e-5 (the point is
// then set).
int splineCurveEvaluate(const SplineCurve* c, double t, double point[3], double tangent[3]);

// out emptied, then for n >= 1 the points at n + 1 equal parameter steps from t0 to t1 appended (out's
// parameters become chord lengths); n = 0 gives the single point at t0. A point that cannot be evaluated
// is left out; a point whose tangent alone is too short is kept. 1; -1 when fewer than two points
// (n >= 1) or no point (n = 0) could be taken, or out cannot grow. n < 0 leaves out empty: 1.
int splineCurveResample(Polyline3D* out, const SplineCurve* c, int n);

}  // namespace kx
