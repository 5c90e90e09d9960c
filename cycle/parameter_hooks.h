// The parameter step: job variables (definition mode) or the keyword list (keyword mode).
#pragma once

#include <cstdint>
#include <string>

#include "cycle/cycle_record.h"

namespace kx {

// The common cycle's reader: 1, or 0 when a required job variable is missing (one "error" record
// per missing variable) or the -s file could not be read.
int readJobParameters(CycleRecord* cycle);
// The fillet cycle's definition-mode hook: the common reader on the fillet record.
int leafReadParameters(CycleRecord* cycle);
// The fillet cycle's keyword-mode hook: restores the defaults, applies the keyword list and the
// tool reference. 1, or 0 when the -s file could not be read.
int readKeywordParameters(CycleRecord* cycle);

// A new malloc'ed copy of the value of the last node named exactly `name`, its flags in `flags`
// (may be null); null when there is none.
char* variableListFindLast(const JobVariable* list, const char* name, std::uint16_t* flags);

// Resolves "*TOOL_REFERENCE" through its "*TREF_<name>" keyword: 1 when resolved (message 771,
// z shift stored), else 0 (message 770 when the reference names no such keyword).
int toolReferenceApply(CycleRecord* cycle);

// Clearance plane minus retract plane of the last definition-mode run; 0 after a keyword-mode one.
double clearancePlaneOffset();
// The last tool reference name and its z shift.
const std::string& toolReferenceName();
double toolReferenceZShift();

}  // namespace kx
