/*
 * Tests the NURBS surface and curve evaluators: points, first and second derivatives, weights,
 * basis functions, fundamental forms, principal curvatures, offset points and the quadratic
 * solver. Results are checked against analytic shapes, central differences, each other and
 * hand-worked values. Fixtures build each net on a knot range of length 1 and of length 200, so
 * every tolerance is scaled by the range. Bit-for-bit checks use memcmp to show that two routes
 * run the same arithmetic. The tests expect 1 from a successful point evaluation, 0 from a
 * successful derivative and -1 from a refused input.
 */
#include "nurbs/surface_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geom/vec3.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx {
namespace {

using test::kHalfSqrt2;

// Compares the bytes of three doubles, which is stricter than ==: 0.0 and -0.0 differ, and NaNs
// with the same bits count as equal.
bool sameBits(const double* a, const double* b) { return std::memcmp(a, b, 3 * sizeof(double)) == 0; }

// Error relative to |want|, with scale as a floor so that small wants are not judged too strictly.
// For example, want = (0,0,0) with scale 1 gives the plain absolute distance.
double relErr(const double* got, const double* want, double scale) {
  double d[3];
  vec3Sub(got, want, d);
  return vec3Length(d) / (scale + vec3Length(want));
}

// Chooses which analytic check applies; Free nets have no closed form and only take part in the
// KnownSurface checks.
enum class Shape { Plane, Cylinder, Sphere, Free };

// radius matters only for Cylinder and Sphere. length is the end of the knot range, and make
// builds a fresh net each time it is called.
struct SurfaceCase {
  std::string name;
  Shape shape;
  double radius;
  double length;
  std::function<SurfaceRecordNet()> make;
};

void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.name; }

// Five shapes on two ranges give ten cases. Names become test names through caseName, so each must
// be unique and consist of identifier characters only.
std::vector<SurfaceCase> surfaceCases() {
  std::vector<SurfaceCase> cases;
  for (double len : {1.0, 200.0}) {
    const std::string suffix = len == 1.0 ? "Range1" : "Range200";
    // Larger shapes on the long range keep the fundamental forms above their absolute thresholds.
    const double r = len == 1.0 ? 2.0 : 150.0;
    cases.push_back({"Plane" + suffix, Shape::Plane, 0.0, len, [len] { return test::makePlane(len); }});
    cases.push_back(
        {"Cylinder" + suffix, Shape::Cylinder, r, len, [r, len] { return test::makeQuarterCylinder(r, r, len); }});
    cases.push_back({"SphereIn" + suffix, Shape::Sphere, r, len, [r, len] { return test::makeSphereOctant(r, len); }});
    cases.push_back(
        {"SphereOut" + suffix, Shape::Sphere, r, len, [r, len] { return test::makeSphereOctant(r, len, false); }});
    cases.push_back({"Bicubic" + suffix, Shape::Free, 0.0, len, [len] { return test::makeRandomBicubic(len); }});
  }
  return cases;
}

// KnownSurface runs over all ten cases, and ShapedSurface over the eight that have an analytic
// shape.
class KnownSurface : public ::testing::TestWithParam<SurfaceCase> {};
class ShapedSurface : public ::testing::TestWithParam<SurfaceCase> {};

// Drops the Free cases because there is no radial direction to check them against.
std::vector<SurfaceCase> shapedCases() {
  std::vector<SurfaceCase> cases;
  for (const SurfaceCase& c : surfaceCases())
    if (c.shape != Shape::Free) cases.push_back(c);
  return cases;
}

// Points lie on the analytic surface; the unit normal, the curvatures and their signs follow from it.
TEST_P(ShapedSurface, PointsNormalsAndCurvaturesMatchTheShape) {
  const SurfaceCase& c = GetParam();
  const SurfaceRecordNet net = c.make();
  std::mt19937 rng(11);
  // Stays 5% inside each end so that the 1e-8 end shift cannot disturb the analytic comparison.
  std::uniform_real_distribution<double> par(0.05 * c.length, 0.95 * c.length);
  for (int trial = 0; trial < 40; ++trial) {
    const double u = par(rng), v = par(rng);
    double s[3], su[3], sv[3], normal[3];
    ASSERT_EQ(nurbsSurfaceEval(net, u, v, s), 1);
    // Only the tangents and the normal are wanted here, so the three first-form coefficients are
    // passed as null.
    ASSERT_EQ(nurbsSurfaceFirstForm(net, u, v, nullptr, nullptr, nullptr, su, sv, normal, 1.0), 1);
    // Seeded with 9 so that a call that leaves them unwritten fails the checks below.
    double k1 = 9, k2 = 9;
    // rc is checked against the shape: 1 on the sphere, where both curvatures are equal, and 2 on
    // the cylinder, where they differ.
    const int rc = nurbsSurfacePrincipalCurvatures(net, u, v, &k1, &k2);
    // Radial unit direction of the shape at s: its outward normal.
    double radial[3] = {0, 0, 1};
    if (c.shape == Shape::Cylinder) {
      EXPECT_NEAR(std::hypot(s[0], s[1]), c.radius, 1e-12 * c.radius);
      radial[0] = s[0] / c.radius;
      radial[1] = s[1] / c.radius;
      radial[2] = 0.0;
    } else if (c.shape == Shape::Sphere) {
      EXPECT_NEAR(vec3Length(s), c.radius, 1e-12 * c.radius);
      vec3Scale(1.0 / c.radius, s, radial);
    } else {
      EXPECT_EQ(s[2], 0.0);
    }
    // side is +1 or -1 depending on whether the net's normal points outward or inward; SphereIn
    // and SphereOut cover both signs.
    const double side = vec3Dot(normal, radial);
    EXPECT_NEAR(std::fabs(side), 1.0, 1e-12);
    if (c.shape == Shape::Plane) {
      EXPECT_GE(rc, 0);
      EXPECT_NEAR(k1, 0.0, 1e-12);
      EXPECT_NEAR(k2, 0.0, 1e-12);
    } else {
      // The surface bends away from its outward normal: curvature -1/R along it.
      const double bend = -side / c.radius;
      // For R = 2 and an outward normal, bend is -0.5. The test expects the nonzero curvature in
      // k1, and on the cylinder it expects k2 to be 0.
      EXPECT_NEAR(k1, bend, 1e-9 / c.radius);
      if (c.shape == Shape::Sphere) {
        EXPECT_EQ(rc, 1);
        EXPECT_NEAR(k2, bend, 1e-9 / c.radius);
      } else {
        EXPECT_EQ(rc, 2);
        EXPECT_NEAR(k2, 0.0, 1e-9 / c.radius);
      }
    }
  }
}

// Every derivative against central differences of the one below it.
TEST_P(KnownSurface, DerivativesMatchCentralDifferences) {
  const SurfaceCase& c = GetParam();
  const SurfaceRecordNet net = c.make();
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> par(0.1 * c.length, 0.9 * c.length);
  // The step scales with the range: 1e-5 on range 1 and 2e-3 on range 200, so the relative step is
  // the same on both.
  const double h = 1e-5 * c.length;
  using Eval = int (*)(const SurfaceRecordNet&, double, double, double*);
  // Central difference (f(t+h) - f(t-h)) / 2h, whose error shrinks as h squared. The return code
  // of f is ignored here.
  auto diff = [&](Eval f, double u, double v, bool alongU, double* out) {
    double a[3], b[3];
    f(net, alongU ? u + h : u, alongU ? v : v + h, a);
    f(net, alongU ? u - h : u, alongU ? v : v - h, b);
    vec3Sub(a, b, out);
    vec3Scale(1.0 / (2 * h), out, out);
  };
  // Captures nothing, so it converts to Eval. It maps the point evaluator's success code 1 onto
  // the derivatives' 0.
  auto point = [](const SurfaceRecordNet& n, double u, double v, double* out) {
    return nurbsSurfaceEval(n, u, v, out) == 1 ? 0 : -1;
  };
  for (int trial = 0; trial < 20; ++trial) {
    const double u = par(rng), v = par(rng);
    double got[3], want[3], s[3];
    nurbsSurfaceEval(net, u, v, s);
    // A first derivative is about |S| divided by the range. For example, a sphere of radius 150 on
    // range 200 gives roughly 151/200. Each further order divides by the range once more, which
    // gives scale2.
    const double scale = (vec3Length(s) + 1.0) / c.length;
    ASSERT_EQ(nurbsSurfaceDu(net, u, v, got), 0);
    diff(point, u, v, true, want);
    EXPECT_LT(relErr(got, want, scale), 1e-7) << "Su at " << u << ", " << v;
    ASSERT_EQ(nurbsSurfaceDv(net, u, v, got), 0);
    diff(point, u, v, false, want);
    EXPECT_LT(relErr(got, want, scale), 1e-7) << "Sv";
    const double scale2 = scale / c.length;
    ASSERT_EQ(nurbsSurfaceDuu(net, u, v, got), 0);
    // Suu is checked against differences of Su along u. Suv, below, uses differences of Su along
    // v.
    diff(nurbsSurfaceDu, u, v, true, want);
    EXPECT_LT(relErr(got, want, scale2), 1e-7) << "Suu";
    ASSERT_EQ(nurbsSurfaceDvv(net, u, v, got), 0);
    diff(nurbsSurfaceDv, u, v, false, want);
    EXPECT_LT(relErr(got, want, scale2), 1e-7) << "Svv";
    ASSERT_EQ(nurbsSurfaceDuv(net, u, v, got), 0);
    diff(nurbsSurfaceDu, u, v, false, want);
    EXPECT_LT(relErr(got, want, scale2), 1e-7) << "Suv";
    // Weight derivatives exist only on rational nets. Their tolerance shrinks with the range
    // because each one scales with 1/length.
    if (net.isRational()) {
      double w[2], wu = 0, wv = 0;
      ASSERT_EQ(nurbsSurfaceWeightDu(net, u, v, &wu), 0);
      ASSERT_EQ(nurbsSurfaceWeightDv(net, u, v, &wv), 0);
      nurbsSurfaceWeight(net, u + h, v, &w[0]);
      nurbsSurfaceWeight(net, u - h, v, &w[1]);
      EXPECT_NEAR(wu, (w[0] - w[1]) / (2 * h), 1e-7 / c.length);
      nurbsSurfaceWeight(net, u, v + h, &w[0]);
      nurbsSurfaceWeight(net, u, v - h, &w[1]);
      EXPECT_NEAR(wv, (w[0] - w[1]) / (2 * h), 1e-7 / c.length);
    }
  }
}

// A parameter on or beyond the domain ends is evaluated 1e-8 inside, not at the corner control point.
TEST_P(KnownSurface, DomainEndsMoveInside) {
  const SurfaceCase& c = GetParam();
  const SurfaceRecordNet net = c.make();
  const double inf = std::numeric_limits<double>::infinity();
  // Points 1e-8 inside each end. The test expects evaluation at 0 and at length, and at parameters
  // beyond them, to match these bit for bit.
  const double lo = net.knotsU[0] + 1e-8, hi = c.length - 1e-8;
  double in[3], at[3], beyond[3];
  nurbsSurfaceEval(net, lo, lo, in);
  ASSERT_EQ(nurbsSurfaceEval(net, 0.0, 0.0, at), 1);
  ASSERT_EQ(nurbsSurfaceEval(net, -inf, -1.0, beyond), 1);
  EXPECT_TRUE(sameBits(in, at));
  EXPECT_TRUE(sameBits(in, beyond));
  // On a clamped net the exact corner would interpolate the corner control point. A difference
  // from it shows the parameter was moved inside.
  EXPECT_FALSE(sameBits(at, net.point(0, 0)));
  nurbsSurfaceEval(net, hi, hi, in);
  ASSERT_EQ(nurbsSurfaceEval(net, c.length, c.length, at), 1);
  ASSERT_EQ(nurbsSurfaceEval(net, inf, 2 * c.length, beyond), 1);
  EXPECT_TRUE(sameBits(in, at));
  EXPECT_TRUE(sameBits(in, beyond));
  EXPECT_FALSE(sameBits(at, net.point(net.countU - 1, net.countV - 1)));
  // The derivatives take the same moved parameters.
  nurbsSurfaceDuv(net, lo, lo, in);
  // The mixed derivative at 0 must match the one at the moved parameter lo, bit for bit.
  nurbsSurfaceDuv(net, 0.0, 0.0, at);
  EXPECT_TRUE(sameBits(in, at));
}

// Name generator for gtest; it uses the case names built in surfaceCases.
std::string caseName(const ::testing::TestParamInfo<SurfaceCase>& i) { return i.param.name; }
INSTANTIATE_TEST_SUITE_P(Fixtures, KnownSurface, ::testing::ValuesIn(surfaceCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Fixtures, ShapedSurface, ::testing::ValuesIn(shapedCases()), caseName);

// Equal weights cancel: the rational formulas give the polynomial surface and its derivatives.
TEST(SurfaceEval, EqualWeightsGiveThePolynomialDerivatives) {
  for (double len : {1.0, 200.0}) {
    const SurfaceRecordNet poly = test::makeRandomBicubic(len);
    SurfaceRecordNet rat = poly;
    test::makeRational(rat);
    // Any common weight cancels between numerator and denominator. A weight other than 1 makes
    // sure the rational formulas actually divide.
    for (double& w : rat.weights) w = 0.37;
    using Eval = int (*)(const SurfaceRecordNet&, double, double, double*);
    const std::pair<const char*, Eval> evals[] = {{"S", nurbsSurfaceEval},  {"Su", nurbsSurfaceDu},
                                                  {"Sv", nurbsSurfaceDv},   {"Suu", nurbsSurfaceDuu},
                                                  {"Suv", nurbsSurfaceDuv}, {"Svv", nurbsSurfaceDvv}};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> par(0.0, len);
    for (int trial = 0; trial < 10; ++trial) {
      const double u = par(rng), v = par(rng);
      for (const auto& [name, f] : evals) {
        double a[3], b[3];
        f(poly, u, v, a);
        f(rat, u, v, b);
        // The floor of 1/len^2 fits the second derivatives, which are the smallest outputs on
        // range 200.
        EXPECT_LT(relErr(b, a, 1.0 / len / len), 1e-12) << name << " range " << len;
      }
      double wuv = 1;
      double a[3];
      // With constant weights the mixed weight derivative is zero. wuv is seeded with 1 so that an
      // unwritten value fails.
      ASSERT_EQ(nurbsSurfaceNumeratorDuv(rat, u, v, a, &wuv), 0);
      EXPECT_NEAR(wuv, 0.0, 1e-12 / len / len);
    }
  }
}

// z = x y at the origin: principal curvatures +1 and -1, mean curvature 0, Gauss curvature -1.
TEST(SurfaceEval, SaddleAtTheOrigin) {
  for (double len : {1.0, 200.0}) {
    SCOPED_TRACE(len);
    const SurfaceRecordNet net = test::makeSaddle(len);
    // The middle of both ranges maps to the saddle's origin, which the next check confirms through
    // |S| = 0.
    const double mid = len / 2;
    double s[3];
    nurbsSurfaceEval(net, mid, mid, s);
    EXPECT_NEAR(vec3Length(s), 0.0, 1e-15);
    double k1 = 0, k2 = 0;
    // The long range makes the scaled first form fall under its absolute threshold.
    const int rc = nurbsSurfacePrincipalCurvatures(net, mid, mid, &k1, &k2);
    // Range 1 gives +1 and -1 with code 2. Range 200 gives code 0, and k1 and k2 keep their zero
    // seeds.
    if (len == 1.0) {
      EXPECT_EQ(rc, 2);
      EXPECT_NEAR(k1, 1.0, 1e-12);
      EXPECT_NEAR(k2, -1.0, 1e-12);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(k1, 0.0);
      EXPECT_EQ(k2, 0.0);
    }
    double e, f, g, su[3], sv[3], n[3], l, m, nn, lnm;
    // The explicit route through both forms and principalCurvaturesFromForms returns code 2 on
    // both ranges.
    ASSERT_EQ(nurbsSurfaceFirstForm(net, mid, mid, &e, &f, &g, su, sv, n, 1.0), 1);
    ASSERT_EQ(nurbsSurfaceSecondForm(net, n, mid, mid, &l, &m, &nn, &lnm, 1.0), 1);
    double gauss = 0, mean = 1, r1 = 0, r2 = 0;
    EXPECT_EQ(principalCurvaturesFromForms(e, f, g, l, m, nn, &gauss, &mean, &r1, &r2), 2);
    EXPECT_NEAR(mean, 0.0, 1e-12);
    EXPECT_NEAR(gauss, -1.0, 1e-12);
    // lnm is LN - M^2. At the saddle's origin L and N vanish, which leaves -m^2.
    EXPECT_NEAR(lnm, -m * m, 1e-30);
  }
}

TEST(SurfaceEval, DegenerateFirstFormWritesNothing) {
  double gauss = 5, mean = 6, k1 = 7, k2 = 8;
  // EG - F^2 is 1e-10 in the first call and 0 in the second; both count as degenerate and return 0
  // without writing any output.
  EXPECT_EQ(principalCurvaturesFromForms(1.0, 1.0, 1.0 + 1e-10, 1, 0, 1, &gauss, &mean, &k1, &k2), 0);
  EXPECT_EQ(principalCurvaturesFromForms(0, 0, 0, 1, 0, 1, &gauss, &mean, &k1, &k2), 0);
  EXPECT_EQ(gauss, 5);
  EXPECT_EQ(mean, 6);
  EXPECT_EQ(k1, 7);
  EXPECT_EQ(k2, 8);
  // Null outputs are allowed.
  EXPECT_EQ(principalCurvaturesFromForms(1, 0, 1, 2, 0, 1, nullptr, nullptr, nullptr, nullptr), 2);
}

// S = (u + v, 0, 0): parallel tangents.
TEST(SurfaceEval, ParallelTangents) {
  // Su and Sv are both (1,0,0), so Su x Sv is the zero vector.
  const SurfaceRecordNet net = test::makeBilinear(1.0, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  double p[3], len = 0, n[3], s[3];
  nurbsSurfaceEval(net, 0.3, 0.4, s);
  // With a zero cross product the length falls back to 1 and the offset adds 2 times a zero
  // vector, so p equals S and the code is -1.
  EXPECT_EQ(nurbsSurfaceOffsetEval(net, 0.3, 0.4, 2.0, p, &len, n), -1);
  EXPECT_EQ(len, 1.0);
  EXPECT_TRUE(sameBits(p, s));
  double k1 = 9, k2 = 9;
  EXPECT_GE(nurbsSurfacePrincipalCurvatures(net, 0.3, 0.4, &k1, &k2), 0);
  EXPECT_EQ(k1, 0.0);
  EXPECT_EQ(k2, 0.0);
  double su[3], sv[3], normal[3] = {9, 9, 9};
  nurbsSurfaceFirstForm(net, 0.3, 0.4, nullptr, nullptr, nullptr, su, sv, normal, 1.0);
  // The normal is overwritten with the zero vector rather than left at its seed.
  EXPECT_EQ(vec3Length(normal), 0.0);
}

// On the sphere octant the offset radius grows or shrinks as Su x Sv points out or in.
TEST(SurfaceEval, OffsetPointsOnTheSphere) {
  const double r = 2.0, d = 0.25;
  struct Case {
    bool profileAlongU;
    double radius;
  } cases[] = {{true, r - d}, {false, r + d}};
  // profileAlongU flips the direction of Su x Sv. Offsetting by d along it gives radius r - d when
  // it points inward and r + d when it points outward.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profileAlongU);
    SurfaceRecord rec;
    rec.net = test::makeSphereOctant(r, 1.0, c.profileAlongU);
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> par(0.05, 0.95);
    for (int trial = 0; trial < 10; ++trial) {
      const double u = par(rng), v = par(rng);
      double p[3], len = 0, n[3], su[3], sv[3], cross[3];
      ASSERT_EQ(nurbsSurfaceOffsetEval(rec.net, u, v, d, p, &len, n), 0);
      EXPECT_NEAR(vec3Length(p), c.radius, 1e-12);
      nurbsSurfaceDu(rec.net, u, v, su);
      nurbsSurfaceDv(rec.net, u, v, sv);
      crossProduct3(su, sv, cross);
      // len is the length of the unnormalized cross product, not 1.
      EXPECT_NEAR(len, vec3Length(cross), 1e-12 * len);
      // surfaceRecordEvalPoint follows hasOffset. With 0 it returns the plain point with code 1,
      // and with 1 the offset point with code 0.
      rec.hasOffset = 0;
      rec.offset = d;
      EXPECT_EQ(surfaceRecordEvalPoint(rec, u, v, p), 1);
      EXPECT_NEAR(vec3Length(p), r, 1e-12);
      rec.hasOffset = 1;
      EXPECT_EQ(surfaceRecordEvalPoint(rec, u, v, p), 0);
      EXPECT_NEAR(vec3Length(p), c.radius, 1e-12);
    }
  }
}

TEST(SurfaceEval, QuadraticSolverRoots) {
  struct Case {
    const char* name;
    double a, b, c;
    int code;
  } cases[] = {
      {"two roots", 1, -3, 5, 2},   {"negative b", 2, 5, -3, 2},  {"cancellation", 1, -1e8, 1, 2},
      {"double root", 1, -2, 4, 1}, {"no real root", 1, 0, 1, 0}, {"linear", 0, 2, -8, 1},
      {"every x", 0, 0, 0, -1},     {"no x", 0, 0, 3, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double r1 = 1234, r2 = 1234;
    // The residual below shows the solved equation is a x^2 + 2 b x + c = 0. For example, (1, -3,
    // 5) gives x^2 - 6x + 5 with roots 1 and 5, and (0, 2, -8) gives 4x - 8 with the single root
    // 2.
    EXPECT_EQ(solveQuadraticHalfB(c.a, c.b, c.c, &r1, &r2), c.code);
    if (c.code >= 1) {
      for (double r : {r1, r2}) {
        // The tolerance scales with the size of the terms. In the cancellation case the roots are
        // near 2e8 and 5e-9, and a naive formula would lose the small one.
        const double terms = std::fabs(c.a * r * r) + std::fabs(2 * c.b * r) + std::fabs(c.c);
        EXPECT_LE(std::fabs(c.a * r * r + 2 * c.b * r + c.c), 1e-14 * terms) << r;
      }
      if (c.code == 1) {
        EXPECT_EQ(r1, r2);
      } else {
        EXPECT_NE(r1, r2);
      }
    } else {
      // Codes 0, -1 and -2 (no real root, every x, no x) leave both outputs at their seed.
      EXPECT_EQ(r1, 1234);
      EXPECT_EQ(r2, 1234);
    }
  }
}

TEST(SurfaceEval, UnitNormalThresholds) {
  const double x[3] = {1, 0, 0};
  struct Case {
    double len;
    int code;
    bool unit;
  } cases[] = {{1.0, 1, true}, {2e-6, 1, true}, {5e-7, 1, false}, {5e-9, -1, false}};
  for (const Case& c : cases) {
    const double y[3] = {0, c.len, 0};
    double out[3] = {9, 9, 9};
    // The cross product of x and (0, len, 0) has length len. At 1 and 2e-6 the result is the unit
    // normal. At 5e-7 the code is still 1 but the output is zeroed. At 5e-9 the code is -1.
    EXPECT_EQ(surfaceUnitNormal(x, y, out), c.code) << c.len;
    EXPECT_EQ(out[2], c.unit ? 1.0 : 0.0) << c.len;
  }
}

TEST(SurfaceEval, BasisFailuresAndRepeatedKnots) {
  // Clamped: repeated end knots are no failure, and the values sum to one.
  const double clamped[] = {0, 0, 0, 1, 2, 2, 2};
  double n[3];
  // Three repeated end knots belong to a clamped net and are not a failure. t = 1.999 stays just
  // below the end.
  for (double t : {0.0, 0.5, 1.5, 1.999}) {
    const int span = nurbsFindSpan(clamped, 4, 3, t);
    ASSERT_EQ(nurbsBasisFuns(clamped, 4, 3, span, t, n), 0) << t;
    EXPECT_NEAR(n[0] + n[1] + n[2], 1.0, 1e-15);
  }
  // A span shorter than 1e-8.
  const double shortSpan[] = {0, 0, 0, 1, 1 + 5e-9, 2, 2, 2};
  // The span [1, 1 + 5e-9] is shorter than 1e-8. findSpan still places t in it, but the basis
  // refuses it.
  const double t = 1 + 2e-9;
  const int span = nurbsFindSpan(shortSpan, 5, 3, t);
  EXPECT_EQ(span, 3);
  EXPECT_EQ(nurbsBasisFuns(shortSpan, 5, 3, span, t, n), -1);
  // Spans that would read outside the vector, NaN, and knots that decrease.
  EXPECT_EQ(nurbsBasisFuns(clamped, 4, 3, 4, 1.0, n), -1);
  EXPECT_EQ(nurbsBasisFuns(clamped, 4, 3, 1, 1.0, n), -1);
  EXPECT_EQ(n[0], 1.0);
  EXPECT_EQ(nurbsFindSpan(clamped, 4, 3, std::nan("")), -1);
  const double decreasing[] = {0, 0, 0, 3, 1, 0.5, 0.2, 4, 4, 4};
  // Decreasing knots are only required to end the search with an index below the count.
  EXPECT_LT(nurbsFindSpan(decreasing, 7, 3, 0.9), 7);  // terminates
  double ders[3][kNurbsMaxOrder];
  // For derivatives, span 4 (equal to the count) is accepted at the end parameter 2.0, while span
  // 5 is refused.
  EXPECT_EQ(nurbsDersBasisFuns(5, clamped, 4, 3, 1, ders, 1.0), -1);
  EXPECT_EQ(nurbsDersBasisFuns(4, clamped, 4, 3, 1, ders, 2.0), 0);  // span n is allowed
}

// Basis derivatives against differences of the basis values; rows above the degree vanish.
TEST(SurfaceEval, BasisDerivatives) {
  // Cubic with 8 points and a double knot at 0.5. The sample parameters avoid every knot, so
  // differences stay within one span.
  const double knots[] = {0, 0, 0, 0, 0.3, 0.5, 0.5, 0.9, 1, 1, 1, 1};
  const int n = 8, order = 4;
  const double h = 1e-6;
  for (double t : {0.1, 0.31, 0.45, 0.7, 0.95}) {
    const int span = nurbsFindSpan(knots, n, order, t);
    double ders[3][kNurbsMaxOrder], a[kNurbsMaxOrder], b[kNurbsMaxOrder], base[kNurbsMaxOrder];
    ASSERT_EQ(nurbsDersBasisFuns(span, knots, n, order, 2, ders, t), 0);
    nurbsBasisFuns(knots, n, order, span, t, base);
    nurbsBasisFuns(knots, n, order, span, t + h, a);
    nurbsBasisFuns(knots, n, order, span, t - h, b);
    for (int j = 0; j < order; ++j) {
      EXPECT_NEAR(ders[0][j], base[j], 1e-14) << t;
      EXPECT_NEAR(ders[1][j], (a[j] - b[j]) / (2 * h), 1e-6) << t;
      // Dividing by h^2 = 1e-12 magnifies rounding, which is why the tolerance is as loose as
      // 1e-2.
      EXPECT_NEAR(ders[2][j], (a[j] - 2 * base[j] + b[j]) / (h * h), 1e-2) << t;
    }
  }
  // On [0, 1] the linear basis is 1 - t and t, so the first derivatives are -1 and 1 and the
  // second row is zero.
  const double linear[] = {0, 0, 1, 1};
  double ders[3][kNurbsMaxOrder];
  ASSERT_EQ(nurbsDersBasisFuns(1, linear, 2, 2, 2, ders, 0.3), 0);
  EXPECT_DOUBLE_EQ(ders[1][0], -1.0);
  EXPECT_DOUBLE_EQ(ders[1][1], 1.0);
  EXPECT_EQ(ders[2][0], 0.0);
  EXPECT_EQ(ders[2][1], 0.0);
}

// Blocks that would read outside their arrays, NaN parameters and near-coincident knots: every
// evaluator refuses with -1.
TEST(SurfaceEval, EvaluatorsRefuseBadBlocks) {
  // Each case spoils a fresh bicubic in one way. missingWeights marks the net rational without
  // adding weights. shortSpan places u inside a span of 5e-9.
  struct Case {
    const char* name;
    std::function<void(SurfaceRecordNet&)> spoil;
    double u;
  } cases[] = {
      {"order31", [](SurfaceRecordNet& n) { n.orderU = 31; }, 0.5},
      {"order0", [](SurfaceRecordNet& n) { n.orderV = 0; }, 0.5},
      {"fewerPointsThanOrder", [](SurfaceRecordNet& n) { n.countU = 3; }, 0.5},
      {"shortKnots", [](SurfaceRecordNet& n) { n.knotsV.pop_back(); }, 0.5},
      {"shortPoints", [](SurfaceRecordNet& n) { n.points.resize(n.points.size() - 3); }, 0.5},
      {"missingWeights", [](SurfaceRecordNet& n) { n.rationalV = 1; }, 0.5},
      {"nanParameter", [](SurfaceRecordNet&) {}, std::nan("")},
      {"shortSpan", [](SurfaceRecordNet& n) { n.knotsU[5] = n.knotsU[4] + 5e-9; }, 1.0 / 3.0 + 2e-9},
  };
  using Eval = int (*)(const SurfaceRecordNet&, double, double, double*);
  const std::pair<const char*, Eval> evals[] = {{"S", nurbsSurfaceEval},  {"Su", nurbsSurfaceDu},
                                                {"Sv", nurbsSurfaceDv},   {"Suu", nurbsSurfaceDuu},
                                                {"Suv", nurbsSurfaceDuv}, {"Svv", nurbsSurfaceDvv}};
  // Every evaluator must return -1 and overwrite its output with zeros, as checked below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceRecordNet net = test::makeRandomBicubic(1.0);
    c.spoil(net);
    for (const auto& [name, f] : evals) {
      double out[3] = {9, 9, 9};
      // The output is seeded with 9s, so a zero length proves that the evaluator wrote zeros.
      EXPECT_EQ(f(net, c.u, 0.5, out), -1) << name;
      EXPECT_EQ(vec3Length(out), 0.0) << name;
    }
    double k1 = 9, k2 = 9, w = 9, p[3], len, n[3];
    EXPECT_EQ(nurbsSurfacePrincipalCurvatures(net, c.u, 0.5, &k1, &k2), -1);
    EXPECT_EQ(k1, 0.0);
    EXPECT_EQ(nurbsSurfaceWeight(net, c.u, 0.5, &w), -1);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(nurbsSurfaceOffsetEval(net, c.u, 0.5, 1.0, p, &len, n), -1);
  }
  double w = 9;
  // Asking for the weight of a polynomial net is refused, and the output is set to 0.
  EXPECT_EQ(nurbsSurfaceWeight(test::makePlane(1.0), 0.5, 0.5, &w), -1);  // not rational
  EXPECT_EQ(w, 0.0);
}

// The one-call form against the six evaluators, and the routes built on it (principal curvatures,
// offset point) against the same routes through the separate calls: bit for bit, codes included,
// on every known surface, on weights where the tangents or Suv fail, and on refused blocks.
TEST(SurfaceEval, OneCallDerivativesMatchTheSeparateEvaluatorsBitForBit) {
  // Each case holds a built net, so all routes evaluate the same data.
  struct Case {
    std::string name;
    SurfaceRecordNet net;
  };
  std::vector<Case> cases;
  // The ten known surfaces come first, then the vanishing weights, then a net refused for its
  // order.
  for (const SurfaceCase& c : surfaceCases()) cases.push_back({c.name, c.make()});
  // Weights of 1e-9 and 1e-11: Suv fails below 1e-8, the tangents below 1e-10.
  for (double w : {1e-9, 1e-11, 0.0}) {
    // The zero-weight case makes every weight-dependent path fail together.
    SurfaceRecordNet net = test::makeQuarterCylinder(1.0, 1.0, 1.0);
    for (double& x : net.weights) x = w;
    cases.push_back({"weight " + std::to_string(w), net});
  }
  SurfaceRecordNet refused = test::makeRandomBicubic(1.0);
  refused.orderU = 31;
  cases.push_back({"refused", refused});
  using Eval = int (*)(const SurfaceRecordNet&, double, double, double*);
  const Eval evals[6] = {nurbsSurfaceEval, nurbsSurfaceDu,  nurbsSurfaceDv,
                         nurbsSurfaceDuu,  nurbsSurfaceDuv, nurbsSurfaceDvv};
  std::mt19937 rng(23);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parameters reach 10% beyond each end so that the end shift is compared too. Trial 0 lands
    // exactly on lo, and trial 1 uses a NaN v.
    const double lo = c.net.knotsU.front(), hi = c.net.knotsU.back();
    std::uniform_real_distribution<double> par(lo - 0.1 * (hi - lo), hi + 0.1 * (hi - lo));
    for (int trial = 0; trial < 40; ++trial) {
      // NaN in v makes all six evaluators fail, which exercises the -1 result code.
      const double u = trial == 0 ? lo : par(rng), v = trial == 1 ? std::nan("") : par(rng);
      SurfaceDerivatives d;
      const int rc = nurbsSurfaceDerivatives(c.net, u, v, &d);
      const double* got[6] = {d.s, d.su, d.sv, d.suu, d.suv, d.svv};
      bool anyFailed = false, allFailed = true;
      // Zeros written on failure must match as well, so the byte comparison runs even when a code
      // is negative.
      for (int k = 0; k < 6; ++k) {
        double want[3] = {9, 9, 9};
        const int code = evals[k](c.net, u, v, want);
        anyFailed = anyFailed || code < 0;
        allFailed = allFailed && code < 0;
        EXPECT_TRUE(sameBits(got[k], want)) << "vector " << k << " at " << u << ", " << v;
      }
      // The one-call result is -1 when all six fail, 1 when only some fail, and 0 otherwise. For
      // example, weights of 1e-9 fail Suv alone and give 1.
      EXPECT_EQ(rc, allFailed ? -1 : anyFailed ? 1 : 0) << u << ", " << v;

      double e = 0, f = 0, g = 0, su[3], sv[3], normal[3], l = 0, m = 0, n = 0, k1 = 9, k2 = 9, w1 = 9, w2 = 9;
      // The expected curvatures come from the first form, then the second form, then
      // principalCurvaturesFromForms. The chain stops at the first negative code, and the expected
      // values are then zero.
      int want = nurbsSurfaceFirstForm(c.net, u, v, &e, &f, &g, su, sv, normal, 0.1);
      if (want >= 0) want = nurbsSurfaceSecondForm(c.net, normal, u, v, &l, &m, &n, nullptr, 0.1);
      if (want >= 0) {
        want = principalCurvaturesFromForms(e, f, g, l, m, n, nullptr, nullptr, &w1, &w2);
      } else {
        w1 = w2 = 0.0;
      }
      EXPECT_EQ(nurbsSurfacePrincipalCurvatures(c.net, u, v, &k1, &k2), want);
      if (want >= 1) {
        EXPECT_EQ(std::memcmp(&k1, &w1, sizeof k1), 0);
        EXPECT_EQ(std::memcmp(&k2, &w2, sizeof k2), 0);
      }

      // The expected offset is S + 0.25 * cross / |cross|. nrm is the unnormalized cross product,
      // and len is its length.
      double p[3], len = 0, nrm[3], s[3], du[3], dv[3], cross[3], wantPoint[3];
      const int offset = nurbsSurfaceOffsetEval(c.net, u, v, 0.25, p, &len, nrm);
      nurbsSurfaceEval(c.net, u, v, s);
      nurbsSurfaceDu(c.net, u, v, du);
      nurbsSurfaceDv(c.net, u, v, dv);
      crossProduct3(du, dv, cross);
      const double nn = vec3Dot(cross, cross);
      // A vanishing cross product falls back to length 1, and the offset code becomes -1.
      const double wantLen = nn > 0.0 ? std::sqrt(nn) : 1.0;
      vec3AddScaled(s, 0.25 / wantLen, cross, wantPoint);
      EXPECT_EQ(offset, nn > 0.0 ? 0 : -1);
      EXPECT_TRUE(sameBits(p, wantPoint));
      EXPECT_TRUE(sameBits(nrm, cross));
      EXPECT_EQ(std::memcmp(&len, &wantLen, sizeof len), 0);
    }
  }
}

// Zero weights: the point divides by 1 without error, the tangents fail, and the curvatures report the
// first form's failure rather than using an undefined normal.
TEST(SurfaceEval, VanishingWeight) {
  // All weights are zero, which empties every rational denominator.
  SurfaceRecordNet net = test::makeQuarterCylinder(1.0, 1.0, 1.0);
  for (double& w : net.weights) w = 0.0;
  double p[3] = {9, 9, 9}, d[3];
  // The point still returns code 1, and its output is the zero vector.
  EXPECT_EQ(nurbsSurfaceEval(net, 0.4, 0.6, p), 1);
  EXPECT_EQ(vec3Length(p), 0.0);
  // Su, Sv and Suv fail on the zero weight, yet Suu returns 0.
  EXPECT_EQ(nurbsSurfaceDu(net, 0.4, 0.6, d), -1);
  EXPECT_EQ(nurbsSurfaceDv(net, 0.4, 0.6, d), -1);
  EXPECT_EQ(nurbsSurfaceDuv(net, 0.4, 0.6, d), -1);
  // The curvature call reports the failure of the first form and writes zeros over the seeds of 9.
  EXPECT_EQ(nurbsSurfaceDuu(net, 0.4, 0.6, d), 0);
  double k1 = 9, k2 = 9;
  EXPECT_EQ(nurbsSurfacePrincipalCurvatures(net, 0.4, 0.6, &k1, &k2), -1);
  EXPECT_EQ(k1, 0.0);
  EXPECT_EQ(k2, 0.0);
}

// Rational quarter circle of radius 1, on both knot ranges.
TEST(SurfaceEval, CurvePointOnQuarterCircle) {
  // Control points (1,0,0), (1,1,0) and (0,1,0) with a middle weight of sqrt(2)/2 form the
  // rational quarter of the unit circle.
  const double points[] = {1, 0, 0, 1, 1, 0, 0, 1, 0};
  const double weights[] = {1, kHalfSqrt2, 1};
  for (double len : {1.0, 200.0}) {
    const double knots[] = {0, 0, 0, len, len, len};
    NurbsCurveData curve;
    curve.order = 3;
    curve.count = 3;
    curve.rational = 1;
    curve.knots = knots;
    curve.points = points;
    curve.weights = weights;
    for (int i = 0; i <= 20; ++i) {
      double p[3];
      // The end parameter len is moved 1e-8 inside, so even sample 20 keeps x strictly positive.
      ASSERT_EQ(nurbsCurvePoint(curve, len * i / 20.0, p), 0);
      EXPECT_NEAR(vec3Length(p), 1.0, 1e-14);
      EXPECT_GT(p[0], 0.0);
      EXPECT_GT(p[1], 0.0);
    }
    double in[3], at[3], beyond[3];
    // Curves move their end parameters inside the same way surfaces do: on, beyond and 1e-8 inside
    // all give the same bits.
    nurbsCurvePoint(curve, 1e-8, in);
    nurbsCurvePoint(curve, 0.0, at);
    nurbsCurvePoint(curve, -5.0, beyond);
    EXPECT_TRUE(sameBits(in, at) && sameBits(in, beyond));
    nurbsCurvePoint(curve, len - 1e-8, in);
    nurbsCurvePoint(curve, len, at);
    nurbsCurvePoint(curve, len + 5.0, beyond);
    EXPECT_TRUE(sameBits(in, at) && sameBits(in, beyond));
    double p[3];
    EXPECT_EQ(nurbsCurvePoint(curve, std::nan(""), p), -1);
    NurbsCurveRecord tooHigh = curve;
    tooHigh.order = 31;
    EXPECT_EQ(nurbsCurvePoint(tooHigh, 0.5, p), -1);
  }
}

}  // namespace
}  // namespace kx
