// CycleParameters: the process-wide record the keyword list fills, the unit factor and the
// scaling of the length fields.
#pragma once

#include <string>

#include "settings/keyword_table.h"
#include "settings/variable_list.h"

namespace kx {

// Factor of inch mode and of small cutters: 25, not 25.4, so that every length leaving the
// system, divided by the same factor, comes back in the input's units.
inline constexpr double kSmallUnitFactor = 25.0;

// The process-wide record, read-only: written on the host's thread by the parameter step and the run
// set-up (cycle/cycle_parameters_setup.h) before any parallel loop of the computation starts.
const CycleParameters& cycleParameters();
// The load-time defaults, as the keyword table gives them.
const CycleParameters& cycleParameterDefaults();

// Applies a keyword list in list order (a later entry overrides an earlier one); unknown keywords
// and empty names are skipped. Returns 1, also for an empty list.
int readKeywordListInto(CycleParameters& params, const JobVariable* list);

// Converts a value text; `numbers` keeps what the text does not give. `text` receives the text to
// store. Returns 0.
int convertKeywordValue(KeywordConversion conversion, const char* value, double numbers[3], std::string& text);

// A decimal number in the C locale; 0.0 when there is none or when it is not finite.
double parseFiniteNumber(const char* text, const char** end);

// Multiplies every length field once (all three components of the start point).
void scaleLengthParametersOf(CycleParameters& params, double factor);

// 1.0, or kSmallUnitFactor in inch mode or for a cutter radius below 1.0.
double unitFactorFor(const CycleParameters& params);
// The process-wide unit factor, 1.0 until the run set-up sets it.
double unitFactor();

}  // namespace kx
