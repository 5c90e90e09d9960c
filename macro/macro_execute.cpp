#include "macro/macro_execute.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "collision/facet_model.h"
#include "collision/facet_nearest.h"
#include "collision/path_lift_serial.h"
#include "collision/path_refine.h"
#include "collision/tool_assembly.h"
#include "collision/tool_drive.h"
#include "collision/tool_drive_tri.h"
#include "collision/tool_engine.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/path_edit.h"
#include "geom/profile.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "macro/emitter_state.h"
#include "macro/link_passes.h"
#include "macro/link_trace.h"
#include "macro/macro_builder.h"
#include "macro/macro_helix.h"
#include "macro/move_output.h"
#include "macro/path_emitter.h"
#include "orient/holder_check.h"

namespace kx {

namespace {

constexpr int kApproach = 1;
constexpr int kRetract = 2;
constexpr int kFeed = 1;
constexpr int kMoveFailed = -3;
constexpr int kTraceEmptied = -2;
constexpr int kRetractTouches = -4;
// Feed alias of the macro feed.
constexpr int kMacroFeedAlias = 12;
// The tool counts as at the entry within this distance, and as moved when a coordinate changes this much.
constexpr double kAtEntry = 0.01;
constexpr double kPositionChange = 0.001;
// Offset step of the trace: this, or this fraction of a cutter radius below kSmallCutter.
constexpr double kTraceOffsetStep = 0.05;
constexpr double kTraceOffsetFraction = 0.005;
constexpr double kSmallCutter = 10.0;
// Room of a trace beyond one point per model clearance.
constexpr int kTraceSpare = 10;
// A first macro segment counts as at least this long for the trace's step.
constexpr double kMinStepLength = 0.1;
// Ramps along the pass are not traced with a trace clearance below this.
constexpr double kMinTraceClearance = 0.01;
// A traced circle point this far above the helix's centre (plus the trace clearance) rises.
constexpr double kHelixRise = 0.1;
constexpr std::int16_t kClimbKeepRising = 2;
// The path kind the head avoidance is told for a macro trace.
constexpr std::int32_t kRetractPathKind = 1;
// The axis lift of a trace starts this many axis-step values back.
constexpr double kAxisStepFactor = 3.0;
// The start kind whose helix approach may rise over the part.
constexpr std::int16_t kHelixKind = 6;

bool allWithin(const double* a, const double* b, double tol) {
  return std::fabs(a[0] - b[0]) < tol && std::fabs(a[1] - b[1]) < tol && std::fabs(a[2] - b[2]) < tol;
}

// d of the contact tests: the cutter radius less two model clearances.
double contactDistance(const FacetModel* model) { return model->cutter->radius - 2.0 * model->clearance; }

// 1 when the nearest part point to p lies closer than d.
bool touchesPart(const FacetModel* model, const double* p, double d) {
  double q[3];
  return triModelNearestPoint(model, p, d, q) == 1 && vec3Distance(p, q) < d;
}

// The engine settings a macro trace drives with: the run's without the check option.
ToolEngineSettings traceEngineSettings() {
  ToolEngineSettings s = toolEngineSettings();
  s.checkOption = 0;
  return s;
}

// The side-arc kinds drive with an engine offset.
bool hasTraceOffset(std::int32_t kind) { return kind == 3 || kind == 22 || kind == 23; }

// The approach or retract feed and a pushed macro feed, switched off and popped on every way out.
class MacroFeedScope {
 public:
  explicit MacroFeedScope(int mode) : approach_(mode == kApproach) {}
  ~MacroFeedScope() {
    pop();
    if (on_) switchFeed(0);
  }
  MacroFeedScope(const MacroFeedScope&) = delete;
  MacroFeedScope& operator=(const MacroFeedScope&) = delete;
  void switchOn() {
    switchFeed(1);
    on_ = true;
  }
  // Off whether it was switched on or not, as the end of an execution does.
  void switchOff() {
    switchFeed(0);
    on_ = false;
  }
  void push(double feed) {
    emitNcPushFeed(feed, kMacroFeedAlias);
    pushed_ = true;
  }
  void pop() {
    if (pushed_) emitNcPopFeed();
    pushed_ = false;
  }

 private:
  void switchFeed(int on) const {
    if (approach_)
      emitNcSwitchApproachFeed(on);
    else
      emitNcSwitchRetractFeed(on);
  }
  bool approach_;
  bool on_ = false;
  bool pushed_ = false;
};

bool macroFeedSet(const FiveAxisSettings& s) { return std::fabs(s.macroFeed) >= kGeomTol; }

// Whether the macro is traced at all.
bool useTrace(const MacroPath* macro, const FiveAxisSettings& s, const FacetModel* partModel) {
  if (macro->kind == 0 || !s.macroTraceEnabled) return false;
  if (s.traceClearance < kMinTraceClearance && (macro->kind == 8 || macro->kind == 28)) return false;
  if (!partModel || (!partModel->mesh && !partModel->chain)) return false;
  if (macro->kind == 20 && macro->count > 0 &&
      distance2D(macro->points[0].data(), macro->points[macro->count - 1].data()) < kGeomTol)
    return false;
  return true;
}

// The copy of the part model the trace drives over, with the step and clearance fitted to the macro.
FacetModelCopyPtr traceModel(const MacroPath* macro, const FacetModel* partModel) {
  FacetModelCopyPtr copy(facetModelCopy(partModel));
  if (!copy) return nullptr;
  const double l = profileStepLength(macro);
  if (l < copy->maxStep) {
    copy->maxStep = l;
    if (l / 2.0 < copy->clearance) copy->clearance = l / 2.0;
  }
  return copy;
}

PathListPtr tracePath(const Profile* profile, const FacetModel* model) {
  const double room =
      std::min(std::trunc(profileLength3D(profile) / std::max(model->clearance, kGeomTol)) + kTraceSpare,
               static_cast<double>(INT_MAX / 2));
  return PathListPtr(pathListCreate(static_cast<int>(room), true));
}

// Every point of the trace takes the axis; a macro with axes hands each point its axis at the point's
// parameter instead. 0, or -1 when the macro's path cannot be made.
int traceAxes(PathPointList* trace, const MacroPath* macro, const double* axis, bool markFlags) {
  PathListPtr along;
  if (macro->axes) {
    along.reset(pathListFromPointRecord(macro));
    if (!along) return -1;
    pathParamsRescale(along.get(), trace);
  }
  for (int i = 0; i < trace->count; ++i) {
    double p[3];
    if (!along || pathListAxisAtParam(along.get(), trace->params[i], p, trace->axis(i)) < 0)
      vec3Copy(trace->axis(i), axis);
    if (markFlags) trace->flags[i] = 1;
  }
  return 0;
}

void gapsToNormal(PathPointList* path) {
  for (int i = 0; i < path->count; ++i)
    if (path->attrs[i].kind == kKindGap) path->attrs[i].kind = kKindNormal;
}

// The trace of the profile's own points (parameters by chord, coincident points skipped), densified to the
// model's step, every point with the axis.
PathListPtr profilePointsPath(const Profile* profile, const FacetModel* model, const double* axis) {
  PathListPtr path(tracePath(profile, model));
  if (!path) return nullptr;
  double s = 0.0;
  for (int i = 0; i < profile->count; ++i) {
    const double p[3] = {profile->points[i][0], profile->points[i][1], profile->z ? profile->z[i] : 0.0};
    if (path->count > 0) {
      const double d = vec3Distance(path->point(path->count - 1), p);
      if (d < kGeomTol) continue;
      s += d;
    }
    if (pathListAppend(path.get(), s, p, PointAttr{}, axis, 0) < 0) return nullptr;
  }
  if (pathListDensifyWithAxes(path.get(), model->maxStep) < 0) return nullptr;
  return path;
}

}  // namespace

double profileStepLength(const MacroPath* macro) {
  if (!macro || macro->count < 2) return 1.0;
  return std::max(vec3Distance(macro->points[0].data(), macro->points[1].data()), kMinStepLength);
}

void pathParamsRescale(PathPointList* path, const PathPointList* reference) {
  if (!path || !reference || path->count < 2 || reference->count < 1) return;
  const double t0 = path->params[0], t1 = path->params[path->count - 1];
  const double r0 = reference->params[0], r1 = reference->params[reference->count - 1];
  if (std::fabs(t1 - t0) < kParamTol) return;
  const double scale = (r1 - r0) / (t1 - t0);
  for (int i = 0; i < path->count; ++i) path->params[i] = r0 + (path->params[i] - t0) * scale;
  path->params[path->count - 1] = r1;
}

PathPointList* macroTraceOverPart(const MacroPath* macro, const FiveAxisSettings& settings,
                                  const FacetModel* partModel) {
  if (!macro || !partModel || !partModel->cutter) return nullptr;
  double h =
      partModel->cutter->radius < kSmallCutter ? kTraceOffsetFraction * partModel->cutter->radius : kTraceOffsetStep;
  h = std::min(h, 2.0 * partModel->clearance);
  ProfilePtr profile(profileFromPointRecord(macro));
  if (!profile) return nullptr;
  PathListPtr trace(tracePath(profile.get(), partModel));
  if (!trace) return nullptr;
  FacetModelCopyPtr copy(traceModel(macro, partModel));
  if (!copy) return nullptr;
  const std::int16_t traceMode = settings.traceMode;
  {
    ToolEngineSettings engine = traceEngineSettings();
    if (hasTraceOffset(macro->kind)) toolEngineSettingsSetOffset(engine, h / 2.0);
    copy->driveProfile = profile.get();
    const std::int32_t r = toolPathAlongProfileTri(copy.get(), trace.get(), engine);
    copy->driveProfile = nullptr;
    if (r != kDriveDone || trace->count < 1) return nullptr;
    if (traceMode != 0) pathClampToProfile(trace.get(), profile.get());
  }
  profile.reset();
  if (settings.climb == kClimbKeepRising) pathListFilterByHeight(trace.get(), kClimbKeepRising);
  gapsToNormal(trace.get());
  const EmitterPosition& pos = emitterState().position;
  if (traceAxes(trace.get(), macro, macro->mode == kApproach ? pos.linkAxis : pos.currentAxis, false) < 0)
    return nullptr;
  if (traceMode == kTraceAxes) {
    if (pathListDensifyWithAxes(trace.get(), copy->maxStep / 2.0) < 0) return nullptr;
    AxisPathSettings axes;
    axisPathSettingsInit(&axes);
    modelToolAxesAlongPath(copy.get(), trace.get(), kAxisStepFactor * settings.axisStep, nullptr, 0, &axes);
  }
  pathReduceCollinear(trace.get(), settings.stepMax, settings.stepMin);
  pathListDropRemoved(trace.get());
  return trace.release();
}

PathPointList* macroTraceOverPartQ(const MacroPath* macro, const FiveAxisSettings& settings,
                                   const FacetModel* partModel) {
  if (!macro || !partModel || !partModel->cutter) return nullptr;
  ProfilePtr profile(profileFromPointRecord(macro));
  if (!profile) return nullptr;
  FacetModelCopyPtr copy(traceModel(macro, partModel));
  if (!copy) return nullptr;
  // The copy is released at the end, so the allowance taken off it needs no adding back.
  const double allowance = settings.traceAllowance;
  if (allowance > kGeomTol) facetModelApplyAllowance(copy.get(), -allowance);
  const EmitterPosition& pos = emitterState().quadPosition;
  const double* axis = macro->mode == kApproach ? pos.linkAxis : pos.currentAxis;
  const bool engine = settings.quadTrace == 0;
  PathListPtr trace;
  if (engine) {
    trace = tracePath(profile.get(), partModel);
    if (!trace) return nullptr;
    copy->driveProfile = profile.get();
    const std::int32_t r = toolPathAlongProfileQuad(copy.get(), trace.get(), traceEngineSettings());
    copy->driveProfile = nullptr;
    if (r != kDriveDone || trace->count < 1) return nullptr;
    if (settings.traceMode != 0) pathClampToProfile(trace.get(), profile.get());
  } else {
    trace = profilePointsPath(profile.get(), copy.get(), axis);
    if (!trace || trace->count < 1) return nullptr;
    if (!settings.skipAxes) {
      AxisPathSettings axes;
      axisPathSettingsInit(&axes);
      modelToolAxesAlongPath(copy.get(), trace.get(), kAxisStepFactor * settings.axisStep, nullptr, 0, &axes);
    }
  }
  profile.reset();
  if (settings.climb == kClimbKeepRising) pathListFilterByHeight(trace.get(), kClimbKeepRising);
  gapsToNormal(trace.get());
  if ((engine || macroGetFiveAxis()) && traceAxes(trace.get(), macro, axis, true) < 0) return nullptr;
  pathReduceCollinear(trace.get(), settings.stepMax, settings.stepMin);
  return trace.release();
}

int approachHelixRises(const FiveAxisSettings& settings, const FacetModel* partModel, const double* p,
                       const MacroSettings& macroSettings) {
  if (macroSettings.macroCountA != kHelixKind) return 0;
  MacroPathPtr circle(macroCircleBuild(p, macroSettings));
  if (!circle) return 0;
  PathListPtr trace(macroTraceOverPart(circle.get(), settings, partModel));
  if (!trace) return 0;
  const double top = p[2] + kHelixRise + settings.traceClearance;
  for (int i = 0; i < trace->count; ++i)
    if (trace->point(i)[2] > top) return 1;
  return 0;
}

int macroEmitPoints(const MacroPath* macro, double, int moveType) {
  if (!macro || (macro->mode != kApproach && macro->mode != kRetract)) return 0;
  EmitterPosition& pos = emitterState().position;
  auto emitAt = [&](int i) {
    if (macro->axes) vec3Copy(pos.currentAxis, macro->axes[i].data());
    return emitMove(macro->points[i].data(), moveType);
  };
  if (macro->mode == kApproach) {
    for (int i = macro->count - 2; i >= 0; --i)
      if (int r = emitAt(i); r < 0) return r;
  } else {
    for (int i = 1; i < macro->count; ++i)
      if (int r = emitAt(i); r < 0) return r;
  }
  return 0;
}

void pathCutAtPartContact(const FacetModel* partModel, PathPointList* path) {
  if (!partModel || !partModel->cutter || !path) return;
  const double d = contactDistance(partModel);
  for (int i = 0; i < path->count; ++i)
    if (touchesPart(partModel, path->point(i), d)) {
      path->count = i;
      return;
    }
}

int segmentClearOfPart(const FacetModel* partModel, const double* a, const double* b) {
  if (!partModel || !partModel->cutter) return 1;
  const double d = contactDistance(partModel);
  const double span = std::max(partModel->cutter->radius, kMinStepLength);
  const double n = std::trunc(vec3Distance(a, b) / span) + 1.0;
  for (double k = 1.0; k <= n; k += 1.0) {
    double ab[3], p[3];
    vec3Sub(a, b, ab);
    vec3AddScaled(b, k / n, ab, p);
    if (touchesPart(partModel, p, d)) return 0;
  }
  return 1;
}

int retractWithCollisionTest(const MacroPath* macro, const FacetModel* partModel, int linkNear, const double* target,
                             const FiveAxisSettings& settings) {
  if (!macro || macro->count < 1) return 0;
  // The links made here never turn the axis on the spot.
  FiveAxisSettings s = settings;
  s.nearAxisLink = 0;
  EmitterPosition& pos = emitterState().position;
  const bool approach = macro->mode == kApproach;
  const double offset = cutterReferenceOffset(partModel);
  const bool ball = partModel && partModel->cutter && partModel->cutter->kind == kCutterBall;
  const bool contactMode = s.traceMode == kTraceContact && ball;
  {
    MacroFeedScope feed(macro->mode);
    PathListPtr traced;
    if (useTrace(macro, s, partModel)) {
      traced.reset(macroTraceOverPart(macro, s, partModel));
      if (!traced)
        messageNumberValue(message_level::kError, message_id::kNoApproachCheckMemory,
                           "* Warnung: Kein Memory fuer Zustell-Kollisionstest", 0.0);
    }
    if (traced) {
      if (traced->hasAxes() && s.heightGrid) {
        if (approach) pathListReverse(traced.get());
        const int before = traced->count;
        // A collision cuts the trace before it, and the rest goes out; a failure that leaves the trace
        // whole (a head avoidance that found no free axis) leaves nothing that may go out.
        if (holderCheckPathOfKind(&s, traced.get(), s.avoidCollision, kRetractPathKind) < 0 && traced->count == before)
          return kTraceEmptied;
        if (contactMode) pathCutAtPartContact(partModel, traced.get());
        if (approach) pathListReverse(traced.get());
      }
      if (traced->count < 1) return kTraceEmptied;
      double entry[3];
      vec3Copy(entry, traced->point(0));
      emitPathAxisAt(traced.get(), 0, pos.linkAxis);
      if (!pos.positionValid || vec3Distance(entry, pos.lastPosition) > kAtEntry ||
          !allWithin(pos.currentAxis, pos.linkAxis, kGeomTol)) {
        if (approach) macroShiftAlongDirection(macro, entry);
        if (linkNear >= 0) {
          const double* next = traced->point(traced->count > 1 ? 1 : 0);
          if (int r = linkFindCollisionFreeMacro(entry, next, linkNear, s, partModel); r < 0) return r;
        }
        feed.switchOn();
        if (macroFeedSet(s) && !allWithin(traced->point(0), pos.lastPosition, kPositionChange)) feed.push(s.macroFeed);
        if (approach && emitMove(traced->point(0), kFeed) < 0) return kMoveFailed;
        feed.pop();
      }
      if (emitTracedPath(traced.get(), offset, s) < 0) return kMoveFailed;
      feed.switchOff();
    } else {
      const double* last = macro->points[macro->count - 1].data();
      double entry[3];
      vec3Copy(entry, approach ? last : macro->points[0].data());
      if (approach) macroShiftAlongDirection(macro, entry);
      if (linkNear >= 0)
        if (int r = linkFindCollisionFreeMacro(entry, entry, linkNear, s, partModel); r < 0) return r;
      feed.switchOn();
      if (approach) {
        if (macroFeedSet(s)) feed.push(s.macroFeed);
        if (emitMove(last, kFeed) < 0) return kMoveFailed;
        feed.pop();
      }
      if (int r = macroEmitPoints(macro, offset, kFeed); r < 0) return r;
      feed.switchOff();
    }
  }
  if (macro->mode == kRetract) {
    MacroFeedScope feed(kRetract);
    double exit[3];
    vec3Copy(exit, pos.lastPosition);
    macroShiftAlongDirection(macro, exit);
    if (macroFeedSet(s)) feed.push(s.macroFeed);
    if (contactMode && segmentClearOfPart(partModel, exit, pos.lastPosition) == 0) {
      messageNumberValue(message_level::kError, message_id::kUnsolvableRetract,
                         "* Error: Unsolvable colliiso during retract", 0.0);
      return kRetractTouches;
    }
    if (emitMove(exit, kFeed) < 0) return kMoveFailed;
  }
  if (target) {
    double t[3];
    vec3Copy(t, target);
    if (s.climb == kClimbKeepRising) t[2] = pos.lastPosition[2];
    if (int r = linkFindCollisionFreeMacro(t, t, 1, s, partModel); r < 0) return r;
  }
  return 0;
}

}  // namespace kx
