#include "collision/path_refine.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "collision/axial_lift.h"
#include "collision/lift_candidates.h"
#include "collision/parallel_work.h"
#include "geom/messages.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"

namespace kx {

namespace {

constexpr double kTol = kGeomTol;
// Two segment directions whose dot product is at most this make a turn worth refining.
constexpr double kTurnCos = 0.996;
// The merges of new points into the path and its unlifted copy.
constexpr double kMergeTol = kGeomTol;
constexpr double kUpAxis[3] = {0.0, 0.0, 1.0};

bool isLiftedOrGap(std::uint8_t kind) { return kind == kKindFilterMark || kind == kKindGap; }

// The shared status word: threads only ever store a negative code, and the first one stays.
void setNegative(std::atomic<int>& status, int code) {
  int expected = status.load();
  while (expected > 0 && !status.compare_exchange_weak(expected, code)) {
  }
}

const double* liftAxisOf(const AxisPathSettings& s, const PathPointList* path, int i) {
  return path->hasAxes() && !s.ignoreAxes ? path->axis(i) : kUpAxis;
}

// What every lift of one refinement shares: the model, the caller's facet list and the candidate
// index that stands in for a missing list.
struct LiftSource {
  const FacetModel* model;
  const std::int32_t* indices;
  std::int32_t count;
  double startDistance;
  std::int32_t coneFlag;
  const LiftCandidateIndex* index;  // null: every lift scans the caller's list or every facet
};

// The candidate index answers exactly where the lift's search window is the cutter's radius around
// the axis and its stop depends on the first facet only: never with a caller's list, a cone section or
// a switch that reorders or re-stops the quad scan.
bool candidatesServe(const FacetModel* model, const std::int32_t* indices, std::int32_t coneFlag) {
  if (indices || !model || !model->cutter) return false;
  if (model->kind == kFacetModelTriangles) return true;
  const AxialLiftSwitches& sw = axialLiftSwitches();
  return coneFlag == 0 && sw.raiseEarlyStop == 0 && sw.boxTreeCandidates == 0;
}

// Lift of one point along `axis`: the lift result, h written. The candidates of the index give the
// same lift as every facet.
std::int32_t liftAlong(const LiftSource& src, LiftCandidateScratch& scratch, const double* point, const double* axis,
                       double* h) {
  const double a[3] = {-axis[0], -axis[1], -axis[2]};
  double contact[3];
  if (src.index &&
      liftCandidatesGather(*src.index, point, axis, src.startDistance, src.model->cutter->radius, &scratch)) {
    // An empty list must still be a list: a null one means every facet.
    static const std::int32_t kNone = 0;
    const std::int32_t* list = scratch.list.empty() ? &kNone : scratch.list.data();
    return modelToolLiftWithCone(src.model, list, static_cast<std::int32_t>(scratch.list.size()), point, a,
                                 src.startDistance, src.coneFlag, h, contact);
  }
  return modelToolLiftWithCone(src.model, src.indices, src.count, point, a, src.startDistance, src.coneFlag, h,
                               contact);
}

// A lift longer than its start distance carries the cutter past the start of its search, out of the window
// it searched: it may stand in facets the lift never saw. Lifted once more from there, a cutter that still
// rises by the model's clearance or more stands in the model. 1 clear, kRefineInside, or kRefineFailed.
std::int32_t liftedClear(const LiftSource& src, LiftCandidateScratch& scratch, const double* point, const double* axis,
                         double h) {
  if (h <= src.startDistance) return 1;
  LiftSource there = src;
  there.startDistance = 0.0;
  double more = 0.0;
  const std::int32_t r = liftAlong(there, scratch, point, axis, &more);
  if (r < 0) return kRefineFailed;
  return r > 0 && more >= src.model->clearance ? kRefineInside : 1;
}

// The outcome of a positive lift h of point i: applied, and tested where it took the cutter past its start.
std::int32_t applyLift(const AxisPathSettings& s, const LiftSource& src, LiftCandidateScratch& scratch,
                       PathPointList* path, int i, const double* axis, double h) {
  pathPointApplyLift(s, path, i, axis, h);
  if (path->attrs[i].kind == kKindGap) return 1;  // refused by the limit: the point did not move
  return liftedClear(src, scratch, path->point(i), axis, h);
}

struct RefineJob {
  const FacetModel* model;
  PathPointList* path;
  const PathPointList* copy;  // unlifted positions, index for index with the path
  LiftSource source;
  const AxisPathSettings* settings;
  double factor;
  ThreadPathLists* lifted;
  ThreadPathLists* unlifted;
};

// Segment (i - 1, i): 1 when a point was inserted into the thread's lists, 0 when not, kRefineFailed or
// kRefineInside.
int refineSegment(const RefineJob& job, LiftCandidateScratch& scratch, int i) {
  const AxisPathSettings& s = *job.settings;
  if (refineSegmentWanted(s, job.model, job.path, i, job.factor) != 1) return 0;
  const int thread = omp_get_thread_num();
  PathPointList* lifted = threadPathListAt(job.lifted, thread);
  PathPointList* unlifted = threadPathListAt(job.unlifted, thread);
  if (!lifted || !unlifted) return kRefineFailed;
  const double t = 0.5 * (job.path->params[i - 1] + job.path->params[i]);
  double m[3], axis[3];
  for (int k = 0; k < 3; ++k) m[k] = 0.5 * (job.copy->point(i - 1)[k] + job.copy->point(i)[k]);
  double placed[3] = {m[0], m[1], m[2]};
  refineMidpointAxis(&s, axis, placed, job.path, i - 1, i);
  const int j = pathListInsertByParam(lifted, t, placed, PointAttr{}, axis, 0);
  if (j < 0 || pathListInsertByParam(unlifted, t, m, PointAttr{}, axis, 0) < 0) return kRefineFailed;
  double h = 0.0;
  const std::int32_t r = liftAlong(job.source, scratch, placed, axis, &h);
  if (r < 0) return kRefineFailed;
  if (r > 0) return applyLift(s, job.source, scratch, lifted, j, axis, h);
  return 1;
}

}  // namespace

void axisPathSettingsInit(AxisPathSettings* settings) {
  if (settings) *settings = AxisPathSettings{};
}

std::int32_t pathKindChangeAt(const PathPointList* list, int i) { return pathListKindChanges(list, i - 1, i) > 0; }

std::int32_t pathTurnTestLimit(const PathPointList* path, int ia, int ib, int ic, double cosLimit) {
  if (!path || ia < 0 || ic < 0 || ia >= path->count || ic >= path->count || ib < 0 || ib >= path->count) return 0;
  double u[3], w[3];
  vec3Sub(path->point(ib), path->point(ia), u);
  vec3Sub(path->point(ic), path->point(ib), w);
  const double lu = vec3Length(u), lw = vec3Length(w);
  if (lu <= kTol || lw <= kTol) return 0;
  return vec3Dot(u, w) / (lu * lw) <= cosLimit ? 1 : 0;
}

std::int32_t pathTurnTest(const PathPointList* path, const CutterGeometry* /*cutter*/, double /*step*/, int ia, int ib,
                          int ic, double /*factor*/) {
  return pathTurnTestLimit(path, ia, ib, ic, kTurnCos);
}

void pointLowerToNeighbours(double* point, const double* axis, const double* a, const double* b) {
  double da[3], db[3];
  vec3Sub(a, point, da);
  vec3Sub(b, point, db);
  const double m = std::min(vec3Dot(da, axis), vec3Dot(db, axis));
  if (m < -kTol) vec3AddScaled(point, m, axis, point);
}

std::int32_t refineMidpointAxis(const AxisPathSettings* settings, double* axis, double* point,
                                const PathPointList* path, int ia, int ib) {
  if (!path->hasAxes() || settings->ignoreAxes) {
    vec3Copy(axis, kUpAxis);
    return 0;
  }
  const double* a = path->axis(ia);
  const double* b = path->axis(ib);
  axisRotateTowardsLimited(axis, a, b, 0.5 * safeAcos(std::min(vec3Dot(a, b), 1.0)));
  if (settings->lowerToNeighbours) pointLowerToNeighbours(point, axis, path->point(ia), path->point(ib));
  return 1;
}

double cornerSlopeFactor(const CutterGeometry* cutter, double step) {
  if (cutter && cutter->kind == kCutterFlat) return 1.5;
  if (cutter && cutter->kind == kCutterTorus && cutter->cornerRadius < step) return 3.0;
  return 5.0;
}

std::int32_t refineSegmentWanted(const AxisPathSettings& s, const FacetModel* model, const PathPointList* path, int i,
                                 double factor) {
  const std::uint8_t k0 = path->attrs[i - 1].kind, k1 = path->attrs[i].kind;
  if (s.markLifted && s.refineAroundMarks && !isLiftedOrGap(k0) && !isLiftedOrGap(k1)) return 0;
  if (k0 == kKindGap && k1 == kKindGap) return 0;
  if (!s.refineAroundMarks && (k0 == kKindGap || k1 == kKindGap)) return 0;
  const double length = vec3Distance(path->point(i - 1), path->point(i));
  int d = 0;
  if (s.splitLongSegments && length > model->maxStep + kTol) d = 1;
  const double limit = s.fineParamStep ? 0.1 * model->clearance : model->clearance;
  // The step keeps its sign: a path whose parameters descend is never split.
  if (path->params[i] - path->params[i - 1] < limit + kTol) d = -1;
  if (length < model->clearance) return 0;
  if (d == 0) {
    if (s.refineAroundMarks) d = pathKindChangeAt(path, i);
    if (d == 0) d = pathTurnTest(path, model->cutter, model->maxStep, i - 1, i, i + 1, factor);
    if (d == 0) d = pathTurnTest(path, model->cutter, model->maxStep, i, i - 1, i - 2, factor);
  }
  return d == 1 ? 1 : 0;
}

void pathPointApplyLift(const AxisPathSettings& s, PathPointList* path, int i, const double* axis, double h) {
  const bool refused = s.limitOn && h > s.maxLift;
  if (!refused) vec3AddScaled(path->point(i), h, axis, path->point(i));
  if (refused) {
    path->attrs[i].kind = kKindGap;
    path->attrs[i].code = 0;
  } else if (s.markLifted) {
    path->attrs[i].kind = kKindFilterMark;
  }
}

void pathFinalMarks(const AxisPathSettings& s, PathPointList* path) {
  for (int i = 0; i < path->count; ++i) {
    if (path->attrs[i].kind == kKindFilterMark)
      path->attrs[i].kind = kKindNormal;
    else if (s.keepLiftedOnly)
      path->attrs[i].kind = kKindRemoved;
  }
}

std::int32_t facetModelRefinePath(const FacetModel* model, PathPointList* path, double startDistance,
                                  const std::int32_t* indices, std::int32_t count, const AxisPathSettings* settings,
                                  std::int32_t coneFlag) {
  return facetModelRefinePathIndexed(model, nullptr, path, startDistance, indices, count, settings, coneFlag);
}

std::int32_t facetModelRefinePathIndexed(const FacetModel* model, const LiftCandidateIndex* given, PathPointList* path,
                                         double startDistance, const std::int32_t* indices, std::int32_t count,
                                         const AxisPathSettings* settings, std::int32_t coneFlag) {
  if (!path || !settings) return kRefineFailed;
  const AxisPathSettings s = *settings;
  if (path->count == 0) return 1;
  if (!model || !model->cutter) return kRefineFailed;
  PathListPtr copy(pathListAlloc(path->count + 1, true));
  if (!copy || pathListCopy(copy.get(), path) < 0) return kRefineFailed;

  // Without a caller's list each lift would scan every facet: over a large model that scan is the
  // whole cost of a point and is bound by memory, so that threads add little.
  LiftCandidateIndex own;
  const LiftCandidateIndex* index = nullptr;
  if (candidatesServe(model, indices, coneFlag)) {
    if (given && given->facets > 0)
      index = given;
    else if (liftCandidateIndexBuild(&own, model) == 1)
      index = &own;
  }
  const LiftSource source{model, indices, count, startDistance, coneFlag, index};

  std::atomic<int> status{1};
  const int n = path->count;
  // As tasks, the lift also runs beside other work of a running team.
  forEachItemWith<LiftCandidateScratch>(n, [&](std::int64_t k, LiftCandidateScratch& scratch) {
    const int i = static_cast<int>(k);
    try {
      if (checkAbort()) setNegative(status, kRefineStopped);
      if (status.load() < 0 || (i == n - 1 && s.skipLastPoint) || path->attrs[i].kind == kKindGap) return;
      const double* axis = liftAxisOf(s, path, i);
      double h = 0.0;
      const std::int32_t r = liftAlong(source, scratch, path->point(i), axis, &h);
      const std::int32_t applied = r < 0 ? kRefineFailed : r > 0 ? applyLift(s, source, scratch, path, i, axis, h) : 1;
      if (applied < 0) setNegative(status, applied);
    } catch (...) {
      setNegative(status, kRefineFailed);
    }
  });
  if (status.load() < 0 || s.liftOnly) return status.load();

  const int team = parallelTeamSize();
  ThreadPathListsPtr lifted(threadPathListsCreate(team));
  ThreadPathListsPtr unlifted(threadPathListsCreate(team));
  if (!lifted || !unlifted) return kRefineFailed;
  const RefineJob job{
      model,        path,          copy.get(), source, &s, cornerSlopeFactor(model->cutter, model->maxStep),
      lifted.get(), unlifted.get()};
  for (;;) {
    if (checkAbort()) setNegative(status, kRefineStopped);
    if (status.load() < 0) break;
    threadPathListsReset(lifted.get());
    threadPathListsReset(unlifted.get());
    const int segments = path->count;
#pragma omp parallel num_threads(team)
    {
      LiftCandidateScratch scratch;
#pragma omp for schedule(static)
      for (int i = 1; i < segments; ++i) {
        if (status.load() < 0) continue;
        try {
          if (const int r = refineSegment(job, scratch, i); r < 0) setNegative(status, r);
        } catch (...) {
          setNegative(status, kRefineFailed);
        }
      }
    }
    const std::int32_t rc = mergeThreadPaths(unlifted.get(), copy.get(), kMergeTol);
    const std::int32_t rp = mergeThreadPaths(lifted.get(), path, kMergeTol);
    if (rc < 0 || rp < 0) setNegative(status, kRefineFailed);
    if (rp != 1) break;
  }
  pathFinalMarks(s, path);
  return status.load();
}

}  // namespace kx
