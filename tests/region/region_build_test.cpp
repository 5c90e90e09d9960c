/*
 * Builds trim regions from polygons and checks them through the same handles a surface uses.
 * buildFromPolygons turns each polygon into a ContourGraphHandle, unites them into the first and
 * builds a RegionHandle. loopArea, totalArea and holeCount read the loops back face by face to
 * check orientation, hole counts and signed area, and classifyPoint is probed at chosen and random
 * points. Further tests cover make-valid on crossing or open chains, removal of coincident edge
 * pairs, handle ownership and point mapping, and even-odd agreement with a grid parity count and a
 * ray-parity test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "region/coincident_pairs.h"
#include "region/graph_prepare.h"
#include "region/loop_nesting.h"
#include "region/make_valid.h"
#include "region/region_handle.h"

namespace kx {
namespace {

using Polygon = std::vector<double>;  // x0, y0, x1, y1, ...

// The trim region of a set of polygons, built the way a surface builds it: one handle per
// polygon, united into the first, then built.
std::unique_ptr<RegionHandle> buildFromPolygons(const std::vector<Polygon>& polygons, int* status) {
  // polygons[0] is read unchecked, so the list must not be empty; the last argument is 1 here,
  // while the odd-degree test passes 0 for an open chain.
  ContourGraphHandle first(polygons[0].data(), static_cast<int>(polygons[0].size() / 2), 1);
  for (std::size_t i = 1; i < polygons.size(); ++i) {
    ContourGraphHandle more(polygons[i].data(), static_cast<int>(polygons[i].size() / 2), 1);
    contourGraphHandleUnite(first, more);
  }
  // buildRegion writes status and can return nullptr, as the open-chain test shows with
  // kBuildFailed.
  return first.buildRegion(status);
}

// Signed shoelace area of loop j of face i, from the handle's loop points; nullopt-like NaN
// when there is no such loop.
double loopArea(const RegionHandle& h, int i, int j) {
  std::unique_ptr<double*[]> pts;
  // The sum below runs over consecutive pairs without wrapping, so the closing edge is counted
  // only when the loop's last point repeats its first. For 0,0 2,0 2,2 0,2 0,0 the terms are 0, 4,
  // 4, 0, giving 8 / 2 = 4.
  const int n = h.loopPoints(i, j, &pts);
  // NaN marks a missing loop; totalArea and holeCount stop on it.
  if (n <= 0) return std::nan("");
  double a = 0;
  for (int k = 0; k + 1 < n; ++k) a += pts[k][0] * pts[k + 1][1] - pts[k + 1][0] * pts[k][1];
  return a / 2;
}

// Every loop of every face: outer loops counter-clockwise, holes clockwise; the sum of the
// signed areas.
double totalArea(const RegionHandle& h) {
  double total = 0;
  for (int i = 0; i < h.faceCount(); ++i) {
    // Loops are read until the first missing index, with loop 0 taken as the face's outer loop.
    for (int j = 0;; ++j) {
      const double a = loopArea(h, i, j);
      if (std::isnan(a)) break;
      if (j == 0) {
        EXPECT_GT(a, 0) << "outer loop of face " << i;
      } else {
        EXPECT_LT(a, 0) << "hole " << j << " of face " << i;
      }
      total += a;
    }
  }
  return total;
}

int holeCount(const RegionHandle& h, int face) {
  // Starts at the first hole index: a face with one hole has loop 1 but no loop 2, so j ends at 2
  // and 1 is returned.
  int j = 1;
  while (!std::isnan(loopArea(h, face, j))) ++j;
  return j - 1;
}

struct Probe {
  double x, y;
  // As the probes show: 1 inside, -1 outside, 0 on the boundary.
  int expected;  // classifyPoint
};

struct BuildCase {
  std::string name;
  std::vector<Polygon> polygons;
  // Compared with the region's flags masked by kRegionKindBits.
  std::uint32_t kind;      // 0: no Region
  std::vector<int> holes;  // per face, in face order
  double area;
  std::vector<Probe> probes;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuildCases : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildCases, FacesHolesAndPoints) {
  const BuildCase& c = GetParam();
  // 99 is not a status the cases expect, so the assertion proves buildRegion wrote one.
  int status = 99;
  std::unique_ptr<RegionHandle> h = buildFromPolygons(c.polygons, &status);
  ASSERT_EQ(status, kBuildOk);
  ASSERT_NE(h, nullptr);
  // A handle is still returned but holds no region, as when a square and its reverse cancel in
  // twice_opposite.
  if (c.kind == 0) {
    EXPECT_EQ(h->region(), nullptr);
    EXPECT_TRUE(h->isEmpty());
    return;
  }
  ASSERT_NE(h->region(), nullptr);
  EXPECT_EQ(h->region()->flags & kRegionKindBits, c.kind);
  ASSERT_EQ(h->faceCount(), static_cast<int>(c.holes.size()));
  // Hole counts are sorted on both sides, so the order in which faces come out does not matter.
  std::vector<int> holes;
  for (int i = 0; i < h->faceCount(); ++i) holes.push_back(holeCount(*h, i));
  std::sort(holes.begin(), holes.end());
  std::vector<int> expected = c.holes;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(holes, expected);
  // Exact comparison is possible because every case uses small integer corners.
  EXPECT_DOUBLE_EQ(totalArea(*h), c.area);
  for (const Probe& p : c.probes) {
    const double pt[2] = {p.x, p.y};
    EXPECT_EQ(h->classifyPoint(pt), p.expected) << p.x << ", " << p.y;
  }
}

const Polygon kSquare = {0, 0, 2, 0, 2, 2, 0, 2};

// Worked areas: three_nested is the 6 x 6 square minus the 4 x 4 ring hole plus the 2 x 2 inner
// face, 36 - 16 + 4 = 24; overlap is 4 + 4 minus twice the 1 x 1 overlap, 6; figure_eight is two
// triangles of area 1 each, with the crossing point (1, 1) on the boundary.
INSTANTIATE_TEST_SUITE_P(
    Region, BuildCases,
    ::testing::Values(BuildCase{"ccw_square", {kSquare}, kRegionFace, {0}, 4, {{1, 1, 1}, {3, 1, -1}, {2, 1, 0}}},
                      BuildCase{"cw_square", {{0, 0, 0, 2, 2, 2, 2, 0}}, kRegionFace, {0}, 4, {{1, 1, 1}, {-1, 1, -1}}},
                      BuildCase{"square_in_square",
                                {{0, 0, 4, 0, 4, 4, 0, 4}, {1, 1, 3, 1, 3, 3, 1, 3}},
                                kRegionFaceWithHoles,
                                {1},
                                12,
                                {{0.5, 0.5, 1}, {2, 2, -1}, {5, 2, -1}}},
                      BuildCase{
                          "disjoint", {kSquare, {3, 0, 4, 0, 4, 1, 3, 1}}, kRegionFaceSet, {0, 0}, 5, {{3.5, 0.5, 1}}},
                      BuildCase{"three_nested",
                                {{0, 0, 6, 0, 6, 6, 0, 6}, {1, 1, 5, 1, 5, 5, 1, 5}, {2, 2, 4, 2, 4, 4, 2, 4}},
                                kRegionFaceSet,
                                {1, 0},
                                36 - 16 + 4,
                                {{0.5, 3, 1}, {1.5, 3, -1}, {3, 3, 1}}},
                      // Even-odd: the overlap of two squares is a hole of their union.
                      BuildCase{"overlap",
                                {kSquare, {1, 1, 3, 1, 3, 3, 1, 3}},
                                kRegionFaceWithHoles,
                                {1},
                                6,
                                {{0.5, 0.5, 1}, {1.5, 1.5, -1}, {2.5, 2.5, 1}}},
                      BuildCase{"twice_opposite", {kSquare, {0, 0, 0, 2, 2, 2, 2, 0}}, 0, {}, 0, {}},
                      // One polygon crossing itself: one loop through the crossing vertex twice.
                      BuildCase{"figure_eight",
                                {{0, 0, 2, 2, 2, 0, 0, 2}},
                                kRegionFace,
                                {0},
                                2,
                                {{0.5, 1, 1}, {1.5, 1, 1}, {1, 0.5, -1}, {1, 1, 0}}}),
    [](const ::testing::TestParamInfo<BuildCase>& i) { return i.param.name; });

TEST(MakeValid, FigureEightIsOneLoopOfSixEdges) {
  // The diagonals (0,0)-(2,2) and (2,0)-(0,2) cross at (1, 1); splitting both there turns the four
  // edges into six.
  const double pts[8] = {0, 0, 2, 2, 2, 0, 0, 2};
  ContourGraph* g = contourGraphFromClosedPoints(pts, 4);
  EXPECT_EQ(contourGraphMakeValid(g, 1), 1);
  EXPECT_EQ(loopEdgeCount(g->edges), 6);
  contourGraphDestroy(g);
}

TEST(MakeValid, OddDegreeFailsBeforeSplitting) {
  const double pts[8] = {0, 0, 2, 2, 2, 0, 0, 2};
  // Three edges whose end points have degree one, so the degree check fails and the graph is left
  // unprepared and unsplit.
  ContourGraph* g = contourGraphFromPoints(pts, 4, 0);  // an open chain crossing itself
  EXPECT_EQ(contourGraphMakeValid(g, 1), kMakeValidFailed);
  EXPECT_EQ(g->flags & kGraphPrepared, 0u);
  EXPECT_EQ(listCount(g->edges), 3);
  contourGraphDestroy(g);
  ContourGraphHandle open(pts, 4, 0);
  int status = 0;
  EXPECT_EQ(open.buildRegion(&status), nullptr);
  EXPECT_EQ(status, kBuildFailed);
}

// A square whose top edge carries a spike up to B = (2, 5); B follows the spike's base in the
// sorted vertex list, so removing the spike frees the vertex the pass would visit next.
TEST(CoincidentPairs, SpikeIsRemovedWithItsTip) {
  // Seven edges over six distinct vertices, since (2, 4) appears twice; the spike up and the spike
  // down form an opposite coincident pair.
  const double pts[14] = {0, 0, 4, 0, 4, 4, 2, 4, 2, 5, 2, 4, 0, 4};
  ContourGraph* g = contourGraphFromClosedPoints(pts, 7);
  ASSERT_EQ(contourGraphPrepareForQueries(g, 1), kGraphOk);
  ASSERT_EQ(listCount(g->vertices), 6);
  EXPECT_EQ(contourGraphRemoveCoincidentPairs(g), kGraphOk);
  // Removing the pair leaves 5 edges and drops the tip B, leaving 5 vertices.
  EXPECT_EQ(listCount(g->edges), 5);
  EXPECT_EQ(listCount(g->vertices), 5);
  for (const ContourVertex* v = g->vertices; v; v = v->next) EXPECT_NE(v->coords[1], 5.0);
  EXPECT_EQ(contourGraphDegreesEven(g), kDegreesEven);
  contourGraphDestroy(g);
}

TEST(CoincidentPairs, AttributeWordsAndDirections) {
  struct Case {
    const char* name;
    std::int32_t attributes[3];
    bool third;  // a third edge A -> B
    int edgesLeft;
  };
  // Opposite edges with equal attributes cancel, leaving no vertices either; with different
  // attributes both stay; of two forward edges and one back edge, one pair cancels and one forward
  // edge remains.
  const Case cases[] = {
      {"opposite_same_attribute", {1, 1, 0}, false, 0},
      {"opposite_other_attribute", {1, 2, 0}, false, 2},
      {"two_forward_one_back", {1, 1, 1}, true, 1},
  };
  for (const Case& c : cases) {
    // Edges A -> B, B -> A (and A -> B) between A = (0, 0) and B = (1, 0).
    const double pts[4] = {0, 0, 1, 0};
    ContourGraph* g = contourGraphFromClosedPoints(pts, 2);
    if (c.third) {
      // The extra edge goes from the first listed vertex to the next and is appended last, so it
      // takes the third attribute below.
      ContourEdge* e = contourEdgeCreate(g->vertices, g->vertices->next, 0, 0);
      g->edges = listConcat(g->edges, e);
    }
    int k = 0;
    // Attributes are assigned in edge-list order.
    for (ContourEdge* e = g->edges; e; e = e->next) e->attribute = c.attributes[k++];
    ASSERT_EQ(contourGraphPrepareForQueries(g, 1), kGraphOk) << c.name;
    EXPECT_EQ(contourGraphRemoveCoincidentPairs(g), kGraphOk) << c.name;
    EXPECT_EQ(listCount(g->edges), c.edgesLeft) << c.name;
    if (c.edgesLeft == 0) {
      EXPECT_EQ(g->vertices, nullptr) << c.name;
    }
    contourGraphDestroy(g);
  }
  const double line[4] = {0, 0, 1, 0};
  ContourGraph* single = contourGraphFromPoints(line, 2, 0);
  ASSERT_EQ(contourGraphPrepareForQueries(single, 1), kGraphOk);
  int status = 0;
  // With a single edge at the vertex there is no coincident edge, so nullptr comes back with
  // status still kGraphOk.
  EXPECT_EQ(vertexCoincidentEdges(single->vertices, &status), nullptr);  // one edge at the vertex
  EXPECT_EQ(status, kGraphOk);
  contourGraphDestroy(single);
}

TEST(RegionHandles, EmptyAndDefaultHandles) {
  RegionHandle none;
  EXPECT_TRUE(none.isEmpty());
  EXPECT_FALSE(none.isUnbounded());
  EXPECT_EQ(none.faceCount(), 0);
  std::unique_ptr<double*[]> pts;
  EXPECT_EQ(none.loopPoints(0, 0, &pts), kRegionLoopFailed);
  EXPECT_EQ(none.take(none), kGraphOk);
  EXPECT_EQ(none.region(), nullptr);

  // An empty SimpleFaceHandle still reports one face and kind mask 1, though that face has no
  // loop.
  SimpleFaceHandle empty(nullptr, 0);
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.faceCount(), 1);
  EXPECT_EQ(empty.loopPoints(0, 0, &pts), kRegionNoLoop);
  EXPECT_EQ(empty.kindMask(), 1u);

  const double two[4] = {0, 0, 1, 1};
  // Two points are too few for a face, so no region is made.
  SimpleFaceHandle tooFew(two, 2);
  EXPECT_EQ(tooFew.region(), nullptr);

  // A handle of one point and no edge builds nothing, without failing.
  ContourGraphHandle point(two, 1, 0);
  int status = 99;
  EXPECT_EQ(point.buildRegion(&status), nullptr);
  EXPECT_EQ(status, kBuildOk);
  ContourGraphHandle nothing;
  // A default handle builds nothing and also reports kBuildOk.
  EXPECT_EQ(nothing.buildRegion(&status), nullptr);
  EXPECT_EQ(status, kBuildOk);
}

TEST(RegionHandles, TakeMovesTheRegion) {
  SimpleFaceHandle face(kSquare.data(), 4);
  Region* r = face.region();
  ASSERT_NE(r, nullptr);
  RegionHandle owner;
  // take moves the region pointer and leaves the source handle without one.
  owner.take(face);
  EXPECT_EQ(owner.region(), r);
  EXPECT_EQ(face.region(), nullptr);
  // Taking from itself keeps the region rather than dropping it.
  owner.take(owner);
  EXPECT_EQ(owner.region(), r);
  const double inside[2] = {1, 1};
  EXPECT_EQ(owner.classifyPoint(inside), kPointInside);
}

// Mapping callback that adds the double in context to x, keeps y and returns 0 for success.
int shiftRight(void* context, const double* in, int, double* out, int) {
  out[0] = in[0] + *static_cast<double*>(context);
  out[1] = in[1];
  return 0;
}

// Mapping callback that counts calls in context and returns -1 from the third call on, so a
// mapping of more than two points fails partway.
int failAfterTwo(void* context, const double* in, int, double* out, int) {
  int& calls = *static_cast<int*>(context);
  if (++calls > 2) return -1;
  out[0] = in[0];
  out[1] = in[1];
  return 0;
}

TEST(RegionHandles, MapPoints) {
  int status = 0;
  // The 2 x 2 square with a 1 x 1 hole from (0.5, 0.5) to (1.5, 1.5).
  std::unique_ptr<RegionHandle> h = buildFromPolygons({kSquare, {0.5, 0.5, 1.5, 0.5, 1.5, 1.5, 0.5, 1.5}}, &status);
  ASSERT_NE(h, nullptr);
  const double inside[2] = {0.25, 1};
  ASSERT_EQ(h->classifyPoint(inside), kPointInside);  // prepared before the mapping
  double shift = 10;
  // After the shift by 10, (10.25, 1) lies in the moved ring, (11, 1) in the moved hole and the
  // old point (0.25, 1) outside everything.
  EXPECT_EQ(h->mapPoints(shiftRight, &shift), kGraphOk);
  const double moved[2] = {10.25, 1};
  const double hole[2] = {11, 1};
  EXPECT_EQ(h->classifyPoint(moved), kPointInside);
  EXPECT_EQ(h->classifyPoint(hole), kPointOutside);
  EXPECT_EQ(h->classifyPoint(inside), kPointOutside);
  int calls = 0;
  // On failure the region is released and the handle is left empty.
  EXPECT_EQ(h->mapPoints(failAfterTwo, &calls), kRegionMapFailed);
  EXPECT_EQ(h->region(), nullptr);  // freed (LSan checks)
  EXPECT_TRUE(h->isEmpty());
}

// Axis-parallel rectangles with small integer corners (shared edges, collinear overlaps): the
// region's area is the number of unit cells covered an odd number of times, and each cell's
// centre classifies accordingly.
TEST(RegionBuild, EvenOddAreaOfRectangles) {
  // 150 seeds with up to five rectangles whose corners lie in 0..6; cover tracks each unit cell's
  // parity. Squares [0,2]x[0,2] and [1,3]x[1,3] give 4 + 4 - 2 = 6 odd cells, since the shared
  // cell is covered twice.
  for (unsigned seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> count(1, 5), corner(0, 6), coin(0, 1);
    std::vector<Polygon> rects;
    int cover[6][6] = {};
    const int n = count(rng);
    for (int k = 0; k < n; ++k) {
      int x0 = corner(rng), x1 = corner(rng), y0 = corner(rng), y1 = corner(rng);
      // Degenerate rectangles are skipped, so fewer than n may be kept.
      if (x0 == x1 || y0 == y1) continue;
      if (x0 > x1) std::swap(x0, x1);
      if (y0 > y1) std::swap(y0, y1);
      Polygon p = {double(x0), double(y0), double(x1), double(y0), double(x1), double(y1), double(x0), double(y1)};
      // Half the rectangles run clockwise, so the parity result must not depend on orientation.
      if (coin(rng))
        p = {double(x0), double(y0), double(x0), double(y1), double(x1), double(y1), double(x1), double(y0)};
      rects.push_back(p);
      for (int x = x0; x < x1; ++x) {
        for (int y = y0; y < y1; ++y) cover[x][y] ^= 1;
      }
    }
    if (rects.empty()) continue;
    int odd = 0;
    for (const auto& col : cover) {
      for (int c : col) odd += c;
    }
    int status = 0;
    std::unique_ptr<RegionHandle> h = buildFromPolygons(rects, &status);
    ASSERT_EQ(status, kBuildOk) << "seed " << seed;
    ASSERT_NE(h, nullptr) << "seed " << seed;
    // When every cell cancels there may be no region, which counts as area 0.
    EXPECT_DOUBLE_EQ(h->region() ? totalArea(*h) : 0.0, odd) << "seed " << seed;
    for (int x = 0; x < 6; ++x) {
      for (int y = 0; y < 6; ++y) {
        const double centre[2] = {x + 0.5, y + 0.5};
        EXPECT_EQ(h->classifyPoint(centre), cover[x][y] ? 1 : -1) << "seed " << seed << " cell " << x << "," << y;
      }
    }
    // Ends the test at the first failing seed so later seeds add no further messages.
    if (::testing::Test::HasFailure()) FAIL() << "seed " << seed;
  }
}

// Odd ray crossings of the point's upward ray with the polygon.
bool rayInside(const Polygon& p, double x, double y) {
  bool inside = false;
  const std::size_t n = p.size() / 2;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
    // The half-open test counts a vertex on the ray once and never picks a vertical edge, so xj -
    // xi is never zero below.
    if ((xi > x) != (xj > x)) {
      const double yc = yi + (x - xi) * (yj - yi) / (xj - xi);
      if (yc > y) inside = !inside;
    }
  }
  return inside;
}

double distanceToSegment(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  // t is the projection of the point onto the segment, clamped to [0, 1] so the nearest point
  // stays between the end points.
  double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// Random real polygons (crossing themselves and each other): the region agrees with the XOR of
// one ray test per polygon at random points off the boundary.
TEST(RegionBuild, RandomPolygonsAgreeWithRayParity) {
  for (unsigned seed = 1; seed <= 100; ++seed) {
    std::mt19937 rng(seed);
    // One to three polygons of three to seven vertices each, drawn uniformly in [-1, 1] squared,
    // so they can cross themselves and each other.
    std::uniform_int_distribution<int> count(1, 3), size(3, 7);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<Polygon> polygons(static_cast<std::size_t>(count(rng)));
    for (Polygon& p : polygons) {
      const int n = size(rng);
      for (int k = 0; k < 2 * n; ++k) p.push_back(u(rng));
    }
    int status = 0;
    std::unique_ptr<RegionHandle> h = buildFromPolygons(polygons, &status);
    ASSERT_EQ(status, kBuildOk) << "seed " << seed;
    ASSERT_NE(h, nullptr) << "seed " << seed;
    for (int k = 0; k < 200; ++k) {
      const double x = u(rng), y = u(rng);
      bool expected = false;
      double clearance = 1;
      for (const Polygon& p : polygons) {
        expected ^= rayInside(p, x, y);
        const std::size_t n = p.size() / 2;
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
          clearance = std::fmin(clearance, distanceToSegment(x, y, p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1]));
        }
      }
      // Points within 1e-9 of any edge are skipped, since there classifyPoint may return 0 or flip
      // with rounding.
      if (clearance < 1e-9) continue;
      const double pt[2] = {x, y};
      EXPECT_EQ(h->classifyPoint(pt), expected ? 1 : -1) << "seed " << seed << " point " << x << ", " << y;
    }
    if (::testing::Test::HasFailure()) FAIL() << "seed " << seed;
  }
}

}  // namespace
}  // namespace kx
