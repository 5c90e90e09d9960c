/*
 * Places the cutter along the model's profile over a triangle mesh and collects the positions in
 * parameter order. toolPathAlongProfileTri fills a DriveState and hands runDrive to runWithTeam.
 * runDrive runs the sampling pass; with an output and the refine flag it then adds
 * boundary-interval midpoints on the driver's thread, runs the vertex pass when enabled, and
 * repeats refinement until a pass adds nothing. Parallel passes write only per-thread lists and
 * status words, which are merged after each pass, so every pass reads an unchanging output.
 */
#include "collision/tool_drive_tri.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "collision/parallel_work.h"
#include "collision/tool_drive_pass.h"
#include "geom/messages.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

using Drive = drive::DriveState;
using drive::attrOf;
using drive::contactTilt;
using drive::lowerTilt;
using drive::profilePoint;
using drive::report;
using drive::runPass;
using drive::workItem;

// Append suits the sampling pass, whose thread lists receive points in visiting order; the vertex
// and refinement passes add points between existing ones, so they insert by parameter.
enum class Store { Append, Insert };

// Places one point on a copy of the drive's engine and stores it in the thread's list (the sampling pass
// appends, the others insert by parameter); the thread's status takes the failures. The tilt is tracked in
// the caller's named critical section through `track`.
template <typename Track>
void placeIntoTri(Drive& d, double t, const double* plan, double height, Store store, Track track) {
  const int thread = omp_get_thread_num();
  std::int32_t& status = d.status->items[thread];
  PathPointList* list = threadPathListAt(d.lists, thread);
  if (!list) {
    report(status, kDriveNoMemory);
    return;
  }
  // A private copy per point: toolPlacePointTri takes a writable engine, and the drive's engine is
  // shared by the whole team.
  ToolPositionEngine engine = d.engine;
  ProfileWorkItem item = workItem(d, t, plan, height);
  const std::int32_t r = toolPlacePointTri(&engine, &item, d.model);
  // Without an output the pass only checks: when the profile carries heights, a placed height
  // above the default height less kGeomTol fails the thread.
  if (!d.output && d.profile->z && item.position[2] > d.defaultHeight - kGeomTol) report(status, kDriveFailed);
  const PointAttr attr = attrOf(item);
  const int at = store == Store::Append
                     ? pathListAppend(list, t, item.position, attr, item.contact, item.flag)
                     : pathListInsertByParamBisect(list, t, item.position, attr, item.contact, item.flag);
  // A list that cannot grow counts as a memory failure only when there is an output to build; in
  // check-only mode the point is simply not kept.
  if (at < 0 && d.output) report(status, kDriveNoMemory);
  double tilt;
  // d.minTilt is shared by the team, so the tilt reaches lowerTilt only through track, which each
  // pass wraps in a named critical section.
  if (contactTilt(d, r, item, &tilt)) track(tilt, status);
}

std::int32_t samplePass(Drive& d, const DoubleArray* samples, bool* added) {
  auto pointAt = [&d, samples](std::int32_t i, double* t, double* plan, double* height) {
    *t = samples->items[i];
    return profilePoint(d, *t, plan, height) ? 1 : -1;
  };
  auto place = [&d](std::int32_t, double t, const double* plan, double height) {
    placeIntoTri(d, t, plan, height, Store::Append, [&d](double tilt, std::int32_t& status) {
#pragma omp critical(toolDriveTriSampleTilt)
      lowerTilt(d, tilt, status);
    });
  };
  return runPass(d, 0, samples->count, pointAt, place, added);
}

// Every vertex, the ends included, where the profile turns and no output point lies within the tolerance.
std::int32_t vertexPass(Drive& d, bool* added) {
  const Profile* p = d.profile;
  const PathPointList* out = d.output;
  const double tol = d.model->clearance;
  auto pointAt = [&d, p, out, tol](std::int32_t i, double* t, double* plan, double* height) {
    *t = p->params[i];
    if (pathListIndexNearParam(out, *t, tol) >= 0 || !profileVertexTurns(p, i)) return 0;
    plan[0] = p->points[i][0];
    plan[1] = p->points[i][1];
    *height = p->z ? p->z[i] : d.defaultHeight;
    return 1;
  };
  auto place = [&d](std::int32_t, double t, const double* plan, double height) {
    placeIntoTri(d, t, plan, height, Store::Insert, [&d](double tilt, std::int32_t& status) {
#pragma omp critical(toolDriveTriVertexTilt)
      lowerTilt(d, tilt, status);
    });
  };
  return runPass(d, 0, p->count, pointAt, place, added);
}

std::int32_t refinePass(Drive& d, bool* added) {
  const PathPointList* out = d.output;
  const double tol = d.model->clearance;
  const double step = d.model->maxStep;
  const CutterGeometry* cutter = d.model->cutter;
  auto pointAt = [&d, out, tol, step, cutter](std::int32_t i, double* t, double* plan, double* height) {
    // Segments (i-1, i) of the merged output, hence i from 1; the output stays unchanged during
    // the pass because new points go to the thread lists.
    const double t0 = out->params[i - 1], t1 = out->params[i];
    // Gaps within the clearance plus kGeomTol are never split, which ends the loop in runDrive:
    // with clearance 0.01 a gap of 0.1 halves to 0.05, 0.025, 0.0125, 0.00625 and stops.
    if (std::fabs(t1 - t0) < tol + kGeomTol) return 0;
    // A change of point kind always refines; otherwise the engine's refineTest decides when set,
    // else the built-in test from both ends of the segment with d.factor.
    bool refine = pathListKindChanges(out, i - 1, i) > 0;
    if (!refine && d.engine.refineTest) refine = d.engine.refineTest(out, cutter, step, i) != 0;
    if (!refine && !d.engine.refineTest)
      refine = segmentNeedsRefinement(&d.engine, out, cutter, step, i - 1, i, i + 1, d.factor) ||
               segmentNeedsRefinement(&d.engine, out, cutter, step, i, i - 1, i - 2, d.factor);
    if (!refine) return 0;
    *t = 0.5 * (t0 + t1);
    return profilePoint(d, *t, plan, height) ? 1 : -1;
  };
  auto place = [&d](std::int32_t, double t, const double* plan, double height) {
    placeIntoTri(d, t, plan, height, Store::Insert, [&d](double tilt, std::int32_t& status) {
#pragma omp critical(toolDriveTriRefineTilt)
      lowerTilt(d, tilt, status);
    });
  };
  return runPass(d, 1, out->count, pointAt, place, added);
}

// Midpoints of short boundary intervals, inserted by bisection.
std::int32_t intervalStep(Drive& d) {
  // Runs on the driver's thread between passes, so it uses the drive's engine itself and inserts
  // straight into the output, with no thread lists or critical section.
  return drive::intervalMidpoints(d, [&d](double t, const double* plan, double height) {
    ProfileWorkItem item = workItem(d, t, plan, height);
    const std::int32_t r = toolPlacePointTri(&d.engine, &item, d.model);
    if (pathListInsertByParamBisect(d.output, t, item.position, attrOf(item), item.contact, item.flag) < 0)
      return kDriveNoMemory;
    double tilt;
    std::int32_t status = kDriveDone;
    if (contactTilt(d, r, item, &tilt)) lowerTilt(d, tilt, status);
    return status;
  });
}

std::int32_t runDrive(Drive& d) {
  if (!d.engine.skipSampling) {
    std::unique_ptr<DoubleArray, void (*)(DoubleArray*)> samples(doubleArrayCreate(1000),
                                                                 [](DoubleArray* a) { plainListFree(a); });
    if (!samples) return kDriveNoMemory;
    if (const std::int32_t r = drive::sampleParameters(d, d.model->clearance, samples.get()); r != kDriveDone) return r;
    bool added;
    if (const std::int32_t r = samplePass(d, samples.get(), &added); r != kDriveDone) return r;
  }
  // Without an output the sampling pass was the whole check; every later step reads and extends
  // the output.
  if (!d.output || !d.engine.refineFlag) return kDriveDone;

  // The midpoints go in before the vertex pass, so a vertex near one of them counts as covered.
  if (const std::int32_t r = intervalStep(d); r != kDriveDone) return r;
  if (d.engine.vertexPass) {
    bool added;
    if (const std::int32_t r = vertexPass(d, &added); r != kDriveDone) return r;
  }
  // Repeats while the last pass merged new points; each pass sees the points the previous one
  // added.
  for (bool added = true; added;)
    if (const std::int32_t r = refinePass(d, &added); r != kDriveDone) return r;
  return kDriveDone;
}

}  // namespace

void toolDriveSetupTri(const FacetModel* model, ToolPositionEngine* engine) {
  const double tol = model->clearance;
  double alpha = 5.0;
  // The angle in degrees: 5 from a clearance of 0.00999 up, else 500 times the clearance but at
  // least 0.5; 0.004 gives 2.0, 0.0005 gives 0.5.
  if (tol < 0.00999) alpha = std::max(tol * 500.0, 0.5);
  // Radians from here on, replacing the degrees toolEngineInit copied; both cosines are kept so
  // placements need not recompute them.
  engine->angle = alpha * kPi / 180.0;
  engine->cos2Angle = std::cos(2.0 * engine->angle);
  engine->cosAngle = std::cos(engine->angle);

  engine->lowestHeight = model->lowestHeight;
  engine->highestHeight = model->highestHeight;
  engine->hitListFlag = model->hitListFlag;
  engine->facets = nullptr;
  engine->mesh = model->mesh;
  engine->facetCount = model->mesh ? model->mesh->count : 0;
  engine->facetMax = model->facetMax;
  engine->facetMin = model->facetMin;
  // Turned boxes belong to quad models.
  engine->turnedMin = nullptr;
  engine->turnedMax = nullptr;
  engine->keepFlag = model->edgeFlag;
  engine->jitter = model->jitterFlag;
}

double toolDriveRefineFactorTri(const CutterGeometry* cutter, double step) {
  if (cutter->kind == kCutterFlat) return 1.5;
  if (cutter->kind == kCutterTorus && cutter->cornerRadius < step) return 3.0;
  return 5.0;
}

std::int32_t toolPathAlongProfileTri(FacetModel* model, PathPointList* output) {
  return toolPathAlongProfileTri(model, output, toolEngineSettings());
}

std::int32_t toolPathAlongProfileTri(FacetModel* model, PathPointList* output,
                                     const ToolEngineSettings& engineSettings) {
  if (!model || !model->cutter || !model->driveProfile) return kDriveFailed;
  Drive d;
  d.model = model;
  d.profile = model->driveProfile;
  d.output = output;
  // Order matters: toolEngineInit resets the whole engine from the settings, then the triangle
  // set-up overwrites mesh, boxes, heights and angle from the model.
  toolEngineInit(&d.engine, engineSettings);
  toolDriveSetupTri(model, &d.engine);
  d.factor = toolDriveRefineFactorTri(model->cutter, model->maxStep);
  // Pre-selection needs a mesh with at least one triangle and is off for a model with a grid.
  return drive::runWithTeam(d, !model->grid && model->mesh && d.engine.facetCount > 0, runDrive);
}

std::unique_ptr<std::int32_t[]> preselectFacetsAlongProfileTri(const ToolPositionEngine* engine, const Profile* profile,
                                                               double margin, std::int32_t* count,
                                                               const ContactBoundary* boundary, double binLength) {
  return preselectFacetsAlongProfile(engine, profile, margin, count, boundary, binLength);
}

}  // namespace kx
