// Opening, running and closing one run of a cycle.
#pragma once

#include <cstdint>

#include "cycle/cycle_record.h"

namespace kx {

int cycleOpen(CycleRecord* cycle, char** argv, std::uint16_t argc, int nested);
int cycleRun(CycleRecord* cycle);
void cycleClose(CycleRecord* cycle);

int cycleStepSetup(CycleRecord* cycle);
int cycleStepReadParameters(CycleRecord* cycle);
int cycleStepPrepare(CycleRecord* cycle);
int cycleStepCompute(CycleRecord* cycle);
int cycleStepFinish(CycleRecord* cycle);
int cycleStepEnd(CycleRecord* cycle);
// One option step; `flag` is one of the option flags v, ?, p, a, y, d.
int cycleOptionHook(CycleRecord* cycle, std::uint16_t flag);

void copyFileToStdout(const char* fileName, int pieceSize);

// Parses one argument text into the record's flags, mode and file name; returns 1 for a plain argument.
int parseCycleArgument(CycleRecord* cycle, const char* arg);

}  // namespace kx
