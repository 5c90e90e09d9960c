/*
 * Tests the span-parameter evaluator of kx_SD3_nrb against closed-form shapes, central differences
 * and the knot-parameter record evaluators such as nurbsSurfaceEval and nurbsSurfaceDu. Each test
 * builds a surface, either from a SurfaceRecordNet through fromRecord or through setUpNet and
 * setStoredControlPoint, and then calls evaluateAt with a bit set of wanted result vectors. An
 * EvalRequest holds the answers as three doubles per vector index. It also carries a cache, whose
 * kernelCalls counter shows whether an answer was reused or computed again. The cache tests expect
 * a repeat at the same parameters with a subset of the earlier flags to be reused, and a failure,
 * a mutation or a new object at the same address to force a new computation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "geom/vec3.h"
#include "model/nurbs_surface.h"
#include "nurbs/surface_eval.h"
#include "tests/model/surface_from_record.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx {
namespace {

std::unique_ptr<kx_SD3_nrb> fromRecord(const SurfaceRecordNet& n) { return test::surfaceFromRecord(n); }

// Packs u and v into the array that evaluateAt takes and returns its status: 0 on success, 1 when
// degenerate, negative when refused. The mode picks the side at a knot with kEvalModeLowerU or
// kEvalModeLowerV; the default 0 takes the upper span.
int evalAt(kx_SD3_nrb& s, EvalRequest& r, std::uint32_t flags, double u, double v, std::uint32_t mode = 0) {
  const double uv[2] = {u, v};
  return s.evaluateAt(r, flags, mode, uv);
}

// Casts the request's cache to NurbsEvalCache to read how often the evaluation ran, which tells a
// reused answer from a new computation.
int kernelCalls(const EvalRequest& r) { return static_cast<NurbsEvalCache*>(r.cache())->kernelCalls; }

// Applies one absolute tolerance to all three components; a tolerance of 0 demands bit-exact
// equality.
void expectVec(const double* got, const double* want, double tol, const std::string& what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

TEST(NurbsSurfaceEval, BilinearPatchAndSpanScaling) {
  // With these corners the patch is z = u v in span parameters, so at (0.5, 0.5) the point is
  // (0.5, 0.5, 0.25), Su = (1, 0, v) = (1, 0, 0.5) and Sv = (0, 1, u) = (0, 1, 0.5).
  const double corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
  struct ScaleCase {
    std::string name;
    double length;
  };
  // The same corners over knot ranges of length 1, 2 and 0.5: the span-parameter results stay
  // fixed and only the knot-parameter derivative changes.
  for (const ScaleCase& c :
       {ScaleCase{"knots 0..1", 1.0}, ScaleCase{"knots 0..2", 2.0}, ScaleCase{"knots 0..0.5", 0.5}}) {
    SurfaceRecordNet n = test::makeBilinear(c.length, corners);
    auto s = fromRecord(n);
    EvalRequest r;
    // Flags 0x000F are read back as vectors 0 to 3: normal, point, Su and Sv.
    ASSERT_EQ(evalAt(*s, r, 0x000F, 0.5, 0.5), 0) << c.name;
    const double p[3] = {0.5, 0.5, 0.25}, su[3] = {1, 0, 0.5}, sv[3] = {0, 1, 0.5};
    expectVec(r.result(1, 3), p, 1e-15, c.name + " point");
    expectVec(r.result(2, 3), su, 1e-15, c.name + " Su");  // per span parameter, whatever the knots
    expectVec(r.result(3, 3), sv, 1e-15, c.name + " Sv");
    double n0[3];
    // Su x Sv = (-0.5, -0.5, 1), which is then divided by its length sqrt(1.5).
    vec3Cross(su, sv, n0);
    vec3Scale(1 / vec3Length(n0), n0, n0);
    expectVec(r.result(0, 3), n0, 1e-15, c.name + " normal");
    // Per knot parameter the derivative is that per span divided by the knot length.
    double du[3];
    // nurbsSurfaceDu takes knot parameters, so the span midpoint becomes 0.5 * length. With length
    // 2 it returns (0.5, 0, 0.25), and multiplying by 2 gives Su.
    ASSERT_EQ(nurbsSurfaceDu(n, 0.5 * c.length, 0.5 * c.length, du), 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(du[k] * c.length, su[k], 1e-14) << c.name;
  }
  // Parameters beyond the domain are clamped to it.
  SurfaceRecordNet n = test::makeBilinear(1.0, corners);
  auto s = fromRecord(n);
  EvalRequest a, b;
  // There is one span, so u = 1.0 is the end of the domain and u = 2.0 lies a whole span beyond
  // it; both points must be bit-identical.
  ASSERT_EQ(evalAt(*s, a, 0x0002, 1.0, 0.3), 0);
  ASSERT_EQ(evalAt(*s, b, 0x0002, 2.0, 0.3), 0);
  expectVec(a.result(1, 3), b.result(1, 3), 0, "u = spans + 1");
}

TEST(NurbsSurfaceEval, KinkTakesTheSideAsked) {
  // Degree 1 in u over three columns turning at knot 1: Su jumps there.
  kx_SD3_nrb s;
  // Per the test's comment these are three columns of degree 1 in u, which make two spans, and two
  // rows in v.
  ASSERT_EQ(s.setUpNet(0, {3, 1, 0, 0, 0}, {2, 1, 0, 0, 0}), 0);
  const double pts[3][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 2}};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i) {
      // Row j is the three profile points shifted by j in y with weight 1, so the net extrudes the
      // polyline along y.
      const double q[4] = {pts[i][0], pts[i][1] + j, pts[i][2], 1};
      ASSERT_EQ(s.setStoredControlPoint(i, j, q), 0);
    }
  EvalRequest r;
  // At u = 1.0, the knot between the spans, kEvalModeLowerU takes span 0, whose Su per span is p1
  // - p0 = (1, 0, 0). Mode 0 takes span 1, where Su = p2 - p1 = (0, 0, 2).
  ASSERT_EQ(evalAt(s, r, 0x0004, 1.0, 0.5, kEvalModeLowerU), 0);
  const double below[3] = {1, 0, 0}, above[3] = {0, 0, 2};
  expectVec(r.result(2, 3), below, 1e-15, "span 0");
  ASSERT_EQ(evalAt(s, r, 0x0004, 1.0, 0.5, 0), 0);
  expectVec(r.result(2, 3), above, 1e-15, "span 1");
  // The v side bit does not move u.
  ASSERT_EQ(evalAt(s, r, 0x0004, 1.0, 0.5, kEvalModeLowerV), 0);
  expectVec(r.result(2, 3), above, 1e-15, "v bit");
}

struct ShapeCase {
  std::string name;
  SurfaceRecordNet net;
  std::function<void(const double* p, double* normal)> normalAt;  // unit normal of the shape at p
  std::function<double(const double* p)> onShape;                 // 0 on the shape
};

// The plane, the quarter cylinder and the sphere octant can be checked in closed form, and the
// radii their onShape lambdas subtract match the first argument of each maker. The random bicubic
// has null lambdas, so only the derivative and record checks apply to it.
std::vector<ShapeCase> shapes() {
  std::vector<ShapeCase> c;
  c.push_back({"plane", test::makePlane(2.0), [](const double*, double* n) { n[0] = 0, n[1] = 0, n[2] = 1; },
               [](const double* p) { return p[2]; }});
  c.push_back({"quarter cylinder", test::makeQuarterCylinder(2.0, 3.0, 1.5),
               [](const double* p, double* n) {
                 const double r = std::hypot(p[0], p[1]);
                 n[0] = p[0] / r, n[1] = p[1] / r, n[2] = 0;
               },
               [](const double* p) { return std::hypot(p[0], p[1]) - 2.0; }});
  c.push_back({"sphere octant", test::makeSphereOctant(1.5, 0.7, false),
               [](const double* p, double* n) {
                 const double r = vec3Length(p);
                 n[0] = p[0] / r, n[1] = p[1] / r, n[2] = p[2] / r;
               },
               [](const double* p) { return vec3Length(p) - 1.5; }});
  c.push_back({"random bicubic", test::makeRandomBicubic(3.0), nullptr, nullptr});
  return c;
}

// Points on the shape with its normal (up to orientation), every derivative against central
// differences of the next lower one, and up to second order the surface-record evaluator.
TEST(NurbsSurfaceEval, CrossCheckedOnKnownShapes) {
  // The seed is printed with every failure so that a trial can be replayed.
  const unsigned seed = 42;
  std::mt19937 rng(seed);
  for (const ShapeCase& c : shapes()) {
    auto s = fromRecord(c.net);
    std::int32_t spans[2];
    s->getSpanCounts(spans);
    // Samples stay 0.05 away from both ends of the span domain, so the probes at plus and minus h
    // remain inside it.
    std::uniform_real_distribution<double> du(0.05, spans[0] - 0.05), dv(0.05, spans[1] - 0.05);
    for (int trial = 0; trial < 20; ++trial) {
      const double u = du(rng), v = dv(rng);
      const std::string where = c.name + " seed " + std::to_string(seed) + " trial " + std::to_string(trial);
      EvalRequest r;
      // 0xFFFF asks for all sixteen vectors, and ASSERT_GE lets a degenerate answer (1) pass.
      ASSERT_GE(evalAt(*s, r, 0xFFFF, u, v), 0) << where;
      const double* p = r.result(1, 3);
      if (c.onShape) {
        EXPECT_NEAR(c.onShape(p), 0.0, 1e-12) << where;
        double n[3];
        c.normalAt(p, n);
        // The normal's sign depends on orientation, so only the absolute dot product must be 1.
        EXPECT_NEAR(std::fabs(vec3Dot(n, r.result(0, 3))), 1.0, 1e-12) << where;
      }
      // Central differences: d/du of vector k is the vector with one more u order.
      const double h = 1e-5;
      // The statuses of the four probes are not checked; the comparisons below rely on their
      // results alone.
      EvalRequest ul, uh, vl, vh;
      evalAt(*s, ul, 0xFFFF, u - h, v);
      evalAt(*s, uh, 0xFFFF, u + h, v);
      evalAt(*s, vl, 0xFFFF, u, v - h);
      evalAt(*s, vh, 0xFFFF, u, v + h);
      // (vector, its u-derivative vector, its v-derivative vector), -1 beyond fourth order.
      const int next[11][3] = {{1, 2, 3},   {2, 5, 4},   {3, 4, 6},   {4, 7, 8},    {5, 9, 7}, {6, 8, 10},
                               {7, 11, 12}, {8, 12, 13}, {9, 14, 11}, {10, 13, 15}, {0, 0, 0}};
      // Only the first ten rows are checked, and their targets reach index 15. Row {2, 5, 4}, for
      // example, says that Su, orders (1, 0), differentiates in u to Suu at 5 and in v to Suv at
      // 4.
      for (int e = 0; e < 10; ++e) {
        const int k = next[e][0];
        for (int q = 0; q < 3; ++q) {
          const double fu = (uh.result(k, 3)[q] - ul.result(k, 3)[q]) / (2 * h);
          const double fv = (vh.result(k, 3)[q] - vl.result(k, 3)[q]) / (2 * h);
          // The tolerance grows with the size of the differences, so large high-order derivatives
          // are judged relatively and small ones absolutely.
          const double scale = 1 + std::fabs(fu) + std::fabs(fv);
          EXPECT_NEAR(r.result(next[e][1], 3)[q], fu, 1e-5 * scale) << where << " d/du of " << k;
          EXPECT_NEAR(r.result(next[e][2], 3)[q], fv, 1e-5 * scale) << where << " d/dv of " << k;
        }
      }
      // The surface-record evaluator in knot parameters.
      double knot[2], len[2];
      const double span[2] = {u, v};
      // len receives the knot length of the current span in u and v; each derivative order scales
      // the knot derivative by one factor of it.
      ASSERT_EQ(s->spanToKnotParameters(span, 0, knot, len), 0);
      double x[3], xu[3], xv[3], xuv[3], xuu[3], xvv[3];
      // nurbsSurfaceEval reports success as 1, unlike evaluateAt, which reports 0.
      ASSERT_EQ(nurbsSurfaceEval(c.net, knot[0], knot[1], x), 1);
      nurbsSurfaceDu(c.net, knot[0], knot[1], xu);
      nurbsSurfaceDv(c.net, knot[0], knot[1], xv);
      nurbsSurfaceDuv(c.net, knot[0], knot[1], xuv);
      nurbsSurfaceDuu(c.net, knot[0], knot[1], xuu);
      nurbsSurfaceDvv(c.net, knot[0], knot[1], xvv);
      const double* ref[6] = {x, xu, xv, xuv, xuu, xvv};
      // Span derivatives equal knot derivatives times len once per order: Suv gains len[0] *
      // len[1] and Suu gains len[0] squared. Result k + 1 pairs vectors 1 to 6 with point, Su, Sv,
      // Suv, Suu and Svv.
      const double factor[6] = {1, len[0], len[1], len[0] * len[1], len[0] * len[0], len[1] * len[1]};
      for (int k = 0; k < 6; ++k)
        for (int q = 0; q < 3; ++q)
          EXPECT_NEAR(r.result(k + 1, 3)[q], ref[k][q] * factor[k], 1e-10 * (1 + std::fabs(ref[k][q] * factor[k])))
              << where << " vector " << k + 1;
    }
  }
}

TEST(NurbsSurfaceEval, FlagFunctionsByTable) {
  struct FlagCase {
    std::uint32_t flags;
    int u, v;
    std::uint32_t closure;
  };
  // Each row gives a request bit, the derivative orders it needs in u and v, and its closure. Rows
  // with two bits take the larger order in each direction, so 0x8800 joins (3, 1) and (0, 4) into
  // (3, 4). Every closure listed, even that of flags 0, contains 0x0002.
  const FlagCase cases[] = {
      {0x0000, 0, 0, 0x0002}, {0x0001, 1, 1, 0x000F}, {0x0002, 0, 0, 0x0002}, {0x0004, 1, 0, 0x0006},
      {0x0008, 0, 1, 0x000A}, {0x0010, 1, 1, 0x001E}, {0x0020, 2, 0, 0x0026}, {0x0040, 0, 2, 0x004A},
      {0x0080, 2, 1, 0x00BE}, {0x0100, 1, 2, 0x015E}, {0x0200, 3, 0, 0x0226}, {0x0400, 0, 3, 0x044A},
      {0x0800, 3, 1, 0x0ABE}, {0x1000, 2, 2, 0x11FE}, {0x2000, 1, 3, 0x255E}, {0x4000, 4, 0, 0x4226},
      {0x8000, 0, 4, 0x844A}, {0x4001, 4, 1, 0x422F}, {0x8800, 3, 4, 0x8EFE},
  };
  for (const FlagCase& c : cases) {
    int o[2];
    nurbsDerivativeOrders(c.flags, o);
    EXPECT_EQ(o[0], c.u) << std::hex << c.flags;
    EXPECT_EQ(o[1], c.v) << std::hex << c.flags;
    EXPECT_EQ(nurbsFlagClosure(c.flags), c.closure) << std::hex << c.flags;
  }
  EvalRequest r;
  // Setting x of every vector to 1 makes each vector hold exactly its scale factor after
  // rescaling.
  for (int k = 0; k < 16; ++k) r.result(k, 3)[0] = 1;
  r.setFlags(0xFFFF);
  // Vector k is multiplied by 2 to its u order and 3 to its v order from the table: vector 7,
  // orders (2, 1), becomes 4 * 3 = 12. Vector 0 and the point stay 1.
  ASSERT_EQ(rescaleSpanDerivatives(r, 2.0, 3.0), 0);
  const double expected[16] = {1, 1, 2, 3, 6, 4, 9, 12, 18, 8, 27, 24, 36, 54, 16, 81};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(r.result(k, 3)[0], expected[k]) << k;
  // A bit above the sixteen vectors makes rescaling return -1.
  r.setFlags(0x10004);
  EXPECT_EQ(rescaleSpanDerivatives(r, 2.0, 3.0), -1);
}

TEST(NurbsSurfaceEval, DegeneracyAndRefusals) {
  // A collapsed edge: the first row (v = 0) is one point.
  SurfaceRecordNet n = test::makeNet(2, 2, 2, 2, 1.0);
  test::setPoint(n, 0, 0, 0, 0, 0);
  test::setPoint(n, 1, 0, 0, 0, 0);
  test::setPoint(n, 0, 1, 0, 1, 0);
  test::setPoint(n, 1, 1, 1, 1, 0);
  auto s = fromRecord(n);
  EvalRequest r;
  // At v = 0 the first row is a single point, so Su vanishes and the normal is undefined. The call
  // returns status 1, marks Su and the normal degenerate, sets bit 0x10 in the general status and
  // leaves the normal as zeros.
  EXPECT_EQ(evalAt(*s, r, 0x0007, 0.5, 0.0), 1);
  EXPECT_TRUE(r.isDegenerate(kEvalSu));
  EXPECT_TRUE(r.isDegenerate(kEvalNormal));
  EXPECT_EQ(r.statusBlock().general & 0x10u, 0x10u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(r.result(0, 3)[k], 0.0);
  // A repeat from the cache answers 1 as well.
  EXPECT_EQ(evalAt(*s, r, 0x0005, 0.5, 0.0), 1);
  // 0x0005 lies within the 0x0007 already computed at this point, so the counter stays at 1.
  EXPECT_EQ(kernelCalls(r), 1);

  // Flags 0: nothing on a polynomial net, the point on a rational one.
  EvalRequest zero;
  EXPECT_EQ(evalAt(*s, zero, 0, 0.3, 0.6), 0);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(vec3Length(zero.result(k, 3)), 0.0) << k;
  auto cyl = fromRecord(test::makeQuarterCylinder(1.0, 1.0, 1.0));
  EvalRequest rz;
  EXPECT_EQ(evalAt(*cyl, rz, 0, 0.3, 0.6), 0);
  // The quarter cylinder has radius 1, so a point at distance 1 from the z axis shows that flags 0
  // still produced the point.
  EXPECT_NEAR(std::hypot(rz.result(1, 3)[0], rz.result(1, 3)[1]), 1.0, 1e-14);

  // A bit beyond the sixteen vectors is refused with -1, and a surface without a net is refused
  // with -2.
  EXPECT_EQ(evalAt(*s, r, 0x10002, 0.5, 0.5), -1);
  kx_SD3_nrb empty;
  EXPECT_EQ(evalAt(empty, r, 0x0002, 0.5, 0.5), -2);
}

TEST(NurbsSurfaceEval, CacheServesSubsetsAndNeverClosureResults) {
  auto s = fromRecord(test::makeRandomBicubic(3.0));
  EvalRequest r;
  // 0x007F covers the 0x0006 asked next, so at the same parameters that request is served without
  // a new computation and gives a bit-identical Su.
  ASSERT_EQ(evalAt(*s, r, 0x007F, 0.7, 1.3), 0);
  EXPECT_EQ(kernelCalls(r), 1);
  double su[3];
  vec3Copy(su, r.result(2, 3));
  ASSERT_EQ(evalAt(*s, r, 0x0006, 0.7, 1.3), 0);
  EXPECT_EQ(kernelCalls(r), 1);
  EXPECT_EQ(r.result(2, 3)[0], su[0]);
  ASSERT_EQ(evalAt(*s, r, 0x0006, 0.75, 1.3), 0);  // same span, new fraction
  // A new u needs a new computation even though it lies in the same span.
  EXPECT_EQ(kernelCalls(r), 2);
  // A failure invalidates the cache.
  EXPECT_EQ(evalAt(*s, r, 0x10006, 0.75, 1.3), -1);
  ASSERT_EQ(evalAt(*s, r, 0x0006, 0.75, 1.3), 0);
  EXPECT_EQ(kernelCalls(r), 3);

  // Rational with non-unit spans: Suu first (its closure adds Su in knot scale), then Su alone.
  auto sphere = fromRecord(test::makeSphereOctant(2.0, 0.4));
  EvalRequest a, fresh;
  // Per FlagFunctionsByTable, 0x0020 closes to 0x0026. The following 0x0004 alone must agree
  // exactly with a request that never asked for 0x0020.
  ASSERT_EQ(evalAt(*sphere, a, 0x0020, 0.3, 0.6), 0);
  ASSERT_EQ(evalAt(*sphere, a, 0x0004, 0.3, 0.6), 0);
  ASSERT_EQ(evalAt(*sphere, fresh, 0x0004, 0.3, 0.6), 0);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(a.result(2, 3)[k], fresh.result(2, 3)[k]);
}

// The flat bilinear net over the unit square: z = 0, or z = 4uv with the (1, 1) corner at
// height 4 (2.25 at (0.75, 0.75)).
void setUpBilinear(kx_SD3_nrb& s, double cornerHeight) {
  ASSERT_EQ(s.setUpNet(0, {2, 1, 0, 0, 0}, {2, 1, 0, 0, 0}), 0);
  for (int k = 0; k < 4; ++k) {
    // Corner k lies at x = k % 2, y = k / 2 with weight 1, and only k = 3, the (1, 1) corner,
    // takes cornerHeight. An ASSERT failure here returns only from this helper.
    const double q[4] = {static_cast<double>(k % 2), static_cast<double>(k / 2), k == 3 ? cornerHeight : 0.0, 1};
    ASSERT_EQ(s.setStoredControlPoint(k % 2, k / 2, q), 0);
  }
}

// Every mutator of the net, knots or structure: the request that evaluated before it answers
// afterwards as a fresh request does, and that answer differs from the one before.
TEST(NurbsSurfaceEval, MutatedSurfaceIsNotAnsweredFromTheCache) {
  struct MutationCase {
    std::string name;
    std::function<void(kx_SD3_nrb&)> setUp;
    std::function<void(kx_SD3_nrb&)> mutate;
  };
  // Homogeneous (1, 1, 4) with weight 1 raises the (1, 1) corner and turns the flat net into z =
  // 4uv.
  const double corner[4] = {1, 1, 4, 1};
  const std::vector<MutationCase> cases = {
      {"stored control point", [](kx_SD3_nrb& s) { setUpBilinear(s, 0.0); },
       [&](kx_SD3_nrb& s) { ASSERT_EQ(s.setStoredControlPoint(1, 1, corner), 0); }},
      {"z buffer", [](kx_SD3_nrb& s) { setUpBilinear(s, 0.0); },
       [](kx_SD3_nrb& s) {
         // A four-value buffer whose last entry is 4 is passed as buffer 3; the case expects the
         // answer to change afterwards.
         ASSERT_EQ(s.setBuffer(3, new double[4]{0, 0, 0, 4}), 0);
       }},
      {"net set up again", [](kx_SD3_nrb& s) { setUpBilinear(s, 4.0); },
       [](kx_SD3_nrb& s) {
         // The net is set up again over the height-4 surface. The case expects a different answer
         // afterwards, so the old heights do not survive setUpNet.
         ASSERT_EQ(s.setUpNet(0, {2, 1, 0, 0, 0}, {2, 1, 0, 0, 0}), 0);
       }},
      {"from a record", [](kx_SD3_nrb& s) { setUpBilinear(s, 0.0); },
       [](kx_SD3_nrb& s) {
         const SurfaceRecordNet n = test::makeSaddle(1.0);
         SurfaceRecord record;
         record.net = n;
         ASSERT_EQ(s.setUpFromRecord(&record), 0);
       }},
      {"inner knot",
       [](kx_SD3_nrb& s) {
         // Quadratic in u over two spans with stored knots 0 0 0 1 2 2 2, linear in v.
         ASSERT_EQ(s.setUpNet(kGeoKnotsU, {4, 2, 0, 0, 0}, {2, 1, 0, 0, 0}), 0);
         // Order 3 with four points needs 4 + 3 = 7 knots, and the inner knot 1 splits u into two
         // spans.
         const double knots[7] = {0, 0, 0, 1, 2, 2, 2};
         for (int k = 0; k < 7; ++k) ASSERT_EQ(s.setKnotU(k, knots[k]), 0);
         for (int i = 0; i < 4; ++i)
           for (int j = 0; j < 2; ++j) {
             const double q[4] = {static_cast<double>(i), static_cast<double>(j), (i % 2) * 3.0, 1};
             ASSERT_EQ(s.setStoredControlPoint(i, j, q), 0);
           }
       },
       [](kx_SD3_nrb& s) { ASSERT_EQ(s.setKnotU(3, 1.6), 0); }},
  };
  for (const MutationCase& c : cases) {
    SCOPED_TRACE(c.name);
    kx_SD3_nrb s;
    c.setUp(s);
    EvalRequest r;
    // 0x000F at (0.75, 0.75) fills vectors 0 to 3. Their twelve doubles are copied as one block,
    // which relies on the results lying three doubles apart.
    ASSERT_GE(evalAt(s, r, 0x000F, 0.75, 0.75), 0);
    double before[12];
    std::memcpy(before, r.result(0, 3), sizeof before);
    c.mutate(s);
    EvalRequest fresh;
    // The request r, which holds the earlier answer, must now agree with fresh, which has no
    // history.
    ASSERT_GE(evalAt(s, r, 0x000F, 0.75, 0.75), 0);
    ASSERT_GE(evalAt(s, fresh, 0x000F, 0.75, 0.75), 0);
    EXPECT_EQ(std::memcmp(r.result(0, 3), fresh.result(0, 3), sizeof before), 0);
    EXPECT_NE(std::memcmp(before, fresh.result(0, 3), sizeof before), 0) << "the mutation changes nothing";
  }
  // The case of the fault report, by value: z = 4uv at (0.75, 0.75).
  kx_SD3_nrb s;
  setUpBilinear(s, 0.0);
  EvalRequest r;
  ASSERT_EQ(evalAt(s, r, 0x0002, 0.75, 0.75), 0);
  // Before the change the net is flat, so z is exactly 0.
  EXPECT_EQ(r.result(1, 3)[2], 0.0);
  ASSERT_EQ(s.setStoredControlPoint(1, 1, corner), 0);
  ASSERT_EQ(evalAt(s, r, 0x0002, 0.75, 0.75), 0);
  EXPECT_DOUBLE_EQ(r.result(1, 3)[2], 2.25);
}

// A surface built where a destroyed one lay (the same address, forced by placement) is another
// object: the request that evaluated the old one answers for the new one.
TEST(NurbsSurfaceEval, SurfaceAtAReusedAddressIsNotAnsweredFromTheCache) {
  // Raw aligned storage lets the second object be constructed at exactly the address of the first,
  // which ordinary allocation does not guarantee.
  alignas(kx_SD3_nrb) unsigned char storage[sizeof(kx_SD3_nrb)];
  EvalRequest r;
  auto* first = new (storage) kx_SD3_nrb;
  setUpBilinear(*first, 0.0);
  ASSERT_EQ(evalAt(*first, r, 0x0002, 0.75, 0.75), 0);
  EXPECT_EQ(r.result(1, 3)[2], 0.0);
  // The first object is destroyed while r still holds its answer from the same address.
  first->~kx_SD3_nrb();
  auto* second = new (storage) kx_SD3_nrb;
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
  setUpBilinear(*second, 4.0);
  ASSERT_EQ(evalAt(*second, r, 0x0002, 0.75, 0.75), 0);
  // An answer reused from the first object would still be 0.
  EXPECT_DOUBLE_EQ(r.result(1, 3)[2], 2.25);
  second->~kx_SD3_nrb();
}

TEST(NurbsSurfaceEval, ThreadsMatchSerial) {
  auto s = fromRecord(test::makeRandomBicubic(2.0, 11));
  // Each of the 400 samples stores 16 vectors of 3 doubles, 48 doubles in all.
  const int n = 400;
  std::vector<double> serial(static_cast<std::size_t>(n) * 48), parallel(serial.size());
  auto run = [&](std::vector<double>& out, bool threaded) {
#pragma omp parallel if (threaded) num_threads(8)
    {
      EvalRequest r;  // one request per thread
#pragma omp for schedule(dynamic, 7)
      // Dynamic chunks of 7 give each thread scattered blocks of i, so its request sees unrelated
      // parameters between its own evaluations.
      for (int i = 0; i < n; ++i) {
        // 37 and 91 share no factor with 400, so (i * 37) % 400 and (i * 91) % 400 each take every
        // value from 0 to 399 once. The samples are therefore distinct and scattered over the
        // domain.
        const double u = 3.0 * ((i * 37) % n) / n, v = 2.0 * ((i * 91) % n) / n;
        evalAt(*s, r, 0xFFFF, u, v);
        std::memcpy(&out[static_cast<std::size_t>(i) * 48], r.result(0, 3), 48 * sizeof(double));
      }
    }
  };
  run(serial, false);
  run(parallel, true);
  // Threading must not change a single bit of any result.
  EXPECT_EQ(std::memcmp(serial.data(), parallel.data(), serial.size() * sizeof(double)), 0);
}

}  // namespace
}  // namespace kx
