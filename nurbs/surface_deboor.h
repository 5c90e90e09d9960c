// The second evaluator of the B-spline block of a SurfaceRecord, by the De Boor algorithm: points,
// first derivatives and the unit normal, and the projection of a point lying on or very near the
// surface into its knot parameters (u, v).
//
// Differences from the basis-function kernel (nurbs/surface_eval.h): a periodic direction wraps its
// parameter into [U[0], U[nu]) instead of clamping it; the derivatives take the span of the largest
// knot U[j] <= t + 1e-8, the point that of the largest U[j] <= t; orders up to 49. The work area lives
// on each call's stack, so the evaluators are reentrant and allocate nothing.
#pragma once

#include "nurbs/surface_record.h"

namespace kx {

// Orders (degree + 1) must stay below this in both directions.
inline constexpr int kDeBoorOrderLimit = 50;

// A parameter pair and the surface point there: the optional start and the result of a projection.
struct SurfaceProjection {
  double u = 0.0;
  double v = 0.0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Results of the de Boor evaluators and of the projection.
inline constexpr int kDeBoorOk = 1;
inline constexpr int kDeBoorFailed = -1;
inline constexpr int kProjectionFound = 1;
inline constexpr int kProjectionNotFound = 0;
inline constexpr int kProjectionFailed = -1;  // the host asked to stop, or the start grid failed

// Su, Sv and the unit normal at (u, v); every output may be null. The normal is the zero vector where
// |Su x Sv| < 1e-6. kDeBoorOk; kDeBoorFailed for an order of 50 or more, a block whose arrays do not match its counts,
// or a parameter that cannot be placed (NaN; in a periodic direction also an infinity or a domain of no length).
int nurbsSurfaceTangentsNormal(const SurfaceRecordNet& block, double u, double v, double* su, double* sv,
                               double* normal);
// The point at (u, v): kDeBoorOk; kDeBoorFailed as nurbsSurfaceTangentsNormal.
int nurbsSurfacePoint(const SurfaceRecordNet& block, double u, double v, double* point);

// How a projection searches; an argument of each call (no process-wide switch), so concurrent
// projections may search differently.
enum class ProjectionMode {
  kNormalSearch,  // start grid of (n + k) samples per direction, trim test
  kDenseSearch,   // three times denser start grid, no trim test
};

// Projects `target` onto the record's surface by a tangent-plane iteration from `start`, or, when
// start is null, from the nearest sample of a start grid (its density by the mode) over the box of the first trim loop
// (the knot domain when the record has no loops). The iteration converges only for targets within about 0.09 (sum of
// the coordinate differences) of the surface. kProjectionFound: result holds (u, v) and the surface point; in the
// normal mode the point also lies inside the record's single trim loop (or within 0.01 of it in u or v).
// kProjectionNotFound: the iteration left the parameter box, did not converge in 1000 steps, met a degenerate tangent,
// or (normal mode) the record has not exactly one loop or the point lies outside it, in which last case the result is
// still written. kProjectionFailed: the host asked to stop, or the start grid could not be evaluated. A null record,
// target or result gives kProjectionNotFound.
int nurbsSurfaceProjectPoint(const SurfaceRecord* record, const SurfaceProjection* start, const double* target,
                             SurfaceProjection* result, ProjectionMode mode = ProjectionMode::kNormalSearch);

}  // namespace kx
