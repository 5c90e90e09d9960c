/*
 * Keeps one process-wide CorridorFitState as a function-local static built on first use; reset
 * assigns a default-constructed value.
 */
#include "orient/corridor_fit_state.h"

namespace kx {

CorridorFitState& corridorFitState() {
  static CorridorFitState s;
  return s;
}

void resetCorridorFitState() { corridorFitState() = CorridorFitState{}; }

void corridorMinLengthFitSetPreset(double* sequence) { corridorFitState().lengthFitPreset = sequence; }

void corridorMinLengthFitClearPreset() { corridorFitState().lengthFitPreset = nullptr; }

}  // namespace kx
