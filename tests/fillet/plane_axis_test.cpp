#include "fillet/plane_axis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geom/vec3.h"
#include "tests/alloc_failure.h"

namespace kx {
namespace {

double angleBetween(const double* a, const double* b) {
  return std::acos(std::clamp(vec3Dot(a, b) / (vec3Length(a) * vec3Length(b)), -1.0, 1.0));
}

// --- plane through points ---------------------------------------------------------------------------

struct RejectCase {
  std::string name;
  std::vector<double> points;  // three per point
};

// Point sets that describe no plane, or one that never crosses the x axis, give -1 and leave out alone.
TEST(PlaneFromPoints, RejectsSetsWithoutARepresentablePlane) {
  const std::vector<RejectCase> cases = {
      {"two points", {0, 0, 0, 1, 2, 3}},
      {"collinear", {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 5, 5, 5}},
      {"first two repeated", {1, 2, 3, 1, 2, 3, 4, 0, 1}},
      {"normal without x (plane z = 1)", {0, 0, 1, 1, 0, 1, 0, 1, 1, 2, 3, 1}},
      {"normal without x (plane y = 2 + z)", {0, 2, 0, 5, 3, 1, 1, 4, 2, -3, 0, -2}},
  };
  for (const RejectCase& c : cases) {
    Plane out{42.0, {1, 2, 3}, {4, 5, 6}};
    EXPECT_EQ(planeFromPoints(&out, c.points.data(), static_cast<int>(c.points.size() / 3)), -1) << c.name;
    EXPECT_EQ(out.value, 42.0) << c.name;
    EXPECT_EQ(out.normal[2], 6.0) << c.name;
  }
}

// Points of the plane a x + b y + c z = e: the fitted normal is the true one turned to +x, the plane meets
// the x axis at e / a, and every sample lies on the fitted plane.
TEST(PlaneFromPoints, RecoversAnAnalyticPlane) {
  struct Case {
    double a, b, c, e;
    int n;
  };
  const Case cases[] = {{1, 0, 0, 2, 3},    {1, 1, 1, 3, 4},   {-2, 1, 0.5, 4, 7}, {0.3, -2, 1, -1, 12},
                        {-0.1, 0, 1, 5, 5}, {2, 3, -4, 0, 30}, {1, 1e-3, 0, 7, 9}};
  std::mt19937 rng(8911);
  std::uniform_real_distribution<double> coord(-10.0, 10.0);
  for (const Case& k : cases) {
    SCOPED_TRACE("plane " + std::to_string(k.a) + " " + std::to_string(k.b) + " " + std::to_string(k.c));
    // Free coordinates y and z; x solved from the plane's equation.
    std::vector<double> pts;
    for (int i = 0; i < k.n; ++i) {
      const double y = coord(rng), z = coord(rng);
      pts.insert(pts.end(), {(k.e - k.b * y - k.c * z) / k.a, y, z});
    }
    Plane p{};
    ASSERT_EQ(planeFromPoints(&p, pts.data(), k.n), 1);
    const double truth[3] = {k.a, k.b, k.c};
    double cross[3];
    vec3Cross(truth, p.normal, cross);
    EXPECT_NEAR(vec3Length(p.normal), 1.0, 1e-12);
    EXPECT_LT(vec3Length(cross) / vec3Length(truth), 1e-9);
    EXPECT_GT(p.normal[0], 0.0);
    EXPECT_NEAR(p.value, k.e / k.a, 1e-9 * (1.0 + std::fabs(k.e / k.a)));
    EXPECT_EQ(p.point[0], p.value);
    EXPECT_EQ(p.point[1], 0.0);
    EXPECT_EQ(p.point[2], 0.0);
    for (int i = 0; i < k.n; ++i) {
      double w[3];
      vec3Sub(&pts[3 * i], p.point, w);
      EXPECT_NEAR(vec3Dot(w, p.normal), 0.0, 1e-9) << "point " << i;
    }
  }
}

// A level round a blade on a cone: a closed loop off any plane, here the saddle x = 100 + 0.5 cos 2t on the cylinder
// of radius 20 about X, tilted about Y. By its symmetry its least-squares plane is x = 100 tilted alike. Sampled from
// any start, either way round, evenly or not, the fit must find it: a level's plane must not depend on where its
// tracing began (regression: the plane through three of its points, which turned with the start by some 0.03 rad).
TEST(PlaneFromPoints, TakesTheLoopsPlaneWhereverItIsSampled) {
  constexpr double kTilt = 0.3, kPi = 3.14159265358979323846;
  const double truth[3] = {std::cos(kTilt), 0.0, -std::sin(kTilt)};
  const struct {
    double start;
    int way;
    double uneven;  // the samples crowd and thin out by this share of their step
  } samplings[] = {{0.0, 1, 0.0}, {0.37, 1, 0.0}, {2.0, -1, 0.0}, {0.0, 1, 0.8}, {4.1, -1, 0.8}};
  for (const auto& k : samplings) {
    SCOPED_TRACE("start " + std::to_string(k.start) + " way " + std::to_string(k.way) + " uneven " +
                 std::to_string(k.uneven));
    constexpr int kN = 400;
    std::vector<double> pts;
    for (int i = 0; i <= kN; ++i) {
      const double u = 2.0 * kPi * i / kN;
      const double t = k.start + k.way * (u + k.uneven * (2.0 * kPi / kN) * std::sin(3.0 * u));
      const double x = 100.0 + 0.5 * std::cos(2.0 * t), y = 20.0 * std::cos(t), z = 20.0 * std::sin(t);
      pts.insert(pts.end(), {x * std::cos(kTilt) + z * std::sin(kTilt), y, -x * std::sin(kTilt) + z * std::cos(kTilt)});
    }
    Plane p{};
    ASSERT_EQ(planeFromPoints(&p, pts.data(), kN + 1), 1);
    EXPECT_LT(angleBetween(p.normal, truth), 1e-5);
    EXPECT_NEAR(p.value, 100.0 / std::cos(kTilt), 1e-3);
  }
}

// Points of one plane whose first three lie on one line: the plane comes from them all.
TEST(PlaneFromPoints, SearchesPastCollinearDefaultPoints) {
  // Plane x + y + z = 3 through (1, 1, 1); the first three points run along (1, -1, 0).
  const std::vector<double> pts = {1, 1, 1, 2, 0, 1, 3, -1, 1, 2, 1, 0};
  Plane p{};
  ASSERT_EQ(planeFromPoints(&p, pts.data(), 4), 1);
  const double s = 1.0 / std::sqrt(3.0);
  EXPECT_NEAR(p.normal[0], s, 1e-12);
  EXPECT_NEAR(p.normal[1], s, 1e-12);
  EXPECT_NEAR(p.normal[2], s, 1e-12);
  EXPECT_NEAR(p.value, 3.0, 1e-12);
}

// --- projections and angles -------------------------------------------------------------------------

Plane tiltedPlane() {
  Plane p{0.0, {1.0, -2.0, 0.5}, {2.0 / 3.0, -1.0 / 3.0, 2.0 / 3.0}};
  return p;
}

TEST(PlaneProjection, PointLandsOnThePlaneAlongTheNormal) {
  const Plane pl = tiltedPlane();
  const double samples[][3] = {{0, 0, 0}, {5, -3, 2}, {1, -2, 0.5}, {-7, 4, 11}};
  for (const auto& s : samples) {
    double p[3] = {s[0], s[1], s[2]};
    EXPECT_EQ(planeProjectPoint(&pl, p), 1);
    double onPlane[3], moved[3], cross[3];
    vec3Sub(p, pl.point, onPlane);
    vec3Sub(s, p, moved);
    vec3Cross(moved, pl.normal, cross);
    EXPECT_NEAR(vec3Dot(onPlane, pl.normal), 0.0, 1e-12);
    EXPECT_NEAR(vec3Length(cross), 0.0, 1e-12);
  }
}

// A direction at the angle a to the plane: its projection is the in-plane part, unit length; the signed
// angle is a, negative below the plane.
TEST(PlaneProjection, DirectionAndSignedAngle) {
  const Plane pl = tiltedPlane();
  // A unit direction of the plane: (1, 1, 0) with its normal part removed.
  const double inPlane[3] = {1.0, 1.0, 0.0};
  double w[3];
  vec3AddScaled(inPlane, -vec3Dot(inPlane, pl.normal), pl.normal, w);
  vec3Scale(1.0 / vec3Length(w), w, w);
  for (double a : {-1.4, -0.7, -0.01, 0.0, 0.3, 1.2, 1.5}) {
    SCOPED_TRACE("angle " + std::to_string(a));
    double v[3];
    vec3LinearCombination(std::cos(a), w, std::sin(a), pl.normal, v);
    EXPECT_NEAR(planeAngle(&pl, v), a, 1e-9);
    double d[3] = {v[0], v[1], v[2]};
    ASSERT_EQ(planeProjectDirection(&pl, d), 1);
    EXPECT_NEAR(d[0], w[0], 1e-9);
    EXPECT_NEAR(d[1], w[1], 1e-9);
    EXPECT_NEAR(d[2], w[2], 1e-9);
  }
}

TEST(PlaneProjection, DirectionAlongTheNormalIsRefused) {
  const Plane pl = tiltedPlane();
  for (double s : {1.0, -1.0, 1e-3}) {
    double v[3];
    vec3Scale(s, pl.normal, v);
    const double before[3] = {v[0], v[1], v[2]};
    EXPECT_EQ(planeProjectDirection(&pl, v), -1);
    EXPECT_EQ(v[0], before[0]);
    EXPECT_EQ(v[1], before[1]);
    EXPECT_EQ(v[2], before[2]);
  }
}

// --- axis table -------------------------------------------------------------------------------------

// The polyline (0,0,0) -> (3,4,0) -> (3,4,12): parameters 0, 5 and 17.
struct Table {
  std::vector<double> xy = {0, 0, 3, 4, 3, 4};
  std::vector<double> z = {0, 0, 12};
  AxisTablePtr make(const double* start, const double* end) const {
    return AxisTablePtr(axisTableCreate(start, end, xy.data(), z.data(), 3));
  }
};

const double kUp[3] = {0, 0, 1};
const double kSide[3] = {0.6, 0.0, 0.8};

void expectStation(const Plane& s, double value, const double* point, const double* axis) {
  EXPECT_EQ(s.value, value);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(s.point[c], point[c]) << c;
    EXPECT_EQ(s.normal[c], axis[c]) << c;
  }
}

TEST(AxisTable, EndsGiveTheEndStations) {
  AxisTablePtr t = Table{}.make(kUp, kSide);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->count, 3);
  const double p0[3] = {0, 0, 0}, p2[3] = {3, 4, 12};
  expectStation(t->current, 0.0, p0, kUp);
  for (double at : {0.0, -1.0, -1e-9}) {
    axisTableEvaluate(t.get(), 9.0);  // move away from the start first
    EXPECT_EQ(axisTableEvaluate(t.get(), at), 0) << at;
    expectStation(t->current, 0.0, p0, kUp);
  }
  for (double at : {17.0, 17.0 + 1e-9, 100.0}) {
    EXPECT_EQ(axisTableEvaluate(t.get(), at), 0) << at;
    expectStation(t->current, 17.0, p2, kSide);
  }
}

// Inside: the point on the polyline at chord length t, and an axis on the great circle from the start to
// the end axis, its angle from the start the share t / 17 of the whole.
TEST(AxisTable, InsideInterpolatesPointAndAxis) {
  struct Case {
    double t;
    double point[3];
  };
  const Case cases[] = {{1e-4, {0.6e-4, 0.8e-4, 0}}, {2.5, {1.5, 2, 0}}, {5, {3, 4, 0}},
                        {5 + 2e-5, {3, 4, 2e-5}},    {11, {3, 4, 6}},    {16.99, {3, 4, 11.99}}};
  const double gamma = angleBetween(kUp, kSide);
  AxisTablePtr t = Table{}.make(kUp, kSide);
  ASSERT_TRUE(t);
  for (const Case& c : cases) {
    SCOPED_TRACE("t = " + std::to_string(c.t));
    ASSERT_EQ(axisTableEvaluate(t.get(), c.t), 1);
    EXPECT_EQ(t->current.value, c.t);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t->current.point[k], c.point[k], 1e-12);
    const double* axis = t->current.normal;
    EXPECT_NEAR(vec3Length(axis), 1.0, 1e-12);
    const double fromStart = angleBetween(kUp, axis), toEnd = angleBetween(axis, kSide);
    EXPECT_NEAR(fromStart + toEnd, gamma, 1e-9);
    EXPECT_NEAR(fromStart, gamma * c.t / 17.0, 1e-9);
  }
}

// Equal axes stay; antiparallel ones (one a rounding step past -1) keep the start axis rather than turning
// into a NaN.
TEST(AxisTable, DegenerateAxisPairsKeepTheStartAxis) {
  const double up2[3] = {0, 0, 1};
  const double a[3] = {0.6, 0.8, 0.0};
  const double b[3] = {-0.6, -0.8, -1e-17};
  const double down[3] = {0, 0, -1.0000000000000002};
  struct Case {
    const char* name;
    const double* start;
    const double* end;
  } cases[] = {{"equal", kUp, up2}, {"antiparallel", kUp, down}, {"antiparallel in plan", a, b}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AxisTablePtr t = Table{}.make(c.start, c.end);
    ASSERT_TRUE(t);
    for (double at : {0.5, 8.5, 16.0}) {
      ASSERT_EQ(axisTableEvaluate(t.get(), at), 1);
      for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isfinite(t->current.normal[k]));
        EXPECT_NEAR(t->current.normal[k], c.start[k], 1e-12);
      }
    }
  }
}

TEST(AxisTable, ShortTables) {
  // One point: no inside, every t lands on an end station.
  const double xy1[2] = {1, 2}, z1[1] = {3};
  AxisTablePtr one(axisTableCreate(kUp, kSide, xy1, z1, 1));
  ASSERT_TRUE(one);
  for (double at : {-1.0, 0.0, 0.5}) EXPECT_EQ(axisTableEvaluate(one.get(), at), 0) << at;
  // Shorter than the tolerance: strictly between its ends it has no usable span.
  const double xy2[4] = {0, 0, 4e-6, 0}, z2[2] = {0, 3e-6};
  AxisTablePtr tiny(axisTableCreate(kUp, kSide, xy2, z2, 2));
  ASSERT_TRUE(tiny);
  EXPECT_EQ(axisTableEvaluate(tiny.get(), 2e-6), -1);
  EXPECT_EQ(axisTableEvaluate(tiny.get(), 5e-6), 0);
}

TEST(AxisTable, CreationFailures) {
  Table tb;
  EXPECT_EQ(axisTableCreate(kUp, kSide, tb.xy.data(), tb.z.data(), 0), nullptr);
  EXPECT_EQ(axisTableCreate(kUp, kSide, nullptr, tb.z.data(), 3), nullptr);
  for (int i = 0;; ++i) {
    test::RefusedAllocation refuse(i);
    AxisTablePtr t = tb.make(kUp, kSide);
    if (!test::RefusedAllocation::reached()) {
      EXPECT_TRUE(t);
      break;
    }
    EXPECT_FALSE(t) << "allocation " << i;
  }
  axisTableFree(nullptr);
}

}  // namespace
}  // namespace kx
