#include "macro/emitter_state.h"

namespace kx {

EmitterState& emitterState() {
  static EmitterState s;
  return s;
}

void emitReset() {
  EmitterState& s = emitterState();
  s.position.positionValid = 0;
  s.retractPending = 0;
  s.prevStartStored = 0;
  s.arcStepReported = 0;
}

void emitterStateResetForTest() { emitterState() = EmitterState{}; }

}  // namespace kx
