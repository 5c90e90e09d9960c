#include "collision/tool_drive.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "collision/boundary_contact.h"
#include "collision/drive_marks.h"
#include "collision/parallel_work.h"
#include "collision/tool_drive_pass.h"
#include "geom/alloc_hook.h"
#include "geom/messages.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

using drive::attrOf;
using drive::contactTilt;
using drive::lowerTilt;
using drive::profilePoint;
using drive::report;
using drive::workItem;

constexpr std::int64_t kDrivePollPlacements = 10000;

// The quad drive's record: the shared one and the placement count by which the host's stop is polled.
struct Drive : drive::DriveState {
  std::atomic<std::int64_t> placements{0};  // across the engine copies
};

// Places the point at t on `engine`: the work item with its position, contact and attribute bytes, and
// the placement's result.
std::int32_t placeItem(const Drive& d, ToolPositionEngine* engine, double t, const double* plan, double height,
                       ProfileWorkItem* item) {
  *item = workItem(d, t, plan, height);
  return toolPlacePoint(engine, item, d.model);
}

// Places one point on a copy of the drive's engine and appends it to the thread's list; the thread's status
// takes the failures. The tilt is tracked in the caller's named critical section through `track`. In the
// contact mode a point refined between output points liftAt - 1 and liftAt (0: none) may be lifted to them.
template <typename Track>
void placeInto(Drive& d, double t, const double* plan, double height, Track track, int liftAt) {
  const int thread = omp_get_thread_num();
  std::int32_t& status = d.status->items[thread];
  PathPointList* list = threadPathListAt(d.lists, thread);
  if (!list) {
    report(status, kDriveNoMemory);
    return;
  }
  if ((d.placements.fetch_add(1) + 1) % kDrivePollPlacements == 0 && checkAbort() != 0) {
    report(status, kDriveStopped);
    return;
  }
  ToolPositionEngine engine = d.engine;
  ProfileWorkItem item;
  const std::int32_t r = placeItem(d, &engine, t, plan, height, &item);
  if (r == kPlaceStopped) {
    report(status, kDriveStopped);
    return;
  }
  if (!d.output && d.profile->z && item.position[2] > d.defaultHeight - kGeomTol) report(status, kDriveFailed);
  if (liftAt > 0 && d.engine.contactMode && item.attrKind != kKindGap)
    boundaryContactHeight(d.output, liftAt, item.position, d.model->cutter->radius);
  if (pathListAppend(list, t, item.position, attrOf(item), item.contact, item.flag) < 0 && d.output)
    report(status, kDriveNoMemory);
  double tilt;
  if (contactTilt(d, r, item, &tilt)) {
    std::int32_t tracked = kDriveDone;
    track(tilt, tracked);
    report(status, tracked);
  }
}

// One parallel pass over items first..last-1 (see drive::runPass), each point placed by placeInto; a
// refining pass lifts a point placed between output points i - 1 and i in the contact mode.
template <typename PointAt, typename Track>
std::int32_t parallelPass(Drive& d, std::int32_t first, std::int32_t last, PointAt pointAt, Track track, bool* added,
                          bool refining = false) {
  auto place = [&d, track, refining](std::int32_t i, double t, const double* plan, double height) {
    placeInto(d, t, plan, height, track, refining ? i : 0);
  };
  return drive::runPass(d, first, last, pointAt, place, added);
}

std::int32_t samplePass(Drive& d, const DoubleArray* samples, bool* added) {
  auto pointAt = [&d, samples](std::int32_t i, double* t, double* plan, double* height) {
    *t = samples->items[i];
    return profilePoint(d, *t, plan, height) ? 1 : -1;
  };
  auto track = [&d](double tilt, std::int32_t& status) {
#pragma omp critical(toolDriveSampleTilt)
    lowerTilt(d, tilt, status);
  };
  return parallelPass(d, 0, samples->count, pointAt, track, added);
}

std::int32_t vertexPass(Drive& d, bool* added) {
  const Profile* p = d.profile;
  auto pointAt = [&d, p](std::int32_t i, double* t, double* plan, double* height) {
    *t = p->params[i];
    plan[0] = p->points[i][0];
    plan[1] = p->points[i][1];
    *height = p->z ? p->z[i] : d.defaultHeight;
    return 1;
  };
  auto track = [&d](double tilt, std::int32_t& status) {
#pragma omp critical(toolDriveVertexTilt)
    lowerTilt(d, tilt, status);
  };
  return parallelPass(d, 1, p->count - 1, pointAt, track, added);
}

std::int32_t refinePass(Drive& d, bool* added) {
  const PathPointList* out = d.output;
  const double tol = d.model->clearance;
  const double step = d.model->maxStep;
  const CutterGeometry* cutter = d.model->cutter;
  auto pointAt = [&d, out, tol, step, cutter](std::int32_t i, double* t, double* plan, double* height) {
    const double t0 = out->params[i - 1], t1 = out->params[i];
    if (std::fabs(t1 - t0) < tol + kGeomTol) return 0;
    if (pathListKindChanges(out, i - 1, i) <= 0 &&
        !segmentNeedsRefinement(&d.engine, out, cutter, step, i - 1, i, i + 1, d.factor) &&
        !segmentNeedsRefinement(&d.engine, out, cutter, step, i, i - 1, i - 2, d.factor))
      return 0;
    *t = 0.5 * (t0 + t1);
    return profilePoint(d, *t, plan, height) ? 1 : -1;
  };
  auto track = [&d](double tilt, std::int32_t& status) {
#pragma omp critical(toolDriveRefineTilt)
    lowerTilt(d, tilt, status);
  };
  return parallelPass(d, 1, out->count, pointAt, track, added, true);
}

// The output point to take a point at t: the nearest within the tolerance (the first of equals), so that
// overwriting it keeps the parameters ascending; -1 when there is none.
int nearestPointNearParam(const PathPointList* list, double t, double tolerance) {
  int k = pathListIndexNearParam(list, t, tolerance);
  if (k < 0) return k;
  while (k + 1 < list->count && std::fabs(list->params[k + 1] - t) < std::fabs(list->params[k] - t)) ++k;
  return k;
}

// Places a point on the drive's own engine, on the driver's thread, and inserts it into the output by
// parameter, or, with overwrite, in place of the output point nearest to it within the tolerance.
std::int32_t placeOnDriver(Drive& d, double t, const double* plan, double height, bool overwrite) {
  ProfileWorkItem item;
  const std::int32_t r = placeItem(d, &d.engine, t, plan, height, &item);
  if (r == kPlaceStopped) return kDriveStopped;
  const PointAttr attr = attrOf(item);
  PathPointList* out = d.output;
  const int k = overwrite ? nearestPointNearParam(out, t, d.model->clearance) : -1;
  if (k >= 0) {
    out->params[k] = t;
    std::copy(item.position, item.position + 3, out->point(k));
    out->attrs[k] = attr;
    if (out->hasAxes()) {
      std::copy(item.contact, item.contact + 3, out->axis(k));
      out->flags[k] = item.flag;
    }
  } else if (pathListInsertByParam(out, t, item.position, attr, item.contact, item.flag) < 0) {
    return kDriveNoMemory;
  }
  double tilt;
  std::int32_t status = kDriveDone;
  if (contactTilt(d, r, item, &tilt)) lowerTilt(d, tilt, status);
  return status;
}

// Midpoints of short boundary intervals, inserted by parameter.
std::int32_t intervalStep(Drive& d) {
  return drive::intervalMidpoints(
      d, [&d](double t, const double* plan, double height) { return placeOnDriver(d, t, plan, height, false); });
}

// In the contact mode: a point where the profile enters or leaves the contact boundary near a contact
// curve, resting no lower than that curve. Nothing is added when the parameters cannot be computed.
std::int32_t contactStep(Drive& d) {
  if (!d.engine.contactMode || !d.engine.contactData) return kDriveDone;
  ParamIntervalList pairs;
  if (boundaryContactParameters(d.engine.contactData, d.profile, d.model->clearance, &pairs) < 0) return kDriveDone;
  for (std::int32_t i = 0; i < pairs.count; ++i) {
    const double t = pairs.intervals[i].from;
    double plan[2], height;
    if (!profilePoint(d, t, plan, &height)) continue;
    if (const std::int32_t r = placeOnDriver(d, t, plan, pairs.intervals[i].to, true); r != kDriveDone) return r;
  }
  return kDriveDone;
}

std::int32_t runDrive(Drive& d) {
  const double tol = d.model->clearance;
  if (!d.engine.skipSampling) {
    std::unique_ptr<DoubleArray, void (*)(DoubleArray*)> samples(doubleArrayCreate(1000),
                                                                 [](DoubleArray* a) { plainListFree(a); });
    if (!samples) return kDriveNoMemory;
    if (const std::int32_t r = drive::sampleParameters(d, tol, samples.get()); r != kDriveDone) return r;
    bool added;
    if (const std::int32_t r = samplePass(d, samples.get(), &added); r != kDriveDone) return r;
  }
  if (!d.output || !d.engine.refineFlag) return kDriveDone;

  if (const std::int32_t r = intervalStep(d); r != kDriveDone) return r;
  if (const std::int32_t r = contactStep(d); r != kDriveDone) return r;
  if (d.engine.vertexPass && d.profile->count > 2) {
    bool added;
    if (const std::int32_t r = vertexPass(d, &added); r != kDriveDone) return r;
  }
  for (bool added = true; added;)
    if (const std::int32_t r = refinePass(d, &added); r != kDriveDone) return r;
  if (d.engine.holdSwitch) holdKindCleanup(d.output);
  if (d.engine.contactMode) steepMoveMarking(d.output, d.model->cutter->radius);
  return kDriveDone;
}

}  // namespace

void toolDriveSetup(FacetModel* model, ToolPositionEngine* engine) {
  CutterGeometry* cutter = model->cutter;
  const double tol = model->clearance;
  if (tol < 0.00728) model->maxStep = std::max(std::min(model->maxStep, std::sqrt(8.0 * cutter->radius * 0.01)), 0.25);
  double alpha = 5.0;
  if (tol < 0.00499) alpha = std::max(tol * 500.0, 1.0);
  if (engine->angleOverride > kGeomTol) alpha = engine->angleOverride;
  engine->angle = alpha * kPi / 180.0;
  engine->cos2Angle = std::cos(2.0 * engine->angle);
  engine->cosAngle = std::cos(engine->angle);

  // The model's facets and heights go into the drive's own engine only: the process-wide settings are
  // the run set-up's, and a drive running beside another must not change what that one starts from.
  const std::int32_t count = model->quads ? model->quadCount : 0;
  engine->lowestHeight = model->lowestHeight;
  engine->highestHeight = model->highestHeight;
  engine->hitListFlag = model->hitListFlag;
  engine->facets = model->quads;
  engine->facetCount = count;
  engine->facetMax = model->facetMax;
  engine->facetMin = model->facetMin;
  engine->keepFlag = model->edgeFlag;
  engine->jitter = model->jitterFlag;

  if (cutter->kind == kCutterBall) cutter->cornerRadius = cutter->radius;
  if (cutter->kind == kCutterFlat) cutter->cornerRadius = 0.0;
}

std::int32_t toolPathAlongProfileQuad(FacetModel* model, PathPointList* output) {
  return toolPathAlongProfileQuad(model, output, toolEngineSettings());
}

std::int32_t toolPathAlongProfileQuad(FacetModel* model, PathPointList* output,
                                      const ToolEngineSettings& engineSettings) {
  if (!model || !model->cutter || !model->driveProfile) return kDriveFailed;
  Drive d;
  d.model = model;
  d.profile = model->driveProfile;
  d.output = output;
  toolEngineInit(&d.engine, engineSettings);
  toolDriveSetup(model, &d.engine);
  d.factor = model->cutter->kind == kCutterFlat ? 1.5 : 3.0;
  return drive::runWithTeam(d, !model->grid && d.engine.facetCount > 0, runDrive);
}

std::unique_ptr<std::int32_t[]> preselectFacetsAlongProfile(const ToolPositionEngine* engine, const Profile* profile,
                                                            double margin, std::int32_t* count,
                                                            const ContactBoundary* boundary, double binLength) {
  *count = 0;
  const std::int32_t n = engine->facetCount;
  auto selected = tryAllocArray<std::int32_t>(static_cast<std::size_t>(std::max(n, 1)));
  if (!selected) return nullptr;
  ProfileBins* bins = profileBuildBins(profile, margin, boundary ? &boundary->intervals : nullptr,
                                       binLength < kGeomTol ? 1.0 : binLength);
  if (!bins) return nullptr;
  for (std::int32_t k = 0; k < n; ++k) {
    const double* lo = engine->facetMin + 3 * k;
    const double* hi = engine->facetMax + 3 * k;
    for (std::int32_t b = 0; b < bins->count; ++b) {
      const XYBox& box = bins->bins[b];
      if (lo[0] < box[2] && hi[0] > box[0] && lo[1] < box[3] && hi[1] > box[1]) {
        selected[*count] = k;
        ++*count;
        break;
      }
    }
  }
  profileBinsFree(bins);
  return selected;
}

std::int32_t contactTiltAcrossProfile(const Profile* profile, double t, const double* position, const double* contact,
                                      double* tilt) {
  double dir[2];
  if (profileTangent(profile, t, dir) < 0) return 0;
  const double across = -dir[1] * (contact[0] - position[0]) + dir[0] * (contact[1] - position[1]);
  const double dz = contact[2] - position[2];
  const double len2 = across * across + dz * dz;
  if (len2 < kGeomTol) return 0;
  *tilt = std::fabs(dz) / std::sqrt(len2);
  return 1;
}

std::int32_t segmentNeedsRefinement(const ToolPositionEngine* engine, const PathPointList* list,
                                    const CutterGeometry* /*cutter*/, double step, int i, int j, int k, double factor) {
  const int n = list ? list->count : 0;
  if (i < 0 || j < 0 || k < 0 || i >= n || j >= n || k >= n) return 0;
  const double* a = list->point(i);
  const double* b = list->point(j);
  const double* c = list->point(k);
  const double d1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double d2[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
  const double l1 = std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]);
  const double l2 = std::sqrt(d2[0] * d2[0] + d2[1] * d2[1] + d2[2] * d2[2]);
  if (l1 < kGeomTol || l2 < kGeomTol) return 0;
  const double dot = (d1[0] * d2[0] + d1[1] * d2[1] + d1[2] * d2[2]) / (l1 * l2);
  const double dz = d2[2];
  const double plan = std::hypot(d2[0], d2[1]);
  const double threshold = l1 >= step - kGeomTol ? engine->cosAngle : engine->cos2Angle;
  if (dot <= threshold && std::fabs(dz) >= kGeomTol) return 1;
  if (dot <= 0.99999 && std::fabs(dz) > factor * plan) return 1;
  return 0;
}

int pathListIndexNearParam(const PathPointList* list, double t, double tolerance) {
  if (!list || list->count <= 0) return kNoPointNear;
  // A bisection over the points before the window: on an ascending list |p - t| shrinks while p < t, so
  // they form a prefix, and the first point after them is the one a scan from the start would stop at.
  const double* first = list->params.get();
  const double* last = first + list->count;
  const double* p =
      std::partition_point(first, last, [t, tolerance](double q) { return q < t && !(std::fabs(q - t) <= tolerance); });
  if (p == last || !(std::fabs(*p - t) <= tolerance)) return kNoPointNear;
  return static_cast<int>(p - first);
}

}  // namespace kx
