// The holder check over the real tool-assembly model, checked against brute-force placement.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "collision/assembly_check.h"
#include "collision/collision_settings.h"
#include "collision/tool_assembly.h"
#include "collision/tool_length.h"
#include "geom/path_list.h"
#include "orient/holder_check.h"
#include "orient/orient_state.h"
#include "settings/run_settings.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/collision/brute_force_check.h"
#include "tests/collision/facet_test_files.h"
#include "tests/collision/lift_test_models.h"
#include "tests/collision/poly_test_support.h"

namespace kx {
namespace {

// Gives a non-null HeightGrid pointer backed by one static byte, so the check treats a grid as
// present; nothing here may read it as a real grid.
HeightGrid* someGrid() {
  static char grid;
  return reinterpret_cast<HeightGrid*>(&grid);
}

// One run's snapshot: the return code, the surviving count, and the kind and three axis components
// of all 90 points (axes[3*i + k]), including points past the cut, so the defaulted == compares
// two thread counts bitwise.
struct Outcome {
  int result = 0;
  int count = 0;
  std::vector<int> kinds;
  std::vector<double> axes;
  bool operator==(const Outcome&) const = default;
};

class HolderCheckAssemblyTest : public testing::PolyFileTest {
 protected:
  // Global orient, tool-length and assembly state is reset first so that nothing built by an
  // earlier test leaks into this one.
  void SetUp() override {
    PolyFileTest::SetUp();
    resetOrientState();
    toolLengthAnalysisFree();
    toolAssemblyFree();
    collisionSetPartModelParams(0, 0.0, 0.01);
    collisionSetRevolveTolerances(0.0, 0.0);
    part_.m.clearance = 0.1;
    // The OpenMP team size is process-wide, so it is saved here and restored in TearDown.
    saved_ = omp_get_max_threads();
    // The slots are sized from the team in force when the assembly is built.
    omp_set_num_threads(8);
    settings_.heightGrid = someGrid();
  }
  // The assembly is freed before the orient state is reset, the reverse of the order SetUp used.
  void TearDown() override {
    omp_set_num_threads(saved_);
    toolAssemblyFree();
    resetOrientState();
    PolyFileTest::TearDown();
  }

  // Descending through the plate's height with tilts of 0 to 30 degrees turning about Z; a few gaps.
  static PathListPtr descent() {
    // The 90 here must match the hard-coded 90 in run, which walks every stored point.
    const int n = 90;
    PathListPtr l(pathListCreate(n, true));
    for (int i = 0; i < n; ++i) {
      // The tilt runs from 0 to 0.5236 rad (0 to 30 degrees), starting at 0.2618 for i = 0, while
      // the azimuth advances 0.37 rad per point.
      const double tilt = 0.2618 * (1.0 + std::sin(0.3 * i)), az = 0.37 * i;
      // x climbs from -20 to 20.05 and y swings by 5, while z falls 0.5 per point from 12 to
      // -32.5, crossing 0 at i = 24.
      const double p[3] = {-20.0 + 0.45 * i, 5.0 * std::cos(0.2 * i), 12.0 - 0.5 * i};
      const double a[3] = {std::sin(tilt) * std::cos(az), std::sin(tilt) * std::sin(az), std::cos(tilt)};
      // i % 11 == 5 makes i = 5, 16, 27, 38, 49, 60, 71 and 82 gaps, eight points in all.
      const PointAttr attr{0, i % 11 == 5 ? kKindGap : kKindNormal};
      pathListAppend(l.get(), i, p, attr, a, 0);
    }
    return l;
  }

  // The team size is set before the check runs, so that the same path is judged by exactly that
  // many threads.
  Outcome run(int threads, int avoid) {
    omp_set_num_threads(threads);
    PathListPtr path = descent();
    Outcome o;
    o.result = holderCheckPath(&settings_, path.get(), avoid);
    o.count = path->count;
    for (int i = 0; i < 90; ++i) {
      o.kinds.push_back(path->attrs[i].kind);
      for (int k = 0; k < 3; ++k) o.axes.push_back(path->axis(i)[k]);
    }
    // The cut lies at a real collision, and every point left, with its final axis, is free by brute force.
    if (path->count < 90) {
      // The storage past count still holds the removed points, so point(count) is the first point
      // cut off, and it must really collide.
      EXPECT_TRUE(testing::assemblyCollidesBruteForce(path->point(path->count), path->axis(path->count)));
    }
    for (int i = 0; i < path->count; ++i) {
      // Gap points are skipped because they are not tested.
      if (path->attrs[i].kind == kKindGap) continue;
      EXPECT_FALSE(testing::assemblyCollidesBruteForce(path->point(i), path->axis(i)))
          << "point " << i << " threads " << threads << " avoid " << avoid;
    }
    return o;
  }

  testing::TestModel part_{testing::levelSquareTris(0.0, 60.0), testing::ballOf(3.0)};
  ToolDescription td_ = testing::assemblyTestTool();
  FiveAxisSettings settings_;
  int saved_ = 1;
};

TEST_F(HolderCheckAssemblyTest, SurvivorsAreFreeByBruteForceAtAnyThreadCount) {
  // The assembly is built once, and both the plain and the avoid run use it; 1 means it was built.
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.2, 0.3), 1);
  Outcome plain, avoided;
  for (int avoid : {0, 1}) {
    SCOPED_TRACE(avoid ? "avoid flag" : "plain check");
    const Outcome one = run(1, avoid);
    ASSERT_LT(one.count, 90);
    EXPECT_EQ(one.result, -2) << "the descent reaches the plate with the holder";
    EXPECT_EQ(one.kinds[static_cast<std::size_t>(one.count)], kKindHolderHit) << "cut at a marked point";
    const Outcome eight = run(8, avoid);
    EXPECT_EQ(one, eight) << "1 and 8 threads: counts, kinds and axes bitwise equal";
    (avoid ? avoided : plain) = one;
  }
  // The plain run must keep more than 10 points, so the avoid run has a stretch to improve on.
  EXPECT_GT(plain.count, 10);
  EXPECT_GT(avoided.count, plain.count) << "a tilt frees the first colliding position";
  // k indexes the axis of the first point the plain check cut; for example, a count of 20 gives k
  // = 60, and its z component is axes[62].
  const std::size_t k = 3 * static_cast<std::size_t>(plain.count);
  EXPECT_NE(avoided.axes[k + 2], plain.axes[k + 2]) << "and its tilted axis stays in the path";
}

// A holder-file assembly reports its holder hitting the box as -3: that is a collision like any other.
TEST_F(HolderCheckAssemblyTest, HolderObstacleHitCutsAndMarks) {
  // The two triangles form a 120 by 120 square at z = 45.
  const double w = 60.0, z = 45.0;
  const std::string holder =
      dir_.write("holder.stl",
                 testing::asciiStl({{{{-w, -w, z}, {w, -w, z}, {w, w, z}}}, {{{-w, -w, z}, {w, w, z}, {-w, w, z}}}}));
  ASSERT_EQ(toolAssemblyBuildFromHolderFiles(&part_.m, &td_, 0.0, holder.c_str(), "", "", "", 0.5, 0.5), 1);
  // Upright, the holder spans 30 to 60 above the tip: it meets the plate at 45 once the tip is below 15.
  PathListPtr path(pathListCreate(16, true));
  const double up[3] = {0.0, 0.0, 1.0};
  for (int i = 0; i < 16; ++i) {
    const double p[3] = {1.0, 2.0, 30.0 - 2.0 * i};  // 16 at i = 7, 14 at i = 8
    pathListAppend(path.get(), i, p, PointAttr{}, up, 0);
  }
  // These two asserts pin the first contact between i = 7 and i = 8, so the check must cut at 8.
  ASSERT_EQ(collisionCheckToolAssembly(path->point(8), up, nullptr), kAssemblyHitHolder);
  ASSERT_EQ(collisionCheckToolAssembly(path->point(7), up, nullptr), kAssemblyFree);
  EXPECT_EQ(holderCheckPath(&settings_, path.get(), 0), -2);
  EXPECT_EQ(path->count, 8);
  // Every point from 8 onward is marked, not only the first, because each non-gap point is tested.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(path->attrs[i].kind, i >= 8 ? kKindHolderHit : kKindNormal) << i;
  SCOPED_TRACE("an axis without a frame is no collision");
  PathListPtr zero(pathListCreate(3, true));
  const double none[3] = {0.0, 0.0, 0.0}, high[3] = {1.0, 2.0, 30.0};
  // Only point 1 gets the all-zero axis; the other two are upright at z = 30, where the upright
  // check at point 7 (z = 16) already found the holder free.
  for (int i = 0; i < 3; ++i) pathListAppend(zero.get(), i, high, PointAttr{}, i == 1 ? none : up, 0);
  EXPECT_EQ(holderCheckPath(&settings_, zero.get(), 0), 1);
  EXPECT_EQ(zero->count, 3);
  EXPECT_EQ(zero->attrs[1].kind, kKindNormal);
}

}  // namespace
}  // namespace kx
