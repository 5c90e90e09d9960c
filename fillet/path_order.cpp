#include "fillet/path_order.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "fillet/plane_axis.h"
#include "geom/curve_list.h"
#include "geom/path_edit.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// Lead lengths below this add no lead path.
constexpr double kMinLeadLength = kGeomTol;
// A point closer than this to the lead's length is taken as the lead's end instead of a new one.
constexpr double kLeadInsertTol = 2e-5;
// Capacity of the work copy of a lead path.
constexpr int kLeadWorkCapacity = 1000;

void swapEntries(CurveList* list, int i, int j) {
  if (i == j) return;
  std::swap(list->curves[i], list->curves[j]);
  std::swap(list->values[i], list->values[j]);
  std::swap(list->keys[i], list->keys[j]);
  std::swap(list->secondValues[i], list->secondValues[j]);
}

// Cuts w after the point at its parameter len (inserted when none lies within the tolerance, its axis
// blended from its neighbours) and lifts every point along its axis by height x (t / len)^2, t its
// parameter. flagInserted: the flag an inserted point gets. False when no point could be placed at
// len: w is then unchanged.
bool cutAndLift(PathPointList* w, double len, double height, bool setFlag, std::uint8_t flagInserted) {
  const int r = pathListInsertAtParam(w, len, kLeadInsertTol);
  if (r == kPathEditFailed) return false;
  const int k = pathListLastInsertIndex();
  if (k < 0) return false;
  if (r == kPathEditDone) {
    if (setFlag) w->flags[k] = flagInserted;
    if (k >= 1 && k + 1 < w->count) pathListBlendAxes(w, k - 1, k + 1, w->params[k + 1] - w->params[k - 1]);
  }
  w->count = k + 1;
  const double h = height / (len * len);
  for (int i = 0; i < w->count; ++i) {
    const double t = w->params[i];
    vec3AddScaled(w->point(i), h * t * t, w->axis(i), w->point(i));
  }
  return true;
}

void reverseByChord(PathPointList* w) {
  pathListReverse(w);
  pathListParamByChord(w);
}

}  // namespace

void curveListReverseEach(CurveList* list) {
  if (!list) return;
  for (int i = 0; i < list->count; ++i) {
    PathPointList* c = list->curves[i].get();
    if (c) reverseByChord(c);
  }
}

void curveListInvertPairs(CurveList* list) {
  if (!list) return;
  const int n = list->count;
  for (int i = 0; i < n / 2; i += 2) {
    swapEntries(list, i, n - 2 - i);
    swapEntries(list, i + 1, n - 1 - i);
  }
}

int levelsSetOrder(CurveList* levels, int climb, int side, int invertStep) {
  int direction = 1;
  if (climb == 0) {
    curveListReverseEach(levels);
    direction = -1;
  }
  if (side < 0) curveListReverseEach(levels);
  if (invertStep != 0) curveListInvertPairs(levels);
  return direction;
}

int pathsAddStartLead(CurveList* paths) {
  if (!paths || paths->count < 1) return 1;
  const CycleParameters& cp = cycleParameters();
  PathPointList* last = paths->curves[paths->count - 1].get();
  if (!last || !last->hasAxes() || last->count < 2) return 1;
  const bool inPlace = cp.entryPathCt > 0;
  PathListPtr copy;
  PathPointList* w = last;
  if (!inPlace) {
    copy.reset(pathListCreate(kLeadWorkCapacity, true));
    if (!copy || pathListCopy(copy.get(), last) != kPathListOk) return -1;
    w = copy.get();
  }
  // The saved order and parameters restore an entry changed in place when no lead comes of it.
  PathListPtr saved;
  if (inPlace) {
    saved.reset(pathListCreate(last->count, true));
    if (!saved || pathListCopy(saved.get(), last) != kPathListOk) return -1;
  }
  reverseByChord(w);
  const double len = std::min(cp.macroSrad, w->params[w->count - 1]);
  if (std::fabs(len) < kMinLeadLength || !cutAndLift(w, len, cp.macroSheight, true, 0)) {
    if (inPlace && pathListCopy(last, saved.get()) != kPathListOk) return -1;
    return 1;
  }
  reverseByChord(w);
  w->flags[0] = 1;
  w->flags[w->count - 1] = 1;
  if (!inPlace && curveListAppendCopy(paths, w) != kCurveListOk) return -1;
  return 1;
}

int pathsAddEndLead(CurveList* paths) {
  if (!paths || paths->count < 1) return 1;
  const CycleParameters& cp = cycleParameters();
  const PathPointList* first = paths->curves[0].get();
  if (!first || !first->hasAxes() || first->count < 2) return 1;
  PathListPtr w(pathListCreate(kLeadWorkCapacity, true));
  if (!w || pathListCopy(w.get(), first) != kPathListOk) return -1;
  const double len = std::min(cp.macroErad, w->params[w->count - 1]);
  if (std::fabs(len) < kMinLeadLength || !cutAndLift(w.get(), len, cp.macroEheight, false, 0)) return 1;
  return curveListInsertCopy(paths, w.get(), 0, 0.0, 0) == kCurveListOk ? 1 : -1;
}

namespace {

// One axis of a path: projected onto the plane x = 0, rotated about X by turn and turned toward `toward` (X or
// -X).
void setPathAxis(PathPointList* p, int i, const double x[3], double turn, const double toward[3], double sideAngle) {
  const Plane plane{0.0, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
  double a[3];
  vec3Copy(a, p->axis(i));
  planeProjectDirection(&plane, a);
  pointRotateAboutAxis(a, nullptr, x, turn);
  double t[3];
  axisRotateTowardsLimited(t, a, toward, sideAngle);
  vec3Copy(p->axis(i), t);
}

// Only projected: without a side there is nothing to rotate about or turn toward (a turn toward the zero vector
// would make the axis zero once the side angle reaches 90 degrees).
void projectPathAxis(PathPointList* p, int i) {
  const Plane plane{0.0, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
  planeProjectDirection(&plane, p->axis(i));
}

double planeDistance(const Plane& plane, const double c[3]) {
  double d[3];
  vec3Sub(c, plane.point, d);
  return std::fabs(vec3Dot(d, plane.normal));
}

// The path's points' mean lies nearer the shroud's level plane than the hub's.
bool nearerShroud(const PathPointList* p, const Plane& hubLevel, const Plane& shroudLevel) {
  if (p->count < 1) return false;
  double c[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < p->count; ++i) vec3AddScaled(c, 1.0 / p->count, p->point(i), c);
  return planeDistance(shroudLevel, c) < planeDistance(hubLevel, c);
}

// Below this many axes in all the paths the team costs more than it takes over.
constexpr long long kParallelAxesFrom = 256;

int setToolAxes(CurveList* paths, double tilt, double sideAngle, int side, int direction, const Plane* hubLevel,
                const Plane* shroudLevel) {
  if (!paths) return 1;
  const double x[3] = {static_cast<double>(side), 0.0, 0.0};
  const double away[3] = {-x[0], 0.0, 0.0};
  const double turn = direction * tilt;
  const auto hasAxes = [&](int c) { return paths->curves[c] && paths->curves[c]->hasAxes(); };
  // The side a path's axes turn toward, from its points: turning the axes leaves them alone.
  const auto towardOf = [&](int c) {
    const PathPointList* p = paths->curves[c].get();
    return side != 0 && hubLevel && shroudLevel && nearerShroud(p, *hubLevel, *shroudLevel) ? away : x;
  };
  const auto setAxis = [&](PathPointList* p, int i, const double* toward) {
    if (side == 0)
      projectPathAxis(p, i);
    else
      setPathAxis(p, i, x, turn, toward, sideAngle);
  };
  long long total = 0;
  for (int c = 0; c < paths->count; ++c)
    if (hasAxes(c)) total += paths->curves[c]->count;
  if (total < kParallelAxesFrom || omp_in_parallel()) {
    for (int c = 0; c < paths->count; ++c) {
      if (!hasAxes(c)) continue;
      PathPointList* p = paths->curves[c].get();
      const double* toward = towardOf(c);
      for (int i = 0; i < p->count; ++i) setAxis(p, i, toward);
    }
    return 1;
  }
  // Each axis turns on its own. Every thread walks the paths alike and shares out each one's points.
#pragma omp parallel
  for (int c = 0; c < paths->count; ++c) {
    if (!hasAxes(c)) continue;
    PathPointList* p = paths->curves[c].get();
    const double* toward = towardOf(c);
#pragma omp for schedule(static)
    for (int i = 0; i < p->count; ++i) setAxis(p, i, toward);
  }
  return 1;
}

}  // namespace

int pathsSetToolAxes(CurveList* paths, double tilt, double sideAngle, int side, int direction) {
  return setToolAxes(paths, tilt, sideAngle, side, direction, nullptr, nullptr);
}

int pathsSetToolAxesBetween(CurveList* paths, double tilt, double sideAngle, int side, int direction,
                            const Plane& hubLevel, const Plane& shroudLevel) {
  return setToolAxes(paths, tilt, sideAngle, side, direction, &hubLevel, &shroudLevel);
}

}  // namespace kx
