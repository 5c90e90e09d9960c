#include "fillet/section_cut.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "fillet/boundary_quad.h"
#include "fillet/section_set.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// First capacity of the work list that receives one piece; it grows beyond.
constexpr int kPieceCapacity = 1000;

// Takes the last entries of the list back down to count.
void curveListTruncate(CurveList* list, int count) {
  while (list->count > count) curveListRemoveAt(list, list->count - 1);
}

// The four pieces of the closed path into work, each list made or reused (its room kept from path to
// path). 1; -1 when the quad is incomplete, a crossing cannot be found, a piece has fewer than two points,
// or memory runs out.
int splitIntoFour(const BoundaryQuad* quad, const PathPointList* path, PathListPtr work[kSectionKinds]) {
  if (!quad || !path || quad->flag == 0 || !path->hasAxes()) return -1;
  PathCrossing crossings[4];
  for (int k = 0; k < 4; ++k)
    if (!quad->curves[k] || pathCrossingFind(quad->curves[k].get(), path, &crossings[k]) != 1) return -1;
  for (int k = 0; k < 4; ++k) {
    // A piece holds at most the path's points and the two crossings.
    if (!work[k]) work[k].reset(pathListCreate(std::max(kPieceCapacity, path->count + 2), true));
    if (!work[k] || pathPieceBetween(path, work[k].get(), &crossings[k], &crossings[(k + 1) % 4]) != 1 ||
        work[k]->count < 2)
      return -1;
  }
  return 1;
}

}  // namespace

int pathCrossingFind(const Polyline3D* boundary, const PathPointList* path, PathCrossing* out) {
  if (!boundary || !path || !out || boundary->count < 2 || path->count < 2) return -1;
  // The path as a chain: the first nearest segment wins, with the nearest point on it.
  double onPath[3];
  int segment = -1;
  polylineClosestToPolyline(boundary, path->point(0), path->count, nullptr, onPath, nullptr, &segment);
  if (segment < 0) return -1;
  const int i = segment + 1;
  vec3Copy(out->point, onPath);
  out->index = i;
  const double length = vec3Distance(path->point(i), path->point(i - 1));
  const double t0 = path->params[i - 1], t1 = path->params[i];
  out->param = length < kGeomTol ? t1 : t0 + (t1 - t0) * vec3Distance(onPath, path->point(i - 1)) / length;
  return 1;
}

int pathCrossingAxis(const PathPointList* path, PathCrossing* crossing) {
  if (!path || !crossing || !path->hasAxes()) return -1;
  const int i = crossing->index;
  if (i < 1 || i >= path->count) return -1;
  const double t0 = path->params[i - 1], t1 = path->params[i];
  if (std::fabs(t1 - t0) < kParamTol) {
    vec3Copy(crossing->axis, path->axis(i));
    return 1;
  }
  const double u = (crossing->param - t0) / (t1 - t0);
  const double* a = path->axis(i - 1);
  const double* b = path->axis(i);
  axisRotateTowardsLimited(crossing->axis, a, b, u * safeAcos(vec3Dot(a, b)));
  return 1;
}

int pathPieceAppend(PathPointList* piece, const double point[3], const double axis[3]) {
  double t = 0.0;
  if (piece->count > 0) {
    const double d = vec3Distance(piece->point(piece->count - 1), point);
    if (d < kGeomTol) return 0;
    t = piece->params[piece->count - 1] + d;
  }
  return pathListAppend(piece, t, point, PointAttr{}, axis, 1) < 0 ? -1 : 1;
}

int pathPieceBetween(const PathPointList* path, PathPointList* out, PathCrossing* a, PathCrossing* b) {
  if (!path || !out || !a || !b || !out->hasAxes()) return -1;
  if (pathCrossingAxis(path, a) != 1 || pathCrossingAxis(path, b) != 1) return -1;
  out->count = 0;
  // The path's points from the end of a's segment up to the start of b's lie between the crossings; a's
  // point goes before them rather than in place of the first, which would cut a corner off the loop.
  const bool wraps = !(a->param < b->param);
  const int between = wraps ? path->count - a->index + b->index : b->index - a->index;
  // Both crossings on one segment, a first: b alone.
  if (between > 0 && pathPieceAppend(out, a->point, a->axis) < 0) return -1;
  for (int s = 0; s < between; ++s) {
    const int i = a->index + s < path->count ? a->index + s : a->index + s - path->count;
    // Through the end of the closed path: its last point repeats its first, which the append skips.
    if (pathPieceAppend(out, path->point(i), path->axis(i)) < 0) return -1;
  }
  return pathPieceAppend(out, b->point, b->axis) < 0 ? -1 : 1;
}

int pathSplitFour(const BoundaryQuad* quad, const PathPointList* path, CurveList* pieces) {
  if (!pieces) return -1;
  PathListPtr work[kSectionKinds];
  if (splitIntoFour(quad, path, work) != 1) return -1;
  const int before = pieces->count;
  for (const PathListPtr& piece : work) {
    if (curveListAppendCopy(pieces, piece.get()) != kCurveListOk) {
      curveListTruncate(pieces, before);
      return -1;
    }
  }
  return 1;
}

void sectionSetBuild(SectionSet* out, const CurveList* paths, const BoundaryQuad* quad) {
  if (!out) return;
  sectionSetFree(out);
  const int n = paths ? paths->count : 0;
  auto fail = [out] {
    for (CurveListPtr& list : out->pieces) list.reset();
    out->ok = 0;
  };
  try {
    for (CurveListPtr& list : out->pieces) {
      list.reset(curveListCreate(n));
      if (!list) return fail();
    }
    // Each path's pieces by its index, put in the paths' order after the loop: lists per thread, each
    // made with room for thousands of pieces, would cost more the larger the team.
    std::vector<PathListPtr> cutPieces(static_cast<std::size_t>(n) * kSectionKinds);
    std::vector<unsigned char> cut(static_cast<std::size_t>(n), 0);
    std::atomic<int> failed{0};
#pragma omp parallel
    {
      // Work lists of this thread, reused from path to path until their pieces are kept.
      PathListPtr work[kSectionKinds];
#pragma omp for schedule(dynamic, 1)
      for (int i = 0; i < n; ++i) {
        try {
          if (splitIntoFour(quad, paths->curves[i].get(), work) != 1) {
            failed.store(1, std::memory_order_relaxed);
            continue;
          }
          for (int k = 0; k < kSectionKinds; ++k)
            cutPieces[static_cast<std::size_t>(i) * kSectionKinds + static_cast<std::size_t>(k)] = std::move(work[k]);
          cut[static_cast<std::size_t>(i)] = 1;
        } catch (const std::bad_alloc&) {
          failed.store(1, std::memory_order_relaxed);
        }
      }
    }
    // Every kind keeps one entry per path cut, keyed by the index of the path it was cut from.
    for (int i = 0; i < n; ++i) {
      if (!cut[static_cast<std::size_t>(i)]) continue;
      for (int k = 0; k < kSectionKinds; ++k) {
        CurveList* list = out->pieces[k].get();
        const PathListPtr& piece = cutPieces[static_cast<std::size_t>(i) * kSectionKinds + static_cast<std::size_t>(k)];
        if (curveListAppendCopy(list, piece.get()) != kCurveListOk) return fail();
        list->values[list->count - 1] = paths->values[i];
        list->keys[list->count - 1] = i;
      }
    }
    out->ok = failed.load() == 0 ? 1 : 0;
  } catch (const std::bad_alloc&) {
    fail();
  }
}

}  // namespace kx
