/*
 * Implements the writers of the process-wide keyword record on the record returned by
 * cycleParametersForSetup, together with the run set-up's unit step.
 */
#include "cycle/cycle_parameters_setup.h"

namespace kx {

void resetCycleParameters() { cycleParametersForSetup() = cycleParameterDefaults(); }

int readKeywordList(const JobVariable* list) { return readKeywordListInto(cycleParametersForSetup(), list); }

void scaleLengthParameters(double factor) { scaleLengthParametersOf(cycleParametersForSetup(), factor); }

double applyUnitFactor() {
  // The factor is taken from the record before scaling, so the lengths are multiplied exactly once
  // by a factor read from their unscaled values.
  double f = unitFactorFor(cycleParameters());
  setUnitFactor(f);
  scaleLengthParameters(f);
  return f;
}

}  // namespace kx
