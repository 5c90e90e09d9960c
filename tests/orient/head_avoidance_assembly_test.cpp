// The head avoidance over the real tool-assembly model, its result checked by brute-force placement of
// the assembly.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "collision/collision_settings.h"
#include "collision/tool_assembly.h"
#include "collision/tool_length.h"
#include "geom/path_list.h"
#include "orient/axis_angles.h"
#include "orient/head_avoidance.h"
#include "orient/orient_state.h"
#include "settings/run_settings.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/collision/brute_force_check.h"
#include "tests/collision/lift_test_models.h"
#include "tests/orient/wall_assembly_fixture.h"

namespace kx {
namespace {

constexpr int kPoints = 30;
constexpr double kTilt = 0.5;

// Along y, swinging in toward the wall from x = -95 (where the head, leaning 0.5 toward the wall, clears it) to x = -30
// at the middle (where it hits the wall; upright it does not).
PathListPtr swing() {
  PathListPtr l(pathListCreate(kPoints, true));
  double a[3];
  axisFromAnglesCB(a, 0.0, kTilt);
  for (int i = 0; i < kPoints; ++i) {
    const double s = static_cast<double>(i) / (kPoints - 1);
    const double p[3] = {-95.0 + 65.0 * std::sin(3.141592653589793 * s), -20.0 + 40.0 * s, 5.0};
    pathListAppend(l.get(), i, p, PointAttr{}, a, 0);
  }
  return l;
}

struct Outcome {
  int result = 0;
  std::vector<double> axes, points;
  bool operator==(const Outcome&) const = default;
};

class HeadAvoidanceAssemblyTest : public testing::WallAssemblyTest {
 protected:
  void SetUp() override {
    WallAssemblyTest::SetUp();
    settings_.tiltMax = 0.6;
    settings_.valueZ1 = settings_.valueZ2 = 1.5;  // C windows up to a quarter turn either way
  }

  Outcome run(int threads) {
    omp_set_num_threads(threads);
    PathListPtr path = swing();
    Outcome o;
    o.result = toolAxisAvoidHeadCollision(path.get(), &settings_);
    for (int i = 0; i < path->count; ++i)
      for (int k = 0; k < 3; ++k) {
        o.axes.push_back(path->axis(i)[k]);
        o.points.push_back(path->point(i)[k]);
      }
    for (int i = 0; i < path->count; ++i) {
      if (path->attrs[i].kind == kKindGap) continue;
      EXPECT_FALSE(testing::assemblyCollidesBruteForce(path->point(i), path->axis(i)))
          << "point " << i << " threads " << threads;
    }
    return o;
  }

  FiveAxisSettings settings_;
};

TEST_F(HeadAvoidanceAssemblyTest, AvoidedAxesAreFreeByBruteForceAtAnyThreadCount) {
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.2, 0.6), 1);
  {
    // The fixture does what it is meant to: the middle leaning toward the wall is blocked, the ends are not.
    PathListPtr path = swing();
    ASSERT_TRUE(testing::assemblyCollidesBruteForce(path->point(kPoints / 2), path->axis(kPoints / 2)));
    ASSERT_FALSE(testing::assemblyCollidesBruteForce(path->point(0), path->axis(0)));
  }
  struct Case {
    const char* name;
    int mode, strategy;
  } cases[] = {{"global B", 1, 0}, {"selective B", 1, 2}, {"global C", 2, 0}, {"selective C", 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.holderOption = static_cast<std::int16_t>(c.mode);
    settings_.avoidanceStrategy = static_cast<std::int16_t>(c.strategy);
    const Outcome one = run(1);
    EXPECT_TRUE(one.result == 1 || one.result == 2) << one.result;
    EXPECT_GE(one.axes.size(), 3u * kPoints) << "every point kept";
    const Outcome eight = run(8);
    EXPECT_EQ(one, eight) << "1 and 8 threads: results, points and axes bitwise equal";
  }
}

}  // namespace
}  // namespace kx
