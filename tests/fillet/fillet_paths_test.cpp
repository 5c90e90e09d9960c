// The driver's steps after the levels on the box blade against the cylinder hub: one closed path per
// level, edge curves made from the levels, which pass through the first path and so give no working
// edges, and section parameters in step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/radial_grid.h"
#include "cycle/cycle_parameters_setup.h"
#include "fillet/blade_fillet.h"
#include "fillet/fillet_run_state.h"
#include "fillet/fillet_state.h"
#include "fillet/offset_levels.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"
#include "settings/cycle_parameters.h"
#include "settings/run_settings.h"
#include "tests/cycle/scratch_files.h"
#include "tests/fillet/iso_curve_fixtures.h"

namespace kx {
namespace {

using namespace iso_test;

constexpr double kR = 4.0;

class FilletPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    resetCycleParameters();
    resetFilletState();
  }
  void TearDown() override {
    resetCycleParameters();
    resetFilletState();
  }
  FilletRunState run_;
};

TEST_F(FilletPaths, OneClosedPathPerLevelInStep) {
  testing::ScratchDir dir;
  testing::WorkingDirectory cwd(dir.path);
  FilletRunState& s = run_;
  s.hubPlatform = cylinderPlatform({{100.0, 60.0}, {100.0, -60.0}});
  FacetModel base;
  facetModelInit(&base, kFacetModelTriangles);
  CutterGeometry cutter;
  cutter.kind = kCutterBall;
  cutter.radius = cutter.cornerRadius = kR;
  base.cutter = &cutter;
  s.bladeModelLocal.reset(facetModelCopy(&base));
  const auto tris = boxTriangles(kBoxLo, kBoxHi);
  s.bladeModelLocal->mesh = triangleMeshCreate(static_cast<int>(tris.size()) + 2);
  for (const Tri& t : tris) triangleMeshAppend(s.bladeModelLocal->mesh, t.data());
  facetModelPrepare(s.bladeModelLocal.get());
  s.bladeModelLocal->maxStep = 1.0;
  s.bladeModelLocal->clearance = 0.008;
  s.bladeBuckets.reset(radialBucketGridCreate(50, 50, 100));
  const double axis[3] = {0.0, 0.0, 0.0};
  radialBucketGridFill(s.bladeBuckets.get(), axis, s.bladeModelLocal->mesh, kR);
  cycleParametersForSetup().stockWidth = 2.0;
  // The plain edge cut: without the boundary surfaces the loops keep their points.
  cycleParametersForSetup().rvt7Ipol = 0;
  s.offsetCurves.reset(curveListCreate(1000));
  s.paths.reset(curveListCreate(1000));
  ASSERT_EQ(offsetCurvesHubOnly(s, s.offsetCurves.get(), kR, 1.0, 1), 1);
  ASSERT_EQ(s.offsetCurves->count, 6);

  FiveAxisSettings settings;
  ASSERT_EQ(bladeFilletPathsAndEdges(s, &settings, 1), 1);
  ASSERT_EQ(s.paths->count, 3);
  int edges = 0;
  for (const PolylineNode* e = s.edgeCurves.get(); e; e = e->next) ++edges;
  EXPECT_EQ(edges, 4);
  EXPECT_EQ(s.workEdges, nullptr);
  const double length = s.paths->curves[0]->params[s.paths->curves[0]->count - 1];
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE("path " + std::to_string(j));
    const PathPointList& p = *s.paths->curves[j];
    const PathPointList& a = *s.offsetCurves->curves[2 * j];
    const PathPointList& b = *s.offsetCurves->curves[2 * j + 1];
    int valid = 0;
    for (const PathPointList* half : {&a, &b})
      for (int i = 0; i < half->count; ++i) valid += half->attrs[i].kind != kKindGap;
    EXPECT_EQ(p.count, valid - 1);
    EXPECT_LT(vec3Distance(p.point(0), p.point(p.count - 1)), 1e-9);
    EXPECT_NEAR(p.params[p.count - 1], length, 1e-9);
    // The level's distance from the hub on every point: a loop round the blade at the hub.
    const double level = std::hypot(p.point(0)[0], p.point(0)[1]);
    for (int i = 0; i < p.count; ++i) {
      EXPECT_NE(p.attrs[i].kind, kKindGap) << i;
      EXPECT_EQ(p.flags[i], 0) << i;
      EXPECT_NEAR(std::hypot(p.point(i)[0], p.point(i)[1]), level, 1e-6) << i;
    }
    EXPECT_NEAR(level, 104.0 + j, 1e-6);
  }
}

}  // namespace
}  // namespace kx
