// The process-wide state a cycle's run sets up, set and cleared by the tests that run its steps in process.
#pragma once

#include "collision/tool_assembly.h"
#include "collision/tool_length.h"
#include "cycle/cycle_parameters_setup.h"
#include "cycle/run_setup.h"
#include "cycle/tool_description_setup.h"
#include "geom/messages.h"
#include "geom/work_frames.h"
#include "orient/orient_state.h"
#include "output/nc_output.h"
#include "tests/output/record_capture.h"

namespace kx::test {

// As the run starts: default cycle parameters in millimetres, the NC output on the capture's cycle, every message.
inline void beginRunState(CaptureCycle& capture) {
  resetCycleParameters();
  setUnitFactor(1.0);
  capture.listen({0, 10});
  ncOutputStateInit();
  ncSetCycle(&capture.cycle);
  messageSetLevel(nullptr, 9);
}

// What a run leaves set, back to the defaults, so that the next test starts as a fresh process would.
inline void endRunState() {
  fiveAxisSettingsFree();
  ncSetCycle(nullptr);
  ncOutputStateInit();
  messageSetLevel(nullptr, 3);
  resetCycleParameters();
  toolLengthSettings() = ToolLengthSettings{};
  toolLengthAnalysisFree();
  collisionSetPartModelParams(0, 0.0, 0.0);
  setToolCollCheck(0);
  resetWorkFrames();
}

}  // namespace kx::test
