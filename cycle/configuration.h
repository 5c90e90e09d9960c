// The configuration step of the open: the -s file into the run's lists and frames.
#pragma once

#include "cycle/cycle_record.h"

namespace kx {

// Chooses the mode from the -s name and calls the mode's reader hook; returns its result.
int cycleConfigure(CycleRecord* cycle);
// Definition mode: the module's ".def" file, then the -s file (".pcf"); frames from job variables.
int rootReadDefinition(CycleRecord* cycle);
// Keyword mode: the -s file (".CFG") into the keyword list; frames and derived variables.
int rootReadCfg(CycleRecord* cycle);
void echoConfiguration(CycleRecord* cycle);

// For the parameter step: when the -s file could not be read, sends the error record and
// returns 0 so that nothing is computed; otherwise returns 1 and sends nothing.
int checkCfgRead(CycleRecord* cycle);

}  // namespace kx
