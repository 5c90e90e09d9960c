/*
 * Decides whether a rational B-spline curve, or a row of points packed as three doubles each, is a
 * circular arc, a single point, a straight line or a segment. There are two circle paths.
 * curveIsCircle either samples or linearises the curve and passes the points to circleFitPoints,
 * which fits a circle through three of them and then checks every point. With no positive
 * tolerance it calls curveIsCircleExact instead, which tests each rational quadratic Bezier piece
 * through rationalArcSegment and conicMidpointWeight. Line tests pass the control points to
 * pointsOnLine unless the curve is a two-point polyline, and pointsOnSegment also bounds where
 * each foot falls along the segment.
 */
#include "nurbs/curve_shape.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "nurbs/curve_linearizer.h"
#include "nurbs/rbsp_vector.h"

namespace kx {
namespace {

// Fewer linearised points cannot tell a circle from a polygon.
constexpr int kMinCirclePoints = 6;
// Three fit points closer to a straight angle than this are too flat for a stable centre.
constexpr double kMinFitAngle = kPi / 5.0;
constexpr double kMinFitNormal = 1e-10;
constexpr double kMinFitDeterminant = 1e-10;
// A fitted radius this far above the tolerance is a real circle, not a point.
constexpr double kSmallCircleSlack = 1e-6;
// 2 pi less this: the points went once round.
constexpr double kFullTurn = 6.283184307179586;
constexpr double kDefaultPointTolerance = 1e-7;
constexpr double kMinReferenceLength = 1e-7;
constexpr double kDefaultLineTolerance = 1e-7;
constexpr double kExactTolerance = 1e-7;
constexpr double kMinLength = 1e-12;
// Stands for "no limit" when a negative tolerance is given.
constexpr double kNoLimit = 1e10;

// Start of point i in a row of x, y, z triples; the index is widened before it is scaled, so 3 * i
// is computed in size_t.
const double* at3(const double* points, int i) { return points + 3 * static_cast<std::size_t>(i); }

}  // namespace

int circleFitPoints(const double* points, int n, double tolerance, int chordCheck, double sagittaTolerance,
                    double largestRadius, CircleArc* arc, double* maxDeviation) {
  double localDev = 0.0;
  // dev refers to the caller's output or to a local, so every path, early failures included,
  // starts the reported deviation at 0.
  double& dev = maxDeviation ? *maxDeviation : localDev;
  dev = 0.0;
  if (!points || !arc || n < 3) return 0;
  const double* a = at3(points, 0);
  // The fit points are the first, middle and last: for n = 7 they are indices 0, 3 and 6.
  const double* b = at3(points, n / 2);
  const double* c = at3(points, n - 1);
  double ba[3], bc[3];
  rbspSub(b, a, ba);
  rbspSub(b, c, bc);
  // When the angle rbspAngle reports between the two chords is below kMinFitAngle, b and c move to
  // the points at n/3 and 2n/3 while a stays; for n = 7 that gives indices 0, 2 and 4.
  if (rbspAngle(ba, bc) < kMinFitAngle) {
    b = at3(points, n / 3);
    c = at3(points, 2 * n / 3);
  }
  double ab[3], bc2[3], normal[3];
  rbspSub(a, b, ab);
  rbspSub(b, c, bc2);
  rbspCross(ab, bc2, normal);
  // The chord cross product is the plane normal; a near-zero value means the fit points are
  // collinear or coincide, so no circle is defined.
  if (rbspNormalize(normal) < kMinFitNormal) return 0;

  // Least-squares meeting point of the two chord bisectors in the plane.
  double m1[3], m2[3], w1[3], w2[3], dm[3];
  rbspCombine(a, 0.5, b, 0.5, m1);
  rbspCombine(b, 0.5, c, 0.5, m2);
  // Each w lies in the plane and is perpendicular to its chord, so m1 + s w1 and m2 + u w2 run
  // along the two perpendicular bisectors.
  rbspCross(normal, ab, w1);
  rbspCross(normal, bc2, w2);
  rbspSub(m1, m2, dm);
  const double w12 = vec3Dot(w1, w2), w11 = vec3Dot(w1, w1), w22 = vec3Dot(w2, w2);
  // s solves the 2x2 normal equations of the bisector least-squares problem, whose determinant is
  // det; near zero the bisectors are parallel and no centre is found.
  const double det = w12 * w12 - w11 * w22;
  if (std::fabs(det) < kMinFitDeterminant) return 0;
  const double s = (vec3Dot(dm, w2) * w12 - vec3Dot(dm, w1) * w22) / det;
  double centre[3];
  vec3AddScaled(m1, s, w1, centre);
  const double radius = rbspDistance(a, centre);

  // The arc is filled before the radius checks, so later failures still leave start, centre,
  // normal and end written.
  arc->kind = 0;
  vec3Copy(arc->start, a);
  vec3Copy(arc->centre, centre);
  vec3Copy(arc->normal, normal);
  vec3Copy(arc->end, at3(points, n - 1));
  // A radius within tolerance + kSmallCircleSlack is accepted at once, without checking the
  // points.
  if (radius <= tolerance + kSmallCircleSlack) return 1;
  if (largestRadius >= 0.0 && radius >= largestRadius) return 0;

  // This is the chord whose sagitta equals the sagitta tolerance: with R = 10 and s = 0.1, 2
  // sqrt(19.9 * 0.1) is about 2.82.
  const double maxChord = 2.0 * std::sqrt((2.0 * radius - sagittaTolerance) * sagittaTolerance);
  double sweep = 0.0;
  // Point 0 defines the radius, so the loop checks points 1 to n - 1. It also sums the angle that
  // each chord subtends at the centre.
  for (int i = 0; i + 1 < n; ++i) {
    const double* p = at3(points, i);
    const double* q = at3(points, i + 1);
    const double d = std::fabs(rbspDistance(q, centre) - radius);
    // dev is updated before the test, so the deviation of a failing point is still reported.
    if (d > dev) dev = d;
    if (d > tolerance) return 0;
    if (chordCheck && rbspDistance(p, q) > maxChord) return 0;
    double rp[3], rq[3];
    rbspSub(centre, p, rp);
    rbspSub(centre, q, rq);
    sweep += rbspAngle(rp, rq);
  }
  // A sweep past kFullTurn means the points went once round, so end is set equal to start to mark
  // a full circle.
  if (sweep > kFullTurn) vec3Copy(arc->end, arc->start);
  return sweep <= kTwoPi + ratBSplState().linearizerTolerance ? 1 : 0;
}

int curveIsCircle(RatBSplCurve* curve, double tolerance, int samples, double sagittaTolerance, int chordCheck,
                  double largestRadius, CircleArc* arc, double* maxDeviation) {
  if (maxDeviation) *maxDeviation = 0.0;
  if (!curve || !arc) return 0;
  // The negated comparison also sends a NaN tolerance to the exact test.
  if (!(tolerance > 0.0)) return curveIsCircleExact(curve, arc);
  const double sagitta = sagittaTolerance > 0.0 ? sagittaTolerance : tolerance;
  if (samples <= 0) {
    double reached = 0.0;
    RatBSplCurvePtr polyline(ratBSplCurveLinearize(curve, sagitta, &reached));
    if (!polyline || polyline->controls() < kMinCirclePoints) return 0;
    return circleFitPoints(polyline->points.data(), polyline->controls(), tolerance, chordCheck, sagitta, largestRadius,
                           arc, maxDeviation);
  }
  if (samples < 3) return 0;
  std::vector<double> points;
  // resize may throw for a large sample count; the failure becomes a 0 result instead of an
  // exception.
  try {
    points.resize(3 * static_cast<std::size_t>(samples));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Parameters run from 0 to 1 in equal steps: samples 5 gives 0, 0.25, 0.5, 0.75 and 1.
  for (int i = 0; i < samples; ++i)
    ratBSplCurvePoint(curve, static_cast<double>(i) / (samples - 1), &points[3 * static_cast<std::size_t>(i)]);
  // On this path the chord check is dropped when no positive sagitta tolerance was given, whereas
  // the linearised path keeps it with tolerance used as the sagitta.
  return circleFitPoints(points.data(), samples, tolerance, sagittaTolerance > 0.0 ? chordCheck : 0, sagitta,
                         largestRadius, arc, maxDeviation);
}

double conicMidpointWeight(const double* p0, const double* p1, const double* p2) {
  double a[3], b[3];
  rbspSub(p1, p0, a);
  rbspSub(p1, p2, b);
  // Either triangle leg shorter than kMinLength leaves the angle at p1 undefined, hence -1.
  if (rbspLength(a) < kMinLength || rbspLength(b) < kMinLength) return -1.0;
  // For a quarter circle the angle at p1 is pi/2, which gives sin(pi/4), about 0.7071.
  return std::sin(0.5 * rbspAngle(a, b));
}

int rationalArcSegment(const double* p0, double w0, const double* p1, double w1, const double* p2, double w2,
                       CircleArc* arc) {
  if (!(w0 > 0.0) || !(w2 > 0.0)) return 0;
  // The standard form (end weights 1) of the same conic.
  const double mid = w1 / std::sqrt(w0 * w2);
  // The control triangle must be isosceles at p1; unequal legs fail even if the weight matches.
  if (std::fabs(rbspDistance(p0, p1) - rbspDistance(p1, p2)) > kExactTolerance) return 0;
  const double want = conicMidpointWeight(p0, p1, p2);
  // For example, w0 = 4, w1 = 1.4142 and w2 = 1 give mid = 1.4142 / 2 = 0.7071, which matches a
  // quarter-circle triangle.
  if (want < 0.0 || std::fabs(mid - want) > kExactTolerance) return 0;
  double a[3], b[3], normal[3];
  rbspSub(p0, p1, a);
  rbspSub(p1, p2, b);
  rbspCross(a, b, normal);
  // Collinear control points give a zero normal and no plane.
  if (rbspNormalize(normal) < kMinLength) return 0;
  // The centre lies on the line from p1 through the chord's midpoint m, with |p1 p0|^2 = |p1 m| |p1 c|.
  double m[3], pm[3];
  rbspCombine(p0, 0.5, p2, 0.5, m);
  rbspSub(p1, m, pm);
  const double h2 = vec3Dot(pm, pm);
  if (h2 < kMinLength * kMinLength) return 0;
  arc->kind = 0;
  // The scale is |a|^2 / h2. For p0 = (1,0,0), p1 = (1,1,0) and p2 = (0,1,0), h2 = 0.5 and |a|^2 =
  // 1, so the scale is 2 and the centre comes out at the origin.
  vec3AddScaled(p1, vec3Dot(a, a) / h2, pm, arc->centre);
  vec3Copy(arc->start, p0);
  vec3Copy(arc->end, p2);
  vec3Copy(arc->normal, normal);
  return 1;
}

int curveIsCircleExact(const RatBSplCurve* curve, CircleArc* arc) {
  if (!curve || !arc || curve->ord != 3) return 0;
  const int nc = curve->controls();
  // An odd count of at least 3 splits into (nc - 1) / 2 Bezier pieces that share end points: nc =
  // 5 gives two.
  if (nc < 3 || nc % 2 == 0) return 0;
  const std::vector<double>& k = curve->knots;
  // Only the first and third of the three knots at each end are compared.
  if (k[0] != k[2] || k[static_cast<std::size_t>(nc)] != k[static_cast<std::size_t>(nc + 2)]) return 0;
  // Each inner breakpoint pair (knots 3 and 4, 5 and 6, and so on) must be equal. For nc = 5 the
  // knots run from 0 to 7, and only knots 3 and 4 are checked.
  for (int m = 3; m < nc; m += 2)
    if (k[static_cast<std::size_t>(m)] != k[static_cast<std::size_t>(m + 1)]) return 0;
  CircleArc first, seg;
  // Segment s uses control points 2s, 2s + 1 and 2s + 2.
  for (int s = 0; 2 * s + 2 < nc; ++s) {
    const int i = 2 * s;
    // Segment 0 fills first, and each later segment overwrites seg before it is compared with
    // first.
    CircleArc& out = s == 0 ? first : seg;
    const std::vector<double>& w = curve->weights;
    if (!rationalArcSegment(curve->point(i), w[static_cast<std::size_t>(i)], curve->point(i + 1),
                            w[static_cast<std::size_t>(i + 1)], curve->point(i + 2), w[static_cast<std::size_t>(i + 2)],
                            &out))
      return 0;
    if (s > 0 && (rbspDistance(seg.centre, first.centre) > kExactTolerance ||
                  rbspDistance(seg.normal, first.normal) > kExactTolerance || seg.kind != first.kind))
      return 0;
  }
  *arc = first;
  // start comes from segment 0 and end from the last control point; this path sets no full-circle
  // mark.
  vec3Copy(arc->end, curve->point(nc - 1));
  return 1;
}

int curveIsPoint(const RatBSplCurve* curve, double* point, double tolerance) {
  if (!curve || curve->knots.empty() || curve->controls() < 1) return 0;
  for (int i = 1; i < curve->controls(); ++i)
    if (!(rbspDistance(curve->point(i), curve->point(0)) <= tolerance)) return 0;
  vec3Copy(point, curve->point(0));
  return 1;
}

int curveIsPointDefault(const RatBSplCurve* curve, double* point) {
  return curveIsPoint(curve, point, kDefaultPointTolerance);
}

int pointsOnLine(const double* points, int n, double tolerance, bool farthestReference, double* first, double* last) {
  if (!points || n < 2) return 0;
  const double* base = at3(points, 0);
  double dir[3] = {0.0, 0.0, 0.0};
  double longest = 0.0;
  // The reference direction joins point 0 to the point farthest from it.
  if (farthestReference) {
    for (int i = 1; i < n; ++i) {
      const double d = rbspDistance(at3(points, i), base);
      if (d > longest) {
        longest = d;
        rbspSub(base, at3(points, i), dir);
      }
    }
  } else {
    // Otherwise the longest consecutive leg and its start become the reference: for x = 0, 1 and
    // 4, the leg from point 1 to point 2, of length 3, wins.
    const double* legStart = base;
    for (int i = 0; i + 1 < n; ++i) {
      const double d = rbspDistance(at3(points, i + 1), at3(points, i));
      if (d > longest) {
        longest = d;
        legStart = at3(points, i);
        rbspSub(legStart, at3(points, i + 1), dir);
      }
    }
    base = legStart;
  }
  // Coincident points leave longest at 0, so no direction exists.
  if (longest < kMinReferenceLength) return 0;
  for (int i = 0; i < n; ++i) {
    double foot[3];
    // Every point must lie within tolerance of its foot on the unbounded line; nothing limits
    // where along the line the foot falls.
    rbspProjectOnLine(at3(points, i), base, dir, foot);
    if (!(rbspDistance(at3(points, i), foot) <= tolerance)) return 0;
  }
  vec3Copy(first, at3(points, 0));
  vec3Copy(last, at3(points, n - 1));
  return 1;
}

namespace {

int curveLine(const RatBSplCurve* curve, double tolerance, bool farthestReference, double* first, double* last) {
  if (!curve) return 0;
  const int nc = curve->controls();
  // A two-control-point polyline is accepted without any tolerance check.
  if (curve->ord == 2 && nc == 2) {
    vec3Copy(first, curve->point(0));
    vec3Copy(last, curve->point(1));
    return 1;
  }
  return pointsOnLine(curve->points.data(), nc, tolerance, farthestReference, first, last);
}

}  // namespace

int curveIsLine(const RatBSplCurve* curve, double* first, double* last) {
  return curveLine(curve, kDefaultLineTolerance, false, first, last);
}

int curveIsLineTol(const RatBSplCurve* curve, double tolerance, double* first, double* last) {
  return curveLine(curve, tolerance, true, first, last);
}

int pointsOnSegment(const double* points, int n, double tolerance, double* maxDistance) {
  double localDistance = 0.0;
  double& largest = maxDistance ? *maxDistance : localDistance;
  largest = 0.0;
  if (!points || n < 2) return 0;
  // Two points count as a segment at once, even if they coincide.
  if (n == 2) return 1;
  // A negative tolerance becomes kNoLimit for all the tests that follow.
  if (tolerance < 0.0) tolerance = kNoLimit;
  const double* p0 = at3(points, 0);
  int far = 0;
  double length = 0.0;
  for (int i = 1; i < n; ++i) {
    const double d = rbspDistance(at3(points, i), p0);
    if (d > length) {
      length = d;
      far = i;
    }
  }
  if (length < tolerance) return 0;
  double dir[3];
  rbspSub(p0, at3(points, far), dir);
  for (int i = 1; i < n; ++i) {
    double foot[3];
    const double t = rbspProjectOnLine(at3(points, i), p0, dir, foot);
    // The foot parameter must lie within tolerance of [0, length]: with length 5 and tolerance 0.1
    // the range is [-0.1, 5.1].
    if (t < -tolerance || t > length + tolerance) return 0;
    const double d = rbspDistance(at3(points, i), foot);
    if (d > largest) largest = d;
    // largest is updated before the test, so a failing point's distance is still reported.
    if (d > tolerance) return 0;
  }
  return 1;
}

}  // namespace kx
