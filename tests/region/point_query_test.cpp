/*
 * Tests point classification of regions: regionClassifyPoint gives 1 inside, -1 outside and 0 on
 * the boundary, with the sign flipped by the complement flag. Cases cover a unit square, regions
 * made of flags alone, retrying after a failed lazy preparation, random points checked against two
 * independent tests, concurrent queries that must prepare a shared region once, and tolerances
 * that stay with each graph. The last tests reach lower-level parts: crossing parity, counting
 * edges above an edge, and loop containment decided through edges or a slab index.
 */
#include "region/point_query.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "region/graph_prepare.h"
#include "region/region_state.h"
#include "region/segment_class.h"
#include "region/slab_index.h"

namespace kx {
namespace {

struct PointCase {
  const char* name;
  double p[2];
  int expected;
};

// The boundary rule is not symmetric: vertices and points on vertical edges give 0, but a point on
// a horizontal edge is judged as below it, so the top edge counts inside and the bottom edge
// outside; negative zeros act like zeros.
const PointCase kSquareCases[] = {
    {"Inside", {0.5, 0.5}, 1},
    {"Outside", {1.5, 0.5}, -1},
    {"Vertex", {1, 1}, 0},
    {"OnVerticalEdge", {1, 0.5}, 0},
    {"OnTopEdgeCountsInside", {0.5, 1}, 1},  // on a horizontal edge: below it
    {"OnBottomEdgeCountsOutside", {0.5, 0}, -1},
    {"NegativeZeroXOnLeftEdge", {-0.0, 0.5}, 0},
    {"NegativeZeroVertex", {-0.0, -0.0}, 0},
    {"NegativeZeroYOnBottom", {0.5, -0.0}, -1},
    {"AboveTheSquare", {0.5, 7}, -1},
    {"BelowTheSquare", {0.5, -7}, -1},
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

class UnitSquare : public ::testing::TestWithParam<PointCase> {};

// Negating the expectation keeps boundary cases at 0 under the complement.
TEST_P(UnitSquare, Classify) {
  const double sq[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  Region* r = regionFromPolygon(sq, 4);
  EXPECT_EQ(regionClassifyPoint(r, GetParam().p), GetParam().expected);
  r->flags |= kRegionComplement;
  EXPECT_EQ(regionClassifyPoint(r, GetParam().p), -GetParam().expected);
  regionFree(r);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnitSquare, ::testing::ValuesIn(kSquareCases),
                         [](const ::testing::TestParamInfo<PointCase>& p) { return std::string(p.param.name); });

// No graph is needed for these: a null or empty region is outside, an empty complement and the
// whole plane are inside.
TEST(RegionClassifyPoint, FlagsWithoutGraph) {
  const double p[2] = {3, 4};
  EXPECT_EQ(regionClassifyPoint(nullptr, p), kPointOutside);
  Region* empty = regionCreateFace(nullptr, nullptr, kRegionEmpty);
  EXPECT_EQ(regionClassifyPoint(empty, p), kPointOutside);
  empty->flags |= kRegionComplement;
  EXPECT_EQ(regionClassifyPoint(empty, p), kPointInside);
  regionFree(empty);
  Region* plane = regionCreateFace(nullptr, nullptr, kRegionWholePlane);
  EXPECT_EQ(regionClassifyPoint(plane, p), kPointInside);
  regionFree(plane);
}

// A failed preparation reports 2; the next query resets the partial state and succeeds.
TEST(RegionClassifyPoint, FailedPreparationIsRetried) {
  const double tri[6] = {0, 0, 4, 0, 0, 4};
  const double p[2] = {1, 1};
  static int budget;
  bool retried = false;
  for (int allowed = 0; allowed < 60 && !retried; ++allowed) {
    Region* r = regionFromPolygon(tri, 3);
    budget = allowed;
    setAllocationHook([](std::size_t) { return budget-- > 0; });
    const int first = regionClassifyPoint(r, p);
    setAllocationHook(nullptr);
    if (first == 2) {
      EXPECT_EQ(regionClassifyPoint(r, p), kPointInside) << "allowed " << allowed;
    } else {
      EXPECT_EQ(first, 1);
      retried = true;
    }
    regionFree(r);
  }
  EXPECT_TRUE(retried);
}

// Loops as polygons of 2D points.
using Loop = std::vector<double>;

// Points are spaced 2π / n apart, counter-clockwise or, with clockwise, in negative angle; with a
// generator each radius is scaled by a factor in [0.8, 1.2), giving a star-shaped loop.
// Coordinates are stored as interleaved x, y.
Loop circleLoop(double cx, double cy, double radius, int n, bool clockwise, std::mt19937* wobble) {
  Loop pts;
  std::uniform_real_distribution<double> w(0.8, 1.2);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n * (clockwise ? -1 : 1);
    const double rr = radius * (wobble ? w(*wobble) : 1.0);
    pts.push_back(cx + rr * std::cos(a));
    pts.push_back(cy + rr * std::sin(a));
  }
  return pts;
}

// The loops are merged into one graph and the face starts at its first edge with no flags.
Region* regionOfLoops(const std::vector<Loop>& loops) {
  ContourGraph* g = nullptr;
  for (const Loop& l : loops) g = contourGraphMerge(g, contourGraphFromClosedPoints(l.data(), int(l.size() / 2)));
  return regionCreateFace(g, g->edges, 0);
}

// Independent even-odd test: a ray to +y crossing the edges of every loop.
int rayParity(const std::vector<Loop>& loops, const double* p) {
  // An edge counts only if its ends lie strictly on opposite sides of x = p[0]; the crossing y is
  // interpolated and only crossings strictly above p toggle the parity. Loop orientation plays no
  // part, so holes of either direction are handled alike.
  bool inside = false;
  for (const Loop& l : loops) {
    const int n = int(l.size() / 2);
    for (int i = 0, j = n - 1; i < n; j = i++) {
      const double xi = l[2 * i], yi = l[2 * i + 1], xj = l[2 * j], yj = l[2 * j + 1];
      if ((xi > p[0]) != (xj > p[0])) {
        const double y = yi + (p[0] - xi) * (yj - yi) / (xj - xi);
        if (y > p[1]) inside = !inside;
      }
    }
  }
  return inside ? 1 : -1;
}

TEST(RegionClassifyPoint, RandomPointsAgainstIndependentTests) {
  const unsigned seed = 2024;
  // The fixed seed makes failures repeatable, and each failure message prints the seed and point.
  std::mt19937 rng(seed);
  // One simple polygon against the winding angle of the geometry library.
  const Loop star = circleLoop(0.3, -0.2, 5, 40, false, &rng);
  Region* r = regionOfLoops({star});
  std::vector<Segment2D> segs;
  for (int i = 0; i < 40; ++i) {
    const int j = (i + 1) % 40;
    segs.push_back({star[2 * i], star[2 * i + 1], star[2 * j], star[2 * j + 1]});
  }
  std::uniform_real_distribution<double> u(-7, 7);
  for (int k = 0; k < 2000; ++k) {
    const double p[2] = {u(rng), u(rng)};
    const int expected = pointInPolygonByAngles(segs.data(), 40, p) != 0 ? 1 : -1;
    ASSERT_EQ(regionClassifyPoint(r, p), expected) << "seed " << seed << " point " << p[0] << "," << p[1];
  }
  regionFree(r);
  // An outer loop with holes (either orientation) against a ray test over all loops.
  const std::vector<Loop> loops = {circleLoop(0, 0, 10, 64, false, &rng), circleLoop(-4, 0, 2, 17, true, &rng),
                                   circleLoop(4, 1, 2.5, 23, false, &rng), circleLoop(0, 5, 1.5, 9, true, nullptr)};
  // The outer loop reaches at most 12 from the centre, so the range -13 to 13 also samples points
  // outside everything.
  Region* holes = regionOfLoops(loops);
  std::uniform_real_distribution<double> v(-13, 13);
  for (int k = 0; k < 5000; ++k) {
    const double p[2] = {v(rng), v(rng)};
    ASSERT_EQ(regionClassifyPoint(holes, p), rayParity(loops, p))
        << "seed " << seed << " point " << p[0] << "," << p[1];
  }
  regionFree(holes);
}

// The counter is atomic because the hook may run on any of the OpenMP threads.
std::atomic<int> gPreparations{0};

// Eight threads querying a fresh region prepare it once and agree with one thread.
TEST(RegionClassifyPoint, ParallelQueriesPrepareOnce) {
  std::mt19937 rng(77);
  const std::vector<Loop> loops = {circleLoop(0, 0, 10, 500, false, &rng), circleLoop(2, 2, 3, 50, true, &rng)};
  const int n = 4000;
  std::vector<double> pts(2 * n);
  std::uniform_real_distribution<double> u(-12, 12);
  for (double& c : pts) c = u(rng);
  Region* alone = regionOfLoops(loops);
  std::vector<int> expected(n);
  // Expected answers come from a separate single-threaded region, prepared outside any parallel
  // code.
  for (int i = 0; i < n; ++i) expected[i] = regionClassifyPoint(alone, &pts[2 * i]);
  regionFree(alone);

  for (int round = 0; round < 5; ++round) {
    // Each round uses a fresh region so preparation is triggered inside the parallel loop. got
    // starts at 9, which is no valid answer, so a slot left unwritten fails the comparison.
    Region* shared = regionOfLoops(loops);
    gPreparations = 0;
    regionState().prepareHook = [](const ContourGraph*) { ++gPreparations; };
    std::vector<int> got(n, 9);
#pragma omp parallel for num_threads(8) schedule(dynamic, 16)
    for (int i = 0; i < n; ++i) got[i] = regionClassifyPoint(shared, &pts[2 * i]);
    regionState().prepareHook = nullptr;
    EXPECT_EQ(gPreparations.load(), 1) << "round " << round;
    EXPECT_EQ(got, expected) << "round " << round;
    regionFree(shared);
  }
}

// Each region decides with its own tolerance: a big region prepared on another thread does not
// change how a small one judges a point 1e-12 off its edge.
TEST(RegionClassifyPoint, TolerancesStayWithTheirGraph) {
  const double small[6] = {0, 0, 1, 0, 0, 1};
  const double offEdge[2] = {0.5 - 1e-12, 0.5 - 1e-12};  // just inside the hypotenuse
  const double big[8] = {-1e8, -1e8, 1e8, -1e8, 1e8, 1e8, -1e8, 1e8};
  Region* alone = regionFromPolygon(small, 3);
  ASSERT_EQ(regionClassifyPoint(alone, offEdge), kPointInside);
  regionFree(alone);
  // Twenty rounds give the two preparations chances to overlap. The stored side tolerance is 1e-14
  // for the triangle's largest coordinate 1 and 1e-6 for the square's 1e8.
  for (int round = 0; round < 20; ++round) {
    Region* a = regionFromPolygon(small, 3);
    Region* b = regionFromPolygon(big, 4);
    int answers[2] = {9, 9};
#pragma omp parallel num_threads(2)
    {
      const double centre[2] = {0, 0};
      if (omp_get_thread_num() == 0) {
        answers[0] = regionClassifyPoint(a, offEdge);
      } else {
        answers[1] = regionClassifyPoint(b, centre);
      }
    }
    EXPECT_EQ(answers[0], 1);
    EXPECT_EQ(answers[1], 1);
    EXPECT_DOUBLE_EQ(a->owner->tolerance.side, 1e-14);
    EXPECT_DOUBLE_EQ(b->owner->tolerance.side, 1e-6);
    regionFree(a);
    regionFree(b);
  }
}

// Only the first edge is given a direction class and nothing else is prepared, so crossingParity
// must report failure.
TEST(CrossingParity, NeedsPreparedEdges) {
  const double sq[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  ContourGraph* g = contourGraphFromClosedPoints(sq, 4);
  ContourEdge* e = g->edges;
  e->flags |= segmentDirectionClass(e->from->coords, e->to->coords);
  const double p[2] = {0.5, 0.5};
  EXPECT_EQ(crossingParity(g->edges, p, 0.0), kParityFailed);
  contourGraphDestroy(g);
}

// Nested squares: the inner loop lies inside the outer one, not the reverse.
TEST(EdgesAbove, NestedSquares) {
  const double outer[8] = {0, 0, 4, 0, 4, 4, 0, 4};
  const double inner[8] = {1, 1, 2, 1, 2, 2, 1, 2};
  const double beside[8] = {5, 1, 6, 1, 6, 2, 5, 2};
  ContourGraph* a = contourGraphFromClosedPoints(outer, 4);
  ContourGraph* b = contourGraphFromClosedPoints(inner, 4);
  ContourGraph* c = contourGraphFromClosedPoints(beside, 4);
  ContourEdge* outerStart = a->edges;
  ContourEdge* innerStart = b->edges;
  ContourEdge* besideStart = c->edges;
  ContourGraph* g = contourGraphMerge(contourGraphMerge(a, b), c);
  // Over x from 1 to 2, the inner bottom edge has above it the inner top at y = 2 and the outer
  // top at y = 4. loopInsideLoop(a, b) asks whether loop b lies inside loop a.
  ASSERT_EQ(contourGraphPrepareForQueries(g, 1), kGraphOk);
  // Above the inner bottom edge: the inner top and the outer top.
  EXPECT_EQ(edgesAboveCount(g->edges, innerStart), 2);
  ContourEdge* innerRight = innerStart->next;  // vertical
  EXPECT_EQ(edgesAboveCount(g->edges, innerRight), kEdgeSampleVertical);
  EXPECT_EQ(loopEdgeInside(outerStart, innerStart), kLoopInside);
  EXPECT_EQ(loopInsideLoop(outerStart, innerStart), kLoopInside);
  EXPECT_EQ(loopInsideLoop(innerStart, outerStart), kLoopOutside);
  EXPECT_EQ(loopInsideLoop(outerStart, besideStart), kLoopOutside);
  // The slab index of the outer loop answers the same.
  std::vector<const double*> pts;
  // The outer loop's edges run until the inner start edge, so only the outer square's ends are
  // indexed, sorted by x.
  for (const ContourEdge* e = outerStart; e != innerStart; e = e->next) {
    pts.push_back(e->from->coords);
    pts.push_back(e->to->coords);
  }
  std::sort(pts.begin(), pts.end(), [](const double* p, const double* q) { return p[0] < q[0]; });
  SlabIndex* index = slabIndexFromPoints(pts.data(), int(pts.size()), 0);
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(slabIndexAddLoop(outerStart, index), kGraphOk);
  EXPECT_EQ(loopInsideSlab(index, innerStart), kLoopInside);
  EXPECT_EQ(loopInsideSlab(index, besideStart), kLoopOutside);
  slabIndexDestroy(index);
  // Clearing the closed flag on the inner start edge makes the containment count fail.
  innerStart->flags &= ~kEdgeLoopClosed;
  EXPECT_EQ(loopInsideLoop(outerStart, innerStart), kCountFailed);
  contourGraphDestroy(g);
}

}  // namespace
}  // namespace kx
