// The C windows of a section searched through the real tool-assembly check, checked against brute-force
// placement of the assembly.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <vector>

#include "collision/assembly_check.h"
#include "collision/collision_settings.h"
#include "collision/tool_assembly.h"
#include "collision/tool_length.h"
#include "geom/path_list.h"
#include "orient/angle_list.h"
#include "orient/angle_section_windows.h"
#include "orient/orient_state.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/collision/brute_force_check.h"
#include "tests/collision/lift_test_models.h"
#include "tests/orient/wall_assembly_fixture.h"

namespace kx {
namespace {

class AngleSectionAssemblyTest : public testing::WallAssemblyTest {
 protected:
  // n points along y, tilt b; every fifth entry starts at C 0 (toward the wall), the rest at a quarter turn.
  struct Run {
    int result = 0;
    std::vector<AxisAngleEntry> entries;
    std::vector<std::array<double, 3>> points;
  };
  static Run search(int threads, int n, double b) {
    omp_set_num_threads(threads);
    PathListPtr section(pathListAlloc(n + 2, true));
    for (int i = 0; i < n; ++i) {
      const double c = i % 5 == 0 ? 0.0 : 1.5707963267948966;
      const double p[3] = {-30.0, -20.0 + 40.0 * i / (n - 1), 5.0};
      double a[3];
      axisFromAnglesCB(a, c, b);
      pathListAppend(section.get(), i, p, PointAttr{}, a, 0);
    }
    AngleListPtr list(axisAngleListCreate(section.get(), b, 1.0));
    Run r;
    r.result = angleWindowsAllC(list.get(), section.get(), 1.0, 1.0);
    r.entries.assign(list->entries.get(), list->entries.get() + n);
    for (int i = 0; i < n; ++i) r.points.push_back({section->point(i)[0], section->point(i)[1], section->point(i)[2]});
    return r;
  }
};

TEST_F(AngleSectionAssemblyTest, WindowBoundsAreFreeByBruteForceAtAnyThreadCount) {
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.2, 0.3), 1);
  const int n = 30;
  const double b = 0.5;
  {
    // The fixture does what it is meant to: toward the wall blocked, a quarter turn away free.
    double toward[3], away[3];
    axisFromAnglesCB(toward, 0.0, b);
    axisFromAnglesCB(away, 1.5707963267948966, b);
    const double p[3] = {-30.0, 0.0, 5.0};
    ASSERT_TRUE(testing::assemblyCollidesBruteForce(p, toward));
    ASSERT_FALSE(testing::assemblyCollidesBruteForce(p, away));
  }
  const Run one = search(1, n, b);
  const Run eight = search(8, n, b);
  EXPECT_EQ(one.result, eight.result);
  int narrowed = 0;
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const AxisAngleEntry& e = one.entries[i];
    EXPECT_EQ(e.windowState, eight.entries[i].windowState);
    EXPECT_EQ(e.cLower, eight.entries[i].cLower);
    EXPECT_EQ(e.cUpper, eight.entries[i].cUpper);
    if (e.windowState != 1) continue;
    for (double c : {e.cLower, e.cUpper}) {
      double a[3];
      axisFromAnglesCB(a, c, b);
      EXPECT_FALSE(testing::assemblyCollidesBruteForce(one.points[i].data(), a)) << "C " << c;
    }
    narrowed += e.cUpper - e.cLower < 2.0 - 1e-9 ? 1 : 0;
  }
  EXPECT_GT(narrowed, 0) << "some window was bisected against the wall";
}

}  // namespace
}  // namespace kx
