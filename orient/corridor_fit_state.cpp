#include "orient/corridor_fit_state.h"

namespace kx {

CorridorFitState& corridorFitState() {
  static CorridorFitState s;
  return s;
}

void resetCorridorFitState() { corridorFitState() = CorridorFitState{}; }

}  // namespace kx
