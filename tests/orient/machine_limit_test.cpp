/*
 * Tests the machine-position limit against a probe module loaded from the build output, and its
 * use inside the holder check. SetUp loads the probe library and resets the orient and work-frame
 * state; TearDown resets the state before freeing the library. A test sees the module only after
 * passing the handle to setMachineModuleHandle, so without that the calls answer -1. The cases
 * check that an axis is tilted toward vertical, keeping its azimuth and unit length, until the
 * module calls it reachable. They also check that the origin offset reaches the module, and that
 * the holder check limits each tested axis but no gap.
 */
#include "orient/machine_limit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geom/path_list.h"
#include "geom/work_frames.h"
#include "orient/holder_check.h"
#include "orient/orient_state.h"
#include "platform/platform.h"
#include "settings/run_settings.h"
#include "tests/orient/fake_assembly_checks.h"

namespace kx {
namespace {

// The test module answers "reachable" for a tilt of at most 0.3 below z = 1000.
constexpr double kModuleTilt = 0.3;

// The path is built once, from the KX_OUT_DIR macro set at build time.
const std::string& probePath() {
  static const std::string path = std::string(KX_OUT_DIR) + "/probe/machine_probe.so";
  return path;
}

// Builds a unit axis tilted by tilt from +Z at the given azimuth from +X; for example, a tilt of 0
// gives (0, 0, 1).
void axisOf(double tilt, double azimuth, double* a) {
  a[0] = std::sin(tilt) * std::cos(azimuth);
  a[1] = std::sin(tilt) * std::sin(azimuth);
  a[2] = std::cos(tilt);
}

class MachineLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetOrientState();
    resetWorkFrames();
    lib_ = platform::libraryLoad(probePath().c_str());
    // A missing probe stops every test here, before its body runs.
    ASSERT_NE(lib_, nullptr) << platform::libraryError();
  }
  void TearDown() override {
    resetOrientState();
    platform::libraryFree(lib_);
  }
  platform::LibraryHandle lib_ = nullptr;
};

TEST_F(MachineLimitTest, WithoutModuleNothingChanges) {
  double a[3];
  axisOf(0.8, 0.4, a);
  const double before[3] = {a[0], a[1], a[2]};
  const double p[3] = {1.0, 2.0, 3.0};
  EXPECT_EQ(machinePositionLimitTilt(p, a, 100.0), -1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], before[k]);
}

TEST_F(MachineLimitTest, ModuleWithoutEntryAnswersMinusOne) {
  // This library lacks the probe's entry, so both queries answer -1 and the axis keeps its 0.8
  // tilt.
  platform::LibraryHandle kernel = platform::libraryLoad((std::string(KX_OUT_DIR) + "/kxTelvan32.dll").c_str());
  ASSERT_NE(kernel, nullptr);
  setMachineModuleHandle(kernel);
  double a[3];
  axisOf(0.8, 0.4, a);
  const double p[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(machinePositionValid(p, a, 100.0), -1);
  EXPECT_EQ(machinePositionLimitTilt(p, a, 100.0), -1);
  EXPECT_NEAR(std::acos(a[2]), 0.8, 1e-12);
  // The state is reset before the free, so no freed handle stays registered.
  resetOrientState();
  platform::libraryFree(kernel);
}

TEST_F(MachineLimitTest, TiltsTowardVerticalUntilReachable) {
  setMachineModuleHandle(lib_);
  struct Case {
    const char* name;
    double tilt, azimuth, z;
    bool zeroAxis;
    int result;
    double tiltAfter;  // < 0: unchanged
  } cases[] = {
      {"reachable axis stays", 0.2, 1.1, 0.0, false, 1, -1.0},
      {"tilted axis comes to the limit", 0.9, 2.5, 0.0, false, 1, kModuleTilt},
      {"steep axis comes to the limit", 1.4, -0.7, 0.0, false, 1, kModuleTilt},
      {"not even vertical is reachable", 0.9, 2.5, 2000.0, false, 0, -1.0},
      {"vertical not reachable", 0.0, 0.0, 2000.0, false, 0, -1.0},
      {"axis without length", 0.0, 0.0, 0.0, true, -2, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double a[3] = {0.0, 0.0, 0.0};
    // A zeroAxis case keeps the all-zero axis, which the limiter answers with -2.
    if (!c.zeroAxis) axisOf(c.tilt, c.azimuth, a);
    const double before[3] = {a[0], a[1], a[2]};
    const double p[3] = {5.0, -3.0, c.z};
    EXPECT_EQ(machinePositionLimitTilt(p, a, 100.0), c.result);
    if (c.tiltAfter < 0.0) {
      // When the axis is unchanged it is compared exactly, not within a tolerance.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], before[k]);
      continue;
    }
    const double t = std::acos(a[2]);
    // Together with the next line, this accepts a tilt in [0.299, 0.3], at most 0.001 below the
    // module's limit.
    EXPECT_LE(t, kModuleTilt) << "the tilt found is reachable";
    EXPECT_GE(t, kModuleTilt - 0.001);
    EXPECT_NEAR(std::atan2(a[1], a[0]), c.azimuth, 1e-9) << "the azimuth stays";
    EXPECT_NEAR(std::hypot(std::hypot(a[0], a[1]), a[2]), 1.0, 1e-12);
  }
}

// The query point is moved by the origin offset before the module sees it.
TEST_F(MachineLimitTest, OriginOffsetReachesTheModule) {
  setMachineModuleHandle(lib_);
  const double p[3] = {0.0, 0.0, 500.0};
  const double up[3] = {0.0, 0.0, 1.0};
  EXPECT_EQ(machinePositionValid(p, up, 100.0), 1);
  // With the offset the query lies at z = 500 + 600 = 1100, beyond the module's z = 1000, so the
  // upright axis becomes unreachable.
  orientState().machine.originOffset[2] = 600.0;
  EXPECT_EQ(machinePositionValid(p, up, 100.0), 0);
}

// In the holder check's machine-limit mode every tested axis is limited and written back, gaps not.
TEST_F(MachineLimitTest, HolderCheckLimitsEveryTestedAxis) {
  setMachineModuleHandle(lib_);
  testing::FakeAssembly fake;
  testing::FakeAssemblyScope scope(fake);
  orientState().holder.machineLimit = 1;
  FiveAxisSettings settings;
  static char grid;
  settings.heightGrid = reinterpret_cast<HeightGrid*>(&grid);
  PathListPtr path(pathListCreate(6, true));
  for (int i = 0; i < 6; ++i) {
    const double p[3] = {static_cast<double>(i), 0.0, 0.0};
    double a[3];
    // The tilts run 0.2, 0.3, ..., 0.7, so points 2, 3 and 5 must be pulled down to about 0.3,
    // while gap point 4 keeps its 0.6.
    axisOf(0.2 + 0.1 * i, 0.5, a);
    pathListAppend(path.get(), i, p, PointAttr{}, a, 0);
  }
  path->attrs[4].kind = kKindGap;
  EXPECT_EQ(holderCheckPath(&settings, path.get(), 0), 1);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const double t = std::acos(path->axis(i)[2]);
    const double given = 0.2 + 0.1 * i;
    if (i == 4 || given <= kModuleTilt)
      EXPECT_NEAR(t, given, 1e-12);
    else
      EXPECT_NEAR(t, kModuleTilt, 0.001);
  }
}

}  // namespace
}  // namespace kx
