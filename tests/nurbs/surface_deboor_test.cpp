#include "nurbs/surface_deboor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geom/vec3.h"
#include "nurbs/surface_deboor_internal.h"
#include "nurbs/surface_eval.h"
#include "tests/nurbs/message_capture.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double dist(const double* a, const double* b) { return vec3Distance(a, b); }

struct FixtureCase {
  std::string name;
  double length;
  std::function<SurfaceRecordNet()> make;
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

SurfaceRecordNet rationalBicubic(double length) {
  SurfaceRecordNet n = test::makeRandomBicubic(length, 3);
  test::makeRational(n);
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> w(0.4, 2.5);
  for (double& x : n.weights) x = w(rng);
  return n;
}

// A net with uneven knots and distinct orders in u and v.
SurfaceRecordNet unevenQuadraticCubic(double length) {
  SurfaceRecordNet n = test::makeNet(3, 4, 6, 7, length);
  n.knotsU = test::clampedKnots(3, {0.1, 0.15, 0.7}, length);
  n.knotsV = test::clampedKnots(4, {0.2, 0.3, 0.85}, length);
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> jitter(-0.4, 0.4);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 7; ++j) test::setPoint(n, i, j, i + jitter(rng), j + jitter(rng), jitter(rng));
  return n;
}

std::vector<FixtureCase> fixtureCases() {
  std::vector<FixtureCase> cases;
  for (double len : {1.0, 50.0}) {
    const std::string s = len == 1.0 ? "Range1" : "Range50";
    cases.push_back({"Plane" + s, len, [len] { return test::makePlane(len); }});
    cases.push_back({"Saddle" + s, len, [len] { return test::makeSaddle(len); }});
    cases.push_back({"Bicubic" + s, len, [len] { return test::makeRandomBicubic(len); }});
    cases.push_back({"UnevenKnots" + s, len, [len] { return unevenQuadraticCubic(len); }});
    cases.push_back({"RationalBicubic" + s, len, [len] { return rationalBicubic(len); }});
    cases.push_back({"Cylinder" + s, len, [len] { return test::makeQuarterCylinder(2.0, 3.0, len); }});
    cases.push_back({"SphereIn" + s, len, [len] { return test::makeSphereOctant(2.0, len); }});
    cases.push_back({"SphereOut" + s, len, [len] { return test::makeSphereOctant(2.0, len, false); }});
  }
  return cases;
}

bool nearKnot(const std::vector<double>& knots, double t, double gap) {
  for (double k : knots)
    if (std::fabs(k - t) < gap) return true;
  return false;
}

class DeBoorAgainstBasisKernel : public ::testing::TestWithParam<FixtureCase> {};

// Two independent evaluators of one record agree away from the knots; the normal is the unit
// normal of the two tangents.
TEST_P(DeBoorAgainstBasisKernel, PointsTangentsAndNormalAgree) {
  const FixtureCase& c = GetParam();
  const SurfaceRecordNet net = c.make();
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> par(0.0, c.length);
  int tested = 0;
  while (tested < 60) {
    const double u = par(rng), v = par(rng);
    if (nearKnot(net.knotsU, u, 1e-4 * c.length) || nearKnot(net.knotsV, v, 1e-4 * c.length)) continue;
    ++tested;
    double p[3], want[3], su[3], sv[3], n[3], wantU[3], wantV[3];
    ASSERT_EQ(nurbsSurfacePoint(net, u, v, p), 1);
    ASSERT_EQ(nurbsSurfaceEval(net, u, v, want), 1);
    EXPECT_LT(dist(p, want), 1e-12 * (1.0 + vec3Length(want))) << "point at " << u << ", " << v;
    ASSERT_EQ(nurbsSurfaceTangentsNormal(net, u, v, su, sv, n), 1);
    ASSERT_EQ(nurbsSurfaceDu(net, u, v, wantU), 0);
    ASSERT_EQ(nurbsSurfaceDv(net, u, v, wantV), 0);
    EXPECT_LT(dist(su, wantU), 1e-10 * (1.0 + vec3Length(wantU))) << "Su at " << u << ", " << v;
    EXPECT_LT(dist(sv, wantV), 1e-10 * (1.0 + vec3Length(wantV))) << "Sv at " << u << ", " << v;
    EXPECT_NEAR(vec3Length(n), 1.0, 1e-12);
    EXPECT_NEAR(vec3Dot(n, su) / vec3Length(su), 0.0, 1e-12);
    EXPECT_NEAR(vec3Dot(n, sv) / vec3Length(sv), 0.0, 1e-12);
    double cross[3];
    vec3Cross(su, sv, cross);
    EXPECT_GT(vec3Dot(cross, n), 0.0) << "the normal follows Su x Sv";
    // Each output alone is the same as in the full call.
    double only[3];
    ASSERT_EQ(nurbsSurfaceTangentsNormal(net, u, v, only, nullptr, nullptr), 1);
    EXPECT_EQ(dist(only, su), 0.0);
    ASSERT_EQ(nurbsSurfaceTangentsNormal(net, u, v, nullptr, nullptr, only), 1);
    EXPECT_EQ(dist(only, n), 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DeBoorAgainstBasisKernel, ::testing::ValuesIn(fixtureCases()),
                         [](const ::testing::TestParamInfo<FixtureCase>& i) { return i.param.name; });

// The quiet evaluation shares the blending factors of a row's or column's triangle between the lines;
// the verbose one works each line out alone, tracing as it goes. Both give the very same bits, also at
// high degrees.
TEST(DeBoorSurface, QuietAndVerboseEvaluationsAgreeBitForBit) {
  std::vector<FixtureCase> cases = fixtureCases();
  for (int order : {10, 26, 49}) {
    cases.push_back({"order " + std::to_string(order), 1.0, [order] {
                       SurfaceRecordNet n = test::makeNet(order, 4, order + 2, 5, 1.0);
                       n.knotsU = test::clampedKnots(order, {0.3, 0.55}, 1.0);
                       std::mt19937 rng(static_cast<unsigned>(order));
                       std::uniform_real_distribution<double> jitter(-0.3, 0.3);
                       for (int i = 0; i < order + 2; ++i)
                         for (int j = 0; j < 5; ++j)
                           test::setPoint(n, i, j, i + jitter(rng), j + jitter(rng), jitter(rng));
                       return n;
                     }});
  }
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SurfaceRecordNet net = c.make();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> par(0.0, c.length);
    for (int k = 0; k < 20; ++k) {
      const double u = par(rng), v = par(rng);
      double quiet[4][3], loud[4][3];
      for (auto* out : {&quiet, &loud}) {
        test::MessageCapture messages(out == &loud);
        ASSERT_EQ(nurbsSurfacePoint(net, u, v, (*out)[0]), 1);
        ASSERT_EQ(nurbsSurfaceTangentsNormal(net, u, v, (*out)[1], (*out)[2], (*out)[3]), 1);
      }
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(quiet[i][j], loud[i][j]) << "output " << i << " at " << u << ", " << v;
    }
  }
}

// A Bezier net with evenly spaced control points reproduces the parameter (linear precision), at
// the highest order and at no order beyond it.
TEST(DeBoorSurface, OrderLimitIs49) {
  for (int order : {2, 7, 30, 49, 50, 60}) {
    SCOPED_TRACE("order " + std::to_string(order));
    SurfaceRecordNet net = test::makeNet(order, 2, order, 2, 1.0);
    for (int i = 0; i < order; ++i)
      for (int j = 0; j < 2; ++j) test::setPoint(net, i, j, static_cast<double>(i) / (order - 1), j, 0.0);
    double p[3] = {7, 7, 7}, su[3], sv[3], n[3];
    if (order >= 50) {
      EXPECT_EQ(nurbsSurfacePoint(net, 0.3, 0.6, p), -1);
      EXPECT_EQ(nurbsSurfaceTangentsNormal(net, 0.3, 0.6, su, sv, n), -1);
      continue;
    }
    for (double u : {0.13, 0.5, 0.91}) {
      ASSERT_EQ(nurbsSurfacePoint(net, u, 0.6, p), 1);
      EXPECT_NEAR(p[0], u, 1e-12);
      EXPECT_NEAR(p[1], 0.6, 1e-12);
      ASSERT_EQ(nurbsSurfaceTangentsNormal(net, u, 0.6, su, sv, n), 1);
      EXPECT_NEAR(su[0], 1.0, 1e-9);
      EXPECT_NEAR(sv[1], 1.0, 1e-12);
      EXPECT_NEAR(n[2], 1.0, 1e-9);
    }
  }
}

// Counts and arrays come from outside files: a net whose arrays are shorter than its counts is
// refused, not read beyond its end.
TEST(DeBoorSurface, RefusesNetsWhoseArraysDoNotMatchTheirCounts) {
  const std::vector<std::pair<std::string, std::function<void(SurfaceRecordNet&)>>> breaks = {
      {"knots_u_short", [](SurfaceRecordNet& n) { n.knotsU.pop_back(); }},
      {"knots_v_short", [](SurfaceRecordNet& n) { n.knotsV.pop_back(); }},
      {"points_short", [](SurfaceRecordNet& n) { n.points.resize(n.points.size() - 3); }},
      {"weights_short", [](SurfaceRecordNet& n) { n.weights.pop_back(); }},
      {"fewer_rows_than_order", [](SurfaceRecordNet& n) { n.countU = 2; }},
      {"order_0", [](SurfaceRecordNet& n) { n.orderV = 0; }},
  };
  for (const auto& [name, apply] : breaks) {
    SurfaceRecordNet net = test::makeQuarterCylinder(2.0, 1.0, 1.0);
    apply(net);
    double p[3], su[3];
    EXPECT_EQ(nurbsSurfacePoint(net, 0.5, 0.5, p), -1) << name;
    EXPECT_EQ(nurbsSurfaceTangentsNormal(net, 0.5, 0.5, su, nullptr, nullptr), -1) << name;
  }
}

struct WrapCase {
  const char* name;
  bool periodic;
  double lo, hi;  // the knot domain U[0], U[nu]
  double in;
  int result;
  double out;  // expected parameter when result is 0
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class ParameterWrap : public ::testing::TestWithParam<WrapCase> {};

// The u direction of a bilinear net over [lo, hi]; v stays plain.
SurfaceRecordNet wrapNet(const WrapCase& c) {
  SurfaceRecordNet net = test::makePlane(1.0);
  net.knotsU = {c.lo, c.lo, c.hi, c.hi};
  net.periodicU = c.periodic ? 1 : 0;
  return net;
}

TEST_P(ParameterWrap, PlacesTheParameter) {
  const WrapCase& c = GetParam();
  const SurfaceRecordNet net = wrapNet(c);
  double u = c.in, v = 0.5;
  EXPECT_EQ(deboor::periodicParamWrap(net, &u, &v), c.result);
  EXPECT_EQ(v, 0.5);
  double p[3];
  EXPECT_EQ(nurbsSurfacePoint(net, c.in, 0.5, p), c.result < 0 ? -1 : 1);
  if (c.result < 0) return;
  EXPECT_NEAR(u, c.out, 1e-15);
  // The point is that of the placed parameter.
  double want[3];
  ASSERT_EQ(nurbsSurfacePoint(net, c.out, 0.5, want), 1);
  EXPECT_NEAR(dist(p, want), 0.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Table, ParameterWrap,
                         ::testing::Values(WrapCase{"plain_end_moves_inside", false, 0, 1, 1.0, 0, 1.0 - 1e-8},
                                           WrapCase{"plain_start_moves_inside", false, 0, 1, 0.0, 0, 1e-8},
                                           WrapCase{"plain_beyond_start", false, 2, 5, -kInf, 0, 2.0 + 1e-8},
                                           WrapCase{"plain_beyond_end", false, 2, 5, 9.0, 0, 5.0 - 1e-8},
                                           WrapCase{"plain_inside_stays", false, 0, 1, 0.25, 0, 0.25},
                                           WrapCase{"plain_nan_fails", false, 0, 1, kNaN, -1, 0},
                                           WrapCase{"periodic_negative", true, 0, 1, -0.25, 0, 0.75},
                                           WrapCase{"periodic_end_is_start", true, 0, 1, 1.0, 0, 0.0},
                                           WrapCase{"periodic_several_periods", true, 0, 1, -3.25, 0, 0.75},
                                           WrapCase{"periodic_shifted_domain_below", true, 2, 5, 1.0, 0, 4.0},
                                           WrapCase{"periodic_shifted_domain_above", true, 2, 5, 8.5, 0, 2.5},
                                           WrapCase{"periodic_shifted_domain_inside", true, 2, 5, 3.0, 0, 3.0},
                                           WrapCase{"periodic_domain_at_zero_fails", true, 0, 0, 0.5, -1, 0},
                                           WrapCase{"periodic_reversed_domain_fails", true, 0, -1, -0.5, -1, 0},
                                           WrapCase{"periodic_nan_fails", true, 0, 1, kNaN, -1, 0},
                                           WrapCase{"periodic_infinity_fails", true, 0, 1, -kInf, -1, 0}),
                         [](const ::testing::TestParamInfo<WrapCase>& i) { return std::string(i.param.name); });

// Piecewise linear along u with a corner at u = 0.5: the derivatives count a parameter within 1e-8
// below the knot as on it, the point takes the span below; 1.5e-8 below, both take the lower span.
TEST(DeBoorSurface, DerivativeSpanReachesAcrossAKnotFromJustBelow) {
  SurfaceRecordNet net = test::makeNet(2, 2, 3, 2, 1.0);
  net.knotsU = {0.0, 0.0, 0.5, 1.0, 1.0};
  const double rows[3][2] = {{0, 0}, {1, 0}, {1, 1}};  // (x, z): along x, then up
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) test::setPoint(net, i, j, rows[i][0], j, rows[i][1]);
  struct {
    double u;
    double wantSu[3];
  } cases[] = {{0.5 - 5e-9, {0, 0, 2}}, {0.5, {0, 0, 2}}, {0.5 - 1.5e-8, {2, 0, 0}}, {0.25, {2, 0, 0}}};
  for (const auto& c : cases) {
    double su[3], p[3];
    ASSERT_EQ(nurbsSurfaceTangentsNormal(net, c.u, 0.5, su, nullptr, nullptr), 1);
    EXPECT_LT(dist(su, c.wantSu), 1e-12) << "u = " << c.u;
    ASSERT_EQ(nurbsSurfacePoint(net, c.u, 0.5, p), 1);
    const double want[3] = {std::fmin(2 * c.u, 1.0), 0.5, std::fmax(0.0, 2 * c.u - 1.0)};
    EXPECT_LT(dist(p, want), 1e-12) << "u = " << c.u;
  }
  // The basis kernel takes the lower span for the same parameter.
  double su[3];
  ASSERT_EQ(nurbsSurfaceDu(net, 0.5 - 5e-9, 0.5, su), 0);
  EXPECT_NEAR(su[0], 2.0, 1e-12);
}

// Far from 0, the end of the domain less 1e-8 rounds back onto the end: the point still takes the
// last span rather than one beyond the net.
TEST(DeBoorSurface, DomainEndThatRoundsOntoTheLastKnot) {
  SurfaceRecordNet net = test::makePlane(1.0);
  net.knotsU = {0.0, 0.0, 1e9, 1e9};
  ASSERT_EQ(1e9 - 1e-8, 1e9);
  for (double u : {1e9, 2e9}) {
    double p[3], su[3];
    ASSERT_EQ(nurbsSurfacePoint(net, u, 0.5, p), 1);
    EXPECT_NEAR(p[0], 3.0, 1e-12);
    EXPECT_NEAR(p[1], 1.0, 1e-12);
    ASSERT_EQ(nurbsSurfaceTangentsNormal(net, u, 0.5, su, nullptr, nullptr), 1);
    EXPECT_NEAR(su[0], 3e-9, 1e-20);
  }
}

// Degenerate denominators give zeros and level-3 traces, never a division by zero.
TEST(DeBoorSurface, GuardsTraceAndGiveZero) {
  test::MessageCapture messages;
  const double knots[] = {0, 0, 1, 1};
  EXPECT_EQ(deboor::get_alpha2(knots, 2, 1, 0.5, -1, 1), 0.0);
  EXPECT_TRUE(messages.has("9999,*** F1 : get_alpha2"));
  EXPECT_EQ(deboor::get_alpha2(knots, 2, 1, 0.5, 0, 3), 0.0);
  EXPECT_TRUE(messages.has("9999,*** F2 : get_alpha2"));
  EXPECT_EQ(deboor::get_alpha2(knots, 2, 1, 0.5, 4, 1), 0.0);
  EXPECT_TRUE(messages.has("9999,*** F3 : get_alpha2"));
  messages.clear();
  // An empty span blends with 0, silently.
  const double repeated[] = {0, 0.5, 0.5, 1};
  EXPECT_EQ(deboor::get_alpha2(repeated, 2, 1, 0.5, 1, 1), 0.0);
  EXPECT_TRUE(messages.texts().empty());

  double coords[2] = {3.0, 5.0}, weights[2] = {4e-6, 4e-6};
  deboor::deBoorRational(coords, weights, knots, 2, 1, 0.5, 1);
  EXPECT_EQ(coords[0], 0.0);
  EXPECT_TRUE(messages.has("9999,De Boor Gewicht null!"));
  messages.clear();
  double fine[2] = {3.0, 5.0}, fineWeights[2] = {1.0, 3.0};
  deboor::deBoorRational(fine, fineWeights, knots, 2, 1, 0.5, 1);
  // Element 0 is control point 1 (x 3, weight 1), element 1 control point 0 (x 5, weight 3).
  EXPECT_DOUBLE_EQ(fine[0], (0.5 * 1.0 * 3.0 + 0.5 * 3.0 * 5.0) / 2.0);
  EXPECT_TRUE(messages.texts().empty());

  // A whole net of vanishing weights: finite zeros.
  SurfaceRecordNet net = test::makeQuarterCylinder(2.0, 1.0, 1.0);
  for (double& w : net.weights) w = 1e-7;
  double p[3], su[3], sv[3], n[3];
  ASSERT_EQ(nurbsSurfacePoint(net, 0.4, 0.4, p), 1);
  ASSERT_EQ(nurbsSurfaceTangentsNormal(net, 0.4, 0.4, su, sv, n), 1);
  for (const double* x : {p, su, sv, n})
    for (int k = 0; k < 3; ++k) EXPECT_EQ(x[k], 0.0);
}

// The rational u derivative reports its reciprocals and a vanishing weight; the v derivative does
// the same work silently.
TEST(DeBoorSurface, OnlyTheUDerivativeTraces) {
  for (double weight : {1.0, 1e-7}) {
    SCOPED_TRACE("weights " + std::to_string(weight));
    SurfaceRecordNet net = test::makeQuarterCylinder(2.0, 1.0, 1.0);
    for (double& w : net.weights) w *= weight;
    test::MessageCapture messages;
    double d[3];
    ASSERT_EQ(nurbsSurfaceTangentsNormal(net, 0.4, 0.4, d, nullptr, nullptr), 1);
    EXPECT_TRUE(messages.hasPrefix("9999,W : gewicht : "));
    EXPECT_EQ(messages.has("9999,W : gewicht null"), weight < 1.0);
    messages.clear();
    ASSERT_EQ(nurbsSurfaceTangentsNormal(net, 0.4, 0.4, nullptr, d, nullptr), 1);
    EXPECT_FALSE(messages.hasPrefix("9999,W :"));
  }
  // Without the verbose bit nothing goes out.
  test::MessageCapture quiet(false);
  SurfaceRecordNet net = test::makeQuarterCylinder(2.0, 1.0, 1.0);
  double d[3];
  ASSERT_EQ(nurbsSurfaceTangentsNormal(net, 0.4, 0.4, d, nullptr, nullptr), 1);
  EXPECT_TRUE(quiet.texts().empty());
}

// The work area is the caller's: results do not depend on what a previous call left in it.
TEST(DeBoorSurface, ResultsDoNotDependOnThePreviousCall) {
  const SurfaceRecordNet a = rationalBicubic(1.0), b = test::makeSphereOctant(3.0, 1.0);
  deboor::DeBoorWork work;
  double first[3], again[3], fresh[3];
  ASSERT_EQ(deboor::deBoorSurfaceEval(work, a, 0.3, 0.7, first, nullptr, nullptr), 1);
  ASSERT_EQ(deboor::deBoorSurfacePointEval(work, b, 0.6, 0.2, fresh), 1);
  ASSERT_EQ(deboor::deBoorSurfaceEval(work, a, 0.3, 0.7, again, nullptr, nullptr), 1);
  EXPECT_EQ(dist(first, again), 0.0);
  ASSERT_EQ(nurbsSurfaceTangentsNormal(a, 0.3, 0.7, fresh, nullptr, nullptr), 1);
  EXPECT_EQ(dist(first, fresh), 0.0);
}

}  // namespace
}  // namespace kx
