/*
 * Keeps three process-wide registries, each a function-local static built on first use: the point,
 * path-begin, flush, move-type and position callbacks; the NC output calls; and the link settings.
 * Setters overwrite entries in place, and the getters return references to the same objects, so a
 * registration holds for every later emission until it is cleared or replaced. Each NC wrapper
 * forwards to its registered call when one is set. Otherwise it does nothing, and the wrappers
 * that return a value return 0, so emission also runs with no output registered.
 */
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
EmitterNcCalls& ncCalls() {
  static EmitterNcCalls c;
  return c;
}
}  // namespace

const PathEmitterCallbacks& pathEmitterCallbacks() { return callbacks(); }

// All three point callbacks are replaced together; passing null clears one of them, and the
// move-type and position callbacks are left as they are.
void emitSetPointCallbacks(EmitPointFn point, EmitPathBeginFn pathBegin, EmitFlushFn flush) {
  callbacks().point = point;
  callbacks().pathBegin = pathBegin;
  callbacks().flush = flush;
}

void emitClearPointCallbacks() { emitSetPointCallbacks(nullptr, nullptr, nullptr); }

// The mask is stored beside the two callbacks; emitMoveTypeBegin and emitMoveTypeEnd only call
// them when type & mask is set.
void emitSetMoveTypeCallbacks(std::int32_t mask, EmitMoveTypeFn begin, EmitMoveTypeFn end) {
  callbacks().moveTypeMask = mask;
  callbacks().moveTypeBegin = begin;
  callbacks().moveTypeEnd = end;
}

// positionSet only records that a registration happened; it stays 1 even when position is null.
void emitSetPositionCallback(EmitPositionFn position) {
  callbacks().position = position;
  callbacks().positionSet = 1;
}

const EmitterNcCalls& emitterNcCalls() { return ncCalls(); }
// The whole table is copied, so any call left null in the argument also clears an earlier
// registration of that call.
void emitSetNcCalls(const EmitterNcCalls& calls) { ncCalls() = calls; }
void emitClearNcCalls() { ncCalls() = EmitterNcCalls{}; }

void emitNcLayerBegin(int kind) {
  if (ncCalls().layerBegin) ncCalls().layerBegin(kind, 0.0, 0.0);
}
void emitNcLayerEnd(int kind) {
  if (ncCalls().layerEnd) ncCalls().layerEnd(kind, 0.0, 0.0);
}
int emitNcPushFeed(double feed, int alias) { return ncCalls().pushFeed ? ncCalls().pushFeed(feed, alias) : 0; }
int emitNcPopFeed() { return ncCalls().popFeed ? ncCalls().popFeed() : 0; }
void emitNcSetFeedStackMode(int mode) {
  if (ncCalls().setFeedStackMode) ncCalls().setFeedStackMode(mode);
}
void emitNcForceReducedFeed(double on) {
  if (ncCalls().forceReducedFeed) ncCalls().forceReducedFeed(on);
}
int emitNcReducedFeedForced() { return ncCalls().reducedFeedForced ? ncCalls().reducedFeedForced() : 0; }
void emitNcSetSbsSection(int state) {
  if (ncCalls().setSbsSection) ncCalls().setSbsSection(state);
}
void emitNcSendLayerMark113() {
  if (ncCalls().sendLayerMark113) ncCalls().sendLayerMark113();
}
void emitNcSendLayerMark114() {
  if (ncCalls().sendLayerMark114) ncCalls().sendLayerMark114();
}
void emitNcSendLayerMark115() {
  if (ncCalls().sendLayerMark115) ncCalls().sendLayerMark115();
}
void emitNcBeginRmatLayer(const char* text) {
  if (ncCalls().beginRmatLayer) ncCalls().beginRmatLayer(text);
}
int emitNcSetSpindleSpeed(double speed, int alias) {
  return ncCalls().setSpindleSpeed ? ncCalls().setSpindleSpeed(speed, alias) : 0;
}
int emitNcPopSpindleSpeed() { return ncCalls().popSpindleSpeed ? ncCalls().popSpindleSpeed() : 0; }
void emitNcSwitchApproachFeed(int on) {
  if (ncCalls().switchApproachFeed) ncCalls().switchApproachFeed(on);
}
void emitNcSwitchRetractFeed(int on) {
  if (ncCalls().switchRetractFeed) ncCalls().switchRetractFeed(on);
}
void emitNcSwitchInfeedFeed(int on) {
  if (ncCalls().switchInfeedFeed) ncCalls().switchInfeedFeed(on);
}
int emitNcSendMacroPoint(const double* point, int continuation) {
  return ncCalls().sendMacroPoint ? ncCalls().sendMacroPoint(point, continuation) : 0;
}
void emitNcSendAuxContour(const double* points, int count, const char* name, const char* comment, const char* text) {
  if (ncCalls().sendAuxContour) ncCalls().sendAuxContour(points, count, name, comment, text);
}

const LinkSettings& linkSettings() { return links(); }
void linkCurveSetStepLength(double length) { links().stepLength = length; }
void linkSetCollisionResolution(std::int32_t on) { links().collisionResolution = on; }

// Besides storing the mode, this resets the retract axis to the x axis (code 1) and discards any
// earlier retractAxisSet.
void linkSetModeAndRetractAxis(std::int32_t mode) {
  links().plainAxisMode = mode;
  retractAxisSet(1);
}

// Code 1 gives (1, 0, 0) and code 2 gives (0, 1, 0). Any other code, 0 or 3 included, gives (0, 0,
// 1).
void retractAxisSet(std::int32_t code) {
  double* a = links().retractAxis;
  a[0] = code == 1 ? 1.0 : 0.0;
  a[1] = code == 2 ? 1.0 : 0.0;
  a[2] = (code == 1 || code == 2) ? 0.0 : 1.0;
}

// out must hold three doubles.
void retractAxisGet(double* out) {
  for (int k = 0; k < 3; ++k) out[k] = links().retractAxis[k];
}

void macroSetFiveAxis(std::int32_t flag) { links().macroFiveAxis = flag; }
std::int32_t macroGetFiveAxis() { return links().macroFiveAxis; }

}  // namespace kx
