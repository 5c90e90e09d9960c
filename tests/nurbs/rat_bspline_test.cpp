/*
 * Tests the rational B-spline curve and surface records and their evaluators, using nets with
 * known geometry built by the fixtures (circles, cylinders, sphere octants, planes, random
 * bicubics). Results are checked against analytic shapes, against central differences, and against
 * the separate basis-function evaluator `nurbsSurfaceDu`/`nurbsSurfaceDv`. The evaluators take
 * parameters normalized to 0..1 over the knot range, while derivatives are taken along the knot
 * parameter. `SinkCapture` points the shared `ratBSplState()` facility at itself so a test can
 * check which message strings a call emits. Tests that change shared state (the allocation hook,
 * the tolerance table) restore it before returning.
 */
#include "nurbs/rat_bspline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/vec3.h"
#include "nurbs/surface_eval.h"
#include "tests/nurbs/rat_fixtures.h"
#include "tests/nurbs/surface_fixtures.h"
#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

using test::Pt;

// Collects what reaches an installed sink; uninstalls itself.
class SinkCapture {
 public:
  // Clearing the shared list first means `saw()` only reports messages sent during this capture's
  // lifetime.
  SinkCapture() {
    messages().clear();
    ratBSplState().facility = &facility_;
  }
  // Resets the facility to null, not to whatever was installed before, so captures must not be
  // nested.
  ~SinkCapture() { ratBSplState().facility = nullptr; }
  // A function-local static, because `send` is a plain static callback with no object pointer;
  // every capture shares this one list.
  static std::vector<std::string>& messages() {
    static std::vector<std::string> list;
    return list;
  }
  bool saw(const std::string& text) const {
    for (const std::string& m : messages())
      if (m == text) return true;
    return false;
  }

 private:
  // The int argument is ignored; only the text is recorded and compared.
  static void send(int, const char* text) { messages().emplace_back(text); }
  GeomMessageFacility facility_{"GeomMessageFacility", nullptr, send};
};

// --- records ------------------------------------------------------------------------------

TEST(RatBSplRecords, CreateFillsWeightsAndForms) {
  const SurfaceRecordNet net = test::makeRandomBicubic(1.0);
  // Orders 4 and 4 with knot counts 10 and 9 give a 6 x 5 net. The trailing arguments are layout
  // 0, periodic flag 1 in u and 0 in v, as `surfFromNet` passes them.
  RatBSplSurfPtr s(
      ratBSplSurfCreate(4, 4, 10, 9, net.knotsU.data(), net.knotsV.data(), net.points.data(), nullptr, 0, 1, 0));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->isRational, 0);
  // The u periodic flag shows up as `origFormu` 2 while `periodicu` stays 0.
  EXPECT_EQ(s->origFormu, 2);
  EXPECT_EQ(s->origFormv, 1);
  EXPECT_EQ(s->periodicu, 0);
  EXPECT_EQ(s->nrmOri, 1);
  // Storage spans the 10 x 9 knot counts, so entries with i >= 6 or j >= 5 must stay zero, weight
  // included; null weights become 1.0 inside the net.
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 9; ++j) {
      const bool inNet = i < 6 && j < 5;
      EXPECT_EQ(s->weights[s->entry(i, j)], inNet ? 1.0 : 0.0) << i << "," << j;
      if (inNet)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(s->point(i, j)[c], net.point(i, j)[c]);
      else
        for (int c = 0; c < 3; ++c) EXPECT_EQ(s->point(i, j)[c], 0.0);
    }
}

// Layout flag 1 reads the input column-major. For example, point (1, 0) = (10, 1, 0) is the fourth
// input point in row-major order but the second in column-major order; both records must hold it
// at (1, 0).
TEST(RatBSplRecords, ColumnMajorLayoutLandsLikeRowMajor) {
  const std::vector<double> ku = {0, 0, 1, 1}, kv = {0, 0, 0, 1, 1, 1};
  // Point (i, j) = (10 i + j, i, j): rows i = 0, 1 and columns j = 0, 1, 2.
  std::vector<double> rowMajor, colMajor;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) rowMajor.insert(rowMajor.end(), {10.0 * i + j, 1.0 * i, 1.0 * j});
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i) colMajor.insert(colMajor.end(), {10.0 * i + j, 1.0 * i, 1.0 * j});
  RatBSplSurfPtr a(ratBSplSurfCreate(2, 3, 4, 6, ku.data(), kv.data(), rowMajor.data(), nullptr, 0, 0, 0));
  RatBSplSurfPtr b(ratBSplSurfCreate(2, 3, 4, 6, ku.data(), kv.data(), colMajor.data(), nullptr, 1, 0, 0));
  ASSERT_TRUE(a && b);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(a->point(i, j)[0], 10.0 * i + j);
      EXPECT_EQ(b->point(i, j)[0], 10.0 * i + j);
      EXPECT_EQ(b->point(i, j)[2], 1.0 * j);
    }
}

TEST(RatBSplRecords, SwapTwiceRestoresAndSwapExchangesDirections) {
  RatBSplSurfPtr s = test::surfFromNet(test::makeSphereOctant(2.0, 5.0));
  ASSERT_TRUE(s);
  // Gives the u-side fields distinctive values so the single swap can be seen moving them to v,
  // while the offset fields stay put.
  s->origFormu = 2;
  s->periodu = 7;
  s->knotRangeu = 3.5;
  s->isOffsetSurf = 1;
  s->offset = 0.25;
  RatBSplSurfPtr once(ratBSplSurfSwapUV(s.get()));
  RatBSplSurfPtr twice(ratBSplSurfSwapUV(once.get()));
  ASSERT_TRUE(once && twice);
  EXPECT_EQ(once->origFormv, 2);
  EXPECT_EQ(once->periodv, 7);
  EXPECT_EQ(once->knotRangev, 3.5);
  EXPECT_EQ(once->offset, 0.25);
  EXPECT_EQ(twice->ordu, s->ordu);
  EXPECT_EQ(twice->noPointsv, s->noPointsv);
  EXPECT_EQ(twice->points, s->points);
  EXPECT_EQ(twice->weights, s->weights);
  EXPECT_EQ(twice->knotsu, s->knotsu);
  EXPECT_EQ(twice->knotsv, s->knotsv);
  EXPECT_EQ(twice->origFormu, s->origFormu);
  EXPECT_EQ(twice->origFormv, s->origFormv);
  EXPECT_EQ(twice->periodu, 7);
  EXPECT_EQ(twice->isRational, s->isRational);
  EXPECT_EQ(twice->isOffsetSurf, 1);
  // The exchanged record is the same surface with its parameters exchanged.
  for (double u : {0.1, 0.5, 0.8})
    for (double v : {0.0, 0.3, 1.0}) {
      double p[3], q[3];
      ratBSplSurfPoint(s.get(), u, v, p);
      // The swapped record evaluated at (v, u) must reproduce the original at (u, v).
      ratBSplSurfPoint(once.get(), v, u, q);
      EXPECT_LT(vec3Distance(p, q), 1e-12);
    }
}

TEST(RatBSplRecords, RowAndColumnCurvesAreTheNetsIsoCurves) {
  RatBSplSurfPtr s = test::surfFromNet(test::makeRandomBicubic(3.0));
  ASSERT_TRUE(s);
  struct Case {
    int index;
    bool row, made;
  };
  // The net is 6 x 5, so valid rows are 0..5 and valid columns 0..4; an index just outside either
  // end yields null.
  const Case cases[] = {{-1, true, false},  {0, true, true},  {5, true, true},  {6, true, false},
                        {-1, false, false}, {0, false, true}, {4, false, true}, {5, false, false}};
  for (const Case& c : cases) {
    RatBSplCurvePtr curve(c.row ? ratBSplSurfRowCurve(s.get(), c.index) : ratBSplSurfColumnCurve(s.get(), c.index));
    ASSERT_EQ(curve != nullptr, c.made) << (c.row ? "row " : "column ") << c.index;
    if (!curve) continue;
    EXPECT_EQ(curve->ord, 4);
    EXPECT_EQ(curve->noPoints, c.row ? s->noPointsv : s->noPointsu);
    // Clamped: the first and last rows and columns are the boundary curves.
    if (c.index == 0 || c.index == (c.row ? 5 : 4))
      for (double t : {0.0, 0.37, 1.0}) {
        double p[3], q[3];
        ratBSplCurvePoint(curve.get(), t, p);
        const double edge = c.index == 0 ? 0.0 : 1.0;
        // Row 0 is the edge u = 0 and row 5 is the edge u = 1, and a row curve runs along v;
        // columns are the same with u and v exchanged.
        ratBSplSurfPoint(s.get(), c.row ? edge : t, c.row ? t : edge, q);
        EXPECT_LT(vec3Distance(p, q), 1e-12);
      }
  }
}

TEST(RatBSplRecords, SizesWithoutANetAreRefused) {
  struct Case {
    int ord, noPoints;
  };
  // The second number is the knot count; (3, 5) is refused while (3, 6) below is accepted.
  for (const Case& c : {Case{0, 4}, Case{3, 5}, Case{-2, 8}, Case{4, 7}}) {
    EXPECT_EQ(ratBSplCurveAlloc(c.ord, c.noPoints), nullptr) << c.ord << "/" << c.noPoints;
    EXPECT_EQ(ratBSplSurfAlloc(c.ord, 2, c.noPoints, 4), nullptr) << c.ord << "/" << c.noPoints;
  }
  RatBSplCurvePtr ok(ratBSplCurveAlloc(3, 6));
  EXPECT_TRUE(ok);
}

TEST(RatBSplRecords, CopyIsIndependentAndFailuresReport) {
  RatBSplCurvePtr circle = test::makeCircle(4, 2.0);
  circle->isClosed = 1;
  RatBSplCurvePtr copy(ratBSplCurveCopy(circle.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->points, circle->points);
  EXPECT_EQ(copy->knots, circle->knots);
  EXPECT_EQ(copy->isClosed, 1);
  copy->points[0] = 99.0;
  // The circle starts at radius 2 on the x axis, so the original keeps 2.0 after the copy's point
  // is changed.
  EXPECT_EQ(circle->points[0], 2.0);

  SinkCapture sink;
  // A hook returning false fails every allocation; it is removed right after the call so the rest
  // of the test and gtest allocate normally.
  setAllocationHook([](std::size_t) { return false; });
  RatBSplCurve* failed = ratBSplCurveCopy(circle.get());
  setAllocationHook(nullptr);
  EXPECT_EQ(failed, nullptr);
  EXPECT_TRUE(sink.saw("1,10001,590"));
  EXPECT_TRUE(sink.saw("1,10001,2647"));
}

// --- evaluation ----------------------------------------------------------------------------

TEST(RatBSplEvaluation, RationalCircleAndCylinderLieOnTheirCircles) {
  for (int quarters : {1, 4}) {
    // The knots run over 0..40, yet the parameter passed is `k / 50.0` in 0..1, so the evaluator
    // must rescale to the knot range.
    RatBSplCurvePtr c = test::makeCircle(quarters, 3.0, {1, -2, 5}, 40.0);
    for (int k = 0; k <= 50; ++k) {
      double p[3];
      ratBSplCurvePoint(c.get(), k / 50.0, p);
      EXPECT_NEAR(std::hypot(p[0] - 1, p[1] + 2), 3.0, 1e-12) << quarters << " at " << k;
      EXPECT_NEAR(p[2], 5.0, 1e-12);
    }
  }
  RatBSplSurfPtr cyl = test::surfFromNet(test::makeQuarterCylinder(2.0, 4.0, 10.0));
  ASSERT_TRUE(cyl);
  for (double u : {0.0, 0.2, 0.5, 0.9, 1.0})
    for (double v : {0.0, 0.6, 1.0}) {
      double p[3];
      ratBSplSurfPoint(cyl.get(), u, v, p);
      EXPECT_NEAR(std::hypot(p[0], p[1]), 2.0, 1e-12);
      EXPECT_NEAR(p[2], 4.0 * v, 1e-12);
    }
  double p[3];
  ratBSplSurfPoint(cyl.get(), 0.0, 0.0, p);
  // A clamped net's corner control points are the surface's corners; this net is 3 x 2, hence
  // `point(2, 1)`.
  EXPECT_LT(vec3Distance(p, cyl->point(0, 0)), 1e-15);
  ratBSplSurfPoint(cyl.get(), 1.0, 1.0, p);
  EXPECT_LT(vec3Distance(p, cyl->point(2, 1)), 1e-15);
}

struct DerivCase {
  std::string name;
  SurfaceRecordNet net;
};
// Gives gtest the case name to print instead of dumping the whole net.
void PrintTo(const DerivCase& c, std::ostream* os) { *os << c.name; }

class RatBSplDerivatives : public ::testing::TestWithParam<DerivCase> {};

// Derivatives are taken along the knot parameters: they must match central differences of the
// point and the basis-function evaluator on the same net.
TEST_P(RatBSplDerivatives, MatchDifferencesAndTheBasisEvaluator) {
  const SurfaceRecordNet& net = GetParam().net;
  RatBSplSurfPtr s = test::surfFromNet(net);
  ASSERT_TRUE(s);
  const double u0 = net.knotsU.front(), u1 = net.knotsU.back();
  const double v0 = net.knotsV.front(), v1 = net.knotsV.back();
  // A fixed seed keeps the 25 sampled (u, v) pairs the same on every run.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> par(0.05, 0.95);
  for (int trial = 0; trial < 25; ++trial) {
    const double u = par(rng), v = par(rng), h = 1e-6;
    // The reference evaluator takes knot parameters, so the normalized u and v are mapped onto the
    // knot range.
    const double ku = u0 + u * (u1 - u0), kv = v0 + v * (v1 - v0);
    double su[3], sv[3], ref[3], pp[3], pm[3], diff[3];
    ratBSplSurfDerivU(s.get(), u, v, su);
    ratBSplSurfDerivV(s.get(), u, v, sv);

    ASSERT_EQ(nurbsSurfaceDu(net, ku, kv, ref), 0);
    EXPECT_LT(vec3Distance(su, ref), 1e-9 * (1.0 + vec3Length(ref))) << "u at " << u << "," << v;
    ASSERT_EQ(nurbsSurfaceDv(net, ku, kv, ref), 0);
    EXPECT_LT(vec3Distance(sv, ref), 1e-9 * (1.0 + vec3Length(ref))) << "v at " << u << "," << v;

    ratBSplSurfPoint(s.get(), u + h, v, pp);
    ratBSplSurfPoint(s.get(), u - h, v, pm);
    vec3Sub(pp, pm, diff);
    // The difference is taken in the normalized parameter, so dividing by the knot range gives the
    // derivative in knot parameter. For example, with range 200 a step h is 200 h in knots.
    vec3Scale(1.0 / (2 * h * (u1 - u0)), diff, diff);
    EXPECT_LT(vec3Distance(su, diff), 1e-5 * (1.0 + vec3Length(su)));
    ratBSplSurfPoint(s.get(), u, v + h, pp);
    ratBSplSurfPoint(s.get(), u, v - h, pm);
    vec3Sub(pp, pm, diff);
    vec3Scale(1.0 / (2 * h * (v1 - v0)), diff, diff);
    EXPECT_LT(vec3Distance(sv, diff), 1e-5 * (1.0 + vec3Length(sv)));

    double n[3], cross[3];
    ratBSplSurfNormal(s.get(), u, v, n);
    EXPECT_NEAR(vec3Length(n), 1.0, 1e-12);
    vec3Cross(su, sv, cross);
    // `n` is unit, so its dot with su x sv equals the cross product's length only when the two
    // point the same way.
    EXPECT_NEAR(vec3Dot(n, cross), vec3Length(cross), 1e-9 * vec3Length(cross));
  }
}

// The range-200 nets make a missing knot-range factor in the derivatives show up as a factor of
// 200.
INSTANTIATE_TEST_SUITE_P(Nets, RatBSplDerivatives,
                         ::testing::Values(DerivCase{"Bicubic", test::makeRandomBicubic(1.0)},
                                           DerivCase{"BicubicRange200", test::makeRandomBicubic(200.0)},
                                           DerivCase{"SphereOctant", test::makeSphereOctant(2.0, 1.0)},
                                           DerivCase{"CylinderRange200", test::makeQuarterCylinder(3.0, 2.0, 200.0)}),
                         [](const auto& p) { return std::string(p.param.name); });

// The line runs from (0,0,0) to (1,0,0) over knots 0..1, so x equals the parameter the evaluator
// finally used.
TEST(RatBSplEvaluation, ParametersOutsideTheRange) {
  // x runs with the knot parameter 0..1, so x shows the parameter actually used.
  RatBSplCurvePtr line = test::makeRatCurve(2, {0, 0, 1, 1}, {{0, 0, 0}, {1, 0, 0}});
  struct Case {
    const char* name;
    double t;
    int periodic;
    double x;
  };
  const Case cases[] = {{"slightly above is kept", 1.00000005, 0, 1.00000005},
                        {"slightly below is kept", -5e-8, 0, -5e-8},
                        {"above is clamped", 1.5, 0, 1.0},
                        {"below is clamped", -0.3, 0, 0.0},
                        {"above wraps when periodic", 1.5, 1, 0.5},
                        {"below wraps when periodic", -0.3, 1, 0.7},
                        {"closed form wraps", 2.25, 2, 0.25}};
  for (const Case& c : cases) {
    // The `periodic` column picks the mode: 1 sets `isPeriodic`, and 2 leaves it 0 but sets
    // `origForm` 2, which also wraps (2.25 becomes 0.25).
    line->isPeriodic = c.periodic == 1 ? 1 : 0;
    line->origForm = c.periodic == 2 ? 2 : 1;
    double p[3];
    ratBSplCurvePoint(line.get(), c.t, p);
    EXPECT_NEAR(p[0], c.x, 1e-15) << c.name;
  }
}

TEST(RatBSplEvaluation, TolerantSpanSearch) {
  const double k[] = {0, 0, 0, 1, 1, 2, 2, 2};  // order 3: spans 2 (0..1) and 4 (1..2); 3 is empty
  struct Case {
    const char* name;
    double t;
    int span;
  };
  const Case cases[] = {{"first span", 0.5, 2},
                        {"inner knot takes the lower span", 1.0, 2},
                        {"just past the inner knot", 1.0 + 1e-6, 4},
                        {"start", 0.0, 2},
                        {"end", 2.0, 4},
                        {"5e-9 beyond the end", 2.0 + 5e-9, 4},
                        {"9e-4 beyond the end", 2.0 + 9e-4, 4},
                        {"2e-3 beyond the end", 2.0 + 2e-3, -1},
                        {"below the start", -2e-3, -1},
                        {"NaN", std::numeric_limits<double>::quiet_NaN(), -1}};
  // 8 knots and order 3. A parameter up to 9e-4 past the end still maps to the last span; 2e-3
  // past either end, and NaN, give -1.
  for (const Case& c : cases) EXPECT_EQ(knotSpanTolerant(k, 8, 3, c.t), c.span) << c.name;
}

TEST(RatBSplEvaluation, MessagesReachAnInstalledSinkAndChangeNothing) {
  // The middle weight is 0 and the end weights are 1e-13, so at t = 0.5 the weight sum is only
  // 0.5e-13.
  RatBSplCurvePtr c = test::makeRatCurve(3, {0, 0, 0, 1, 1, 1}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {1e-13, 0, 1e-13});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double quiet[3], heard[3], missing[3];
  // The severity of a call's messages is its result, sink or not (the vanishing weight's 5 counts
  // for none).
  EXPECT_EQ(ratBSplCurvePoint(c.get(), 0.5, quiet), 0);
  RatBSplSurfPtr s = test::surfFromNet(test::makePlane(1.0));
  double p[3];
  EXPECT_EQ(ratBSplSurfPoint(s.get(), 0.5, 0.5, p), 0);
  // A NaN parameter makes the call return 2 even with no sink installed.
  EXPECT_EQ(ratBSplSurfNormal(s.get(), 0.5, nan, p), 2);
  {
    SinkCapture sink;
    EXPECT_EQ(ratBSplCurvePoint(c.get(), 0.5, heard), 0);
    EXPECT_TRUE(sink.saw("5,10001,8829"));
    EXPECT_EQ(ratBSplCurvePoint(c.get(), nan, missing), 2);
    EXPECT_TRUE(sink.saw("2,10001,2310"));
    EXPECT_EQ(ratBSplSurfPoint(s.get(), nan, 0.5, p), 2);
    EXPECT_TRUE(sink.saw("2,10002,4537"));
    EXPECT_EQ(ratBSplSurfDerivV(s.get(), 0.5, nan, p), 2);
    EXPECT_TRUE(sink.saw("2,10002,5239"));
    // A valid call returns 0 while the sink is still installed.
    EXPECT_EQ(ratBSplSurfDerivU(s.get(), 0.5, 0.5, p), 0);
  }
  // The vanishing-weight point comes out as zeros both without and with a sink, so installing one
  // changes no result.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(quiet[k], 0.0);
    EXPECT_EQ(heard[k], 0.0);
  }
}

TEST(RatBSplEvaluation, VDerivativeRefusesOrderThirty) {
  // Knot count 60 with order 30 in v gives 30 control points, with point (i, j) = (i, j, 0).
  std::vector<double> ku = {0, 0, 1, 1}, kv(60, 0.0), pts;
  for (int j = 30; j < 60; ++j) kv[static_cast<std::size_t>(j)] = 1.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 30; ++j) pts.insert(pts.end(), {1.0 * i, 1.0 * j, 0.0});
  RatBSplSurfPtr s(ratBSplSurfCreate(2, 30, 4, 60, ku.data(), kv.data(), pts.data(), nullptr, 0, 0, 0));
  ASSERT_TRUE(s);
  SinkCapture sink;
  double d[3] = {9, 9, 9}, p[3];
  EXPECT_EQ(ratBSplSurfDerivV(s.get(), 0.5, 0.5, d), 2);
  EXPECT_TRUE(sink.saw("2,10002,5204"));
  // The refused derivative leaves the output zeroed rather than keeping the 9s it was given.
  EXPECT_EQ(vec3Length(d), 0.0);
  ratBSplSurfPoint(s.get(), 0.5, 0.5, p);  // the points on a line stay evaluable
  // The y values 0..29 are evenly spaced under clamped knots, so the degree-29 Bézier is linear in
  // v: y = 29 x 0.5 = 14.5.
  EXPECT_NEAR(p[1], 14.5, 1e-9);
}

TEST(RatBSplTolerance, SettersKeepTheirTable) {
  RatBSplState& st = ratBSplState();
  const RatBSplState saved = st;
  // Each setter returns the previous value: index 2 starts at 1000 and then holds 100000.
  EXPECT_EQ(ratBSplSetTolerance(2, 100000.0), 1000.0);
  EXPECT_EQ(ratBSplSetTolerance(2, 5.0), 100000.0);
  // Indices 4 and -1 are outside the table; they return -1e11 and change no entry, as the checks
  // on 0, 1 and 3 confirm.
  EXPECT_EQ(ratBSplSetTolerance(4, 3.0), -1e11);
  EXPECT_EQ(ratBSplSetTolerance(-1, 3.0), -1e11);
  EXPECT_EQ(st.tolerance[0], 0.0);
  EXPECT_EQ(st.tolerance[1], 0.0);
  EXPECT_EQ(st.tolerance[3], 0.0);
  EXPECT_EQ(ratBSplSetTolerance(3, 0.001), 0.0);
  EXPECT_EQ(st.tolerance[3], 0.001);
  // Restores the whole state copied above; only EXPECT checks precede this, so it always runs.
  st = saved;
}

// The dump of a circle and a plane, and its lines with literal numbers.
void expectDumpOfCircleAndPlane() {
  RatBSplCurvePtr c = test::makeCircle(1, 1.0);
  std::FILE* f = std::tmpfile();
  // ASSERT in a void helper returns from the helper only, skipping the dump checks.
  ASSERT_NE(f, nullptr);
  ratBSplCurveDump(*c, f);
  RatBSplSurfPtr s = test::surfFromNet(test::makePlane(1.0));
  ratBSplSurfDump(*s, f);
  // Both dumps go into one temporary file, which is rewound and read back whole.
  std::rewind(f);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  // A quarter circle has 3 control points, yet `noPoints` prints 6: `makeRatCurve` allocates with
  // the knot count.
  EXPECT_NE(text.find("RatBSplCurve::print() :\nord : 3\nnoPoints : 6\n"), std::string::npos);
  EXPECT_NE(text.find("[2] : (0.000000,1.000000,0.000000), 1.000000, 0.000000, 1.000000\n"), std::string::npos);
  EXPECT_NE(text.find("RatBSplSurf::print() :\nordu : 2\n"), std::string::npos);
  EXPECT_NE(text.find("[1][1] : (3.000000,2.000000,0.000000), 1.000000, 0.000000\n"), std::string::npos);
}

TEST(RatBSplDump, WritesTheFieldsAndEntries) { expectDumpOfCircleAndPlane(); }

// The dump is a file: a host's comma locale must not reach its numbers.
using RatBSplDumpCommaLocale = testing::CommaLocaleTest;
// The fixture sets a host locale with a comma decimal mark; the same point-separated literals must
// still match.
TEST_F(RatBSplDumpCommaLocale, NumbersKeepTheirPoint) { expectDumpOfCircleAndPlane(); }

}  // namespace
}  // namespace kx
