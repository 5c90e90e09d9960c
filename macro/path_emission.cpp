#include "macro/path_emission.h"

#include <utility>

#include "geom/path_edit.h"
#include "geom/tolerances.h"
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
constexpr double kNoMacroLength = kGeomTol;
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

// How a segment reaches its first point after the previous path: by the approach of this path (none),
// back through the previous path's start with the infeed along the path (the first segment that may),
// or, that done, as usual again.
enum class LinkBack {
  kNone,
  kViaPreviousStart,
  kDone,
};

// What emitSegments carries from one segment of the path to the next.
struct SegmentWalk {
  SegmentWalk(const FiveAxisSettings& s, const FacetModel* part, double firstNearDistance)
      : settings(s),
        partModel(part),
        offset(cutterReferenceOffset(part)),
        tries(s.nearLinkTries),
        nearDistance(firstNearDistance),
        macroCopy(s.macro) {}

  const FiveAxisSettings& settings;
  const FacetModel* partModel;
  double offset;
  std::int16_t tries;
  double nearDistance;
  MacroSettings macroCopy;
  LinkBack linkBack = LinkBack::kNone;
  bool kindTenSeen = false;
  bool startSaved = false;
  PathStart start;
  int lastEmitted = 0;  // the last feed move of this call, kept across segments
  int result = 0;
};

// From i on: the holder-hit macros run, gaps and removed points passed. The index of the next point that
// may start a segment (the count when none is left), or a macro's failure.
int skipToSegment(PathPointList* path, int i, SegmentWalk& walk) {
  while (i < path->count) {
    if (kindOf(path, i) == kKindHolderHit) {
      i = macroEmit(path, walk.settings, i, walk.offset);
      if (i < 0) return i;
      walk.kindTenSeen = true;
      walk.result = 1;
    }
    if (i < path->count && (kindOf(path, i) == kKindGap || kindOf(path, i) == kKindRemoved)) {
      ++i;
      continue;
    }
    break;
  }
  return i;
}

// The retract of the previous segment, its end macro placed and executed when it asks for one; the
// previous feed run ends here. 0 or the failure of the retract.
int retractPrevious(const PathPointList* path, bool near, SegmentWalk& walk) {
  const EmitterState& s = emitterState();
  MacroPathPtr endMacro;
  if (s.retractPending && s.prevMacroSettings.macroEndDistance > kNoMacroLength &&
      (s.prevMacroSettings.macroReturn || !near)) {
    walk.macroCopy = s.prevMacroSettings;
    endMacro.reset(placeEndMacro(walk.partModel, walk.settings, walk.macroCopy, path));
  }
  endFeedRun();
  if (endMacro) {
    if (near) endMacro->lift = 0.0;
    if (const int r = retractWithCollisionTest(endMacro.get(), walk.partModel, -1, nullptr, walk.settings); r < 0)
      return r;
  }
  return 0;
}

// With the infeed along the path, the first far segment after a retract goes back through the previous
// path's start when that lies near enough; once there, never again in this call.
void advanceLinkBack(const double* p, bool near, SegmentWalk& walk) {
  const EmitterState& s = emitterState();
  if (near || !walk.settings.infeedOnPath || !s.prevStartStored || !s.retractPending) return;
  if (walk.linkBack == LinkBack::kNone)
    walk.linkBack =
        vec3Distance(p, s.prevFirst) > walk.settings.safetyMaxDistance ? LinkBack::kNone : LinkBack::kViaPreviousStart;
  else
    walk.linkBack = LinkBack::kDone;
}

// The approach macro of the segment starting at i (at the previous path's start when the link goes back
// there). Null when the segment asks for none or the placement gives none.
MacroPathPtr placeApproach(PathPointList* path, int i, bool near, SegmentWalk& walk) {
  const FiveAxisSettings& settings = walk.settings;
  if (!((i + 1 < path->count && settings.macro.macroStartDistance > kNoMacroLength && settings.macro.macroReturn) ||
        !near))
    return nullptr;
  EmitterState& s = emitterState();
  EmitterPosition& pos = s.position;
  double* p = path->point(i);
  MacroPlacement placement;
  MacroPathPtr startMacro;
  if (walk.linkBack == LinkBack::kViaPreviousStart) {
    vec3Copy(pos.linkAxis, s.prevFirstAxis);
    if (approachHelixRises(settings, walk.partModel, s.prevFirst, walk.macroCopy) == 1)
      walk.macroCopy.macroCountA = kKindRampApproach;
    vec3Copy(placement.p1, s.prevFirst);
    vec3Copy(placement.a1, s.prevFirstAxis);
    vec3Copy(placement.p2, s.prevSecond);
    vec3Copy(placement.a2, s.prevSecondAxis);
    startMacro.reset(macroPlaceCollisionFree(walk.partModel, settings, kStartMode, placement, walk.macroCopy,
                                             path->direction, nullptr, 0));
  } else {
    walk.macroCopy = settings.macro;
    const EmitterHooks& hooks = emitterHooks();
    if (hooks.approach) {
      if (hooks.approach(p, path->point(i + 1), settings, walk.partModel, walk.macroCopy, path) > 0)
        walk.macroCopy.macroCountA = kKindRampApproach;
    } else if (approachHelixRises(settings, walk.partModel, p, walk.macroCopy) == 1) {
      walk.macroCopy.macroCountA = kKindRampApproach;
    }
    emitPathAxisAt(path, i, pos.linkAxis);
    vec3Copy(placement.p1, p);
    vec3Copy(placement.a1, pos.linkAxis);
    vec3Copy(placement.a2, pos.linkAxis);
    pathFindDistinctPoint(path, p, i + 1, 1, placement.p2, placement.a2);
    startMacro.reset(macroPlaceCollisionFree(walk.partModel, settings, kStartMode, placement, walk.macroCopy,
                                             path->direction, path, i));
  }
  if (startMacro && startMacro->count >= 1 && startMacro->kind == kKindRampWithAxes && startMacro->axes)
    vec3Copy(pos.linkAxis, startMacro->axes[startMacro->count - 1].data());
  return startMacro;
}

// The tool to the segment's first point i: through the approach macro when there is one, else by a link
// (by way of the previous path's start when the link goes back there). 0 or the failing step's result.
int moveToSegment(PathPointList* path, int i, bool near, MacroPathPtr startMacro, SegmentWalk& walk) {
  const EmitterState& s = emitterState();
  EmitterPosition& pos = emitterState().position;
  const FiveAxisSettings& settings = walk.settings;
  double* p = path->point(i);
  const bool back = walk.linkBack == LinkBack::kViaPreviousStart;
  if (!startMacro && back) {
    vec3Copy(pos.linkAxis, s.prevFirstAxis);
    if (const int r = linkFindCollisionFreeMacro(s.prevFirst, s.prevSecond, near, settings, walk.partModel); r < 0)
      return r;
    emitPathAxisAt(path, i, pos.linkAxis);
    if (const int r = linkFindCollisionFreeMacro(p, path->point(i + 1), 1, settings, walk.partModel); r < 0) return r;
  } else if (!startMacro) {
    emitPathAxisAt(path, i, pos.linkAxis);
    double direction[3];
    pathFindDistinctPoint(path, p, i + 1, 1, direction, nullptr);
    const int r = linkFindCollisionFreeMacro(p, direction, near, settings, walk.partModel);
    return r < 0 ? r : 0;
  } else {
    if (near) startMacro->lift = 0.0;
    if (!back) emitPathAxisAt(path, i, pos.linkAxis);
    if (const int r = retractWithCollisionTest(startMacro.get(), walk.partModel, near, back ? p : nullptr, settings);
        r < 0)
      return r;
    if (!back) return 0;
  }
  startAtCurrentHeight(path, i, settings, walk.start);
  walk.linkBack = LinkBack::kDone;
  return 0;
}

// The segment's feed run begins: the pending "rmat" layer, and the near distance of the next segment.
void beginSegmentFeed(SegmentWalk& walk) {
  beginFeedRun();
  EmitterHooks& hooks = emitterHooks();
  if (hooks.rmatLayer) {
    emitNcBeginRmatLayer(hooks.rmatText.c_str());
    hooks.rmatLayer = false;
    hooks.rmatText.clear();
  }
  const FiveAxisSettings& settings = walk.settings;
  walk.nearDistance = settings.safetyMaxDistance;
  if ((settings.feedJumpThreshold > 1 && settings.feedJump == kFeedJumpOn) || walk.tries == 0) walk.nearDistance = 0.0;
  emitNcSendLayerMark115();
}

// The feed moves of the segment after its first point i, up to the next gap or holder hit. The index
// where the segment ends, or a move's failure; `fed` tells whether a feed move went out.
int emitFeedMoves(PathPointList* path, int i, bool& fed, SegmentWalk& walk) {
  EmitterPosition& pos = emitterState().position;
  const FiveAxisSettings& settings = walk.settings;
  fed = false;
  int j = i + 1;
  for (; j < path->count; ++j) {
    const std::uint8_t kind = kindOf(path, j);
    if (kind == kKindGap || kind == kKindHolderHit) break;
    if (kind == kKindRemoved) continue;
    double axis[3];
    vec3Copy(axis, pos.currentAxis);
    emitPathAxisAt(path, j, axis);
    if (const int r = emitInterpolatedMove(path->point(j), axis, settings.stepMax, settings); r < 0) return r;
    walk.lastEmitted = j;
    fed = true;
    vec3Copy(pos.currentAxis, axis);
    if (settings.reducedFeedOnCode) emitNcForceReducedFeed(path->attrs[j].code == 'd' ? 1.0 : 0.0);
    if (const int r = emitMove(path->point(j), kFeed); r < 0) return r;
  }
  return j;
}

// The segment's end becomes the pending retract. A segment without a feed move of its own leaves none:
// the tool stands at its first point, not at an earlier segment's end.
void keepPendingRetract(const PathPointList* path, bool fed, const SegmentWalk& walk) {
  EmitterState& s = emitterState();
  const int last = walk.lastEmitted;
  if (fed && last >= 1) {
    vec3Copy(s.prevEnd, path->point(last));
    vec3Copy(s.prevEndAxis, s.position.currentAxis);
    emitPathAxisAt(path, last, s.prevEndAxis);
    vec3Copy(s.prevBeforeEndAxis, s.prevEndAxis);
    pathFindDistinctPoint(path, s.prevEnd, last - 1, 0, s.prevBeforeEnd, s.prevBeforeEndAxis);
    s.prevMacroSettings = walk.settings.macro;
    s.retractPending = 1;
  } else {
    s.retractPending = 0;
  }
  s.prevDirectionSign = path->direction;
}

// The path's first two points become the previous path's start for the next call.
void keepPathStart(const PathStart& start) {
  EmitterState& s = emitterState();
  vec3Copy(s.prevFirst, start.first);
  vec3Copy(s.prevSecond, start.second);
  if (start.secondAxisValid) {
    vec3Copy(s.prevFirstAxis, start.firstAxis);
    vec3Copy(s.prevSecondAxis, start.secondAxis);
  }
  s.prevStartStored = 1;
}

int emitSegments(PathPointList* path, const FiveAxisSettings& settings, const FacetModel* partModel) {
  EmitterState& s = emitterState();
  SegmentWalk walk(settings, partModel,
                   settings.nearLinkTries == 0 || s.firstSegmentNotNear ? 0.0 : settings.safetyMaxDistance);
  s.firstSegmentNotNear = 0;
  int i = 0;
  while (i < path->count) {
    i = skipToSegment(path, i, walk);
    if (i < 0) return i;
    if (i >= path->count) break;
    if (pathListGapAfter(path, i)) {  // a point without a successor in its segment is no segment
      ++i;
      continue;
    }
    walk.result = 1;
    if (!walk.startSaved) {
      walk.start.take(path, i);
      walk.startSaved = true;
    }
    double* p = path->point(i);
    const bool near = !walk.kindTenSeen && emitNearLastSentCalc(p, walk.nearDistance, walk.tries) != 0;
    if (const int r = retractPrevious(path, near, walk); r < 0) return r;
    emitNcSetSbsSection(kSbsApproach);
    advanceLinkBack(p, near, walk);
    MacroPathPtr startMacro = placeApproach(path, i, near, walk);
    applyPendingOutput();
    if (const int r = moveToSegment(path, i, near, std::move(startMacro), walk); r < 0) return r;
    beginSegmentFeed(walk);
    bool fed = false;
    i = emitFeedMoves(path, i, fed, walk);
    if (i < 0) return i;
    keepPendingRetract(path, fed, walk);
  }
  emitFlushPoints();
  if (walk.startSaved) keepPathStart(walk.start);
  return walk.result;
}

int finalRetract(const FiveAxisSettings& settings, const FacetModel* partModel) {
  ResolutionStart at(emitterState().position);
  if (settings.linkMode == 0)
    return linkResolveCollision(partModel, settings, at.from, nullptr, at.startAxis, at.targetAxis);
  if (!linkSettings().collisionResolution) {
    emitNcLayerBegin(kFinalRetractLayer);
    const int r = retractToClearancePlain(settings);
    emitNcLayerEnd(kFinalRetractLayer);
    return r;
  }
  return retractResolveCollision(partModel, settings, at.from, nullptr, at.startAxis, at.targetAxis, 0.0);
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
