/*
 * Splits a path into sections at its flagged points and works on them one section at a time. For
 * sampling, pathSectionSmallestRadius estimates the tightest bend of a section from three-point
 * circles, and chordSampleCount turns that radius into a point count. The counts are taken per
 * path or as the largest over all paths, and pathResampleSegments then rebuilds each section with
 * that many points, or spreads its points evenly when no counts are given. pathsSyncSegmentParams
 * gives every path the first path's section lengths so that the flagged points line up.
 * pathBlendSegmentAxes switches off the shared polar axis blend setting before it blends.
 */
#include "fillet/path_sections.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "fillet/autotrim.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/segment3d.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"
#include "orient/path_section.h"

namespace kx {

namespace {

// The radius step along a section, and the fraction of a short section's length taken instead.
constexpr double kRadiusStep = 1.0;
// Example: a section of length 4 is below this, so its step h is 0.4 instead of 1.
constexpr double kShortSection = 10.0;
constexpr double kShortStepFactor = 0.1;
// Fewest points of a resampled section.
constexpr int kMinSectionPoints = 3;
// Most points a section is given: beyond it a tolerance far below the part's size asks for more memory
// than a path can hold.
constexpr double kMaxSectionPoints = 1000000.0;
// Parameter lengths below this give no direction to spread or resample along.
constexpr double kZeroLength = 1e-12;

// Copies point i with its attributes, and with its axis and flag when src has axes, at the new
// parameter t. False when the append fails.
bool appendFrom(PathPointList* dst, const PathPointList* src, int i, double t) {
  const bool axes = src->hasAxes();
  return pathListAppend(dst, t, src->point(i), src->attrs[i], axes ? src->axis(i) : nullptr,
                        axes ? src->flags[i] : std::uint8_t{0}) >= 0;
}

// Calls fn(a, b, j) for the sections of the path in order; fn returns the section's end index after it
// (b unless it changed the section), or -1 to stop with -1.
template <class Fn>
int forEachSection(PathPointList* path, Fn fn) {
  // Each section starts at the end index fn returned. This matters after a resample, because it
  // changes the point count and later sections shift. The loop stops once a reaches count - 1.
  int a = 0;
  for (int j = 0;; ++j) {
    const int b = pathNextFlagged(a, path);
    if (b < 0) return 1;
    const int end = fn(a, b, j);
    if (end < 0) return -1;
    a = end;
  }
}

}  // namespace

int pathCursorPointAndAxis(const PathPointList* path, PathParamCursor& cursor, double t, double* point, double* axis) {
  const int i = cursor.pointAt(t, point);
  if (i < 0) return -1;
  if (!path->hasAxes()) return i;
  // The last point has no next axis to blend toward, so its own axis is used.
  if (i + 1 >= path->count) {
    vec3Copy(axis, path->axis(i));
    return i;
  }
  const double t0 = path->params[i], t1 = path->params[i + 1];
  const double u = std::fabs(t1 - t0) < kGeomTol ? 0.0 : (t - t0) / (t1 - t0);
  // The dot product is clamped to 1 because rounding can push it just above that for nearly equal
  // axes, which would break the acos.
  const double theta = safeAcos(std::min(vec3Dot(path->axis(i), path->axis(i + 1)), 1.0));
  axisRotateTowards(axis, path->axis(i), path->axis(i + 1), theta * u);
  return i;
}

int pathNextFlagged(int start, const PathPointList* path) {
  // Example: with 10 points flagged at 3 and 7, starting from 0 gives 3, then 7, then 9, then -1.
  // A flag on the last point is never read.
  if (!path || start < 0 || start >= path->count - 1) return -1;
  if (path->flags)
    for (int i = start + 1; i < path->count - 1; ++i)
      if (path->flags[i] != 0) return i;
  return path->count - 1;
}

int pathSectionSmallestRadius(const PathPointList* path, int a, int b, double* length, double* radius) {
  if (!path || !length || !radius || a < 0 || b >= path->count || b <= a) return 0;
  // The copy has no axes and default attributes, and its chord parameters start from 0 at point a.
  PathListPtr section(pathListAlloc(b - a + 1, false));
  if (!section) return -1;
  for (int i = a; i <= b; ++i) section->points[i - a] = path->points[i];
  for (int i = 0; i <= b - a; ++i) section->attrs[i] = PointAttr{};
  section->count = b - a + 1;
  pathListParamByChord(section.get());
  const double total = section->params[section->count - 1];
  const double h = total < kShortSection ? kShortStepFactor * total : kRadiusStep;
  PathParamCursor before(section.get()), after(section.get());
  bool found = false;
  double smallest = std::numeric_limits<double>::infinity();
  for (int i = 0; i < section->count; ++i) {
    const double t = section->params[i];
    double pa[3], pb[3], foot[3];
    // The cursor fails beyond the list's ends, so points within h of either end give no radius.
    if (before.pointAt(t - h, pa) < 0 || after.pointAt(t + h, pb) < 0) continue;
    found = true;
    const double c = segmentNearestPoint(pa, pb, section->point(i), foot);
    // Three points on a line: no finite radius.
    if (!(c > 0.0)) continue;
    // This is the circle from sagitta c over a half-chord taken as h. Example: h = 1 and c = 0.1
    // give (0.01 + 1) / 0.2 = 5.05.
    smallest = std::min(smallest, 0.5 * (c * c + h * h) / c);
  }
  if (!found) return 0;
  *length = total;
  *radius = smallest;
  return 1;
}

int chordSampleCount(double length, double radius, double tolerance) {
  if (!(tolerance > 0.0) || !(length >= 0.0)) return 0;
  // A bend tighter than half the tolerance has no chord of that sagitta: steps of the tolerance.
  const double r = radius < 0.5 * tolerance ? tolerance : radius;
  // This is the half-length of a chord with sagitta t on radius r. Example: r = 5 and t = 0.01
  // give a step of about 0.316, so L = 20 needs trunc(63.28) + 1 = 64 points. An infinite r gives
  // a count of 1.
  const double step = std::sqrt(2.0 * r * tolerance - tolerance * tolerance);
  const double n = std::trunc(length / step) + 1.0;
  return static_cast<int>(std::min(n, kMaxSectionPoints));
}

int pathSegmentSampleCount(const PathPointList* path, int a, int b, double tolerance) {
  if (!path || a < 0 || b >= path->count || b - a < 2 || !(tolerance > 0.0)) return 0;
  double length = 0.0, radius = 0.0;
  const int found = pathSectionSmallestRadius(path, a, b, &length, &radius);
  if (found < 0) return -1;
  // A straight section gives 0 here, and pathSegmentResample still puts 3 points on it.
  if (found == 0 || std::isinf(radius)) return 0;
  return chordSampleCount(length, radius, tolerance);
}

int pathSegmentSampleCounts(int counts[kPathSampleSections], const PathPointList* path, double tolerance) {
  std::fill(counts, counts + kPathSampleSections, 0);
  if (!path) return 1;
  int a = 0;
  // Sections beyond the fourth get no count, and counts past the last section stay 0.
  for (int j = 0; j < kPathSampleSections; ++j) {
    const int b = pathNextFlagged(a, path);
    if (b < 0) break;
    counts[j] = pathSegmentSampleCount(path, a, b, tolerance);
    if (counts[j] < 0) return -1;
    a = b;
  }
  return 1;
}

int pathsSegmentSampleCountsMax(int counts[kPathSampleSections], const CurveList* paths, double tolerance) {
  std::fill(counts, counts + kPathSampleSections, 0);
  if (!paths) return 1;
  for (int k = 0; k < paths->count; ++k) {
    int own[kPathSampleSections];
    if (pathSegmentSampleCounts(own, paths->curves[k].get(), tolerance) < 0) return -1;
    for (int j = 0; j < kPathSampleSections; ++j) counts[j] = std::max(counts[j], own[j]);
  }
  return 1;
}

void pathSegmentSpreadEven(PathPointList* path, int a, int b) {
  if (!path || a < 0 || b >= path->count || b - a < 2) return;
  const double t0 = path->params[a], t1 = path->params[b];
  if (std::fabs(t1 - t0) < kZeroLength) return;
  const int k = b - a;
  // All new positions are computed before any is written. The cursor reads the path itself, so
  // writing in place would make later samples read moved points.
  std::vector<double> moved(6 * static_cast<std::size_t>(k - 1));
  PathParamCursor cursor(path);
  for (int j = 1; j < k; ++j) {
    double* p = &moved[6 * static_cast<std::size_t>(j - 1)];
    p[3] = 0.0;
    p[4] = 0.0;
    p[5] = 1.0;
    // Example: with a = 0, b = 4 and parameters from 0 to 8, the inner points go to parameters 2,
    // 4 and 6.
    pathCursorPointAndAxis(path, cursor, t0 + (t1 - t0) * j / k, p, p + 3);
  }
  for (int j = 1; j < k; ++j) {
    const double* p = &moved[6 * static_cast<std::size_t>(j - 1)];
    vec3Copy(path->point(a + j), p);
    path->params[a + j] = t0 + (t1 - t0) * j / k;
    if (path->hasAxes()) vec3Copy(path->axis(a + j), p + 3);
  }
}

int pathSegmentResample(PathPointList* path, int a, int b, int n) {
  if (!path || a < 0 || b >= path->count || b <= a) return b;
  const double t0 = path->params[a], t1 = path->params[b];
  if (std::fabs(t1 - t0) < kZeroLength) return b;
  // At least 3 points, so a section with a count of 0 or 1 keeps one inner point besides its ends.
  const int m = std::max(n, kMinSectionPoints);
  PathListPtr source(pathListAlloc(m, path->hasAxes()));
  if (!source || !appendFrom(source.get(), path, a, t0)) return -1;
  PathParamCursor cursor(path);
  // Inner points get 0 as the first attribute field and the kind of point a.
  const PointAttr inner{0, path->attrs[a].kind};
  for (int j = 1; j < m - 1; ++j) {
    const double t = t0 + (t1 - t0) * j / (m - 1);
    double p[3], axis[3] = {0.0, 0.0, 1.0};
    // A sample the cursor cannot place is skipped, so the section gets fewer points.
    if (pathCursorPointAndAxis(path, cursor, t, p, axis) < 0) continue;
    if (pathListAppend(source.get(), t, p, inner, axis, 0) < 0) return -1;
  }
  if (!appendFrom(source.get(), path, b, t1)) return -1;
  if (pathReplaceSection(path, a, b, source.get()) < 0) return -1;
  // Example: with a = 5 and 10 points in the source, the section now ends at index 14.
  return a + source->count - 1;
}

int pathResampleSegments(PathPointList* path, const int* counts) {
  if (!path) return 1;
  try {
    return forEachSection(path, [&](int a, int b, int j) {
      if (!counts) {
        pathSegmentSpreadEven(path, a, b);
        return b;
      }
      // Returning b leaves sections after the fourth untouched.
      return j < kPathSampleSections ? pathSegmentResample(path, a, b, counts[j]) : b;
    });
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

void pathBlendSegmentAxes(PathPointList* path) {
  // This runs even for a null path or a path without axes, before they return.
  setAxisBlendPolar(0);
  if (!path || !path->hasAxes()) return;
  forEachSection(path, [&](int a, int b, int) {
    pathListBlendAxes(path, a, b, path->params[b] - path->params[a]);
    return b;
  });
}

int pathsSyncSegmentParams(CurveList* paths) {
  if (!paths || paths->count < 1) return 1;
  try {
    std::vector<double> lengths;
    PathPointList* first = paths->curves[0].get();
    pathListParamByChord(first);
    forEachSection(first, [&](int a, int b, int) {
      lengths.push_back(first->params[b] - first->params[a]);
      return b;
    });
    for (int k = 1; k < paths->count; ++k) {
      PathPointList* path = paths->curves[k].get();
      pathListParamByChord(path);
      // The chord parameter of the section's first point, overwritten by the section before.
      double chordStart = 0.0;
      forEachSection(path, [&](int a, int b, int j) {
        const double chordEnd = path->params[b];
        const double span = chordEnd - chordStart;
        // Example: the first path's lengths are 10 and 5, and this path's chord parameters at its
        // flags are 0, 4 and 12. Section 0 scales 0..4 onto 0..10. Section 1 maps chord 4..12 onto
        // 10..15.
        const double want = static_cast<std::size_t>(j) < lengths.size() ? lengths[static_cast<std::size_t>(j)] : span;
        const double start = path->params[a];
        for (int i = a + 1; i <= b; ++i) {
          const double u =
              span > kZeroLength ? (path->params[i] - chordStart) / span : static_cast<double>(i - a) / (b - a);
          path->params[i] = start + u * want;
        }
        chordStart = chordEnd;
        return b;
      });
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace kx
