// What every drive test restores: the engine settings, the host's stop check and the thread count.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <memory>
#include <string>

#include "collision/tool_drive.h"
#include "collision/tool_engine.h"
#include "geom/messages.h"
#include "tests/alloc_failure.h"

namespace kx::testing {

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolEngineSettingsReset();
    threads = omp_get_max_threads();
  }
  void TearDown() override {
    toolEngineSettingsReset();
    setAbortCheck(nullptr);
    omp_set_num_threads(threads);
  }
  int threads = 1;
};

// Runs the drive of a fresh fixture from make() on one thread, for k = 0, 1, 2, ... until the run asks for
// no more than allowed: first with a budget of k allocations, then with only allocation k refused. Only
// memory may fail it, and a drive that says done has placed a path from the profile's start to its end
// with no gap longer than the model's step.
template <typename Make>
void expectDoneOnlyWithTheWholePath(Make make, int maxIndex) {
  omp_set_num_threads(1);  // the hooks' counters are not atomic, and one thread fixes the order
  for (const bool onlyOne : {false, true}) {
    int k = 0;
    for (bool refused = true; refused; ++k) {
      ASSERT_LT(k, maxIndex) << "the drive still asks for memory";
      SCOPED_TRACE(std::string(onlyOne ? "allocation " : "budget ") + std::to_string(k));
      auto f = make();
      std::int32_t r;
      if (onlyOne) {
        test::RefusedAllocation refuse(k);
        r = f->run();
        refused = test::RefusedAllocation::reached();
      } else {
        test::AllocationBudget budget(k);
        r = f->run();
        refused = test::AllocationBudget::exhausted();
      }
      if (r != kDriveDone) {
        EXPECT_EQ(r, kDriveNoMemory);
        EXPECT_TRUE(refused);
        continue;
      }
      const PathPointList& out = *f->out;
      ASSERT_GT(out.count, 1);
      EXPECT_NEAR(out.params[0], 0.0, 1e-9);
      EXPECT_NEAR(out.params[out.count - 1], f->profile->paramEnd, 1e-4);
      for (int i = 1; i < out.count; ++i) ASSERT_LE(out.params[i] - out.params[i - 1], f->tm.m.maxStep + 1e-9) << i;
    }
    EXPECT_GT(k, 3);  // allocations were refused on the way
  }
}

}  // namespace kx::testing
