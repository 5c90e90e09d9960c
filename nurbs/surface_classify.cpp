#include "nurbs/surface_classify.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "geom/vec3.h"
#include "nurbs/rbsp_vector.h"

namespace kx {
namespace {

// Control points this far off the corner plane (in units of the unnormalised corner cross product)
// make the net non-planar; corner cross products shorter than it leave no plane.
constexpr double kPlanarTolerance = 1e-7;
// Centres closer than this give no axis direction.
constexpr double kMinAxisLength = 1e-7;
constexpr double kDefaultLineTolerance = 1e-7;
// How far a circle may rise along the axis when the exact circle test (tolerance 0 or less) found it:
// that test's own tolerance.
constexpr double kExactRiseTolerance = 1e-7;
// A reference column shorter than this cannot fix the relative positions of the rulings' points.
constexpr double kMinReferenceColumn = 1e-6;
// Past this length a reference column is long enough; later columns no longer replace it.
constexpr double kLongReferenceColumn = 10.0;
constexpr double kMinColumnLength = 1e-12;
constexpr double kSpacingTolerance = 1e-6;

void zero3(double* v) {
  if (v) v[0] = v[1] = v[2] = 0.0;
}

void copyOut(double* dst, const double* src) {
  if (dst) vec3Copy(dst, src);
}

void dropCurve(RatBSplCurve** curve) {
  if (curve && *curve) {
    ratBSplCurveFree(*curve);
    *curve = nullptr;
  }
}

}  // namespace

int ratBSplSurfIsPlanar(RatBSplSurf* surface, double* point, double* normal, double* uEdge) {
  if (!surface) return 0;
  const RatBSplSurf& s = *surface;
  const int ncu = s.controlsU(), ncv = s.controlsV();
  if (ncu < 2) return 0;
  double q[3] = {0.0, 0.0, 0.0}, edge[3] = {0.0, 0.0, 0.0};
  const double* corner = s.point(0, 0);
  double longest = -1.0;
  for (int i = 0; i + 1 < ncu; ++i)
    for (int j = 0; j + 1 < ncv; ++j) {
      double a[3], b[3], c[3];
      rbspSub(s.point(i, j), s.point(i + 1, j), a);
      rbspSub(s.point(i, j), s.point(i, j + 1), b);
      rbspNormalize(a);
      rbspNormalize(b);
      rbspCross(a, b, c);
      const double len = rbspLength(c);
      if (len > longest) {
        longest = len;
        vec3Copy(q, c);
        vec3Copy(edge, a);
        corner = s.point(i, j);
      }
    }
  if (longest < kPlanarTolerance) return 0;
  for (int i = 0; i < ncu; ++i)
    for (int j = 0; j < ncv; ++j) {
      double rel[3];
      rbspSub(corner, s.point(i, j), rel);
      if (!(std::fabs(vec3Dot(q, rel)) <= kPlanarTolerance)) return 0;
    }
  double n[3], surfaceNormal[3], p[3];
  vec3Scale(1.0 / longest, q, n);
  ratBSplSurfPoint(surface, 0.5, 0.5, p);
  ratBSplSurfNormal(surface, 0.5, 0.5, surfaceNormal);
  const int side = vec3Dot(surfaceNormal, n) < 0.0 ? -1 : 1;
  if (surface->nrmOri * side < 0) vec3Scale(-1.0, n, n);
  copyOut(point, p);
  copyOut(normal, n);
  copyOut(uEdge, edge);
  return 1;
}

int revolutionTestOneWay(RatBSplSurf* surface, double* axisPoint, double tolerance, int samples, int chordCheck,
                         double* axisDirection, double* radiusVector) {
  if (!surface) return 0;
  const int ncv = surface->controlsV();
  // What a column is: none of the shapes ends the test.
  enum class Shape { kNone, kCircle, kPoint };
  struct Column {
    Shape shape = Shape::kNone;
    double radius[3] = {0.0, 0.0, 0.0};  // centre to start of a circle
    double length = 0.0;                 // its radius
    double normal[3] = {0.0, 0.0, 0.0};  // unit normal of its plane
  };
  std::vector<double> centres;
  std::vector<Column> columns;
  try {
    centres.resize(3 * static_cast<std::size_t>(ncv));
    columns.resize(static_cast<std::size_t>(ncv));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const RatBSplState& st = ratBSplState();
  // The columns side by side, each into its own slot; those past a column known to end the test are
  // skipped, as the loop one by one would never reach them.
  std::atomic<int> firstNone{ncv};
#pragma omp parallel for schedule(dynamic, 1) if (ncv > 1)
  for (int j = 0; j < ncv; ++j) {
    if (j > firstNone.load(std::memory_order_relaxed)) continue;
    Column& c = columns[static_cast<std::size_t>(j)];
    double* centre = &centres[3 * static_cast<std::size_t>(j)];
    try {
      RatBSplCurvePtr column(ratBSplSurfColumnCurve(surface, j));
      CircleArc arc;
      double deviation = 0.0;
      if (!column) {
        c.shape = Shape::kNone;
      } else if (curveIsCircle(column.get(), tolerance, samples, tolerance, chordCheck, st.tolerance[2], &arc,
                               &deviation)) {
        vec3Copy(centre, arc.centre);
        rbspSub(arc.centre, arc.start, c.radius);
        c.length = rbspDistance(arc.start, arc.centre);
        vec3Copy(c.normal, arc.normal);
        c.shape = Shape::kCircle;
      } else {
        const int isPoint = st.tolerance[1] > 0.0 ? curveIsPoint(column.get(), centre, st.tolerance[1])
                                                  : curveIsPointDefault(column.get(), centre);
        c.shape = isPoint ? Shape::kPoint : Shape::kNone;
      }
    } catch (...) {
      c.shape = Shape::kNone;
    }
    if (c.shape == Shape::kNone) {
      int seen = firstNone.load();
      while (j < seen && !firstNone.compare_exchange_weak(seen, j)) {
      }
    }
  }
  const Column* widest = nullptr;
  for (const Column& c : columns) {
    if (c.shape == Shape::kNone) return 0;
    if (c.shape == Shape::kCircle && (!widest || c.length > widest->length)) widest = &c;
  }
  if (!widest) return 0;
  const bool axisTolerance = st.tolerance[0] > 0.0;
  const double lineTolerance = axisTolerance ? st.tolerance[0] : kDefaultLineTolerance;
  const double* first = centres.data();
  double spread = 0.0;
  for (int j = 1; j < ncv; ++j)
    spread = std::max(spread, rbspDistance(first, &centres[3 * static_cast<std::size_t>(j)]));
  double direction[3];
  if (spread <= lineTolerance) {
    // Concentric circles (a disc): the centres give no direction, the circles' planes do.
    vec3Copy(direction, widest->normal);
  } else {
    double start[3], last[3];
    if (!pointsOnLine(centres.data(), ncv, lineTolerance, axisTolerance, start, last)) return 0;
    // The axis runs from the first centre to the last; a meridian that returns to its first centre
    // gives none, and a zero direction is no answer.
    rbspSub(start, last, direction);
  }
  if (rbspNormalize(direction) < kMinAxisLength) return 0;
  // Circles about centres on a line are no surface of revolution unless they stand square to it:
  // a tilted circle rises and falls along the axis by its radius times the sine of the tilt.
  const double riseTolerance = tolerance > 0.0 ? tolerance : kExactRiseTolerance;
  for (const Column& c : columns) {
    if (c.shape != Shape::kCircle) continue;
    double across[3];
    rbspCross(c.normal, direction, across);
    if (!(c.length * rbspLength(across) <= riseTolerance)) return 0;
  }
  copyOut(axisPoint, first);
  copyOut(axisDirection, direction);
  copyOut(radiusVector, widest->radius);
  return 1;
}

int ratBSplSurfIsRevolution(RatBSplSurf* surface, double* axisPoint, double tolerance, int samples, int chordCheck,
                            double* axisDirection, double* radiusVector, RatBSplCurve** curve) {
  if (curve) *curve = nullptr;
  double point[3], direction[3], radius[3];
  RatBSplSurfPtr swapped;
  RatBSplSurf* passed = nullptr;
  if (surface) {
    if (revolutionTestOneWay(surface, point, tolerance, samples, chordCheck, direction, radius)) {
      passed = surface;
    } else {
      swapped.reset(ratBSplSurfSwapUV(surface));
      if (swapped && revolutionTestOneWay(swapped.get(), point, tolerance, samples, chordCheck, direction, radius))
        passed = swapped.get();
    }
  }
  if (passed && curve) {
    *curve = ratBSplSurfRowCurve(passed, 0);
    if (!*curve) passed = nullptr;
  }
  if (!passed) {
    zero3(axisPoint);
    zero3(axisDirection);
    zero3(radiusVector);
    return 0;
  }
  copyOut(axisPoint, point);
  copyOut(axisDirection, direction);
  copyOut(radiusVector, radius);
  return 1;
}

int ruledTestOneWay(const RatBSplSurf* surface, double tolerance, RatBSplCurve** first, RatBSplCurve** second,
                    double* maxDeviation) {
  if (first) *first = nullptr;
  if (second) *second = nullptr;
  double localDeviation = 0.0;
  double& deviation = maxDeviation ? *maxDeviation : localDeviation;
  deviation = 0.0;
  if (!surface) return 0;
  const RatBSplSurf& s = *surface;
  const int ncu = s.controlsU(), ncv = s.controlsV();
  if (ncu < 2) return 0;
  std::vector<double> column, spacing;
  try {
    column.resize(3 * static_cast<std::size_t>(ncu));
    spacing.resize(static_cast<std::size_t>(ncu));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  auto along = [&s](int i, int j) { return rbspDistance(s.point(i, j), s.point(0, j)); };
  double reference = 0.0;
  for (int j = 0; j < ncv; ++j) {
    for (int i = 0; i < ncu; ++i) vec3Copy(&column[3 * static_cast<std::size_t>(i)], s.point(i, j));
    double d = 0.0;
    if (!pointsOnSegment(column.data(), ncu, tolerance, &d)) return 0;
    if (d > deviation) deviation = d;
    const double length = along(ncu - 1, j);
    if (reference <= kLongReferenceColumn && length > reference && length >= kMinReferenceColumn) {
      reference = length;
      for (int i = 0; i < ncu; ++i) spacing[static_cast<std::size_t>(i)] = along(i, j) / length;
    }
  }
  if (reference < kMinReferenceColumn) return 0;
  for (int j = 0; j < ncv; ++j) {
    const double length = along(ncu - 1, j);
    if (length < kMinColumnLength) continue;
    for (int i = 1; i + 1 < ncu; ++i)
      if (!(std::fabs(along(i, j) / length - spacing[static_cast<std::size_t>(i)]) <= kSpacingTolerance)) return 0;
  }
  if (first) *first = ratBSplSurfRowCurve(surface, 0);
  if (second) *second = ratBSplSurfRowCurve(surface, ncu - 1);
  if ((first && !*first) || (second && !*second)) {
    dropCurve(first);
    dropCurve(second);
    return 0;
  }
  return 1;
}

int ratBSplSurfIsRuled(RatBSplSurf* surface, double tolerance, RatBSplCurve** first, RatBSplCurve** second,
                       double* maxDeviation) {
  if (ruledTestOneWay(surface, tolerance, first, second, maxDeviation)) return 1;
  if (!surface) return 0;
  RatBSplSurfPtr swapped(ratBSplSurfSwapUV(surface));
  if (!swapped) return 0;
  return ruledTestOneWay(swapped.get(), tolerance, first, second, maxDeviation);
}

}  // namespace kx
