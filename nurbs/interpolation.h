// Control nets of cubic B-splines (or polylines) through rows and grids of points:
// open rows with a choice of end tangents, closed rows as periodic cubics, grids first
// along their rows and then across them. Outputs are new arrays owned by the caller;
// on failure every output the call made is released and the counts cleared.
//
// Point rows: dim coordinate arrays, each holding m rows of n values one after the other.
// End codes: 0 chord tangent, 1 three-point (parabola) tangent, 2 given derivative,
// 3 closed tangent (across the seam of a row whose last point repeats the first).
// Parameter methods: 0 uniform, 1 averaged chord length, 2 centripetal of the averaged
// chord length, 3 averaged centripetal.
#pragma once

#include <memory>

namespace kx {

// Shortest chord across the seam that still gives the closed tangent a direction.
inline constexpr double kClosedTangentMinChord = 1e-12;
// Shortest total parameter range of a closed row.
inline constexpr double kPeriodicMinRange = 1e-6;

// Target entry (j, i) = source entry (i, j): rows x columns become columns x rows.
// target may be source (through a temporary copy). Returns target; null without memory.
double* gridTranspose(const double* source, int rows, int columns, double* target);
// gridTranspose of each of dim coordinate arrays, the last first. Returns target; null on failure.
double* const* gridTransposeCoords(int dim, int rows, int columns, const double* const* source, double* const* target);

// P1 (second control point) and Pn (second to last) of the clamped cubic through n points
// for the start and end codes ends[0], ends[1]; code 2 takes startDeriv / endDeriv.
// 0 ok; 1 for an unknown code, a missing derivative or fewer points than the code needs.
int applyEndConditions(const int* ends, int n, int dim, const double* const* points, const double* t,
                       const double* startDeriv, const double* endDeriv, double* second, double* secondToLast);

// Clamped cubic through n points at parameters t: ctrl gets dim arrays of n + 2 values.
// One or two points are copied as they stand (a polyline). 3 (or 1 for n <= 2) ok; 0 failure.
int cubicSplineInterpolate(int n, int dim, const double* const* points, const double* t, double* const* ctrl,
                           const int* ends);

// Interpolates m rows of n points with common parameters from `method`: cubic (degree 3,
// n + 2 control points per row) for n >= 3, else a polyline (degree 1, n control points).
// Codes outside 0..3, and 2, act as 1. 0 ok; 1 failure.
int interpolatePointRows(const int* ends, const double* const* points, int dim, int m, int n, int method, int* nctrl,
                         int* degree, std::unique_ptr<double[]>* knots, std::unique_ptr<double[]>* ctrl);

// n + 6 knots of a periodic cubic through a closed row at parameters t, scaled to [0, 1].
// Null for n < 4, a range below kPeriodicMinRange or no memory.
std::unique_ptr<double[]> periodicKnotsFromParameters(const double* t, int n);

// Periodic cubic through a closed row of n points (the last repeats the first): ctrl gets
// dim arrays of n + 2 values, the last three repeating the first three. knots may be null
// (made from t). Returns n + 2, or kInterpolationFailed.
inline constexpr int kInterpolationFailed = -1;
int periodicCubicInterpolate(int n, int dim, const double* const* points, const double* t, const double* knots,
                             double* const* ctrl);

// interpolatePointRows for closed rows (n >= 4): periodic cubics with shared knots. 0 ok; 1 failure.
int interpolateClosedPointRows(const double* const* points, int dim, int m, int n, int method, int* nctrl, int* degree,
                               std::unique_ptr<double[]>* knots, std::unique_ptr<double[]>* ctrl);

// Surface through a grid of m rows of n points: first along the rows (ends[0], ends[1],
// methods[0]), then across the intermediate control rows (ends[2], ends[3], methods[1]).
// Index 0 of degrees, counts and knots is the first direction, 1 the second; control point
// (i, j) is entry i * counts[1] + j of each of the dim arrays of ctrl. 0 ok; 1 failure.
int surfaceInterpolateGrid(const double* const* grid, int dim, int m, int n, const int* ends, const int* methods,
                           int* degrees, int* counts, std::unique_ptr<double[]>* knots,
                           std::unique_ptr<double[]>* ctrl);

// As surfaceInterpolateGrid; a direction whose two end codes are both 3 is closed (periodic).
int surfaceInterpolateGridPeriodic(const double* const* grid, int dim, int m, int n, const int* ends,
                                   const int* methods, int* degrees, int* counts, std::unique_ptr<double[]>* knots,
                                   std::unique_ptr<double[]>* ctrl);

}  // namespace kx
