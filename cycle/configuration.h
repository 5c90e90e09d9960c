// The configuration step of the open: the -s file into the run's lists and frames.
#pragma once

#include "cycle/cycle_record.h"

namespace kx {

int cycleConfigure(CycleRecord* cycle);
int rootReadDefinition(CycleRecord* cycle);
int rootReadCfg(CycleRecord* cycle);
void echoConfiguration(CycleRecord* cycle);

}  // namespace kx
