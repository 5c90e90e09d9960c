#include "fillet/entry_ramps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/vec3.h"

namespace kx {
namespace {

constexpr int kPoints = 7;

// Path k: points along x at height k with uneven parameters, each axis tilted its own way in the y-z
// plane, so that a move along anything but the point's own axis shows.
PathListPtr levelPath(int k) {
  PathListPtr p(pathListCreate(kPoints, true));
  double t = 0.0;
  for (int i = 0; i < kPoints; ++i) {
    const double q[3] = {t, 0.0, static_cast<double>(k)};
    const double a = 0.1 * i - 0.2 * k;
    const double axis[3] = {0.0, std::sin(a), std::cos(a)};
    pathListAppend(p.get(), t, q, PointAttr{}, axis, 0);
    t += 1.0 + 0.5 * i;
  }
  return p;
}

CurveListPtr levelPaths(int n) {
  CurveListPtr paths(curveListCreate(4));
  for (int k = 0; k < n; ++k) curveListAppendCopy(paths.get(), levelPath(k).get());
  return paths;
}

// The distance of each point from its place before along its axis, which must be the same at every
// point of the path: the axis, the other coordinates and the parameters stay.
std::vector<double> heights(const PathPointList* moved, const PathPointList* before) {
  std::vector<double> out;
  for (int i = 0; i < before->count; ++i) {
    double d[3], rest[3];
    vec3Sub(moved->point(i), before->point(i), d);
    const double h = vec3Dot(d, before->axis(i));
    vec3AddScaled(d, -h, before->axis(i), rest);
    EXPECT_LT(vec3Length(rest), 1e-12) << i;
    EXPECT_EQ(moved->params[i], before->params[i]);
    out.push_back(h);
  }
  return out;
}

// Each ramp rises linearly in the parameter from its height at the start to the one at its end.
TEST(EntryRamps, HeightsOfTheMovedPaths) {
  struct Ramp {
    double start, end;
  };
  const struct Case {
    const char* name;
    bool radial;
    int quadratic;
    int paths;
    int n;
    double width;
    // The heights of every path after the call, the appended copy last (which stands on the last path's
    // level at its start height throughout).
    std::vector<Ramp> expect;
  } cases[] = {
      {"lateral, one pass, width 2", false, 0, 3, 1, 2.0, {{0, 0}, {0, 0}, {2, 0}, {2, 2}}},
      {"lateral, two passes, width 4", false, 0, 3, 2, 4.0, {{0, 0}, {1, 0}, {4, 1}, {4, 4}}},
      {"radial linear, n 2: three paths move, the copy at 1.5 widths",
       true,
       0,
       4,
       2,
       2.0,
       {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {3, 3}}},
      {"radial quadratic, n 2: the copy at 2.25 widths",
       true,
       1,
       4,
       2,
       2.0,
       {{0, 0}, {0.5, 0}, {2, 0.5}, {4.5, 2}, {4.5, 4.5}}},
      // Fewer paths than the ramps cover: the places before the first path are skipped, and the one path
      // there is ramps down to its level.
      {"one path, radial n 2 (regression)", true, 0, 1, 2, 2.0, {{3, 0}, {3, 3}}},
      {"one path, lateral n 2 (regression)", false, 0, 1, 2, 2.0, {{2, 0}, {2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurveListPtr paths = levelPaths(c.paths);
    const double step = 0.7;
    const int r = c.radial ? entryRampsRadial(paths.get(), c.n, c.width, c.quadratic, step)
                           : entryRampsLateral(paths.get(), c.n, c.width, step);
    EXPECT_EQ(r, 1);
    ASSERT_EQ(paths->count, static_cast<int>(c.expect.size()));
    for (int k = 0; k < paths->count; ++k) {
      SCOPED_TRACE(k);
      const PathPointList* p = paths->curves[k].get();
      const std::vector<double> h = heights(p, levelPath(std::min(k, c.paths - 1)).get());
      const double last = p->params[kPoints - 1];
      for (int i = 0; i < kPoints; ++i) {
        const double t = p->params[i] / last;
        EXPECT_NEAR(h[static_cast<std::size_t>(i)], (1 - t) * c.expect[k].start + t * c.expect[k].end, 1e-12) << i;
      }
    }
  }
}

// The blend along the axes at both ends and in the middle; a path whose parameters end at 0 moves by the
// start value throughout.
TEST(EntryRamps, OffsetAlongAxesBlend) {
  PathListPtr p = levelPath(1);
  const PathListPtr before = levelPath(1);
  const double last = before->params[kPoints - 1];
  pathOffsetAlongAxesBlend(p.get(), -1.0, 3.0);
  const std::vector<double> h = heights(p.get(), before.get());
  EXPECT_NEAR(h.front(), 3.0, 1e-12);
  EXPECT_NEAR(h.back(), -1.0, 1e-12);
  // Point 3 lies at parameter 4.5 of 13.5: a third of the way.
  ASSERT_NEAR(before->params[3], last / 3, 1e-12);
  EXPECT_NEAR(h[3], 3.0 - 4.0 / 3, 1e-12);

  PathListPtr one(pathListCreate(2, true));
  const double q[3] = {1, 2, 3}, axis[3] = {0, 0, 1};
  pathListAppend(one.get(), 0.0, q, PointAttr{}, axis, 0);
  pathOffsetAlongAxesBlend(one.get(), 5.0, 2.0);
  EXPECT_EQ(one->point(0)[2], 5.0);
}

}  // namespace
}  // namespace kx
