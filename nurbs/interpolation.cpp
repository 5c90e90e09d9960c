/*
 * Builds control nets of cubic B-splines, or of polylines for fewer than three points, through
 * rows of points, and surfaces through grids. Each row set first gets one common parameter array
 * from per-row chord lengths, then clamped or periodic knots, then control points.
 * cubicSplineInterpolate solves a tridiagonal system whose end rows come from endControlPoint,
 * while periodicCubicInterpolate solves a dense collocation system. interpolateGrid applies the
 * row step along the rows, transposes the intermediate nets, and applies it again across them.
 * Outputs are cleared on entry and again on any failure, so callers see either a full result or
 * zero counts and released arrays.
 */
#include "nurbs/interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "geom/alloc_hook.h"
#include "nurbs/bspline_basis.h"
#include "nurbs/linear_solve.h"
#include "nurbs/parameterisation.h"

namespace kx {

namespace {

// Widens an index before multiplication, so row offsets such as r * n are computed in size_t.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Distance between points i and j over the dim coordinates.
double pointDistance(const double* const* q, int dim, int i, int j) {
  double sq = 0.0;
  for (int d = 0; d < dim; ++d) {
    const double step = q[d][i] - q[d][j];
    sq += step * step;
  }
  return std::sqrt(sq);
}

// Second (atStart) or second-to-last control point of one end; 0 ok, 1 failure.
int endControlPoint(int code, bool atStart, int n, int dim, const double* const* q, const double* t,
                    const double* derivative, double* out) {
  const int last = n - 1;
  switch (code) {
    // The inner point sits a third of the way along the end chord: values 0 and 3 give 1.
    case 0:  // endTangentChord
      if (n < 2) return 1;
      for (int d = 0; d < dim; ++d)
        out[d] = atStart ? q[d][0] + (q[d][1] - q[d][0]) / 3.0 : q[d][last] - (q[d][last] - q[d][last - 1]) / 3.0;
      return 0;
    case 1:  // endTangentBessel: derivative of the parabola through the three end points
      if (n < 3) return 1;
      if (atStart) {
        // D0 is the slope at t[0] of the parabola through the first three points, placed like a
        // clamped cubic's P1 = P0 + D0 h / 3. For t = 0, 1, 2 and values 0, 1, 4, D0 = 1.5 - 1.5 =
        // 0.
        const double d0 = t[1] - t[0], d1 = t[2] - t[1];
        for (int d = 0; d < dim; ++d) {
          const double D0 =
              (q[d][1] - q[d][0]) * (2 * d0 + d1) / (d0 * (d0 + d1)) - (q[d][2] - q[d][1]) * d0 / (d1 * (d0 + d1));
          out[d] = q[d][0] + D0 * d0 / 3.0;
        }
      } else {
        // D1 is the same parabola's slope at the last parameter: for values 0, 1, 4 at t = 0, 1,
        // 2, D1 = -0.5 + 4.5 = 4.
        const double da = t[last - 1] - t[last - 2], db = t[last] - t[last - 1];
        for (int d = 0; d < dim; ++d) {
          const double D1 = -(q[d][last - 1] - q[d][last - 2]) * db / (da * (da + db)) +
                            (q[d][last] - q[d][last - 1]) * (da + 2 * db) / (db * (da + db));
          out[d] = q[d][last] - D1 * db / 3.0;
        }
      }
      return 0;
    case 2:  // endTangentGiven
      if (n < 2 || derivative == nullptr) return 1;
      // The given derivative is scaled by a third of the end span.
      for (int d = 0; d < dim; ++d)
        out[d] = atStart ? q[d][0] + derivative[d] * (t[1] - t[0]) / 3.0
                         : q[d][last] - derivative[d] * (t[last] - t[last - 1]) / 3.0;
      return 0;
    case 3: {  // endTangentClosed: the direction across the seam of a closed row
      if (n < 3) return 1;
      // The direction is the unit chord from point last - 1 to point 1, across the seam, and its
      // length is the adjacent end chord. A chord below kClosedTangentMinChord gives zero
      // direction, so the inner point equals the end point.
      const double chord = pointDistance(q, dim, 1, last - 1);
      const double length = atStart ? pointDistance(q, dim, 1, 0) : pointDistance(q, dim, last, last - 1);
      for (int d = 0; d < dim; ++d) {
        const double u = chord < kClosedTangentMinChord ? 0.0 : (q[d][1] - q[d][last - 1]) / chord;
        out[d] = atStart ? q[d][0] + u * length / 3.0 : q[d][last] - u * length / 3.0;
      }
      return 0;
    }
    default:
      return 1;
  }
}

// Zeroes both counts and releases the knot array and all dim control arrays, so every failure path
// leaves the outputs in one state.
void clearRowOutputs(int dim, int* nctrl, int* degree, std::unique_ptr<double[]>* knots,
                     std::unique_ptr<double[]>* ctrl) {
  *nctrl = 0;
  *degree = 0;
  knots->reset();
  for (int d = 0; d < dim; ++d) ctrl[d].reset();
}

// Common parameters of m rows of n points: each row's normalised chord lengths feed the method.
std::unique_ptr<double[]> rowParameters(const double* const* points, int dim, int m, int n, int method) {
  std::unique_ptr<std::unique_ptr<double[]>[]> rows = tryAllocArray<std::unique_ptr<double[]>>(at(m));
  std::unique_ptr<const double*[]> rowPointers = tryAllocArray<const double*>(at(m));
  std::unique_ptr<const double*[]> coords = tryAllocArray<const double*>(at(dim));
  // A null result from any of the three allocations is treated as failure.
  if (!rows || !rowPointers || !coords) return nullptr;
  for (int r = 0; r < m; ++r) {
    // coords points each coordinate at row r: with n = 4, row 2 starts at entry 8.
    for (int d = 0; d < dim; ++d) coords[at(d)] = points[d] + at(r) * at(n);
    rows[at(r)] = chordLengthParameters(coords.get(), dim, n, 1);
    rowPointers[at(r)] = rows[at(r)].get();  // null for a failed row: the averaging methods refuse it
  }
  // Combines the m per-row parameter arrays into one common set according to method.
  return interpolationParameters(method, n, 1, m, rowPointers.get());
}

// Pointers to row r of dim coordinate arrays of `width` values per row.
template <class T>
void rowOf(T* const* arrays, int dim, int r, int width, T** out) {
  for (int d = 0; d < dim; ++d) out[d] = arrays[d] + at(r) * at(width);
}

// On a failed allocation, arrays already made stay in ctrl; the callers' clearRowOutputs releases
// them.
bool allocateRows(int dim, int m, int width, std::unique_ptr<double[]>* ctrl) {
  for (int d = 0; d < dim; ++d) {
    ctrl[d] = tryAllocArray<double>(at(m) * at(width));
    if (!ctrl[d]) return false;
  }
  return true;
}

// The rows of interpolatePointRows, or of its closed form; false on failure.
bool interpolateRows(bool closed, const int* codes, const double* const* points, int dim, int m, int n, int method,
                     int* nctrl, int* degree, std::unique_ptr<double[]>* knots, std::unique_ptr<double[]>* ctrl) {
  // Order 4 for closed rows and for three or more points, else order 2. An open row of 5 gets 7
  // control points, an open row of 2 gets 2, and a closed row gets n + 2.
  const int order = closed || n >= 3 ? 4 : 2;
  const int count = closed ? n + 2 : n + order - 2;
  // One parameter array and one knot vector serve all m rows, so every row's curve has the same
  // knots.
  std::unique_ptr<double[]> t = rowParameters(points, dim, m, n, method);
  if (!t) return false;
  std::unique_ptr<double[]> k =
      closed ? periodicKnotsFromParameters(t.get(), n) : clampedKnotsFromParameters(order, n - 1, t.get());
  if (!k) return false;
  std::unique_ptr<const double*[]> rowPoints = tryAllocArray<const double*>(at(dim));
  std::unique_ptr<double*[]> rowCtrl = tryAllocArray<double*>(at(dim));
  if (!rowPoints || !rowCtrl || !allocateRows(dim, m, count, ctrl)) return false;
  std::unique_ptr<double*[]> ctrlArrays = tryAllocArray<double*>(at(dim));
  if (!ctrlArrays) return false;
  for (int d = 0; d < dim; ++d) ctrlArrays[at(d)] = ctrl[d].get();
  for (int r = m - 1; r >= 0; --r) {
    rowOf(points, dim, r, n, rowPoints.get());
    rowOf(ctrlArrays.get(), dim, r, count, rowCtrl.get());
    if (closed) {
      // Success is n + 2 from periodicCubicInterpolate and nonzero (3, or 1 for a polyline) from
      // cubicSplineInterpolate.
      if (periodicCubicInterpolate(n, dim, rowPoints.get(), t.get(), k.get(), rowCtrl.get()) != n + 2) return false;
    } else if (cubicSplineInterpolate(n, dim, rowPoints.get(), t.get(), rowCtrl.get(), codes) == 0) {
      return false;
    }
  }
  *knots = std::move(k);
  *nctrl = count;
  *degree = order - 1;
  return true;
}

}  // namespace

double* gridTranspose(const double* source, int rows, int columns, double* target) {
  const std::size_t count = at(rows) * at(columns);
  std::unique_ptr<double[]> copy;
  // In place, a scratch copy is needed because the loop would otherwise overwrite entries it has
  // not yet read.
  if (source == target) {
    copy = tryAllocArray<double>(count);
    if (!copy) return nullptr;
    std::copy(source, source + count, copy.get());
    source = copy.get();
  }
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) target[at(j) * at(rows) + at(i)] = source[at(i) * at(columns) + at(j)];
  return target;
}

double* const* gridTransposeCoords(int dim, int rows, int columns, const double* const* source, double* const* target) {
  for (int d = dim - 1; d >= 0; --d)
    if (gridTranspose(source[d], rows, columns, target[d]) == nullptr) return nullptr;
  return target;
}

int applyEndConditions(const int* ends, int n, int dim, const double* const* points, const double* t,
                       const double* startDeriv, const double* endDeriv, double* second, double* secondToLast) {
  // The start code is handled first; if it fails, its result is returned without computing the
  // end.
  const int start = endControlPoint(ends[0], true, n, dim, points, t, startDeriv, second);
  if (start != 0) return start;
  return endControlPoint(ends[1], false, n, dim, points, t, endDeriv, secondToLast);
}

int cubicSplineInterpolate(int n, int dim, const double* const* points, const double* t, double* const* ctrl,
                           const int* ends) {
  if (n < 1 || dim < 1) return 0;
  // One or two points are copied as their own control points, so ctrl holds n values rather than n
  // + 2.
  if (n <= 2) {
    for (int d = 0; d < dim; ++d) std::copy(points[d], points[d] + n, ctrl[d]);
    return 1;
  }
  // One block holds the three diagonals, the right-hand side and the two end points.
  std::unique_ptr<double[]> work = tryAllocArray<double>(4 * at(n) + 2 * at(dim));
  if (!work) return 0;
  double* a = work.get();
  double* b = a + n;
  double* c = b + n;
  double* r = c + n;
  double* first = r + n;
  double* last = first + dim;
  // Derivatives are passed as null, so end code 2 fails here; interpolatePointRows maps 2 to 1
  // before calling.
  if (applyEndConditions(ends, n, dim, points, t, nullptr, nullptr, first, last) != 0) return 0;

  // Rows 0 and n - 1 fix P1 and Pn; row i interpolates point i, scaled by t[i + 1] - t[i - 1].
  auto h = [&](int j) { return j < 0 || j > n - 2 ? 0.0 : t[j + 1] - t[j]; };
  // Identity end rows make the first and last unknowns equal P1 and Pn from the end conditions.
  a[0] = c[0] = a[n - 1] = c[n - 1] = 0.0;
  b[0] = b[n - 1] = 1.0;
  // h() is 0 outside the spans, so row 1 loses its h2 term. With all spans 1, a row gets a = 1/3,
  // b = 4/3 and c = 1/3, which are the cubic basis values 1/6, 4/6 and 1/6 scaled by 2.
  for (int i = 1; i <= n - 2; ++i) {
    const double h2 = h(i - 2), h1 = h(i - 1), h0 = h(i), hp = h(i + 1);
    const double before = h2 + h1 + h0, after = h1 + h0 + hp;
    a[i] = h0 * h0 / before;
    c[i] = h1 * h1 / after;
    b[i] = h0 * (h2 + h1) / before + h1 * (h0 + hp) / after;
  }
  for (int d = 0; d < dim; ++d) {
    r[0] = first[d];
    r[n - 1] = last[d];
    // The right-hand side uses the same scale as the row, h(i - 1) + h(i).
    for (int i = 1; i <= n - 2; ++i) r[i] = (h(i - 1) + h(i)) * points[d][i];
    // The n unknowns fill control points 1 to n; the data end points then become control points 0
    // and n + 1.
    if (solveTridiagonal(n, a, b, c, r, ctrl[d] + 1) != 0) return 0;
    ctrl[d][0] = points[d][0];
    ctrl[d][n + 1] = points[d][n - 1];
  }
  return 3;
}

int interpolatePointRows(const int* ends, const double* const* points, int dim, int m, int n, int method, int* nctrl,
                         int* degree, std::unique_ptr<double[]>* knots, std::unique_ptr<double[]>* ctrl) {
  clearRowOutputs(dim, nctrl, degree, knots, ctrl);
  int codes[2];
  // Codes outside 0 to 3, and code 2, become 1: ends {2, 5} give {1, 1}, while {0, 3} stay.
  for (int e = 0; e < 2; ++e) codes[e] = (ends[e] < 0 || ends[e] > 3 || ends[e] == 2) ? 1 : ends[e];
  if (dim < 1 || m < 0 || n < 1 ||
      !interpolateRows(false, codes, points, dim, m, n, method, nctrl, degree, knots, ctrl)) {
    clearRowOutputs(dim, nctrl, degree, knots, ctrl);
    return 1;
  }
  return 0;
}

std::unique_ptr<double[]> periodicKnotsFromParameters(const double* t, int n) {
  // Wrapping three spans onto each side reads t[n - 4] and t[3].
  if (n < 4) return nullptr;
  std::unique_ptr<double[]> k = tryAllocArray<double>(at(n) + 6);
  if (!k) return nullptr;
  // Parameters sit at k[3] to k[n + 2], and three knots on each side copy spans from the opposite
  // end. For t = 0, 0.2, 0.5, 0.7, 1 the left knots are -0.3, -0.5 and -0.8, and the right knots
  // are 1.2, 1.5 and 1.7.
  for (int i = 0; i < n; ++i) k[at(i) + 3] = t[i];
  k[2] = k[3] - (t[n - 1] - t[n - 2]);
  k[1] = k[2] - (t[n - 2] - t[n - 3]);
  k[0] = k[1] - (t[n - 3] - t[n - 4]);
  k[at(n) + 3] = k[at(n) + 2] + (t[1] - t[0]);
  k[at(n) + 4] = k[at(n) + 3] + (t[2] - t[1]);
  k[at(n) + 5] = k[at(n) + 4] + (t[3] - t[2]);
  const double start = k[0];
  // The shift puts k[0] at 0, and the division maps the last knot to 1. The example's range is
  // 2.5, so k[3] = 0.8 becomes 0.32.
  for (std::size_t i = 0; i < at(n) + 6; ++i) k[i] -= start;
  const double range = k[at(n) + 5];
  // The negated comparison also rejects a NaN range.
  if (!(range >= kPeriodicMinRange) || !std::isfinite(range)) return nullptr;
  for (std::size_t i = 1; i < at(n) + 5; ++i) k[i] /= range;
  // Written as exactly 1 rather than the quotient range / range.
  k[at(n) + 5] = 1.0;
  return k;
}

int periodicCubicInterpolate(int n, int dim, const double* const* points, const double* t, const double* knots,
                             double* const* ctrl) {
  // The knot wrap reads t[n - 4], so at least four points are needed.
  if (n < 4 || dim < 1) return kInterpolationFailed;
  std::unique_ptr<double[]> own;
  if (knots == nullptr) {
    own = periodicKnotsFromParameters(t, n);
    if (!own) return kInterpolationFailed;
    knots = own.get();
  }
  // Collocation at the m distinct points: three cubic basis values per row, wrapped.
  const int m = n - 1;
  RowMatrix a;
  if (!a.allocate(m)) return kInterpolationFailed;
  double table[kBasisTableSize][kBasisTableSize];
  for (int i = 0; i < m; ++i) {
    if (bsplineBasisDerivs(knotArrayAccess, knots, 4, 3 + i, 0, knots[3 + i], table) != 0) return kInterpolationFailed;
    double* row = a.rows[at(i)];
    // Three basis values go to columns i, i + 1 and i + 2 modulo m, so the last rows wrap: with m
    // = 4, row 3 fills columns 3, 0 and 1.
    for (int r = 0; r < 3; ++r) row[(i + r) % m] = table[0][r];
  }
  for (int d = 0; d < dim; ++d) {
    // Each coordinate solves the same m x m system; only the m = n - 1 distinct points are fitted,
    // since the last point repeats the first.
    if (solveDenseSystem(m, a.rows.get(), points[d], ctrl[d]) != 0) return kInterpolationFailed;
    // The three extra control points repeat the first three, giving n + 2 in all.
    for (int r = 0; r < 3; ++r) ctrl[d][m + r] = ctrl[d][r];
  }
  return n + 2;
}

int interpolateClosedPointRows(const double* const* points, int dim, int m, int n, int method, int* nctrl, int* degree,
                               std::unique_ptr<double[]>* knots, std::unique_ptr<double[]>* ctrl) {
  clearRowOutputs(dim, nctrl, degree, knots, ctrl);
  // Closed rows need n >= 4, the length periodicKnotsFromParameters requires.
  if (dim < 1 || m < 0 || n < 4 ||
      !interpolateRows(true, nullptr, points, dim, m, n, method, nctrl, degree, knots, ctrl)) {
    clearRowOutputs(dim, nctrl, degree, knots, ctrl);
    return 1;
  }
  return 0;
}

namespace {

// Both grid forms: rows first, then across the transposed intermediate control rows.
int interpolateGrid(bool periodic, const double* const* grid, int dim, int m, int n, const int* ends,
                    const int* methods, int* degrees, int* counts, std::unique_ptr<double[]>* knots,
                    std::unique_ptr<double[]>* ctrl) {
  // Resets both directions and all dim control arrays; it runs on entry and on failure, so no
  // partial surface is returned.
  auto clear = [&] {
    for (int e = 0; e < 2; ++e) {
      degrees[e] = counts[e] = 0;
      knots[e].reset();
    }
    for (int d = 0; d < dim; ++d) ctrl[d].reset();
  };
  clear();
  if (dim < 1) return 1;
  std::unique_ptr<std::unique_ptr<double[]>[]> temp = tryAllocArray<std::unique_ptr<double[]>>(at(dim));
  std::unique_ptr<double*[]> tempArrays = tryAllocArray<double*>(at(dim));
  bool ok = temp && tempArrays;
  // A direction is closed only in the periodic form and only when both of its end codes are 3;
  // otherwise code 3 reaches interpolatePointRows as the closed-tangent end code.
  const bool closed[2] = {periodic && ends[0] == 3 && ends[1] == 3, periodic && ends[2] == 3 && ends[3] == 3};
  if (ok) {
    // The first pass turns m rows of n points into m rows of counts[0] control points in temp.
    ok = (closed[0]
              ? interpolateClosedPointRows(grid, dim, m, n, methods[0], &counts[0], &degrees[0], &knots[0], temp.get())
              : interpolatePointRows(ends, grid, dim, m, n, methods[0], &counts[0], &degrees[0], &knots[0],
                                     temp.get())) == 0;
  }
  if (ok) {
    for (int d = 0; d < dim; ++d) tempArrays[at(d)] = temp[at(d)].get();
    // Transposed in place, each coordinate array becomes counts[0] rows of m values: with m = 5
    // and counts[0] = 7, that is 7 rows of 5.
    ok = gridTransposeCoords(dim, m, counts[0], tempArrays.get(), tempArrays.get()) != nullptr;
  }
  if (ok) {
    // The second pass writes ctrl as counts[0] rows of counts[1] values, using ends[2] and
    // ends[3]; temp is released on return.
    ok = (closed[1] ? interpolateClosedPointRows(tempArrays.get(), dim, counts[0], m, methods[1], &counts[1],
                                                 &degrees[1], &knots[1], ctrl)
                    : interpolatePointRows(ends + 2, tempArrays.get(), dim, counts[0], m, methods[1], &counts[1],
                                           &degrees[1], &knots[1], ctrl)) == 0;
  }
  if (!ok) {
    clear();
    return 1;
  }
  return 0;
}

}  // namespace

int surfaceInterpolateGrid(const double* const* grid, int dim, int m, int n, const int* ends, const int* methods,
                           int* degrees, int* counts, std::unique_ptr<double[]>* knots,
                           std::unique_ptr<double[]>* ctrl) {
  return interpolateGrid(false, grid, dim, m, n, ends, methods, degrees, counts, knots, ctrl);
}

int surfaceInterpolateGridPeriodic(const double* const* grid, int dim, int m, int n, const int* ends,
                                   const int* methods, int* degrees, int* counts, std::unique_ptr<double[]>* knots,
                                   std::unique_ptr<double[]>* ctrl) {
  return interpolateGrid(true, grid, dim, m, n, ends, methods, degrees, counts, knots, ctrl);
}

}  // namespace kx
