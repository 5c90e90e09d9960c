/*
 * Appends, cuts and samples a PathPointList by plan length, the x-y distance given by distance2D,
 * while each point keeps its axis, flag and attribute. Parameters hold accumulated plan length:
 * pathAppendRange and pathAppendReverse continue it from the list's last point, and
 * pathTruncateAtLength cuts on it. The two wrapped lookups bring s into one lap of the total and
 * interpolate inside the segment reached, while pathPointBackAtLength neither wraps nor counts
 * segments shorter than kGeomTol. A list without axes gives the z axis and flag 0.
 */
#include "macro/ramp_walk.h"

#include <array>
#include <cmath>

#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"

namespace kx {

// The copies are taken first because the append may move dst's arrays when dst and src are one list.
int pathAppendPoint(PathPointList* dst, const PathPointList* src, int i, double s) {
  const std::array<double, 3> p = src->points[i];
  std::array<double, 3> axis = {0.0, 0.0, 1.0};
  std::uint8_t flag = 0;
  if (src->hasAxes()) {
    axis = src->axes[i];
    flag = src->flags[i];
  }
  return pathListAppend(dst, s, p.data(), src->attrs[i], axis.data(), flag);
}

namespace {

void interpolate(const double* a, const double* b, double f, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] + f * (b[k] - a[k]);
}

}  // namespace

int pathAppendReverse(PathPointList* list, double* s) {
  // The start index is read once, and appends only add higher indices, so i and i + 1 stay
  // original points. Example: A, B, C with |AB| 3, |BC| 4 and *s 10 append B at 14, then A at 17.
  for (int i = list->count - 2; i >= 0; --i) {
    *s += distance2D(list->point(i), list->point(i + 1));
    if (pathAppendPoint(list, list, i, *s) < 0) return -1;
  }
  return 1;
}

void pathTruncateAtLength(PathPointList* list, double s) {
  for (int i = 0; i < list->count; ++i) {
    // The negation also passes over a NaN parameter, since a comparison with NaN is false.
    if (!(list->params[i] > s)) continue;
    if (i > 0) {
      const double d = distance2D(list->point(i - 1), list->point(i));
      // The fraction comes from plan distance but is applied in 3D, so z is interpolated too.
      // Example: previous parameter 2, plan length 4, s 3 give f 0.25.
      const double f = d < kGeomTol ? 0.0 : (s - list->params[i - 1]) / d;
      double q[3];
      interpolate(list->point(i - 1), list->point(i), f, q);
      vec3Copy(list->point(i), q);
    }
    // When the very first parameter already exceeds s, that point keeps its position and the list
    // becomes one point.
    list->params[i] = s;
    list->count = i + 1;
    return;
  }
}

namespace {

double planLength(const PathPointList* list) {
  double total = 0.0;
  for (int i = 1; i < list->count; ++i) total += distance2D(list->point(i - 1), list->point(i));
  return total;
}

// s brought into [0, total).
bool wrapLength(const PathPointList* list, double& s, double& total) {
  total = planLength(list);
  if (total < kGeomTol || !std::isfinite(s)) return false;
  // trunc keeps the sign, so a negative s needs the next line. Total 10: s 23 becomes 3, and s -3
  // stays -3 here, then 7.
  s -= total * std::trunc(s / total);
  if (s < 0.0) s += total;
  return true;
}

}  // namespace

int pathPointAtLengthFromEnd(const PathPointList* list, double s, double* out) {
  double total;
  if (!list || !wrapLength(list, s, total)) return 0;
  double walked = 0.0;
  for (int j = list->count - 1; j >= 1; --j) {
    const double d = distance2D(list->point(j - 1), list->point(j));
    if (walked + d >= s) {
      interpolate(list->point(j), list->point(j - 1), d < kGeomTol ? 0.0 : (s - walked) / d, out);
      return 1;
    }
    walked += d;
  }
  vec3Copy(out, list->point(0));
  return 1;
}

int pathPointAtLengthFromStart(const PathPointList* list, double s, double* out) {
  double total;
  if (!list || !wrapLength(list, s, total)) return 0;
  double walked = 0.0;
  for (int j = 1; j < list->count; ++j) {
    const double d = distance2D(list->point(j - 1), list->point(j));
    if (walked + d >= s) {
      interpolate(list->point(j - 1), list->point(j), d < kGeomTol ? 0.0 : (s - walked) / d, out);
      return 1;
    }
    walked += d;
  }
  vec3Copy(out, list->point(list->count - 1));
  return 1;
}

int segmentPointAtDistance(const double* a, const double* b, double d, double* out) {
  const double len = vec3Distance(a, b);
  // A d above |b - a| gives f above 1, a point beyond b.
  if (len < kGeomTol || d < 0.0) return 0;
  interpolate(a, b, d / len, out);
  return 1;
}

int axisTurnAlongSegment(const double* a, const double* b, double d, const double* next, double* axis) {
  const double len = vec3Distance(a, b);
  if (len < kGeomTol || d < 0.0) return 0;
  // Unit axes can give a dot product a rounding step beyond +-1.
  const double angle = safeAcos(vec3Dot(axis, next));
  double turned[3];
  // The turn is a share of the whole angle, e.g. 30 degrees over length 10 with d 5 turns 15
  // degrees.
  axisRotateTowards(turned, axis, next, angle * d / len);
  vec3Copy(axis, turned);
  return 1;
}

int pathAppendRange(PathPointList* list, const PathPointList* pass, int from, int to) {
  if (from < 0 || to >= pass->count) return -1;
  for (int i = from; i <= to; ++i) {
    double s = 0.0;
    if (list->count > 0) {
      const double d = distance2D(list->point(list->count - 1), pass->point(i));
      // A skipped point adds no length, so later parameters continue from the kept point.
      if (d < kGeomTol) continue;
      s = list->params[list->count - 1] + d;
    }
    if (pathAppendPoint(list, pass, i, s) < 0) return -1;
  }
  return 1;
}

int pathPointBackAtLength(const PathPointList* list, double s, double* out) {
  double walked = 0.0;
  for (int j = list->count - 1; j >= 1; --j) {
    const double d = distance2D(list->point(j - 1), list->point(j));
    // Skipping short segments keeps the division below away from near-zero lengths.
    if (d < kGeomTol) continue;
    if (walked + d >= s) {
      // An s of zero or less lands on the list's last point.
      const double f = s <= walked ? 0.0 : (s - walked) / d;
      interpolate(list->point(j), list->point(j - 1), f, out);
      return j - 1;
    }
    walked += d;
  }
  return -1;
}

double pathPlanLengthNoGaps(const PathPointList* list) {
  double total = 0.0;
  for (int i = 1; i < list->count; ++i) {
    // With points A, G, B where G is a gap, both segments are left out.
    if (list->attrs[i - 1].kind == kKindGap || list->attrs[i].kind == kKindGap) continue;
    total += distance2D(list->point(i - 1), list->point(i));
  }
  return total;
}

}  // namespace kx
