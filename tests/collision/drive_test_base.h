// What every drive test restores: the engine settings, the host's stop check and the thread count.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include "collision/tool_engine.h"
#include "cycle/messages.h"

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

}  // namespace kx::testing
