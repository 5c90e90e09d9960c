#include "macro/path_emitter.h"

namespace kx {

namespace {
PathEmitterCallbacks& callbacks() {
  static PathEmitterCallbacks c;
  return c;
}
LinkSettings& links() {
  static LinkSettings s;
  return s;
}
}  // namespace

const PathEmitterCallbacks& pathEmitterCallbacks() { return callbacks(); }

void emitSetPointCallbacks(EmitPointFn point, EmitPathBeginFn pathBegin, EmitFlushFn flush) {
  callbacks().point = point;
  callbacks().pathBegin = pathBegin;
  callbacks().flush = flush;
}

void emitClearPointCallbacks() { emitSetPointCallbacks(nullptr, nullptr, nullptr); }

void emitSetMoveTypeCallbacks(std::int32_t mask, EmitMoveTypeFn begin, EmitMoveTypeFn end) {
  callbacks().moveTypeMask = mask;
  callbacks().moveTypeBegin = begin;
  callbacks().moveTypeEnd = end;
}

void emitSetPositionCallback(EmitPositionFn position) {
  callbacks().position = position;
  callbacks().positionSet = 1;
}

const LinkSettings& linkSettings() { return links(); }
void linkCurveSetStepLength(double length) { links().stepLength = length; }
void linkSetCollisionResolution(std::int32_t on) { links().collisionResolution = on; }

void linkSetModeAndRetractAxis(std::int32_t mode) {
  links().linkMode = mode;
  links().retractAxis[0] = 1.0;
  links().retractAxis[1] = 0.0;
  links().retractAxis[2] = 0.0;
}

void macroSetFiveAxis(std::int32_t flag) { links().macroFiveAxis = flag; }

}  // namespace kx
