/*
 * Creates, frees, links and reshapes contour graphs, whose vertex and edge records sit in their
 * own linked lists owned by a graph record. Edges point at their end vertices, and each vertex
 * keeps degree and in/out counts plus, while kGraphIncidence is set, a list of RefNodes naming its
 * incident edges. The builders create the edges first and then add the counts; splits, reversals
 * and removals keep the counts and lists in step. Destroy frees every owned record, while
 * unprepare and reset drop only the aux records and incidence lists so that preparation can run
 * again. Joins append one graph's lists to another's and destroy the emptied record.
 */
#include "region/region_graph.h"

#include <cmath>
#include <cstring>

#include "geom/alloc_hook.h"
#include "geom/roots.h"
#include "geom/vec3.h"
#include "region/edge_side.h"
#include "region/region_state.h"

namespace kx {

// The tolerance starts as the process-wide defaults from regionState; every other member takes its
// in-class initializer.
ContourGraph::ContourGraph() : tolerance(regionState().defaults) {}

const EdgeSideCache* edgeSideCacheOf(const ContourEdge* e) {
  if (!e) return nullptr;
  // The flag tests come before the pointers, so a stale pointer whose flag is cleared is ignored;
  // with kEdgeHasLinks the cache is read only from the links record.
  if (e->flags & kEdgeHasLinks) return e->links ? e->links->sideCache : nullptr;
  if (e->flags & kEdgeHasSideCache) return e->sideCache;
  return nullptr;
}

// --- records -------------------------------------------------------------------------------

ContourGraph* contourGraphCreate(const MinMaxBox* box, ContourEdge* edges, ContourVertex* vertices,
                                 std::uint32_t flags) {
  ContourGraph* g = tryNew<ContourGraph>();
  if (!g) return nullptr;
  g->flags = flags;
  g->edges = edges;
  g->vertices = vertices;
  // The graph takes over both raw arrays through unique_ptr::reset, so the caller must not free
  // them; kGraphBoxValid is set only if the caller passes it in flags.
  if (box) {
    g->boxMin.reset(box->min);
    g->boxMax.reset(box->max);
  }
  return g;
}

// Leaves the vertices' counts and incidence lists untouched; callers add those themselves.
ContourEdge* contourEdgeCreate(ContourVertex* from, ContourVertex* to, std::uint32_t flags, std::int32_t attribute) {
  ContourEdge* e = tryNew<ContourEdge>();
  if (!e) return nullptr;
  e->flags = flags;
  e->from = from;
  e->to = to;
  e->attribute = attribute;
  // Relaxed ordering is enough because only the distinctness and increasing order of the counter's
  // values matter, not their ordering against other memory.
  e->serial = regionState().nextEdgeSerial.fetch_add(1, std::memory_order_relaxed);
  return e;
}

ContourVertex* contourVertexCreate(int dim, const double* coords, const std::int32_t* counts, std::uint32_t flags) {
  // dim 0 is accepted: coords points at the inline pair and the memcpy copies nothing.
  if (dim < 0) return nullptr;
  ContourVertex* v = tryNew<ContourVertex>();
  if (!v) return nullptr;
  v->flags = flags;
  v->dim = dim;
  // Two or fewer coordinates live inside the record itself, which is why copying a vertex is
  // deleted.
  if (dim <= 2) {
    v->coords = v->inlineCoords;
  } else {
    // Zeroed, so a null coords leaves every coordinate at 0, as the inline pair already is.
    v->extraCoords = tryAllocArrayZeroed<double>(static_cast<std::size_t>(dim));
    if (!v->extraCoords) {
      delete v;
      return nullptr;
    }
    v->coords = v->extraCoords.get();
  }
  if (coords) std::memcpy(v->coords, coords, sizeof(double) * static_cast<std::size_t>(dim));
  if (counts) {
    v->degree = counts[0];
    v->inCount = counts[1];
    v->outCount = counts[2];
  }
  return v;
}

ContourVertex* contourVertexCreate2D(const double* point) { return contourVertexCreate(2, point, nullptr, 0); }

// The three node lists become the cache's to free in edgeSideCacheFree; inputEdge is only referred
// to.
EdgeSideCache* edgeSideCacheCreate(RefNode* on, RefNode* above, RefNode* below, ContourEdge* inputEdge) {
  EdgeSideCache* c = tryNew<EdgeSideCache>();
  if (!c) return nullptr;
  c->on = on;
  c->above = above;
  c->below = below;
  c->inputEdge = inputEdge;
  return c;
}

int edgeSideCacheFree(EdgeSideCache* cache) {
  if (!cache) return kGraphOk;
  refListFree(cache->on);
  refListFree(cache->above);
  refListFree(cache->below);
  delete cache;
  return kGraphOk;
}

// Both places are freed and nulled, so a second call does nothing; clearing the two flags makes
// edgeSideCacheOf return null afterwards.
int contourEdgeFreeAux(ContourEdge* edge) {
  if (!edge) return kGraphOk;
  if (edge->links) {
    edgeSideCacheFree(edge->links->sideCache);
    delete edge->links;
    edge->links = nullptr;
  }
  edgeSideCacheFree(edge->sideCache);
  edge->sideCache = nullptr;
  edge->flags &= ~(kEdgeHasSideCache | kEdgeHasLinks);
  return kGraphOk;
}

// The aux records go with the edge and the incidence list with the vertex: a freed graph
// leaves nothing behind, whatever state it was in.
int contourEdgeFree(ContourEdge* edge) {
  if (!edge) return kGraphOk;
  // The end vertices are not touched; only the edge's own aux records go with it.
  contourEdgeFreeAux(edge);
  delete edge;
  return kGraphOk;
}

int contourEdgeListFree(ContourEdge* list) {
  while (list) {
    // next is read before the free, which destroys the link.
    ContourEdge* next = list->next;
    contourEdgeFree(list);
    list = next;
  }
  return kGraphOk;
}

int contourVertexFree(ContourVertex* vertex) {
  if (!vertex) return kGraphOk;
  refListFree(vertex->incidence);
  delete vertex;
  return kGraphOk;
}

int contourVertexListFree(ContourVertex* list) {
  while (list) {
    ContourVertex* next = list->next;
    contourVertexFree(list);
    list = next;
  }
  return kGraphOk;
}

ContourVertex* contourVertexRemove(ContourVertex* head, ContourVertex* vertex) {
  if (!vertex) return head;
  // The vertex is unlinked first so the list never points at a freed record.
  head = listUnlink(head, vertex);
  contourVertexFree(vertex);
  return head;
}

int contourGraphDestroy(ContourGraph* graph) {
  if (!graph) return kGraphOk;
  // Edges are freed before vertices, but neither frees the other kind; the box arrays go with the
  // record through unique_ptr.
  contourEdgeListFree(graph->edges);
  contourVertexListFree(graph->vertices);
  contourEdgeListFree(graph->replacedEdges);
  delete graph;
  return kGraphOk;
}

// Forwards to contourGraphDestroy, so both names free the same things.
int contourGraphFree(ContourGraph* graph) { return contourGraphDestroy(graph); }

int contourGraphListDestroy(ContourGraph* list) {
  while (list) {
    ContourGraph* next = list->next;
    contourGraphDestroy(list);
    list = next;
  }
  return kGraphOk;
}

int contourGraphListFree(ContourGraph* list) { return contourGraphListDestroy(list); }

// --- loops -----------------------------------------------------------------------------------

int loopEdgeCount(const ContourEdge* edge) {
  // Loops are runs of the edge list, each opened by an edge with kEdgeLoopStart. For A(start) B C
  // D(start) E, loopEdgeCount(A) is 3 and loopEdgeCount(D) is 2.
  if (!edge || !(edge->flags & kEdgeLoopStart)) return kGraphNotALoop;
  int n = 1;
  for (const ContourEdge* e = edge->next; e && !(e->flags & kEdgeLoopStart); e = e->next) ++n;
  return n;
}

int loopEdgeCountOrZero(const ContourEdge* edge) { return edge ? loopEdgeCount(edge) : 0; }

ContourEdge* loopUnlink(ContourEdge* head, ContourEdge* loopStart) {
  if (!loopStart) return head;
  ContourEdge* last = loopStart;
  while (last->next && !(last->next->flags & kEdgeLoopStart)) last = last->next;
  ContourEdge* before = loopStart->prev;
  ContourEdge* after = last->next;
  if (before) before->next = after;
  if (after) after->prev = before;
  loopStart->prev = nullptr;
  last->next = nullptr;
  // In the list A(start) B C D(start) E, unlinking A returns D as the new head and leaves A B C as
  // a loop of their own.
  return loopStart == head ? after : head;
}

int contourGraphDegreesEven(const ContourGraph* graph) {
  if (!graph) return kDegreesNoGraph;
  for (const ContourVertex* v = graph->vertices; v; v = v->next) {
    // Stops at the first odd degree; a self-loop adds 2 to its vertex, so on its own it never
    // makes a degree odd.
    if (v->degree % 2 != 0) return kDegreesOdd;
  }
  return kDegreesEven;
}

// --- incidence and edges ----------------------------------------------------------------------

namespace {

int pushIncidence(ContourVertex* v, ContourEdge* e) {
  RefNode* node = refNodeCreate(0, e);
  if (!node) return kGraphFailed;
  // The node is pushed at the front, so the list holds edges in the reverse of the order they were
  // added.
  v->incidence = listConcat(node, v->incidence);
  return kGraphOk;
}

}  // namespace

int incidenceBuild(ContourVertex* vertices, ContourEdge* edges) {
  // Every count and list is zeroed first, so a rebuild never counts an edge twice.
  for (ContourVertex* v = vertices; v; v = v->next) {
    refListFree(v->incidence);
    v->incidence = nullptr;
    v->incidentEdge = nullptr;
    v->degree = v->inCount = v->outCount = 0;
  }
  for (ContourEdge* e = edges; e; e = e->next) {
    if (!e->from || !e->to) return kGraphFailed;
    e->from->degree++;
    e->from->outCount++;
    e->to->degree++;
    e->to->inCount++;
    if (pushIncidence(e->from, e)) return kGraphFailed;
    // A self-loop raises its vertex's degree by 2 but gets a single incidence node here.
    if (e->to != e->from && pushIncidence(e->to, e)) return kGraphFailed;
  }
  return kGraphOk;
}

int contourGraphIncidenceBuild(ContourGraph* graph) {
  if (!graph) return kGraphFailed;
  // Fails only when the preparation bits are kGraphLinked alone; with both bits set, or neither,
  // the build goes ahead.
  if ((graph->flags & kGraphPrepared) == kGraphLinked) return kGraphFailed;
  if (graph->flags & kGraphIncidence) return kGraphOk;
  if (incidenceBuild(graph->vertices, graph->edges) != kGraphOk) return kGraphFailed;
  graph->flags |= kGraphIncidence;
  return kGraphOk;
}

int contourGraphIncidenceClear(ContourGraph* graph) {
  if (!graph) return kGraphOk;
  // Only the lists are dropped; the degree and in/out counts stay as they are.
  if (graph->flags & kGraphIncidence) {
    for (ContourVertex* v = graph->vertices; v; v = v->next) {
      refListFree(v->incidence);
      v->incidence = nullptr;
    }
    graph->flags &= ~kGraphIncidence;
  }
  return kGraphOk;
}

int vertexIncidenceAdd(ContourVertex* vertex, ContourEdge* edge) {
  if (!vertex || !edge) return kGraphFailed;
  int found = 0;
  // For a self-loop both branches run, giving two nodes and a degree raised by 2.
  if (edge->from == vertex) {
    if (pushIncidence(vertex, edge)) return kGraphFailed;
    vertex->degree++;
    vertex->outCount++;
    found = 1;
  }
  if (edge->to == vertex) {
    if (pushIncidence(vertex, edge)) return kGraphFailed;
    vertex->degree++;
    vertex->inCount++;
    found = 1;
  }
  return found ? kGraphOk : kGraphFailed;
}

void vertexDropEdgeCounts(ContourVertex* vertex, const ContourEdge* edge) {
  if (edge->from == vertex) {
    vertex->degree--;
    vertex->outCount--;
  }
  if (edge->to == vertex) {
    vertex->degree--;
    vertex->inCount--;
  }
}

int vertexIncidenceRemove(ContourVertex* vertex, ContourEdge* edge) {
  if (!vertex || !edge) return kGraphFailed;
  int removed = 0;
  // At most two nodes are removed, matching the two that vertexIncidenceAdd pushes for a
  // self-loop; the counts then drop once per end.
  for (RefNode* n = vertex->incidence; n && removed < 2;) {
    // next is saved first because refListRemove unlinks n.
    RefNode* next = n->next;
    if (n->payload == edge) {
      vertex->incidence = refListRemove(vertex->incidence, n, nullptr);
      ++removed;
    }
    n = next;
  }
  if (removed == 0) return kGraphFailed;
  vertexDropEdgeCounts(vertex, edge);
  return kGraphOk;
}

// The degrees and incidence lists stay the same because the edge joins the same vertices. Toggling
// kEdgeReversed keeps edgeLeft and edgeRight naming the same geometric ends.
int contourEdgeReverse(ContourEdge* edge) {
  if (!edge || !edge->from || !edge->to) return kGraphFailed;
  ContourVertex* oldFrom = edge->from;
  ContourVertex* oldTo = edge->to;
  oldFrom->outCount--;
  oldFrom->inCount++;
  oldTo->inCount--;
  oldTo->outCount++;
  edge->from = oldTo;
  edge->to = oldFrom;
  edge->flags ^= kEdgeReversed;
  return kGraphOk;
}

// Each edge is flipped and then the list order is reversed, so the chain a→b, b→c becomes c→b, b→a
// and can still be walked in order.
ContourEdge* edgeListReverse(ContourEdge* head) {
  for (ContourEdge* e = head; e; e = e->next) {
    if (contourEdgeReverse(e) != kGraphOk) return nullptr;
  }
  return listReverse(head);
}

int contourGraphReverseLoop(ContourGraph* graph, ContourEdge* loopStart) {
  if (!graph || !loopStart) return kGraphFailed;
  // Walks the same range loopUnlink will cut, so edgeListReverse cannot stop part way through the
  // loop.
  for (ContourEdge* e = loopStart; e; e = e->next) {  // check before changing anything
    if (!e->from || !e->to) return kGraphFailed;
    if (e->next && (e->next->flags & kEdgeLoopStart)) break;
  }
  ContourEdge* rest = loopUnlink(graph->edges, loopStart);
  // The loop bits belong to the first edge, and reversal makes the old last edge the head. For
  // A(start, closed) B C, the result is C B A with C carrying the start and closed bits. The
  // reversed loop is then put at the front of graph->edges.
  const std::uint32_t saved = loopStart->flags & kEdgeLoopBits;
  loopStart->flags &= ~kEdgeLoopBits;
  ContourEdge* loop = edgeListReverse(loopStart);
  loop->flags |= saved;
  graph->edges = listConcat(loop, rest);
  return kGraphOk;
}

int contourGraphSplitEdgeAt(ContourGraph* graph, ContourEdge* edge, ContourVertex* vertex) {
  if (!graph || !edge || !vertex || !edge->from || !edge->to) return kGraphFailed;
  if (vertex == edge->from || vertex == edge->to) return kGraphFailed;
  ContourVertex* oldTo = edge->to;
  // The piece takes the edge's flags without the loop bits, because it never starts a loop, keeps
  // both attribute words and gets a fresh serial.
  ContourEdge* piece = contourEdgeCreate(vertex, oldTo, edge->flags & ~kEdgeLoopBits, edge->attribute);
  if (!piece) return kGraphFailed;
  piece->attribute2 = edge->attribute2;
  if (graph->flags & kGraphIncidence) {
    // For a self-loop on oldTo this drops both of its nodes and both ends' counts; the add just
    // below puts back its start.
    if (vertexIncidenceRemove(oldTo, edge) != kGraphOk) {
      contourEdgeFree(piece);
      return kGraphFailed;
    }
    edge->to = vertex;
    vertexIncidenceAdd(oldTo, edge);  // restores the start of a former self-loop; else no end
    // oldTo now receives the piece where it used to receive the edge, while vertex gets the edge's
    // end and the piece's start, for a degree of 2.
    if (vertexIncidenceAdd(oldTo, piece) != kGraphOk || vertexIncidenceAdd(vertex, edge) != kGraphOk ||
        vertexIncidenceAdd(vertex, piece) != kGraphOk) {
      // The piece is linked in even on failure, so the edge list owns it instead of losing it.
      listInsert(edge, 1, piece);
      return kGraphFailed;
    }
  } else {
    // Without incidence lists only the counts change. oldTo's counts stay the same because the
    // piece replaces the edge as its incoming edge, and vertex gains a degree of 2 with one in and
    // one out.
    edge->to = vertex;
    vertex->degree += 2;
    vertex->inCount++;
    vertex->outCount++;
  }
  listInsert(edge, 1, piece);
  return kGraphOk;
}

int contourGraphSplitEdge(ContourGraph* graph, ContourEdge* edge, const double* coords, int dim) {
  if (!graph || !edge) return kGraphFailed;
  ContourVertex* v = contourVertexCreate(dim, coords, nullptr, 0);
  if (!v) return kGraphFailed;
  // The vertex goes in before the split so that a failed split can unlink and free it through
  // contourVertexRemove.
  graph->vertices = listConcat(v, graph->vertices);
  if (contourGraphSplitEdgeAt(graph, edge, v) != kGraphOk) {
    graph->vertices = contourVertexRemove(graph->vertices, v);
    return kGraphFailed;
  }
  graph->flags &= ~kGraphSorted;  // the new vertex stands at the front, out of order
  return kGraphOk;
}

double contourEdgeLength(const ContourEdge* edge, int dim) {
  if (!edge || !edge->from || !edge->to || dim < 1 || dim > kPointDistNMax) return kEdgeLengthNone;
  // Returns the square root of pointDistN: for ends (0,0) and (3,4) in 2D, pointDistN gives 25 and
  // the length is 5.
  return std::sqrt(pointDistN(edge->from->coords, edge->to->coords, dim));
}

double contourEdgeLength2D(const ContourEdge* edge) { return contourEdgeLength(edge, 2); }

// --- construction and joining -------------------------------------------------------------

ContourGraph* contourGraphFromVertexChain(ContourVertex* vertices, int closed) {
  if (!vertices) return nullptr;
  ContourEdge* edges = nullptr;
  ContourEdge* tail = nullptr;
  bool failed = false;
  // The lambda appends at tail; once failed is set, the loop below stops calling it.
  auto add = [&](ContourVertex* a, ContourVertex* b, std::uint32_t flags) {
    ContourEdge* e = contourEdgeCreate(a, b, flags, 0);
    if (!e) {
      failed = true;
      return;
    }
    if (tail) {
      listInsert(tail, 1, e);
    } else {
      edges = e;
    }
    tail = e;
  };
  const std::uint32_t firstFlags = kEdgeLoopStart | (closed ? kEdgeLoopClosed : 0u);
  // A single vertex gives a self-loop when closed and no edge at all when open, so the graph then
  // has a vertex and an empty edge list.
  if (!vertices->next) {
    if (closed) add(vertices, vertices, firstFlags);
  } else {
    // Only the first created edge gets firstFlags. Closed a, b, c gives a→b (start and closed),
    // b→c and c→a.
    for (ContourVertex* v = vertices; v->next && !failed; v = v->next) add(v, v->next, edges ? 0u : firstFlags);
    if (closed && !failed) add(listTail(vertices), vertices, 0);
  }
  if (failed) {
    // Only the edges are freed; the vertices stay the caller's, as the header states.
    contourEdgeListFree(edges);
    return nullptr;
  }
  ContourGraph* g = contourGraphCreate(nullptr, edges, vertices, 0);
  if (!g) {
    contourEdgeListFree(edges);
    return nullptr;
  }
  // The counts are added to what the vertices already hold, which is zero for vertices made
  // without counts; a single-vertex self-loop ends with degree 2.
  for (ContourEdge* e = edges; e; e = e->next) {
    e->from->degree++;
    e->from->outCount++;
    e->to->degree++;
    e->to->inCount++;
  }
  return g;
}

ContourGraph* contourGraphFromPoints(const double* points, int count, int closed) {
  if (!points || count < 1) return nullptr;
  ContourVertex* head = nullptr;
  ContourVertex* tail = nullptr;
  for (int i = 0; i < count; ++i) {
    ContourVertex* v = contourVertexCreate2D(points + 2 * static_cast<std::size_t>(i));
    if (!v) {
      contourVertexListFree(head);
      return nullptr;
    }
    if (tail) {
      listInsert(tail, 1, v);
    } else {
      head = v;
    }
    tail = v;
  }
  ContourGraph* g = contourGraphFromVertexChain(head, closed);
  if (!g) {
    // The chain is freed here because contourGraphFromVertexChain leaves it to the caller on
    // failure.
    contourVertexListFree(head);
    return nullptr;
  }
  g->flags |= kGraphFromPoints;
  return g;
}

ContourGraph* contourGraphFromClosedPoints(const double* points, int count) {
  return contourGraphFromPoints(points, count, 1);
}

ContourGraph* contourGraphMerge(ContourGraph* a, ContourGraph* b) {
  if (!a) return b;
  if (!b) return a;
  // Flags, box and b's replacedEdges are not merged, and contourGraphDestroy(b) frees those
  // replaced edges.
  a->edges = listConcat(a->edges, b->edges);
  a->vertices = listConcat(a->vertices, b->vertices);
  b->edges = nullptr;
  b->vertices = nullptr;
  contourGraphDestroy(b);
  return a;
}

ContourGraph* contourGraphJoin(ContourGraph* a, ContourGraph* b, int* status) {
  if (status) *status = kGraphOk;
  if (!a) return b;
  if (!b) return a;
  // Only flags set in both graphs survive. The mask 0x1c7 also clears kGraphSorted and both
  // walk-closed bits, since appended vertices break the sort order.
  a->flags = a->flags & b->flags & ~0x1c7u;
  // The boxes are united only when both graphs have one; otherwise a keeps whatever arrays it had.
  if (a->boxMin && a->boxMax && b->boxMin && b->boxMax) {
    double box[4];
    if (contourGraphBoxUnion2D(a, b, box) != 0) {
      contourGraphDestroy(a);
      contourGraphDestroy(b);
      if (status) *status = kGraphFailed;
      return nullptr;
    }
    a->boxMin[0] = box[0];
    a->boxMin[1] = box[1];
    a->boxMax[0] = box[2];
    a->boxMax[1] = box[3];
  }
  a->replacedEdges = listConcat(a->replacedEdges, b->replacedEdges);
  a->edges = listConcat(a->edges, b->edges);
  a->vertices = listConcat(a->vertices, b->vertices);
  // b's lists are nulled before the destroy so they are not freed a second time.
  b->replacedEdges = nullptr;
  b->edges = nullptr;
  b->vertices = nullptr;
  contourGraphDestroy(b);
  return a;
}

ContourGraph* contourGraphListJoin(ContourGraph* list, int* status) {
  if (status) *status = kGraphOk;
  ContourGraph* result = nullptr;
  for (ContourGraph* g = list; g;) {
    ContourGraph* next = g->next;
    // Each graph is detached before the join so the joined record carries no list links.
    if (next) next->prev = nullptr;
    g->prev = g->next = nullptr;
    int st = 0;
    // The current graph absorbs the result so far. For g1 g2 g3, the returned record is g3, with
    // its edges followed by g2's and then g1's.
    result = contourGraphJoin(g, result, &st);
    if (st != 0) {
      // The join has already destroyed g and result; freeing the rest as well means the whole list
      // is used up on failure.
      contourGraphListDestroy(next);
      if (status) *status = kGraphFailed;
      return nullptr;
    }
    g = next;
  }
  return result;
}

namespace {

// A qsort-style comparator: each argument points at an array slot holding a vertex pointer.
int compareVertexPtrs(const void* a, const void* b) {
  return vertexCompareXY(*static_cast<ContourVertex* const*>(a), *static_cast<ContourVertex* const*>(b));
}

bool ensureBoxArrays(ContourGraph* g, int dim) {
  // Only the missing arrays are allocated, zeroed; an existing array is kept at whatever size it
  // already has.
  if (!g->boxMin) g->boxMin = tryAllocArrayZeroed<double>(static_cast<std::size_t>(dim));
  if (!g->boxMax) g->boxMax = tryAllocArrayZeroed<double>(static_cast<std::size_t>(dim));
  return g->boxMin && g->boxMax;
}

}  // namespace

int contourGraphSortVertices(ContourGraph* graph, int withBox) {
  if (!graph || !graph->vertices) return kGraphFailed;
  if (graph->flags & kGraphSorted) {
    // Already sorted: at most the box is rebuilt, over 2 dimensions.
    if (withBox && !(graph->flags & kGraphBoxValid))
      return contourGraphBoxUpdate(graph, 2) == kGraphOk ? kGraphOk : kGraphNoMemory;
    return kGraphOk;
  }
  const int n = listCount(graph->vertices);
  auto array = tryAllocArray<void*>(static_cast<std::size_t>(n));
  if (!array) return kGraphNoMemory;
  int k = 0;
  for (ContourVertex* v = graph->vertices; v; v = v->next) array[k++] = v;
  quickSortPtrs(array.get(), n, compareVertexPtrs);
  // The prev and next links are rewired from the sorted array order.
  for (int i = 0; i < n; ++i) {
    auto* v = static_cast<ContourVertex*>(array[i]);
    v->prev = i > 0 ? static_cast<ContourVertex*>(array[i - 1]) : nullptr;
    v->next = i + 1 < n ? static_cast<ContourVertex*>(array[i + 1]) : nullptr;
  }
  graph->vertices = static_cast<ContourVertex*>(array[0]);
  if (withBox && !(graph->flags & kGraphBoxValid)) {
    if (!ensureBoxArrays(graph, 2)) return kGraphNoMemory;
    const auto* first = static_cast<const ContourVertex*>(array[0]);
    const auto* last = static_cast<const ContourVertex*>(array[n - 1]);
    // The x range comes from the first and last vertices because the list is sorted by x; y needs
    // a full scan. For (0,5), (1,-2), (3,1), x runs from 0 to 3 and y from -2 to 5.
    double ylo = first->coords[1], yhi = first->coords[1];
    for (const ContourVertex* v = graph->vertices; v; v = v->next) {
      ylo = v->coords[1] < ylo ? v->coords[1] : ylo;
      yhi = v->coords[1] > yhi ? v->coords[1] : yhi;
    }
    graph->boxMin[0] = first->coords[0];
    graph->boxMax[0] = last->coords[0];
    graph->boxMin[1] = ylo;
    graph->boxMax[1] = yhi;
    graph->flags = (graph->flags | kGraphBoxValid) & ~kGraphBoxLoose;
  }
  graph->flags |= kGraphSorted;
  return kGraphOk;
}

// --- boxes ------------------------------------------------------------------------------------

int contourGraphBoxUpdate(ContourGraph* graph, int dim) {
  if (!graph || dim < 1) return kGraphFailed;
  // With no vertices the box and its flags are cleared, and the call still returns kGraphFailed.
  if (!graph->vertices) {
    graph->boxMin.reset();
    graph->boxMax.reset();
    graph->flags &= ~(kGraphBoxValid | kGraphBoxLoose);
    return kGraphFailed;
  }
  if (!ensureBoxArrays(graph, dim)) return kGraphFailed;
  // The box is seeded from the first vertex and widened by the rest.
  std::memcpy(graph->boxMin.get(), graph->vertices->coords, sizeof(double) * static_cast<std::size_t>(dim));
  std::memcpy(graph->boxMax.get(), graph->vertices->coords, sizeof(double) * static_cast<std::size_t>(dim));
  for (const ContourVertex* v = graph->vertices->next; v; v = v->next) {
    boxAddPoint(graph->boxMin.get(), graph->boxMax.get(), v->coords, dim);
  }
  graph->flags = (graph->flags | kGraphBoxValid) & ~kGraphBoxLoose;
  return kGraphOk;
}

int contourGraphBoxUnion2D(const ContourGraph* a, const ContourGraph* b, double* out) {
  if (!a || !b || !a->boxMin || !a->boxMax || !b->boxMin || !b->boxMax) return kGraphNoBox;
  // std::fmin and std::fmax return the other operand when one is NaN.
  out[0] = std::fmin(a->boxMin[0], b->boxMin[0]);
  out[1] = std::fmin(a->boxMin[1], b->boxMin[1]);
  out[2] = std::fmax(a->boxMax[0], b->boxMax[0]);
  out[3] = std::fmax(a->boxMax[1], b->boxMax[1]);
  return kGraphOk;
}

// --- reset -------------------------------------------------------------------------------------

int contourGraphUnprepare(ContourGraph* graph) {
  if (!graph) return kGraphFailed;
  // Cleared before the guarded records are freed; relaxed ordering suffices because a reset runs
  // on one thread with no queries at the same time.
  graph->queryReady.store(0, std::memory_order_relaxed);
  for (ContourEdge* e = graph->edges; e; e = e->next) contourEdgeFreeAux(e);
  // The degree and in/out counts are kept; only the lists and the ring entry go.
  for (ContourVertex* v = graph->vertices; v; v = v->next) {
    refListFree(v->incidence);
    v->incidence = nullptr;
    v->incidentEdge = nullptr;
  }
  graph->flags &= ~(kGraphIncidence | kGraphPrepared);
  return kGraphOk;
}

int contourGraphReset(ContourGraph* graph, int rebuild) {
  if (contourGraphUnprepare(graph) != kGraphOk) return kGraphFailed;
  // Reached only with a non-null graph, because contourGraphUnprepare rejects null.
  contourEdgeListFree(graph->replacedEdges);
  graph->replacedEdges = nullptr;
  // Both preparation bits and kGraphIncidence are now clear, so the build runs from scratch.
  if (rebuild && contourGraphIncidenceBuild(graph) != kGraphOk) return kGraphFailed;
  return kGraphOk;
}

int contourGraphPruneVertices(ContourGraph* graph) {
  if (!graph) return kGraphFailed;
  for (ContourVertex* v = graph->vertices; v;) {
    ContourVertex* next = v->next;
    // A negative degree stops the scan; vertices removed before it stay removed.
    if (v->degree < 0) return kGraphFailed;
    if (v->degree == 0) {
      graph->vertices = contourVertexRemove(graph->vertices, v);
      // The box may now be larger than the remaining vertices, so it is marked loose rather than
      // recomputed.
      if (graph->flags & kGraphBoxValid) graph->flags |= kGraphBoxLoose;
    }
    v = next;
  }
  return kGraphOk;
}

int contourGraphResetAndPrune(ContourGraph* graph, int rebuild) {
  // Pruning uses the degree counts as they stand, before a rebuild recounts them.
  if (contourGraphPruneVertices(graph) != kGraphOk) return kGraphFailed;
  return contourGraphReset(graph, rebuild);
}

int point2BitsEqual(const double* a, const double* b) {
  // Comparing bits tells 0.0 from -0.0 and matches NaNs with the same bit pattern, unlike ==.
  return doubleBitsEqual(a[0], b[0]) && doubleBitsEqual(a[1], b[1]) ? 1 : 0;
}

}  // namespace kx
