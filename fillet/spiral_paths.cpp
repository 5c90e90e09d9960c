#include "fillet/spiral_paths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "collision/axial_lift.h"
#include "collision/facet_model.h"
#include "collision/lift_candidates.h"
#include "fillet/autotrim.h"
#include "geom/curve_list.h"
#include "geom/path_edit.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// How far above the blade, in cutter radii, the lift starts looking for facets.
constexpr double kRestReach = 10.0;
// Points of the spiral's paths handed out to a thread at a time.
constexpr int kPointChunk = 8;

// b's point and axis at t as pathListAxisAtParam finds them, through the caller's cursor on b; beyond
// b's range the end whose parameter is nearer.
void partnerAt(PathParamCursor& cursor, const PathPointList* b, double t, double* q, double* axis) {
  const int i = cursor.pointAt(t, q);
  if (i >= 0) {
    pathListAxisOnSegment(b, i, t, axis);
    return;
  }
  const int last = b->count - 1;
  const int end = std::fabs(t - b->params[0]) <= std::fabs(t - b->params[last]) ? 0 : last;
  vec3Copy(q, b->point(end));
  vec3Copy(axis, b->axis(end));
}

// The blade's facets as a lift sees them: every facet, or those the candidate index gives for the lift,
// which lift the same to the bit (the index is built for triangle models only).
struct BladeLift {
  const FacetModel* blade = nullptr;
  const LiftCandidateIndex* index = nullptr;
  LiftCandidateScratch* scratch = nullptr;
};

int restOnBlade(double p[3], const double axis[3], const BladeLift& bl) {
  const FacetModel* blade = bl.blade;
  if (!blade) return -1;
  const double r = blade->cutter ? blade->cutter->radius : 0.0;
  double s[3], down[3], contact[3];
  double lift = 0.0;
  vec3AddScaled(p, -r, axis, s);
  vec3Scale(-1.0, axis, down);
  int lifted;
  if (bl.index && bl.scratch && liftCandidatesGather(*bl.index, s, axis, kRestReach * r, r, bl.scratch)) {
    // An empty list must still be a list: a null one means every facet.
    static const std::int32_t kNone = 0;
    const std::vector<std::int32_t>& list = bl.scratch->list;
    lifted = modelToolLift(blade, list.empty() ? &kNone : list.data(), static_cast<std::int32_t>(list.size()), s, down,
                           kRestReach * r, &lift, contact);
  } else {
    lifted = modelToolLift(blade, nullptr, 0, s, down, kRestReach * r, &lift, contact);
  }
  if (lifted < 0) return -1;
  vec3AddScaled(s, lifted > 0 ? lift : 0.0, axis, p);
  return 1;
}

// Point i of a (of last parameter L) blended toward b: each point reads its own place of a and the whole
// of b, so the points are independent.
void blendPoint(PathPointList* a, int i, double L, const PathPointList* b, PathParamCursor& cursor,
                const BladeLift& bl) {
  const double t = a->params[i];
  double q[3], bAxis[3];
  partnerAt(cursor, b, t, q, bAxis);
  const double s = std::fabs(L) < kParamTol ? 0.0 : t / L;
  double* p = a->point(i);
  double* axis = a->axis(i);
  vec3LinearCombination(1.0 - s, p, s, q, p);
  double turned[3];
  axisRotateTowards(turned, axis, bAxis, s * safeAcos(vec3Dot(axis, bAxis)));
  vec3Copy(axis, turned);
  // The ends lie on their levels already. A point whose lift fails keeps its blended place.
  if (std::fabs(s) > kGeomTol && std::fabs(s - 1.0) >= kGeomTol) restOnBlade(p, axis, bl);
}

bool blendable(const PathPointList* a, const PathPointList* b) {
  return a && b && a->hasAxes() && b->hasAxes() && b->count > 0;
}

}  // namespace

int pointRestOnBlade(double p[3], const double axis[3], const FacetModel* blade) {
  BladeLift bl;
  bl.blade = blade;
  return restOnBlade(p, axis, bl);
}

int spiralBlendPath(PathPointList* a, const PathPointList* b, const FacetModel* blade) {
  if (!blendable(a, b)) return -1;
  const int n = a->count;
  if (n == 0) return 1;
  const double L = a->params[n - 1];
#pragma omp parallel
  {
    // The points of one thread come in parameter order: the cursor moves on from the last one found.
    PathParamCursor cursor(b);
    BladeLift bl;
    bl.blade = blade;
#pragma omp for schedule(static)
    for (int i = 0; i < n; ++i) blendPoint(a, i, L, b, cursor, bl);
  }
  return 1;
}

int spiralPathsBuild(CurveList* paths, const FacetModel* blade) {
  if (!paths || paths->count == 0) return 1;
  const int N = paths->count;
  if (curveListAppendCopy(paths, paths->curves[N - 1].get()) != kCurveListOk) return -1;
  curveListSetLastKey(paths, paths->keys[N - 1]);
  // Path k blends into path k - 1 as it was before its own blend: the partners are copied first, and then
  // every point of every path is independent of the others, one loop for all of them. The blends stop
  // at the first path (outermost first) that cannot be blended, as one after the other would.
  int stop = 0;
  for (int k = N - 1; k >= 1 && stop == 0; --k)
    if (!blendable(paths->curves[k].get(), paths->curves[k - 1].get())) stop = k;
  struct Slice {
    PathPointList* a;
    const PathPointList* b;
    int first;  // of the flat index
  };
  std::vector<PathListPtr> partners;
  std::vector<Slice> slices;
  int total = 0;
  try {
    for (int k = N - 1; k > stop; --k) {
      const PathPointList* b = paths->curves[k - 1].get();
      PathListPtr copy(pathListAlloc(b->count + 1, true));
      if (!copy || pathListCopy(copy.get(), b) < 0) return -1;
      slices.push_back({paths->curves[k].get(), copy.get(), total});
      partners.push_back(std::move(copy));
      total += paths->curves[k]->count;
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  LiftCandidateIndex index;
  if (blade && blade->cutter && blade->kind == kFacetModelTriangles) liftCandidateIndexBuild(&index, blade);
  const LiftCandidateIndex* given = index.facets > 0 ? &index : nullptr;
#pragma omp parallel
  {
    LiftCandidateScratch scratch;
    BladeLift bl{blade, given, &scratch};
    const Slice* current = nullptr;
    std::optional<PathParamCursor> cursor;
#pragma omp for schedule(dynamic, kPointChunk)
    for (int j = 0; j < total; ++j) {
      // The slice that holds j: the last whose first index is not above it.
      const auto it =
          std::upper_bound(slices.begin(), slices.end(), j, [](int v, const Slice& sl) { return v < sl.first; });
      const Slice& sl = *(it - 1);
      if (&sl != current) {
        current = &sl;
        cursor.emplace(sl.b);
      }
      const int n = sl.a->count;
      try {
        blendPoint(sl.a, j - sl.first, sl.a->params[n - 1], sl.b, *cursor, bl);
      } catch (...) {
        // No memory for the candidates: the point keeps its blended place, as after a failed lift.
      }
    }
  }
  return stop > 0 ? -1 : 1;
}

}  // namespace kx
