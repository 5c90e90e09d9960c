#include "macro/emitter_state.h"

#include "geom/vec3.h"

namespace kx {

ResolutionStart::ResolutionStart(const EmitterPosition& pos) : from(pos.positionValid ? start : nullptr) {
  vec3Copy(start, pos.lastPosition);
  vec3Copy(startAxis, pos.currentAxis);
  vec3Copy(targetAxis, pos.linkAxis);
}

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
  s.feedRunOpen = 0;
  s.firstSegmentNotNear = 0;
  // A later run in the process must not take the last point of the run before as near.
  const EmitterState fresh;
  vec3Copy(s.lastSentPoint, fresh.lastSentPoint);
  s.lastSentType = fresh.lastSentType;
  vec3Copy(s.lastSentAxis, fresh.lastSentAxis);
}

void emitterStateResetForTest() { emitterState() = EmitterState{}; }

}  // namespace kx
