// The path emitter's callback registry and the table of the NC output's direct calls (the NC output
// registers both for a computation), and the settings of the link and macro modules.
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

// The NC output's calls that the macro and fillet code make directly (layers, feeds, spindle, switches,
// marks, macro points, auxiliary contours). Process-wide: set and cleared by the run set-up together with the point
// callbacks, on the host's thread. A null entry does nothing; tests install recording tables.
struct EmitterNcCalls {
  void (*layerBegin)(int kind, double, double) = nullptr;  // 1 "3dPath", 64 "link", 128 final retract
  void (*layerEnd)(int kind, double, double) = nullptr;
  int (*pushFeed)(double feed, int alias) = nullptr;
  int (*popFeed)() = nullptr;
  void (*setFeedStackMode)(int mode) = nullptr;
  void (*forceReducedFeed)(double on) = nullptr;
  int (*reducedFeedForced)() = nullptr;
  void (*setSbsSection)(int state) = nullptr;
  void (*sendLayerMark113)() = nullptr;
  void (*sendLayerMark114)() = nullptr;
  void (*sendLayerMark115)() = nullptr;
  void (*beginRmatLayer)(const char* text) = nullptr;
  int (*setSpindleSpeed)(double speed, int alias) = nullptr;
  int (*popSpindleSpeed)() = nullptr;
  void (*switchApproachFeed)(int on) = nullptr;
  void (*switchRetractFeed)(int on) = nullptr;
  void (*switchInfeedFeed)(int on) = nullptr;
  int (*sendMacroPoint)(const double* point, int continuation) = nullptr;  // output coordinates
  // The fillet levels to the host: count points (calculation coordinates) as one auxiliary contour.
  void (*sendAuxContour)(const double* points, int count, const char* name, const char* comment,
                         const char* text) = nullptr;
};
const EmitterNcCalls& emitterNcCalls();
void emitSetNcCalls(const EmitterNcCalls& calls);
void emitClearNcCalls();

// The entries called when set; without an entry nothing happens and the result is 0.
void emitNcLayerBegin(int kind);
void emitNcLayerEnd(int kind);
int emitNcPushFeed(double feed, int alias);
int emitNcPopFeed();
void emitNcSetFeedStackMode(int mode);
void emitNcForceReducedFeed(double on);
int emitNcReducedFeedForced();
void emitNcSetSbsSection(int state);
void emitNcSendLayerMark113();
void emitNcSendLayerMark114();
void emitNcSendLayerMark115();
void emitNcBeginRmatLayer(const char* text);
int emitNcSetSpindleSpeed(double speed, int alias);
int emitNcPopSpindleSpeed();
void emitNcSwitchApproachFeed(int on);
void emitNcSwitchRetractFeed(int on);
void emitNcSwitchInfeedFeed(int on);
int emitNcSendMacroPoint(const double* point, int continuation);
void emitNcSendAuxContour(const double* points, int count, const char* name, const char* comment, const char* text);

// Link and macro settings; process-wide, written before the computation.
struct LinkSettings {
  double stepLength = 0.0;
  std::int32_t collisionResolution = 0;     // non-zero: links and the final retract resolve collisions
  std::int32_t plainAxisMode = 0;           // non-zero: the plain clearance moves turn about X, else Z
  double retractAxis[3] = {0.0, 0.0, 1.0};  // the part's axis through the origin
  std::int32_t macroFiveAxis = 0;
};
const LinkSettings& linkSettings();
void linkCurveSetStepLength(double length);
void linkSetCollisionResolution(std::int32_t on);
// Stores the mode and sets the retract direction to (1, 0, 0), whatever the mode.
void linkSetModeAndRetractAxis(std::int32_t mode);
// 1 gives (1, 0, 0), 2 (0, 1, 0), any other code (0, 0, 1).
void retractAxisSet(std::int32_t code);
void retractAxisGet(double* out);
void macroSetFiveAxis(std::int32_t flag);
// Five-axis macros (*MACRO_5X): the placement gives every macro per-point tool axes.
std::int32_t macroGetFiveAxis();

}  // namespace kx
