/*
 * Tests the NURBS curve in space: its knot tables, built or stored; span boxes; points and
 * derivatives, checked against a rational quarter circle and against central differences; the flag
 * helpers; cache reuse in the request; set-up limits and buffer ownership; and continuity at
 * knots. makeCurve builds a curve from homogeneous control points, and evalAt evaluates at one
 * parameter. A request reused across evalAt calls keeps its cache, which the cache tests depend
 * on. As the checks read the results, vector 0 holds the normal, vector 1 the point, and vector k
 * + 1 the k-th derivative in span parameters.
 */
#include "model/nurbs_curve.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "geom/vec3.h"

namespace kx {
namespace {

using Points = std::vector<std::array<double, 4>>;

// A curve with the given control points (homogeneous when rational) and stored knots when given.
std::unique_ptr<kx_CD3_nrb> makeCurve(int degree, const Points& pts, bool rational,
                                      const std::vector<double>& knots = {}, int emptySpans = 0) {
  DirectionDescriptor d;
  d.count = static_cast<int>(pts.size());
  d.degree = degree;
  d.emptySpans = emptySpans;
  // Bit 1 asks for a rational net and bit 2 for stored knots. Without stored knots the curve is
  // clamped with whole-number inner knots, as KnotTablesAndSpans shows.
  const std::uint32_t flags = (rational ? 1u : 0u) | (knots.empty() ? 0u : 2u);
  auto c = std::make_unique<kx_CD3_nrb>(flags, d);
  // Each point is x, y, z, w; a rational point is weighted, so (h, h, 0, h) lies at (1, 1, 0).
  for (int i = 0; i < d.count; ++i) EXPECT_EQ(c->setControlPoint(i, pts[static_cast<std::size_t>(i)].data()), 0);
  for (int k = 0; k < static_cast<int>(knots.size()); ++k) c->setKnot(k, knots[static_cast<std::size_t>(k)]);
  return c;
}

// The parameter is in span coordinates: 1.5 lies halfway through span 1.
int evalAt(kx_T_O1& c, EvalRequest& r, std::uint32_t flags, double t, std::uint32_t mode = 0) {
  r.setParameters(&t, 1);
  r.setFlags(flags);
  r.setMode(mode);
  return c.evaluate(r);
}

// Valid only after the curve has put its own cache in the request.
NurbsCurveEvalCache* cacheOf(const EvalRequest& r) { return static_cast<NurbsCurveEvalCache*>(r.cache()); }

TEST(NurbsCurve, KnotTablesAndSpans) {
  struct KnotCase {
    std::string name;
    int count;
    std::vector<double> stored;
    int emptySpans;
    std::vector<double> knots;
    int spans;
  };
  // The span count equals count minus degree when no span is empty: 6 - 3 = 3. The doubled inner
  // knot 1, 1 makes an empty interval, which emptySpans = 1 removes, leaving 2 spans.
  const KnotCase cases[] = {
      {"cubic count 4", 4, {}, 0, {0, 0, 0, 0, 1, 1, 1, 1}, 1},
      {"cubic count 6", 6, {}, 0, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, 3},
      {"stored with an empty span", 6, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, 1, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, 2},
  };
  for (const KnotCase& c : cases) {
    Points pts(static_cast<std::size_t>(c.count), {0, 0, 0, 1});
    auto curve = makeCurve(3, pts, false, c.stored, c.emptySpans);
    EXPECT_EQ(curve->getSpanCount(), c.spans) << c.name;
    ASSERT_EQ(curve->knotCount(), static_cast<int>(c.knots.size())) << c.name;
    for (int k = 0; k < curve->knotCount(); ++k)
      EXPECT_EQ(curve->knotValue(k), c.knots[static_cast<std::size_t>(k)]) << c.name << " knot " << k;
    // An index outside the table returns -1.
    EXPECT_EQ(curve->knotValue(curve->knotCount()), -1.0) << c.name;
    EXPECT_EQ(curve->knotValue(-1), -1.0) << c.name;
  }
  Points pts(6, {0, 0, 0, 1});
  auto empty = makeCurve(3, pts, false, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, 1);
  EXPECT_EQ(empty->firstControlIndex(0), 0);
  // Span 1 starts at control point 2: its knots 1 and 2 sit at positions 5 and 6, past the empty
  // interval at positions 4 and 5.
  EXPECT_EQ(empty->firstControlIndex(1), 2);
  EXPECT_EQ(empty->firstControlIndex(2), -1);
  // knotPointer(k) addresses stored knot k, so consecutive knots are adjacent; a curve without
  // stored knots gives null.
  EXPECT_EQ(empty->knotPointer(0), empty->knotPointer(1) - 1);
  auto uniform = makeCurve(3, pts, false);
  EXPECT_EQ(uniform->knotPointer(0), nullptr);
}

// The box of a span holds the span's control points (2 to 5 for span 1) and, by the convex
// hull property, every point of the span.
TEST(NurbsCurve, SpanBoxHoldsItsSpan) {
  const Points pts = {{0, 0, 0, 1}, {9, 9, 9, 1}, {1, 2, 0, 1}, {2, -1, 1, 1}, {3, 1, -2, 1}, {4, 0, 0, 1}};
  auto curve = makeCurve(3, pts, false, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, 1);
  double box[6];
  ASSERT_EQ(curve->spanBox(1, BoxRef{box, box + 3}), 0);
  // Point 1 at (9, 9, 9) belongs to span 0 only, so a box over all the points would fail these
  // checks.
  const double lo[3] = {1, -1, -2}, hi[3] = {4, 2, 1};  // of points 2 to 5 only
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(box[k], lo[k]);
    EXPECT_EQ(box[3 + k], hi[k]);
  }
  EvalRequest r;
  for (int i = 0; i <= 100; ++i) {
    ASSERT_EQ(evalAt(*curve, r, 0x0002, 1.0 + i / 100.0), 0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(r.result(1, 3)[k], box[k] - 1e-12);
      EXPECT_LE(r.result(1, 3)[k], box[3 + k] + 1e-12);
    }
  }
  // Span 2 does not exist.
  EXPECT_EQ(curve->spanBox(2, BoxRef{box, box + 3}), -1);
  // Rational: 1, and a weight at zero fails.
  Points w = {{0, 0, 0, 1}, {1, 1, 0, 0.5}, {2, 0, 0, 1}};
  auto rational = makeCurve(2, w, true);
  // A rational span returns 1, and its box is taken over the Cartesian points.
  EXPECT_EQ(rational->spanBox(0, BoxRef{box, box + 3}), 1);
  EXPECT_EQ(box[4], 2.0);  // (1, 1) / 0.5
  // A zero weight gives no Cartesian point, so the box is refused.
  w[1][3] = 0;
  auto zero = makeCurve(2, w, true);
  EXPECT_EQ(zero->spanBox(0, BoxRef{box, box + 3}), -1);
}

std::unique_ptr<kx_CD3_nrb> quarterCircle() {
  // Degree 2 with middle weight 1/sqrt(2) draws the exact unit quarter circle from (1, 0) to (0,
  // 1).
  const double h = 1 / std::sqrt(2.0);
  return makeCurve(2, {{1, 0, 0, 1}, {h, h, 0, h}, {0, 1, 0, 1}}, true);
}

TEST(NurbsCurve, RationalQuarterCircle) {
  auto c = quarterCircle();
  EvalRequest r;
  for (double t : {0.0, 0.1, 0.25, 0.5, 0.77, 1.0}) {
    ASSERT_EQ(evalAt(*c, r, 0x000F, t), 0) << t;
    const double* p = r.result(1, 3);
    const double* d = r.result(2, 3);
    EXPECT_NEAR(vec3Length(p), 1.0, 1e-14) << t;
    // On a circle the derivative is perpendicular to the radius.
    EXPECT_NEAR(vec3Dot(p, d), 0.0, 1e-14) << t;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.result(0, 3)[k], -p[k], 1e-14) << t;  // towards the origin
    double q[3];
    CurveFrame f;
    ASSERT_EQ(c->curvatureFrame(nullptr, 0, t, q, &f), 0) << t;
    // A unit circle has curvature 1 everywhere.
    EXPECT_NEAR(f.curvature, 1.0, 1e-12) << t;
  }
}

// Each derivative against central differences of the one below it, rational and not, with
// non-uniform knots (the rescaling to span parameters included).
TEST(NurbsCurve, DerivativesAgainstCentralDifferences) {
  struct DerivCase {
    std::string name;
    std::unique_ptr<kx_CD3_nrb> curve;
  };
  std::vector<DerivCase> cases;
  cases.push_back({"quarter circle", quarterCircle()});
  cases.push_back({"rational quartic, uneven knots", makeCurve(4,
                                                               {{0, 0, 0, 1},
                                                                {1.2, 2.4, 0.6, 1.2},
                                                                {2, 0.5, 1, 0.5},
                                                                {4.5, 3, -1.5, 1.5},
                                                                {4, 1, 0, 1},
                                                                {5, 0, 2, 0.8},
                                                                {6, 1, 1, 1}},
                                                               true, {0, 0, 0, 0, 0, 0.3, 1.7, 2, 2, 2, 2, 2})});
  cases.push_back({"polynomial quartic, uneven knots",
                   makeCurve(4, {{0, 0, 0, 1}, {1, 2, 1, 1}, {2, 0, 3, 1}, {3, 3, -1, 1}, {4, 1, 0, 1}, {5, 0, 2, 1}},
                             false, {0, 0, 0, 0, 0, 0.25, 3, 3, 3, 3, 3})});
  // The tolerance rises tenfold per order, from 1e-6 for the first derivative to 1e-3 for the
  // fourth, scaled by 1 + |fd|.
  const double h = 1e-5;
  for (DerivCase& c : cases) {
    const int spans = c.curve->getSpanCount();
    // One point near the start, one near the middle and one near the end; the quarter circle's
    // single span gives 0.3, 0.55 and 0.8.
    for (double t : {0.3, 0.5 * spans + 0.05, spans - 0.2}) {
      EvalRequest at, lo, hi;
      ASSERT_EQ(evalAt(*c.curve, at, 0xFFFE, t), 0) << c.name;
      ASSERT_EQ(evalAt(*c.curve, lo, 0xFFFE, t - h), 0) << c.name;
      ASSERT_EQ(evalAt(*c.curve, hi, 0xFFFE, t + h), 0) << c.name;
      for (int order = 1; order <= 4; ++order) {
        for (int k = 0; k < 3; ++k) {
          // The central difference of derivative order - 1 (vector order) estimates derivative
          // order (vector order + 1).
          const double fd = (hi.result(order, 3)[k] - lo.result(order, 3)[k]) / (2 * h);
          const double tol = 1e-7 * std::pow(10.0, order) * (1 + std::fabs(fd));
          EXPECT_NEAR(at.result(order + 1, 3)[k], fd, tol) << c.name << " t " << t << " order " << order;
        }
      }
    }
  }
}

TEST(NurbsCurve, StraightCubicHasNoNormal) {
  // The control points are collinear, so the curve has no curvature and its normal is undefined.
  auto c = makeCurve(3, {{0, 0, 0, 1}, {1, 1, 1, 1}, {3, 3, 3, 1}, {4, 4, 4, 1}}, false);
  EvalRequest r;
  // The call still returns 0, but the status words report the degenerate normal and the normal is
  // zeroed.
  EXPECT_EQ(evalAt(*c, r, 0x0003, 0.3), 0);
  EXPECT_EQ(r.statusBlock().general, 0x10u);
  EXPECT_EQ(r.statusBlock().degenerate, 0x1u);
  EXPECT_EQ(r.statusBlock().flagged, 0x1u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(r.result(0, 3)[k], 0.0);
  // Refusals.
  EXPECT_EQ(evalAt(*c, r, 0x10002, 0.3), -1);
  kx_CD3_nrb none;
  EXPECT_EQ(evalAt(none, r, 0x0002, 0.3), -2);
}

TEST(NurbsCurve, CacheAnswersRepeatsAndReusesWindows) {
  auto c = makeCurve(3, {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, -1, 1, 1}, {3, 0, 0, 1}, {4, 1, 1, 1}}, false);
  EvalRequest r;
  ASSERT_EQ(evalAt(*c, r, 0x000E, 1.25), 0);
  ASSERT_NE(cacheOf(r), nullptr);
  // kernelCalls counts computations made through this request's cache.
  EXPECT_EQ(cacheOf(r)->kernelCalls, 1);
  double first[3];
  vec3Copy(first, r.result(2, 3));
  // The same parameter with the same or fewer flags: from the snapshot.
  ASSERT_EQ(evalAt(*c, r, 0x000E, 1.25), 0);
  ASSERT_EQ(evalAt(*c, r, 0x0002, 1.25), 0);
  EXPECT_EQ(cacheOf(r)->kernelCalls, 1);
  EXPECT_EQ(r.result(2, 3)[0], first[0]);
  // A control point changed since: the same request refills its window and answers as a fresh
  // one does.
  const double moved[4] = {10, 10, 10, 1};
  ASSERT_EQ(c->setControlPoint(1, moved), 0);
  ASSERT_EQ(evalAt(*c, r, 0x007E, 1.25), 0);
  EXPECT_EQ(cacheOf(r)->kernelCalls, 2);
  EvalRequest fresh;
  ASSERT_EQ(evalAt(*c, fresh, 0x007E, 1.25), 0);
  EXPECT_NE(fresh.result(2, 3)[0], first[0]);
  // The 18 doubles are vectors 0 to 5, all of them compared with those of a fresh request.
  for (int k = 0; k < 18; ++k) EXPECT_EQ(r.result(0, 3)[k], fresh.result(0, 3)[k]) << k;
  // So does a changed knot.
  auto knotted = makeCurve(2, {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, -1, 1, 1}, {3, 0, 0, 1}}, false, {0, 0, 0, 1, 2, 2, 2});
  EvalRequest k1, k2;
  ASSERT_EQ(evalAt(*knotted, k1, 0x0002, 0.5), 0);
  const double before = k1.result(1, 3)[0];
  // The inner knot 1 moves to 1.5, which changes the point at 0.5.
  ASSERT_EQ(knotted->setKnot(3, 1.5), 0);
  ASSERT_EQ(evalAt(*knotted, k1, 0x0002, 0.5), 0);
  ASSERT_EQ(evalAt(*knotted, k2, 0x0002, 0.5), 0);
  EXPECT_NE(k2.result(1, 3)[0], before);
  EXPECT_EQ(k1.result(1, 3)[0], k2.result(1, 3)[0]);
  // Another fraction in the span: computed again.
  ASSERT_EQ(evalAt(*c, r, 0x007E, 1.5), 0);
  EXPECT_EQ(cacheOf(r)->kernelCalls, 3);
  // A failure invalidates the cache.
  ASSERT_EQ(evalAt(*c, r, 0x10002, 1.5), -1);
  ASSERT_EQ(evalAt(*c, r, 0x0002, 1.5), 0);
  // kernelCalls goes from 3 to 5 over the failing call and the repeat, so the repeat at 1.5 is
  // computed again, not served from the snapshot.
  EXPECT_EQ(cacheOf(r)->kernelCalls, 5);
}

// The rational closure adds C' in knot scale to a request for C''; a later request for C' alone
// must not be answered with it.
TEST(NurbsCurve, ClosureResultsAreNotServedFromTheCache) {
  // Span 0 is 0.3 long in knots and span 1 is 3.7, so C' in knot scale differs from span scale by
  // a factor of 0.3, and serving it wrongly would show.
  auto c = makeCurve(2, {{0, 0, 0, 1}, {1.5, 3, 0, 1.5}, {2, 0, 0, 1}, {3, 1, 0, 1}}, true, {0, 0, 0, 0.3, 4, 4, 4});
  EvalRequest r;
  ASSERT_EQ(evalAt(*c, r, 0x0070, 0.4), 0);
  ASSERT_EQ(evalAt(*c, r, 0x000C, 0.4), 0);
  EvalRequest fresh;
  ASSERT_EQ(evalAt(*c, fresh, 0x000C, 0.4), 0);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(r.result(2, 3)[k], fresh.result(2, 3)[k]);
}

TEST(NurbsCurve, FlagFunctions) {
  struct FlagCase {
    std::uint32_t flags;
    std::uint32_t computed;
    int order;
    std::uint32_t closure;
  };
  // nurbsCurveDerivativeOrder returns the flags actually computed and writes the highest
  // derivative order. The normal (0x0001) adds the bits of 0x007C and needs order 2. The closure
  // always adds the point (0x0002) and the lower orders: 0x0010 gives 0x001E.
  const FlagCase cases[] = {
      {0x0000, 0x0000, 0, 0x0002}, {0x0001, 0x007D, 2, 0x007F}, {0x0002, 0x0002, 0, 0x0002},
      {0x0004, 0x0004, 1, 0x0006}, {0x0008, 0x0008, 1, 0x000A}, {0x0010, 0x0010, 2, 0x001E},
      {0x0080, 0x0080, 3, 0x00FE}, {0x0400, 0x0400, 3, 0x047E}, {0x0800, 0x0800, 4, 0x0FFE},
      {0x8000, 0x8000, 4, 0x87FE}, {0x8001, 0x807D, 4, 0x87FF}, {0x000E, 0x000E, 1, 0x000E},
  };
  for (const FlagCase& c : cases) {
    int order = -1;
    EXPECT_EQ(nurbsCurveDerivativeOrder(c.flags, &order), c.computed) << std::hex << c.flags;
    EXPECT_EQ(order, c.order) << std::hex << c.flags;
    EXPECT_EQ(nurbsCurveFlagClosure(c.flags), c.closure) << std::hex << c.flags;
  }
  EvalRequest r;
  for (int k = 0; k < 6; ++k) r.result(k, 3)[0] = 1;
  r.setFlags(0x0800 | 0x0010 | 0x0002 | 0x0001);
  // A scale of 2 multiplies derivative k by 2^k: C'' by 4 and C'''' by 16. The normal, the point
  // and vectors that were not requested stay at 1.
  EXPECT_EQ(rescaleCurveDerivatives(r, 2.0), 0);
  const double expected[6] = {1, 1, 1, 4, 1, 16};  // normal, point, C' absent, C'' x4, C''' absent, C'''' x16
  for (int k = 0; k < 6; ++k) EXPECT_EQ(r.result(k, 3)[0], expected[k]) << k;
  // A flag bit from 16 up is refused.
  r.setFlags(0x10000);
  EXPECT_EQ(rescaleCurveDerivatives(r, 2.0), -1);
}

TEST(NurbsCurve, SetUpLimitsAndBuffers) {
  struct LimitCase {
    std::string name;
    DirectionDescriptor d;
    std::uint32_t flags;
    int expected;
  };
  // Accepted degrees run from 1 to 32. Neither extra count may exceed the degree. With 1 point a
  // cubic is refused, but with 2 it is accepted. Rational nets stop at 1000000 points; polynomial
  // ones pass that count.
  const LimitCase cases[] = {
      {"degree 0", {4, 0, 0, 0, 0}, 0, -1},
      {"degree 33", {40, 33, 0, 0, 0}, 0, -1},
      {"degree 32", {40, 32, 0, 0, 0}, 0, 0},
      {"extra above the degree", {4, 2, 3, 0, 0}, 0, -1},
      {"extra after above the degree", {4, 2, 0, 3, 0}, 0, -1},
      {"span count -2", {1, 3, 0, 0, 0}, 0, -1},
      {"span count -1", {2, 3, 0, 0, 0}, 0, 0},
      {"rational at the limit", {1000000, 3, 0, 0, 0}, 1, 0},
      {"rational above the limit", {1000001, 3, 0, 0, 0}, 1, -1},
      {"polynomial above the rational limit", {1000001, 3, 0, 0, 0}, 0, 0},
  };
  for (const LimitCase& c : cases) {
    kx_CD3_nrb curve;
    EXPECT_EQ(curve.setUpNet(c.flags, c.d), c.expected) << c.name;
    // Buffer 1 exists exactly when the set-up succeeds.
    EXPECT_EQ(curve.getBuffer(1) != nullptr, c.expected == 0) << c.name;
  }
  DirectionDescriptor d{3, 2, 1, 2, 0};
  kx_CD3_nrb curve(0, d);
  // 3 points of degree 2 with extras 1 and 2 give 4 spans.
  EXPECT_EQ(curve.getSpanCount(), 4);
  const int stored[6] = {0, 0, 1, 2, 2, 2};
  // The extras repeat the end points: index 0 maps to stored point 0, and indices 3 to 5 all map
  // to stored point 2.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(curve.storedIndex(i), stored[i]) << i;
  EXPECT_EQ(curve.storedIndex(6), -1);
  double p[4];
  EXPECT_EQ(curve.controlPoint(6, p), -1);
  EXPECT_EQ(curve.getBuffer(0), nullptr);  // not rational
  EXPECT_EQ(curve.getBuffer(4), nullptr);
  double local[3] = {7, 8, 9};
  // Index 4 has no buffer, so the call is refused and the local array is not taken.
  EXPECT_EQ(curve.setBuffer(4, local), -1);  // not taken (ASan would object to freeing it)
  auto* xs = new double[3]{5, 6, 7};
  // The curve takes over the new[] array, so the test does not free it.
  EXPECT_EQ(curve.setBuffer(1, xs), 0);
  EXPECT_EQ(curve.getBuffer(1), xs);
  ASSERT_EQ(curve.controlPoint(0, p), 0);
  // Buffer 1 holds the x coordinates, so point 0 reads x = 5.
  EXPECT_EQ(p[0], 5.0);
  // A rational set-up after the polynomial one.
  EXPECT_EQ(curve.setUpNet(1, d), 0);
  EXPECT_NE(curve.getBuffer(0), nullptr);
  EXPECT_EQ(curve.stateWord() & kGeoRational, kGeoRational);
}

TEST(NurbsCurve, ContinuityAt) {
  // A degree-1 curve turning 90 degrees at every inner knot.
  auto c = makeCurve(1, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}}, false);
  const double quarter = std::acos(0.0);
  struct ContCase {
    std::string name;
    int level, boundary;
    double angleTol;
    int expected;
  };
  // Levels 0 to 4 and boundaries 0 to 3 (three spans) are accepted. Position holds at a corner,
  // but direction holds only when angleTol exceeds the 90-degree turn. The ends always answer 1.
  const ContCase cases[] = {
      {"position at a corner", 0, 1, 0.1, 1},
      {"direction at a corner", 1, 1, 0.1, 0},
      {"corner within the tolerance", 1, 2, quarter + 0.01, 1},
      {"start", 4, 0, 0.0, 1},
      {"end", 4, 3, 0.0, 1},
      {"level 5", 5, 1, 0.1, -1},
      {"level -1", -1, 1, 0.1, -1},
      {"beyond the end", 0, 4, 0.1, -1},
      {"before the start", 0, -1, 0.1, -1},
  };
  for (const ContCase& k : cases)
    EXPECT_EQ(c->continuityAt(k.level, k.boundary, 1e-9, k.angleTol), k.expected) << k.name;
  // The ends answer without evaluating: with its x array gone the curve cannot evaluate.
  c->setBuffer(1, nullptr);
  EXPECT_EQ(c->continuityAt(2, 0, 1e-9, 0.1), 1);
  EXPECT_EQ(c->continuityAt(2, 3, 1e-9, 0.1), 1);
  // An inner boundary needs an evaluation, which now fails.
  EXPECT_EQ(c->continuityAt(2, 1, 1e-9, 0.1), -1);
  // A smooth cubic is continuous to level 2 at its inner knots, though its third derivative jumps.
  auto s = makeCurve(3, {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, -1, 1, 1}, {3, 0, 0, 1}, {4, 1, 1, 1}}, false);
  EXPECT_EQ(s->continuityAt(2, 1, 1e-9, 1e-6), 1);
  // Level 3 compares third derivatives, which jump at an inner knot of a cubic.
  EXPECT_EQ(s->continuityAt(3, 1, 1e-9, 1e-6), 0);
}

}  // namespace
}  // namespace kx
