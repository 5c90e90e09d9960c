// The tool assembly of the shared test tool over a part that is one wall in the plane x = 20 (160 wide,
// 150 high): a head leaning toward +x from x = -30 hits it, the upright one does not. The thread slots are
// sized for 8 threads (the team set before the build).
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "collision/collision_settings.h"
#include "collision/tool_assembly.h"
#include "collision/tool_length.h"
#include "orient/orient_state.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/collision/lift_test_models.h"

namespace kx::testing {

inline std::vector<Tri> wallTris() {
  return {Tri{V3{20.0, -80.0, 0.0}, V3{20.0, 80.0, 0.0}, V3{20.0, 80.0, 150.0}},
          Tri{V3{20.0, -80.0, 0.0}, V3{20.0, 80.0, 150.0}, V3{20.0, -80.0, 150.0}}};
}

class WallAssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetOrientState();
    toolLengthAnalysisFree();
    toolAssemblyFree();
    collisionSetPartModelParams(0, 0.0, 0.01);
    collisionSetRevolveTolerances(0.0, 0.0);
    part_.m.clearance = 0.1;
    saved_ = omp_get_max_threads();
    // The slots are sized from the team in force when the assembly is built.
    omp_set_num_threads(8);
  }
  void TearDown() override {
    omp_set_num_threads(saved_);
    toolAssemblyFree();
    resetOrientState();
  }

  TestModel part_{wallTris(), ballOf(3.0)};
  ToolDescription td_ = assemblyTestTool();
  int saved_ = 1;
};

}  // namespace kx::testing
