/*
 * Sends moves and macro points to the host's output callbacks and records what was sent in the
 * emitter state. emitMove and emitMoveQ update one of two position trackers, convert to the NC
 * frame, and send through emitSendAxis then emitSendPoint. emitSendPoint drops a repeat of the
 * last point with the same axis. emitInterpolatedMove splits a long or turning move into steps,
 * checking the tool assembly on the way, and macroEmit sends a pass's approach points through
 * macroSendPoint. Callback failures come back as -3 or kMacroPointFailed.
 */
#include "macro/move_output.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "collision/link_settings.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "macro/emitter_state.h"
#include "macro/macro_builder.h"
#include "macro/path_emitter.h"
#include "orient/orient_state.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// A position counts as moved (and the one before it is kept) when a coordinate changes by this much.
constexpr double kPositionChange = 0.001;
// Interpolated axes step by azimuth and tilt apart only for turns below this (radians).
constexpr double kPolarTurnMax = 0.2;
// Points closer than this in x-y give no direction.
constexpr double kDistinctXY = 0.01;

bool allWithin(const double* a, const double* b, double tol) {
  return std::fabs(a[0] - b[0]) < tol && std::fabs(a[1] - b[1]) < tol && std::fabs(a[2] - b[2]) < tol;
}

// previousPosition holds the last position the tool really left: it changes only when some
// coordinate moves by at least 0.001, and the first point sets both.
int moveOn(EmitterPosition& pos, const double* point, int moveType) {
  if (!pos.positionValid)
    vec3Copy(pos.previousPosition, point);
  else if (!allWithin(point, pos.lastPosition, kPositionChange))
    vec3Copy(pos.previousPosition, pos.lastPosition);
  vec3Copy(pos.lastPosition, point);
  pos.positionValid = 1;
  double p[3], a[3];
  vec3Copy(p, point);
  // The point is converted only when frames are valid; the axis always goes through
  // calcVectorToNc.
  if (workFrames().framesValid) calcToNc(p);
  vec3Copy(a, pos.currentAxis);
  calcVectorToNc(a);
  // A point whose axis the output did not take would go out with the wrong axis.
  if (emitSendAxis(a) < 0) return -3;
  return emitSendPoint(p, moveType);
}

}  // namespace

int emitSendPoint(const double* point, int moveType) {
  EmitterState& s = emitterState();
  // A repeat of the last point with the same axis is dropped; a negative moveType is always sent,
  // and nothing is dropped when the last send had a negative type.
  if (moveType >= 0 && s.lastSentType >= 0 && allWithin(point, s.lastSentPoint, kGeomTol) &&
      allWithin(s.axisSent, s.lastSentAxis, kGeomTol))
    return 0;
  // State is recorded before the callback, so a failed send still counts as the last one.
  vec3Copy(s.lastSentPoint, point);
  s.lastSentType = moveType;
  vec3Copy(s.lastSentAxis, s.axisSent);
  const EmitPointFn cb = pathEmitterCallbacks().point;
  return cb && cb(point, moveType) < 0 ? -3 : 0;
}

int emitSendAxis(const double* axis) {
  // Recorded first, because emitSendPoint compares it with the axis of the last point sent.
  vec3Copy(emitterState().axisSent, axis);
  const EmitPositionFn cb = pathEmitterCallbacks().position;
  return cb && cb(axis, 1) < 0 ? -3 : 0;
}

void emitFlushPoints() {
  if (const EmitFlushFn cb = pathEmitterCallbacks().flush) cb();
}

void emitMoveTypeBegin(int type) {
  const PathEmitterCallbacks& c = pathEmitterCallbacks();
  // Only types sharing a bit with the callbacks' mask are announced, with zero arguments.
  if ((type & c.moveTypeMask) != 0 && c.moveTypeBegin) c.moveTypeBegin(type, 0.0, 0.0);
}

void emitMoveTypeEnd(int type) {
  const PathEmitterCallbacks& c = pathEmitterCallbacks();
  if ((type & c.moveTypeMask) != 0 && c.moveTypeEnd) c.moveTypeEnd(type, 0.0, 0.0);
}

int emitNearLastSent(const double* point, double distance, int enabled) {
  const EmitterState& s = emitterState();
  // Strictly closer than distance, and only after a send whose type is not -1.
  return enabled != 0 && s.lastSentType != -1 && vec3Distance(s.lastSentPoint, point) < distance ? 1 : 0;
}

int emitNearLastSentCalc(const double* point, double distance, int enabled) {
  double p[3];
  vec3Copy(p, point);
  if (workFrames().framesValid) calcToNc(p);
  // distance is divided by unitFactor to match the converted point.
  return emitNearLastSent(p, distance / unitFactor(), enabled);
}

int emitMove(const double* point, int moveType) { return moveOn(emitterState().position, point, moveType); }

int emitMoveWithAxis(const double* point, const double* axis, int moveType) {
  vec3Copy(emitterState().position.currentAxis, axis);
  return emitMove(point, moveType);
}

// Same as emitMove, but on the separate quad position tracker.
int emitMoveQ(const double* point, int moveType) { return moveOn(emitterState().quadPosition, point, moveType); }

int emitMoveWithAxisQ(const double* point, const double* axis, int moveType) {
  vec3Copy(emitterState().quadPosition.currentAxis, axis);
  return emitMoveQ(point, moveType);
}

int emitInterpolatedMove(const double* target, const double* targetAxis, double maxStep,
                         const FiveAxisSettings& settings) {
  EmitterState& s = emitterState();
  EmitterPosition& pos = s.position;
  // Returns 0, sending nothing, without a position or step, or when the target lies within one
  // step and no angle check is set.
  if (!pos.positionValid || std::fabs(maxStep) < kGeomTol) return 0;
  const LinkIpolCheck ipol = linkIpolSettings().triangles;
  const double d = vec3Distance(target, pos.lastPosition);
  if (d < maxStep + kGeomTol && ipol.angle < kAngleTol) return 0;
  // Reversed axes give a dot product just below -1: without the clamp the angle is NaN.
  const double angle = safeAcos(vec3Dot(targetAxis, pos.currentAxis));
  // Example: d = 10, maxStep = 3 gives n = 4, sending points at t = 0.25, 0.5 and 0.75 but not the
  // target itself. The angle check can raise n so that each step turns less than ipol.angle.
  const double steps = std::trunc(d / maxStep) + 1.0;
  long long n = steps > static_cast<double>(INT_MAX) ? INT_MAX : static_cast<long long>(steps);
  if (ipol.angle > kAngleTol) n = std::max(n, static_cast<long long>(std::trunc(angle / ipol.angle)) + 1);
  if (n <= 1) return 1;
  double start[3], a0[3];
  vec3Copy(start, pos.lastPosition);
  vec3Copy(a0, pos.currentAxis);
  const AssemblyChecks checks = orientState().checks;
  const bool checking = settings.collisionCheck != 0;
  for (long long k = 1; k < n; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(n);
    double p[3], axis[3];
    vec3LinearCombination(1.0 - t, start, t, target, p);
    const double a = angle * t;
    // Small turns with an unchanged axis z use the polar step; otherwise, or when it returns -1,
    // the axis is rotated directly.
    const bool polar = std::fabs(a) < kPolarTurnMax && std::fabs(a0[2] - targetAxis[2]) < kGeomTol;
    if (!polar || axisStepTowardsPolar(axis, a0, targetAxis, a) == -1)
      axisRotateTowardsLimited(axis, a0, targetAxis, a);
    // On a collision, a polar axis is replaced by the directly rotated one, which counts as free
    // without a check when the flag is off. Otherwise the pending retract is cleared and -4
    // returned, with earlier steps already sent.
    if (checking && (ipol.flag != 0 || polar) && checks.checkToolAssembly(p, axis, nullptr) != 1) {
      bool freed = false;
      if (polar) {
        axisRotateTowardsLimited(axis, a0, targetAxis, a);
        freed = ipol.flag == 0 || checks.checkToolAssembly(p, axis, nullptr) == 1;
      }
      if (!freed) {
        s.retractPending = 0;
        return -4;
      }
    }
    vec3Copy(pos.currentAxis, axis);
    if (emitMove(p, 1) < 0) return -1;
  }
  return 1;
}

int emitPathAxisAt(const PathPointList* path, int index, double* out) {
  // 0 without a position callback, a path with axes, or an index inside it.
  if (!pathEmitterCallbacks().positionSet || !path || !path->hasAxes() || index < 0 || index >= path->count) return 0;
  vec3Copy(out, path->axis(index));
  return 1;
}

int pathFindDistinctPoint(const PathPointList* path, const double* reference, int start, int direction, double* out,
                          double* outAxis) {
  const bool axes = path->hasAxes() && outAxis;
  auto take = [&](int i) {
    vec3Copy(out, path->point(i));
    if (axes) vec3Copy(outAxis, path->axis(i));
  };
  // out starts as the start point, which stays as the result when 0 is returned.
  take(start);
  const int step = direction >= 1 ? 1 : -1;
  for (int i = start; i >= 0 && i < path->count; i += step) {
    // The first point along direction more than 0.01 from reference in plan.
    if (distance2D(path->point(i), reference) > kDistinctXY) {
      take(i);
      return 1;
    }
  }
  return 0;
}

int pointWithinDistance(const double* a, const double* b, double limit) { return vec3Distance(a, b) <= limit ? 1 : 0; }

int macroSendPoint(const double* point, int continuation, double referenceOffset) {
  double p[3];
  vec3Copy(p, point);
  // The reference offset is taken off z before the NC conversion.
  p[2] -= referenceOffset;
  if (workFrames().framesValid) calcToNc(p);
  return emitNcSendMacroPoint(p, continuation) < 0 ? kMacroPointFailed : 0;
}

// Returns the index of the last point sent, or index unchanged for bad input.
int macroEmit(PathPointList* path, const FiveAxisSettings& settings, int index, double referenceOffset) {
  if (!path || index < 0 || index >= path->count) return index;
  const auto kind = [&](int i) { return path->attrs[i].kind; };
  int start = index;
  int sent = 0;
  // A non-gap point before index goes out first, so the pass continues from it.
  if (index > 0 && kind(index - 1) != kKindGap) {
    start = index - 1;
    sent = 1;
  } else if ((settings.macro.macroCountA == 6 || settings.macro.macroCountA == 8) && index + 1 < path->count) {
    MacroSettings copy = settings.macro;
    MacroPathPtr m(
        macroBuild(1, path->point(index), path->point(index + 1), copy, path->direction, path, index, nullptr));
    for (int k = m ? m->count - 2 : -1; k >= 0; --k) {
      if (macroSendPoint(m->points[k].data(), sent, referenceOffset) < 0) return kMacroPointFailed;
      sent = 1;
    }
  }
  int k = start;
  // The first send continues the stream only if something already went out above.
  if (macroSendPoint(path->point(k), sent, referenceOffset) < 0) return kMacroPointFailed;
  // Holder-hit points after the start follow as continuations.
  for (++k; k < path->count && kind(k) == kKindHolderHit; ++k)
    if (macroSendPoint(path->point(k), 1, referenceOffset) < 0) return kMacroPointFailed;
  // Example: index 5, point 4 not a gap, point 5 plain: points 4 and 5 go out and 5 is returned.
  if (k < path->count && kind(k) != kKindGap) {
    if (macroSendPoint(path->point(k), 1, referenceOffset) < 0) return kMacroPointFailed;
    return k;
  }
  return k - 1;
}

}  // namespace kx
