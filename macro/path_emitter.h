// The path emitter's callback registry (the NC output registers itself for a computation) and the
// settings of the link and macro modules.
#pragma once

#include <cstdint>

namespace kx {

using EmitPointFn = int (*)(const double* point, int kind);  // kind 0 rapid, 1 feed; negative: failure
using EmitPathBeginFn = void (*)();                          // stored, never called
using EmitFlushFn = void (*)();
using EmitMoveTypeFn = void (*)(int kind, double, double);
using EmitPositionFn = int (*)(const double* axis, int flag);

// Process-wide; set by the run set-up around the computation on the host's thread.
struct PathEmitterCallbacks {
  EmitPointFn point = nullptr;
  EmitPathBeginFn pathBegin = nullptr;
  EmitFlushFn flush = nullptr;
  std::int32_t moveTypeMask = 0;  // kinds whose bit is set get begin/end calls
  EmitMoveTypeFn moveTypeBegin = nullptr;
  EmitMoveTypeFn moveTypeEnd = nullptr;
  EmitPositionFn position = nullptr;
  std::int32_t positionSet = 0;
};
const PathEmitterCallbacks& pathEmitterCallbacks();

void emitSetPointCallbacks(EmitPointFn point, EmitPathBeginFn pathBegin, EmitFlushFn flush);
void emitClearPointCallbacks();
void emitSetMoveTypeCallbacks(std::int32_t mask, EmitMoveTypeFn begin, EmitMoveTypeFn end);
void emitSetPositionCallback(EmitPositionFn position);

// Link and macro settings; process-wide, written before the computation.
struct LinkSettings {
  double stepLength = 0.0;
  std::int32_t collisionResolution = 0;
  std::int32_t linkMode = 0;
  double retractAxis[3] = {0.0, 0.0, 1.0};
  std::int32_t macroFiveAxis = 0;
};
const LinkSettings& linkSettings();
void linkCurveSetStepLength(double length);
void linkSetCollisionResolution(std::int32_t on);
// Stores the mode and sets the retract direction to (1, 0, 0).
void linkSetModeAndRetractAxis(std::int32_t mode);
void macroSetFiveAxis(std::int32_t flag);

}  // namespace kx
