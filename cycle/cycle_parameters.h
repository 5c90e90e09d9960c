// CycleParameters: the process-wide record the keyword list fills, the unit factor and the
// scaling of the length fields.
#pragma once

#include <string>

#include "cycle/keyword_table.h"
#include "cycle/variable_list.h"

namespace kx {

// Factor of inch mode and of small cutters: 25, not 25.4, so that every length leaving the
// system, divided by the same factor, comes back in the input's units.
inline constexpr double kSmallUnitFactor = 25.0;

// The process-wide record. Written on the host's thread by the parameter step and the run set-up,
// before any parallel loop of the computation starts; only read afterwards.
CycleParameters& cycleParameters();
// The load-time defaults, as the keyword table gives them.
const CycleParameters& cycleParameterDefaults();
// Back to the defaults: each keyword-mode run starts from them.
void resetCycleParameters();

// Applies a keyword list in list order (a later entry overrides an earlier one); unknown keywords
// and empty names are skipped. Returns 1, also for an empty list.
int readKeywordList(const JobVariable* list);
int readKeywordListInto(CycleParameters& params, const JobVariable* list);

// Converts a value text; `numbers` keeps what the text does not give. `text` receives the text to
// store. Returns 0.
int convertKeywordValue(KeywordConversion conversion, const char* value, double numbers[3], std::string& text);

// A decimal number in the C locale; 0.0 when there is none or when it is not finite.
double parseFiniteNumber(const char* text, const char** end);

// Multiplies every length field once (all three components of the start point).
void scaleLengthParameters(double factor);
void scaleLengthParametersOf(CycleParameters& params, double factor);

// 1.0, or kSmallUnitFactor in inch mode or for a cutter radius below 1.0.
double unitFactorFor(const CycleParameters& params);
// The process-wide unit factor, 1.0 until the run set-up sets it.
double unitFactor();
void setUnitFactor(double factor);
// The run set-up's unit step: sets the unit factor from cycleParameters() and scales its lengths.
double applyUnitFactor();

}  // namespace kx
