// Sections of closed paths: point counts for a chord tolerance checked against the chord error of
// circles of known radius, the resampling and spreading of sections, and parameters in step across paths.
#include "fillet/path_sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/segment3d.h"
#include "geom/vec3.h"

namespace kx {
namespace {

// A closed circle of radius r in the plane z = 0 with n points (the last repeating the first), axes
// (0, 0, 1), chord-length parameters, points flagged at the given indices and at both ends.
PathListPtr circlePath(double r, int n, const std::vector<int>& flagged) {
  PathListPtr path(pathListCreate(n + 1, true));
  double t = 0.0, prev[3] = {r, 0.0, 0.0};
  const double up[3] = {0.0, 0.0, 1.0};
  for (int i = 0; i <= n; ++i) {
    const double a = 2.0 * std::numbers::pi * (i % n) / n;
    const double p[3] = {r * std::cos(a), r * std::sin(a), 0.0};
    t += vec3Distance(prev, p);
    vec3Copy(prev, p);
    const bool flag = i == 0 || i == n || std::find(flagged.begin(), flagged.end(), i) != flagged.end();
    pathListAppend(path.get(), t, p, PointAttr{}, up, flag ? 1 : 0);
  }
  return path;
}

// Distance from p to the polyline of the path's points a .. b.
double distanceToPoints(const PathPointList& path, int a, int b, const double* p) {
  double best = std::numeric_limits<double>::infinity();
  for (int i = a; i < b; ++i) {
    double foot[3];
    best = std::min(best, segmentNearestPoint(path.point(i), path.point(i + 1), p, foot));
  }
  return best;
}

std::vector<int> flaggedIndices(const PathPointList& path) {
  std::vector<int> out;
  for (int i = 0; i < path.count; ++i)
    if (path.flags[i] != 0) out.push_back(i);
  return out;
}

struct CircleCase {
  const char* name;
  double radius;
  double tolerance;
};

// Resampled with its own counts, every original point of a section lies within the tolerance of the new
// chords; the counts stay within twice the closed-form need (half-chord steps of sagitta t on radius R).
TEST(PathSections, ResampledCirclesStayWithinTheTolerance) {
  const CircleCase cases[] = {{"radius 5, tolerance 0.01", 5.0, 0.01},
                              {"radius 5, tolerance 0.1", 5.0, 0.1},
                              {"radius 50, tolerance 0.01", 50.0, 0.01},
                              {"radius 50, tolerance 0.2", 50.0, 0.2}};
  for (const CircleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = 4000;
    PathListPtr original = circlePath(c.radius, n, {500, 1700, 3100});
    PathListPtr path = circlePath(c.radius, n, {500, 1700, 3100});
    int counts[kPathSampleSections];
    ASSERT_EQ(pathSegmentSampleCounts(counts, path.get(), c.tolerance), 1);
    const std::vector<int> before = flaggedIndices(*original);
    ASSERT_EQ(before.size(), 5u);
    for (int j = 0; j < 4; ++j) {
      const double length = original->params[before[j + 1]] - original->params[before[j]];
      const double need = length / std::sqrt(2.0 * c.radius * c.tolerance - c.tolerance * c.tolerance) + 1.0;
      EXPECT_GT(counts[j], 2) << j;
      EXPECT_LE(counts[j], 2.0 * need) << j;
    }
    ASSERT_EQ(pathResampleSegments(path.get(), counts), 1);
    const std::vector<int> after = flaggedIndices(*path);
    ASSERT_EQ(after.size(), 5u);
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(after[j + 1] - after[j] + 1, std::max(counts[j], 3)) << j;
      EXPECT_EQ(vec3Distance(path->point(after[j]), original->point(before[j])), 0.0) << j;
      for (int i = before[j]; i <= before[j + 1]; ++i)
        ASSERT_LE(distanceToPoints(*path, after[j], after[j + 1], original->point(i)), c.tolerance)
            << "section " << j << " point " << i;
    }
  }
}

// Two legs meeting at an angle of about 6 degrees: a bend far tighter than half the tolerance still gets
// a finite count, at most the section's length over the tolerance.
TEST(PathSections, BendTighterThanHalfTheToleranceGivesAFiniteCount) {
  PathListPtr path(pathListCreate(64, true));
  for (int i = 0; i <= 40; ++i) {
    const double s = i <= 20 ? i * 0.5 : (40 - i) * 0.5;
    const double p[3] = {s, i <= 20 ? 0.0 : 0.1 * s, 0.0};
    pathListAppend(path.get(), i, p, PointAttr{}, nullptr, 0);
  }
  pathListParamByChord(path.get());
  const double length = path->params[path->count - 1];
  const double tolerance = 4.0;
  const int count = pathSegmentSampleCount(path.get(), 0, path->count - 1, tolerance);
  EXPECT_GT(count, 0);
  EXPECT_LE(count, length / tolerance + 1.0);
  EXPECT_EQ(pathSegmentSampleCount(path.get(), 0, path->count - 1, 0.0), 0);
}

// Spreading keeps the count and moves the inner points of a straight section to even steps along it.
TEST(PathSections, SpreadEvenOnAStraightSection) {
  PathListPtr path(pathListCreate(8, true));
  const double xs[] = {0.0, 0.1, 0.3, 2.5, 2.9, 6.0};
  for (double x : xs) {
    const double p[3] = {x, 2.0 * x, 0.0};
    pathListAppend(path.get(), x, p, PointAttr{}, nullptr, 0);
  }
  pathSegmentSpreadEven(path.get(), 0, 5);
  ASSERT_EQ(path->count, 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(path->params[i], 1.2 * i, 1e-12) << i;
    EXPECT_NEAR(path->point(i)[0], 1.2 * i, 1e-12) << i;
    EXPECT_NEAR(path->point(i)[1], 2.4 * i, 1e-12) << i;
  }
}

// Blending switches the polar blend off for the process and turns the axes of each section between its
// ends.
TEST(PathSections, BlendTurnsTheAxesBetweenTheFlaggedPoints) {
  PathListPtr path = circlePath(10.0, 400, {100, 200, 300});
  const double tilted[3] = {0.0, std::sin(0.6), std::cos(0.6)};
  vec3Copy(path->axis(200), tilted);
  pathBlendSegmentAxes(path.get());
  EXPECT_EQ(pathListState().axisBlendPolar, 0);
  pathListState().axisBlendPolar = 1;
  for (int i = 100; i <= 300; ++i) {
    const double expected = i <= 200 ? 0.6 * (i - 100) / 100.0 : 0.6 * (300 - i) / 100.0;
    EXPECT_NEAR(safeAcos(path->axis(i)[2]), expected, 1e-9) << i;
    EXPECT_NEAR(vec3Length(path->axis(i)), 1.0, 1e-12) << i;
  }
}

// Three paths of 151 sections each with their own point spacing: afterwards their flagged points have the
// first path's parameters, and every path's parameters rise.
TEST(PathSections, SyncGivesEveryPathTheFirstPathsSectionParameters) {
  constexpr int kSections = 151;
  CurveListPtr paths(curveListCreate(3));
  for (int k = 0; k < 3; ++k) {
    const int perSection = 2 + k;
    PathListPtr path(pathListCreate(kSections * perSection + 1, true));
    for (int i = 0; i <= kSections * perSection; ++i) {
      // Uneven steps that differ per path and per section.
      const double x = i + 0.3 * std::sin(0.7 * i + k);
      const double p[3] = {x, (k + 1) * std::cos(0.05 * i), 0.0};
      pathListAppend(path.get(), 0.0, p, PointAttr{}, nullptr, i % perSection == 0 ? 1 : 0);
    }
    curveListAppendCopy(paths.get(), path.get());
  }
  ASSERT_EQ(pathsSyncSegmentParams(paths.get()), 1);
  const std::vector<int> first = flaggedIndices(*paths->curves[0]);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(kSections + 1));
  for (int k = 1; k < 3; ++k) {
    const PathPointList& path = *paths->curves[k];
    const std::vector<int> own = flaggedIndices(path);
    ASSERT_EQ(own.size(), first.size());
    for (std::size_t j = 0; j < own.size(); ++j)
      EXPECT_NEAR(path.params[own[j]], paths->curves[0]->params[first[j]], 1e-9) << "path " << k << " flag " << j;
    for (int i = 1; i < path.count; ++i) EXPECT_GT(path.params[i], path.params[i - 1]) << "path " << k << " " << i;
  }
}

TEST(PathSections, NextFlagged) {
  PathListPtr path = circlePath(1.0, 10, {3, 7});
  EXPECT_EQ(pathNextFlagged(0, path.get()), 3);
  EXPECT_EQ(pathNextFlagged(3, path.get()), 7);
  EXPECT_EQ(pathNextFlagged(7, path.get()), 10);
  EXPECT_EQ(pathNextFlagged(10, path.get()), -1);
  PathListPtr plain(pathListCreate(4, false));
  for (int i = 0; i < 4; ++i) {
    const double p[3] = {static_cast<double>(i), 0.0, 0.0};
    pathListAppend(plain.get(), i, p, PointAttr{}, nullptr, 0);
  }
  EXPECT_EQ(pathNextFlagged(0, plain.get()), 3);
}

}  // namespace
}  // namespace kx
