/*
 * Tests the contour graph and region layer: graphs and regions built from flat point arrays, loops
 * read back as arrays of coordinate pointers, and graphs joined, merged, sorted, pruned, split,
 * reset and loop-reversed, along with the intrusive list helpers and the slab index lookup. Most
 * tests build through the public constructors, then check both results and bookkeeping with
 * expectCountsMatchEdges, which recounts vertex degrees from the edge list instead of trusting
 * stored counters. Allocation failure is driven through a global allocation hook that must be set
 * back to null before assertions run. Leaks are left to LeakSanitizer, so every graph and region
 * built here is freed by the end of its test.
 */
#include "region/region_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geom/alloc_hook.h"
#include "region/region_node.h"
#include "region/slab_index.h"
#include "tests/region/region_fixture.h"

namespace kx {
namespace {

// Shoelace area of a closed polygon of coordinate pointers (last = first).
double shoelace(double* const* pts, int n) {
  // The sum covers n-1 consecutive pairs; the closing pair is included because the last point
  // repeats the first. For the unit square (0,0),(1,0),(1,1),(0,1),(0,0) the terms are 0,1,1,0, so
  // s = 2 and the area is 1, positive for counterclockwise order.
  double s = 0.0;
  for (int i = 0; i + 1 < n; ++i) s += pts[i][0] * pts[i + 1][1] - pts[i + 1][0] * pts[i][1];
  return 0.5 * s;
}

// Degree, in and out counts recounted from the edge list, independent of the bookkeeping.
void expectCountsMatchEdges(const ContourGraph* g) {
  // Each vertex rescans the whole edge list, which is quadratic but fine for the few edges in
  // these graphs.
  for (const ContourVertex* v = g->vertices; v; v = v->next) {
    int deg = 0, in = 0, out = 0;
    for (const ContourEdge* e = g->edges; e; e = e->next) {
      // A self-loop passes both tests, so it adds 2 to degree and 1 each to in and out, which
      // matches the single closed point below.
      if (e->from == v) ++deg, ++out;
      if (e->to == v) ++deg, ++in;
    }
    EXPECT_EQ(v->degree, deg);
    EXPECT_EQ(v->inCount, in);
    EXPECT_EQ(v->outCount, out);
    // Incidence lists are checked only when the graph says they were built; without the flag only
    // the counters are compared.
    if (g->flags & kGraphIncidence) {
      // Every incident edge is listed (a self-loop once or twice).
      for (const ContourEdge* e = g->edges; e; e = e->next) {
        if (e->from != v && e->to != v) continue;
        bool listed = false;
        // The scan does not stop at the first match; one matching node is enough.
        for (const RefNode* n = v->incidence; n; n = n->next) listed |= n->payload == e;
        EXPECT_TRUE(listed);
      }
      // The reverse check: no incidence node may point at an edge that does not touch v.
      for (const RefNode* n = v->incidence; n; n = n->next) {
        const auto* e = static_cast<const ContourEdge*>(n->payload);
        EXPECT_TRUE(e->from == v || e->to == v);
      }
    }
  }
}

TEST(ContourGraph, OneClosedPointIsASelfLoop) {
  const double p[2] = {1.5, -2.0};
  ContourGraph* g = contourGraphFromPoints(p, 1, 1);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->edges, nullptr);
  EXPECT_EQ(g->edges->next, nullptr);
  // The flags are compared whole, so the closing edge carries no bits beyond the loop start and
  // closed marks.
  EXPECT_EQ(g->edges->flags, kEdgeLoopStart | kEdgeLoopClosed);
  EXPECT_EQ(g->edges->from, g->edges->to);
  EXPECT_EQ(g->vertices->degree, 2);
  EXPECT_EQ(g->vertices->inCount, 1);
  EXPECT_EQ(g->vertices->outCount, 1);
  EXPECT_EQ(g->flags & kGraphFromPoints, kGraphFromPoints);
  contourGraphDestroy(g);
  // A null point array or a count of zero gives no graph.
  EXPECT_EQ(contourGraphFromPoints(nullptr, 3, 1), nullptr);
  EXPECT_EQ(contourGraphFromPoints(p, 0, 1), nullptr);
}

// Three points give two edges when open and three when closed, the extra one running from the last
// point back to the first.
TEST(ContourGraph, ChainsOpenAndClosed) {
  const double pts[6] = {0, 0, 1, 0, 1, 1};
  ContourGraph* open = contourGraphFromPoints(pts, 3, 0);
  ContourGraph* closed = contourGraphFromPoints(pts, 3, 1);
  EXPECT_EQ(listCount(open->edges), 2);
  EXPECT_EQ(listCount(closed->edges), 3);
  EXPECT_EQ(open->edges->flags, kEdgeLoopStart);
  EXPECT_EQ(closed->edges->flags, kEdgeLoopStart | kEdgeLoopClosed);
  // The open chain's two end vertices have degree 1, so the graph reports odd degrees.
  EXPECT_EQ(contourGraphDegreesEven(open), kDegreesOdd);
  EXPECT_EQ(contourGraphDegreesEven(closed), kDegreesEven);
  EXPECT_EQ(contourGraphDegreesEven(nullptr), kDegreesNoGraph);
  expectCountsMatchEdges(open);
  expectCountsMatchEdges(closed);
  EXPECT_EQ(loopEdgeCount(closed->edges), 3);
  // Only an edge flagged as a loop start can be counted; the OrZero variant turns a null edge into
  // 0 rather than an error code.
  EXPECT_EQ(loopEdgeCount(closed->edges->next), kGraphNotALoop);  // not a loop start
  EXPECT_EQ(loopEdgeCount(nullptr), kGraphNotALoop);
  EXPECT_EQ(loopEdgeCountOrZero(nullptr), 0);
  contourGraphDestroy(open);
  contourGraphDestroy(closed);
}

TEST(RegionFromPolygon, EmptyTooSmallAndClockwise) {
  // An empty polygon still yields a face, flagged empty and owning no graph, so it has no loop to
  // read.
  Region* empty = regionFromPolygon(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->flags, kRegionFace | kRegionEmpty);
  EXPECT_EQ(empty->owner, nullptr);
  std::unique_ptr<double*[]> pts;
  EXPECT_EQ(regionLoopPoints(empty, 0, 0, &pts), kRegionNoLoop);
  regionFree(empty);

  const double two[4] = {0, 0, 1, 1};
  // Fewer than three points, or a negative count, gives null instead of a region.
  EXPECT_EQ(regionFromPolygon(two, 2), nullptr);
  EXPECT_EQ(regionFromPolygon(two, 1), nullptr);
  EXPECT_EQ(regionFromPolygon(two, -4), nullptr);

  // The points are clockwise, yet the readback has area +1 while no edge carries kEdgeReversed and
  // the edges still form one chain, so the builder stores the loop counterclockwise.
  const double cw[8] = {0, 0, 0, 1, 1, 1, 1, 0};  // clockwise unit square
  Region* r = regionFromPolygon(cw, 4);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->flags, kRegionFace);
  EXPECT_EQ(r->first, r->owner->edges);
  EXPECT_EQ(r->first->flags & kEdgeLoopBits, kEdgeLoopStart | kEdgeLoopClosed);
  for (const ContourEdge* e = r->owner->edges; e; e = e->next) {
    EXPECT_EQ(e->flags & kEdgeReversed, 0u);
    if (e != r->first) {
      EXPECT_EQ(e->flags & kEdgeLoopBits, 0u);
    }
    if (e->next) {
      EXPECT_EQ(e->to, e->next->from);  // still one chain
    }
  }
  // Four vertices read back as five pointers, the closing one being the same pointer as the first.
  ASSERT_EQ(regionLoopPoints(r, 0, 0, &pts), 5);
  EXPECT_DOUBLE_EQ(shoelace(pts.get(), 5), 1.0);
  EXPECT_EQ(pts[4], pts[0]);
  // Status is preset to a value that is not kGraphOk, so the check proves the call wrote it.
  int status = 7;
  EXPECT_DOUBLE_EQ(loopSignedArea(r->first, &status), 1.0);
  EXPECT_EQ(status, kGraphOk);
  regionFree(r);
}

TEST(RegionFromPolygon, CounterClockwiseUnchanged) {
  const double ccw[8] = {0, 0, 2, 0, 2, 1, 0, 1};
  Region* r = regionFromPolygon(ccw, 4);
  std::unique_ptr<double*[]> pts;
  ASSERT_EQ(regionLoopPoints(r, 0, 0, &pts), 5);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pts[i][0], ccw[2 * i]);
    EXPECT_EQ(pts[i][1], ccw[2 * i + 1]);
  }
  // An index past the existing faces or loops gives kRegionNoLoop and resets pts to null, while a
  // negative index or a null region is kRegionLoopFailed.
  EXPECT_EQ(regionLoopPoints(r, 1, 0, &pts), kRegionNoLoop);  // face index 1 of a single face
  EXPECT_EQ(pts, nullptr);
  EXPECT_EQ(regionLoopPoints(r, 0, 1, &pts), kRegionNoLoop);
  EXPECT_EQ(regionLoopPoints(r, -1, 0, &pts), kRegionLoopFailed);
  EXPECT_EQ(regionLoopPoints(nullptr, 0, 0, &pts), kRegionLoopFailed);
  regionFree(r);
}

// Every allocation of a build may fail; the result is then null and nothing leaks (LSan).
TEST(RegionFromPolygon, AllocationFailureAtEveryStep) {
  // The budget grows by one allocation per round until the region builds; every earlier round
  // fails at a different allocation.
  const double sq[8] = {0, 0, 0, 1, 1, 1, 1, 0};
  // Static so that the capture-free lambda, convertible to a plain hook, can reach it.
  static int budget;
  bool succeeded = false;
  for (int allowed = 0; allowed < 40 && !succeeded; ++allowed) {
    budget = allowed;
    // Each allocation uses up one unit of the budget; once it is spent, the hook returns false and
    // that allocation fails.
    setAllocationHook([](std::size_t) { return budget-- > 0; });
    Region* r = regionFromPolygon(sq, 4);
    // The plain graph build draws on the same budget, so it is also run under failure.
    ContourGraph* g = contourGraphFromPoints(sq, 4, 1);
    // The hook is removed before any checks so that the test framework's own allocations cannot
    // fail.
    setAllocationHook(nullptr);
    succeeded = r != nullptr;
    if (r) {
      EXPECT_EQ(loopEdgeCount(r->first), 4);
    }
    regionFree(r);
    contourGraphDestroy(g);
  }
  EXPECT_TRUE(succeeded);
}

TEST(RegionNodes, HolesAndFaceSets) {
  const double outer[8] = {0, 0, 4, 0, 4, 4, 0, 4};
  const double hole[6] = {1, 1, 2, 1, 1, 2};
  ContourGraph* g = contourGraphFromClosedPoints(outer, 4);
  ContourGraph* h = contourGraphFromClosedPoints(hole, 3);
  ContourEdge* holeStart = h->edges;
  g = contourGraphMerge(g, h);
  // Passing hole loops turns the requested kRegionFace into kRegionFaceWithHoles.
  Region* face = regionCreateFaceWithHoles(g, g->edges, refNodeCreate(0, holeStart), kRegionFace);
  EXPECT_EQ(face->flags, kRegionFaceWithHoles);
  std::unique_ptr<double*[]> pts;
  EXPECT_EQ(regionLoopPoints(face, 0, 0, &pts), 5);
  // Loop index 1 is the triangle hole: three vertices plus the repeated first make 4.
  ASSERT_EQ(regionLoopPoints(face, 0, 1, &pts), 4);
  EXPECT_EQ(pts[0][0], 1.0);
  EXPECT_EQ(pts[3], pts[0]);
  EXPECT_EQ(regionLoopPoints(face, 0, 2, &pts), kRegionNoLoop);
  EXPECT_EQ(regionLoopPoints(face, 1, 0, &pts), kRegionNoLoop);

  // A set owning nothing itself, its faces each with their own graph.
  const double other[6] = {10, 0, 11, 0, 10, 1};
  Region* second = regionFromPolygon(other, 3);
  // Faces of a set are chained through next and prev by hand before the set is made.
  face->next = second;
  second->prev = face;
  // The set owns no graph itself, and its kind is kRegionFaceSet whatever flag is passed.
  Region* set = regionCreateFaceSet(nullptr, face, kRegionFaceWithHoles);
  EXPECT_EQ(set->flags, kRegionFaceSet);
  // On a set the first index picks the face, so 1 reaches the second face and its own graph.
  ASSERT_EQ(regionLoopPoints(set, 1, 0, &pts), 4);
  EXPECT_EQ(pts[0][0], 10.0);
  EXPECT_EQ(regionLoopPoints(set, 0, 1, &pts), 4);
  EXPECT_EQ(regionLoopPoints(set, 2, 0, &pts), kRegionNoLoop);
  EXPECT_EQ(regionFree(set), kGraphOk);

  // Flags of 0 name no known kind, so regionFree leaves the region alone and reports it.
  Region odd;
  odd.flags = 0;
  EXPECT_EQ(regionFree(&odd), kRegionUnknownKind);  // unknown kind: nothing freed
  EXPECT_EQ(regionFree(nullptr), kGraphOk);
}

// Context for shiftPoint: a translation plus the zero-based call number that should fail.
struct Shift {
  double dx, dy;
  int failAt;  // call number that fails, -1 never
  int calls;
};

// The two unnamed int parameters are ignored; only x and y are read and written.
int shiftPoint(void* context, const double* in, int, double* out, int) {
  auto* s = static_cast<Shift*>(context);
  // The counter is raised before the comparison, so failAt 3 makes the fourth call fail.
  if (s->calls++ == s->failAt) return -1;
  out[0] = in[0] + s->dx;
  out[1] = in[1] + s->dy;
  return 0;
}

TEST(RegionNodes, MapPointsMovesBoxAndVertices) {
  const double sq[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  Region* r = regionFromPolygon(sq, 4);
  // Sorting first lets the test check that moving points clears kGraphSorted.
  ASSERT_EQ(contourGraphSortVertices(r->owner, 1), kGraphOk);
  Shift s{10, 20, -1, 0};
  int status = 5;
  ASSERT_EQ(regionMapPoints(r, shiftPoint, &s, &status), r);
  EXPECT_EQ(status, kGraphOk);
  EXPECT_EQ(s.calls, 6);  // two box corners, four vertices
  EXPECT_EQ(r->owner->boxMin[0], 10.0);
  // The box's upper y of 1 moves by dy 20 to 21.
  EXPECT_EQ(r->owner->boxMax[1], 21.0);
  EXPECT_EQ(r->owner->flags & kGraphSorted, 0u);
  std::unique_ptr<double*[]> pts;
  ASSERT_EQ(regionLoopPoints(r, 0, 0, &pts), 5);
  EXPECT_DOUBLE_EQ(shoelace(pts.get(), 5), 1.0);
  EXPECT_EQ(pts[0][0], 10.0);

  Shift fail{1, 1, 3, 0};
  // A failing call makes regionMapPoints free the region and return null, so r must not be used
  // afterwards.
  EXPECT_EQ(regionMapPoints(r, shiftPoint, &fail, &status), nullptr);  // the region is freed (LSan)
  EXPECT_EQ(status, kRegionMapFailed);
  EXPECT_EQ(regionMapPoints(nullptr, shiftPoint, &s, &status), nullptr);
}

// The direction argument places the node before (-1) or after (1) the anchor; 0 is rejected.
TEST(ListOps, InsertPositions) {
  RefNode a, b, c;
  a.next = &b;
  b.prev = &a;
  RefNode* head = &a;
  // listInsert reports where the node went but does not return a head, so the caller moves head
  // itself.
  EXPECT_EQ(listInsert(&a, -1, &c), kListInsertedHead);  // before the head: c is the new head
  head = &c;
  EXPECT_EQ(c.next, &a);
  EXPECT_EQ(listCount(head), 3);
  RefNode d, e;
  EXPECT_EQ(listInsert(&b, 1, &d), kListInsertedTail);  // after the tail
  EXPECT_EQ(listTail(head), &d);
  EXPECT_EQ(listInsert(&a, 1, &e), kListInsertedInside);  // in the middle
  std::vector<RefNode*> order;
  for (RefNode* n = head; n; n = n->next) order.push_back(n);
  EXPECT_EQ(order, (std::vector<RefNode*>{&c, &a, &e, &b, &d}));
  EXPECT_EQ(listInsert(&a, 0, &e), kListBadArgument);
  EXPECT_EQ(listInsert<RefNode>(nullptr, 1, &e), kListBadArgument);
  EXPECT_EQ(listInsert<RefNode>(&a, 1, nullptr), kListBadArgument);

  // Reversal returns the new head and rewires prev as well as next, as the tail's prev check
  // shows.
  head = listReverse(head);
  EXPECT_EQ(head, &d);
  EXPECT_EQ(head->next, &b);
  EXPECT_EQ(listTail(head), &c);
  EXPECT_EQ(listTail(head)->prev, &a);
  // Unlinking the head returns the next node as head, with its prev and the removed node's next
  // both cleared.
  head = listUnlink(head, &d);
  EXPECT_EQ(head, &b);
  EXPECT_EQ(head->prev, nullptr);
  EXPECT_EQ(d.next, nullptr);
  // Whatever flags a node had, (f | 0x30) & 0x10 is 0x10, so each node ends with exactly 0x10.
  listOrFlags(head, 0x30);
  listAndFlags(head, 0x10);
  for (RefNode* n = head; n; n = n->next) EXPECT_EQ(n->flags, 0x10u);
  c.payload = &a;
  listHeaderClear(&c);
  EXPECT_EQ(c.payload, nullptr);
  EXPECT_EQ(c.flags, 0u);
}

TEST(ListOps, RefListReleases) {
  int released = 0;
  // Static, as in the allocation test, so the capture-free release lambdas can reach the local
  // count.
  static int* counter;
  counter = &released;
  RefNode* list = nullptr;
  int payloads[3];
  for (int& p : payloads) list = refListConcat(list, refNodeCreate(0, &p));
  list = refListConcat(list, refNodeCreate(0, nullptr));
  // Removing the second node hands its payload to the release function once.
  list = refListRemove(list, list->next, [](void*) { ++*counter; });
  EXPECT_EQ(listCount(list), 3);
  EXPECT_EQ(released, 1);
  // Of the three nodes left, two have payloads, bringing the count to 3.
  refListFreeWith(list, [](void*) { ++*counter; });
  EXPECT_EQ(released, 3);  // the null payload is not handed over
  // refListFreeAll<int> frees the payloads as int objects along with the nodes.
  RefNode* owned = refNodeCreate(0, new int(4));
  owned = refListConcat(owned, refNodeCreate(0, new int(5)));
  refListFreeAll<int>(owned);  // LSan checks that the payloads went too
}

// slabIndexFind gives the index of the last key not above x, and -1 below the first key or above
// the last; x = 2 hits the last key and gives 2, while 2.5 gives -1.
TEST(SlabIndex, FindKeys) {
  SlabIndex* s = slabIndexCreate(3);
  const double keys[3] = {0, 1, 2};
  // Entries keep pointers to the keys, so the key array must outlive the index.
  for (int i = 0; i < 3; ++i) s->entries[i].key = &keys[i];
  const struct {
    double x;
    int slab;
  } cases[] = {{2, 2}, {1.5, 1}, {2.5, -1}, {-0.1, -1}, {0, 0}, {1, 1}, {0.5, 0}, {1.999, 1}};
  for (const auto& c : cases) EXPECT_EQ(slabIndexFind(s, &c.x), c.slab) << "x = " << c.x;
  slabIndexFree(s, nullptr);
  EXPECT_EQ(slabIndexCreate(0), nullptr);

  // Larger index against a linear scan.
  std::vector<double> many(37);
  // Keys run from -3 to 15 in steps of 0.5.
  for (int i = 0; i < 37; ++i) many[i] = i * 0.5 - 3;
  SlabIndex* big = slabIndexCreate(37);
  for (int i = 0; i < 37; ++i) big->entries[i].key = &many[i];
  // Steps of 0.125 are exact in binary, so x lands exactly on keys and on the points midway
  // between them.
  for (double x = -4; x < 17; x += 0.125) {
    int expected = -1;
    for (int i = 0; i < 37; ++i) {
      if (many[i] <= x) expected = i;
    }
    // Past the last key the search reports -1 rather than 36, while x equal to 15 still gives 36.
    if (x > many[36]) expected = -1;
    EXPECT_EQ(slabIndexFind(big, &x), expected) << "x = " << x;
  }
  int released = 0;
  static int* counter;
  counter = &released;
  // Only entry 3 gets a value, and the release count of 1 shows the release function sees that one
  // value alone.
  big->entries[3].value = &released;
  slabIndexFree(big, [](void*) { ++*counter; });
  EXPECT_EQ(released, 1);
}

TEST(ContourGraph, JoinKeepsEverythingAndUnitesBoxes) {
  const double a[6] = {0, 0, 1, 0, 0, 1};
  const double b[8] = {5, -2, 6, -2, 6, 3, 5, 3};
  ContourGraph* ga = contourGraphFromClosedPoints(a, 3);
  ContourGraph* gb = contourGraphFromClosedPoints(b, 4);
  // Boxes are made valid beforehand so the join can unite them, keeping kGraphBoxValid.
  ASSERT_EQ(contourGraphBoxUpdate(ga, 2), kGraphOk);
  ASSERT_EQ(contourGraphBoxUpdate(gb, 2), kGraphOk);
  int status = 9;
  ContourGraph* g = contourGraphJoin(ga, gb, &status);
  EXPECT_EQ(status, kGraphOk);
  // The join returns the first graph with the second's 4 edges and 4 vertices appended to its 3
  // and 3.
  EXPECT_EQ(g, ga);
  EXPECT_EQ(listCount(g->edges), 7);
  EXPECT_EQ(listCount(g->vertices), 7);
  EXPECT_EQ(g->boxMin[0], 0.0);
  // The united box takes min x 0 from the triangle and min y -2 from the rectangle.
  EXPECT_EQ(g->boxMin[1], -2.0);
  EXPECT_EQ(g->boxMax[0], 6.0);
  EXPECT_EQ(g->boxMax[1], 3.0);
  EXPECT_EQ(g->flags, kGraphFromPoints | kGraphBoxValid);
  // With no first graph the second is returned as it is.
  EXPECT_EQ(contourGraphJoin(nullptr, g, &status), g);
  contourGraphDestroy(g);

  // A list of three graphs becomes one.
  ContourGraph* list = nullptr;
  for (int i = 0; i < 3; ++i) list = listConcat(list, contourGraphFromClosedPoints(b, 4));
  // Three squares join into one graph of 12 edges whose first loop still counts 4, detached from
  // any list.
  ContourGraph* joined = contourGraphListJoin(list, &status);
  EXPECT_EQ(status, kGraphOk);
  EXPECT_EQ(listCount(joined->edges), 12);
  EXPECT_EQ(loopEdgeCount(joined->edges), 4);
  EXPECT_EQ(joined->next, nullptr);
  contourGraphDestroy(joined);
}

TEST(ContourGraph, SortVerticesWithBox) {
  const double pts[10] = {3, 1, -1, 5, 3, 0, 0, -2, -1, 4};
  ContourGraph* g = contourGraphFromClosedPoints(pts, 5);
  ASSERT_EQ(contourGraphSortVertices(g, 1), kGraphOk);
  // Vertices sort by x, then by y on ties, so (-1,4) comes before (-1,5).
  EXPECT_EQ(test::vertexCoords(g), (std::vector<std::vector<double>>{{-1, 4}, {-1, 5}, {0, -2}, {3, 0}, {3, 1}}));
  EXPECT_EQ(g->vertices->prev, nullptr);
  EXPECT_EQ(g->boxMin[0], -1.0);
  EXPECT_EQ(g->boxMin[1], -2.0);
  EXPECT_EQ(g->boxMax[0], 3.0);
  EXPECT_EQ(g->boxMax[1], 5.0);
  EXPECT_EQ(g->flags & (kGraphSorted | kGraphBoxValid), kGraphSorted | kGraphBoxValid);
  expectCountsMatchEdges(g);
  // A vertex of degree 0 is pruned; the box then may be larger than the vertices.
  g->vertices = listConcat(g->vertices, contourVertexCreate2D(pts));
  // Pruning removes it and marks the box loose, even though here the box would not change.
  EXPECT_EQ(contourGraphPruneVertices(g), kGraphOk);
  EXPECT_EQ(listCount(g->vertices), 5);
  EXPECT_EQ(g->flags & kGraphBoxLoose, kGraphBoxLoose);
  // Recomputing the box in mode 2 clears the loose mark.
  EXPECT_EQ(contourGraphBoxUpdate(g, 2), kGraphOk);
  EXPECT_EQ(g->flags & kGraphBoxLoose, 0u);
  contourGraphDestroy(g);
  EXPECT_EQ(contourGraphSortVertices(nullptr, 1), kGraphFailed);
}

// The parameter chooses whether incidence lists exist before the split, so both bookkeeping paths
// are checked.
class SplitEdge : public ::testing::TestWithParam<bool> {};

TEST_P(SplitEdge, CountsAndIncidenceFollow) {
  const double sq[8] = {0, 0, 2, 0, 2, 2, 0, 2};
  ContourGraph* g = contourGraphFromClosedPoints(sq, 4);
  if (GetParam()) {
    ASSERT_EQ(contourGraphIncidenceBuild(g), kGraphOk);
  }
  ContourEdge* first = g->edges;
  first->attribute = 7;
  first->attribute2 = 9;
  const double mid[2] = {1, 0};
  // Splitting (0,0)-(2,0) at (1,0) shortens the first edge to end at a new vertex at the front of
  // the vertex list and inserts the second half right after it.
  ASSERT_EQ(contourGraphSplitEdge(g, first, mid, 2), kGraphOk);
  ContourEdge* piece = first->next;
  EXPECT_EQ(first->to, g->vertices);  // the new vertex stands at the front
  EXPECT_EQ(piece->from, g->vertices);
  EXPECT_EQ(piece->to->coords[0], 2.0);
  // The loop bits stay on the original edge; the new piece gets the attributes and none of the
  // loop bits.
  EXPECT_EQ(piece->flags & kEdgeLoopBits, 0u);
  EXPECT_EQ(first->flags & kEdgeLoopBits, kEdgeLoopStart | kEdgeLoopClosed);
  EXPECT_EQ(piece->attribute, 7);
  EXPECT_EQ(piece->attribute2, 9u);
  EXPECT_EQ(loopEdgeCount(g->edges), 5);
  EXPECT_EQ(contourEdgeLength2D(first), 1.0);
  expectCountsMatchEdges(g);
  // Splitting at an end vertex makes no sense and is refused.
  EXPECT_EQ(contourGraphSplitEdgeAt(g, first, first->from), kGraphFailed);
  EXPECT_EQ(contourGraphSplitEdge(g, nullptr, mid, 2), kGraphFailed);
  contourGraphDestroy(g);
}

TEST_P(SplitEdge, SelfLoop) {
  const double p[2] = {0, 0};
  ContourGraph* g = contourGraphFromPoints(p, 1, 1);
  if (GetParam()) {
    ASSERT_EQ(contourGraphIncidenceBuild(g), kGraphOk);
  }
  const double q[2] = {1, 1};
  // Splitting the self-loop at q leaves two edges between p and q, giving each vertex degree 2.
  ASSERT_EQ(contourGraphSplitEdge(g, g->edges, q, 2), kGraphOk);
  expectCountsMatchEdges(g);
  EXPECT_EQ(contourGraphDegreesEven(g), kDegreesEven);
  contourGraphDestroy(g);
}

// Names the two instances after the parameter.
INSTANTIATE_TEST_SUITE_P(Incidence, SplitEdge, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& param) {
  return param.param ? std::string("WithLists") : std::string("CountsOnly");
});

TEST(ContourGraph, ReverseLoopMovesLoopBits) {
  const double a[6] = {0, 0, 1, 0, 0, 1};
  // The square's points run clockwise.
  const double b[8] = {5, 5, 5, 6, 6, 6, 6, 5};
  ContourGraph* g = contourGraphFromClosedPoints(a, 3);
  ContourGraph* h = contourGraphFromClosedPoints(b, 4);
  ContourEdge* second = h->edges;
  // The square's first edge also gets kEdgeLoopMark before the merge.
  second->flags |= kEdgeLoopMark;
  g = contourGraphMerge(g, h);
  ASSERT_EQ(contourGraphIncidenceBuild(g), kGraphOk);
  ASSERT_EQ(contourGraphReverseLoop(g, second), kGraphOk);
  // The reversed loop is moved to the front of the edge list, and its loop bits move to its new
  // first edge.
  ContourEdge* head = g->edges;  // the reversed loop now leads
  EXPECT_EQ(head->flags & kEdgeLoopBits, kEdgeLoopBits);
  EXPECT_EQ(second->flags & kEdgeLoopBits, 0u);
  EXPECT_EQ(loopEdgeCount(head), 4);
  int status = 0;
  // Reversing the clockwise unit square gives area +1.
  EXPECT_DOUBLE_EQ(loopSignedArea(head, &status), 1.0);  // the clockwise square turned
  ContourEdge* e = head;
  for (int i = 0; i < 4; ++i, e = e->next) EXPECT_EQ(e->flags & kEdgeReversed, kEdgeReversed);
  expectCountsMatchEdges(g);
  // The loop of the triangle is intact behind it.
  ContourEdge* tri = head;
  for (int i = 0; i < 4; ++i) tri = tri->next;
  EXPECT_EQ(loopEdgeCount(tri), 3);
  EXPECT_EQ(tri->prev->next, tri);

  // Unlinking a middle loop keeps the rest chained.
  ContourEdge* rest = loopUnlink(g->edges, tri);
  EXPECT_EQ(rest, head);
  EXPECT_EQ(listCount(rest), 4);
  EXPECT_EQ(listCount(tri), 3);
  g->edges = listConcat(rest, tri);
  contourGraphDestroy(g);
}

TEST(ContourGraph, ResetFreesIncidenceAndAux) {
  const double sq[8] = {0, 0, 2, 0, 2, 2, 0, 2};
  ContourGraph* g = contourGraphFromClosedPoints(sq, 4);
  ASSERT_EQ(contourGraphIncidenceBuild(g), kGraphOk);
  for (ContourEdge* e = g->edges; e; e = e->next) {
    // Each side cache holds a one-node reference list, so the reset must free lists as well as
    // caches.
    e->sideCache = edgeSideCacheCreate(refNodeCreate(0, e->from), nullptr, nullptr, e);
    e->flags |= kEdgeHasSideCache | kGraphSideCaches;
  }
  g->flags |= kGraphSideCaches;
  // The reset frees the side caches, clears kGraphPrepared and builds the incidence lists again.
  ASSERT_EQ(contourGraphReset(g, 1), kGraphOk);
  EXPECT_EQ(g->flags & kGraphPrepared, 0u);
  EXPECT_EQ(g->flags & kGraphIncidence, kGraphIncidence);  // rebuilt
  for (ContourEdge* e = g->edges; e; e = e->next) EXPECT_EQ(e->sideCache, nullptr);
  expectCountsMatchEdges(g);
  // Freeing a graph with incidence lists and side caches leaves nothing behind (LSan).
  g->edges->sideCache = edgeSideCacheCreate(nullptr, refNodeCreate(0, g->vertices), nullptr, g->edges);
  g->edges->flags |= kEdgeHasSideCache;
  contourGraphFree(g);
}

TEST(ContourGraph, IncidenceRejectsAnOpenEnd) {
  test::EdgeSet set;
  ContourVertex* v = set.vertex(0, 0);
  set.edge(v, v);
  // An edge without an end makes the incidence build fail.
  set.graph()->edges->to = nullptr;
  EXPECT_EQ(incidenceBuild(set.graph()->vertices, set.graph()->edges), kGraphFailed);
  // The end is restored so the EdgeSet destructor gets an intact graph.
  set.graph()->edges->to = v;
  ContourVertex* w = set.vertex(1, 1);
  // w is not an end of the edge, so both adding and removing it are refused.
  EXPECT_EQ(vertexIncidenceAdd(w, set.graph()->edges), kGraphFailed);
  EXPECT_EQ(vertexIncidenceRemove(w, set.graph()->edges), kGraphFailed);
}

}  // namespace
}  // namespace kx
