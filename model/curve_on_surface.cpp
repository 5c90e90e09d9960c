#include "model/curve_on_surface.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "model/curve_on_surface_internal.h"
#include "model/surface_record_reader.h"
#include "nurbs/surface_eval.h"

namespace kx {
namespace {

// Places a node has beyond its points, for the caller to add to.
constexpr int kCapacityReserve = 100;
// Records the file's surface list starts with.
constexpr int kListCapacity = 10;
// A projection this close to its point is taken without trying further surfaces.
constexpr double kAcceptDistance = 0.001;
// Both principal curvatures below this make a point flat.
constexpr double kFlatCurvature = 0.001;
// No projection result: the parallel points found no memory for their results.
constexpr int kNoRoomForResults = 2;
// A vector with no component of at least this magnitude is not mapped between frames.
constexpr double kMinMappedComponent = kMinNormalizable;

void vec3CopyNormalized(double* dst, const double* src) {
  vec3Copy(dst, src);
  const double len = vec3Length(src);
  if (len >= kMinNormalizable) vec3Scale(1.0 / len, src, dst);
}

double surfaceProjectionDistance(const SurfaceRecord& record, const double* point, const SurfaceProjection& found) {
  double at[3];
  if (nurbsSurfacePoint(record.net, found.u, found.v, at) < 0) return DBL_MAX;
  return vec3Distance(point, at);
}

// A direction from world to calculation coordinates: the mapped vector less the mapped origin, unit.
void directionToCalc(double* v) {
  double origin[3] = {0.0, 0.0, 0.0};
  worldToCalc(origin);
  worldToCalc(v);
  double d[3];
  vec3Sub(v, origin, d);
  const double len = vec3Length(d);
  if (len > 0.0) vec3Scale(1.0 / len, d, v);
}

bool hasMappableComponent(const double* v) {
  return std::fabs(v[0]) >= kMinMappedComponent || std::fabs(v[1]) >= kMinMappedComponent ||
         std::fabs(v[2]) >= kMinMappedComponent;
}

void curveOnSurfaceToCalc(CurveOnSurface& c) {
  for (int i = 0; i < c.count; ++i) {
    worldToCalc(c.point(i));
    if (c.surfaceIndices[static_cast<std::size_t>(i)] < 0) continue;
    for (double* v : {c.firstTangent(i), c.secondTangent(i), c.normal(i)})
      if (hasMappableComponent(v)) directionToCalc(v);
  }
}

struct Candidate {
  int index = -1;
  double distance = DBL_MAX;
  SurfaceProjection projection;
};

// Tries every surface but `skip` without a start in the given mode, keeping the nearest find, until
// one lies within the acceptance distance. A negative projection result is returned at once; else 0.
int searchSurfaces(const SurfaceRecordList& list, const double* p, int skip, curve_on_surface::SurfaceProjector project,
                   ProjectionMode mode, Candidate& best, int& lastResult) {
  const int count = static_cast<int>(list.records.size());
  for (int s = 0; s < count; ++s) {
    if (s == skip) continue;
    const SurfaceRecord& rec = list.records[static_cast<std::size_t>(s)];
    SurfaceProjection found;
    const int rc = project(&rec, nullptr, p, &found, mode);
    lastResult = rc;
    if (rc < 0) return rc;
    if (rc != 1) continue;
    const double d = surfaceProjectionDistance(rec, p, found);
    if (d < best.distance) best = {s, d, found};
    if (best.distance < kAcceptDistance) break;
  }
  return 0;
}

void storeFound(CurveOnSurface& c, int i, const SurfaceRecord& rec, const Candidate& best) {
  double su[3] = {0, 0, 0}, sv[3] = {0, 0, 0}, n[3] = {0, 0, 0};
  nurbsSurfaceTangentsNormal(rec.net, best.projection.u, best.projection.v, su, sv, n);
  vec3CopyNormalized(c.firstTangent(i), su);
  vec3CopyNormalized(c.secondTangent(i), sv);
  vec3CopyNormalized(c.normal(i), n);
  c.surfaceIndices[static_cast<std::size_t>(i)] = best.index;
  double k1 = 0.0, k2 = 0.0;
  nurbsSurfacePrincipalCurvatures(rec.net, best.projection.u, best.projection.v, &k1, &k2);
  c.flatFlags[static_cast<std::size_t>(i)] = std::fabs(k1) < kFlatCurvature && std::fabs(k2) < kFlatCurvature ? 1 : 0;
}

void storeNothing(CurveOnSurface& c, int i) {
  for (double* v : {c.firstTangent(i), c.secondTangent(i), c.normal(i)}) v[0] = v[1] = v[2] = 0.0;
  c.surfaceIndices[static_cast<std::size_t>(i)] = -1;
  c.flatFlags[static_cast<std::size_t>(i)] = 0;
}

// The normal search accepts a point only inside a record's single trim loop. Without such a record it
// never accepts one, the previous point's surface gives nothing, and each point's result is that of the
// normal then the dense search over every surface: a function of the point alone. The default
// projector is the only one known to be safe on several threads.
bool pointsIndependent(const SurfaceRecordList& list, curve_on_surface::SurfaceProjector project) {
  if (project != nurbsSurfaceProjectPoint || list.records.empty()) return false;
  for (const SurfaceRecord& r : list.records)
    if (r.loops.size() == 1) return false;
  return true;
}

// One point's searches as the serial loop runs them when the previous surface cannot help.
struct PointSearch {
  bool stopped = false;
  int failed = 0;  // the negative result that ends the projection, else 0
  int lastResult = 0;
  Candidate best;
  std::exception_ptr thrown;
};

void searchAlone(const SurfaceRecordList& list, const double* p, curve_on_surface::SurfaceProjector project,
                 PointSearch& r) {
  int rc = searchSurfaces(list, p, -1, project, ProjectionMode::kNormalSearch, r.best, r.lastResult);
  if (rc >= 0 && r.best.index < 0)
    rc = searchSurfaces(list, p, -1, project, ProjectionMode::kDenseSearch, r.best, r.lastResult);
  if (rc < 0) r.failed = rc;
}

bool pointEndsRun(const PointSearch& r) { return r.stopped || r.failed < 0 || r.thrown; }

// The independent points of all the curves in one parallel loop, each curve's stored in their order:
// the first stop, failure or exception of a curve in that order ends its run as the serial loop would,
// with the points before it stored. results[i] receives curve i's result. kNoRoomForResults when memory
// for the results runs out (the caller then takes the serial loop), else 0.
int projectIndependentCurves(CurveOnSurface* const* curves, int count, const SurfaceRecordList& list,
                             curve_on_surface::SurfaceProjector project, int* results) {
  std::vector<int> first(static_cast<std::size_t>(count) + 1, 0);
  for (int c = 0; c < count; ++c)
    first[static_cast<std::size_t>(c) + 1] = first[static_cast<std::size_t>(c)] + curves[c]->count;
  const int total = first[static_cast<std::size_t>(count)];
  std::vector<PointSearch> found;
  std::vector<std::atomic<int>> firstEnd;
  try {
    found.resize(static_cast<std::size_t>(total));
    firstEnd = std::vector<std::atomic<int>>(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return kNoRoomForResults;
  }
  // Points after one that ends their curve's run are never stored: they may skip their searches.
  for (int c = 0; c < count; ++c) firstEnd[static_cast<std::size_t>(c)].store(curves[c]->count);
#pragma omp parallel for schedule(dynamic, 1) if (total > 1)
  for (int j = 0; j < total; ++j) {
    const auto c = static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), j) - first.begin() - 1);
    const int i = j - first[c];
    std::atomic<int>& end = firstEnd[c];
    if (i > end.load(std::memory_order_relaxed)) continue;
    PointSearch& r = found[static_cast<std::size_t>(j)];
    try {
      if (checkAbort() != 0)
        r.stopped = true;
      else
        searchAlone(list, curves[c]->point(i), project, r);
    } catch (...) {
      r.thrown = std::current_exception();
    }
    if (pointEndsRun(r)) {
      int seen = end.load();
      while (i < seen && !end.compare_exchange_weak(seen, i)) {
      }
    }
  }
  // One curve's points in their order, as the serial loop stores them: its result.
  const auto store = [&](int c) {
    CurveOnSurface& curve = *curves[c];
    int lastResult = 1;
    for (int i = 0; i < curve.count; ++i) {
      const PointSearch& r = found[static_cast<std::size_t>(first[static_cast<std::size_t>(c)] + i)];
      if (r.stopped) return kCurveOnSurfaceStopped;
      if (r.thrown) std::rethrow_exception(r.thrown);
      if (r.failed < 0) return r.failed;
      lastResult = r.lastResult;
      if (r.best.index >= 0)
        storeFound(curve, i, list.records[static_cast<std::size_t>(r.best.index)], r.best);
      else
        storeNothing(curve, i);
    }
    return lastResult;
  };
  for (int c = 0; c < count; ++c) results[c] = store(c);
  return 0;
}

bool allocate(std::unique_ptr<double[]>& a, std::size_t n) {
  a = tryAllocArrayZeroed<double>(n);
  return a != nullptr;
}

bool allocate(std::unique_ptr<std::int32_t[]>& a, std::size_t n) {
  a = tryAllocArrayZeroed<std::int32_t>(n);
  return a != nullptr;
}

}  // namespace

namespace curve_on_surface {

int projectPointsOnSurfaces(CurveOnSurface* curve, const SurfaceRecordList& list, SurfaceProjector project) {
  if (!curve) return kCurveOnSurfaceFailed;
  CurveOnSurface& c = *curve;
  if (pointsIndependent(list, project)) {
    CurveOnSurface* const one[1] = {curve};
    int result = 0;
    if (projectIndependentCurves(one, 1, list, project, &result) != kNoRoomForResults) return result;
  }
  int lastResult = 1;
  int previous = -1;
  SurfaceProjection previousProjection;
  for (int i = 0; i < c.count; ++i) {
    if (checkAbort() != 0) return kCurveOnSurfaceStopped;
    const double* p = c.point(i);
    Candidate best;
    if (previous >= 0) {
      // The surface of the previous point first: from its solution, then from the start grid.
      const SurfaceRecord& rec = list.records[static_cast<std::size_t>(previous)];
      SurfaceProjection found;
      int rc = project(&rec, &previousProjection, p, &found, ProjectionMode::kNormalSearch);
      if (rc != 1) rc = project(&rec, nullptr, p, &found, ProjectionMode::kNormalSearch);
      if (rc == 1) best = {previous, surfaceProjectionDistance(rec, p, found), found};
    }
    if (!(best.distance < kAcceptDistance)) {
      const int rc = searchSurfaces(list, p, best.index, project, ProjectionMode::kNormalSearch, best, lastResult);
      if (rc < 0) return rc;
    }
    if (best.index < 0) {
      // Nothing near: the dense search over every surface.
      const int rc = searchSurfaces(list, p, -1, project, ProjectionMode::kDenseSearch, best, lastResult);
      if (rc < 0) return rc;
    }
    if (best.index >= 0) {
      storeFound(c, i, list.records[static_cast<std::size_t>(best.index)], best);
      previous = best.index;
      previousProjection = best.projection;
    } else {
      storeNothing(c, i);
      previous = -1;
    }
  }
  return lastResult;
}

}  // namespace curve_on_surface

int surfacePointWithOffset(const SurfaceRecord* record, double u, double v, double out[3]) {
  if (!record || !out || nurbsSurfacePoint(record->net, u, v, out) < 0) {
    messageNumberValue(message_level::kError, message_id::kSurfacePointEval, "* Error: evaluating surf point", 0.0);
    return kSurfacePointFailed;
  }
  if (record->hasOffset != 0) {
    double n[3] = {0.0, 0.0, 0.0};
    nurbsSurfaceTangentsNormal(record->net, u, v, nullptr, nullptr, n);
    vec3AddScaled(out, record->offset, n, out);
  }
  return kSurfacePointOk;
}

CurveOnSurface::~CurveOnSurface() {
  // A long chain would otherwise free itself by one nested destructor call per node.
  std::unique_ptr<CurveOnSurface> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

CurveOnSurface* curveOnSurfaceCreate(const double (*points)[3], int n) {
  if (n < 0 || n > std::numeric_limits<std::int32_t>::max() - kCapacityReserve) return nullptr;
  std::unique_ptr<CurveOnSurface> c(tryNew<CurveOnSurface>());
  if (!c) return nullptr;
  const std::size_t cap = static_cast<std::size_t>(n) + kCapacityReserve;
  if (!allocate(c->points, 3 * cap) || !allocate(c->firstTangents, 3 * cap) || !allocate(c->secondTangents, 3 * cap) ||
      !allocate(c->normals, 3 * cap) || !allocate(c->spareVectors, 3 * cap) || !allocate(c->flatFlags, cap) ||
      !allocate(c->surfaceIndices, cap) || !allocate(c->spareCounts, cap) || !allocate(c->normalFlags, cap) ||
      !allocate(c->arcLengths, cap))
    return nullptr;
  c->capacity = static_cast<std::int32_t>(cap);
  for (std::size_t i = 0; i < cap; ++i) c->surfaceIndices[i] = -1;
  if (points && n >= 1) {
    c->count = n;
    for (int i = 0; i < n; ++i) {
      vec3Copy(c->point(i), points[i]);
      c->arcLengths[static_cast<std::size_t>(i)] =
          i == 0 ? 0.0 : c->arcLengths[static_cast<std::size_t>(i) - 1] + vec3Distance(points[i - 1], points[i]);
    }
  }
  return c.release();
}

void curveOnSurfaceFree(CurveOnSurface* chain) { delete chain; }

int curveOnSurfaceProjectFile(CurveOnSurface* curve, const char* fileName) {
  CurveOnSurface* const one[1] = {curve};
  return curveOnSurfaceProjectFileAll(one, 1, fileName);
}

int curveOnSurfaceProjectFileAll(CurveOnSurface* const* curves, int count, const char* fileName) {
  if (!curves || count < 1) return kCurveOnSurfaceFailed;
  for (int c = 0; c < count; ++c)
    if (!curves[c]) return kCurveOnSurfaceFailed;
  std::unique_ptr<SurfaceRecordList, int (*)(SurfaceRecordList*)> list(surfaceRecordListCreate(kListCapacity),
                                                                       surfaceRecordListFree);
  if (!list || surfaceRecordListReadFile(fileName, list.get()) != kSurfaceFileRead) return kCurveOnSurfaceFailed;
  // Validated once here: the evaluators the projection calls trust the records.
  for (const SurfaceRecord& record : list->records)
    if (!surfaceRecordIsValid(record)) return kCurveOnSurfaceFailed;
  // The surfaces are in world coordinates.
  for (int c = 0; c < count; ++c)
    for (int i = 0; i < curves[c]->count; ++i) calcToWorld(curves[c]->point(i));
  // Several curves share one loop only where no message of a point's search may come between them.
  const bool together =
      count > 1 && pointsIndependent(*list, nurbsSurfaceProjectPoint) && (messageLevel() & kMessageVerbose) == 0;
  std::vector<int> results(static_cast<std::size_t>(count), kCurveOnSurfaceFailed);
  if (!together ||
      projectIndependentCurves(curves, count, *list, nurbsSurfaceProjectPoint, results.data()) == kNoRoomForResults) {
    for (int c = 0; c < count; ++c) {
      results[static_cast<std::size_t>(c)] = curve_on_surface::projectPointsOnSurfaces(curves[c], *list);
      if (results[static_cast<std::size_t>(c)] < 0) break;
    }
  }
  for (int c = 0; c < count; ++c) curveOnSurfaceToCalc(*curves[c]);
  for (const int r : results)
    if (r < 0) return r;
  return results[static_cast<std::size_t>(count) - 1];
}

}  // namespace kx
