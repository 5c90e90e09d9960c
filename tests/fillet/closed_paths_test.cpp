// Closed paths from level halves with gaps and of different lengths, and the edge curves made from the
// levels (none when the trim boundaries were incomplete).
#include "fillet/closed_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"
#include "tests/cycle/scratch_files.h"
#include "tests/fillet/loop_fixtures.h"

namespace kx {
namespace {

using testing::Pt;

// A half-curve through the points, with gap points before and after (far away) and flag 1 everywhere.
PathListPtr halfWithGaps(const std::vector<Pt>& pts) {
  PathListPtr list(pathListCreate(static_cast<int>(pts.size()) + 4, true));
  const double gap[3] = {500.0, 500.0, 500.0};
  const double up[3] = {0.0, 0.0, 1.0};
  int t = 0;
  for (int g = 0; g < 2; ++g) pathListAppend(list.get(), t++, gap, PointAttr{1, kKindGap}, up, 1);
  for (const Pt& p : pts) pathListAppend(list.get(), t++, p.data(), PointAttr{1, kKindNormal}, up, 1);
  pathListAppend(list.get(), t++, gap, PointAttr{1, kKindGap}, up, 1);
  return list;
}

double chordLength(const std::vector<Pt>& pts) {
  double s = 0.0;
  for (std::size_t i = 1; i < pts.size(); ++i) s += vec3Distance(pts[i - 1].data(), pts[i].data());
  return s;
}

// A level as the tracer leaves it: from a common start the first half runs over the upper side of an
// ellipse (half axes a, b), the second over the lower side, to a common end.
struct Level {
  std::vector<Pt> upper, lower;
};
Level ellipseLevel(double a, double bUp, double bDown, int n, double z) {
  Level l;
  for (int i = 0; i <= n; ++i) {
    const double u = std::numbers::pi * i / n;
    l.upper.push_back({a * std::cos(u), bUp * std::sin(u), z});
    l.lower.push_back({a * std::cos(u), -bDown * std::sin(u), z});
  }
  return l;
}

CurveListPtr levelList(const std::vector<Level>& levels) {
  CurveListPtr list(curveListCreate(10));
  for (const Level& l : levels) {
    curveListAppendCopy(list.get(), halfWithGaps(l.upper).get());
    curveListAppendCopy(list.get(), halfWithGaps(l.lower).get());
  }
  return list;
}

// Every path runs from 0 to 2 L0 (L0 the first level's first half without gaps), whatever the lengths of
// its own halves; its key is where the second half begins, where the parameter is L0; no gap is left and
// the path is closed.
TEST(PathsFromLevels, ParametersRunToTwiceTheFirstHalf) {
  const std::vector<Level> levels = {ellipseLevel(20, 5, 5, 40, 0), ellipseLevel(24, 9, 4, 55, 1),
                                     ellipseLevel(28, 6, 12, 70, 2)};
  CurveListPtr list = levelList(levels);
  CurveListPtr paths(curveListCreate(10));
  ASSERT_EQ(pathsFromLevels(list.get(), paths.get()), 1);
  ASSERT_EQ(paths->count, 3);
  const double l0 = chordLength(levels[0].upper);
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE("level " + std::to_string(j));
    const PathPointList& p = *paths->curves[j];
    const int n = static_cast<int>(levels[j].upper.size());
    ASSERT_EQ(p.count, 2 * n - 1);
    EXPECT_EQ(paths->keys[j], n);
    EXPECT_EQ(p.params[0], 0.0);
    EXPECT_NEAR(p.params[n - 1], l0, 1e-9);
    EXPECT_NEAR(p.params[p.count - 1], 2.0 * l0, 1e-9);
    for (int i = 1; i < p.count; ++i) EXPECT_GT(p.params[i], p.params[i - 1]) << i;
    for (int i = 0; i < p.count; ++i) EXPECT_NE(p.attrs[i].kind, kKindGap) << i;
    EXPECT_EQ(vec3Distance(p.point(0), p.point(p.count - 1)), 0.0);
    // Out along the first half, back along the second.
    EXPECT_EQ(vec3Distance(p.point(n), levels[j].lower[n - 2].data()), 0.0);
  }
}

// Nested stadium loops (as levels split at their middle) give four edge curves; a level whose loop has
// no bend (a point) stops the trim boundaries, and their incomplete curves are not edges. Entry levels are no
// edges' levels: a point among them shows whether they were read.
TEST(EdgeCurvesFromLevels, IncompleteBoundariesGiveNoEdges) {
  testing::ScratchDir dir;
  testing::WorkingDirectory cwd(dir.path);
  auto stadiumLevel = [](double r, double z) {
    const std::vector<Pt> ring = testing::stadiumPoints(r, 15.0, 0.25, 0.25, 0, z);
    const int n = static_cast<int>(ring.size());
    Level l;
    for (int i = 0; i <= n / 2; ++i) l.upper.push_back(ring[static_cast<std::size_t>(i)]);
    for (int i = 0; i <= n / 2; ++i) l.lower.push_back(ring[static_cast<std::size_t>((n - i) % n)]);
    return l;
  };
  // A level shrunk to a point: no local radius anywhere on its loop.
  Level point;
  point.upper.assign(41, Pt{2.0, 0.0, 3.0});
  point.lower.assign(41, Pt{2.0, 0.0, 3.0});
  const struct {
    const char* name;
    std::vector<Level> levels;
    int entryCount;
    int invertStep;
    bool edges;
  } cases[] = {
      {"three loops", {stadiumLevel(5, 0), stadiumLevel(6, 0.1), stadiumLevel(7, 0.2)}, 0, 0, true},
      {"the third loop is a point", {stadiumLevel(5, 0), stadiumLevel(6, 0.1), point}, 0, 0, false},
      {"one loop", {stadiumLevel(5, 0)}, 0, 0, false},
      // In the paths' order the entry levels close the list, inverted after the first level's copy.
      {"entry levels at the end skipped", {stadiumLevel(5, 0), stadiumLevel(6, 0.1), point, point}, 2, 0, true},
      {"inverted: entry levels and the copy before them skipped",
       {stadiumLevel(5, 0), stadiumLevel(6, 0.1), point, point},
       1,
       1,
       true},
      {"the levels before the entry levels read",
       {point, stadiumLevel(5, 0), stadiumLevel(6, 0.1), point},
       1,
       0,
       false},
      {"only entry levels", {stadiumLevel(5, 0), stadiumLevel(6, 0.1)}, 2, 0, false},
      {"inverted: only entry levels and the copy", {stadiumLevel(5, 0), stadiumLevel(6, 0.1)}, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CurveListPtr list = levelList(c.levels);
    PolylineListPtr edges(edgeCurvesFromLevels(list.get(), 0.5, c.entryCount, c.invertStep));
    if (!c.edges) {
      EXPECT_EQ(edges, nullptr);
      continue;
    }
    int n = 0;
    for (const PolylineNode* e = edges.get(); e; e = e->next, ++n) EXPECT_EQ(e->polyline->count, 51);
    EXPECT_EQ(n, 4);
  }
}

}  // namespace
}  // namespace kx
