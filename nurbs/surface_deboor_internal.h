// The steps of nurbs/surface_deboor.cpp, declared for its tests and benchmark only; no other code
// calls them.
#pragma once

#include "nurbs/surface_deboor.h"

namespace kx::deboor {

// The work area of one evaluator call, placed on the caller's stack. Each array holds one value per
// control point of a span (at most kDeBoorOrderLimit - 1 of them).
struct DeBoorWork {
  static constexpr int kSize = kDeBoorOrderLimit;
  double gx[kSize], gy[kSize], gz[kSize], gw[kSize];  // points gathered from one row or column of the net
  double wcopy[kSize];                                // weights for one coordinate (De Boor overwrites them)
  double rx[kSize], ry[kSize], rz[kSize], rw[kSize];  // the row or column curves at the other parameter
  double hx[kSize], hy[kSize], hz[kSize], hw[kSize];  // homogeneous or derivative points
  int steps = 0;                                      // iteration steps of the last projection
};

// Wraps a periodic direction into [U[0], U[nu]); moves a parameter of another direction 1e-8 inside
// [U[0], U[nu]]. kParamWrapped (0, not 1); kDeBoorFailed for a NaN, or in a periodic direction for an
// infinity or a domain of no length.
inline constexpr int kParamWrapped = 0;
int periodicParamWrap(const SurfaceRecordNet& block, double* u, double* v);

// (t - U[i]) / (U[i + p - r + 1] - U[i]) for level r of the degree-p triangle; 0 when the knot
// difference is below 1e-8, and 0 with a trace for an index the triangle never asks for.
double get_alpha2(const double* knots, int n, int p, double t, int i, int r);
// De Boor triangle in place: element m holds the coefficient of control point span - m; the value at
// t ends in element 0.
void deBoorScalar(double* values, const double* knots, int n, int p, double t, int span);
// The same on Cartesian coordinates with their weights; both arrays are overwritten. A blended weight
// below 1e-5 gives the coordinate 0 and a trace.
void deBoorRational(double* coords, double* weights, const double* knots, int n, int p, double t, int span);

// Su, Sv and the unit normal (each optional): kDeBoorOk or kDeBoorFailed as nurbsSurfaceTangentsNormal.
int deBoorSurfaceEval(DeBoorWork& work, const SurfaceRecordNet& block, double u, double v, double* su, double* sv,
                      double* normal);
// The point: kDeBoorOk or kDeBoorFailed as nurbsSurfacePoint.
int deBoorSurfacePointEval(DeBoorWork& work, const SurfaceRecordNet& block, double u, double v, double* point);

// The sample of the start grid nearest to the target: kDeBoorOk; kDeBoorFailed when a sample cannot be
// evaluated.
int surfaceProjectStartGrid(DeBoorWork& work, const SurfaceRecord& record, const double* target,
                            SurfaceProjection* result, ProjectionMode mode);
// The projection itself: results as nurbsSurfaceProjectPoint; work.steps counts the steps taken.
int surfaceProjectIterate(DeBoorWork& work, const SurfaceRecord* record, const SurfaceProjection* start,
                          const double* target, SurfaceProjection* result, ProjectionMode mode);
// Crossing test against the record's only trim loop: 1 inside; 0 outside, or when the record has not
// exactly one loop of at least 3 points.
int trimLoopContainsPoint(double u, double v, const SurfaceRecord& record);

}  // namespace kx::deboor
