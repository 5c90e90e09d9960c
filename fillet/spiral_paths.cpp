#include "fillet/spiral_paths.h"

#include <cmath>
#include <new>

#include "collision/axial_lift.h"
#include "collision/facet_model.h"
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

}  // namespace

int pointRestOnBlade(double p[3], const double axis[3], const FacetModel* blade) {
  if (!blade) return -1;
  const double r = blade->cutter ? blade->cutter->radius : 0.0;
  double s[3], down[3], contact[3];
  double lift = 0.0;
  vec3AddScaled(p, -r, axis, s);
  vec3Scale(-1.0, axis, down);
  const int lifted = modelToolLift(blade, nullptr, 0, s, down, kRestReach * r, &lift, contact);
  if (lifted < 0) return -1;
  vec3AddScaled(s, lifted > 0 ? lift : 0.0, axis, p);
  return 1;
}

int spiralBlendPath(PathPointList* a, const PathPointList* b, const FacetModel* blade) {
  if (!a || !b || !a->hasAxes() || !b->hasAxes() || b->count == 0) return -1;
  const int n = a->count;
  if (n == 0) return 1;
  const double L = a->params[n - 1];
  // Every point reads its own place of a and the whole of b: the points are independent.
#pragma omp parallel
  {
    // The points of one thread come in parameter order: the cursor moves on from the last one found.
    PathParamCursor cursor(b);
#pragma omp for schedule(static)
    for (int i = 0; i < n; ++i) {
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
      if (std::fabs(s) > kGeomTol && std::fabs(s - 1.0) >= kGeomTol) pointRestOnBlade(p, axis, blade);
    }
  }
  return 1;
}

int spiralPathsBuild(CurveList* paths, const FacetModel* blade) {
  if (!paths || paths->count == 0) return 1;
  const int N = paths->count;
  if (curveListAppendCopy(paths, paths->curves[N - 1].get()) != kCurveListOk) return -1;
  curveListSetLastKey(paths, paths->keys[N - 1]);
  for (int k = N - 1; k >= 1; --k)
    if (spiralBlendPath(paths->curves[k].get(), paths->curves[k - 1].get(), blade) < 0) return -1;
  return 1;
}

}  // namespace kx
