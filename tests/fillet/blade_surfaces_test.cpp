#include "fillet/blade_surfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fillet/platform_surface.h"
#include "fillet/surface_sample_table.h"
#include "geom/work_frames.h"
#include "nurbs/surface_area.h"
#include "tests/fillet/blade_sheet_fixtures.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx {
namespace {

using blade_test::bladeSheets;
using blade_test::netOf;
using blade_test::recordOf;
using blade_test::sheetAt;

// The evaluators move parameters 1e-8 inside the knot domain: boundary points come that far inside.
constexpr double kEdgeTol = 2e-6;

class BladeSurfaces : public ::testing::Test {
 protected:
  void SetUp() override { resetWorkFrames(); }
  void TearDown() override { resetWorkFrames(); }
};

// A flat rectangle in z = 0 with one corner at (10, 0): `alongU` by `alongV`, u running along +x
// (away from the origin hub) unless swapped.
SurfaceRecord rectangle(double alongU, double alongV, bool swapped = false) {
  if (swapped)
    return recordOf(
        test::makeBilinear(1.0, {{10, 0, 0}, {10, alongU, 0}, {10 + alongV, 0, 0}, {10 + alongV, alongU, 0}}));
  return recordOf(
      test::makeBilinear(1.0, {{10, 0, 0}, {10 + alongU, 0, 0}, {10, alongV, 0}, {10 + alongU, alongV, 0}}));
}

// A hub that is not rotational: distances go to its origin, here the coordinate origin.
PlatformPtr pointHub() {
  PlatformPtr hub(platformCreate());
  hub->kind = 2;
  return hub;
}

// A rectangle of the given area (1 wide along v), or, with a negative area, a 4 x 2.5 rectangle whose
// single trim loop encloses nothing, so its area cannot be computed and the lengths' product (10) counts.
SurfaceRecord sized(double area) {
  if (area >= 0.0) return rectangle(area, 1.0);
  SurfaceRecord r = rectangle(4.0, 2.5);
  TrimLoop loop;
  loop.points = {0.2, 0.5, 0.8, 0.5, 0.5, 0.5};
  r.loops.push_back(loop);
  for (int k = 0; k < 3; ++k) surfaceRecordTrimBoxAdd(&r, loop.points[2 * k], loop.points[2 * k + 1]);
  return r;
}

// The picked pair by size: one surface both indices 0; two both; the first and the last when all are
// within 0.85 of the largest; else the largest and the largest of the rest, the first of equals.
TEST_F(BladeSurfaces, PickBySize) {
  const struct {
    const char* name;
    std::vector<double> areas;
    int result, first, second;
  } cases[] = {
      {"one surface", {10}, 1, 0, 0},
      {"two surfaces", {3, 10}, 2, 0, 1},
      {"all within 0.85: first and last", {10, 9, 8.6}, 2, 0, 2},
      {"all within 0.85, largest inside", {9, 10, 8.6}, 2, 0, 2},
      {"one small: the two largest", {10, 3, 8}, 2, 0, 2},
      {"largest last", {8, 3, 10}, 2, 2, 0},
      {"largest in the middle", {3, 10, 8, 2}, 2, 1, 2},
      {"just below 0.85", {10, 8.49, 9}, 2, 0, 2},
      {"equal largest: the first is the largest", {5, 10, 10}, 2, 1, 2},
      {"equal others: the first of them", {10, 4, 7, 7}, 2, 0, 2},
      {"area not computable: 10 by its lengths, first of equals", {10, 3, -1}, 2, 0, 2},
      {"area not computable beats a smaller one", {3, -1, 9}, 2, 1, 2},
  };
  PlatformPtr hub = pointHub();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceRecordList list;
    for (double a : c.areas) list.records.push_back(sized(a));
    int index[2] = {-9, -9}, side[2] = {-9, -9};
    ASSERT_EQ(bladeSurfacesPick(&list, hub.get(), index, side), c.result);
    EXPECT_EQ(index[0], c.first);
    EXPECT_EQ(index[1], c.second);
    // u runs away from the hub on every rectangle: it is the side sampled.
    EXPECT_EQ(side[0], 0);
    EXPECT_EQ(side[1], 0);
  }
  SurfaceRecordList empty;
  int index[2], side[2];
  EXPECT_EQ(bladeSurfacesPick(&empty, hub.get(), index, side), -1);
  EXPECT_EQ(bladeSurfacesPick(nullptr, hub.get(), index, side), -1);
}

// The fixture of the fall-back really has no computable area, while its lengths give 10.
TEST_F(BladeSurfaces, FallbackFixtureHasNoArea) {
  const SurfaceRecord r = sized(-1);
  ASSERT_TRUE(surfaceRecordIsValid(r));
  double measure = 0.0, uncertainty = 0.0;
  EXPECT_NE(nurbsSurfaceArea(r, 0.01, &measure, &uncertainty), kAreaOk);
  EXPECT_NEAR(surfaceBoundaryLength(&r, 0) * surfaceBoundaryLength(&r, 1), 10.0, kEdgeTol);
}

// The side is the direction that runs away from the hub, across the one that runs along it: a swapped
// rectangle, and the blade's sheets (v runs root to tip) against a hub about z.
TEST_F(BladeSurfaces, SideRunsAlongTheHub) {
  PlatformPtr hub = pointHub();
  SurfaceRecordList list;
  // One rectangle, its parameters swapped.
  list.records = {rectangle(10, 1), rectangle(1, 10, true)};
  int index[2], side[2];
  ASSERT_EQ(bladeSurfacesPick(&list, hub.get(), index, side), 2);
  EXPECT_EQ(side[0], 0);
  EXPECT_EQ(side[1], 1);
  const double origin[3] = {0, 0, 0};
  PlatformPtr cylinder = blade_test::cylinderHub(origin);
  ASSERT_TRUE(cylinder);
  for (const auto& sheet : bladeSheets()) {
    const SurfaceRecord r = recordOf(netOf(sheet));
    EXPECT_EQ(surfaceHubSideDirection(cylinder.get(), &r), 0);
  }
}

// Regression: the meridian lies in the hub's local frame. Described from an axis point 500 further down the
// axis the hub is the same surface and must give the same answer; measured in the calculation frame the
// sheets' distances would vary more around the section than from root to tip.
TEST_F(BladeSurfaces, HubAxisPointFarAwayGivesTheSameSide) {
  const double near[3] = {0, 0, 0}, far[3] = {0, 0, -500};
  PlatformPtr a = blade_test::cylinderHub(near), b = blade_test::cylinderHub(far);
  ASSERT_TRUE(a && b);
  for (const auto& sheet : bladeSheets()) {
    const SurfaceRecord r = recordOf(netOf(sheet));
    EXPECT_EQ(surfaceHubSideDirection(a.get(), &r), 0);
    EXPECT_EQ(surfaceHubSideDirection(b.get(), &r), 0);
    // The spreads themselves agree: the same distances, only described from elsewhere.
    for (int dir = 0; dir < 2; ++dir)
      EXPECT_NEAR(surfaceBoundarySpreadToMeridian(&r, 0.0, dir, a->meridian.get(), a->calcToLocal),
                  surfaceBoundarySpreadToMeridian(&r, 0.0, dir, b->meridian.get(), b->calcToLocal), 1e-9);
  }
}

// Spreads against a point: a boundary circle about the point spreads by nothing, a line through it by its
// length beyond the point.
TEST_F(BladeSurfaces, SpreadToPoint) {
  const SurfaceRecord quarter = recordOf(test::makeQuarterCylinder(5.0, 3.0, 1.0));
  const double centre[3] = {0, 0, 0}, above[3] = {0, 0, 3};
  // Along u the arc at z = 0 or z = 3: all points at 5 from the centre of its circle.
  EXPECT_NEAR(surfaceBoundarySpreadToPoint(&quarter, 0.0, 0, centre), 0.0, 1e-9);
  EXPECT_NEAR(surfaceBoundarySpreadToPoint(&quarter, 1.0, 0, above), 0.0, 1e-9);
  // Along v the line from (5, 0, 0) to (5, 0, 3): distances 5 .. sqrt(34).
  EXPECT_NEAR(surfaceBoundarySpreadToPoint(&quarter, 0.0, 1, centre), std::sqrt(34.0) - 5.0, kEdgeTol);
}

// --- the sample table ---

// Boundary lengths: a rectangle's sides, the quarter circle, a sheet with stretched knots alike.
TEST_F(BladeSurfaces, BoundaryLength) {
  const SurfaceRecord r = rectangle(30, 2);
  EXPECT_NEAR(surfaceBoundaryLength(&r, 0), 30.0, kEdgeTol);
  EXPECT_NEAR(surfaceBoundaryLength(&r, 1), 2.0, kEdgeTol);
  // 99 chords of a quarter circle of radius 5: a little short of the arc, whatever the knots.
  for (double knots : {1.0, 4.0}) {
    const SurfaceRecord quarter = recordOf(test::makeQuarterCylinder(5.0, 3.0, knots));
    const double arc = 2.5 * M_PI, chords = surfaceBoundaryLength(&quarter, 0);
    EXPECT_LT(chords, arc);
    EXPECT_GT(chords, arc - 1e-3);
    EXPECT_NEAR(surfaceBoundaryLength(&quarter, 1), 3.0, kEdgeTol);
  }
  EXPECT_EQ(surfaceBoundaryLength(nullptr, 0), 0.0);
}

// The table's samples are the generator's points of the sheet at the fractions t = k / (n - 1) along the
// sampling direction, with the knots on [0, 1] and stretched to [0, 4] (regression: the fractions were
// taken as knot parameters, which kept a stretched sheet's samples in its first quarter). Normals are unit
// and square to the sheet; the cross tangents run along the other parameter.
TEST_F(BladeSurfaces, TableSamplesTheSheet) {
  for (double factor : {1.0, 4.0}) {
    for (int dir = 0; dir < 2; ++dir) {
      SCOPED_TRACE("knots x" + std::to_string(factor) + " dir " + std::to_string(dir));
      const auto sheet = bladeSheets(factor)[blade_test::kUpper];
      const SurfaceRecord r = recordOf(netOf(sheet));
      const double length = surfaceBoundaryLength(&r, dir);
      SurfaceSampleTablePtr t(surfaceSampleTableBuild(&r, dir, length / 100.0));
      ASSERT_TRUE(t);
      EXPECT_EQ(t->surface, &r);
      // trunc(100) + 2, give or take the rounding of length / (length / 100).
      EXPECT_GE(t->count, 101);
      EXPECT_LE(t->count, 102);
      for (int k = 0; k < t->count; ++k) {
        const double s = static_cast<double>(k) / (t->count - 1);
        const auto i = static_cast<std::size_t>(k);
        const struct {
          double across;
          const SurfaceSampleTable::Vec& p;
          const SurfaceSampleTable::Vec& n;
          const SurfaceSampleTable::Vec& x;
        } at[] = {{0.0, t->pointsAt0[i], t->normalsAt0[i], t->crossTangentsAt0[i]},
                  {1.0, t->pointsAt1[i], t->normalsAt1[i], t->crossTangentsAt1[i]},
                  {0.5, t->pointsAtHalf[i], t->normalsAtHalf[i], t->crossTangentsAtHalf[i]}};
        for (const auto& a : at) {
          auto fractions = [&](double along, double across) {
            return dir == 0 ? sheetAt(sheet, along, across) : sheetAt(sheet, across, along);
          };
          const auto expected = fractions(s, a.across);
          for (int c = 0; c < 3; ++c) ASSERT_NEAR(a.p[c], expected[c], kEdgeTol) << k;
          EXPECT_NEAR(std::hypot(a.n[0], a.n[1], a.n[2]), 1.0, 1e-12);
          // Finite differences of the generator's points: along and across.
          const double h = 1e-4, lo = std::max(s - h, 0.0), hi = std::min(s + h, 1.0);
          const double alo = std::max(a.across - h, 0.0), ahi = std::min(a.across + h, 1.0);
          const auto p0 = fractions(lo, a.across), p1 = fractions(hi, a.across);
          const auto q0 = fractions(s, alo), q1 = fractions(s, ahi);
          double along[3], across[3];
          for (int c = 0; c < 3; ++c) {
            along[c] = (p1[c] - p0[c]) / (hi - lo);
            across[c] = (q1[c] - q0[c]) / ((ahi - alo) * factor);
          }
          const double alongLen = std::hypot(along[0], along[1], along[2]);
          const double acrossLen = std::hypot(across[0], across[1], across[2]);
          EXPECT_NEAR((a.n[0] * along[0] + a.n[1] * along[1] + a.n[2] * along[2]) / alongLen, 0.0, 1e-3);
          EXPECT_NEAR((a.n[0] * across[0] + a.n[1] * across[1] + a.n[2] * across[2]) / acrossLen, 0.0, 1e-3);
          for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.x[c], across[c], 1e-3 * (1.0 + acrossLen));
        }
      }
    }
  }
}

// Counts: at least 40 samples for a short boundary; none for a step of no length, not finite, or one that
// asks for more than 100,000 samples (regression: a boundary of no length gave an infinite count).
TEST_F(BladeSurfaces, TableSampleCounts) {
  const SurfaceRecord r = rectangle(30, 2);
  const struct {
    const char* name;
    int dir;
    double step;
    int count;  // 0: no table
  } cases[] = {
      {"short boundary", 1, 0.5, 40},
      {"trunc(length / step) + 2", 0, 0.7, 44},
      {"a large count still builds", 0, 0.0007, 42859},
      {"step of no length", 0, 0.0, 0},
      {"step just below the smallest", 0, 0.99e-5, 0},
      {"step not finite", 0, std::nan(""), 0},
      {"infinite step", 0, HUGE_VAL, 0},
      {"more than 100,000 samples", 0, 1e-4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceSampleTablePtr t(surfaceSampleTableBuild(&r, c.dir, c.step));
    EXPECT_EQ(t ? t->count : 0, c.count);
    if (t) {
      // The last sample is the boundary's end.
      const auto& last = t->pointsAt0[static_cast<std::size_t>(t->count - 1)];
      EXPECT_NEAR(last[0], c.dir == 0 ? 40.0 : 10.0, kEdgeTol);
      EXPECT_NEAR(last[1], c.dir == 0 ? 0.0 : 2.0, kEdgeTol);
    }
  }
  EXPECT_EQ(surfaceSampleTableBuild(nullptr, 0, 1.0), nullptr);
  EXPECT_EQ(surfaceSampleTableCreate(0), nullptr);
}

// Where the sheet collapses to a point the normals are zero (not made up); elsewhere unit.
TEST_F(BladeSurfaces, TableNormalsZeroOnlyWhereDegenerate) {
  // Row u = 0 is the single point (0, 0, 0): a triangle in z = 0.
  const SurfaceRecord r = recordOf(test::makeBilinear(1.0, {{0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {10, 5, 0}}));
  SurfaceSampleTablePtr t(surfaceSampleTableBuild(&r, 1, 0.1));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->count, 40);
  for (int k = 0; k < t->count; ++k) {
    const auto i = static_cast<std::size_t>(k);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(t->pointsAt0[i][c], 0.0, 1e-6);
      EXPECT_EQ(t->normalsAt0[i][c], 0.0);
    }
    EXPECT_NEAR(std::fabs(t->normalsAt1[i][2]), 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(t->normalsAtHalf[i][2]), 1.0, 1e-12);
  }
}

}  // namespace
}  // namespace kx
