#include "region/edge_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "region/region_state.h"
#include "tests/region/region_fixture.h"

namespace kx {
namespace {

TEST(RegionTolerance, ScaledByTheLargestCoordinate) {
  const double corners[4] = {-1, -2, 3, 4};
  RegionTolerance t;
  ASSERT_EQ(regionToleranceInit(corners, &t), kGraphOk);
  EXPECT_DOUBLE_EQ(t.side, 4e-14);
  EXPECT_NEAR(t.near, 4.8e-7, 1e-20);
  const double negative[4] = {-7, -1, -5, 0};
  ASSERT_EQ(regionToleranceInit(negative, &t), kGraphOk);
  EXPECT_DOUBLE_EQ(t.side, 7e-14);
  // A graph that was never prepared carries the defaults.
  ContourGraph* g = contourGraphCreate(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(g->tolerance.near, 1e-6);
  EXPECT_EQ(regionState().defaults.near, 1e-6);
  contourGraphDestroy(g);
}

TEST(EdgeBoxSide, DecidedByTheBox) {
  test::EdgeSet s;
  ContourEdge* horizontal = s.edge(0, 0, 2, 0);
  ContourEdge* rising = s.edge(0, 0, 2, 2);
  ContourEdge* falling = s.edge(0, 2, 2, 0);
  ContourEdge* fallingBack = s.edge(2, 0, 0, 2);  // reversed: left end is `to`
  const double p10[2] = {1, 0}, p11[2] = {1, 1}, p13[2] = {1, 3}, p00[2] = {0, 1}, p2[2] = {2, 1};
  EXPECT_EQ(edgeBoxSide(horizontal, p10), kSideBelow);  // at a horizontal edge's height: below it
  EXPECT_EQ(edgeBoxSide(rising, p10), kSideBelow);
  EXPECT_EQ(edgeBoxSide(falling, p11), kSideUndecided);
  EXPECT_EQ(edgeBoxSide(fallingBack, p11), kSideUndecided);
  EXPECT_EQ(edgeBoxSide(falling, p13), kSideAbove);
  EXPECT_EQ(edgeBoxSide(rising, p13), kSideAbove);
  EXPECT_EQ(edgeBoxSide(rising, p00), kSideOutsideX);  // ends excluded
  EXPECT_EQ(edgeBoxSide(rising, p2), kSideOutsideX);
  EXPECT_EQ(edgeBoxSideStrict(falling, p11), kBoxStrictInside);
  EXPECT_EQ(edgeBoxSideStrict(falling, p13), kBoxStrictDecided);
  EXPECT_EQ(edgeBoxSideStrict(falling, p2), kBoxStrictDecided);
}

TEST(EdgeVertexSide, VerticalEdgeAndEnds) {
  test::EdgeSet s;
  ContourEdge* v = s.edge(1, 0, 1, 2);
  EXPECT_EQ(edgeVertexSide(v, s.vertex(1, 1)), kSideOn);
  EXPECT_EQ(edgeVertexSide(v, s.vertex(1, 3)), kSideAbove);
  EXPECT_EQ(edgeVertexSide(v, s.vertex(1, -1)), kSideBelow);
  EXPECT_EQ(edgeVertexSide(v, s.vertex(0.5, 1)), kSideOutsideX);
  EXPECT_EQ(edgeVertexSide(v, v->from), kSideOn);
  // A sloped edge at the x of an end compares with that end's y.
  ContourEdge* r = s.edge(0, 0, 4, 2);
  EXPECT_EQ(edgeVertexSide(r, s.vertex(4, 3)), kSideAbove);
  EXPECT_EQ(edgeVertexSide(r, s.vertex(4, 2)), kSideOn);
  EXPECT_EQ(edgeVertexSide(r, s.vertex(0, -1)), kSideBelow);
  // Inside the range a horizontal edge compares y, a sloped one needs its cache.
  ContourEdge* h = s.edge(0, 5, 4, 5);
  EXPECT_EQ(edgeVertexSide(h, s.vertex(2, 5)), kSideOn);
  EXPECT_EQ(edgeVertexSide(h, s.vertex(2, 4)), kSideBelow);
  EXPECT_EQ(edgeVertexSide(r, s.vertex(2, 1)), kSideFailed);  // no cache: undetermined
}

TEST(EdgeExactSide, CacheDecisionsAreNotContradicted) {
  test::EdgeSet s;
  ContourEdge* e = s.edge(0, 0, 4, 2, true);
  const double tol = 1e-14;
  ContourVertex* above = s.vertex(1, 1);
  ContourVertex* below = s.vertex(3, 1);
  ContourVertex* on = s.vertex(2, 1);
  EXPECT_EQ(edgeClassifyVertex(e, above, tol), 1);
  EXPECT_EQ(edgeClassifyVertex(e, below, tol), -1);
  EXPECT_EQ(edgeClassifyVertex(e, on, tol), 0);
  EXPECT_EQ(edgeClassifyVertex(e, s.vertex(2, 7), tol), 1);   // decided by the box: not recorded
  EXPECT_EQ(edgeClassifyVertex(e, s.vertex(9, 9), tol), -2);  // outside the x-range: a failure
  const EdgeSideCache* c = edgeSideCacheOf(e);
  EXPECT_EQ(listCount(c->above), 1);
  EXPECT_EQ(listCount(c->below), 1);
  EXPECT_EQ(listCount(c->on), 1);
  EXPECT_EQ(edgeCachedSide(e, above), kSideAbove);
  EXPECT_EQ(edgeCachedSide(e, below), kSideBelow);
  EXPECT_EQ(edgeCachedSide(e, on), kSideOn);
  EXPECT_EQ(edgeCachedSide(e, s.vertex(2, 0.5)), kSideUnknown);  // never classified
  EXPECT_EQ(edgeVertexSide(e, on), kSideOn);
  EXPECT_EQ(edgeVertexSide(e, s.vertex(2, 0.5)), kSideFailed);
  // A vertex recorded above (though on the line) makes itself and the points up and left of it
  // above, where the line test alone would answer 0.
  ContourEdge* f = s.edge(0, 0, 4, 2, true);
  ContourVertex* recorded = s.vertex(2, 1);
  f->sideCache->above = refNodeCreate(0, recorded);
  const double same[2] = {2, 1}, upLeft[2] = {1.5, 1};
  EXPECT_EQ(edgeExactSide(f, same, tol), kSideAbove);
  EXPECT_EQ(edgeExactSide(e, same, tol), kSideOn);
  EXPECT_EQ(edgeExactSide(f, upLeft, tol), kSideAbove);
  // Without a cache the undecided case fails; the box still answers.
  ContourEdge* bare = s.edge(0, 0, 4, 2);
  EXPECT_EQ(edgeExactSide(bare, same, tol), kSideExactFailed);
  const double high[2] = {2, 7}, outside[2] = {5, 1};
  EXPECT_EQ(edgeExactSide(bare, high, tol), kSideBoxAbove);
  EXPECT_EQ(edgeExactSide(bare, outside, tol), kSideExactOutsideX);
  EXPECT_EQ(edgeCachedSide(bare, s.vertex(2, 1)), kSideNoCache);
}

TEST(EdgeExactSide, TestedAgainstTheInputEdge) {
  // A piece of a split edge is tested against the line of its input edge, not its own chord.
  test::EdgeSet s;
  ContourEdge* input = s.edge(0, 0, 10, 10);
  ContourEdge* piece = s.edge(2, 2, 6, 5, true);  // deliberately off the input's line
  piece->sideCache->inputEdge = input;
  const double p[2] = {4, 4}, q[2] = {4, 3.9};
  EXPECT_EQ(edgeExactSide(piece, p, 1e-13), kSideOn);
  EXPECT_EQ(edgeExactSide(piece, q, 1e-13), kSideBelow);
}

TEST(SideListFind, OutwardFromTheCursor) {
  int a, b, c, d;
  RefNode* list = nullptr;
  for (int* p : {&a, &b, &c, &d}) list = listConcat(list, refNodeCreate(0, p));
  RefNode* cursor = list->next->next;  // at c
  EXPECT_EQ(sideListFind(list, &cursor, &a), list);
  EXPECT_EQ(cursor, list);
  EXPECT_EQ(sideListFind(list, &cursor, &d)->payload, &d);
  EXPECT_EQ(cursor->payload, &d);
  int other;
  EXPECT_EQ(sideListFind(list, &cursor, &other), nullptr);
  EXPECT_EQ(cursor->payload, &d);
  EXPECT_EQ(sideListFind(list, nullptr, &b)->payload, &b);
  refListFree(list);
}

TEST(VertexCompareXY, XThenY) {
  test::EdgeSet s;
  ContourVertex* a = s.vertex(0, 1);
  ContourVertex* b = s.vertex(0, 2);
  ContourVertex* c = s.vertex(-1, 5);
  ContourVertex* d = s.vertex(-0.0, 1);
  EXPECT_EQ(vertexCompareXY(a, b), kOrderBefore);
  EXPECT_EQ(vertexCompareXY(b, a), kOrderAfter);
  EXPECT_EQ(vertexCompareXY(c, a), kOrderBefore);
  EXPECT_EQ(vertexCompareXY(a, d), kOrderSame);
}

// Edges leaving (0,0) in every input order come out counter-clockwise from +x.
TEST(AngularOrder, SixEdgesAroundTheOrigin) {
  test::EdgeSet s;
  ContourVertex* o = s.vertex(0, 0);
  const double ends[6][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 0}, {0, -1}, {1, -1}};
  std::vector<ContourEdge*> expected;
  for (const auto& e : ends) expected.push_back(s.edge(o, s.vertex(e[0], e[1])));
  std::vector<int> perm = {0, 1, 2, 3, 4, 5};
  int orders = 0;
  do {
    std::vector<ContourEdge*> array;
    for (int i : perm) array.push_back(expected[i]);
    // Half of the edges point into the vertex instead of out of it: the order is the same.
    ASSERT_EQ(vertexArraySortEdges(array.data(), 6), kGraphOk);
    ASSERT_EQ(array, expected) << "input order " << perm[0] << perm[1] << perm[2] << perm[3] << perm[4] << perm[5];
    ++orders;
  } while (std::next_permutation(perm.begin(), perm.end()));
  EXPECT_EQ(orders, 720);
  // Incoming edges give the same order.
  test::EdgeSet t;
  ContourVertex* p = t.vertex(0, 0);
  std::vector<ContourEdge*> incoming;
  for (const auto& e : ends) incoming.push_back(t.edge(t.vertex(e[0], e[1]), p));
  std::vector<ContourEdge*> reversed(incoming.rbegin(), incoming.rend());
  ASSERT_EQ(vertexArraySortEdges(reversed.data(), 6), kGraphOk);
  EXPECT_EQ(reversed, incoming);
}

TEST(AngularOrder, SameClassPointsAndTies) {
  test::EdgeSet s;
  ContourVertex* o = s.vertex(0, 0);
  ContourVertex* far1 = s.vertex(4, 1);
  ContourVertex* far2 = s.vertex(2, 2);
  ContourEdge* flat = s.edge(o, far1, true);
  ContourEdge* steep = s.edge(o, far2, true);
  // The nearer far end (2,2) is tested against the flat edge: it lies above it.
  flat->sideCache->above = refNodeCreate(0, far2);
  EXPECT_EQ(edgeAngleCompare(flat, steep), kOrderBefore);
  EXPECT_EQ(edgeAngleCompare(steep, flat), kOrderAfter);
  // Edges arriving from the left: the one whose far end lies above comes first.
  ContourVertex* l1 = s.vertex(-4, 1);
  ContourVertex* l2 = s.vertex(-2, 2);
  ContourEdge* leftFlat = s.edge(l1, o, true);
  ContourEdge* leftSteep = s.edge(l2, o, true);
  leftFlat->sideCache->above = refNodeCreate(0, l2);
  EXPECT_EQ(edgeAngleCompare(leftSteep, leftFlat), kOrderBefore);
  EXPECT_EQ(edgeAngleCompare(leftFlat, leftSteep), kOrderAfter);
  // A single-point edge comes first; no shared vertex: 2.
  ContourEdge* point = s.edge(o, o);
  EXPECT_EQ(edgeAngleCompare(point, flat), kOrderBefore);
  EXPECT_EQ(edgeAngleCompare(flat, point), kOrderAfter);
  EXPECT_EQ(edgeAngleCompare(point, point), kOrderSame);
  ContourEdge* apart = s.edge(5, 5, 6, 6);
  EXPECT_EQ(edgeAngleCompare(flat, apart), kOrderNoSharedVertex);
  // Two edges with the same far end tie; the attribute, then creation order breaks it.
  ContourEdge* twinA = s.edge(o, far1);
  ContourEdge* twinB = s.edge(far1, o);
  EXPECT_EQ(edgeAngleCompare(twinA, twinB), kOrderSame);
  ContourEdge* arr[2] = {twinB, twinA};
  ASSERT_EQ(vertexArraySortEdges(arr, 2), kGraphOk);
  EXPECT_EQ(arr[0], twinA);
  twinA->attribute = 3;
  ASSERT_EQ(vertexArraySortEdges(arr, 2), kGraphOk);
  EXPECT_EQ(arr[0], twinB);
  // Undetermined sides fail the sort.
  ContourEdge* uncached = s.edge(o, s.vertex(8, 4));
  ContourEdge* other = s.edge(o, s.vertex(3, 1));
  ContourEdge* bad[2] = {uncached, other};
  EXPECT_EQ(vertexArraySortEdges(bad, 2), kGraphFailed);
}

TEST(SweepCompare, OrderAcrossTheSweepLine) {
  test::EdgeSet s;
  ContourEdge* low = s.edge(0, 0, 10, 1);
  ContourEdge* high = s.edge(2, 5, 8, 6);
  ContourEdge* floor = s.edge(1, -3, 9, -3);
  EXPECT_EQ(sweepCompare(high, low), kSweepAbove);
  EXPECT_EQ(sweepCompare(low, high), kSweepBelow);
  EXPECT_EQ(sweepCompare(floor, low), kSweepBelow);
  EXPECT_EQ(sweepCompare(low, floor), kSweepAbove);
}

TEST(SweepCompare, TieRuleAtASharedLeftEnd) {
  test::EdgeSet s;
  ContourVertex* p = s.vertex(0, 0);
  ContourVertex* w = s.vertex(1, 0.6);
  ContourEdge* up = s.edge(p, s.vertex(4, 4), true);
  ContourEdge* down = s.edge(p, s.vertex(4, -4), true);
  EXPECT_EQ(sweepCompare(up, down), kSweepAbove);  // opposite slopes decide at once
  EXPECT_EQ(sweepCompare(down, up), kSweepBelow);
  ContourEdge* flat = s.edge(p, s.vertex(4, 1), true);
  ContourEdge* steep = s.edge(p, s.vertex(2, 2), true);
  ASSERT_EQ(contourGraphSortVertices(s.graph(), 0), kGraphOk);
  // Without recorded vertices the nearer right end decides.
  EXPECT_EQ(sweepCompare(flat, steep), kSweepBelow);
  EXPECT_EQ(sweepCompare(steep, flat), kSweepAbove);
  // A recorded vertex between them decides first.
  const double tol = 1e-14;
  ASSERT_EQ(edgeClassifyVertex(flat, w, tol), 1);
  ASSERT_EQ(edgeClassifyVertex(steep, w, tol), -1);
  EXPECT_EQ(sweepCompare(flat, steep), kSweepBelow);
  EXPECT_EQ(sweepCompare(steep, flat), kSweepAbove);
  // A vertical edge at the shared end ties.
  ContourEdge* vertical = s.edge(p, s.vertex(0, 3));
  EXPECT_EQ(sweepCompare(flat, vertical), kSweepUndecided);
}

TEST(EdgeBox, FallingSwapsY) {
  test::EdgeSet s;
  ContourEdge* f = s.edge(4, 0, 0, 3);  // falling, reversed
  const CoordRefBox b = edgeBox(f);
  EXPECT_EQ(b.xmin(), 0.0);
  EXPECT_EQ(b.ymin(), 0.0);
  EXPECT_EQ(b.xmax(), 4.0);
  EXPECT_EQ(b.ymax(), 3.0);
  EXPECT_EQ(b.v[0], &f->to->coords[0]);
  ContourEdge* g = s.edge(3, 1, 6, 9);
  CoordRefBox common;
  ASSERT_EQ(edgeBoxOverlap(f, g, &common), 1);
  EXPECT_EQ(common.xmin(), 3.0);
  EXPECT_EQ(common.ymin(), 1.0);
  EXPECT_EQ(common.xmax(), 4.0);
  EXPECT_EQ(common.ymax(), 3.0);
  EXPECT_EQ(edgeBoxOverlap(f, s.edge(5, 0, 6, 1), &common), 0);
}

TEST(EdgeSampleX, BetweenVerticesAndAdjacentDoubles) {
  test::EdgeSet s;
  ContourVertex* a = s.vertex(0, 0);
  ContourVertex* b = s.vertex(4, 4);
  s.vertex(0, 2);  // same x as the left end: skipped
  s.vertex(1, 9);
  ContourEdge* e = s.edge(a, b);
  ASSERT_EQ(contourGraphSortVertices(s.graph(), 0), kGraphOk);
  double out[2];
  ASSERT_EQ(edgeSampleX(e, 0, out), kSampleFound);
  EXPECT_EQ(out[0], 0.5);
  EXPECT_EQ(out[1], 0.5);
  // Two adjacent doubles: without walkAll the interval is the sample; with it the walk goes on.
  test::EdgeSet t;
  const double x1 = std::nextafter(1.0, 2.0);
  ContourEdge* tiny = t.edge(1, 0, x1, 1);
  ASSERT_EQ(contourGraphSortVertices(t.graph(), 0), kGraphOk);
  ASSERT_EQ(edgeSampleX(tiny, 0, out), kSampleFound);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], x1);
  EXPECT_EQ(edgeSampleX(tiny, 1, out), kSampleNone);
  EXPECT_EQ(loopSampleX(tiny, out), kSampleFailed);  // not a loop start
  tiny->flags |= kEdgeLoopStart;
  EXPECT_EQ(loopSampleX(tiny, out), kSampleNone);
  ContourEdge* vertical = t.edge(7, 0, 7, 1);
  EXPECT_EQ(edgeSampleX(vertical, 0, out), kSampleNone);
}

struct ClipCase {
  const char* name;
  double p0[2], p1[2];
  int result;
  double out0[2], out1[2];
};

const ClipCase kClipCases[] = {
    {"RisingThroughBottomAndTop", {1, -1}, {2, 1}, 0, {1.5, 0}, {2, 1}},
    {"RisingThroughLeftAndRight", {-1, 0.25}, {3, 0.75}, 0, {0, 0.375}, {2, 0.625}},
    {"RisingPastLowerRight", {3, -1}, {4, 0}, 1, {2, 0}, {2, 0}},
    {"RisingPastUpperLeft", {-2, 0}, {-1, 2}, 1, {0, 1}, {0, 1}},
    {"FallingThroughTopAndBottom", {0, 2}, {2, 0}, 0, {1, 1}, {2, 0}},
    {"FallingPastUpperRight", {3, 2}, {4, 1}, 1, {2, 1}, {2, 1}},
    {"FallingPastLowerLeft", {-2, 1}, {-1, 0}, 1, {0, 0}, {0, 0}},
    {"Horizontal", {0, 0.5}, {1, 0.5}, -1, {0, 0}, {0, 0}},
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class LineClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(LineClip, ChordOrCorner) {
  const ClipCase& c = GetParam();
  const double lo[2] = {0, 0}, hi[2] = {2, 1};
  const CoordRefBox box = test::refBox(&lo[0], &lo[1], &hi[0], &hi[1]);
  double out0[2] = {-9, -9}, out1[2] = {-9, -9};
  ASSERT_EQ(lineClipToBox(c.p0, c.p1, box, out0, out1), c.result);
  if (c.result < 0) return;
  EXPECT_NEAR(out0[0], c.out0[0], 1e-15);
  EXPECT_NEAR(out0[1], c.out0[1], 1e-15);
  EXPECT_NEAR(out1[0], c.out1[0], 1e-15);
  EXPECT_NEAR(out1[1], c.out1[1], 1e-15);
  // The chord's ends lie on the box boundary.
  for (const double* q : {out0, out1}) {
    const bool onX = q[0] == lo[0] || q[0] == hi[0];
    const bool onY = q[1] == lo[1] || q[1] == hi[1];
    EXPECT_TRUE(onX || onY);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LineClip, ::testing::ValuesIn(kClipCases),
                         [](const ::testing::TestParamInfo<ClipCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kx
