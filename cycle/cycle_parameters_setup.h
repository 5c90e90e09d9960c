// The writers of the process-wide keyword record and unit factor: the parameter step and the run set-up,
// on the host's thread before the computation. The record lives in settings/, whose header gives the layers
// below only a const view; its writable accessors are declared here, in the cycle layer, alone.
#pragma once

#include "settings/cycle_parameters.h"

namespace kx {

// The process-wide record, writable.
CycleParameters& cycleParametersForSetup();
// Back to the defaults: each keyword-mode run starts from them.
void resetCycleParameters();
// readKeywordListInto on the process-wide record.
int readKeywordList(const JobVariable* list);
// scaleLengthParametersOf on the process-wide record.
void scaleLengthParameters(double factor);
void setUnitFactor(double factor);
// The run set-up's unit step: sets the unit factor from the process-wide record and scales its lengths.
double applyUnitFactor();

}  // namespace kx
