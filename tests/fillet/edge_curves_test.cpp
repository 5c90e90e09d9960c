#include "fillet/edge_curves.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fillet/platform_surface.h"
#include "geom/work_frames.h"
#include "tests/cycle/scratch_files.h"
#include "tests/fillet/blade_sheet_fixtures.h"
#include "tests/nurbs/message_capture.h"

namespace kx {
namespace {

using blade_test::bladeSheets;
using blade_test::kLower;
using blade_test::kUpper;
using blade_test::sheetAt;
using blade_test::Vec3;

class EdgeCurves : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(blade_test::sampleJobWritten());
    resetWorkFrames();
    hub_.reset(platformFromSurfaceFile(blade_test::sampleJobFile(sector_job::kHubFile).c_str()));
    ASSERT_TRUE(hub_);
  }
  void TearDown() override { resetWorkFrames(); }
  PlatformPtr hub_;
};

std::vector<const Polyline3D*> curvesOf(const PolylineNode* list) {
  std::vector<const Polyline3D*> out;
  for (; list; list = list->next) out.push_back(list->polyline.get());
  return out;
}

// The boundary line of the sheet at u (root to tip) by the generator's evaluation.
struct Line {
  Vec3 root, tip;
};
Line boundary(const sector_job::Sheet& s, double u) { return {sheetAt(s, u, 0.0), sheetAt(s, u, 1.0)}; }

// The automatic edges of the blade are the boundaries of the two side sheets where they meet the caps, in
// the order B at 1, A at 1, B at 0, A at 0 (A the pressure side, B the suction side), each running from
// root to tip and lying on its line. The same sheets with knots on [0, 4] give the same curves (regression:
// the fractions were taken as knot parameters).
TEST_F(EdgeCurves, AutomaticEdgesLieOnTheSideSheetBoundaries) {
  for (double factor : {1.0, 4.0}) {
    SCOPED_TRACE("knots x" + std::to_string(factor));
    const auto sheets = bladeSheets(factor);
    const test::SurfaceFile file(blade_test::netsOf(sheets));
    test::MessageCapture messages(false);
    PolylineListPtr edges(edgeCurvesAuto(file.path.c_str(), hub_.get()));
    ASSERT_TRUE(edges);
    const auto curves = curvesOf(edges.get());
    ASSERT_EQ(curves.size(), 4u);
    const Line expected[4] = {boundary(sheets[kLower], 1.0), boundary(sheets[kUpper], 1.0),
                              boundary(sheets[kLower], 0.0), boundary(sheets[kUpper], 0.0)};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const Polyline3D* c = curves[static_cast<std::size_t>(i)];
      ASSERT_GE(c->count, 2);
      for (int k = 0; k < c->count; ++k)
        EXPECT_LT(blade_test::segmentDistance(c->point(k), expected[i].root, expected[i].tip), 0.01) << k;
      for (int d = 0; d < 3; ++d) {
        EXPECT_NEAR(c->point(0)[d], expected[i].root[static_cast<std::size_t>(d)], 1e-6);
        EXPECT_NEAR(c->point(c->count - 1)[d], expected[i].tip[static_cast<std::size_t>(d)], 1e-6);
      }
    }
    EXPECT_FALSE(messages.hasPrefix("6208"));
  }
  // The generator's own file of the job gives them too.
  PolylineListPtr edges(edgeCurvesAuto(blade_test::sampleJobFile(sector_job::kBladeFile).c_str(), hub_.get()));
  EXPECT_EQ(curvesOf(edges.get()).size(), 4u);
}

// Nothing to build from: a single sheet, an empty or missing file, no message.
TEST_F(EdgeCurves, AutomaticEdgesNeedTwoSurfaces) {
  const test::SurfaceFile single(blade_test::netsOf({bladeSheets()[kUpper]}));
  const test::SurfaceFile none(std::vector<SurfaceRecordNet>{});
  const std::string missing = (blade_test::sampleJobDir().path / "missing.tqd").string();
  for (const std::string& f : {single.path, none.path, missing}) {
    SCOPED_TRACE(f);
    test::MessageCapture messages(false);
    EXPECT_EQ(edgeCurvesAuto(f.c_str(), hub_.get()), nullptr);
    EXPECT_FALSE(messages.hasPrefix("6208"));
  }
}

// Regression: a picked sheet whose sampled boundary has no length (its row u = 0 collapsed to one point)
// gave a sample step of 0 and an infinite sample count; now the table fails with message 6208.
TEST_F(EdgeCurves, BoundaryOfNoLengthReportsProblems) {
  auto sheets = bladeSheets();
  sector_job::Sheet a = sheets[kUpper];
  // The collapsed row halfway between root and tip, so that v still runs away from the hub.
  const Vec3 centre = sheetAt(a, 0.0, 0.5);
  for (int j = 0; j < a.countV; ++j) a.points[static_cast<std::size_t>(j)] = centre;
  const test::SurfaceFile file(blade_test::netsOf({a, sheets[kLower]}));
  test::MessageCapture messages(false);
  EXPECT_EQ(edgeCurvesAuto(file.path.c_str(), hub_.get()), nullptr);
  EXPECT_TRUE(messages.hasPrefix("6208,"));
}

// --- from files ---

std::string profileText(const std::vector<std::vector<Vec3>>& profiles) {
  std::string out;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    out += "* p" + std::to_string(i) + "\n";
    for (const Vec3& p : profiles[i])
      out += "X" + std::to_string(p[0]) + " Y" + std::to_string(p[1]) + " Z" + std::to_string(p[2]) + "\n";
    out += "**END\n";
  }
  return out;
}

// The lead file's curves, then the trail file's; nothing when either gives nothing (the lead list freed).
TEST_F(EdgeCurves, FromFiles) {
  testing::ScratchDir dir;
  const std::string lead = dir.write("lead.prf", profileText({{{0, 0, 0}, {0, 0, 5}}, {{1, 0, 0}, {1, 0, 5}}}));
  const std::string trail = dir.write("trail.prf", profileText({{{2, 0, 0}, {2, 0, 5}, {2, 1, 5}}}));
  const std::string empty = dir.write("empty.prf", "");
  const std::string missing = (dir.path / "missing.prf").string();
  PolylineListPtr both(edgeCurvesFromFiles(lead.c_str(), trail.c_str()));
  const auto curves = curvesOf(both.get());
  ASSERT_EQ(curves.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(curves[static_cast<std::size_t>(i)]->point(0)[0], i);
  EXPECT_EQ(curves[2]->count, 3);
  EXPECT_EQ(edgeCurvesFromFiles(lead.c_str(), empty.c_str()), nullptr);
  EXPECT_EQ(edgeCurvesFromFiles(lead.c_str(), missing.c_str()), nullptr);
  EXPECT_EQ(edgeCurvesFromFiles(missing.c_str(), trail.c_str()), nullptr);
  EXPECT_EQ(edgeCurvesFromFiles(empty.c_str(), trail.c_str()), nullptr);
}

// --- the closest pair first ---

// Straight curves in z = 0 named by the y of their first point.
PolylineNode* listOf(const std::vector<std::vector<std::array<double, 2>>>& curves) {
  PolylineNode* head = nullptr;
  PolylineNode** link = &head;
  for (const auto& c : curves) {
    std::vector<double> pts;
    for (const auto& p : c) pts.insert(pts.end(), {p[0], p[1], 0.0});
    auto* node = new PolylineNode;
    node->polyline.reset(polylineFromPoints(pts.data(), static_cast<int>(c.size())));
    *link = node;
    link = &node->next;
  }
  return head;
}

std::vector<double> firstYs(const PolylineNode* list) {
  std::vector<double> out;
  for (; list; list = list->next) out.push_back(list->polyline->point(0)[1]);
  return out;
}

// The pair (a, b), b after a, whose b starts nearest to a goes first, the rest keep their order; the
// distance is to b's first point only; ties go to the first pair.
TEST(EdgeCurvesClosestPair, ClosestPairFirst) {
  const struct {
    const char* name;
    std::vector<std::vector<std::array<double, 2>>> curves;
    std::vector<double> order;  // first y of each curve of the result
  } cases[] = {
      {"the pair in the middle",
       {{{0, 0}, {10, 0}}, {{0, 5}, {10, 5}}, {{0, 20}, {10, 20}}, {{5, 5.5}, {5, 9}}},
       {5, 5.5, 0, 20}},
      {"only the first point of b counts", {{{0, 0}, {10, 0}}, {{0, 30}, {5, 0.1}}, {{0, 3}, {10, 3}}}, {0, 3, 30}},
      {"a tie goes to the first pair", {{{0, 0}, {10, 0}}, {{0, 10}, {10, 10}}, {{0, 5}, {10, 5}}}, {0, 5, 10}},
      {"already first", {{{0, 0}, {10, 0}}, {{0, 1}, {10, 1}}, {{0, 7}, {10, 7}}}, {0, 1, 7}},
      {"two curves", {{{0, 4}, {10, 4}}, {{0, 1}, {10, 1}}}, {4, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PolylineNode* input = listOf(c.curves);
    PolylineListPtr out(edgeCurvesClosestPairFirst(input));
    EXPECT_EQ(firstYs(out.get()), c.order);
  }
  // Fewer than two curves: the list as it is.
  PolylineNode* single = listOf({{{0, 0}, {1, 0}}});
  EXPECT_EQ(edgeCurvesClosestPairFirst(single), single);
  polylineListFree(single);
  EXPECT_EQ(edgeCurvesClosestPairFirst(nullptr), nullptr);
}

}  // namespace
}  // namespace kx
