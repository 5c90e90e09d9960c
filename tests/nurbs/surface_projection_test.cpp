#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "nurbs/surface_deboor.h"
#include "nurbs/surface_deboor_internal.h"
#include "nurbs/surface_eval.h"
#include "tests/nurbs/rational_patch_fixture.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx {
namespace {

using Loop = std::vector<std::pair<double, double>>;

TrimLoop trimLoop(const Loop& points, int face = 0) {
  TrimLoop l;
  for (const auto& [u, v] : points) {
    l.points.push_back(u);
    l.points.push_back(v);
  }
  l.face = face;
  return l;
}

Loop square(double lo, double hi) { return {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}; }
Loop box(double u0, double v0, double u1, double v1) { return {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}; }

SurfaceRecord record(SurfaceRecordNet net, const std::vector<TrimLoop>& loops) {
  SurfaceRecord r;
  r.net = std::move(net);
  r.loops = loops;
  return r;
}

double l1(const double* a, const double* b) {
  return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

const double* point(const SurfaceProjection& p) { return &p.x; }

class Projection : public ::testing::Test {
 protected:
  void TearDown() override { setAbortCheck(nullptr); }
};

// A shape with its closest point and unit normal known in closed form, over the knot range [0, 1]
// and trimmed by the domain's square.
struct Shape {
  std::string name;
  std::function<SurfaceRecordNet()> make;
  // A point of the shape and its unit normal for fractions (a, b) of its extent.
  std::function<void(double a, double b, double* p, double* n)> sample;
};

std::vector<Shape> shapes() {
  const double r = 2.0;
  return {
      {"Plane", [] { return test::makePlane(1.0); },
       [](double a, double b, double* p, double* n) {
         p[0] = 3 * a, p[1] = 2 * b, p[2] = 0;
         n[0] = 0, n[1] = 0, n[2] = 1;
       }},
      {"QuarterCylinder", [r] { return test::makeQuarterCylinder(r, 2.0, 1.0); },
       [r](double a, double b, double* p, double* n) {
         const double t = a * (kPi / 2);
         n[0] = std::cos(t), n[1] = std::sin(t), n[2] = 0;
         p[0] = r * n[0], p[1] = r * n[1], p[2] = 2.0 * b;
       }},
      {"SphereOctant", [r] { return test::makeSphereOctant(r, 1.0); },
       [r](double a, double b, double* p, double* n) {
         const double t = a * (kPi / 2), f = b * (kPi / 2);
         n[0] = std::cos(f) * std::cos(t), n[1] = std::cos(f) * std::sin(t), n[2] = std::sin(f);
         vec3Scale(r, n, p);
       }},
  };
}

struct Case {
  Shape shape;
  double offset;  // along the normal
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.shape.name << " offset " << c.offset; }

class ProjectionFindsTheFoot : public Projection, public ::testing::WithParamInterface<Case> {};

// Dense samples of the surface and the largest distance between neighbours.
struct Samples {
  std::vector<double> points;
  double spacing = 0.0;
};

Samples denseSamples(const SurfaceRecordNet& net) {
  constexpr int kN = 301;
  Samples s;
  s.points.resize(3 * kN * kN);
  for (int i = 0; i < kN; ++i)
    for (int j = 0; j < kN; ++j)
      nurbsSurfaceEval(net, static_cast<double>(i) / (kN - 1), static_cast<double>(j) / (kN - 1),
                       &s.points[3 * (i * kN + j)]);
  for (int i = 0; i + 1 < kN; ++i)
    for (int j = 0; j + 1 < kN; ++j) {
      const double* p = &s.points[3 * (i * kN + j)];
      s.spacing = std::fmax(s.spacing, vec3Distance(p, &s.points[3 * ((i + 1) * kN + j)]));
      s.spacing = std::fmax(s.spacing, vec3Distance(p, &s.points[3 * (i * kN + j + 1)]));
    }
  return s;
}

double bruteDistance(const Samples& s, const double* target) {
  double best = std::numeric_limits<double>::max();
  for (std::size_t k = 0; k < s.points.size(); k += 3) best = std::fmin(best, vec3Distance(&s.points[k], target));
  return best;
}

// Targets on the surface or 0.05 off along its normal go to the closed-form foot point.
TEST_P(ProjectionFindsTheFoot, FromTheGridAndFromAStart) {
  const Case& c = GetParam();
  const SurfaceRecord rec = record(c.shape.make(), {trimLoop(square(0, 1))});
  const Samples samples = denseSamples(rec.net);
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> frac(0.15, 0.85);
  for (int trial = 0; trial < 20; ++trial) {
    double foot[3], normal[3], target[3];
    c.shape.sample(frac(rng), frac(rng), foot, normal);
    vec3AddScaled(foot, c.offset, normal, target);
    SCOPED_TRACE("target " + std::to_string(target[0]) + " " + std::to_string(target[1]) + " " +
                 std::to_string(target[2]));
    SurfaceProjection res;
    ASSERT_EQ(nurbsSurfaceProjectPoint(&rec, nullptr, target, &res), 1);
    if (c.offset == 0.0) {
      EXPECT_LT(l1(point(res), target), 0.001);
    } else {
      EXPECT_LT(l1(point(res), target), 0.09);
      EXPECT_LT(vec3Distance(point(res), foot), 0.002);
    }
    // The point is the surface's at the parameters found.
    double at[3];
    ASSERT_EQ(nurbsSurfaceEval(rec.net, res.u, res.v, at), 1);
    EXPECT_LT(vec3Distance(at, point(res)), 1e-9);
    EXPECT_NEAR(vec3Distance(point(res), target), bruteDistance(samples, target), samples.spacing);
    // The same call gives the same bits.
    SurfaceProjection again;
    ASSERT_EQ(nurbsSurfaceProjectPoint(&rec, nullptr, target, &again), 1);
    EXPECT_EQ(std::memcmp(&res, &again, sizeof res), 0);
    // From a start in the middle of the domain the iteration ends at the same foot.
    SurfaceProjection start{0.5, 0.5, 0, 0, 0}, fromStart;
    nurbsSurfacePoint(rec.net, 0.5, 0.5, &start.x);
    ASSERT_EQ(nurbsSurfaceProjectPoint(&rec, &start, target, &fromStart), 1);
    EXPECT_LT(vec3Distance(point(fromStart), foot), c.offset == 0.0 ? 0.001 : 0.002);
  }
}

std::vector<Case> footCases() {
  std::vector<Case> cases;
  for (const Shape& s : shapes())
    for (double off : {0.0, 0.05, -0.05}) cases.push_back({s, off});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, ProjectionFindsTheFoot, ::testing::ValuesIn(footCases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           const double o = i.param.offset;
                           return i.param.shape.name + (o == 0.0 ? "On" : o > 0 ? "Above" : "Below");
                         });

// The iteration only settles within about 0.09 of the surface: 0.2 away nothing is found, and the
// result is left alone.
TEST_F(Projection, FarTargetsAreNotFound) {
  for (const Shape& s : shapes())
    for (double off : {0.2, -0.2}) {
      const SurfaceRecord rec = record(s.make(), {trimLoop(square(0, 1))});
      double foot[3], normal[3], target[3];
      s.sample(0.4, 0.6, foot, normal);
      vec3AddScaled(foot, off, normal, target);
      SurfaceProjection res{-7, -7, -7, -7, -7};
      EXPECT_EQ(nurbsSurfaceProjectPoint(&rec, nullptr, target, &res), 0) << s.name << " " << off;
      EXPECT_EQ(res.u, -7.0);
      EXPECT_EQ(res.x, -7.0);
    }
}

struct TrimCase {
  const char* name;
  std::vector<TrimLoop> loops;
  ProjectionMode mode;
  double tu, tv;  // the target's parameters on the plane
  int result;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class ProjectionTrim : public Projection, public ::testing::WithParamInterface<TrimCase> {};

// Every case converges (the plane's target lies on it); the trim test decides, and the result is
// written whatever it says.
TEST_P(ProjectionTrim, DecidesAcceptance) {
  const TrimCase& c = GetParam();
  const SurfaceRecord rec = record(test::makePlane(1.0), c.loops);
  const double target[3] = {3 * c.tu, 2 * c.tv, 0};
  SurfaceProjection res{-7, -7, -7, -7, -7};
  EXPECT_EQ(nurbsSurfaceProjectPoint(&rec, nullptr, target, &res, c.mode), c.result);
  EXPECT_NEAR(res.u, c.tu, 1e-3);
  EXPECT_NEAR(res.v, c.tv, 1e-3);
}

const TrimLoop kInner = trimLoop(square(0.2, 0.8));

INSTANTIATE_TEST_SUITE_P(
    Table, ProjectionTrim,
    ::testing::Values(
        TrimCase{"inside", {kInner}, ProjectionMode::kNormalSearch, 0.5, 0.5, 1},
        TrimCase{"outside_in_u_within_slack", {kInner}, ProjectionMode::kNormalSearch, 0.806, 0.5, 1},
        TrimCase{"outside_in_v_within_slack", {kInner}, ProjectionMode::kNormalSearch, 0.5, 0.194, 1},
        TrimCase{"outside_beyond_slack", {kInner}, ProjectionMode::kNormalSearch, 0.85, 0.5, 0},
        TrimCase{"outside_diagonally", {kInner}, ProjectionMode::kNormalSearch, 0.807, 0.807, 0},
        TrimCase{"outside_dense_mode_has_no_test", {kInner}, ProjectionMode::kDenseSearch, 0.85, 0.5, 1},
        TrimCase{"triangle_inside",
                 {trimLoop({{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}})},
                 ProjectionMode::kNormalSearch,
                 0.3,
                 0.3,
                 1},
        TrimCase{"triangle_beyond_hypotenuse",
                 {trimLoop({{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}})},
                 ProjectionMode::kNormalSearch,
                 0.6,
                 0.6,
                 0},
        TrimCase{"face_with_hole",
                 {trimLoop(square(0, 1)), trimLoop(square(0.6, 0.7))},
                 ProjectionMode::kNormalSearch,
                 0.3,
                 0.3,
                 0},
        TrimCase{"face_with_hole_dense",
                 {trimLoop(square(0, 1)), trimLoop(square(0.6, 0.7))},
                 ProjectionMode::kDenseSearch,
                 0.3,
                 0.3,
                 1},
        TrimCase{"two_faces",
                 {trimLoop(box(0, 0, 0.5, 1), 0), trimLoop(box(0.5, 0, 1, 1), 1)},
                 ProjectionMode::kNormalSearch,
                 0.3,
                 0.3,
                 0},
        TrimCase{"two_faces_dense",
                 {trimLoop(box(0, 0, 0.5, 1), 0), trimLoop(box(0.5, 0, 1, 1), 1)},
                 ProjectionMode::kDenseSearch,
                 0.3,
                 0.3,
                 1},
        TrimCase{"no_loops", {}, ProjectionMode::kNormalSearch, 0.3, 0.6, 0},
        TrimCase{"no_loops_dense", {}, ProjectionMode::kDenseSearch, 0.3, 0.6, 1},
        TrimCase{"loop_of_two_points", {trimLoop({{0, 0}, {1, 1}})}, ProjectionMode::kNormalSearch, 0.3, 0.6, 0}),
    [](const ::testing::TestParamInfo<TrimCase>& i) { return std::string(i.param.name); });

// The crossing test on its own: a concave loop, points on either side of each edge.
TEST(TrimLoopContainsPoint, ConcaveLoop) {
  // An L: the unit square without its upper right quarter.
  SurfaceRecord rec =
      record(test::makePlane(1.0), {trimLoop({{0, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}})});
  const struct {
    double u, v;
    int inside;
  } cases[] = {{0.25, 0.25, 1}, {0.75, 0.25, 1}, {0.25, 0.75, 1}, {0.75, 0.75, 0}, {1.1, 0.25, 0},
               {-0.1, 0.25, 0}, {0.25, -0.1, 0}, {0.25, 1.1, 0},  {0.49, 0.9, 1},  {0.51, 0.9, 0}};
  for (const auto& c : cases) EXPECT_EQ(deboor::trimLoopContainsPoint(c.u, c.v, rec), c.inside) << c.u << ", " << c.v;
  // Orientation does not matter.
  std::vector<double>& p = rec.loops[0].points;
  std::vector<double> reversed;
  for (std::size_t k = p.size(); k >= 2; k -= 2) {
    reversed.push_back(p[k - 2]);
    reversed.push_back(p[k - 1]);
  }
  p = reversed;
  for (const auto& c : cases) EXPECT_EQ(deboor::trimLoopContainsPoint(c.u, c.v, rec), c.inside);
}

struct GridCase {
  const char* name;
  std::vector<TrimLoop> loops;
  ProjectionMode mode;
  double tu, tv;        // target parameters on the plane
  double wantU, wantV;  // the nearest sample
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class StartGrid : public Projection, public ::testing::WithParamInterface<GridCase> {};

// The bilinear plane has (2 + 2) samples per direction in the normal mode, 12 in the dense one,
// 0.01 inside the first loop's box or, without loops, the knot domain.
TEST_P(StartGrid, TakesTheNearestSample) {
  const GridCase& c = GetParam();
  const SurfaceRecord rec = record(test::makePlane(1.0), c.loops);
  const double target[3] = {3 * c.tu, 2 * c.tv, 0.3};
  deboor::DeBoorWork work;
  SurfaceProjection res;
  ASSERT_EQ(deboor::surfaceProjectStartGrid(work, rec, target, &res, c.mode), 1);
  EXPECT_NEAR(res.u, c.wantU, 1e-12);
  EXPECT_NEAR(res.v, c.wantV, 1e-12);
  EXPECT_NEAR(res.x, 3 * c.wantU, 1e-12);
  EXPECT_NEAR(res.y, 2 * c.wantV, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartGrid,
    ::testing::Values(GridCase{"normal",
                               {trimLoop(square(0, 1))},
                               ProjectionMode::kNormalSearch,
                               0.35,
                               0.8,
                               0.01 + 0.98 / 3,
                               0.01 + 2 * 0.98 / 3},
                      GridCase{"dense",
                               {trimLoop(square(0, 1))},
                               ProjectionMode::kDenseSearch,
                               0.35,
                               0.8,
                               0.01 + 4 * 0.98 / 11,
                               0.01 + 9 * 0.98 / 11},
                      GridCase{"first_loop_box",
                               {trimLoop(box(0.2, 0.1, 0.6, 0.9)), trimLoop(square(0, 1))},
                               ProjectionMode::kNormalSearch,
                               0.0,
                               1.0,
                               0.21,
                               0.89},
                      GridCase{"no_loops_knot_domain", {}, ProjectionMode::kNormalSearch, 1.0, 0.0, 0.99, 0.01}),
    [](const ::testing::TestParamInfo<GridCase>& i) { return std::string(i.param.name); });

// The mode is each call's own: threads projecting in both modes at once answer as each mode does
// alone (a target outside the loop is refused by the normal search only).
TEST_F(Projection, ConcurrentCallsKeepTheirModes) {
  const SurfaceRecord rec = record(test::makePlane(1.0), {trimLoop(square(0.2, 0.8))});
  const double target[3] = {3 * 0.85, 2 * 0.5, 0};
  SurfaceProjection res;
  const int normal = nurbsSurfaceProjectPoint(&rec, nullptr, target, &res, ProjectionMode::kNormalSearch);
  const int dense = nurbsSurfaceProjectPoint(&rec, nullptr, target, &res, ProjectionMode::kDenseSearch);
  ASSERT_EQ(normal, 0);
  ASSERT_EQ(dense, 1);
  const int n = 400;
  std::vector<int> got(n, -9);
#pragma omp parallel for num_threads(8) schedule(static, 1)
  for (int i = 0; i < n; ++i) {
    SurfaceProjection r;
    got[static_cast<std::size_t>(i)] = nurbsSurfaceProjectPoint(
        &rec, nullptr, target, &r, i % 2 ? ProjectionMode::kDenseSearch : ProjectionMode::kNormalSearch);
  }
  for (int i = 0; i < n; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i % 2 ? dense : normal) << i;
}

TEST_F(Projection, HostStopGivesMinusOne) {
  const SurfaceRecord rec = record(test::makePlane(1.0), {trimLoop(square(0, 1))});
  const double target[3] = {1, 1, 0};
  SurfaceProjection res;
  setAbortCheck([] { return 1; });
  EXPECT_EQ(nurbsSurfaceProjectPoint(&rec, nullptr, target, &res), -1);
  SurfaceProjection start{0.3, 0.5, 0.9, 1, 0};
  EXPECT_EQ(nurbsSurfaceProjectPoint(&rec, &start, target, &res), -1);
  setAbortCheck(nullptr);
  EXPECT_EQ(nurbsSurfaceProjectPoint(&rec, nullptr, target, &res), 1);
}

// Degenerate tangents end the iteration with 0; no non-finite parameter is ever evaluated.
TEST_F(Projection, DegenerateTangentsEndWithZero) {
  // Both rows equal: a segment, Su vanishes everywhere.
  const SurfaceRecord flat =
      record(test::makeBilinear(1.0, {{0, 0, 0}, {0, 0, 0}, {0, 2, 0}, {0, 2, 0}}), {trimLoop(square(0, 1))});
  const double onIt[3] = {0, 1, 0};
  SurfaceProjection res{-7, -7, -7, -7, -7};
  EXPECT_EQ(nurbsSurfaceProjectPoint(&flat, nullptr, onIt, &res), 0);
  EXPECT_EQ(res.u, -7.0);
  // Next to the sphere's pole, where the rows meet: whatever the outcome, only finite numbers.
  const SurfaceRecord sphere = record(test::makeSphereOctant(2.0, 1.0), {trimLoop(square(0, 1))});
  const double targets[2][3] = {{0.001, 0.001, 2.0}, {0.0, 0.0, 2.03}};
  for (const double* t : targets) {
    SurfaceProjection near{0, 0, 0, 0, 0};
    const int rc = nurbsSurfaceProjectPoint(&sphere, nullptr, t, &near);
    EXPECT_GE(rc, 0);
    for (double x : {near.u, near.v, near.x, near.y, near.z}) EXPECT_TRUE(std::isfinite(x));
    SurfaceProjection pole{1.0, 0.5, 0, 0, 2.0};
    EXPECT_GE(nurbsSurfaceProjectPoint(&sphere, &pole, t, &near), 0);
    for (double x : {near.u, near.v, near.x, near.y, near.z}) EXPECT_TRUE(std::isfinite(x));
  }
}

TEST_F(Projection, MissingArgumentsGiveZero) {
  const SurfaceRecord rec = record(test::makePlane(1.0), {trimLoop(square(0, 1))});
  const double target[3] = {1, 1, 0};
  const double nan3[3] = {std::nan(""), 1, 0};
  SurfaceProjection res;
  EXPECT_EQ(nurbsSurfaceProjectPoint(nullptr, nullptr, target, &res), 0);
  EXPECT_EQ(nurbsSurfaceProjectPoint(&rec, nullptr, nullptr, &res), 0);
  EXPECT_EQ(nurbsSurfaceProjectPoint(&rec, nullptr, target, nullptr), 0);
  EXPECT_EQ(nurbsSurfaceProjectPoint(&rec, nullptr, nan3, &res), 0);
  SurfaceProjection badStart{std::nan(""), 0.5, 0, 0, 0};
  EXPECT_EQ(nurbsSurfaceProjectPoint(&rec, &badStart, target, &res), 0);
}

// Order 50 cannot be evaluated: without a start the start search fails (-1), from a start the first
// step does (0).
TEST_F(Projection, UnevaluableRecordFailsTheStartSearch) {
  const SurfaceRecord rec = record(test::makeNet(50, 2, 50, 2, 1.0), {trimLoop(square(0, 1))});
  const double target[3] = {0, 0, 0};
  SurfaceProjection res, start{0.5, 0.5, 0, 0, 0};
  EXPECT_EQ(nurbsSurfaceProjectPoint(&rec, nullptr, target, &res), -1);
  EXPECT_EQ(nurbsSurfaceProjectPoint(&rec, &start, target, &res), 0);
}

// The rational patch over [-1, 2] x [10, 12]: targets just beyond each side (within the band the
// iteration settles in) are projected onto the side, never to parameters outside the domain,
// where the evaluators would only give the clamped point.
TEST_F(Projection, StaysInsideTheDomain) {
  const test::RationalPatchFixture f = test::rationalPatchFixture();
  const double lo[2] = {f.net.knotsU.front(), f.net.knotsV.front()};
  const double hi[2] = {f.net.knotsU.back(), f.net.knotsV.back()};
  const SurfaceRecord rec = record(f.net, {trimLoop(box(lo[0], lo[1], hi[0], hi[1]))});
  int found = 0;
  for (int side = 0; side < 4; ++side)
    for (int k = 1; k < 20; ++k)
      for (const double out : {0.002, 0.01, 0.03}) {
        // On side `side` at fraction k / 20 along it, moved `out` outwards along the tangent.
        const int dir = side % 2;  // 0: a u side (u fixed), 1: a v side
        const bool high = side >= 2;
        double uv[2];
        uv[dir] = high ? hi[dir] : lo[dir];
        uv[1 - dir] = lo[1 - dir] + (hi[1 - dir] - lo[1 - dir]) * k / 20.0;
        double p[3], su[3], sv[3];
        ASSERT_EQ(nurbsSurfacePoint(rec.net, uv[0], uv[1], p), 1);
        ASSERT_EQ(nurbsSurfaceTangentsNormal(rec.net, uv[0], uv[1], su, sv, nullptr), 1);
        double* t = dir == 0 ? su : sv;
        const double len = vec3Length(t);
        double target[3];
        vec3AddScaled(p, (high ? out : -out) / len, t, target);
        SurfaceProjection res{-7, -7, -7, -7, -7};
        const int rc = nurbsSurfaceProjectPoint(&rec, nullptr, target, &res);
        ASSERT_GE(rc, 0);
        if (res.u == -7.0) continue;
        ++found;
        SCOPED_TRACE("side " + std::to_string(side) + " at " + std::to_string(k) + " out " + std::to_string(out));
        EXPECT_GE(res.u, lo[0]);
        EXPECT_LE(res.u, hi[0]);
        EXPECT_GE(res.v, lo[1]);
        EXPECT_LE(res.v, hi[1]);
        // The point is the surface's at the parameters found.
        double at[3];
        ASSERT_EQ(nurbsSurfacePoint(rec.net, res.u, res.v, at), 1);
        EXPECT_LT(vec3Distance(at, point(res)), 1e-9);
      }
  EXPECT_GT(found, 100);
}

}  // namespace
}  // namespace kx
