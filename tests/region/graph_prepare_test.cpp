/*
 * Tests graph preparation: the flags and per-edge direction classes set by contourGraphPrepare,
 * side caches that record vertices strictly inside an edge's box, merging of vertices that differ
 * only by a signed zero, incidence rings that follow the angular order, removal of edges, loops
 * and self-loops, and the slab index built over sorted x values. Each test builds a graph from
 * point arrays or the EdgeSet fixture, prepares it, then reads the vertex and edge lists directly.
 * expectRingsConsistent is the shared structural check and is run again after every change to the
 * incidence structure.
 */
#include "region/graph_prepare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "region/edge_side.h"
#include "region/point_query.h"
#include "region/region_node.h"
#include "tests/region/region_fixture.h"

namespace kx {
namespace {

// Around every vertex the ring visits each incident edge exactly once, and nothing else.
void expectRingsConsistent(const ContourGraph* g) {
  // For each vertex, every edge is scanned; a self-loop is inserted once into incident but adds 2
  // to ends, so degree must count both ends of such an edge.
  for (const ContourVertex* v = g->vertices; v; v = v->next) {
    std::multiset<const ContourEdge*> incident;
    int ends = 0;
    for (const ContourEdge* e = g->edges; e; e = e->next) {
      if (e->from == v || e->to == v) incident.insert(e);
      ends += (e->from == v) + (e->to == v);
    }
    EXPECT_EQ(v->degree, ends);
    if (incident.empty()) {
      EXPECT_EQ(v->incidentEdge, nullptr);
      continue;
    }
    std::multiset<const ContourEdge*> ring;
    const ContourEdge* e = v->incidentEdge;
    // The walk is capped at degree + 1 steps, and a null link also stops it, so a ring that never
    // returns to incidentEdge ends instead of spinning; comparing multisets then catches edges
    // that are missing or visited twice.
    for (int steps = 0; e && steps <= v->degree; ++steps) {
      ring.insert(e);
      e = edgeRingNext(e, v);
      if (e == v->incidentEdge) break;
    }
    EXPECT_EQ(ring, incident);
  }
}

TEST(GraphPrepare, StatesFlagsAndClasses) {
  const double pts[8] = {0, 0, 3, 1, 2, 4, -1, 2};
  ContourGraph* g = contourGraphFromClosedPoints(pts, 4);
  ASSERT_EQ(contourGraphPrepare(g, 0), kGraphOk);
  EXPECT_EQ(g->flags & (kGraphPrepared | kGraphIncidence | kGraphSorted | kGraphBoxValid),
            kGraphSideCaches | kGraphIncidence | kGraphSorted | kGraphBoxValid);
  // Before any splitting, each edge's side cache names the edge itself as its input edge, and
  // edgeLeft never lies to the right of edgeRight.
  for (const ContourEdge* e = g->edges; e; e = e->next) {
    EXPECT_EQ(e->flags & kEdgeClassBits, segmentDirectionClass(e->from->coords, e->to->coords));
    ASSERT_NE(edgeSideCacheOf(e), nullptr);
    EXPECT_EQ(edgeSideCacheOf(e)->inputEdge, e);
    EXPECT_LE(edgeLeft(e)->coords[0], edgeRight(e)->coords[0]);
  }
  // The largest absolute coordinate among the points is 4, the y of (2,4), so side is 4e-14.
  EXPECT_DOUBLE_EQ(g->tolerance.side, 4e-14);
  EXPECT_NEAR(g->tolerance.near, 4.8e-7, 1e-20);
  // Linking with argument 1 leaves only kGraphPrepared set out of the two masked bits and marks
  // every edge with kEdgeHasLinks.
  ASSERT_EQ(contourGraphLinkEdges(g, 1), kGraphOk);
  EXPECT_EQ(g->flags & (kGraphPrepared | kGraphIncidence), kGraphPrepared);
  for (const ContourEdge* e = g->edges; e; e = e->next) EXPECT_EQ(e->flags & kEdgeHasLinks, kEdgeHasLinks);
  expectRingsConsistent(g);
  // A reset returns to state 0 and a second preparation gives the same classes.
  ASSERT_EQ(contourGraphReset(g, 0), kGraphOk);
  EXPECT_EQ(g->flags & kGraphPrepared, 0u);
  ASSERT_EQ(contourGraphPrepareForQueries(g, 1), kGraphOk);
  expectRingsConsistent(g);
  contourGraphDestroy(g);
  ContourGraph* empty = contourGraphCreate(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(contourGraphPrepare(empty, 0), kGraphFailed);  // no vertices
  contourGraphDestroy(empty);
}

// The rising edge (0,0)-(4,2) records the vertices strictly inside its x-range and box.
TEST(GraphPrepare, SideCachesRecordInnerVertices) {
  // Along the line y = x / 2, (1,1) lies above (0.5 at x = 1), (3,1) lies below (1.5 at x = 3) and
  // (2,1) is on it; (2,5) sits above the edge's box and is never recorded.
  test::EdgeSet s;
  ContourVertex* a = s.vertex(0, 0);
  ContourVertex* b = s.vertex(4, 2);
  ContourVertex* above = s.vertex(1, 1);
  ContourVertex* below = s.vertex(3, 1);
  ContourVertex* on = s.vertex(2, 1);
  ContourVertex* high = s.vertex(2, 5);  // decided by the box: not recorded
  ContourEdge* e = s.edge(a, b);
  s.edge(above, below);
  s.edge(on, high);
  ContourGraph* g = s.graph();
  ASSERT_EQ(contourGraphPrepare(g, 0), kGraphOk);
  const EdgeSideCache* c = edgeSideCacheOf(e);
  ASSERT_EQ(listCount(c->above), 1);
  ASSERT_EQ(listCount(c->below), 1);
  ASSERT_EQ(listCount(c->on), 1);
  EXPECT_EQ(c->above->payload, above);
  EXPECT_EQ(c->below->payload, below);
  EXPECT_EQ(c->on->payload, on);
}

// A sorted list holding (0,-0.0) and (0,0) keeps one vertex with the edges of both.
TEST(GraphPrepare, SignedZerosMerge) {
  // The first triangle starts at (0,-0.0) and the second at (0,0); six points merge to five
  // vertices, none keeping a negative zero, and the merged vertex takes one incoming and one
  // outgoing edge from each triangle.
  const double upper[6] = {0, -0.0, 2, 0, 2, 1};
  const double lower[6] = {0, 0, 1, -1, -1, -1};
  ContourGraph* g = contourGraphMerge(contourGraphFromClosedPoints(upper, 3), contourGraphFromClosedPoints(lower, 3));
  ASSERT_EQ(contourGraphPrepareForQueries(g, 1), kGraphOk);
  EXPECT_EQ(listCount(g->vertices), 5);
  int merged = 0;
  for (const ContourVertex* v = g->vertices; v; v = v->next) {
    EXPECT_FALSE(std::signbit(v->coords[0]) && v->coords[0] == 0.0);
    EXPECT_FALSE(std::signbit(v->coords[1]) && v->coords[1] == 0.0);
    if (v->coords[0] == 0.0 && v->coords[1] == 0.0) {
      ++merged;
      EXPECT_EQ(v->degree, 4);
      EXPECT_EQ(v->inCount, 2);
      EXPECT_EQ(v->outCount, 2);
    }
  }
  EXPECT_EQ(merged, 1);
  expectRingsConsistent(g);
  contourGraphDestroy(g);
}

// Four edges at one vertex: the ring runs counter-clockwise from +x.
TEST(GraphPrepare, RingFollowsTheAngularOrder) {
  // Edge directions are mixed on purpose; by angle from +x the far ends lie at about 14° east, 76°
  // north, 153° west and 261° south, so the ring is east, north, west, south whichever way each
  // edge points.
  test::EdgeSet s;
  ContourVertex* o = s.vertex(0, 0);
  ContourEdge* west = s.edge(o, s.vertex(-1, 0.5));
  ContourEdge* north = s.edge(s.vertex(0.5, 2), o);
  ContourEdge* south = s.edge(o, s.vertex(-0.5, -3));
  ContourEdge* east = s.edge(s.vertex(1, 0.25), o);
  ASSERT_EQ(contourGraphPrepareForQueries(s.graph(), 1), kGraphOk);
  EXPECT_EQ(o->incidentEdge, east);
  EXPECT_EQ(edgeRingNext(east, o), north);
  EXPECT_EQ(edgeRingNext(north, o), west);
  EXPECT_EQ(edgeRingNext(west, o), south);
  EXPECT_EQ(edgeRingNext(south, o), east);
  EXPECT_EQ(edgeRingPrev(east, o), south);
  EXPECT_EQ(edgeRingNext(east, s.graph()->vertices), nullptr);  // not an end of east
  expectRingsConsistent(s.graph());
  // Reversing keeps each ring link with its end.
  ASSERT_EQ(contourEdgeReverseLinked(north), kGraphOk);
  EXPECT_EQ(edgeRingNext(north, o), west);
  EXPECT_EQ(north->from, o);
}

// The single point becomes a self-loop on its own vertex, so the merged graph has 9 vertices and 9
// edges. The inner start edge is taken before merging so that the inner loop can still be named
// afterwards.
TEST(GraphPrepare, RemoveEdgesLoopsAndSelfLoops) {
  const double outer[8] = {0, 0, 4, 0, 4, 4, 0, 4};
  const double inner[8] = {1, 1, 2, 1, 2, 2, 1, 2};
  const double dot[2] = {3, 3};
  ContourGraph* g = contourGraphFromClosedPoints(outer, 4);
  ContourGraph* h = contourGraphFromClosedPoints(inner, 4);
  ContourEdge* innerStart = h->edges;
  g = contourGraphMerge(g, h);
  g = contourGraphMerge(g, contourGraphFromPoints(dot, 1, 1));
  ASSERT_EQ(contourGraphPrepareForQueries(g, 1), kGraphOk);
  expectRingsConsistent(g);
  EXPECT_EQ(listCount(g->vertices), 9);
  // Removing the self-loop also drops its now isolated vertex: 8 edges and 8 vertices.
  ASSERT_EQ(contourGraphRemoveSelfLoops(g, 1), kGraphOk);
  EXPECT_EQ(listCount(g->edges), 8);
  EXPECT_EQ(listCount(g->vertices), 8);
  // Removing the inner loop from its start edge drops its 4 edges and 4 vertices and clears
  // kGraphBoxValid.
  ASSERT_EQ(contourGraphRemoveLoop(g, innerStart, 1), kGraphOk);
  EXPECT_EQ(listCount(g->edges), 4);
  EXPECT_EQ(listCount(g->vertices), 4);
  EXPECT_EQ(g->flags & kGraphBoxValid, 0u);
  expectRingsConsistent(g);
  // One edge of the square: its ends keep one edge each, no vertex is dropped.
  ASSERT_EQ(contourGraphRemoveEdge(g, g->edges->next, 1), kGraphOk);
  EXPECT_EQ(listCount(g->vertices), 4);
  expectRingsConsistent(g);
  EXPECT_EQ(contourGraphRemoveLoop(g, g->edges->next, 0), kGraphFailed);  // not a loop start
  contourGraphDestroy(g);
}

// With incidence lists only, removing one triangle edge lowers the degree sum from 6 to 4 and
// leaves two vertices of degree 1, so the degrees are odd.
TEST(GraphPrepare, RemoveEdgeWithIncidenceLists) {
  const double tri[6] = {0, 0, 1, 0, 0, 1};
  ContourGraph* g = contourGraphFromClosedPoints(tri, 3);
  ASSERT_EQ(contourGraphIncidenceBuild(g), kGraphOk);
  ASSERT_EQ(contourGraphRemoveEdge(g, g->edges, 0), kGraphOk);
  int degrees = 0;
  for (const ContourVertex* v = g->vertices; v; v = v->next) degrees += v->degree;
  EXPECT_EQ(degrees, 4);
  EXPECT_EQ(contourGraphDegreesEven(g), kDegreesOdd);
  contourGraphDestroy(g);
}

// The x values 0, 1, 1, 3, 4 give 4 distinct keys; a guard of 100 adds keys -100 and 100 for 6,
// and a single point gives no index.
TEST(EdgeSlabIndex, FromPointsAndEdges) {
  const double pts[5][2] = {{0, 0}, {1, 5}, {1, 2}, {3, 0}, {4, 4}};
  const double* sorted[5] = {pts[0], pts[1], pts[2], pts[3], pts[4]};
  SlabIndex* index = slabIndexFromPoints(sorted, 5, 0);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->count, 4);  // x = 0, 1, 3, 4
  SlabIndex* guarded = slabIndexFromPoints(sorted, 5, 100);
  ASSERT_EQ(guarded->count, 6);
  EXPECT_EQ(*guarded->entries[0].key, -100.0);
  EXPECT_EQ(*guarded->entries[5].key, 100.0);
  EXPECT_EQ(slabIndexFromPoints(sorted, 1, 0), nullptr);
  test::EdgeSet s;
  ContourEdge* e = s.edge(1, 0, 3, 3);
  ContourEdge* f = s.edge(0, 0, 4, 1);
  ASSERT_EQ(slabIndexAddEdge(e, index), kGraphOk);
  ASSERT_EQ(slabIndexAddEdge(f, index), kGraphOk);
  // Edge e spans x 1 to 3 and f spans 0 to 4: one edge at 0.5, both at 2, one at 3.5, none at the
  // last key 4. Status starts at 5 so each lookup must write it.
  const double xs[4] = {0.5, 2, 3.5, 4};
  const int counts[4] = {1, 2, 1, 0};
  for (int i = 0; i < 4; ++i) {
    int status = 5;
    EXPECT_EQ(listCount(slabIndexLookup(index, &xs[i], &status)), counts[i]) << "x = " << xs[i];
    EXPECT_EQ(status, kGraphOk);
  }
  int status = 0;
  const double outside = 9;
  EXPECT_EQ(slabIndexLookup(index, &outside, &status), nullptr);
  EXPECT_EQ(status, kGraphFailed);
  // The wide edge starts at x = -1, left of the first key 0, so it cannot be added.
  ContourEdge* wide = s.edge(-1, 0, 2, 2);
  EXPECT_EQ(slabIndexAddEdge(wide, index), kGraphFailed);
  slabIndexDestroy(index);
  slabIndexDestroy(guarded);
}

}  // namespace
}  // namespace kx
