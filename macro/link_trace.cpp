/*
 * Traces link moves by driving the cutter along a profile over a copy of the part model, then
 * checks, thins and emits the resulting point path. linkTraceSegment builds the trace and reads
 * the current and link axes from emitterState().position. linkTraceCheck accepts or rejects it
 * against the profile heights, the holder and the part. emitLinkPath thins it and sends it as feed
 * moves, updating the emitter's current axis as it goes. linkLiftOverSegment measures how far a
 * straight segment at the clearance level must be raised. Thinning marks points removed instead of
 * deleting them, so indices stay stable throughout.
 */
#include "macro/link_trace.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "collision/assembly_check.h"
#include "collision/axial_lift.h"
#include "collision/facet_model.h"
#include "collision/path_lift_serial.h"
#include "collision/path_refine.h"
#include "collision/tool_assembly.h"
#include "collision/tool_drive.h"
#include "collision/tool_drive_tri.h"
#include "collision/tool_engine.h"
#include "geom/path_edit.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"
#include "macro/emitter_state.h"
#include "macro/move_output.h"
#include "macro/path_emitter.h"
#include "macro/retract_resolve.h"
#include "orient/holder_check.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// Short links are traced at no coarser a step than this many model clearances.
constexpr double kShortTraceStepFactor = 50.0;
// Room of a trace beyond one point per model clearance.
constexpr int kTraceSpare = 10;
// Kept points lie ahead of the chord's start within this absolute cosine.
constexpr double kChordCosMin = 0.5;
// The path kind the head avoidance is told for a link trace.
constexpr std::int32_t kLinkPathKind = 3;
// The climb setting value that makes emitLinkPath filter the trace by height; the same value is
// passed to the filter.
constexpr std::int16_t kClimbKeepRising = 2;
// These match the -3 (move failed) and -4 (rejected) results the headers document.
constexpr int kMoveFailed = -3;
constexpr int kRejected = -4;
// A near link's tool may need this many model clearances of lift and still count as clear (the trace's
// own points sit on the part within it); the start of its axial lifts.
constexpr double kNearLiftClearances = 1.5;
constexpr double kLiftStart = 0.5;

bool isGap(const PathPointList* p, int i) { return p->attrs[i].kind == kKindGap; }
bool isRemoved(const PathPointList* p, int i) { return p->attrs[i].kind == kKindRemoved; }
// Live points are the ones a move is sent to; reduction only flips the kind, so a removed point
// can be restored later.
bool isLive(const PathPointList* p, int i) { return !isGap(p, i) && !isRemoved(p, i); }
bool isReduced(const PathPointList* p, int i) { return p->attrs[i].code == 'd'; }

// Sums the polyline length from point 0 to last, e.g. (0,0,0), (3,4,0), (3,4,12) gives 5 + 12 =
// 17.
double traceLengthTo(const PathPointList* p, int last) {
  double l = 0.0;
  for (int i = 1; i <= last; ++i) l += vec3Distance(p->point(i - 1), p->point(i));
  return l;
}

// Every point strictly between j and k within tolerance of the line j k and ahead of j along it.
bool chordHolds(const PathPointList* p, int j, int k, double tolerance) {
  const double* a = p->point(j);
  double chord[3];
  vec3Sub(p->point(k), a, chord);
  const double chordLength = vec3Length(chord);
  for (int m = j + 1; m < k; ++m) {
    double d[3];
    vec3Sub(p->point(m), a, d);
    const double len = vec3Length(d);
    if (len < kGeomTol) continue;  // on j itself: no direction, no distance
    // The point's distance from the line is |d × chord| / |chord|; the only caller skips this test
    // when the chord is below kGeomTol, so the division is defined.
    if (vec3CrossLength(d, chord) / chordLength > tolerance) return false;
    // The absolute cosine must be at least 0.5, so d lies within 60 degrees of the line in either
    // direction.
    if (std::fabs(vec3Dot(d, chord)) / (len * chordLength) < kChordCosMin) return false;
  }
  return true;
}

// The drive of a copy of the model along the profile into a new path with axes; null on failure.
PathListPtr drivePath(FacetModel* copy, const Profile* profile, const ToolEngineSettings& engineSettings) {
  const double length = profileLength3D(profile);
  // Allows one point per clearance plus spare room, e.g. length 100 and clearance 0.01 give 10010.
  // The clearance is floored at kGeomTol to avoid dividing by zero, and the size is capped so the
  // int cast stays in range.
  const double room = std::min(std::trunc(length / std::max(copy->clearance, kGeomTol)) + kTraceSpare,
                               static_cast<double>(INT_MAX / 2));
  PathListPtr path(pathListCreate(static_cast<int>(room), true));
  if (!path) return nullptr;
  // The profile is attached only for the drive and detached right after, so the copy never keeps
  // the caller's profile.
  copy->driveProfile = const_cast<Profile*>(profile);
  const std::int32_t r = toolPathAlongProfileTri(copy, path.get(), engineSettings);
  copy->driveProfile = nullptr;
  if (r != kDriveDone || path->count < 1) return nullptr;
  return path;
}

// Restores the link axis and switches the infeed feed off on every way out of a link emission.
class InfeedScope {
 public:
  InfeedScope() { vec3Copy(savedLinkAxis_, emitterState().position.linkAxis); }
  ~InfeedScope() {
    // The infeed feed is switched off only when switchOn ran, so an exit before that sends
    // nothing.
    if (on_) emitNcSwitchInfeedFeed(0);
    vec3Copy(emitterState().position.linkAxis, savedLinkAxis_);
  }
  InfeedScope(const InfeedScope&) = delete;
  InfeedScope& operator=(const InfeedScope&) = delete;
  void switchOn() {
    emitNcSwitchInfeedFeed(1);
    on_ = true;
  }

 private:
  double savedLinkAxis_[3];
  bool on_ = false;
};

}  // namespace

int pathNextLive(const PathPointList* path, int index) {
  for (int i = index + 1; i < path->count; ++i)
    if (isLive(path, i)) return i;
  return -1;
}

int pathPrevLive(const PathPointList* path, int index) {
  // The index is clamped to count, e.g. count 5 and index 9 scan from point 4.
  for (int i = std::min(index, path->count) - 1; i >= 0; --i)
    if (isLive(path, i)) return i;
  return -1;
}

void pathClampToProfile(PathPointList* path, const Profile* profile) {
  if (!path || !profile || !profile->z) return;
  for (int i = 0; i < path->count; ++i) {
    double xy[2], z = 0.0;
    // Points whose parameter falls outside the profile are left as they are.
    if (profileEvaluate(profile, path->params[i], xy, &z) < 0) continue;
    if (path->point(i)[2] > z) path->point(i)[2] = z;
  }
}

void pathReduceCollinear(PathPointList* path, double maxLength, double tolerance) {
  if (!path) return;
  // The first and last points are never removed. Marks are applied in place, so later points see
  // earlier removals when their neighbours are found.
  for (int i = 1; i + 1 < path->count; ++i) {
    if (isGap(path, i)) continue;
    int j = -1, k = -1;
    // One point without live neighbours on both sides ends the whole pass.
    if (pathListLiveNeighbours(path, i, &j, &k) != 0) return;
    if (isGap(path, j) != isGap(path, i) || isGap(path, k) != isGap(path, i)) continue;
    if (isReduced(path, j) != isReduced(path, i) || isReduced(path, k) != isReduced(path, i)) continue;
    const double chord = vec3Distance(path->point(j), path->point(k));
    if (chord > maxLength) continue;
    if (chord < kGeomTol || chordHolds(path, j, k, tolerance)) path->attrs[i].kind = kKindRemoved;
  }
}

void linkPathReduce(PathPointList* path, double maxLength, double tolerance, double cosLimit) {
  if (!path) return;
  pathReduceCollinear(path, maxLength, tolerance);
  if (!path->hasAxes()) return;
  // A removed point is restored when there is no live neighbour or the axes' cosine is below
  // cosLimit, e.g. 10 degrees gives 0.985, which is below a limit of 0.99.
  auto keepAgainst = [&](int i, int live) {
    if (live < 0 || vec3Dot(path->axis(i), path->axis(live)) < cosLimit) path->attrs[i].kind = kKindNormal;
  };
  for (int i = 0; i < path->count; ++i)
    if (isRemoved(path, i)) keepAgainst(i, pathPrevLive(path, i));
  // The backward pass runs after the forward one, so points restored going forward already count
  // as live neighbours here.
  for (int i = path->count - 1; i >= 0; --i)
    if (isRemoved(path, i)) keepAgainst(i, pathNextLive(path, i));
}

PathPointList* linkTraceSegment(const FacetModel* partModel, const Profile* profile, const FiveAxisSettings& settings,
                                const ToolEngineSettings& engineSettings) {
  if (!partModel || !profile) return nullptr;
  FacetModelCopyPtr copy(facetModelCopy(partModel));
  if (!copy) return nullptr;
  // A profile shorter than two steps is traced finer, e.g. clearance 0.01, maxStep 2 and length 3
  // give a maxStep of 0.5.
  if (profileLength3D(profile) < 2.0 * copy->maxStep && kShortTraceStepFactor * partModel->clearance < copy->maxStep)
    copy->maxStep = kShortTraceStepFactor * partModel->clearance;
  const std::int16_t traceMode = settings.traceMode;
  ToolEngineSettings engine = engineSettings;
  if (traceMode == 0) engine.checkOption = 0;
  PathListPtr path = drivePath(copy.get(), profile, engine);
  if (!path) return nullptr;
  if (traceMode != 0) pathClampToProfile(path.get(), profile);
  const EmitterPosition& pos = emitterState().position;
  for (int i = 0; i < path->count; ++i)
    if (isGap(path.get(), i)) path->attrs[i].kind = kKindNormal;
  const int last = path->count - 1;
  vec3Copy(path->axis(0), pos.currentAxis);
  vec3Copy(path->axis(last), pos.linkAxis);
  // The axes run from the current axis to the link axis, blended by the length along the path.
  pathListBlendAxes(path.get(), 0, last, traceLengthTo(path.get(), last));
  if (traceMode == kTraceAxes && (partModel->mesh || partModel->chain)) {
    AxisPathSettings axes;
    axisPathSettingsInit(&axes);
    // With kTraceAxes these model axes replace the blended ones.
    modelToolAxesAlongPath(copy.get(), path.get(), settings.axisStep, nullptr, 0, &axes);
  }
  return path.release();
}

int pathClearOfPart(const FacetModel* partModel, const PathPointList* path, double step, double limit, bool assembly) {
  static constexpr double kUp[3] = {0.0, 0.0, 1.0};
  if (!partModel || !path) return 0;
  const auto clearAt = [&](const double* p, const double* a) {
    double down[3], lift = 0.0, contact[3];
    vec3Scale(-1.0, a, down);
    // The lift is measured from 0.5 along the reversed axis; a failed lift or one above limit
    // means a collision.
    if (modelToolLift(partModel, nullptr, 0, p, down, kLiftStart, &lift, contact) < 0 || lift > limit) return false;
    return !assembly || collisionCheckToolAssembly(p, a, nullptr) == kAssemblyFree;
  };
  const auto axisAt = [&](int i) { return path->hasAxes() ? path->axis(i) : kUp; };
  step = std::max(step, kGeomTol);
  int prev = -1;
  for (int i = 0; i < path->count; ++i) {
    if (!isLive(path, i)) continue;
    // The first live point is checked on its own; later moves are checked from the previous live
    // point.
    if (prev < 0) {
      if (!clearAt(path->point(i), axisAt(i))) return 0;
      prev = i;
      continue;
    }
    const double *p0 = path->point(prev), *p1 = path->point(i), *a0 = axisAt(prev), *a1 = axisAt(i);
    const double angle = safeAcos(vec3Dot(a0, a1));
    const double n =
        std::min(std::max({std::ceil(vec3Distance(p0, p1) / step), std::ceil(angle / kResolveTurnStep), 1.0}), 1e7);
    // Sampling starts at k = 1 because p0 was already checked, and the sample at k = n is p1.
    for (double k = 1.0; k <= n; k += 1.0) {
      double p[3], a[3];
      vec3LinearCombination(1.0 - k / n, p0, k / n, p1, p);
      axisTurnStep(a, a0, a1, angle * k / n);
      if (!clearAt(p, a)) return 0;
    }
    prev = i;
  }
  return prev >= 0 ? 1 : 0;
}

int linkTraceCheck(PathPointList* traced, const Profile* profile, const FiveAxisSettings& settings,
                   const FacetModel* partModel) {
  // The allowed rise above the profile is the model step scaled by the unit factor.
  const double rise = partModel->maxStep * unitFactor();
  if (profile->z)
    for (int i = 1; i + 1 < traced->count; ++i) {
      double xy[2], z = 0.0;
      if (profileEvaluate(profile, traced->params[i], xy, &z) < 0) continue;
      if (traced->point(i)[2] > z + rise) return kRejected;
    }
  int r = 1;
  const bool holderCheck = settings.heightGrid && settings.traceMode != kTraceContact;
  if (holderCheck) {
    r = holderCheckPathOfKind(&settings, traced, settings.avoidCollision, kLinkPathKind);
    if (r < 0) return r;
  }
  // When the holder check ran, the tool-assembly test is skipped here.
  if (pathClearOfPart(partModel, traced, resolveDenseStep(partModel), kNearLiftClearances * partModel->clearance,
                      !holderCheck) != 1)
    return kRejected;
  // This is 1, or the holder check's non-negative result.
  return r;
}

int emitTracedPath(PathPointList* traced, double, const FiveAxisSettings& settings) {
  EmitterPosition& pos = emitterState().position;
  // When the trace starts at another height than the tool, the second point is kept so the first
  // move reaches the trace.
  if (traced->count > 1 && std::fabs(traced->point(0)[2] - pos.lastPosition[2]) >= kGeomTol && isRemoved(traced, 1))
    traced->attrs[1].kind = kKindNormal;
  const bool axes = traced->hasAxes();
  for (int i = 1; i < traced->count; ++i) {
    if (isRemoved(traced, i)) continue;
    double axis[3];
    vec3Copy(axis, axes ? traced->axis(i) : pos.currentAxis);
    if (int r = emitInterpolatedMove(traced->point(i), axis, settings.stepMax, settings); r < 0) return r;
    // The current axis advances only after the interpolated move succeeds, so the next move turns
    // from the axis actually reached.
    if (axes) vec3Copy(pos.currentAxis, axis);
    if (int r = emitMove(traced->point(i), 1); r < 0) return r;
  }
  return 0;
}

int emitLinkPath(PathPointList* traced, const FiveAxisSettings& settings, const FacetModel* partModel) {
  InfeedScope scope;
  // The link axis follows the trace's first point during emission; the scope restores the previous
  // axis on exit.
  if (traced->count > 0) emitPathAxisAt(traced, 0, emitterState().position.linkAxis);
  linkPathReduce(traced, settings.stepMax, settings.stepMin, settings.stepWindowCos);
  if (settings.climb == kClimbKeepRising) pathListFilterByHeight(traced, kClimbKeepRising);
  // The infeed feed is switched on only after thinning and filtering, just before the first move.
  scope.switchOn();
  const double offset = cutterReferenceOffset(partModel);
  if (emitTracedPath(traced, offset, settings) < 0) return kMoveFailed;
  return 1;
}

int linkLiftOverSegment(const double* from, const FiveAxisSettings& settings, const double* to,
                        const FacetModel* partModel, double* lift) {
  *lift = 0.0;
  if (!partModel || !partModel->cutter) return kRejected;
  // Both endpoints are taken at the clearance plane less the safety distance.
  const double level = settings.clearancePlane - settings.safetyDistance;
  double a[3] = {from[0], from[1], level}, b[3] = {to[0], to[1], level};
  FacetModelCopyPtr copy(facetModelCopy(partModel));
  if (!copy) return kRejected;
  // The model is grown only when the shaft is wider than the cutter, e.g. shaft 12 and radius 5
  // give 1.
  const double grow = 0.5 * copy->cutter->shaftDiameter - copy->cutter->radius;
  if (grow > kGeomTol) facetModelApplyAllowance(copy.get(), grow);
  ProfilePtr profile(profileFromSegment(a, b));
  if (!profile) return kRejected;
  PathListPtr path = drivePath(copy.get(), profile.get(), toolEngineSettings());
  if (!path) return kRejected;
  double top = level;
  for (int i = 0; i < path->count; ++i) top = std::max(top, path->point(i)[2]);
  *lift = std::max(top - level - cutterReferenceOffset(partModel), 0.0);
  return *lift >= kGeomTol ? 1 : 0;
}

}  // namespace kx
