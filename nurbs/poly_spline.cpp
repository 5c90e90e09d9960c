#include "nurbs/poly_spline.h"

#include <algorithm>
#include <cmath>

#include "geom/alloc_hook.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "nurbs/linear_solve.h"

namespace kx {

namespace {

// Points closer than this to the last kept one add nothing to the curve.
constexpr double kPointTol = kGeomTol;
// A fitted curve whose ends lie closer than this is closed.
constexpr double kClosedGap = 1e-6;
// Neighbouring intervals summing to less than this give no weights.
constexpr double kWeightTol = 1e-7;
// Pivots of the diagonally dominant systems stay far above this.
constexpr double kPivotTol = 1e-12;
constexpr int kErrorLevel = 9;

void reportNoMemory() { messageFormatDouble(kErrorLevel, "*** ERROR : NO MEMORY", 0.0); }

// The cyclic system: row k is a_k x_(k-1) + b_k x_k + c_k x_(k+1) = d_k with indices wrapping. Eliminated
// like the tridiagonal one with the last column (lc) and the last row carried along. Solution in d.
int solveCyclicTridiagonal(int n, double* a, double* b, double* c, double* d, double* lc) {
  if (n == 1) {
    const double m = a[0] + b[0] + c[0];
    if (std::fabs(m) < kPivotTol) return 0;
    d[0] /= m;
    return 1;
  }
  if (n == 2) {
    // The wrapped entries fall on the off-diagonals.
    double sub[2] = {0.0, a[1] + c[1]}, super[2] = {c[0] + a[0], 0.0};
    return solveTridiagonal(2, sub, b, super, d, d) == 0;
  }
  const int last = n - 1;
  // Rows 0 .. n-2: after elimination row k holds b[k] on the diagonal, c[k] at k+1 and lc[k] at n-1.
  lc[0] = a[0];
  for (int k = 1; k < last; ++k) {
    if (std::fabs(b[k - 1]) < kPivotTol) return 0;
    const double f = a[k] / b[k - 1];
    b[k] -= f * c[k - 1];
    lc[k] = -f * lc[k - 1];
    d[k] -= f * d[k - 1];
  }
  // Row n-2's super-diagonal entry is the last column.
  lc[last - 1] += c[last - 1];
  c[last - 1] = 0.0;
  // The last row: its entry at column j, eliminated from j = 0 up.
  double coef = c[last];
  double diag = b[last];
  double rhs = d[last];
  for (int j = 0; j < last; ++j) {
    if (std::fabs(b[j]) < kPivotTol) return 0;
    const double f = coef / b[j];
    diag -= f * lc[j];
    rhs -= f * d[j];
    coef = (j + 1 == last - 1 ? a[last] : 0.0) - f * c[j];
  }
  if (std::fabs(diag) < kPivotTol) return 0;
  d[last] = rhs / diag;
  for (int k = last - 1; k >= 0; --k) d[k] = (d[k] - c[k] * d[k + 1] - lc[k] * d[last]) / b[k];
  return 1;
}

// Slopes of one coordinate (stride 3 from p) into m (n entries); h[i] is the interval ending at point i.
struct SlopeWork {
  std::unique_ptr<double[]> lambda, mu, a, b, c, d, extra;
};

bool allocWork(SlopeWork& w, int n) {
  const std::size_t size = static_cast<std::size_t>(n);
  w.lambda = tryAllocArray<double>(size);
  w.mu = tryAllocArray<double>(size);
  w.a = tryAllocArray<double>(size);
  w.b = tryAllocArray<double>(size);
  w.c = tryAllocArray<double>(size);
  w.d = tryAllocArray<double>(size);
  w.extra = tryAllocArray<double>(size);
  return w.lambda && w.mu && w.a && w.b && w.c && w.d && w.extra;
}

void computeWeights(int n, const double* h, bool closed, double* lambda, double* mu) {
  lambda[0] = 0.0;
  mu[0] = 1.0;
  lambda[n - 1] = 1.0;
  mu[n - 1] = 0.0;
  auto weigh = [&](int i, double hBefore, double hAfter) {
    const double s = hBefore + hAfter;
    if (s < kWeightTol) {
      lambda[i] = mu[i] = 0.0;
    } else {
      lambda[i] = hAfter / s;
      mu[i] = hBefore / s;
    }
  };
  for (int i = 1; i <= n - 2; ++i) weigh(i, h[i], h[i + 1]);
  if (closed) weigh(n - 1, h[n - 1], h[1]);
}

int coordinateSlopes(int n, const double* y, const double* h, bool closed, SlopeWork& w, double* m) {
  const double* lambda = w.lambda.get();
  const double* mu = w.mu.get();
  double *a = w.a.get(), *b = w.b.get(), *c = w.c.get(), *d = w.d.get();
  auto interiorRhs = [&](int i) {
    if (h[i] > kPointTol && h[i + 1] > kPointTol)
      return 3.0 * (lambda[i] * (y[i] - y[i - 1]) / h[i] + mu[i] * (y[i + 1] - y[i]) / h[i + 1]);
    return 3.0 * (y[i + 1] - y[i - 1]);
  };
  if (!closed) {
    for (int i = 0; i < n; ++i) {
      a[i] = lambda[i];
      b[i] = 2.0;
      c[i] = mu[i];
    }
    // 1.5, not the textbook 3, on purpose: the paths fitted with it must not change. With the end row
    // below it gives a two-point spline a zero start derivative (still on the straight line).
    d[0] = h[1] > kPointTol ? 1.5 * (y[1] - y[0]) / h[1] : 1.5;
    for (int i = 1; i < n - 1; ++i) d[i] = interiorRhs(i);
    d[n - 1] = 3.0 * (y[n - 1] - y[n - 2]) / h[n - 1];
    if (solveTridiagonal(n, a, b, c, d, d) != 0) return 0;
    std::copy(d, d + n, m);
    return 1;
  }
  // Unknowns m_1 .. m_(n-1) at indices 0 .. n-2; m_0 = m_(n-1).
  const int size = n - 1;
  for (int k = 0; k < size; ++k) {
    const int i = k + 1;
    a[k] = lambda[i];
    b[k] = 2.0;
    c[k] = mu[i];
    d[k] = i < n - 1 ? interiorRhs(i) : 3.0 * (lambda[i] * (y[i] - y[i - 1]) / h[i] + mu[i] * (y[1] - y[i]) / h[1]);
  }
  if (!solveCyclicTridiagonal(size, a, b, c, d, w.extra.get())) return 0;
  for (int k = 0; k < size; ++k) m[k + 1] = d[k];
  m[0] = m[n - 1];
  return 1;
}

// Builds the spline from kept points (n x 3) and intervals h[1..n-1] (h[0] unused).
PolySpline* buildSpline(const double* p, const double* h, int n, bool closed) {
  const std::size_t size = static_cast<std::size_t>(n);
  std::unique_ptr<PolySpline> spline(tryNew<PolySpline>());
  std::unique_ptr<double[]> y = tryAllocArray<double>(size);
  std::unique_ptr<double[]> slopes = tryAllocArray<double>(3 * size);
  SlopeWork work;
  if (!spline || !y || !slopes || !allocWork(work, n)) return nullptr;
  spline->parameters = tryAllocArray<double>(size);
  spline->segments = tryAllocArray<PolySplineSegment>(size - 1);
  if (!spline->parameters || !spline->segments) return nullptr;
  computeWeights(n, h, closed, work.lambda.get(), work.mu.get());
  for (int axis = 0; axis < 3; ++axis) {
    for (int i = 0; i < n; ++i) y[i] = p[3 * i + axis];
    if (!coordinateSlopes(n, y.get(), h, closed, work, slopes.get() + axis * n)) return nullptr;
  }
  spline->segmentCount = static_cast<std::int16_t>(n - 1);
  spline->parameters[0] = 0.0;
  for (int i = 1; i < n; ++i) spline->parameters[i] = spline->parameters[i - 1] + h[i];
  for (int i = 0; i + 1 < n; ++i) {
    PolySplineSegment& s = spline->segments[i];
    s.coefficientCount = 4;
    const double hi = h[i + 1];
    double* coef[3] = {s.x, s.y, s.z};
    for (int axis = 0; axis < 3; ++axis) {
      const double p0 = p[3 * i + axis], p1 = p[3 * (i + 1) + axis];
      const double m0 = slopes[axis * n + i], m1 = slopes[axis * n + i + 1];
      coef[axis][0] = p0;
      coef[axis][1] = m0 * hi;
      coef[axis][2] = -3.0 * (p0 - p1) - (2.0 * m0 + m1) * hi;
      coef[axis][3] = (m0 + m1) * hi + 2.0 * (p0 - p1);
    }
  }
  return spline.release();
}

PolySpline* reportIfNull(PolySpline* spline) {
  if (!spline) reportNoMemory();
  return spline;
}

}  // namespace

PolySpline* polySplineFitPoints(const double* points, int n, std::int16_t mode) {
  if (!points || n < 2) return nullptr;
  const double gap = vec3Distance(points, points + 3 * (n - 1));
  const std::size_t size = static_cast<std::size_t>(n);
  std::unique_ptr<double[]> kept = tryAllocArray<double>(3 * size);
  std::unique_ptr<double[]> h = tryAllocArray<double>(size);
  if (!kept || !h) {
    reportNoMemory();
    return nullptr;
  }
  vec3Copy(kept.get(), points);
  h[0] = 0.0;
  int count = 1;
  for (int i = 1; i < n; ++i) {
    const double* q = points + 3 * i;
    const double dist = vec3Distance(kept.get() + 3 * (count - 1), q);
    if (!(dist > kPointTol)) continue;
    vec3Copy(kept.get() + 3 * count, q);
    h[count] = mode == 0 ? 1.0 : (mode == 2 ? std::sqrt(dist) : dist);
    ++count;
  }
  if (count < 2 || count > kPolySplineMaxPoints) return nullptr;
  return reportIfNull(buildSpline(kept.get(), h.get(), count, gap < kClosedGap));
}

PolySpline* polySplineFitParams(const double* points, int n, const double* parameters, double tolerance) {
  if (!points || !parameters || n < 2 || n > kPolySplineMaxPoints) return nullptr;
  // A repeated or falling parameter gives a zero or negative interval and NaN coefficients.
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(parameters[i])) return nullptr;
    if (i > 0 && !(parameters[i] > parameters[i - 1])) return nullptr;
  }
  std::unique_ptr<double[]> h = tryAllocArray<double>(static_cast<std::size_t>(n));
  if (!h) {
    reportNoMemory();
    return nullptr;
  }
  h[0] = 0.0;
  for (int i = 1; i < n; ++i) h[i] = parameters[i] - parameters[i - 1];
  const double gap = vec3Distance(points, points + 3 * (n - 1));
  return reportIfNull(buildSpline(points, h.get(), n, gap < tolerance));
}

int polySplineEvaluate(const PolySpline* spline, double t, double* point, double* derivative) {
  if (!spline || spline->segmentCount < 1 || std::isnan(t)) return kPolySplineOutside;
  const int count = spline->segmentCount;
  const double* knots = spline->parameters.get();
  // The first segment i with t <= t_(i+1) + tol; the breakpoints increase, so a binary search finds it.
  const double* end = knots + count + 1;
  const double* it = std::lower_bound(knots + 1, end, t, [](double knot, double v) { return knot + kParamTol < v; });
  if (it == end) return kPolySplineOutside;
  const int i = static_cast<int>(it - knots) - 1;
  const double s = (t - knots[i]) / (knots[i + 1] - knots[i]);
  if (s < -kParamTol) return kPolySplineOutside;
  const PolySplineSegment& seg = spline->segments[i];
  const double* coef[3] = {seg.x, seg.y, seg.z};
  for (int axis = 0; axis < 3; ++axis) {
    const double* c = coef[axis];
    point[axis] = ((c[3] * s + c[2]) * s + c[1]) * s + c[0];
    derivative[axis] = (3.0 * c[3] * s + 2.0 * c[2]) * s + c[1];
  }
  return kPolySplineOk;
}

void polySplineFree(PolySpline* spline) { delete spline; }

}  // namespace kx
