#include "region/crossing_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "geom/alloc_hook.h"
#include "region/graph_prepare.h"

namespace kx {
namespace {

using Polygon = std::vector<double>;  // x0, y0, x1, y1, ...

// One graph of closed polygons; every input segment carries its number (from 1) in attribute2,
// which its pieces inherit.
ContourGraph* buildGraph(const std::vector<Polygon>& polygons) {
  ContourGraph* g = nullptr;
  for (const Polygon& p : polygons) {
    g = contourGraphMerge(g, contourGraphFromClosedPoints(p.data(), static_cast<int>(p.size() / 2)));
  }
  if (!g) return nullptr;
  std::uint32_t id = 1;
  for (ContourEdge* e = g->edges; e; e = e->next) e->attribute2 = id++;
  return g;
}

struct Segment {
  double a[2];
  double b[2];
};

std::vector<Segment> inputSegments(const std::vector<Polygon>& polygons) {
  std::vector<Segment> out;
  for (const Polygon& p : polygons) {
    const std::size_t n = p.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t j = (i + 1) % n;
      out.push_back({{p[2 * i], p[2 * i + 1]}, {p[2 * j], p[2 * j + 1]}});
    }
  }
  return out;
}

int vertexCount(const ContourGraph* g) { return listCount(g->vertices); }

// Degrees counted from the edge list, vertex uniqueness and the even-degree property.
void expectEvenAndUnique(const ContourGraph* g) {
  std::map<const ContourVertex*, int> degree;
  for (const ContourEdge* e = g->edges; e; e = e->next) {
    degree[e->from]++;
    degree[e->to]++;
  }
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  for (const ContourVertex* v = g->vertices; v; v = v->next) {
    std::uint64_t bx, by;
    std::memcpy(&bx, &v->coords[0], 8);
    std::memcpy(&by, &v->coords[1], 8);
    EXPECT_TRUE(seen.insert({bx, by}).second) << "duplicate vertex " << v->coords[0] << ", " << v->coords[1];
    EXPECT_EQ(degree[v] % 2, 0) << "odd vertex " << v->coords[0] << ", " << v->coords[1];
    EXPECT_EQ(v->degree, degree[v]);
  }
}

// The vertices the pieces of input segment id pass through, walked from its start; empty when
// the pieces do not form one chain from the segment's start to its end.
std::vector<const ContourVertex*> pieceChain(const ContourGraph* g, std::uint32_t id, const Segment& s) {
  std::vector<const ContourEdge*> pieces;
  for (const ContourEdge* e = g->edges; e; e = e->next) {
    if (e->attribute2 == id) pieces.push_back(e);
  }
  const ContourVertex* at = nullptr;
  for (const ContourEdge* e : pieces) {
    if (e->from->coords[0] == s.a[0] && e->from->coords[1] == s.a[1]) at = e->from;
  }
  if (!at) return {};
  std::vector<const ContourVertex*> chain{at};
  std::vector<bool> used(pieces.size(), false);
  for (std::size_t step = 0; step < pieces.size(); ++step) {
    bool advanced = false;
    for (std::size_t k = 0; k < pieces.size() && !advanced; ++k) {
      if (used[k] || pieces[k]->from != at) continue;
      used[k] = true;
      at = pieces[k]->to;
      chain.push_back(at);
      advanced = true;
    }
    if (!advanced) return {};
  }
  if (at->coords[0] != s.b[0] || at->coords[1] != s.b[1]) return {};
  return chain;
}

double orient(const double* a, const double* b, const double* c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

bool nearPoint(const ContourVertex* v, const double* p, double eps) {
  return std::fabs(v->coords[0] - p[0]) <= eps && std::fabs(v->coords[1] - p[1]) <= eps;
}

// After a split: every input segment became a chain of pieces close to its line; every pair of
// input segments that cross properly by more than margin meets at a vertex of both chains near
// the crossing; every input vertex strictly inside another segment lies on that chain; no two
// resulting edges without a shared vertex still cross (by more than rounding of the crossing
// vertices could explain).
void expectSplitComplete(const ContourGraph* g, const std::vector<Polygon>& polygons, double margin) {
  constexpr double kOutputMargin = 1e-9;
  expectEvenAndUnique(g);
  const std::vector<Segment> segs = inputSegments(polygons);
  std::vector<std::vector<const ContourVertex*>> chains;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    chains.push_back(pieceChain(g, static_cast<std::uint32_t>(i + 1), segs[i]));
    ASSERT_FALSE(chains.back().empty()) << "segment " << i << " has no chain of pieces";
    const double len = std::hypot(segs[i].b[0] - segs[i].a[0], segs[i].b[1] - segs[i].a[1]);
    for (const ContourVertex* v : chains.back()) {
      EXPECT_LE(std::fabs(orient(segs[i].a, segs[i].b, v->coords)), 1e-9 * (len + 1)) << "piece off its segment";
    }
  }
  for (std::size_t i = 0; i < segs.size(); ++i) {
    for (std::size_t j = i + 1; j < segs.size(); ++j) {
      const Segment& s = segs[i];
      const Segment& t = segs[j];
      const double o1 = orient(s.a, s.b, t.a), o2 = orient(s.a, s.b, t.b);
      const double o3 = orient(t.a, t.b, s.a), o4 = orient(t.a, t.b, s.b);
      if ((o1 > margin && o2 < -margin) || (o1 < -margin && o2 > margin)) {
        if ((o3 > margin && o4 < -margin) || (o3 < -margin && o4 > margin)) {
          const double u = o3 / (o3 - o4);
          const double x[2] = {s.a[0] + u * (s.b[0] - s.a[0]), s.a[1] + u * (s.b[1] - s.a[1])};
          bool met = false;
          for (const ContourVertex* v : chains[i]) {
            for (const ContourVertex* w : chains[j]) met |= v == w && nearPoint(v, x, 1e-7);
          }
          EXPECT_TRUE(met) << "segments " << i << " and " << j << " cross at " << x[0] << ", " << x[1];
        }
      }
      // An end of one segment strictly inside the other (exactly collinear).
      for (int k = 0; k < 4; ++k) {
        const Segment& host = k < 2 ? t : s;
        const double* p = k % 2 == 0 ? (k < 2 ? s.a : t.a) : (k < 2 ? s.b : t.b);
        const auto& chain = k < 2 ? chains[j] : chains[i];
        if (orient(host.a, host.b, p) != 0.0) continue;
        const double d0 = (p[0] - host.a[0]) * (host.b[0] - host.a[0]) + (p[1] - host.a[1]) * (host.b[1] - host.a[1]);
        const double d1 = (p[0] - host.b[0]) * (host.a[0] - host.b[0]) + (p[1] - host.b[1]) * (host.a[1] - host.b[1]);
        if (!(d0 > 0 && d1 > 0)) continue;
        bool on = false;
        for (const ContourVertex* v : chain) on |= v->coords[0] == p[0] && v->coords[1] == p[1];
        EXPECT_TRUE(on) << "vertex " << p[0] << ", " << p[1] << " does not split the segment it lies on";
      }
    }
  }
  for (const ContourEdge* e = g->edges; e; e = e->next) {
    for (const ContourEdge* f = e->next; f; f = f->next) {
      if (e->from == f->from || e->from == f->to || e->to == f->from || e->to == f->to) continue;
      const double* a = e->from->coords;
      const double* b = e->to->coords;
      const double* c = f->from->coords;
      const double* d = f->to->coords;
      const double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
      const double m = kOutputMargin;
      const bool cross = ((o1 > m && o2 < -m) || (o1 < -m && o2 > m)) && ((o3 > m && o4 < -m) || (o3 < -m && o4 > m));
      EXPECT_FALSE(cross) << "edges still cross: (" << a[0] << "," << a[1] << ")-(" << b[0] << "," << b[1] << ") and ("
                          << c[0] << "," << c[1] << ")-(" << d[0] << "," << d[1] << ")";
    }
  }
}

struct SplitCase {
  std::string name;
  std::vector<Polygon> polygons;
  int splits;    // the exact number of edge splits
  int vertices;  // vertices afterwards (shared points merged, crossings added)
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCases, SplitsEveryContactOnce) {
  const SplitCase& c = GetParam();
  ContourGraph* g = buildGraph(c.polygons);
  int passes = 0;
  const int n = contourGraphSplitAtCrossings(g, contourVertexFactory2D, &passes);
  EXPECT_EQ(n, c.splits);
  EXPECT_EQ(vertexCount(g), c.vertices);
  // The last pass splits nothing; one pass when there is nothing to split.
  EXPECT_EQ(passes, c.splits == 0 ? 1 : 2);
  EXPECT_EQ(g->flags & kGraphPrepared, kGraphPrepared);
  for (const ContourEdge* e = g->edges; e; e = e->next) EXPECT_EQ(e->flags & kEdgeInRun, 0u);
  expectSplitComplete(g, c.polygons, 0.0);
  contourGraphDestroy(g);
}

const Polygon kSquare02 = {0, 0, 2, 0, 2, 2, 0, 2};

INSTANTIATE_TEST_SUITE_P(
    Region, SplitCases,
    ::testing::Values(
        // Two bars like a plus sign: four crossings, each splitting two edges.
        SplitCase{"plus", {{0, 1, 3, 1, 3, 2, 0, 2}, {1, 0, 2, 0, 2, 3, 1, 3}}, 8, 12},
        // A diamond over a square: sloped edges against axis-parallel ones, eight crossings.
        SplitCase{"diamond_square", {{0, -2, 2, 0, 0, 2, -2, 0}, {-1.5, -1.5, 1.5, -1.5, 1.5, 1.5, -1.5, 1.5}}, 16, 16},
        // Two diamonds: rising against falling edges at (0.5, +-1.5).
        SplitCase{"two_diamonds", {{0, -2, 2, 0, 0, 2, -2, 0}, {1, -2, 3, 0, 1, 2, -1, 0}}, 4, 10},
        // A vertex lying on another polygon's horizontal edge splits it there, no new vertex.
        SplitCase{"vertex_on_horizontal", {kSquare02, {1, 0, 2, -1, 0, -1}}, 1, 7},
        // The same on a sloped edge.
        SplitCase{"vertex_on_sloped", {{0, 0, 4, 0, 4, 4}, {1, 1, 0, 3, -1, 2, -1, 0}}, 1, 7},
        // A crossing point that is already a vertex of a third polygon is not made again.
        SplitCase{"crossing_at_vertex", {{0, 0, 2, 2, 2, -1}, {0, 2, 2, 0, -1, 0}, {1, 1, 1.1, 1.5, 0.9, 1.5}}, 4, 9},
        // Overlapping collinear vertical edges are split at each other's ends.
        SplitCase{"collinear_vertical", {{0, 0, 1, 0, 1, 2, 0, 2}, {1, 1, 2, 1, 2, 3, 1, 3}}, 2, 8},
        // Nothing to split.
        SplitCase{"nested", {kSquare02, {0.5, 0.5, 1.5, 0.5, 1.5, 1.5, 0.5, 1.5}}, 0, 8},
        SplitCase{"disjoint", {kSquare02, {3, 0, 4, 0, 4, 1}}, 0, 7},
        SplitCase{"shared_corner", {kSquare02, {2, 2, 3, 2, 3, 3, 2, 3}}, 0, 7}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return i.param.name; });

// The crossing vertex of "crossing_at_vertex" is the third polygon's vertex: six edge ends.
TEST(CrossingSweep, CrossingReusesExistingVertex) {
  ContourGraph* g = buildGraph({{0, 0, 2, 2, 2, -1}, {0, 2, 2, 0, -1, 0}, {1, 1, 1.1, 1.5, 0.9, 1.5}});
  ASSERT_GE(contourGraphSplitAtCrossings(g, contourVertexFactory2D), 0);
  int atP = 0;
  for (const ContourVertex* v = g->vertices; v; v = v->next) {
    if (v->coords[0] == 1 && v->coords[1] == 1) {
      ++atP;
      EXPECT_EQ(v->degree, 6);
    }
  }
  EXPECT_EQ(atP, 1);
  contourGraphDestroy(g);
}

// A crossing point computed as -0.0 is the vertex at +0.0 (vertex zeros are +0.0), so vertices
// stay bit-unique.
TEST(CrossingSweep, NegativeZeroCrossingFindsTheVertex) {
  ContourGraph* g = buildGraph({kSquare02});
  ASSERT_EQ(contourGraphPrepare(g, 0), kGraphOk);
  const double p[2] = {2, -0.0};
  ContourVertex* v = contourVertexFactory2D(p);
  ContourVertex* existing = nullptr;
  ASSERT_EQ(vertexInsertSorted(g, g->edges, g->edges->next, v, &existing), kGraphOk);
  ASSERT_NE(existing, nullptr);
  EXPECT_EQ(existing->coords[0], 2.0);
  EXPECT_FALSE(std::signbit(existing->coords[1]));
  contourVertexFree(v);
  contourGraphDestroy(g);
}

TEST(CrossingSweep, RejectsWhatCannotBeSwept) {
  EXPECT_EQ(contourGraphSplitAtCrossings(nullptr, contourVertexFactory2D), kSweepFailed);
  ContourGraph* empty = contourGraphCreate(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(contourGraphSplitAtCrossings(empty, contourVertexFactory2D), kSweepFailed);  // nothing to prepare
  contourGraphDestroy(empty);
  const double bad[6] = {0, 0, 1, 0, std::nan(""), 1};
  ContourGraph* g = contourGraphFromClosedPoints(bad, 3);
  EXPECT_EQ(contourGraphSplitAtCrossings(g, contourVertexFactory2D), kSweepFailed);
  contourGraphDestroy(g);
}

std::vector<Polygon> randomPolygons(std::mt19937& rng, bool grid) {
  std::uniform_int_distribution<int> count(2, 3), size(3, 7), cell(0, 5);
  std::uniform_real_distribution<double> real(-1.0, 1.0);
  std::vector<Polygon> out(static_cast<std::size_t>(count(rng)));
  for (Polygon& p : out) {
    const int n = size(rng);
    for (int i = 0; i < 2 * n; ++i) p.push_back(grid ? cell(rng) : real(rng));
  }
  return out;
}

// Random polygons on a coarse grid (shared vertices, collinear overlaps, vertices on edges,
// repeated points) and in general position: split completely, degrees even, vertices unique.
TEST(CrossingSweep, RandomPolygonsSplitCompletely) {
  for (const bool grid : {true, false}) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
      std::mt19937 rng(seed);
      const std::vector<Polygon> polygons = randomPolygons(rng, grid);
      ContourGraph* g = buildGraph(polygons);
      const int n = contourGraphSplitAtCrossings(g, contourVertexFactory2D);
      ASSERT_GE(n, 0) << (grid ? "grid" : "real") << " seed " << seed;
      // Grid inputs are tested exactly; real ones where the crossing is clear of rounding.
      expectSplitComplete(g, polygons, grid ? 0.0 : 1e-9);
      contourGraphDestroy(g);
      if (::testing::Test::HasFailure()) FAIL() << (grid ? "grid" : "real") << " seed " << seed;
    }
  }
}

// A failed allocation at each step of a small run in turn: -1, the run marks cleared, and the
// graph keeps whatever it holds for its destroy (a leak fails under LSan).
TEST(CrossingSweep, AllocationFailureAtEveryStep) {
  const std::vector<Polygon> polygons = {{0, 1, 3, 1, 3, 2, 0, 2}, {1, 0, 2, 0, 2, 3, 1, 3}, {0.5, -1, 2.5, 4, 0.5, 4}};
  static int remaining;
  int failures = 0;
  for (int budget = 0;; ++budget) {
    ASSERT_LT(budget, 100000);
    ContourGraph* g = buildGraph(polygons);
    remaining = budget;
    setAllocationHook([](std::size_t) { return remaining-- > 0; });
    const int n = contourGraphSplitAtCrossings(g, contourVertexFactory2D);
    setAllocationHook(nullptr);
    if (n >= 0) {
      expectSplitComplete(g, polygons, 0.0);
      contourGraphDestroy(g);
      break;
    }
    EXPECT_EQ(n, -1);
    for (const ContourEdge* e = g->edges; e; e = e->next) EXPECT_EQ(e->flags & kEdgeInRun, 0u) << budget;
    contourGraphDestroy(g);
    ++failures;
  }
  EXPECT_GT(failures, 50);  // the run allocates many records: each was a failure point
}

}  // namespace
}  // namespace kx
