// The skeleton the quad and the triangle drives share: the parallel pass over a range of points with
// per-thread lists and status words, the merge after it, the tilt tracking and the profile's point at a
// parameter. Each works on any drive record with the fields of DriveState.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "collision/parallel_work.h"
#include "collision/tool_drive.h"
#include "collision/tool_engine.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/tolerances.h"

namespace kx::drive {

inline constexpr double kPassTol = kGeomTol;
inline constexpr double kPassMergeTol = 2e-5;

// What the passes of one drive share; made on the driver's thread before the first parallel region.
struct DriveState {
  FacetModel* model;
  const Profile* profile;
  ToolPositionEngine engine;
  PathPointList* output;
  ThreadPathLists* lists;
  IntArray* status;
  int team;
  std::int32_t* preselected;
  std::int32_t preselectedCount;
  double minTilt;
  double defaultHeight;
  double factor;
};

// The work item of the point at t: plan point, height and the drive's pre-selected facets.
inline ProfileWorkItem workItem(const DriveState& d, double t, const double* plan, double height) {
  ProfileWorkItem item;
  item.plan[0] = plan[0];
  item.plan[1] = plan[1];
  item.height = height;
  item.param = t;
  item.candidates = d.preselected;
  item.candidateCount = d.preselectedCount;
  return item;
}

inline PointAttr attrOf(const ProfileWorkItem& item) {
  PointAttr attr;
  attr.code = item.attrCode;
  attr.kind = item.attrKind;
  return attr;
}

// Whether a placement (its result r) gives a tilt to track: the drive tracks tilts and the point counts.
inline bool contactTilt(const DriveState& d, std::int32_t r, const ProfileWorkItem& item, double* tilt) {
  return r == kPlaceDone && item.flag == 1 && d.model->tiltMode != 0 &&
         contactTiltAcrossProfile(d.profile, item.param, item.position, item.contact, tilt);
}

// A thread's status keeps its most severe word (stop, then memory, then failure), so that a later point's
// failure does not hide an earlier stop.
inline void report(std::int32_t& status, std::int32_t value) { status = std::min(status, value); }

// The tilt tracking of one pass: the minimum lowered, and in tilt mode 2 a minimum below the limit fails.
template <typename D>
void lowerTilt(D& d, double tilt, std::int32_t& status) {
  d.minTilt = std::min(d.minTilt, tilt);
  if (d.model->tiltMode == 2 && d.minTilt < d.model->tiltLimit - kPassTol) report(status, kDriveFailed);
}

// Evaluates the profile at t into plan and height; false when it cannot.
template <typename D>
bool profilePoint(const D& d, double t, double* plan, double* height) {
  double z = d.defaultHeight;
  if (profileEvaluate(d.profile, t, plan, &z) < 0) return false;
  *height = d.profile->z ? z : d.defaultHeight;
  return true;
}

// The sampling parameters of the drive into `samples`, a step of the tolerance then of the model's step:
// kDriveDone; kDriveFailed for a step below 1e-5 or not finite, or a profile end that is not finite;
// kDriveNoMemory when the array cannot grow. A cut-short list of samples never drives a path.
template <typename D>
std::int32_t sampleParameters(const D& d, double tolerance, DoubleArray* samples) {
  const double step = d.model->maxStep;
  if (sampleProfileParameters(samples, d.profile, tolerance, step, d.engine.jitter) > 0) return kDriveDone;
  const bool valid = std::isfinite(tolerance) && std::isfinite(step) && tolerance >= kPassTol && step >= kPassTol &&
                     std::isfinite(d.profile->paramEnd);
  return valid ? kDriveNoMemory : kDriveFailed;
}

template <typename D>
void startPass(D& d) {
  threadPathListsReset(d.lists);
  intArrayFill(d.status, 1);
}

// The pass's status, and its points merged into the output (added: whether the output grew).
template <typename D>
std::int32_t finishPass(D& d, bool* added) {
  *added = false;
  const std::int32_t status = threadStatus(d.status);
  if (status != kDriveDone || !d.output) return status;
  const std::int32_t merged = mergeThreadPaths(d.lists, d.output, kPassMergeTol);
  if (merged < 0) return kDriveNoMemory;
  *added = merged == 1;
  return kDriveDone;
}

// One parallel pass over items first..last-1 on the drive's team: pointAt(i, t, plan, height) gives 1 to
// place the point, 0 to pass it by, -1 when the profile cannot be evaluated (the thread's status 0, the
// point skipped); place(i, t, plan, height) places it and stores it in the thread's list.
template <typename D, typename PointAt, typename Place>
std::int32_t runPass(D& d, std::int32_t first, std::int32_t last, PointAt pointAt, Place place, bool* added) {
  startPass(d);
#pragma omp parallel for schedule(static) num_threads(d.team)
  for (std::int32_t i = first; i < last; ++i) {
    try {
      double t = 0.0, plan[2] = {0.0, 0.0}, height = 0.0;
      const int r = pointAt(i, &t, plan, &height);
      if (r < 0) report(d.status->items[omp_get_thread_num()], kDriveFailed);
      if (r > 0) place(i, t, plan, height);
    } catch (...) {
      report(d.status->items[omp_get_thread_num()], kDriveNoMemory);
    }
  }
  return finishPass(d, added);
}

// Midpoints of boundary intervals no longer than two steps, with no output point near them, placed on the
// driver's thread by place(t, plan, height), which gives a drive result; a midpoint off the profile ends
// the step with a message.
template <typename D, typename Place>
std::int32_t intervalMidpoints(D& d, Place place) {
  const ContactBoundary* b = d.model->boundary;
  if (!b || !b->intervals.intervals) return kDriveDone;
  const double tol = d.model->clearance;
  for (std::int32_t i = 0; i < b->intervals.count; ++i) {
    const ParamInterval& iv = b->intervals.intervals[i];
    if (iv.to - iv.from > 2.0 * d.model->maxStep) continue;
    const double t = 0.5 * (iv.from + iv.to);
    if (pathListIndexNearParam(d.output, t, tol) >= 0) continue;
    double plan[2], height;
    if (!profilePoint(d, t, plan, &height)) {
      messageNumberLong(message_level::kError, message_id::kProfilePointMissing,
                        "* Fehler: Profil Punkt (1) nicht gefunden", 0);
      return kDriveDone;
    }
    if (const std::int32_t r = place(t, plan, height); r != kDriveDone) return r;
  }
  return kDriveDone;
}

// The common end of a drive's set-up, then the drive: the facets along the profile pre-selected (when
// `preselect`; without memory a warning and every facet), the output emptied, per-thread lists and status
// words for the team, run(d), and after a finished run that tracks tilts the model's tilt limit.
template <typename D, typename Run>
std::int32_t runWithTeam(D& d, bool preselect, Run run) {
  FacetModel* model = d.model;
  d.minTilt = 1.0;
  d.defaultHeight = model->lowestHeight;
  d.preselected = nullptr;
  d.preselectedCount = 0;
  std::unique_ptr<std::int32_t[]> preselected;
  if (preselect) {
    preselected = preselectFacetsAlongProfile(&d.engine, d.profile, model->cutter->radius, &d.preselectedCount,
                                              model->boundary, model->binLength);
    if (!preselected) {
      messageNumberLong(message_level::kInfo, message_id::kNoPreselectMemory,
                        "* Warnung: Zu wenig Speicher - Keine Optimierung moeglich", 0);
      d.preselectedCount = 0;
    }
    d.preselected = preselected.get();
  }
  if (d.output) d.output->count = 0;

  d.team = parallelTeamSize();
  ThreadPathListsPtr lists(threadPathListsCreate(d.team));
  std::unique_ptr<IntArray, void (*)(IntArray*)> status(intArrayCreate(d.team), [](IntArray* a) { plainListFree(a); });
  if (!lists || !status) return kDriveNoMemory;
  d.lists = lists.get();
  d.status = status.get();

  const std::int32_t r = run(d);
  if (r == kDriveDone && model->tiltMode != 0) model->tiltLimit = 0.9 * d.minTilt;
  return r;
}

}  // namespace kx::drive
