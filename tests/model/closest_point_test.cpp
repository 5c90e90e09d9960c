/*
 * Tests the closest-point searches of a surface against answers found independently: closed forms
 * on planes, cylinders and spheres, dense sampling refined by descent, a fixture of rational-patch
 * points with known distances, and plain loops over every patch or grid element that the pruned
 * searches must match value for value. Surfaces come from records built by the fixtures, and some
 * are wrapped to count or fail evaluations. Trims are attached from polygons in span parameters.
 * The trim vertex data a search needs are either prepared by the caller, who later releases them,
 * or prepared and released inside one search; several tests read the kGeoTrimEvaluated bit to tell
 * which. Parallel callers prepare the data first, pass one EvalRequest per thread, and must get
 * bit for bit the answers of a serial loop.
 */
#include "model/closest_point.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geom/box.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "model/nurbs_surface.h"
#include "model/spatial_grid.h"
#include "model/surface_element.h"
#include "tests/model/closest_point_fixtures.h"
#include "tests/model/surface_from_record.h"
#include "tests/nurbs/rational_patch_fixture.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx {
namespace {

using test::CountingNurbs;
using test::densestDistSq;

// Degrees to radians, used for the sampling angles below: for example 87 * kDeg is about 1.518.
constexpr double kDeg = kPi / 180.0;

// Best answer of a plain loop. Code 0 means nothing found yet, so the first positive result is
// taken whatever its distance, and later ones only if strictly nearer.
struct Best {
  ClosestPointResult result;
  int code = 0;
};

// A result filled with a value no search writes, to see that a miss leaves it alone.
ClosestPointResult sentinel() {
  ClosestPointResult r;
  for (double& v : r.values) v = -777.0;
  return r;
}

// Compares exactly with the sentinel, so a search that writes any slot, even with a partial
// result, fails this check.
bool untouched(const ClosestPointResult& r) {
  for (const double v : r.values)
    if (v != -777.0) return false;
  return true;
}

// --- Newton iteration in a patch ----------------------------------------------------------------

TEST(ClosestPointPatch, PlaneFootFromEveryStart) {
  auto s = test::surfaceFromRecord(test::makePlane(1.0));  // [0, 3] x [0, 2], Su = (3, 0, 0), Sv = (0, 2, 0)
  // The point is 2.5 above the plane. With Su = (3, 0, 0) and Sv = (0, 2, 0), its foot at x = 1.2,
  // y = 0.7 lies at u = 1.2 / 3 = 0.4 and v = 0.7 / 2 = 0.35, as checked below.
  const double p[3] = {1.2, 0.7, 2.5};
  // Corner, interior and edge starts of the patch must all converge to the same foot.
  const double starts[4][2] = {{0.5, 0.5}, {0.0, 0.0}, {1.0, 1.0}, {0.1, 0.9}};
  const std::int32_t patch[2] = {0, 0};
  for (const auto& st : starts) {
    ClosestPointResult r;
    ASSERT_EQ(s->projectInPatch(nullptr, patch, st, p, &r), kClosestFound) << st[0] << ", " << st[1];
    EXPECT_NEAR(r.distSq(), 2.5 * 2.5, 1e-12);
    EXPECT_NEAR(r.uv()[0], 0.4, 1e-9);
    EXPECT_NEAR(r.uv()[1], 0.35, 1e-9);
    EXPECT_NEAR(r.point()[0], 1.2, 1e-9);
    EXPECT_NEAR(r.point()[1], 0.7, 1e-9);
    // The interior normal is Su x Sv as evaluated: length 3 * 2 along +z.
    EXPECT_NEAR(r.normal()[2], 6.0, 1e-9);
    EXPECT_NEAR(std::hypot(r.normal()[0], r.normal()[1]), 0.0, 1e-12);
  }
  ClosestPointResult r = sentinel();
  // A start with u = 1.2 lies beyond every start accepted above, and index (1, 0) names no patch.
  // Both calls return kClosestFailed and leave the sentinel as it was.
  const double outside[2] = {1.2, 0.5};
  EXPECT_EQ(s->projectInPatch(nullptr, patch, outside, p, &r), kClosestFailed);
  const std::int32_t noPatch[2] = {1, 0};
  EXPECT_EQ(s->projectInPatch(nullptr, noPatch, nullptr, p, &r), kClosestFailed);
  EXPECT_TRUE(untouched(r));
}

TEST(ClosestPointPatch, AboveTheCentreConvergesAtOnce) {
  auto s = test::surfaceFromRecord<CountingNurbs>(test::makePlane(1.0));
  // (1.5, 1.0) maps to u = 1.5 / 3 = 0.5 and v = 1.0 / 2 = 0.5, the centre of the unit rectangle,
  // so the foot is 4 below at squared distance 16.
  const double p[3] = {1.5, 1.0, -4.0};
  const double rect[4] = {0, 0, 1, 1};
  ClosestPointResult r;
  ASSERT_EQ(s->projectInRectangle(nullptr, rect, nullptr, p, &r), kClosestFound);
  EXPECT_DOUBLE_EQ(r.distSq(), 16.0);
  EXPECT_DOUBLE_EQ(r.uv()[0], 0.5);
  EXPECT_DOUBLE_EQ(r.uv()[1], 0.5);
  // Evaluations taken with no start given; the run from the corner must take more than this.
  const int oneStep = s->calls;
  // From a corner the first step reaches the foot and a second one confirms it.
  s->calls = 0;
  const double corner[2] = {0.0, 0.0};
  ASSERT_EQ(s->projectInRectangle(nullptr, rect, corner, p, &r), kClosestFound);
  EXPECT_GT(s->calls, oneStep);
  EXPECT_DOUBLE_EQ(r.distSq(), 16.0);
}

TEST(ClosestPointPatch, BeyondTheUEdgeThePatchMissesAndTheBoundaryFinds) {
  auto s = test::surfaceFromRecord(test::makePlane(1.0));
  // x = 3.5 is 0.5 past the u = 1 edge at x = 3, and the point is 1 above, so the edge foot is at
  // squared distance 0.25 + 1 = 1.25. The patch search itself reports none rather than failure.
  const double p[3] = {3.5, 1.2, 1.0};
  const std::int32_t patch[2] = {0, 0};
  ClosestPointResult r = sentinel();
  EXPECT_EQ(s->projectInPatch(nullptr, patch, nullptr, p, &r), kClosestNone);
  EXPECT_TRUE(untouched(r));
  ASSERT_EQ(s->closestOnBoundary(nullptr, p, &r), kClosestFound);
  EXPECT_NEAR(r.distSq(), 0.25 + 1.0, 1e-12);
  // Exactly 1.0: the foot sits on the u edge, not near it.
  EXPECT_DOUBLE_EQ(r.uv()[0], 1.0);
  EXPECT_NEAR(r.point()[1], 1.2, 1e-9);
  EXPECT_NEAR(vec3Length(r.normal()), 1.0, 1e-12);  // edge results carry the unit normal
  ClosestPointResult best;
  // The full search picks up the boundary answer and reports the same 1.25.
  ASSERT_EQ(s->closestPoint(nullptr, p, &best), kClosestFound);
  EXPECT_NEAR(best.distSq(), 1.25, 1e-12);
}

TEST(ClosestPointPatch, BoundFarFromEveryBoxEvaluatesNothing) {
  auto s = test::surfaceFromRecord<CountingNurbs>(test::makePlane(1.0));
  const double p[3] = {1.5, 1.0, 2.0};  // 2 above the flat box
  // Bounds are squared distances, as the grid tests show. The point is 2 from the plane, and 4
  // exceeds 1, so no patch is tried and not one evaluation happens.
  const double bound = 1.0;
  ClosestPointResult r = sentinel();
  EXPECT_EQ(s->closestPoint(&bound, p, &r), kClosestNone);
  EXPECT_EQ(s->calls, 0);
  EXPECT_TRUE(untouched(r));
  // 4.5 exceeds 4 and admits the foot at squared distance 4.
  const double wide = 4.5;
  EXPECT_EQ(s->closestPoint(&wide, p, &r), kClosestFound);
  EXPECT_GT(s->calls, 0);
  EXPECT_NEAR(r.distSq(), 4.0, 1e-12);
  const double tight = 3.9;  // the box is within reach, the surface is not
  // 3.9 falls short of the foot's 4, so the search must report none even though it evaluates.
  EXPECT_EQ(s->closestPoint(&tight, p, &r), kClosestNone);
}

// --- trims ------------------------------------------------------------------------------------------

TEST(ClosestPointTrim, PointAboveAHoleLandsOnItsBoundary) {
  // A 4 x 4 grid of bilinear patches, so span parameter s maps to 10 s in x or y.
  auto s = test::planeGrid(4, 10.0);  // x = 10 u, y = 10 v
  // An outer square over the whole domain and a hole of span parameters [1.5, 2.5]², which is x
  // and y in [15, 25]; under even-odd the hole is outside the region.
  test::trimWith(*s, {{0, 0, 4, 0, 4, 4, 0, 4}, {1.5, 1.5, 2.5, 1.5, 2.5, 2.5, 1.5, 2.5}});
  struct Case {
    double x, y, h, edgeDist;
  };
  // Worked case {17, 21, 3, 2}: u = 1.7 and v = 2.1 lie in the hole, the nearest hole edge is u =
  // 1.5 at x = 15, which is 2 away, and the point is 3 up. That gives 9 + 4 = 13. The other cases
  // meet the edges v = 2.5, u = 2.5 and v = 1.5 in the same way.
  const Case cases[] = {{17, 21, 3, 2}, {20, 24, 1, 1}, {23.5, 19, 2, 1.5}, {19.9, 16, 0.5, 1}};
  for (const Case& c : cases) {
    const double p[3] = {c.x, c.y, c.h};
    ClosestPointResult r;
    ASSERT_EQ(s->closestPoint(nullptr, p, &r), kClosestFound) << c.x << ", " << c.y;
    EXPECT_NEAR(r.distSq(), c.h * c.h + c.edgeDist * c.edgeDist, 1e-9) << c.x << ", " << c.y;
    // On the hole's boundary: the square of half-width 0.5 about (2, 2).
    EXPECT_NEAR(std::max(std::fabs(r.uv()[0] - 2.0), std::fabs(r.uv()[1] - 2.0)), 0.5, 1e-12);
    ClosestPointResult patches;
    // The patch search may find nothing (code 0); when it does find a foot, that foot must respect
    // the trim.
    const int code = s->closestOnAllPatches(nullptr, p, &patches);
    ASSERT_GE(code, 0);
    if (code > 0) {
      EXPECT_NE(s->trimRegion()->classifyPoint(patches.uv()), -1) << "never inside the hole";
    }
  }
  // The search prepared and released the trim vertex data itself.
  EXPECT_EQ(s->stateWord() & kGeoTrimEvaluated, 0u);
  // Nothing was prepared by the caller, so the release returns 0.
  EXPECT_EQ(s->releaseTrimVertexData(), 0);
}

// At a loop corner the chords of both edges reach the corner, but the arc leaving it bulges
// towards the point: only the neighbour's Newton search finds the nearer point. Every start of
// the loop is tried, so that whatever order the edges take, the corner is met from either side.
TEST(ClosestPointTrim, AtALoopVertexTheNeighbourEdgeIsTried) {
  // The trim square runs from 0.1 to 0.9 in both span parameters.
  const double loop[4][2] = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};
  const double radius = 10.0, height = 10.0;
  // Each rotation of the loop's first vertex builds a fresh surface, so the edges are listed in a
  // different order each time.
  for (int first = 0; first < 4; ++first) {
    auto s = test::surfaceFromRecord(test::makeQuarterCylinder(radius, height, 1.0));
    std::vector<double> pts;
    for (int k = 0; k < 4; ++k) {
      pts.push_back(loop[(first + k) % 4][0]);
      pts.push_back(loop[(first + k) % 4][1]);
    }
    test::trimWith(*s, {pts});
    // Both lower corners: at u = 0.1 the arc starts, at u = 0.9 it ends.
    for (const double cornerU : {0.1, 0.9}) {
      EvalRequest req;
      const double corner[2] = {cornerU, 0.1};
      ASSERT_GE(s->evaluateAt(req, kEvalPoint, 0, corner), 0);
      const double* c = req.result(1, 3);
      // The angle is moved 2 degrees along the arc from the corner: +2 at u = 0.1 and -2 at u =
      // 0.9. This is the side the expected foot, on the arc at the point's own angle, requires.
      const double angle = std::atan2(c[1], c[0]) + (cornerU < 0.5 ? 2.0 : -2.0) * kDeg;
      // The point is 1 beyond the radius and 0.4 below the corner's height. The foot on the lower
      // arc v = 0.1 is then at squared distance 1 + 0.16 = 1.16.
      const double h = 1.0, z = c[2] - 0.4;
      const double p[3] = {(radius + h) * std::cos(angle), (radius + h) * std::sin(angle), z};
      ClosestPointResult r;
      ASSERT_EQ(s->closestPoint(nullptr, p, &r), kClosestFound) << first << " " << cornerU;
      // The nearest point of the trimmed cylinder: on the lower arc at the point's angle.
      EXPECT_NEAR(r.distSq(), h * h + 0.4 * 0.4, 1e-9) << first << " " << cornerU;
      EXPECT_NEAR(r.uv()[1], 0.1, 1e-9);
      // The foot found is at least 0.01 nearer in squared distance than the corner, so a search
      // that stopped at the corner fails here.
      EXPECT_LT(r.distSq(), pointDistSq3(p, c) - 0.01);
    }
  }
}

TEST(ClosestPointTrim, PreparedDataStayUntilReleased) {
  auto s = test::planeGrid(2, 10.0);
  test::trimWith(*s, {{0, 0, 2, 0, 2, 2, 0, 2}});
  // Preparing sets kGeoTrimEvaluated and returns 4 here. A second call while the data are present
  // returns 0.
  ASSERT_EQ(s->prepareTrimVertexData(0x000F, 0), 4);
  EXPECT_NE(s->stateWord() & kGeoTrimEvaluated, 0u);
  EXPECT_EQ(s->prepareTrimVertexData(0x0002, 0), 0);  // already there
  // x = -1 is 1 outside the edge x = 0, and the point is 1 above, so the squared distance is 1 + 1
  // = 2.
  const double p[3] = {-1, 5, 1};
  ClosestPointResult r;
  ASSERT_EQ(s->closestPoint(nullptr, p, &r), kClosestFound);
  EXPECT_NEAR(r.distSq(), 2.0, 1e-12);
  EXPECT_NE(s->stateWord() & kGeoTrimEvaluated, 0u) << "data prepared by the caller stay";
  EXPECT_EQ(s->releaseTrimVertexData(), 4);
  EXPECT_EQ(s->stateWord() & kGeoTrimEvaluated, 0u);
  ASSERT_EQ(s->prepareTrimVertexData(0x0002, 0), 4);  // freed with the surface otherwise (LSan)
}

// The search without attached data visits the trim edges nearest first and evaluates their
// vertices on demand; it must choose the same edge as the full scan over prepared data.
TEST(ClosestPointTrim, OnDemandVerticesChooseAsThePreparedScan) {
  // A random bicubic, trimmed to its whole domain minus a quadrilateral hole.
  auto s = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
  const double u = s->spansU, v = s->spansV;
  test::trimWith(
      *s, {{0, 0, u, 0, u, v, 0, v}, {0.3 * u, 0.4 * v, 0.3 * u, 0.7 * v, 0.6 * u, 0.7 * v, 0.65 * u, 0.45 * v}});
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> pu(-0.2 * u, 1.2 * u), pv(-0.2 * v, 1.2 * v), h(-4.0, 4.0);
  EvalRequest er;
  for (int k = 0; k < 60; ++k) {
    // Draws range 20% past each side and are then clamped, so many points sit on sides and corners
    // of the domain.
    const double uv[2] = {std::clamp(pu(gen), 0.0, u), std::clamp(pv(gen), 0.0, v)};
    ASSERT_GE(s->evaluateAt(er, 0x0003, 0, uv), 0);
    double p[3];
    const double off = h(gen);
    // The point is moved off the surface by up to 4 along result 0, the normal slot of the
    // evaluation table.
    for (int a = 0; a < 3; ++a) p[a] = er.result(1, 3)[a] + off * er.result(0, 3)[a];
    ClosestPointResult lazy, full, lazyAll, fullAll;
    const int lazyCode = s->closestOnBoundary(nullptr, p, &lazy);
    const int lazyAllCode = s->closestPoint(nullptr, p, &lazyAll);
    // The on-demand searches must leave no prepared data behind.
    ASSERT_EQ(s->stateWord() & kGeoTrimEvaluated, 0u);
    // The same queries over prepared data; all values are then compared exactly, with no
    // tolerance.
    ASSERT_GT(s->prepareTrimVertexData(0x0002, 0), 0);
    const int fullCode = s->closestOnBoundary(nullptr, p, &full);
    const int fullAllCode = s->closestPoint(nullptr, p, &fullAll);
    s->releaseTrimVertexData();
    ASSERT_EQ(lazyCode, fullCode) << k;
    ASSERT_EQ(lazyAllCode, fullAllCode) << k;
    for (int a = 0; a < ClosestPointResult::kCount; ++a) {
      EXPECT_EQ(lazy.values[a], full.values[a]) << k << " value " << a;
      EXPECT_EQ(lazyAll.values[a], fullAll.values[a]) << k << " value " << a;
    }
  }
}

// --- independent answers -------------------------------------------------------------------------

struct Fixture {
  // Name used in failure messages.
  std::string name;
  std::unique_ptr<kx_SD3_nrb> surface;
  // A point near the surface and the distance to it in closed form (negative: not known).
  std::function<void(std::mt19937&, double*, double*)> sample;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  // Only the closed form |z| is claimed for the plane.
  out.push_back({"plane", test::surfaceFromRecord(test::makePlane(2.0)), [](std::mt19937& g, double* p, double* d) {
                   std::uniform_real_distribution<double> x(0.05, 2.95), y(0.05, 1.95), z(-3.0, 3.0);
                   p[0] = x(g), p[1] = y(g), p[2] = z(g);
                   *d = std::fabs(p[2]);
                 }});
  // Angles from 3 to 87 degrees and heights from 0.5 to 7.5 keep the foot inside the quarter
  // cylinder, so the distance is the radial offset |rad - 10|.
  out.push_back({"quarter cylinder", test::surfaceFromRecord(test::makeQuarterCylinder(10.0, 8.0, 1.0)),
                 [](std::mt19937& g, double* p, double* d) {
                   std::uniform_real_distribution<double> a(3 * kDeg, 87 * kDeg), r(7.0, 13.0), z(0.5, 7.5);
                   const double ang = a(g), rad = r(g);
                   p[0] = rad * std::cos(ang), p[1] = rad * std::sin(ang), p[2] = z(g);
                   *d = std::fabs(rad - 10.0);
                 }});
  // Latitude stops at 80 degrees, clear of the pole, which the degenerate test treats on its own;
  // the distance is |rad - 10|.
  out.push_back({"sphere octant", test::surfaceFromRecord(test::makeSphereOctant(10.0, 1.0)),
                 [](std::mt19937& g, double* p, double* d) {
                   std::uniform_real_distribution<double> a(5 * kDeg, 85 * kDeg), b(5 * kDeg, 80 * kDeg), r(7.0, 13.0);
                   const double lon = a(g), lat = b(g), rad = r(g);
                   p[0] = rad * std::cos(lat) * std::cos(lon), p[1] = rad * std::cos(lat) * std::sin(lon);
                   p[2] = rad * std::sin(lat);
                   *d = std::fabs(rad - 10.0);
                 }});
  auto wavy = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
  // The raw pointer is taken before the unique_ptr moves into the fixture. It stays valid as long
  // as the fixture list lives.
  kx_SD3_nrb* w = wavy.get();
  out.push_back({"wavy bicubic", std::move(wavy), [w](std::mt19937& g, double* p, double* d) {
                   std::uniform_real_distribution<double> u(0.0, w->spansU), v(0.0, w->spansV), h(-2.0, 2.0);
                   EvalRequest r;
                   const double uv[2] = {u(g), v(g)};
                   w->evaluateAt(r, 0x0003, 0, uv);
                   for (int k = 0; k < 3; ++k) p[k] = r.result(1, 3)[k] + h(g) * r.result(0, 3)[k];
                   *d = -1.0;
                 }});
  return out;
}

TEST(ClosestPointCrossCheck, ClosedFormsAndDenseSampling) {
  std::mt19937 gen(2024);
  for (Fixture& f : fixtures()) {
    for (int k = 0; k < 12; ++k) {
      double p[3], exact = 0.0;
      f.sample(gen, p, &exact);
      ClosestPointResult r;
      // Any code from kClosestFound upward counts as an answer here.
      ASSERT_GE(f.surface->closestPoint(nullptr, p, &r), kClosestFound) << f.name << " #" << k;
      const double found = std::sqrt(r.distSq());
      // The distance reported is that of the point reported.
      EXPECT_NEAR(found, std::sqrt(pointDistSq3(p, r.point())), 1e-8) << f.name << " #" << k;
      if (exact >= 0.0) {
        EXPECT_NEAR(found, exact, 1e-8) << f.name << " #" << k;
        // The foot lies along the normal of the closed form: orthogonal, radial.
        double n[3];
        vec3Sub(p, r.point(), n);
        // Below 1e-3 the vector from foot to point is too short to give a direction, so the normal
        // check is skipped.
        if (exact > 1e-3) {
          double unit[3];
          vec3Copy(unit, r.normal());
          vec3NormalizeTol(unit, 1e-12);
          // |(p - foot) · unit normal| equals the distance only when p - foot lies along the
          // normal.
          EXPECT_NEAR(std::fabs(vec3Dot(n, unit)), exact, 1e-6) << f.name << " #" << k;
        }
      }
      const double brute = std::sqrt(densestDistSq(*f.surface, p));
      // The search may beat the sampled reference but never lose to it by more than 1e-9.
      EXPECT_LE(found, brute + 1e-9) << f.name << " #" << k;
    }
  }
}

// --- the rational degree-5 x 3 patch -------------------------------------------------------------

// Each point of the fixture once lost its minimum: an edge Newton that oscillated and fell back to
// a span end, a clip that never reached the side, a slide along an inner side cut short, an edge
// search started past an interior minimum.
TEST(ClosestPointRationalPatch, FixturePointsGiveTheTrueMinimum) {
  // Points with known distances and knot parameters of their feet.
  const test::RationalPatchFixture f = test::rationalPatchFixture();
  auto s = test::surfaceFromRecord(f.net);
  for (const test::RationalPatchPoint& q : f.points) {
    ClosestPointResult r;
    ASSERT_GE(s->closestPoint(nullptr, q.p, &r), kClosestFound) << q.where;
    EXPECT_NEAR(std::sqrt(r.distSq()), q.distance, 1e-9) << q.where;
    EXPECT_NEAR(std::sqrt(pointDistSq3(q.p, r.point())), q.distance, 1e-9) << q.where;
    double uv[2];
    // Results are in span parameters. They are converted to knot parameters to match the fixture's
    // uv.
    ASSERT_EQ(s->spanToKnotParameters(r.uv(), 0, uv, nullptr), 0);
    EXPECT_NEAR(uv[0], q.uv[0], 1e-5) << q.where;
    EXPECT_NEAR(uv[1], q.uv[1], 1e-5) << q.where;
  }
}

// The surface sampled once on a 401 x 401 grid of span parameters; a query's reference is the
// nearest sample refined by a projected Gauss-Newton descent that only accepts decreasing steps.
class SampledSurface {
 public:
  // Samples with a = 0 and a = kN - 1 land exactly on the sides 0 and spansU; the same holds in v.
  explicit SampledSurface(kx_S_D3& s) : s_(s) {
    samples_.reserve(kN * kN);
    EvalRequest r;
    for (int a = 0; a < kN; ++a)
      for (int b = 0; b < kN; ++b) {
        const double uv[2] = {s.spansU * double(a) / (kN - 1), s.spansV * double(b) / (kN - 1)};
        s.evaluateAt(r, kEvalPoint, 0, uv);
        const double* p = r.result(1, 3);
        // Layout per sample: u, v, then x, y, z. distance() reads the point from offset 2.
        samples_.push_back({uv[0], uv[1], p[0], p[1], p[2]});
      }
  }

  // A brute-force nearest sample, then up to 60 descent steps. bestSq only ever decreases, so the
  // answer is never above the nearest sample's distance.
  double distance(const double* p) {
    const std::array<double, 5>* best = nullptr;
    double bestSq = kInf;
    for (const auto& q : samples_) {
      const double d2 = pointDistSq3(p, q.data() + 2);
      if (d2 < bestSq) bestSq = d2, best = &q;
    }
    // Reached only with no samples.
    if (!best) return kInf;
    double uv[2] = {(*best)[0], (*best)[1]};
    const double hi[2] = {double(s_.spansU), double(s_.spansV)};
    for (int it = 0; it < 60; ++it) {
      // The frame evaluation fills results 1 to 3 with S, Su and Sv, as read below.
      if (s_.evaluateAt(r_, kFrameFlags, 0, uv) < 0) break;
      const double *sp = r_.result(1, 3), *su = r_.result(2, 3), *sv = r_.result(3, 3);
      double d[3];
      vec3Sub(p, sp, d);
      // g = Jᵀ (p - S): the direction in parameters that decreases the squared distance.
      const double g[2] = {vec3Dot(su, d), vec3Dot(sv, d)};
      // A coordinate on a side with the descent pointing out stays there.
      bool movable[2];
      // For example, with u = 0 and g[0] < 0 the descent would push u below 0, so u is held and
      // only v moves.
      for (int k = 0; k < 2; ++k) movable[k] = !((uv[k] <= 0.0 && g[k] < 0.0) || (uv[k] >= hi[k] && g[k] > 0.0));
      const double a = vec3Dot(su, su), b = vec3Dot(su, sv), c = vec3Dot(sv, sv);
      double step[2] = {0.0, 0.0};
      // Solves the 2 x 2 normal equations [a b; b c] step = g by Cramer's rule.
      if (movable[0] && movable[1]) {
        const double det = a * c - b * b;
        // The negated test also stops on a NaN determinant.
        if (!(det > 0.0)) break;
        step[0] = (c * g[0] - b * g[1]) / det;
        step[1] = (a * g[1] - b * g[0]) / det;
      } else if (movable[0]) {
        // With one side held, this is the one-dimensional Gauss-Newton step along the free
        // coordinate.
        step[0] = g[0] / a;
      } else if (movable[1]) {
        step[1] = g[1] / c;
      }
      bool moved = false;
      for (double h = 1.0; h > 1e-12; h *= 0.5) {
        const double next[2] = {std::clamp(uv[0] + h * step[0], 0.0, hi[0]),
                                std::clamp(uv[1] + h * step[1], 0.0, hi[1])};
        const double d2 = at(p, next);
        if (d2 < bestSq) {
          bestSq = d2, uv[0] = next[0], uv[1] = next[1];
          moved = true;
          break;
        }
      }
      if (!moved) break;
    }
    return std::sqrt(bestSq);
  }

 private:
  // 401 points per direction give a spacing of spans / 400.
  static constexpr int kN = 401;
  static constexpr std::uint32_t kFrameFlags = 0x000F;
  // Overwrites r_, which every query shares, and reads only the point.
  double at(const double* p, const double* uv) {
    s_.evaluateAt(r_, kEvalPoint, 0, uv);
    return pointDistSq3(p, r_.result(1, 3));
  }
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  kx_S_D3& s_;
  EvalRequest r_;
  std::vector<std::array<double, 5>> samples_;
};

TEST(ClosestPointRationalPatch, NeverBeyondTheRefinedDenseSampling) {
  const test::RationalPatchFixture f = test::rationalPatchFixture();
  auto s = test::surfaceFromRecord(f.net);
  SampledSurface sampled(*s);
  // First the reference is checked against the fixture's own distances, so a weak reference cannot
  // hide failures below.
  for (const test::RationalPatchPoint& q : f.points)
    EXPECT_NEAR(sampled.distance(q.p), q.distance, 1e-9) << "the reference itself: " << q.where;
  // The seed is printed with each failure so a case can be replayed.
  const unsigned seed = 6801;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-0.1 * s->spansU, 1.1 * s->spansU), v(-0.1 * s->spansV, 1.1 * s->spansV),
      off(-1.0, 1.0);
  EvalRequest er;
  for (int k = 0; k < 60; ++k) {
    // Around a surface point (beyond the sides too), up to 10 off in every direction.
    const double uv[2] = {std::clamp(u(gen), 0.0, double(s->spansU)), std::clamp(v(gen), 0.0, double(s->spansV))};
    ASSERT_GE(s->evaluateAt(er, kEvalPoint, 0, uv), 0);
    double p[3];
    for (int a = 0; a < 3; ++a) p[a] = er.result(1, 3)[a] + 10.0 * off(gen);
    ClosestPointResult r;
    ASSERT_GE(s->closestPoint(nullptr, p, &r), kClosestFound) << "seed " << seed << " #" << k;
    // Any answer may be better than the reference, but none may be worse by more than 1e-9.
    EXPECT_LE(std::sqrt(r.distSq()), sampled.distance(p) + 1e-9) << "seed " << seed << " #" << k;
  }
}

// --- grid cells ---------------------------------------------------------------------------------

TEST(ClosestPointGrid, CellSearchAgreesWithTheFullSearch) {
  // The same checks run with and without a trim over the full domain.
  for (const bool fullTrim : {false, true}) {
    auto s = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
    if (fullTrim) {
      ASSERT_EQ(s->setFullDomainTrim(), 0);
    }
    // The bound is squared, 0.64; element boxes grow by its root, 0.8, so any element within reach
    // of a point lies in that point's cell.
    const double bound = 0.8 * 0.8;
    auto grid = test::elementGrid(*s, std::sqrt(bound));
    ASSERT_NE(grid.grid, nullptr);
    std::mt19937 gen(5);
    // Offsets up to 0.75 along the normal stay under 0.8, so most points are found; more than 30
    // of 40 comparisons are required.
    std::uniform_real_distribution<double> u(0.0, s->spansU), v(0.0, s->spansV), h(-0.75, 0.75);
    int compared = 0;
    for (int k = 0; k < 40; ++k) {
      EvalRequest req;
      const double uv[2] = {u(gen), v(gen)};
      ASSERT_GE(s->evaluateAt(req, 0x0003, 0, uv), 0);
      double p[3];
      for (int a = 0; a < 3; ++a) p[a] = req.result(1, 3)[a] + h(gen) * req.result(0, 3)[a];
      ClosestPointResult full, cell;
      const int cf = s->closestPoint(&bound, p, &full);
      const SurfaceElement* element = nullptr;
      const int cc = s->closestInGridCell(*grid.grid, &bound, p, &cell, &element);
      ASSERT_GE(cf, 0);
      // Both searches find, or both report none.
      ASSERT_EQ(cc > 0, cf > 0) << "#" << k;
      if (cf == 0) continue;
      ++compared;
      ASSERT_NE(element, nullptr);
      // The element returned carries the surface's tag plus one in its flags.
      EXPECT_EQ(element->flags, static_cast<std::uint32_t>(s->tag + 1));
      EXPECT_NEAR(cell.distSq(), full.distSq(), 1e-9) << "#" << k;
      EXPECT_NEAR(pointDistSq3(cell.point(), full.point()), 0.0, 1e-10) << "#" << k;
    }
    EXPECT_GT(compared, 30);
    // Outside the grid's box nothing is found.
    const double far[3] = {1e3, 1e3, 1e3};
    ClosestPointResult r = sentinel();
    EXPECT_EQ(s->closestInGridCell(*grid.grid, nullptr, far, &r, nullptr), kClosestNone);
    EXPECT_TRUE(untouched(r));
  }
}

// The closest point called from a parallel loop at 1, 2 and 8 threads, directly or from an
// inner region inside it (inactive with one active level, the default; active with two): bit for
// bit the answers of a plain serial loop. Parallel callers prepare the trim vertex data first.
TEST(ClosestPointThreads, SameAnswersAtAnyTeamAndNesting) {
  auto s = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
  const double u = s->spansU, v = s->spansV;
  // Outer rectangle and a triangular hole.
  test::trimWith(*s, {{0, 0, u, 0, u, v, 0, v}, {0.3 * u, 0.4 * v, 0.3 * u, 0.7 * v, 0.6 * u, 0.7 * v}});
  constexpr int n = 64;
  std::vector<std::array<double, 3>> points;
  {
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> pu(-0.2 * u, 1.2 * u), pv(-0.2 * v, 1.2 * v), h(-0.8, 0.8);
    EvalRequest r;
    for (int k = 0; k < n; ++k) {
      const double uv[2] = {std::clamp(pu(gen), 0.0, u), std::clamp(pv(gen), 0.0, v)};
      ASSERT_GE(s->evaluateAt(r, 0x0003, 0, uv), 0);
      std::array<double, 3> p{};
      const double t = h(gen);
      for (int a = 0; a < 3; ++a) p[static_cast<std::size_t>(a)] = r.result(1, 3)[a] + t * r.result(0, 3)[a];
      points.push_back(p);
    }
  }
  struct Answer {
    int code = -9;
    ClosestPointResult r;
    bool operator==(const Answer& o) const {
      // memcmp compares the values bit for bit. The initial code -9 exposes a slot no query wrote.
      return code == o.code && std::memcmp(r.values, o.r.values, sizeof r.values) == 0;
    }
  };
  // Every third query is bounded by 0.3, so bounded and unbounded paths both run in parallel.
  const double bound = 0.3;
  // The caller's EvalRequest is passed in, so threads never share one.
  auto query = [&](int k, EvalRequest& request, Answer& a) {
    a.code = s->closestPoint(k % 3 == 0 ? &bound : nullptr, points[static_cast<std::size_t>(k)].data(), &a.r, &request);
  };
  TrimVertexDataScope data;
  // Prepared once, before any parallel call, as the test's opening comment requires.
  ASSERT_EQ(data.prepare(*s), 0);
  std::vector<Answer> serial(n);
  {
    EvalRequest request;
    for (int k = 0; k < n; ++k) query(k, request, serial[static_cast<std::size_t>(k)]);
  }
  int found = 0;
  for (const Answer& a : serial) found += a.code > 0;
  // More than half must be found, so the comparison covers real answers and not only misses.
  ASSERT_GT(found, n / 2);

  struct Case {
    const char* name;
    int threads;
    int inner;  // team of the inner region around each pair of queries; 0: none
    int levels;
  };
  const Case cases[] = {{"1 thread", 1, 0, 1},
                        {"2 threads", 2, 0, 1},
                        {"8 threads", 8, 0, 1},
                        {"1 thread, inner team", 1, 2, 1},
                        {"2 threads, inactive inner", 2, 2, 1},
                        {"8 threads, inactive inner", 8, 2, 1},
                        {"8 threads, active inner", 8, 2, 2}};
  // Saved and restored after the loop so later tests see the usual nesting level.
  const int savedLevels = omp_get_max_active_levels();
  for (const Case& c : cases) {
    omp_set_max_active_levels(c.levels);
    std::vector<Answer> got(n);
    if (c.inner == 0) {
#pragma omp parallel num_threads(c.threads)
      {
        EvalRequest request;  // one per thread
#pragma omp for schedule(dynamic, 1)
        // Chunks of one give queries to threads in a changing order, so any order dependence shows
        // up.
        for (int k = 0; k < n; ++k) query(k, request, got[static_cast<std::size_t>(k)]);
      }
    } else {
#pragma omp parallel for num_threads(c.threads) schedule(dynamic, 1)
      // Each pair of queries runs in an inner region. With one active level the inner region is
      // inactive; with two it gets its own team.
      for (int pair = 0; pair < n / 2; ++pair) {
#pragma omp parallel for num_threads(c.inner)
        for (int j = 0; j < 2; ++j) {
          EvalRequest request;
          query(2 * pair + j, request, got[static_cast<std::size_t>(2 * pair + j)]);
        }
      }
    }
    for (int k = 0; k < n; ++k)
      EXPECT_TRUE(got[static_cast<std::size_t>(k)] == serial[static_cast<std::size_t>(k)]) << c.name << ", point " << k;
  }
  omp_set_max_active_levels(savedLevels);
}

// The searches skip patches and elements by their boxes and visit the rest nearest first; the
// answer must be that of trying every one in order and keeping the first strictly nearer.
TEST(ClosestPointGrid, PrunedSearchesAnswerAsThePlainLoops) {
  auto s = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
  // Two patches meeting along x = 10 with different spacing: a point above the seam is found
  // at the same distance in both, and the first patch must win.
  SurfaceRecordNet kinked = test::makeNet(2, 2, 3, 2, 1.0);
  const double xs[3] = {0.0, 10.0, 30.0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) test::setPoint(kinked, i, j, xs[i], 10.0 * j, 0.0);
  auto seam = test::surfaceFromRecord(kinked);
  const double bound = 1.0;
  auto grid = test::elementGrid(*s, 1.0);
  ASSERT_NE(grid.grid, nullptr);
  std::mt19937 gen(21);
  // Shares gen with the whole test, so the points depend on call order.
  auto points = [&](kx_S_D3& surface, int n) {
    std::uniform_real_distribution<double> u(0.0, surface.spansU), v(0.0, surface.spansV), h(-0.9, 0.9);
    std::vector<std::array<double, 3>> out;
    EvalRequest req;
    for (int k = 0; k < n; ++k) {
      const double uv[2] = {u(gen), v(gen)};
      surface.evaluateAt(req, 0x0003, 0, uv);
      std::array<double, 3> p{};
      for (int a = 0; a < 3; ++a) p[static_cast<std::size_t>(a)] = req.result(1, 3)[a] + h(gen) * req.result(0, 3)[a];
      out.push_back(p);
    }
    return out;
  };
  auto expectSame = [](const ClosestPointResult& a, const ClosestPointResult& b, const std::string& what) {
    for (int k = 0; k < ClosestPointResult::kCount; ++k) ASSERT_EQ(a.values[k], b.values[k]) << what << " value " << k;
  };
  struct Surface {
    kx_S_D3* s;
    std::vector<std::array<double, 3>> pts;
  };
  // 25 random points on the bicubic; two points above the seam, 3 and 1 away from it.
  std::vector<Surface> cases = {{s.get(), points(*s, 25)}, {seam.get(), {{10.0, 4.0, 3.0}, {10.0, 7.0, -1.0}}}};
  for (const Surface& c : cases) {
    for (const auto& p : c.pts) {
      Best plain;
      for (std::int32_t i = 0; i < c.s->spansU; ++i)
        for (std::int32_t j = 0; j < c.s->spansV; ++j) {
          ClosestPointResult r;
          const std::int32_t patch[2] = {i, j};
          const int code = c.s->projectInTrimmedPatch(nullptr, patch, nullptr, p.data(), &r);
          ASSERT_GE(code, 0);
          // Keeps the first strictly nearer result, so on a tie the lower patch index wins.
          if (code > 0 && (plain.code == 0 || r.distSq() < plain.result.distSq())) plain = {r, code};
        }
      ClosestPointResult found;
      ASSERT_EQ(c.s->closestOnAllPatches(nullptr, p.data(), &found), plain.code);
      if (plain.code > 0) expectSame(found, plain.result, "patches");
    }
  }
  EXPECT_EQ(cases[1].s->spansU, 2);
  ClosestPointResult onSeam;
  ASSERT_EQ(seam->closestOnAllPatches(nullptr, cases[1].pts[0].data(), &onSeam), kClosestFound);
  // In patch 0, Su has x component 10 - 0 = 10; in patch 1 it would be 30 - 10 = 20. So 10 shows
  // that the first patch won.
  EXPECT_NEAR(onSeam.su()[0], 10.0, 1e-12) << "the first patch wins the tie";

  for (const auto& p : cases[0].pts) {
    Best plain;
    const SurfaceElement* plainElement = nullptr;
    // Entries of the grid cell holding p. Elements whose boxes lie farther than the bound are
    // skipped, as the pruned search does.
    for (const GeoTabEntry* e = grid.grid->itemsAt(p.data()); e; e = e->next) {
      const auto* el = static_cast<const SurfaceElement*>(e->payloadB);
      double d2 = 0.0;
      box3PointDistSq(el->box, p.data(), &d2);
      if (d2 > bound) continue;
      ClosestPointResult r;
      const int code = s->projectOnElement(el, p.data(), &r);
      ASSERT_GE(code, 0);
      if (code > 0 && (plain.code == 0 || r.distSq() < plain.result.distSq())) {
        plain = {r, code};
        plainElement = el;
      }
    }
    // A nearest result beyond the bound counts as nothing, matching the bounded cell search.
    if (plain.code > 0 && plain.result.distSq() > bound) plain.code = 0;
    ClosestPointResult found;
    const SurfaceElement* element = nullptr;
    ASSERT_EQ(s->closestInGridCell(*grid.grid, &bound, p.data(), &found, &element), plain.code);
    if (plain.code > 0) {
      expectSame(found, plain.result, "grid cell");
      // The same element pointer, not only the same values.
      EXPECT_EQ(element, plainElement);
    }
  }
}

// --- degenerate and failing surfaces -------------------------------------------------------------

TEST(ClosestPointDegenerate, ThePoleOfASphereGivesCodeTwo) {
  auto s = test::surfaceFromRecord(test::makeSphereOctant(10.0, 1.0));
  // 1 above the pole of the radius-10 sphere, so the squared distance is 1 and the foot is at z =
  // 10.
  const double p[3] = {0.0, 0.0, 11.0};
  ClosestPointResult r;
  ASSERT_EQ(s->closestPoint(nullptr, p, &r), kClosestDegenerate);
  EXPECT_NEAR(r.distSq(), 1.0, 1e-12);
  EXPECT_NEAR(r.point()[2], 10.0, 1e-12);
  // At the pole, every slot from kSu on is written as exactly zero.
  for (int k = ClosestPointResult::kSu; k < ClosestPointResult::kCount; ++k) EXPECT_EQ(r.values[k], 0.0);
}

TEST(ClosestPointDegenerate, AFailingEvaluationFailsTheSearch) {
  auto s = test::surfaceFromRecord<test::FailingNurbs>(test::makeRandomBicubic(1.0));
  // Failing from the first, fourth or 41st evaluation on: each failure must fail the whole search
  // and write nothing.
  for (const int after : {0, 3, 40}) {
    s->failAfter = after;
    s->calls = 0;
    const double p[3] = {0.3, 0.4, 0.5};
    ClosestPointResult r = sentinel();
    EXPECT_EQ(s->closestPoint(nullptr, p, &r), kClosestFailed) << after;
    EXPECT_TRUE(untouched(r));
  }
  // With a trim attached, the search must prepare vertex data itself. A failure during that step
  // must still release them.
  test::trimWith(*s, {{0, 0, 3, 0, 3, 2, 0, 2}});
  s->failAfter = 2;  // inside the preparation of the trim vertex data
  s->calls = 0;
  const double p[3] = {0.3, 0.4, 0.5};
  ClosestPointResult r;
  EXPECT_EQ(s->closestPoint(nullptr, p, &r), kClosestFailed);
  EXPECT_EQ(s->stateWord() & kGeoTrimEvaluated, 0u);  // nothing left attached (LSan)
}

}  // namespace
}  // namespace kx
