#include "macro/path_emission.h"

#include "geom/path_edit.h"
#include "geom/vec3.h"
#include "macro/emitter_state.h"
#include "macro/link_passes.h"
#include "macro/macro_builder.h"
#include "macro/macro_execute.h"
#include "macro/macro_place.h"
#include "macro/move_output.h"
#include "macro/path_emitter.h"
#include "macro/plane_link_resolve.h"
#include "macro/retract_resolve.h"

namespace kx {

namespace {

// Macro lengths at or below this ask for no macro.
constexpr double kNoMacroLength = 1e-5;
constexpr int kFeed = 1;
constexpr std::int32_t kStartMode = 1;
constexpr std::int32_t kEndMode = 2;
// The approach that a rising helix is replaced by, the plain straight end macro, and the ramp along the
// pass whose axes the approach must reach.
constexpr std::int16_t kKindRampApproach = 8;
constexpr std::int16_t kKindStraight = 20;
constexpr std::int32_t kKindRampWithAxes = 28;
// The final retract's output layer (the plain moves only; the resolutions send their own).
constexpr int kFinalRetractLayer = 128;
// The section state of a segment's approach, and the feed-jump mode that turns near detection off.
constexpr int kSbsApproach = 2;
constexpr std::int16_t kFeedJumpOn = 1;
constexpr int kUnsolvable = -2;
constexpr int kUnsolvableReported = -4;

std::uint8_t kindOf(const PathPointList* path, int i) { return path->attrs[i].kind; }

// The feed moves of a segment run between a begin and an end of move type 1.
void beginFeedRun() {
  emitMoveTypeBegin(kFeed);
  emitterState().feedRunOpen = 1;
}
void endFeedRun() {
  EmitterState& s = emitterState();
  if (!s.feedRunOpen) return;
  emitMoveTypeEnd(kFeed);
  s.feedRunOpen = 0;
}

// The first two points of a path with their axes, as the next path's infeed along the path needs them.
struct PathStart {
  double first[3] = {0.0, 0.0, 0.0};
  double firstAxis[3] = {0.0, 0.0, 1.0};
  double second[3] = {0.0, 0.0, 0.0};
  double secondAxis[3] = {0.0, 0.0, 1.0};
  bool secondAxisValid = false;

  void take(const PathPointList* path, int i) {
    vec3Copy(first, path->point(i));
    vec3Copy(second, path->point(i + 1));
    emitPathAxisAt(path, i, firstAxis);
    secondAxisValid = emitPathAxisAt(path, i + 1, secondAxis) == 1;
  }
};

// The end macro of the pending retract at the last segment's end (the retract hook may move that end
// first). Null when the placement gives none.
MacroPath* placeEndMacro(const FacetModel* partModel, const FiveAxisSettings& settings, MacroSettings& macroCopy,
                         const PathPointList* path) {
  EmitterState& s = emitterState();
  if (const auto hook = emitterHooks().retract) hook(s.prevEnd, s.prevBeforeEnd, settings, partModel, macroCopy, path);
  MacroPlacement placement;
  vec3Copy(placement.p1, s.prevEnd);
  vec3Copy(placement.a1, s.prevEndAxis);
  vec3Copy(placement.p2, s.prevBeforeEnd);
  vec3Copy(placement.a2, s.prevBeforeEndAxis);
  return macroPlaceCollisionFree(partModel, settings, kEndMode, placement, macroCopy, s.prevDirectionSign, nullptr, 0);
}

// The pending feed and spindle changes, applied once.
void applyPendingOutput() {
  EmitterHooks& h = emitterHooks();
  if (h.feedPop) emitNcPopFeed();
  if (h.feedPush) emitNcPushFeed(h.feedValue, h.feedAlias);
  if (h.spindlePop) emitNcPopSpindleSpeed();
  if (h.spindlePush) emitNcSetSpindleSpeed(h.spindleSpeed, h.spindleAlias);
  h.feedPop = h.feedPush = h.spindlePop = h.spindlePush = false;
}

// The infeed along the path: the path's first point takes the height the tool came in at, the height
// filter runs, and the moved start becomes the path's start.
void startAtCurrentHeight(PathPointList* path, int i, const FiveAxisSettings& settings, PathStart& start) {
  path->point(i)[2] = emitterState().position.lastPosition[2];
  pathListFilterByHeight(path, settings.climb);
  start.take(path, i);
}

int emitSegments(PathPointList* path, const FiveAxisSettings& settings, const FacetModel* partModel) {
  EmitterState& s = emitterState();
  EmitterPosition& pos = s.position;
  const double offset = cutterReferenceOffset(partModel);
  const std::int16_t tries = settings.emitOptionA /* nearLinkTries */;
  double nearDistance = tries == 0 ? 0.0 : settings.safetyMaxDistance;
  if (s.firstSegmentNotNear) nearDistance = 0.0;
  s.firstSegmentNotNear = 0;
  MacroSettings macroCopy = settings.macro;
  int linkState = 0;  // 1: the approach goes back to the previous path's start; 2: done there
  bool kindTenSeen = false;
  bool startSaved = false;
  PathStart start;
  int lastEmitted = 0;  // the last feed move of this call, kept across segments
  int result = 0;
  int i = 0;
  while (i < path->count) {
    while (i < path->count) {
      if (kindOf(path, i) == kKindHolderHit) {
        i = macroEmit(path, settings, i, offset);
        if (i < 0) return i;
        kindTenSeen = true;
        result = 1;
      }
      if (i < path->count && (kindOf(path, i) == kKindGap || kindOf(path, i) == kKindRemoved)) {
        ++i;
        continue;
      }
      break;
    }
    if (i >= path->count) break;
    if (pathListGapAfter(path, i)) {  // a point without a successor in its segment is no segment
      ++i;
      continue;
    }
    result = 1;
    if (!startSaved) {
      start.take(path, i);
      startSaved = true;
    }
    double* p = path->point(i);
    const bool near = !kindTenSeen && emitNearLastSentCalc(p, nearDistance, tries) != 0;

    // The retract of the previous segment.
    MacroPathPtr endMacro;
    if (s.retractPending && s.prevMacroSettings.macroEndDistance > kNoMacroLength &&
        (s.prevMacroSettings.macroReturn || !near)) {
      macroCopy = s.prevMacroSettings;
      endMacro.reset(placeEndMacro(partModel, settings, macroCopy, path));
    }
    endFeedRun();
    if (endMacro) {
      if (near) endMacro->lift = 0.0;
      if (const int r = retractWithCollisionTest(endMacro.get(), partModel, -1, nullptr, settings); r < 0) return r;
      endMacro.reset();
    }
    emitNcSetSbsSection(kSbsApproach);

    if (!near && settings.infeedOnPath && s.prevStartStored && s.retractPending) {
      ++linkState;
      if (linkState == 1 && vec3Distance(p, s.prevFirst) > settings.safetyMaxDistance) linkState = 0;
    }

    // The approach macro.
    MacroPathPtr startMacro;
    if ((i + 1 < path->count && settings.macro.macroStartDistance > kNoMacroLength && settings.macro.macroReturn) ||
        !near) {
      MacroPlacement placement;
      if (linkState == 1) {
        vec3Copy(pos.linkAxis, s.prevFirstAxis);
        if (approachHelixRises(settings, partModel, s.prevFirst, macroCopy) == 1)
          macroCopy.macroCountA = kKindRampApproach;
        vec3Copy(placement.p1, s.prevFirst);
        vec3Copy(placement.a1, s.prevFirstAxis);
        vec3Copy(placement.p2, s.prevSecond);
        vec3Copy(placement.a2, s.prevSecondAxis);
        startMacro.reset(macroPlaceCollisionFree(partModel, settings, kStartMode, placement, macroCopy, path->direction,
                                                 nullptr, 0));
      } else {
        macroCopy = settings.macro;
        const EmitterHooks& hooks = emitterHooks();
        if (hooks.approach) {
          if (hooks.approach(p, path->point(i + 1), settings, partModel, macroCopy, path) > 0)
            macroCopy.macroCountA = kKindRampApproach;
        } else if (approachHelixRises(settings, partModel, p, macroCopy) == 1) {
          macroCopy.macroCountA = kKindRampApproach;
        }
        emitPathAxisAt(path, i, pos.linkAxis);
        vec3Copy(placement.p1, p);
        vec3Copy(placement.a1, pos.linkAxis);
        vec3Copy(placement.a2, pos.linkAxis);
        pathFindDistinctPoint(path, p, i + 1, 1, placement.p2, placement.a2);
        startMacro.reset(
            macroPlaceCollisionFree(partModel, settings, kStartMode, placement, macroCopy, path->direction, path, i));
      }
      if (startMacro && startMacro->count >= 1 && startMacro->kind == kKindRampWithAxes && startMacro->axes)
        vec3Copy(pos.linkAxis, startMacro->axes[startMacro->count - 1].data());
    }
    applyPendingOutput();

    // The tool to the segment's first point.
    if (!startMacro && linkState == 1) {
      vec3Copy(pos.linkAxis, s.prevFirstAxis);
      if (const int r = linkFindCollisionFreeMacro(s.prevFirst, s.prevSecond, near, settings, partModel); r < 0)
        return r;
      emitPathAxisAt(path, i, pos.linkAxis);
      if (const int r = linkFindCollisionFreeMacro(p, path->point(i + 1), 1, settings, partModel); r < 0) return r;
      startAtCurrentHeight(path, i, settings, start);
      linkState = 2;
    } else if (!startMacro) {
      emitPathAxisAt(path, i, pos.linkAxis);
      double direction[3];
      pathFindDistinctPoint(path, p, i + 1, 1, direction, nullptr);
      if (const int r = linkFindCollisionFreeMacro(p, direction, near, settings, partModel); r < 0) return r;
    } else {
      if (near) startMacro->lift = 0.0;
      if (linkState == 1) {
        if (const int r = retractWithCollisionTest(startMacro.get(), partModel, near, p, settings); r < 0) return r;
        startAtCurrentHeight(path, i, settings, start);
        linkState = 2;
      } else {
        emitPathAxisAt(path, i, pos.linkAxis);
        if (const int r = retractWithCollisionTest(startMacro.get(), partModel, near, nullptr, settings); r < 0)
          return r;
      }
      startMacro.reset();
    }

    beginFeedRun();
    EmitterHooks& hooks = emitterHooks();
    if (hooks.rmatLayer) {
      emitNcBeginRmatLayer(hooks.rmatText.c_str());
      hooks.rmatLayer = false;
      hooks.rmatText.clear();
    }
    nearDistance = settings.safetyMaxDistance;
    if ((settings.emitOptionB /* feedJumpThreshold */ > 1 && settings.feedJump == kFeedJumpOn) || tries == 0)
      nearDistance = 0.0;
    emitNcSendLayerMark115();

    // The feed moves of the segment.
    bool fed = false;
    int j = i + 1;
    for (; j < path->count; ++j) {
      const std::uint8_t kind = kindOf(path, j);
      if (kind == kKindGap || kind == kKindHolderHit) break;
      if (kind == kKindRemoved) continue;
      double axis[3];
      vec3Copy(axis, pos.currentAxis);
      emitPathAxisAt(path, j, axis);
      if (const int r = emitInterpolatedMove(path->point(j), axis, settings.stepMax, settings); r < 0) return r;
      lastEmitted = j;
      fed = true;
      vec3Copy(pos.currentAxis, axis);
      if (settings.optionI /* reducedFeedOnCode */) emitNcForceReducedFeed(path->attrs[j].code == 'd' ? 1.0 : 0.0);
      if (const int r = emitMove(path->point(j), kFeed); r < 0) return r;
    }
    i = j;

    // The segment's end becomes the pending retract. A segment without a feed move of its own leaves
    // none: the tool stands at its first point, not at an earlier segment's end.
    if (fed && lastEmitted >= 1) {
      vec3Copy(s.prevEnd, path->point(lastEmitted));
      vec3Copy(s.prevEndAxis, pos.currentAxis);
      emitPathAxisAt(path, lastEmitted, s.prevEndAxis);
      vec3Copy(s.prevBeforeEndAxis, s.prevEndAxis);
      pathFindDistinctPoint(path, s.prevEnd, lastEmitted - 1, 0, s.prevBeforeEnd, s.prevBeforeEndAxis);
      s.prevMacroSettings = settings.macro;
      s.retractPending = 1;
    } else {
      s.retractPending = 0;
    }
    s.prevDirectionSign = path->direction;
  }
  emitFlushPoints();
  if (startSaved) {
    vec3Copy(s.prevFirst, start.first);
    vec3Copy(s.prevSecond, start.second);
    if (start.secondAxisValid) {
      vec3Copy(s.prevFirstAxis, start.firstAxis);
      vec3Copy(s.prevSecondAxis, start.secondAxis);
    }
    s.prevStartStored = 1;
  }
  return result;
}

int finalRetract(const FiveAxisSettings& settings, const FacetModel* partModel) {
  const EmitterPosition& pos = emitterState().position;
  // The moves rewrite the emitter's position and axes: the resolutions work on copies.
  double start[3], startAxis[3], targetAxis[3];
  vec3Copy(start, pos.lastPosition);
  vec3Copy(startAxis, pos.currentAxis);
  vec3Copy(targetAxis, pos.linkAxis);
  const double* from = pos.positionValid ? start : nullptr;
  if (settings.linkMode == 0) return linkResolveCollision(partModel, settings, from, nullptr, startAxis, targetAxis);
  if (!linkSettings().collisionResolution) {
    emitNcLayerBegin(kFinalRetractLayer);
    const int r = retractToClearancePlain(settings);
    emitNcLayerEnd(kFinalRetractLayer);
    return r;
  }
  return retractResolveCollision(partModel, settings, from, nullptr, startAxis, targetAxis, 0.0);
}

}  // namespace

EmitterHooks& emitterHooks() {
  static EmitterHooks h;
  return h;
}

int emitPath(PathPointList* path, const FiveAxisSettings& settings, const FacetModel* partModel) {
  if (!path) return 0;
  const int r = emitSegments(path, settings, partModel);
  if (r < 0) {
    // The retract ran or is stale: executed from where the tool now stands it could gouge.
    endFeedRun();
    emitterState().retractPending = 0;
  }
  return r;
}

int emitEndMacro(const FiveAxisSettings& settings, const FacetModel* partModel) {
  EmitterState& s = emitterState();
  MacroSettings macroCopy = s.prevMacroSettings;
  endFeedRun();
  if (s.retractPending && s.prevMacroSettings.macroEndDistance > kNoMacroLength) {
    MacroPathPtr macro(placeEndMacro(partModel, settings, macroCopy, nullptr));
    const int r = macro ? retractWithCollisionTest(macro.get(), partModel, -1, nullptr, settings) : 0;
    macro.reset();
    if (r < 0) {
      // The plain straight end macro instead when it is clear of the part; else none, and the final retract
      // (tested) leaves from the cut's end.
      macroCopy.macroCountB = kKindStraight;
      MacroPathPtr plain(
          macroBuild(kEndMode, s.prevEnd, s.prevBeforeEnd, macroCopy, s.prevDirectionSign, nullptr, 0, s.prevEndAxis));
      if (!plain) return r;
      if (macroClearOfPart(plain.get(), settings, partModel) == 1)
        if (const int e = macroEmitPoints(plain.get(), cutterReferenceOffset(partModel), kFeed); e < 0) return e;
    }
  }
  const int r = finalRetract(settings, partModel);
  if (r == kUnsolvable) return kUnsolvableReported;
  return r < 0 ? r : 0;
}

int emitFinish(const FiveAxisSettings& settings, const FacetModel* partModel) {
  EmitterState& s = emitterState();
  const bool pending = s.retractPending != 0;
  const int r = emitEndMacro(settings, partModel);
  s.retractPending = 0;
  if (r < 0) return r;
  if (pending) emitFlushPoints();
  return 0;
}

}  // namespace kx
