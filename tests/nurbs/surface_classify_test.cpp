#include "nurbs/surface_classify.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "nurbs/curve_linearizer.h"
#include "tests/nurbs/rat_fixtures.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx {
namespace {

using test::Meridian;

// The library tolerances as the fillet computation sets them before each test.
class Classify : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ratBSplState();
    curveLinearizerSetTolerance(0, 0.01);
    ratBSplSetTolerance(0, 0.001);
    ratBSplSetTolerance(3, 0.001);
    ratBSplSetTolerance(2, 100000.0);
    ratBSplSetTolerance(1, 0.0);
  }
  void TearDown() override { ratBSplState() = saved_; }

 private:
  RatBSplState saved_;
};

// A rigid motion, so that no test relies on the z axis or the origin.
struct Motion {
  double r[3][3];
  double t[3];
  void apply(const double* p, double* out) const {
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2] + t[i];
    vec3Copy(out, q);
  }
  void direction(const double* d, double* out) const {
    for (int i = 0; i < 3; ++i) out[i] = r[i][0] * d[0] + r[i][1] * d[1] + r[i][2] * d[2];
  }
};

Motion tilt() {
  // Rotation by 0.7 about (1, 2, 2) / 3, then a shift.
  const double k[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3}, a = 0.7, c = std::cos(a), s = std::sin(a);
  Motion m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.r[i][j] = (i == j ? c : 0.0) + (1 - c) * k[i] * k[j];
  m.r[0][1] -= s * k[2];
  m.r[0][2] += s * k[1];
  m.r[1][0] += s * k[2];
  m.r[1][2] -= s * k[0];
  m.r[2][0] -= s * k[1];
  m.r[2][1] += s * k[0];
  m.t[0] = 5;
  m.t[1] = -3;
  m.t[2] = 2;
  return m;
}

void moveNet(RatBSplSurf& s, const Motion& m) {
  for (int i = 0; i < s.controlsU(); ++i)
    for (int j = 0; j < s.controlsV(); ++j) m.apply(s.point(i, j), s.point(i, j));
}

Meridian line(double r0, double z0, double r1, double z1) { return {{r0, r1}, {z0, z1}, {1, 1}, 2, {0, 0, 1, 1}}; }

// Arc of the circle of radius rad about (rc, zc) in the meridian plane, from angle a0 to a1 (< pi).
Meridian arcMeridian(double rc, double zc, double rad, double a0, double a1) {
  const double half = 0.5 * (a1 - a0), mid = 0.5 * (a0 + a1), far = rad / std::cos(half);
  return {{rc + rad * std::cos(a0), rc + far * std::cos(mid), rc + rad * std::cos(a1)},
          {zc + rad * std::sin(a0), zc + far * std::sin(mid), zc + rad * std::sin(a1)},
          {1, std::cos(half), 1},
          3,
          {0, 0, 0, 1, 1, 1}};
}

bool sameControlPoints(const RatBSplCurve& c, const RatBSplSurf& s, bool row, int index) {
  const int n = row ? s.controlsV() : s.controlsU();
  if (c.controls() != n) return false;
  for (int k = 0; k < n; ++k)
    if (vec3Distance(c.point(k), row ? s.point(index, k) : s.point(k, index)) != 0.0) return false;
  return true;
}

// --- planar -------------------------------------------------------------------------------

TEST_F(Classify, PlanarTable) {
  struct Case {
    const char* name;
    std::function<RatBSplSurfPtr()> make;
    int nrmOri;
    int expected;
    std::vector<double> normal, uEdge;
  };
  auto bilinear = [](const double(&c)[4][3]) { return test::surfFromNet(test::makeBilinear(1.0, c)); };
  const double s = std::sqrt(0.5);
  const std::vector<Case> cases = {
      {"UnitSquare",
       [&] {
         return bilinear({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
       },
       1,
       1,
       {0, 0, 1},
       {1, 0, 0}},
      {"UnitSquareReversed",
       [&] {
         return bilinear({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
       },
       -1,
       1,
       {0, 0, -1},
       {1, 0, 0}},
      {"UnitSquareTransposed",
       [&] {
         return bilinear({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}});
       },
       1,
       1,
       {0, 0, -1},
       {0, 1, 0}},
      {"SkewedQuad",
       [&] {
         return bilinear({{0, 0, 5}, {2, 2, 5}, {-1, 3, 5}, {4, 1, 5}});
       },
       1,
       1,
       {0, 0, 1},
       {s, s, 0}},
      {"CornerLifted2e-7",
       [&] {
         return bilinear({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 2e-7}});
       },
       1,
       0,
       {},
       {}},
      {"CornerLifted5e-8",
       [&] {
         return bilinear({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 5e-8}});
       },
       1,
       1,
       {0, 0, 1},
       {1, 0, 0}},
      {"Collinear",
       [&] {
         return bilinear({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
       },
       1,
       0,
       {},
       {}},
      {"Saddle", [&] { return test::surfFromNet(test::makeSaddle(1.0)); }, 1, 0, {}, {}},
      {"Sphere", [&] { return test::surfFromNet(test::makeSphereOctant(1.0, 1.0)); }, 1, 0, {}, {}},
  };
  for (const Case& c : cases) {
    RatBSplSurfPtr surf = c.make();
    ASSERT_TRUE(surf) << c.name;
    surf->nrmOri = static_cast<std::int8_t>(c.nrmOri);
    double point[3], normal[3], edge[3];
    ASSERT_EQ(ratBSplSurfIsPlanar(surf.get(), point, normal, edge), c.expected) << c.name;
    if (!c.expected) continue;
    EXPECT_LT(vec3Distance(normal, c.normal.data()), 1e-12) << c.name;
    EXPECT_LT(vec3Distance(edge, c.uEdge.data()), 1e-12) << c.name;
    double mid[3];
    ratBSplSurfPoint(surf.get(), 0.5, 0.5, mid);
    EXPECT_LT(vec3Distance(point, mid), 1e-15) << c.name;
  }
}

TEST_F(Classify, TiltedBicubicPlane) {
  const Motion m = tilt();
  SurfaceRecordNet net = test::makeRandomBicubic(1.0);
  for (int i = 0; i < net.countU; ++i)
    for (int j = 0; j < net.countV; ++j) net.point(i, j)[2] = 0.0;  // flatten onto z = 0, u along x
  RatBSplSurfPtr s = test::surfFromNet(net);
  moveNet(*s, m);
  double point[3], normal[3], edge[3], want[3];
  const double z[3] = {0, 0, 1};
  ASSERT_EQ(ratBSplSurfIsPlanar(s.get(), point, normal, edge), 1);
  m.direction(z, want);
  EXPECT_LT(vec3Distance(normal, want), 1e-9);
  EXPECT_NEAR(vec3Dot(edge, want), 0.0, 1e-9);
  EXPECT_NEAR(vec3Length(edge), 1.0, 1e-12);
}

// --- revolution -----------------------------------------------------------------------------

struct RevolutionCase {
  std::string name;
  std::function<RatBSplSurfPtr()> make;  // axis z through the origin
  bool swapped;                          // circles along v
};
void PrintTo(const RevolutionCase& c, std::ostream* os) { *os << c.name; }

class Revolution : public Classify, public ::testing::WithParamInterface<RevolutionCase> {};

TEST_P(Revolution, AxisAndGeneratingCurveMatchTheShape) {
  const RevolutionCase& c = GetParam();
  RatBSplSurfPtr s = c.make();
  ASSERT_TRUE(s);
  const Motion m = tilt();
  moveNet(*s, m);
  double axisPoint[3], axisDir[3], radius[3], trueDir[3], cross[3], rel[3];
  const double z[3] = {0, 0, 1};
  m.direction(z, trueDir);
  RatBSplCurve* raw = nullptr;
  ASSERT_EQ(ratBSplSurfIsRevolution(s.get(), axisPoint, 0.001, 0, 0, axisDir, radius, &raw), 1);
  RatBSplCurvePtr curve(raw);
  ASSERT_TRUE(curve);
  EXPECT_NEAR(vec3Length(axisDir), 1.0, 1e-12);
  EXPECT_LT(vec3Length(vec3Cross(axisDir, trueDir, cross)), 1e-9);
  vec3Sub(axisPoint, m.t, rel);
  EXPECT_LT(vec3Length(vec3Cross(rel, trueDir, cross)), 1e-9);
  EXPECT_NEAR(vec3Dot(radius, axisDir), 0.0, 1e-9);
  EXPECT_GT(vec3Length(radius), 0.5);
  // The generating curve lies in the plane through the axis and the radius vector.
  double planeNormal[3];
  vec3Cross(axisDir, radius, planeNormal);
  vec3Scale(1.0 / vec3Length(planeNormal), planeNormal, planeNormal);
  for (int k = 0; k <= 40; ++k) {
    double p[3];
    ratBSplCurvePoint(curve.get(), k / 40.0, p);
    vec3Sub(p, axisPoint, rel);
    EXPECT_NEAR(vec3Dot(rel, planeNormal), 0.0, 1e-9) << k;
  }
  // Row 0 of the record that passed: column 0 of the one given when its circles run along v.
  EXPECT_TRUE(sameControlPoints(*curve, *s, !c.swapped, 0));
}

RatBSplSurfPtr swappedCopy(RatBSplSurfPtr s) { return RatBSplSurfPtr(ratBSplSurfSwapUV(s.get())); }

INSTANTIATE_TEST_SUITE_P(
    Shapes, Revolution,
    ::testing::Values(
        RevolutionCase{"Cylinder", [] { return test::revolve(line(2, 0, 2, 3), 4); }, false},
        RevolutionCase{"ConeWithApexColumn", [] { return test::revolve(line(0, 3, 2, 0), 4); }, false},
        RevolutionCase{"SphereZone", [] { return test::revolve(arcMeridian(0, 0, 3, -0.5, 0.9), 2); }, false},
        RevolutionCase{"TorusPatch", [] { return test::revolve(arcMeridian(4, 0, 1, 0, kPi / 2), 1); }, false},
        RevolutionCase{"CylinderCirclesAlongV", [] { return swappedCopy(test::revolve(line(2, 0, 2, 3), 4)); }, true}),
    [](const auto& p) { return p.param.name; });

TEST_F(Classify, RevolutionRefusals) {
  struct Case {
    const char* name;
    std::function<RatBSplSurfPtr()> make;
    int expected;
  };
  auto shifted = [](double dx) {
    return [dx] {
      Meridian m{{2, 2, 2}, {0, 1, 2}, {1, 1, 1}, 2, {0, 0, 0.5, 1, 1}};
      RatBSplSurfPtr s = test::revolve(m, 4);
      for (int i = 0; i < s->controlsU(); ++i) s->point(i, 1)[0] += dx;
      return s;
    };
  };
  const std::vector<Case> cases = {
      {"ApexSpread1e-6",
       [] {
         RatBSplSurfPtr s = test::revolve(line(0, 3, 2, 0), 4);
         s->point(2, 0)[0] += 1e-6;
         return s;
       },
       0},
      {"CentreOff0.002", shifted(0.002), 0},
      {"CentreOff0.0005", shifted(0.0005), 1},
      // Concentric circles in one plane: their common normal is the axis.
      {"FlatAnnulus", [] { return test::revolve(line(1, 0, 2, 0), 4); }, 1},
      {"ClosedMeridian",
       [] {
         return test::revolve(Meridian{{2, 3, 2}, {0, 1, 0}, {1, 1, 1}, 2, {0, 0, 0.5, 1, 1}}, 4);
       },
       0},
      {"Radius99999.9", [] { return test::revolve(line(99999.9, 0, 99999.9, 3), 1); }, 1},
      {"Radius100000.1", [] { return test::revolve(line(100000.1, 0, 100000.1, 3), 1); }, 0},
      {"Saddle", [] { return test::surfFromNet(test::makeSaddle(1.0)); }, 0},
  };
  for (const Case& c : cases) {
    RatBSplSurfPtr s = c.make();
    ASSERT_TRUE(s) << c.name;
    double point[3] = {9, 9, 9}, dir[3] = {9, 9, 9}, radius[3] = {9, 9, 9};
    RatBSplCurve sentinel;
    RatBSplCurve* curve = &sentinel;  // must be overwritten
    const int got = ratBSplSurfIsRevolution(s.get(), point, 0.001, 0, 0, dir, radius, &curve);
    EXPECT_EQ(got, c.expected) << c.name;
    if (got) {
      ratBSplCurveFree(curve);
      continue;
    }
    EXPECT_EQ(curve, nullptr) << c.name;
    EXPECT_EQ(vec3Length(dir), 0.0) << c.name;
  }
}

// The columns are tested side by side: at any thread count the same answer, the same widest circle (the
// first of equals in column order) and the same refusal where a middle column is neither circle nor point.
TEST_F(Classify, RevolutionAnswersAtAnyThreadCount) {
  auto bentColumn = [] {
    RatBSplSurfPtr s = test::revolve(line(2, 0, 2, 3), 4);
    const int middle = s->controlsV() / 2;
    for (int i = 0; i < s->controlsU(); ++i) s->point(i, middle)[0] += 0.3 * i;
    return s;
  };
  const std::vector<std::function<RatBSplSurfPtr()>> makers = {
      [] { return test::revolve(line(2, 0, 2, 3), 4); }, [] { return test::revolve(line(0, 3, 2, 0), 4); },
      [] { return swappedCopy(test::revolve(line(2, 0, 2, 3), 4)); }, bentColumn};
  const int saved = omp_get_max_threads();
  for (std::size_t k = 0; k < makers.size(); ++k) {
    RatBSplSurfPtr s = makers[k]();
    ASSERT_TRUE(s);
    std::array<double, 10> answer[2];
    for (int run = 0; run < 2; ++run) {
      omp_set_num_threads(run == 0 ? 1 : 4);
      double point[3], dir[3], radius[3];
      const int got = ratBSplSurfIsRevolution(s.get(), point, 0.001, 0, 0, dir, radius, nullptr);
      answer[run] = {static_cast<double>(got),
                     point[0],
                     point[1],
                     point[2],
                     dir[0],
                     dir[1],
                     dir[2],
                     radius[0],
                     radius[1],
                     radius[2]};
    }
    EXPECT_EQ(answer[0], answer[1]) << "surface " << k;
    EXPECT_EQ(answer[0][0], k == 3 ? 0.0 : 1.0) << "surface " << k;
  }
  omp_set_num_threads(saved);
}

TEST_F(Classify, FlatAnnulusIsCaughtByThePlanarTest) {
  RatBSplSurfPtr s = test::revolve(line(1, 0, 2, 0), 4);
  double p[3], n[3], e[3];
  ASSERT_EQ(ratBSplSurfIsPlanar(s.get(), p, n, e), 1);
  EXPECT_NEAR(std::fabs(n[2]), 1.0, 1e-12);
}

// --- circles square to the axis ---------------------------------------------------------------

// One column of a sheet of circles: the circle of the radius about the centre, in the plane whose normal leans
// `tilt` radians from z toward x. Radius 0: a point.
struct Ring {
  double centre[3];
  double radius;
  double tilt;
};

// A net as a file may write it: control point (i, j) at i * countV + j; no weights: polynomial.
struct Net {
  int orderU = 0, orderV = 0, countU = 0, countV = 0;
  std::vector<double> knotsU, knotsV;
  std::vector<std::array<double, 3>> points;
  std::vector<double> weights;
};

// The rings as the columns of a sheet: u around each from its x side over `quarters` quarter turns, v across the
// rings (order orderV, uniform knots). Exact rational quarter arcs, or (cubic) polynomial Bezier quarters with the
// tangent length 4/3 tan(pi/8), which stay within 2.8e-4 times the radius outside the circle.
Net ringNet(const std::vector<Ring>& rings, int quarters, int orderV, bool cubic) {
  std::vector<std::array<double, 2>> around;
  std::vector<double> aroundWeights;
  Net n;
  if (cubic) {
    const double arm = 4.0 / 3.0 * std::tan(kPi / 8.0);
    n.orderU = 4;
    n.knotsU.assign(4, 0.0);
    for (int q = 0; q < quarters; ++q) {
      const double a0 = q * kPi / 2.0, a1 = a0 + kPi / 2.0;
      if (q == 0) around.push_back({std::cos(a0), std::sin(a0)});
      around.push_back({std::cos(a0) - arm * std::sin(a0), std::sin(a0) + arm * std::cos(a0)});
      around.push_back({std::cos(a1) + arm * std::sin(a1), std::sin(a1) - arm * std::cos(a1)});
      around.push_back({std::cos(a1), std::sin(a1)});
      const double k = static_cast<double>(q + 1) / quarters;
      n.knotsU.insert(n.knotsU.end(), q + 1 < quarters ? 3 : 4, k);
    }
  } else {
    const test::CircleNet c = test::unitCircleNet(quarters);
    for (const test::Pt& p : c.points) around.push_back({p.x, p.y});
    aroundWeights = c.weights;
    n.orderU = 3;
    n.knotsU = c.knots;
  }
  n.orderV = orderV;
  n.countU = static_cast<int>(around.size());
  n.countV = static_cast<int>(rings.size());
  std::vector<double> interior;
  for (int k = 1; k <= n.countV - orderV; ++k) interior.push_back(static_cast<double>(k) / (n.countV - orderV + 1));
  n.knotsV = test::clampedKnots(orderV, interior, 1.0);
  for (std::size_t i = 0; i < around.size(); ++i)
    for (const Ring& r : rings) {
      const double x = r.radius * around[i][0], y = r.radius * around[i][1];
      // In the ring's plane: x along (cos t, 0, -sin t), y along (0, 1, 0); the normal is (sin t, 0, cos t).
      n.points.push_back({r.centre[0] + x * std::cos(r.tilt), r.centre[1] + y, r.centre[2] - x * std::sin(r.tilt)});
      if (!cubic) n.weights.push_back(aroundWeights[i]);
    }
  return n;
}

// The knots of a reversed direction: t becomes first + last - t.
std::vector<double> reflected(const std::vector<double>& k) {
  std::vector<double> out(k.rbegin(), k.rend());
  for (double& t : out) t = k.front() + k.back() - t;
  return out;
}

// The net written in another order: bit 1 runs u backwards, bit 2 runs v backwards, bit 0 then exchanges u and v.
RatBSplSurfPtr written(const Net& n, int order) {
  const bool swap = (order & 1) != 0, backU = (order & 2) != 0, backV = (order & 4) != 0;
  const int cu = swap ? n.countV : n.countU, cv = swap ? n.countU : n.countV;
  std::vector<double> pts, wts;
  for (int a = 0; a < cu; ++a)
    for (int b = 0; b < cv; ++b) {
      int i = swap ? b : a, j = swap ? a : b;
      if (backU) i = n.countU - 1 - i;
      if (backV) j = n.countV - 1 - j;
      const std::size_t k = static_cast<std::size_t>(i * n.countV + j);
      pts.insert(pts.end(), n.points[k].begin(), n.points[k].end());
      if (!n.weights.empty()) wts.push_back(n.weights[k]);
    }
  const std::vector<double> ku = backU ? reflected(n.knotsU) : n.knotsU, kv = backV ? reflected(n.knotsV) : n.knotsV;
  const int ou = swap ? n.orderV : n.orderU, ov = swap ? n.orderU : n.orderV;
  return RatBSplSurfPtr(ratBSplSurfCreate(ou, ov, cu + ou, cv + ov, swap ? kv.data() : ku.data(),
                                          swap ? ku.data() : kv.data(), pts.data(), wts.empty() ? nullptr : wts.data(),
                                          0, 0, 0));
}

// Circles about centres on a line make a surface of revolution only when they stand square to the line, within the
// tolerance: a circle tilted by a from it rises and falls by its radius times sin a. Concentric circles in one plane
// turn about their common normal. Each shape in every order a file may write it, moved off z and the origin.
TEST_F(Classify, RevolutionNeedsCirclesSquareToTheAxis) {
  struct Case {
    const char* name;
    Net net;
    bool revolution;
    std::array<double, 3> axisPoint, axisDir;  // before the motion
    double accuracy;                           // of the axis: the fits' centres are off by a part of their error
    bool ruled;
  };
  const auto ring = [](double z, double r, double tilt = 0.0, double x = 0.0, double y = 0.0) {
    return Ring{{x, y, z}, r, tilt};
  };
  // A lean of the centres' line or a tilt of the circles by 2e-4: a rise of 4e-4 at radius 2, within 0.001.
  const double lean = std::atan(0.0006 / 3.0), tiltWithin = 2e-4;
  const std::vector<Case> cases = {
      {"RationalCylinder", ringNet({ring(0, 2), ring(3, 2)}, 4, 2, false), true, {0, 0, 0}, {0, 0, 1}, 1e-9, true},
      {"RationalConeSector", ringNet({ring(0, 2), ring(3, 1)}, 1, 2, false), true, {0, 0, 0}, {0, 0, 1}, 1e-9, true},
      {"BicubicCylinder",
       ringNet({ring(0, 1), ring(1, 1), ring(2, 1), ring(3, 1)}, 2, 4, true),
       true,
       {0, 0, 0},
       {0, 0, 1},
       1e-4,
       true},
      {"BicubicCone",
       ringNet({ring(0, 1.2), ring(1, 1.0), ring(2, 0.8), ring(3, 0.6)}, 3, 4, true),
       true,
       {0, 0, 0},
       {0, 0, 1},
       1e-4,
       true},
      {"Disc", ringNet({ring(0, 1), ring(0, 1.5), ring(0, 2)}, 3, 2, false), true, {0, 0, 0}, {0, 0, 1}, 1e-9, true},
      {"DiscAboutCentrePoint",
       ringNet({ring(0, 0), ring(0, 1), ring(0, 2)}, 2, 2, false),
       true,
       {0, 0, 0},
       {0, 0, 1},
       1e-9,
       true},
      {"LeanWithinTolerance",
       ringNet({ring(0, 2), ring(3, 2, 0.0, 0.0006)}, 1, 2, false),
       true,
       {0, 0, 0},
       {std::sin(lean), 0, std::cos(lean)},
       1e-9,
       true},
      {"TiltWithinTolerance",
       ringNet({ring(0, 2, tiltWithin), ring(3, 2, tiltWithin)}, 2, 2, false),
       true,
       {0, 0, 0},
       {0, 0, 1},
       1e-9,
       true},
      {"ObliqueCone", ringNet({ring(0, 2), ring(3, 1.5, 0.0, 0.3, -0.2)}, 2, 2, false), false, {}, {}, 0.0, true},
      {"LeanPastTolerance", ringNet({ring(0, 2), ring(3, 2, 0.0, 0.003)}, 1, 2, false), false, {}, {}, 0.0, true},
      {"TiltedCirclesOnStraightAxis",
       ringNet({ring(0, 2, 5 * kDegToRad), ring(3, 2, 5 * kDegToRad)}, 2, 2, false),
       false,
       {},
       {},
       0.0,
       true},
      {"AlternatingTilts",
       ringNet({ring(0, 2, 5 * kDegToRad), ring(1.5, 2, -5 * kDegToRad), ring(3, 2, 5 * kDegToRad)}, 2, 3, false),
       false,
       {},
       {},
       0.0,
       false},
  };
  const Motion m = tilt();
  for (const Case& c : cases)
    for (int order = 0; order < 8; ++order) {
      SCOPED_TRACE(::testing::Message() << c.name << " order " << order);
      RatBSplSurfPtr s = written(c.net, order);
      ASSERT_TRUE(s);
      moveNet(*s, m);
      double point[3], dir[3], radius[3], want[3], through[3], rel[3], cross[3];
      const int got = ratBSplSurfIsRevolution(s.get(), point, 0.001, 0, 0, dir, radius, nullptr);
      EXPECT_EQ(got, c.revolution ? 1 : 0);
      EXPECT_EQ(ratBSplSurfIsRuled(s.get(), 0.001, nullptr, nullptr, nullptr), c.ruled ? 1 : 0);
      if (!got || !c.revolution) continue;
      m.direction(c.axisDir.data(), want);
      m.apply(c.axisPoint.data(), through);
      EXPECT_LT(vec3Length(vec3Cross(dir, want, cross)), c.accuracy);
      vec3Sub(point, through, rel);
      EXPECT_LT(vec3Length(vec3Cross(rel, want, cross)), c.accuracy);
    }
}

TEST_F(Classify, SampledColumnsGiveTheSameAxis) {
  RatBSplSurfPtr s = test::revolve(arcMeridian(0, 0, 3, -0.5, 0.9), 2);
  double point[3], dir[3], radius[3];
  ASSERT_EQ(ratBSplSurfIsRevolution(s.get(), point, 0.001, 200, 1, dir, radius, nullptr), 1);
  EXPECT_NEAR(std::fabs(dir[2]), 1.0, 1e-12);
  EXPECT_NEAR(std::hypot(point[0], point[1]), 0.0, 1e-9);
}

// --- ruled ----------------------------------------------------------------------------------

// Rulings along u from A(j) to B(j), 4 control points at the given fractions of each ruling.
RatBSplSurfPtr strip(const std::vector<std::vector<double>>& fractions) {
  const int ncv = 5;
  std::vector<double> pts;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < ncv; ++j) {
      const std::vector<double>& f = fractions[static_cast<std::size_t>(j) % fractions.size()];
      const double t = f[static_cast<std::size_t>(i)];
      const double a[3] = {1.0 * j, 0.0, 0.3 * std::sin(j)}, b[3] = {j + 0.5, 2.0, 1.0 + 0.2 * j};
      for (int k = 0; k < 3; ++k) pts.push_back(a[k] + t * (b[k] - a[k]));
    }
  const std::vector<double> ku = {0, 0, 0, 0, 1, 1, 1, 1}, kv = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  return RatBSplSurfPtr(ratBSplSurfCreate(4, 4, 8, 9, ku.data(), kv.data(), pts.data(), nullptr, 0, 0, 0));
}

TEST_F(Classify, RuledTable) {
  const std::vector<double> even = {0, 1.0 / 3, 2.0 / 3, 1}, a = {0, 0.3, 0.7, 1}, b = {0, 0.4, 0.6, 1};
  struct Case {
    const char* name;
    std::function<RatBSplSurfPtr()> make;
    int expected;
    bool swapped;  // rulings along v: boundary curves are columns
  };
  const std::vector<Case> cases = {
      {"TwoRowSaddle", [] { return test::surfFromNet(test::makeSaddle(1.0)); }, 1, false},
      {"BladeStrip", [&] { return strip({even}); }, 1, false},
      {"EqualUnevenSpacing", [&] { return strip({a}); }, 1, false},
      {"SpacingMismatch",
       [&] {
         return strip({a, b});
       },
       0, false},
      {"BladeStripAlongV", [&] { return swappedCopy(strip({even})); }, 1, true},
      {"CylinderGenerators", [] { return test::revolve(line(2, 0, 2, 3), 4); }, 1, true},
      {"SphereZone", [] { return test::revolve(arcMeridian(0, 0, 3, -0.5, 0.9), 2); }, 0, false},
  };
  for (const Case& c : cases) {
    RatBSplSurfPtr s = c.make();
    ASSERT_TRUE(s) << c.name;
    RatBSplCurve *first = nullptr, *second = nullptr;
    double dev = -1.0;
    const int got = ratBSplSurfIsRuled(s.get(), 0.001, &first, &second, &dev);
    RatBSplCurvePtr hold1(first), hold2(second);
    ASSERT_EQ(got, c.expected) << c.name;
    if (!got) {
      EXPECT_EQ(first, nullptr) << c.name;
      EXPECT_EQ(second, nullptr) << c.name;
      continue;
    }
    EXPECT_LT(dev, 1e-12) << c.name;
    const int last = c.swapped ? s->controlsV() - 1 : s->controlsU() - 1;
    EXPECT_TRUE(sameControlPoints(*first, *s, !c.swapped, 0)) << c.name;
    EXPECT_TRUE(sameControlPoints(*second, *s, !c.swapped, last)) << c.name;
  }
}

TEST_F(Classify, SaddleIsRuledButNotPlanar) {
  RatBSplSurfPtr s = test::surfFromNet(test::makeSaddle(1.0));
  double p[3], n[3], e[3];
  EXPECT_EQ(ratBSplSurfIsPlanar(s.get(), p, n, e), 0);
  EXPECT_EQ(ratBSplSurfIsRuled(s.get(), 0.001, nullptr, nullptr, nullptr), 1);
}

TEST_F(Classify, MissingSurfacesAreNoShape) {
  double p[3], n[3], e[3];
  RatBSplCurve *a = nullptr, *b = nullptr;
  EXPECT_EQ(ratBSplSurfIsPlanar(nullptr, p, n, e), 0);
  EXPECT_EQ(ratBSplSurfIsRevolution(nullptr, p, 0.001, 0, 0, n, e, &a), 0);
  EXPECT_EQ(ratBSplSurfIsRuled(nullptr, 0.001, &a, &b, nullptr), 0);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
}

}  // namespace
}  // namespace kx
