#pragma once

#include "cycle/cycle_record.h"

namespace kx {

// The common cycle's set-up hook: registers the run's output channels.
int ncOutputSetupHook(CycleRecord* cycle);

}  // namespace kx
