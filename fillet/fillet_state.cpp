/*
 * One process-wide FilletState, made on first use; reset assigns fresh defaults.
 */
#include "fillet/fillet_state.h"

namespace kx {

FilletState& filletState() {
  static FilletState s;
  return s;
}

void resetFilletState() { filletState() = FilletState{}; }

}  // namespace kx
