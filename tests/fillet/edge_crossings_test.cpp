// Edge crossings of closed paths on circles whose nearest points to the edge lines are known: the start
// at the chosen edge, touching edges, the tool axis at each crossing against the 0.7583 rule, and common
// point counts per section.
#include "fillet/edge_crossings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"

namespace kx {
namespace {

using V = std::vector<double>;
constexpr double kPi = std::numbers::pi;

// A closed circle of n points (the last repeating the first) from angle 0, counterclockwise, with
// axes (0, 0, 1) and flags 1 as traced levels carry; chord-length parameters. at(a) places it.
template <class At>
PathListPtr loop(int n, At at) {
  PathListPtr path(pathListCreate(n + 1, true));
  const double up[3] = {0.0, 0.0, 1.0};
  double t = 0.0;
  V prev;
  for (int i = 0; i <= n; ++i) {
    const V p = at(2.0 * kPi * (i % n) / n);
    if (i > 0) t += vec3Distance(prev.data(), p.data());
    prev = p;
    pathListAppend(path.get(), t, p.data(), PointAttr{1, 0}, up, 1);
  }
  return path;
}

PolylineListPtr lineList(const std::vector<std::pair<V, V>>& lines) {
  PolylineListPtr head;
  for (const auto& [a, b] : lines) {
    const double pts[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
    PolylinePtr poly(polylineFromPoints(pts, 2));
    if (!head) {
      head.reset(polylineNodeCreate(2));
      polylineAssign(head->polyline.get(), poly.get());
    } else {
      polylineListAppendCopy(head.get(), poly.get());
    }
  }
  return head;
}

double angleOf(const double* p) {
  const double a = std::atan2(p[1], p[0]);
  return a < 0.0 ? a + 2.0 * kPi : a;
}

// --- the start at an edge --------------------------------------------------------------------------

constexpr int kCirclePoints = 2000;
double vertexAngle(int i) { return 2.0 * kPi * i / kCirclePoints; }

// Circles of radius 10 + j at height 0.5 j. An edge at vertex index i: a line in the radial plane there,
// slope c (radius growing by c per unit of height) through radius rho at height 0; the edge curve runs
// parallel 1 further in, so the axis at the crossing points away from the line in that plane, its z
// -c / sqrt(1 + c^2) for a line inside the circles.
struct Edge {
  int vertex;
  double slope;
  double rho = 9.5;
};
std::pair<V, V> edgeLine(const Edge& e, double inset) {
  const double a = vertexAngle(e.vertex), r = e.rho - inset;
  auto at = [&](double s) { return V{(r + e.slope * s) * std::cos(a), (r + e.slope * s) * std::sin(a), s}; };
  return {at(-3.0), at(4.0)};
}

CurveListPtr circleFamily() {
  CurveListPtr paths(curveListCreate(3));
  for (int j = 0; j < 3; ++j) {
    const double r = 10.0 + j, z = 0.5 * j;
    curveListAppendCopy(paths.get(), loop(kCirclePoints, [&](double a) {
                                       return V{r * std::cos(a), r * std::sin(a), z};
                                     }).get());
  }
  return paths;
}

struct StartCase {
  const char* name;
  std::vector<Edge> edges;
  int chosen;   // the edge that comes first; -1 when the result is null
  int rotated;  // the original edge at the head of the edge curves afterwards
};

// Flags 1, 2, 3 at the crossings of edges 1..3 (edge 0's crossing carries flag 0): the largest gap
// starts at 1; of the others the wrap-around gap from 3 is larger than 1's, so 3 is the other candidate;
// the higher axis decides. With one candidate it stands; with none nothing turns. A working edge
// touching the first path ends the search before anything turns, one touching another path after.
TEST(PathsStartAtEdge, PathsStartAtTheChosenEdge) {
  const StartCase cases[] = {
      {"edge 3's axis higher", {{100, 0.1}, {500, 0.4}, {1100, 0.2}, {1600, 0.0}}, 3, 3},
      {"edge 1's axis higher", {{100, 0.1}, {500, 0.0}, {1100, 0.2}, {1600, 0.4}}, 1, 1},
      {"equal heights take the other candidate", {{100, 0.1}, {500, 0.0}, {1100, 0.2}, {1600, 0.0}}, 3, 3},
      {"one candidate", {{100, 0.0}, {300, 0.3}, {1700, 0.0}}, 1, 1},
      {"no candidate", {{100, 0.0}, {900, 0.3}}, 0, 0},
      {"a working edge touches the first path", {{100, 0.0, 10.0}, {500, 0.4}, {1100, 0.2}, {1600, 0.0}}, -1, 0},
      {"the chosen edge touches the third path", {{100, 0.1}, {500, 0.4}, {1100, 0.2}, {1600, 0.0, 12.0}}, -1, 3},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    CurveListPtr paths = circleFamily();
    std::vector<std::pair<V, V>> work, curves;
    for (const Edge& e : c.edges) {
      work.push_back(edgeLine(e, 0.0));
      curves.push_back(edgeLine(e, 1.0));
    }
    PolylineListPtr edges = lineList(curves);
    PolylineListPtr result = pathsStartAtEdge(paths.get(), lineList(work), &edges);
    ASSERT_TRUE(edges);
    EXPECT_EQ(vec3Distance(edges->polyline->point(0), curves[static_cast<std::size_t>(c.rotated)].first.data()), 0.0);
    if (c.chosen < 0) {
      EXPECT_EQ(result, nullptr);
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(vec3Distance(result->polyline->point(0), work[static_cast<std::size_t>(c.chosen)].first.data()), 0.0);
    const double a = vertexAngle(c.edges[static_cast<std::size_t>(c.chosen)].vertex);
    for (int j = 0; j < paths->count; ++j) {
      const PathPointList& p = *paths->curves[j];
      // From inside, the nearest point of the polygon lies on a chord beside the vertex.
      EXPECT_NEAR(angleOf(p.point(0)), a, 1e-3) << "path " << j;
      EXPECT_NEAR(std::hypot(p.point(0)[0], p.point(0)[1]), 10.0 + j, 1e-4) << "path " << j;
      EXPECT_EQ(vec3Distance(p.point(0), p.point(p.count - 1)), 0.0) << "path " << j;
      EXPECT_EQ(p.params[0], 0.0);
      for (int i = 1; i < p.count; ++i)
        ASSERT_NEAR(p.params[i] - p.params[i - 1], vec3Distance(p.point(i - 1), p.point(i)), 1e-12);
    }
  }
}

TEST(PathsStartAtEdge, NoWorkingEdgesGiveNull) {
  CurveListPtr paths = circleFamily();
  PolylineListPtr edges = lineList({edgeLine({100, 0.0}, 1.0)});
  EXPECT_EQ(pathsStartAtEdge(paths.get(), nullptr, &edges), nullptr);
  EXPECT_EQ(paths->curves[0]->count, kCirclePoints + 1);
}

// --- the axes at the edges -----------------------------------------------------------------------

// One circle of radius 10 in the plane x = 0 from angle 0; edge k at the vertex at angle k pi / 2, a
// segment parallel to the tangent there at distance 0.5 along -d, d = cos(beta) X - sin(beta) N with N the
// outward radial: its nearest point to the circle is that vertex and the direction from it is d. The
// axis expected there: ex X - en N.
struct AxisCase {
  const char* name;
  int side;
  double beta;
  double ex, en;
};

constexpr double kTurn = 0.7583;

TEST(PathsAxesAtEdges, AxisAtEachCrossingFollowsTheRule) {
  const AxisCase cases[] = {
      {"near +X on side 1: turned to 0.7583 from X", 1, 0.3, std::cos(kTurn), std::sin(kTurn)},
      {"far from +X on side 1: kept", 1, 1.2, std::cos(1.2), std::sin(1.2)},
      {"pointing to -x on side 1: laid into x = 0", 1, 2.5, 0.0, 1.0},
      {"near -X on side -1: turned to 0.7583 from -X", -1, kPi - 0.3, -std::cos(kTurn), std::sin(kTurn)},
      {"pointing to +x on side -1: laid into x = 0", -1, 0.3, 0.0, 1.0},
      {"pointing to +x without a side: laid into x = 0", 0, 0.3, 0.0, 1.0},
      {"pointing to -x without a side: kept", 0, 2.8, std::cos(2.8), std::sin(2.8)},
  };
  constexpr double r = 10.0, rho = 0.5;
  constexpr int n = 400;
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.name);
    CurveListPtr paths(curveListCreate(1));
    curveListAppendCopy(paths.get(), loop(n, [](double a) { return V{0.0, r * std::cos(a), r * std::sin(a)}; }).get());
    std::vector<std::pair<V, V>> lines;
    std::vector<V> vertices, expected;
    for (int k = 0; k < 4; ++k) {
      const double a = k * kPi / 2.0;
      const V p = {0.0, r * std::cos(a), r * std::sin(a)};
      const V nrm = {0.0, std::cos(a), std::sin(a)}, tan = {0.0, -std::sin(a), std::cos(a)};
      V center(3), e0(3), e1(3);
      for (int i = 0; i < 3; ++i) {
        const double d = (i == 0 ? std::cos(c.beta) : 0.0) - std::sin(c.beta) * nrm[static_cast<std::size_t>(i)];
        center[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(i)] - rho * d;
        e0[static_cast<std::size_t>(i)] = center[static_cast<std::size_t>(i)] - 2.0 * tan[static_cast<std::size_t>(i)];
        e1[static_cast<std::size_t>(i)] = center[static_cast<std::size_t>(i)] + 2.0 * tan[static_cast<std::size_t>(i)];
      }
      lines.push_back({e0, e1});
      vertices.push_back(p);
      expected.push_back({c.ex, -c.en * nrm[1], -c.en * nrm[2]});
    }
    PolylineListPtr edges = lineList(lines), work = lineList(lines);
    ASSERT_EQ(pathsAxesAtEdges(paths.get(), work.get(), edges.get(), c.side, 1, 0.01), 1);
    const PathPointList& p = *paths->curves[0];
    std::vector<int> flagged;
    for (int i = 0; i < p.count; ++i)
      if (p.flags[i] != 0) flagged.push_back(i);
    ASSERT_EQ(flagged.size(), 5u);
    for (int k = 0; k < 4; ++k) {
      const int i = flagged[static_cast<std::size_t>(k)];
      EXPECT_EQ(p.flags[i], 1);
      EXPECT_NEAR(vec3Distance(p.point(i), vertices[static_cast<std::size_t>(k)].data()), 0.0, 1e-12) << k;
      EXPECT_NEAR(vec3Distance(p.axis(i), expected[static_cast<std::size_t>(k)].data()), 0.0, 1e-9) << k;
    }
    EXPECT_EQ(flagged[4], p.count - 1);
    EXPECT_EQ(vec3Distance(p.axis(p.count - 1), p.axis(0)), 0.0);
    for (int i = 0; i < p.count; ++i) EXPECT_NEAR(vec3Length(p.axis(i)), 1.0, 1e-9) << i;
  }
}

// Circles of radius 10, 9 and 8 with 400, 600 and 800 points in the planes x = 0, 0.5, 1; the edges
// are lines along x at radius 10.5 at the angles k pi / 2, so each crossing is the vertex there and the
// axis points radially inward. With common counts every path gets the same number of points per section;
// without, each keeps its own points. Three edge curves give -1 and leave the paths with flags cleared.
TEST(PathsAxesAtEdges, CommonCountsPerSection) {
  auto family = [] {
    CurveListPtr paths(curveListCreate(3));
    for (int j = 0; j < 3; ++j) {
      const double r = 10.0 - j, x = 0.5 * j;
      curveListAppendCopy(paths.get(), loop(400 + 200 * j, [&](double a) {
                                         return V{x, r * std::cos(a), r * std::sin(a)};
                                       }).get());
    }
    return paths;
  };
  std::vector<std::pair<V, V>> lines;
  for (int k = 0; k < 4; ++k) {
    const double a = k * kPi / 2.0;
    lines.push_back({{-1.0, 10.5 * std::cos(a), 10.5 * std::sin(a)}, {2.0, 10.5 * std::cos(a), 10.5 * std::sin(a)}});
  }
  PolylineListPtr edges = lineList(lines), work = lineList(lines);
  for (const int common : {1, 0}) {
    SCOPED_TRACE(common ? "common counts" : "own counts");
    CurveListPtr paths = family();
    ASSERT_EQ(pathsAxesAtEdges(paths.get(), work.get(), edges.get(), 1, common, 0.01), 1);
    std::vector<std::vector<int>> sections;
    for (int j = 0; j < paths->count; ++j) {
      const PathPointList& p = *paths->curves[j];
      const double r = 10.0 - j;
      std::vector<int> flagged;
      for (int i = 0; i < p.count; ++i)
        if (p.flags[i] != 0) flagged.push_back(i);
      ASSERT_EQ(flagged.size(), 5u) << j;
      std::vector<int> counts;
      for (int k = 0; k < 4; ++k) {
        const double a = k * kPi / 2.0;
        const double* q = p.point(flagged[static_cast<std::size_t>(k)]);
        EXPECT_NEAR(q[1], r * std::cos(a), 1e-9);
        EXPECT_NEAR(q[2], r * std::sin(a), 1e-9);
        const double* axis = p.axis(flagged[static_cast<std::size_t>(k)]);
        EXPECT_NEAR(axis[0], 0.0, 1e-12);
        EXPECT_NEAR(axis[1], -std::cos(a), 1e-9);
        EXPECT_NEAR(axis[2], -std::sin(a), 1e-9);
        counts.push_back(flagged[static_cast<std::size_t>(k) + 1] - flagged[static_cast<std::size_t>(k)] + 1);
      }
      if (!common) {
        EXPECT_EQ(p.count, 401 + 200 * j);
      }
      sections.push_back(counts);
    }
    if (common) {
      EXPECT_EQ(sections[1], sections[0]);
      EXPECT_EQ(sections[2], sections[0]);
    }
  }
  CurveListPtr paths = family();
  PolylineListPtr three = lineList({lines[0], lines[1], lines[2]});
  EXPECT_EQ(pathsAxesAtEdges(paths.get(), work.get(), three.get(), 1, 1, 0.01), -1);
  EXPECT_EQ(pathsAxesAtEdges(paths.get(), nullptr, edges.get(), 1, 1, 0.01), -1);
  for (int j = 0; j < paths->count; ++j) {
    const PathPointList& p = *paths->curves[j];
    EXPECT_EQ(p.count, 401 + 200 * j);
    for (int i = 0; i < p.count; ++i) ASSERT_EQ(p.flags[i], 0) << j << " " << i;
  }
}

}  // namespace
}  // namespace kx
