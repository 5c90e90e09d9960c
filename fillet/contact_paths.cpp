#include "fillet/contact_paths.h"

#include <algorithm>
#include <cmath>

#include "collision/axial_lift.h"
#include "collision/facet_model.h"
#include "collision/facet_nearest.h"
#include "fillet/autotrim.h"
#include "fillet/fillet_state.h"
#include "fillet/spiral_paths.h"
#include "geom/alloc_hook.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// The farthest shift tried, in blade cutter radii: the cutter's width and a little.
constexpr double kShiftReachFactor = 1.1;
// The bisection ends when the shift is known to this length.
constexpr double kShiftResolution = 0.001;
// A point the contact model already lifts by more than this is inside the profile: no shift for it.
constexpr double kContactInside = 0.1;
// Lifts below this count as touching nothing.
constexpr double kLiftNone = kGeomTol;

double cutterRadius(const FacetModel* model) { return model && model->cutter ? model->cutter->radius : 0.0; }

// c's shift at t, interpolated on c's segment there as pathListPointAtParam finds it (through the
// caller's cursor on c); beyond c's range the shift of the end whose parameter is nearer.
double shiftAt(PathParamCursor& cursor, const PathPointList* c, double t) {
  double q[3];
  const int i = cursor.pointAt(t, q);
  const int last = c->count - 1;
  if (i < 0) return c->axis(std::fabs(t - c->params[0]) <= std::fabs(t - c->params[last]) ? 0 : last)[0];
  if (i >= last) return c->axis(last)[0];
  const double t0 = c->params[i], t1 = c->params[i + 1];
  const double u = std::fabs(t - t0) < kParamTol || t1 == t0 ? 0.0 : (t - t0) / (t1 - t0);
  return (1.0 - u) * c->axis(i)[0] + u * c->axis(i + 1)[0];
}

}  // namespace

double contactModelLiftAlong(const double dir[3], const double p[3], const FacetModel* contactModel) {
  if (!contactModel) return 0.0;
  double down[3], contact[3];
  double lift = 0.0;
  vec3Scale(-1.0, dir, down);
  return modelToolLift(contactModel, nullptr, 0, p, down, filletState().contactReach, &lift, contact) > 0 ? lift : 0.0;
}

Segment2List* guideSegmentsYZ(const Polyline3D* guide) {
  const int n = guide ? guide->count : 0;
  Segment2ListPtr segs(segment2ListCreate(std::max(n - 1, 1)));
  if (!segs) return nullptr;
  for (int i = 1; i < n; ++i) {
    const double* a = guide->point(i - 1);
    const double* b = guide->point(i);
    if (segment2ListAppend(segs.get(), Segment2D{a[1], a[2], b[1], b[2]}) != kAppendOk) return nullptr;
  }
  return segs.release();
}

int pointInsideGuide(const Segment2List* guide, const double p[3]) {
  if (!guide || guide->count == 0) return 0;
  const double yz[2] = {p[1], p[2]};
  return pointInPolygonByAngles(guide->items.get(), guide->count, yz) != kWindingOutside ? 1 : 0;
}

int contactOffsetFind(double p[3], const double X[3], const double axis[3], const double turned[3],
                      const FacetModel* blade, const FacetModel* contactModel, const FacetModel* platformFacets,
                      const Segment2List* guide, double* shift) {
  double hi = kShiftReachFactor * cutterRadius(blade), lo = 0.0;
  *shift = 0.0;
  double best[3], T[3];
  vec3Copy(best, p);
  if (contactModelLiftAlong(turned, p, contactModel) > kContactInside) return 0;
  vec3AddScaled(p, -hi, X, T);
  if (pointRestOnBlade(T, axis, blade) < 0) return -1;
  if (std::fabs(contactModelLiftAlong(turned, T, contactModel)) < kLiftNone) return 0;
  const double platformReach = cutterRadius(platformFacets);
  while (hi - lo > kShiftResolution) {
    const double m = 0.5 * (lo + hi);
    vec3AddScaled(p, -m, X, T);
    if (pointRestOnBlade(T, axis, blade) < 0) return -1;
    bool tooFar = contactModelLiftAlong(turned, T, contactModel) > kLiftNone;
    if (!tooFar) {
      // Inside the profile's outline the platform stops the cutter too. A guide without a segment (a profile of one
      // point, as a job that only picks the blade's side gives) draws no outline and so cannot say where the platform
      // ends: all of it stops the cutter, or the push would take it into the platform.
      double q[3];
      tooFar = facetModelNearestPoint(platformFacets, T, platformReach, q) == 0 &&
               (!guide || guide->count == 0 || pointInsideGuide(guide, q));
    }
    if (tooFar) {
      hi = m;
    } else {
      lo = m;
      vec3Copy(best, T);
    }
  }
  *shift = lo;
  vec3Copy(p, best);
  return 1;
}

int contactOffsetsCompute(const Polyline3D* guide, PathPointList* first, PathPointList* c, const FacetModel* blade,
                          const FacetModel* contactModel, const FacetModel* platformFacets, double sideAngle) {
  if (!first || !c || !first->hasAxes() || !c->hasAxes() || c->count < first->count) return -1;
  Segment2ListPtr segs;
  if (guide) {
    segs.reset(guideSegmentsYZ(guide));
    if (!segs) return -1;
  }
  const int n = first->count;
  auto results = tryAllocArray<int>(static_cast<std::size_t>(std::max(n, 1)));
  if (!results) return -1;
  const double X[3] = {static_cast<double>(filletState().contactSide), 0.0, 0.0};
  const Segment2List* outline = segs.get();
  // Each point writes only its own place of first and c; the models and the outline are only read.
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) {
    double turned[3], shift = 0.0;
    axisRotateTowardsLimited(turned, first->axis(i), X, sideAngle);
    results[i] = contactOffsetFind(first->point(i), X, first->axis(i), turned, blade, contactModel, platformFacets,
                                   outline, &shift);
    c->axis(i)[0] = shift;
  }
  for (int i = 0; i < n; ++i)
    if (results[i] < 0) return results[i];
  return 1;
}

int contactPathShift(PathPointList* path, const PathPointList* c, double share, const FacetModel* blade) {
  if (!path || !c || c->count == 0 || !c->hasAxes() || !path->hasAxes()) return -1;
  const int n = path->count;
  const double side = filletState().contactSide;
#pragma omp parallel
  {
    // The points of one thread come in parameter order: the cursor moves on from the last one found.
    PathParamCursor cursor(c);
#pragma omp for schedule(static)
    for (int i = 0; i < n; ++i) {
      double* p = path->point(i);
      p[0] -= side * share * shiftAt(cursor, c, path->params[i]);
      // A point whose lift fails keeps its shifted place.
      pointRestOnBlade(p, path->axis(i), blade);
    }
  }
  return 1;
}

int contactPathsBuild(CurveList* paths, const Polyline3D* guide, const FacetModel* blade,
                      const FacetModel* contactModel, const FacetModel* platformFacets, double reach, int side,
                      int entryCount, double sideAngle) {
  // The nearest facet point, not the first within reach, for this step only.
  const MeshDistanceModeScope nearestMode(1);
  FilletState& state = filletState();
  state.contactReach = reach;
  state.contactSide = side;
  if (!paths || paths->count == 0) return 1;
  const int N = paths->count;
  PathPointList* first = paths->curves[0].get();
  PathListPtr c(pathListAlloc(std::max(first->count, 1), true));
  if (!c || pathListCopy(c.get(), first) != kPathListOk) return -1;
  for (int i = 0; i < c->count; ++i) c->axes[i] = {0.0, 0.0, 0.0};
  const int found = contactOffsetsCompute(guide, first, c.get(), blade, contactModel, platformFacets, sideAngle);
  if (found < 0) return found;
  for (int k = 1; k < N - entryCount; ++k)
    if (const int r = contactPathShift(paths->curves[k].get(), c.get(),
                                       static_cast<double>(N - k - entryCount - 1) / (N - entryCount - 1), blade);
        r < 0)
      return r;
  return 1;
}

}  // namespace kx
