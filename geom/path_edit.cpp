#include "geom/path_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"

namespace kx {

namespace {
// A height step above this counts as rising in the height filter.
constexpr double kRiseTol = kGeomTol;
// Rising stretches that climb less than this, and runs shorter than this, are not kept apart.
constexpr double kRemnantLength = 1.0;
constexpr double kDefaultAxis[3] = {0.0, 0.0, 1.0};
constexpr std::uint8_t kCodeInterpolated = 1;
constexpr std::uint8_t kCodeNoDensify = 11;
constexpr std::uint8_t kFlagInterpolated = 1;

// Last-insert index of pathListInsertAtParam. Per thread: its reader is the caller that just
// inserted, so callers working on their own lists in parallel never see each other's index.
struct PathEditState {
  int lastInsertIndex = -1;
};
PathEditState& pathEditState() {
  thread_local PathEditState state;
  return state;
}

std::uint8_t kindAt(const PathPointList* list, int i) { return list->attrs[i].kind; }

void filterMonotone(PathPointList* list) {
  const int n = list->count;
  for (int i = 0; i < n;) {
    if (kindAt(list, i) == kKindGap) {
      ++i;
      continue;
    }
    double top = list->point(i)[2];
    for (; i < n && kindAt(list, i) != kKindGap; ++i) {
      double& z = list->point(i)[2];
      if (z < top)
        z = top;
      else
        top = z;
    }
  }
  int live = 0;
  while (live < n && (kindAt(list, live) == kKindGap || kindAt(list, live) == kKindRemoved)) ++live;
  int gap = live + 1;
  while (gap < n && kindAt(list, gap) != kKindGap) ++gap;
  for (int i = gap + 1; i < n; ++i) list->attrs[i].kind = kKindGap;
}

void filterIsolated(PathPointList* list) {
  const int n = list->count;
  auto z = [list](int i) { return list->point(i)[2]; };
  // Isolated points become gaps, points before a rise are marked; the counter is not reset
  // by gaps.
  int c = 0;
  for (int i = 0; i < n; ++i) {
    if (kindAt(list, i) == kKindGap) continue;
    ++c;
    const bool endsRun = i == n - 1 || kindAt(list, i + 1) == kKindGap;
    if (endsRun && c == 1) {
      list->attrs[i].kind = kKindGap;
      c = 0;
    } else if (i < n - 1 && z(i + 1) > z(i) + kRiseTol) {
      list->attrs[i].kind = kKindFilterMark;
      c = 0;
    }
  }
  // Rising stretches after the first point that climb little are kept after all.
  for (int i = 0; i < n;) {
    if (kindAt(list, i) != kKindFilterMark) {
      ++i;
      continue;
    }
    const int first = i;
    int end = first;
    while (end < n && kindAt(list, end) == kKindFilterMark) ++end;
    if (first >= 1) {
      double total = 0.0;
      for (int j = first; j <= end && j < n - 1; ++j) total += std::fabs(z(j) - z(j - 1));
      if (total < kRemnantLength)
        for (int j = first; j < end && j < n - 1; ++j) list->attrs[j].kind = kKindNormal;
    }
    i = end + 1;
  }
  // Short remnants between gaps and rises go too.
  for (int i = 0; i < n;) {
    const std::uint8_t k = kindAt(list, i);
    if (k == kKindGap || k == kKindFilterMark) {
      ++i;
      continue;
    }
    const int first = i;
    double length = 0.0;
    ++i;
    for (; i < n && kindAt(list, i) != kKindGap && kindAt(list, i) != kKindFilterMark; ++i)
      length += vec3Distance(list->point(i - 1), list->point(i));
    if (length < kRemnantLength)
      for (int j = first; j < i; ++j) list->attrs[j].kind = kKindFilterMark;
    ++i;
  }
  for (int i = 0; i < n; ++i)
    if (kindAt(list, i) == kKindFilterMark) list->attrs[i].kind = kKindGap;
}

// One point to be inserted by densifying.
struct NewPoint {
  double t;
  double p[3];
  double axis[3];
  PointAttr attr;
};

// The points densifying puts between points i - 1 and i, computed from the two end points as
// they are before anything is inserted. Calls emit(NewPoint) for each, in order; the result is
// m - 1 (0 for a skipped segment), or -1 when the count does not fit an int.
template <class Emit>
std::int64_t segmentPoints(const PathPointList* list, int i, double step, bool withAxes, Emit emit) {
  const PointAttr a0 = list->attrs[i - 1], a1 = list->attrs[i];
  if (a0.kind == kKindGap || a1.kind == kKindGap) return 0;
  std::uint8_t kind = (a0.kind == kKindHolderHit || a1.kind == kKindHolderHit) ? kKindHolderHit : kKindNormal;
  if (!withAxes) {
    if (a1.code == kCodeNoDensify && a0.code != kCodeNoDensify) return 0;
    if (a1.kind == kKindProtected) kind = kKindProtected;
  }
  // Copies: inserting the new points moves the list's own.
  double p0[3], p1[3], ax0[3], ax1[3];
  vec3Copy(p0, list->point(i - 1));
  vec3Copy(p1, list->point(i));
  const double d = vec3Distance(p0, p1);
  if (!(d >= step + kGeomTol)) return 0;
  const double m = std::trunc(d / step) + 1.0;
  if (m < 2.0) return 0;
  if (m > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return kPathEditFailed;
  const std::int64_t count = static_cast<std::int64_t>(m);
  const double h = d / m;
  const double t0 = list->params[i - 1], t1 = list->params[i];
  double theta = 0.0;
  const bool turn = withAxes && list->hasAxes();
  if (turn) {
    vec3Copy(ax0, list->axis(i - 1));
    vec3Copy(ax1, list->axis(i));
    theta = safeAcos(std::min(vec3Dot(ax0, ax1), 1.0));
  }
  for (std::int64_t k = 1; k < count; ++k) {
    const double u = static_cast<double>(k) * h / d;
    NewPoint np;
    np.t = t0 * (1.0 - u) + t1 * u;
    vec3LinearCombination(1.0 - u, p0, u, p1, np.p);
    vec3Copy(np.axis, kDefaultAxis);
    if (turn) axisRotateTowards(np.axis, ax0, ax1, u * theta);
    np.attr = PointAttr{kCodeInterpolated, kind};
    if (!emit(np)) return kPathEditFailed;
  }
  return count - 1;
}

// Capacity the list reaches when grown by half, one point at a time, to hold `needed`.
std::int64_t grownCapacity(std::int64_t capacity, std::int64_t needed) {
  while (capacity < needed) capacity = std::max(capacity * 3 / 2, capacity + 1);
  return capacity;
}

// Densifying by insertion one point at a time. Taken when a new point would not land right
// after its predecessor (spacing within the parameter tolerance), where the insertion rule
// decides the order.
int densifyByInsertion(PathPointList* list, double step, bool withAxes) {
  for (int i = 1; i < list->count; ++i) {
    int last = -1;
    const std::int64_t made = segmentPoints(list, i, step, withAxes, [&](const NewPoint& np) {
      last = pathListInsertByParam(list, np.t, np.p, np.attr, np.axis, kFlagInterpolated);
      return last >= 0;
    });
    if (made < 0) return kPathEditFailed;
    if (made > 0) i = last;
  }
  return kPathEditDone;
}

int densify(PathPointList* list, double step, bool withAxes) {
  if (std::fabs(step) < kGeomTol) return kPathEditNothing;
  pathListParamByChord(list);
  const int n = list->count;
  if (n < 2) return kPathEditDone;
  // First pass: count the new points and check that each lands right after its predecessor,
  // as insertion by parameter would place it; then the list is rebuilt in one pass.
  std::int64_t added = 0;
  bool inOrder = true;
  for (int i = 1; i < n && inOrder; ++i) {
    double prev = list->params[i - 1];
    const double next = list->params[i];
    const std::int64_t made = segmentPoints(list, i, step, withAxes, [&](const NewPoint& np) {
      inOrder = inOrder && prev < np.t - kGeomTol && !(next < np.t - kGeomTol);
      prev = np.t;
      return true;
    });
    if (made < 0) return kPathEditFailed;
    added += made;
  }
  if (!inOrder) return densifyByInsertion(list, step, withAxes);
  if (added == 0) return kPathEditDone;
  const std::int64_t total = n + added;
  if (total > std::numeric_limits<std::int32_t>::max()) return kPathEditFailed;
  const std::int64_t cap = grownCapacity(list->capacity, total);
  PathListPtr out(pathListAlloc(static_cast<int>(cap), list->hasAxes()));
  if (!out || out->hasAxes() != list->hasAxes()) return kPathEditFailed;
  const bool axes = list->hasAxes();
  int w = 0;
  auto copyOld = [&](int i) {
    out->params[w] = list->params[i];
    out->attrs[w] = list->attrs[i];
    out->points[w] = list->points[i];
    if (axes) {
      out->axes[w] = list->axes[i];
      out->flags[w] = list->flags[i];
    }
    ++w;
  };
  copyOld(0);
  for (int i = 1; i < n; ++i) {
    segmentPoints(list, i, step, withAxes, [&](const NewPoint& np) {
      out->params[w] = np.t;
      out->attrs[w] = np.attr;
      out->points[w] = {np.p[0], np.p[1], np.p[2]};
      if (axes) {
        out->axes[w] = {np.axis[0], np.axis[1], np.axis[2]};
        out->flags[w] = kFlagInterpolated;
      }
      ++w;
      return true;
    });
    copyOld(i);
  }
  list->points.swap(out->points);
  list->axes.swap(out->axes);
  list->flags.swap(out->flags);
  list->params.swap(out->params);
  list->attrs.swap(out->attrs);
  list->capacity = static_cast<std::int32_t>(cap);
  list->count = w;
  return kPathEditDone;
}
}  // namespace

void pathListFilterByHeight(PathPointList* list, int mode) {
  if (!list) return;
  if (mode == 2) filterMonotone(list);
  if (mode == 3) filterIsolated(list);
}

int pathListInsertAtParam(PathPointList* list, double t, double tol) {
  int& last = pathEditState().lastInsertIndex;
  last = -1;
  if (!list || list->count < 2) return kPathEditFailed;
  const int n = list->count;
  const bool desc = list->params[n - 1] - list->params[0] < 0.0;
  int i = 1;
  for (; i < n; ++i) {
    const double p = list->params[i];
    if (desc ? p < t - kGeomTol : p > t - kGeomTol) break;
  }
  if (i == n) return kPathEditFailed;
  const double t0 = list->params[i - 1], t1 = list->params[i];
  if (std::fabs(t1 - t0) < kGeomTol) return kPathEditFailed;
  if (std::fabs(t - t0) < tol) {
    last = i - 1;
    return kPathEditNothing;
  }
  if (std::fabs(t1 - t) < tol) {
    last = i;
    return kPathEditNothing;
  }
  const double u = (t - t0) / (t1 - t0);
  // Before the first point: the segment search lands on the first segment, but a point there
  // would be extrapolated off the path.
  if (u * std::fabs(t1 - t0) < -kGeomTol) return kPathEditFailed;
  double p[3];
  vec3LinearCombination(1.0 - u, list->point(i - 1), u, list->point(i), p);
  const PointAttr attr{kCodeInterpolated, list->attrs[0].kind};
  const int at = pathListInsertByParam(list, t, p, attr, kDefaultAxis, kFlagInterpolated);
  if (at < 0) return kPathEditFailed;
  last = at;
  return kPathEditDone;
}

int pathListLastInsertIndex() { return pathEditState().lastInsertIndex; }

int pathListDensify(PathPointList* list, double step) { return densify(list, step, false); }

int pathListDensifyWithAxes(PathPointList* list, double step) { return densify(list, step, true); }

int pathListAxisAtParam(const PathPointList* list, double t, double* outPoint, double* outAxis) {
  if (!list || !list->hasAxes()) return kPathEditFailed;
  const int i = pathListPointAtParam(list, t, outPoint);
  if (i < 0) return kPathEditFailed;
  pathListAxisOnSegment(list, i, t, outAxis);
  return kPathEditDone;
}

void pathListAxisOnSegment(const PathPointList* list, int i, double t, double* outAxis) {
  if (i + 1 >= list->count) {
    vec3Copy(outAxis, list->axis(i));
    return;
  }
  const double t0 = list->params[i], t1 = list->params[i + 1];
  // Parameters closer than the tolerance make one place: no division by their difference.
  const double u = std::fabs(t1 - t0) < kGeomTol ? 0.0 : (t - t0) / (t1 - t0);
  const double* a = list->axis(i);
  const double* b = list->axis(i + 1);
  const double theta = safeAcos(std::min(vec3Dot(a, b), 1.0));
  axisRotateTowards(outAxis, a, b, theta * u);
}

}  // namespace kx
