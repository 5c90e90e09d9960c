// Emitters: each fills one kind of output record and dispatches it.
#pragma once

#include "cycle/cycle_record.h"

namespace kx {

int sendErrorRecord(CycleRecord* cycle, const char* text);
int sendParameterRecord(CycleRecord* cycle, const char* name, const char* value);
int sendFeedRecord(CycleRecord* cycle, double feed);

}  // namespace kx
