// Edge curves moved over the blade along its normals.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fillet/closed_paths.h"
#include "fillet/edge_curves.h"
#include "fillet/platform_surface.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/work_frames.h"
#include "model/curve_on_surface.h"
#include "tests/cycle/scratch_files.h"
#include "tests/fillet/blade_sheet_fixtures.h"

namespace kx {
namespace {

using blade_test::bladeSheets;
using blade_test::kLower;
using blade_test::kUpper;
using blade_test::sheetAt;
using blade_test::Vec3;

class EdgeOffset : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(blade_test::sampleJobWritten());
    resetWorkFrames();
  }
  void TearDown() override { resetWorkFrames(); }
};

// The boundaries of the side sheets where they meet the caps, root to tip, as two-point curves in the
// order of the automatic edges (suction side at 1, pressure side at 1, suction side at 0, pressure side at 0).
PolylineNode* sideBoundaryLines() {
  const auto sheets = bladeSheets();
  const std::pair<int, double> at[4] = {{kLower, 1.0}, {kUpper, 1.0}, {kLower, 0.0}, {kUpper, 0.0}};
  PolylineNode* head = nullptr;
  PolylineNode** link = &head;
  for (const auto& [sheet, u] : at) {
    const Vec3 a = sheetAt(sheets[static_cast<std::size_t>(sheet)], u, 0.0);
    const Vec3 b = sheetAt(sheets[static_cast<std::size_t>(sheet)], u, 1.0);
    const double pts[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
    auto* node = new PolylineNode;
    node->polyline.reset(polylineFromPoints(pts, 2));
    *link = node;
    link = &node->next;
  }
  return head;
}

// A closed loop in the plane x = 127.5 about the section's centre: half axes along y and z.
PathListPtr loopAbout(double halfY, double halfZ) {
  PathListPtr path(pathListCreate(100, false));
  for (int k = 0; k <= 72; ++k) {
    const double a = 2.0 * M_PI * k / 72;
    const double p[3] = {127.5, halfY * std::cos(a), halfZ * std::sin(a)};
    pathListAppend(path.get(), k, p, PointAttr{}, nullptr, 0);
  }
  return path;
}

// The same ellipse as a level leaves the tracer: two halves from z = -halfZ to z = +halfZ, the first over
// y > 0, the second over y < 0.
CurveListPtr levelAbout(double halfY, double halfZ) {
  CurveListPtr level(curveListCreate(2));
  for (const double side : {1.0, -1.0}) {
    PathListPtr half(pathListCreate(40, false));
    for (int k = 0; k <= 36; ++k) {
      const double a = M_PI * (k / 36.0 - 0.5);
      const double p[3] = {127.5, side * halfY * std::cos(a), halfZ * std::sin(a)};
      pathListAppend(half.get(), k, p, PointAttr{}, nullptr, 0);
    }
    curveListAppendCopy(level.get(), half.get());
  }
  return level;
}

std::vector<std::vector<std::array<double, 3>>> pointsOf(const PolylineNode* list) {
  std::vector<std::vector<std::array<double, 3>>> out;
  for (; list; list = list->next) {
    out.emplace_back();
    for (int i = 0; i < list->polyline->count; ++i)
      out.back().push_back({list->polyline->point(i)[0], list->polyline->point(i)[1], list->polyline->point(i)[2]});
  }
  return out;
}

// Every offset point lies at |dist| from the blade (the blade is extruded along x, so the distance is the
// section's in the (y, z) plane, by the generator's own section) between root and tip, outside the blade
// or inside it as the path or the sign asks. Two-point curves are densified first (step 1).
TEST_F(EdgeOffset, PointsLieAtTheDistanceOnThePathsSide) {
  const auto section = blade_test::sectionSamples();
  PathListPtr around = loopAbout(12.0, 50.0), inside = loopAbout(1.0, 5.0);
  // Either half alone lies along one flank: the edges of the other would be moved into the blade.
  const CurveListPtr level = levelAbout(12.0, 50.0);
  PathListPtr levelLoop(levelClosedLoop(level.get(), 0));
  ASSERT_TRUE(levelLoop);
  EXPECT_FALSE(levelClosedLoop(level.get(), 1));
  const std::string blade = blade_test::sampleJobFile(sector_job::kBladeFile);
  PlatformPtr hub(platformFromSurfaceFile(blade_test::sampleJobFile(sector_job::kHubFile).c_str()));
  ASSERT_TRUE(hub);
  const struct {
    const char* name;
    bool automatic;  // the automatic edges instead of two-point lines
    const PathPointList* path;
    double dist;
    bool outside;
  } cases[] = {
      {"a path around the blade", false, around.get(), 3.96, true},
      {"a level's two halves closed into one loop", false, levelLoop.get(), 3.96, true},
      {"no path: away from the nearest other edge", false, nullptr, 3.96, true},
      {"a path inside the blade", false, inside.get(), 1.0, false},
      {"no path, negative distance", false, nullptr, -1.0, false},
      {"automatic edges, a path around the blade", true, around.get(), 3.96, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PolylineListPtr edges(c.automatic ? edgeCurvesAuto(blade.c_str(), hub.get()) : sideBoundaryLines());
    ASSERT_TRUE(edges);
    const auto before = pointsOf(edges.get());
    ASSERT_EQ(edgeCurvesOffsetOnBlade(edges.get(), blade.c_str(), c.dist, c.path), 1);
    const auto after = pointsOf(edges.get());
    ASSERT_EQ(after.size(), 4u);
    for (std::size_t e = 0; e < after.size(); ++e) {
      SCOPED_TRACE(e);
      // Densified curves only: the automatic ones keep their points.
      if (c.automatic)
        EXPECT_EQ(after[e].size(), before[e].size());
      else
        EXPECT_GE(after[e].size(), 66u);
      for (std::size_t k = 0; k < after[e].size(); ++k) {
        const auto& p = after[e][k];
        EXPECT_GE(p[0], 95.0 - 1e-9);
        EXPECT_LE(p[0], 160.0 + 1e-9);
        const double q[2] = {p[1], p[2]};
        double near[2] = {0.0, 0.0};
        EXPECT_NEAR(blade_test::sectionDistance(section, q, near), std::fabs(c.dist), 0.01) << k;
        // The section is convex about the origin: outside, the way from the section point leads away.
        const double away = (q[0] - near[0]) * near[0] + (q[1] - near[1]) * near[1];
        EXPECT_EQ(away > 0.0, c.outside) << k;
      }
    }
  }
}

// The curves are offset side by side: the same points from a team of one, of six, and from inside a
// running team; and when the first curve's offset fails, the same failure.
TEST_F(EdgeOffset, SameOffsetsWithAnyTeam) {
  const std::string blade = blade_test::sampleJobFile(sector_job::kBladeFile);
  PlatformPtr hub(platformFromSurfaceFile(blade_test::sampleJobFile(sector_job::kHubFile).c_str()));
  ASSERT_TRUE(hub);
  PathListPtr around = loopAbout(12.0, 50.0);
  // The automatic edges, after a line off the blade when asked: its offset fails, the later ones do not.
  auto offsetAll = [&](bool offBladeFirst, int* result) {
    PolylineListPtr edges(edgeCurvesAuto(blade.c_str(), hub.get()));
    if (edges && offBladeFirst) {
      const double pts[6] = {100, 50, 0, 150, 50, 0};
      auto* node = new PolylineNode;
      node->polyline.reset(polylineFromPoints(pts, 2));
      node->next = edges.release();
      edges.reset(node);
    }
    const auto before = pointsOf(edges.get());
    *result = edges ? edgeCurvesOffsetOnBlade(edges.get(), blade.c_str(), 3.96, around.get()) : -9;
    // A failure leaves every curve as it was.
    if (*result < 0) {
      EXPECT_EQ(pointsOf(edges.get()), before);
    }
    return pointsOf(edges.get());
  };
  const int saved = omp_get_max_threads();
  for (const bool offBladeFirst : {false, true}) {
    SCOPED_TRACE(offBladeFirst ? "a line off the blade first" : "the automatic edges");
    omp_set_num_threads(1);
    int expected = 0;
    const auto reference = offsetAll(offBladeFirst, &expected);
    EXPECT_EQ(expected, offBladeFirst ? -1 : 1);
    omp_set_num_threads(6);
    int result = 0;
    EXPECT_EQ(offsetAll(offBladeFirst, &result), reference);
    EXPECT_EQ(result, expected);
#pragma omp parallel num_threads(2)
    {
#pragma omp single
      {
        int inner = 0;
        EXPECT_EQ(offsetAll(offBladeFirst, &inner), reference);
        EXPECT_EQ(inner, expected);
      }
    }
  }
  omp_set_num_threads(saved);
}

// Curves laid once are taken from the run's lays the next time: every later offset equals the one made
// without lays, whether its curves are all laid already (in another order, toward another path), partly,
// not at all, or asked of another file.
TEST_F(EdgeOffset, LaysGiveTheOffsetsOfAFreshProjection) {
  const std::string blade = blade_test::sampleJobFile(sector_job::kBladeFile);
  const std::string missing = (blade_test::sampleJobDir().path / "missing.tqd").string();
  PlatformPtr hub(platformFromSurfaceFile(blade_test::sampleJobFile(sector_job::kHubFile).c_str()));
  ASSERT_TRUE(hub);
  PathListPtr around = loopAbout(12.0, 50.0);
  PathListPtr levelLoop(levelClosedLoop(levelAbout(12.0, 50.0).get(), 0));
  ASSERT_TRUE(levelLoop);
  const auto automatic = [&] { return edgeCurvesAuto(blade.c_str(), hub.get()); };
  const auto reordered = [&] { return edgeCurvesClosestPairFirst(automatic()); };
  const auto lineOffBladeFirst = [&] {
    const double pts[6] = {100, 50, 0, 150, 50, 0};
    auto* node = new PolylineNode;
    node->polyline.reset(polylineFromPoints(pts, 2));
    node->next = automatic();
    return node;
  };
  const struct {
    const char* name;
    std::function<PolylineNode*()> make;
    const PathPointList* path;
    const std::string* file;
    int result;
  } cases[] = {
      {"first lay", automatic, around.get(), &blade, 1},
      {"all laid before, another order and path", reordered, levelLoop.get(), &blade, 1},
      {"none laid before", sideBoundaryLines, around.get(), &blade, 1},
      {"laid ones after a curve off the blade", lineOffBladeFirst, around.get(), &blade, -1},
      {"another file", automatic, around.get(), &missing, -1},
      {"all laid before, once more", automatic, nullptr, &blade, 1},
  };
  EdgeLays lays;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PolylineListPtr fresh(c.make()), laid(c.make());
    ASSERT_TRUE(fresh && laid);
    const auto before = pointsOf(laid.get());
    EXPECT_EQ(edgeCurvesOffsetOnBlade(fresh.get(), c.file->c_str(), 3.96, c.path), c.result);
    EXPECT_EQ(edgeCurvesOffsetOnBlade(laid.get(), c.file->c_str(), 3.96, c.path, &lays), c.result);
    EXPECT_EQ(pointsOf(laid.get()), pointsOf(fresh.get()));
    if (c.result < 0) {
      EXPECT_EQ(pointsOf(laid.get()), before);
    }
  }
  // The automatic edges, the side lines and the line off the blade (laid on no surface, no normals: its
  // offset fails, not its lay), each laid once.
  EXPECT_EQ(lays.lays.size(), 9u);
}

// Every failure leaves every curve as it was: no surface file, a curve off the blade (no normal), two
// coincident curves (no side to take), a single curve (no other to take it from).
TEST_F(EdgeOffset, FailureLeavesEveryEdgeUnchanged) {
  const std::string blade = blade_test::sampleJobFile(sector_job::kBladeFile);
  const std::string missing = (blade_test::sampleJobDir().path / "missing.tqd").string();
  auto firstOnly = [] {
    PolylineNode* list = sideBoundaryLines();
    polylineListFree(list->next);
    list->next = nullptr;
    return list;
  };
  auto withTwin = [&firstOnly] {
    PolylineNode* list = firstOnly();
    polylineListAppendCopy(list, list->polyline.get());
    return list;
  };
  // The side lines and one more straight curve.
  auto withLine = [](const std::array<double, 6>& pts) {
    PolylineNode* list = sideBoundaryLines();
    PolylinePtr line(polylineFromPoints(pts.data(), 2));
    polylineListAppendCopy(list, line.get());
    return list;
  };
  const struct {
    const char* name;
    PolylineNode* edges;
    std::string file;
  } cases[] = {
      {"no surface file", sideBoundaryLines(), missing},
      {"a curve off the blade", withLine({100, 50, 0, 150, 50, 0}), blade},
      {"two coincident curves", withTwin(), blade},
      {"a single curve", firstOnly(), blade},
      // Regression: a two-point curve 1e9 long was densified at step 1 all at once (gigabytes, then a
      // projection per point).
      {"a curve far longer than any blade", withLine({0, 0, 0, 1e9, 0, 0}), blade},
  };
  PathListPtr around = loopAbout(12.0, 50.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PolylineListPtr edges(c.edges);
    const auto before = pointsOf(edges.get());
    EXPECT_EQ(edgeCurvesOffsetOnBlade(edges.get(), c.file.c_str(), 3.96, around.get()), -1);
    EXPECT_EQ(pointsOf(edges.get()), before);
  }
  EXPECT_EQ(edgeCurvesOffsetOnBlade(nullptr, blade.c_str(), 3.96, nullptr), 0);
}

// Far outside the box by more than its diagonal, or not a number: no edge of the part.
TEST(EdgeCurvesWithinBox, OneDiagonalAroundTheBox) {
  const double lo[3] = {0, 0, 0}, hi[3] = {3, 4, 0};  // diagonal 5
  const struct {
    const char* name;
    double x;
    int within;
  } cases[] = {{"inside", 1.0, 1},
               {"a diagonal out", 8.0, 1},
               {"beyond", 8.01, 0},
               {"below", -5.01, 0},
               {"NaN", std::nan(""), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double pts[6] = {1, 1, 0, c.x, 1, 0};
    PolylineListPtr edges(polylineNodeCreate(2));
    edges->polyline.reset(polylineFromPoints(pts, 2));
    EXPECT_EQ(edgeCurvesWithinBox(edges.get(), lo, hi), c.within);
  }
  EXPECT_EQ(edgeCurvesWithinBox(nullptr, lo, hi), 1);
}

// The reference direction: from the nearest point of the nearest other curve to the curve's middle, ties
// within 1e-5 going to the first; none without another curve, or when the other passes through the middle.
TEST(EdgeReference, FromTheNearestOtherCurve) {
  const struct {
    const char* name;
    std::vector<double> others;  // lines y = const after the curve y = 0, x from 0 to 10
    int result;
    double dy;  // the direction's y component
  } cases[] = {
      {"the nearest", {3, -2}, 1, 1.0},
      {"1e-6 nearer is a tie: the first", {3, -2, 2 - 1e-6}, 1, 1.0},
      {"2e-5 nearer wins", {3, -2, 2 - 2e-5}, 1, -1.0},
      {"no other curve", {}, -1, 0.0},
      {"a twin", {0}, -1, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PolylineNode* head = nullptr;
    PolylineNode** link = &head;
    std::vector<double> ys{0.0};
    ys.insert(ys.end(), c.others.begin(), c.others.end());
    for (double y : ys) {
      const double pts[6] = {0, y, 0, 10, y, 0};
      auto* node = new PolylineNode;
      node->polyline.reset(polylineFromPoints(pts, 2));
      *link = node;
      link = &node->next;
    }
    PolylineListPtr list(head);
    double d[3] = {9, 9, 9};
    ASSERT_EQ(edgeReferenceDirection(list.get(), list.get(), list->polyline.get(), d), c.result);
    if (c.result < 0) continue;
    EXPECT_NEAR(d[0], 0.0, 1e-12);
    EXPECT_NEAR(d[1], c.dy, 1e-12);
    EXPECT_NEAR(d[2], 0.0, 1e-12);
  }
}

// Normals turned to one side: the first with the reference, each later with the one before; the ends
// take the nearest normal, an inner run turns from one to the next by its share of the arc length (not of
// the point count); components below 1e-5 count as no normal.
TEST(EdgeNormals, OrientAndFill) {
  const double pts[7][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2.5, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}};
  std::unique_ptr<CurveOnSurface> c(curveOnSurfaceCreate(pts, 7));
  ASSERT_TRUE(c);
  const double given[7][3] = {{0, 0, 0}, {0, 0, -1}, {0, 0, 0}, {0, 0, 0}, {-0.6, 0, -0.8}, {0, 0, 0}, {1e-6, 0, 0}};
  for (int i = 0; i < 7; ++i)
    for (int k = 0; k < 3; ++k) c->normal(i)[k] = given[i][k];
  const double d[3] = {0, 0, 1};
  ASSERT_EQ(curveOnSurfaceOrientNormals(d, c.get()), 1);
  const double total = std::acos(0.8);
  auto turned = [](double a) { return std::array<double, 3>{std::sin(a), 0.0, std::cos(a)}; };
  const std::array<double, 3> expected[7] = {turned(0),     turned(0),     turned(total / 3), turned(total / 2),
                                             turned(total), turned(total), turned(total)};
  const int flags[7] = {0, 1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c->normal(i)[k], expected[i][static_cast<std::size_t>(k)], 1e-12);
    EXPECT_EQ(c->normalFlags[static_cast<std::size_t>(i)], flags[i]);
  }
  // No normal anywhere.
  for (int i = 0; i < 7; ++i)
    for (int k = 0; k < 3; ++k) c->normal(i)[k] = 0.0;
  EXPECT_EQ(curveOnSurfaceOrientNormals(d, c.get()), -1);
}

}  // namespace
}  // namespace kx
