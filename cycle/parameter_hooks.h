// The parameter step: job variables (definition mode) or the keyword list (keyword mode).
#pragma once

#include "cycle/cycle_record.h"

namespace kx {

int readJobParameters(CycleRecord* cycle);
int leafReadParameters(CycleRecord* cycle);
int readKeywordParameters(CycleRecord* cycle);

}  // namespace kx
