/*
 * Turns a contour graph with per-vertex incidence lists into a query-ready graph.
 * contourGraphPrepare builds the incidence lists, sorts the vertices, derives tolerances from the
 * box, merges bitwise-equal vertices, and gives each edge a side cache of the vertices inside its
 * x-range. contourGraphLinkEdges then orders the edges around each vertex by angle, replaces the
 * incidence lists with per-edge successor rings, and moves each side cache into the edge's links.
 * contourGraphEnsurePrepared runs this once per graph under an OpenMP critical section, using an
 * atomic flag. The remaining functions remove or reverse edges in either the incidence or the ring
 * representation.
 */
#include "region/graph_prepare.h"

#include <atomic>

#include "geom/alloc_hook.h"
#include "region/edge_side.h"
#include "region/region_state.h"
#include "region/segment_class.h"

namespace kx {

namespace {

void canonicalZeros(ContourVertex* v) {
  // Normalizes -0.0 to +0.0 so bitwise comparisons do not separate the two zeros.
  for (int k = 0; k < 2; ++k) {
    if (v->coords[k] == 0.0) v->coords[k] = 0.0;  // -0.0 becomes +0.0
  }
}

bool listedBefore(const RefNode* head, const RefNode* node) {
  // True when a node earlier in the list carries the same edge; merging uses this to accept the
  // second node of a self-loop, whose ends were already moved.
  for (const RefNode* n = head; n != node; n = n->next) {
    if (n->payload == node->payload) return true;
  }
  return false;
}

// The edge of the node after `node` in a vertex's list, skipping a second node of the same
// edge, wrapping to the head.
ContourEdge* nextInList(const RefNode* head, const RefNode* node) {
  // Wraps to the head; a self-loop has two nodes, and when they are adjacent the second is skipped
  // so an edge is not its own successor.
  const RefNode* n = node->next ? node->next : head;
  if (n != node && n->payload == node->payload) n = n->next ? n->next : head;
  return static_cast<ContourEdge*>(n->payload);
}

const RefNode* findNode(const RefNode* list, const ContourEdge* e) {
  for (; list; list = list->next) {
    if (list->payload == e) return list;
  }
  return nullptr;
}

}  // namespace

int contourVertexMerge(ContourVertex* into, ContourVertex* from) {
  if (!into || !from || into == from) return kGraphFailed;
  for (RefNode* n = from->incidence; n; n = n->next) {
    auto* e = static_cast<ContourEdge*>(n->payload);
    bool touched = false;
    // A self-loop's two ends are both moved while its first node is processed.
    if (e->from == from) {
      e->from = into;
      into->outCount++;
      from->outCount--;
      into->degree++;
      from->degree--;
      touched = true;
    }
    if (e->to == from) {
      e->to = into;
      into->inCount++;
      from->inCount--;
      into->degree++;
      from->degree--;
      touched = true;
    }
    // Any other node whose edge does not end at from is an inconsistency and fails the merge.
    if (!touched && !listedBefore(from->incidence, n))
      return kGraphFailed;  // a second node of a moved self-loop is fine
  }
  // The two incidence lists are concatenated into the surviving vertex.
  into->incidence = listConcat(into->incidence, from->incidence);
  from->incidence = nullptr;
  return kGraphOk;
}

int vertexListCanonicalize(ContourGraph* graph) {
  if (!graph) return kGraphFailed;
  for (ContourVertex* v = graph->vertices; v; v = v->next) {
    canonicalZeros(v);
    // Only list neighbours are compared, so duplicates merge only when sorting has placed them
    // side by side; v is rechecked until its successor differs.
    while (v->next) {
      ContourVertex* n = v->next;
      canonicalZeros(n);
      if (!point2BitsEqual(v->coords, n->coords)) break;
      if (contourVertexMerge(v, n) != kGraphOk) return kGraphFailed;
      graph->vertices = contourVertexRemove(graph->vertices, n);
    }
  }
  return kGraphOk;
}

int contourGraphBuildSideCaches(ContourGraph* graph) {
  if (!graph || !(graph->flags & kGraphIncidence)) return kGraphFailed;
  const double tol = graph->tolerance.side;
  for (ContourVertex* v = graph->vertices; v; v = v->next) {
    for (RefNode* n = v->incidence; n; n = n->next) {
      auto* e = static_cast<ContourEdge*>(n->payload);
      // Each edge appears in the lists of both of its ends; the flag check makes the first visit
      // do the work.
      if (e->flags & (kEdgeHasSideCache | kEdgeHasLinks)) continue;
      if (e->from != v && e->to != v) return kGraphFailed;
      const std::uint32_t cls = segmentDirectionClass(e->from->coords, e->to->coords);
      // A graph edge is its own input edge in its cache.
      e->sideCache = edgeSideCacheCreate(nullptr, nullptr, nullptr, e);
      if (!e->sideCache) return kGraphFailed;
      e->flags = (e->flags & ~kEdgeClassBits) | cls | kEdgeHasSideCache;
      // Vertical edges and points have no inner x-range; on a horizontal edge the box decides
      // every vertex, so none would be recorded.
      if (cls & kEdgeAxisBits) continue;
      const ContourVertex* left = edgeLeft(e);
      const double rightX = edgeRight(e)->coords[0];
      // Relies on the vertex list being sorted by x: the walk stops at rightX, and vertices
      // sharing the left end's x are skipped so that only strictly inner abscissas are classified.
      for (ContourVertex* w = left->next; w && w->coords[0] < rightX; w = w->next) {
        if (w->coords[0] == left->coords[0]) continue;
        const int r = edgeClassifyVertex(e, w, tol);
        if (r < -1 || r > 1) return kGraphFailed;
      }
    }
  }
  graph->flags |= kGraphSideCaches;
  return kGraphOk;
}

int contourGraphPrepare(ContourGraph* graph, int /*closeChains*/) {
  if (!graph) return kGraphFailed;
  if (contourGraphIncidenceBuild(graph) != kGraphOk) return kGraphFailed;
  // Sorting must come before canonicalizing, which merges only neighbours, and before the cache
  // walk, which relies on x order.
  if (contourGraphSortVertices(graph, 1) != kGraphOk) return kGraphFailed;
  const double corners[4] = {graph->boxMin[0], graph->boxMin[1], graph->boxMax[0], graph->boxMax[1]};
  regionToleranceInit(corners, &graph->tolerance);
  if (vertexListCanonicalize(graph)) return kGraphFailed;
  return contourGraphBuildSideCaches(graph);
}

int contourGraphLinkEdges(ContourGraph* graph, int /*keepSideCaches*/) {
  if (!graph || !(graph->flags & kGraphIncidence)) return kGraphFailed;
  int most = 0;
  for (const ContourVertex* v = graph->vertices; v; v = v->next) {
    // The longest incidence list sizes one scratch array that is reused for every vertex; it holds
    // at least 1.
    const int n = listCount(v->incidence);
    most = n > most ? n : most;
  }
  auto array = tryAllocArray<ContourEdge*>(static_cast<std::size_t>(most > 0 ? most : 1));
  if (!array) return kGraphFailed;
  for (ContourVertex* v = graph->vertices; v; v = v->next) {
    // Vertices with fewer than three edges keep their list order, since one or two edges have only
    // one cyclic order.
    if (v->degree < 3) continue;
    int n = 0;
    for (const RefNode* node = v->incidence; node; node = node->next) {
      array[n++] = static_cast<ContourEdge*>(node->payload);
    }
    if (vertexArraySortEdges(array.get(), n)) return kGraphFailed;
    n = 0;
    // Writes the sorted edges back into the existing nodes, so list order becomes angular order.
    for (RefNode* node = v->incidence; node; node = node->next) node->payload = array[n++];
  }
  for (ContourEdge* e = graph->edges; e; e = e->next) {
    const RefNode* atFrom = findNode(e->from->incidence, e);
    const RefNode* atTo = findNode(e->to->incidence, e);
    if (!atFrom || !atTo) return kGraphFailed;
    EdgeLinks* links = tryNew<EdgeLinks>();
    if (!links) return kGraphFailed;
    // Each edge's ring successor at an end is the next edge in that end's list, wrapping around.
    links->nextAtFrom = nextInList(e->from->incidence, atFrom);
    links->nextAtTo = nextInList(e->to->incidence, atTo);
    // The side cache moves into the links, and sideCache is cleared.
    links->sideCache = e->sideCache;
    e->sideCache = nullptr;
    e->links = links;
    e->flags |= kEdgeHasLinks;
  }
  for (ContourVertex* v = graph->vertices; v; v = v->next) {
    // The first listed edge becomes the vertex's entry into its ring, and the incidence list is
    // freed.
    v->incidentEdge = v->incidence ? static_cast<ContourEdge*>(v->incidence->payload) : nullptr;
    refListFree(v->incidence);
    v->incidence = nullptr;
  }
  graph->flags = (graph->flags & ~kGraphIncidence) | kGraphLinked;
  return kGraphOk;
}

int contourGraphPrepareForQueries(ContourGraph* graph, int keepSideCaches) {
  if (contourGraphPrepare(graph, 0) != kGraphOk) return kGraphFailed;
  return contourGraphLinkEdges(graph, keepSideCaches);
}

int contourGraphEnsurePrepared(ContourGraph* graph, int keepSideCaches) {
  if (!graph) return kGraphOk;
  // This acquire load pairs with the release store below, so a graph seen as ready is fully built.
  if (graph->queryReady.load(std::memory_order_acquire)) return kGraphOk;
  int result = kGraphOk;
  // Held only while preparing; nothing inside sends a message, so it never nests with other locks.
#pragma omp critical(kx_region_prepare)
  {
    // Checked again inside the lock, because another thread may have finished preparing in
    // between.
    if (!graph->queryReady.load(std::memory_order_relaxed)) {
      if ((graph->flags & kGraphPrepared) != kGraphPrepared) {
        // A graph with only some of the kGraphPrepared bits set is reset and pruned before being
        // prepared again.
        if ((graph->flags & kGraphPrepared) != 0 && contourGraphResetAndPrune(graph, 0) != kGraphOk) {
          result = kGraphFailed;
        } else if (contourGraphPrepareForQueries(graph, keepSideCaches) != kGraphOk) {
          result = kGraphFailed;
        } else if (regionState().prepareHook) {
          regionState().prepareHook(graph);
        }
      }
      // Published last: queries that see it find every record of the preparation complete.
      if (result == kGraphOk) graph->queryReady.store(1, std::memory_order_release);
    }
  }
  return result;
}

// --- rings -------------------------------------------------------------------------------------

ContourEdge* edgeRingNext(const ContourEdge* edge, const ContourVertex* vertex) {
  if (!edge || !(edge->flags & kEdgeHasLinks) || !edge->links) return nullptr;
  // Null when the edge has no links or the vertex is not one of its ends.
  if (edge->from == vertex) return edge->links->nextAtFrom;
  if (edge->to == vertex) return edge->links->nextAtTo;
  return nullptr;
}

ContourEdge* edgeRingPrev(const ContourEdge* edge, const ContourVertex* vertex) {
  if (!vertex) return nullptr;
  const ContourEdge* p = edge;
  // The predecessor is found by walking the ring at most degree + 1 steps; null when the walk does
  // not return to edge.
  for (int steps = 0; p && steps <= vertex->degree; ++steps) {
    ContourEdge* q = edgeRingNext(p, vertex);
    if (q == edge) return const_cast<ContourEdge*>(p);
    p = q;
  }
  return nullptr;
}

int edgeRingRemove(ContourEdge* edge, ContourVertex* vertex) {
  ContourEdge* succ = edgeRingNext(edge, vertex);
  if (!succ) return kGraphFailed;
  if (succ == edge) {
    // The edge was the vertex's only one, so the ring becomes empty.
    vertex->incidentEdge = nullptr;
  } else {
    ContourEdge* pred = edgeRingPrev(edge, vertex);
    if (!pred || !pred->links) return kGraphFailed;
    // Both tests are needed because a self-loop predecessor has the vertex at both ends.
    if (pred->from == vertex) pred->links->nextAtFrom = succ;
    if (pred->to == vertex) pred->links->nextAtTo = succ;
    if (vertex->incidentEdge == edge) vertex->incidentEdge = succ;
  }
  vertexDropEdgeCounts(vertex, edge);
  return kGraphOk;
}

int contourEdgeReverseLinked(ContourEdge* edge) {
  if (contourEdgeReverse(edge) != kGraphOk) return kGraphFailed;
  // Reversing swaps from and to, so the two successors swap with them.
  if (edge->links) std::swap(edge->links->nextAtFrom, edge->links->nextAtTo);
  return kGraphOk;
}

int contourGraphRemoveEdge(ContourGraph* graph, ContourEdge* edge, int removeIsolated) {
  if (!graph || !edge || !edge->from || !edge->to) return kGraphFailed;
  ContourVertex* ends[2] = {edge->from, edge->to};
  // A self-loop's single vertex is processed once.
  const int count = edge->from == edge->to ? 1 : 2;
  for (int i = 0; i < count; ++i) {
    ContourVertex* v = ends[i];
    int r = 0;
    if (graph->flags & kGraphIncidence) {
      r = vertexIncidenceRemove(v, edge);
    } else if (edge->flags & kEdgeHasLinks) {
      r = edgeRingRemove(edge, v);
    } else {  // neither lists nor rings: only the counts follow
      if (edge->from == v) v->degree--, v->outCount--;
      if (edge->to == v) v->degree--, v->inCount--;
    }
    if (r) return kGraphFailed;
  }
  if (removeIsolated) {
    for (int i = 0; i < count; ++i) {
      // Ends left with no edges are unlinked; a valid box is only marked loose, not recomputed.
      if (ends[i]->degree < 1) {
        graph->vertices = contourVertexRemove(graph->vertices, ends[i]);
        if (graph->flags & kGraphBoxValid) graph->flags |= kGraphBoxLoose;
      }
    }
  }
  graph->edges = listUnlink(graph->edges, edge);
  contourEdgeFree(edge);
  return kGraphOk;
}

int contourGraphRemoveSelfLoops(ContourGraph* graph, int removeIsolated) {
  if (!graph) return kGraphFailed;
  for (ContourEdge* e = graph->edges; e;) {
    // The successor is read before removal frees e.
    ContourEdge* next = e->next;
    if (e->from == e->to && contourGraphRemoveEdge(graph, e, removeIsolated) != kGraphOk) return kGraphFailed;
    e = next;
  }
  return kGraphOk;
}

int contourGraphRemoveLoop(ContourGraph* graph, ContourEdge* loopStart, int removeIsolated) {
  if (!graph || !loopStart || !(loopStart->flags & kEdgeLoopStart)) return kGraphFailed;
  ContourEdge* e = loopStart;
  // Removes edges in list order up to the next loop start, then marks the box invalid.
  do {
    ContourEdge* next = e->next;
    if (contourGraphRemoveEdge(graph, e, removeIsolated) != kGraphOk) return kGraphFailed;
    e = next;
  } while (e && !(e->flags & kEdgeLoopStart));
  graph->flags &= ~kGraphBoxValid;
  return kGraphOk;
}

}  // namespace kx
