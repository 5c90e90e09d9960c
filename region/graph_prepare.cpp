#include "region/graph_prepare.h"

#include <atomic>

#include "geom/alloc_hook.h"
#include "region/edge_side.h"
#include "region/region_state.h"
#include "region/segment_class.h"

namespace kx {

namespace {

void canonicalZeros(ContourVertex* v) {
  for (int k = 0; k < 2; ++k) {
    if (v->coords[k] == 0.0) v->coords[k] = 0.0;  // -0.0 becomes +0.0
  }
}

bool listedBefore(const RefNode* head, const RefNode* node) {
  for (const RefNode* n = head; n != node; n = n->next) {
    if (n->payload == node->payload) return true;
  }
  return false;
}

// The edge of the node after `node` in a vertex's list, skipping a second node of the same
// edge, wrapping to the head.
ContourEdge* nextInList(const RefNode* head, const RefNode* node) {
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
  if (!into || !from || into == from) return 1;
  for (RefNode* n = from->incidence; n; n = n->next) {
    auto* e = static_cast<ContourEdge*>(n->payload);
    bool touched = false;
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
    if (!touched && !listedBefore(from->incidence, n)) return 1;  // a second node of a moved self-loop is fine
  }
  into->incidence = listConcat(into->incidence, from->incidence);
  from->incidence = nullptr;
  return 0;
}

int vertexListCanonicalize(ContourGraph* graph) {
  if (!graph) return 1;
  for (ContourVertex* v = graph->vertices; v; v = v->next) {
    canonicalZeros(v);
    while (v->next) {
      ContourVertex* n = v->next;
      canonicalZeros(n);
      if (!point2BitsEqual(v->coords, n->coords)) break;
      if (contourVertexMerge(v, n)) return 1;
      graph->vertices = contourVertexRemove(graph->vertices, n);
    }
  }
  return 0;
}

int contourGraphBuildSideCaches(ContourGraph* graph) {
  if (!graph || !(graph->flags & kGraphIncidence)) return 1;
  const double tol = graph->tolerance.side;
  for (ContourVertex* v = graph->vertices; v; v = v->next) {
    for (RefNode* n = v->incidence; n; n = n->next) {
      auto* e = static_cast<ContourEdge*>(n->payload);
      if (e->flags & (kEdgeHasSideCache | kEdgeHasLinks)) continue;
      if (e->from != v && e->to != v) return 1;
      const std::uint32_t cls = segmentDirectionClass(e->from->coords, e->to->coords);
      e->sideCache = edgeSideCacheCreate(nullptr, nullptr, nullptr, e);
      if (!e->sideCache) return 1;
      e->flags = (e->flags & ~kEdgeClassBits) | cls | kEdgeHasSideCache;
      // Vertical edges and points have no inner x-range; on a horizontal edge the box decides
      // every vertex, so none would be recorded.
      if (cls & kEdgeAxisBits) continue;
      const ContourVertex* left = edgeLeft(e);
      const double rightX = edgeRight(e)->coords[0];
      for (ContourVertex* w = left->next; w && w->coords[0] < rightX; w = w->next) {
        if (w->coords[0] == left->coords[0]) continue;
        const int r = edgeClassifyVertex(e, w, tol);
        if (r < -1 || r > 1) return 1;
      }
    }
  }
  graph->flags |= kGraphSideCaches;
  return 0;
}

int contourGraphPrepare(ContourGraph* graph, int /*closeChains*/) {
  if (!graph) return 1;
  if (contourGraphIncidenceBuild(graph)) return 1;
  if (contourGraphSortVertices(graph, 1) != 0) return 1;
  const double corners[4] = {graph->boxMin[0], graph->boxMin[1], graph->boxMax[0], graph->boxMax[1]};
  regionToleranceInit(corners, &graph->tolerance);
  if (vertexListCanonicalize(graph)) return 1;
  return contourGraphBuildSideCaches(graph);
}

int contourGraphLinkEdges(ContourGraph* graph, int /*keepSideCaches*/) {
  if (!graph || !(graph->flags & kGraphIncidence)) return 1;
  int most = 0;
  for (const ContourVertex* v = graph->vertices; v; v = v->next) {
    const int n = listCount(v->incidence);
    most = n > most ? n : most;
  }
  auto array = tryAllocArray<ContourEdge*>(static_cast<std::size_t>(most > 0 ? most : 1));
  if (!array) return 1;
  for (ContourVertex* v = graph->vertices; v; v = v->next) {
    if (v->degree < 3) continue;
    int n = 0;
    for (const RefNode* node = v->incidence; node; node = node->next) {
      array[n++] = static_cast<ContourEdge*>(node->payload);
    }
    if (vertexArraySortEdges(array.get(), n)) return 1;
    n = 0;
    for (RefNode* node = v->incidence; node; node = node->next) node->payload = array[n++];
  }
  for (ContourEdge* e = graph->edges; e; e = e->next) {
    const RefNode* atFrom = findNode(e->from->incidence, e);
    const RefNode* atTo = findNode(e->to->incidence, e);
    if (!atFrom || !atTo) return 1;
    EdgeLinks* links = tryNew<EdgeLinks>();
    if (!links) return 1;
    links->nextAtFrom = nextInList(e->from->incidence, atFrom);
    links->nextAtTo = nextInList(e->to->incidence, atTo);
    links->sideCache = e->sideCache;
    e->sideCache = nullptr;
    e->links = links;
    e->flags |= kEdgeHasLinks;
  }
  for (ContourVertex* v = graph->vertices; v; v = v->next) {
    v->incidentEdge = v->incidence ? static_cast<ContourEdge*>(v->incidence->payload) : nullptr;
    refListFree(v->incidence);
    v->incidence = nullptr;
  }
  graph->flags = (graph->flags & ~kGraphIncidence) | kGraphLinked;
  return 0;
}

int contourGraphPrepareForQueries(ContourGraph* graph, int keepSideCaches) {
  if (contourGraphPrepare(graph, 0)) return 1;
  return contourGraphLinkEdges(graph, keepSideCaches);
}

int contourGraphEnsurePrepared(ContourGraph* graph, int keepSideCaches) {
  if (!graph) return 0;
  if (graph->queryReady.load(std::memory_order_acquire)) return 0;
  int result = 0;
  // Held only while preparing; nothing inside sends a message, so it never nests with other locks.
#pragma omp critical(kx_region_prepare)
  {
    if (!graph->queryReady.load(std::memory_order_relaxed)) {
      if ((graph->flags & kGraphPrepared) != kGraphPrepared) {
        if ((graph->flags & kGraphPrepared) != 0 && contourGraphResetAndPrune(graph, 0)) {
          result = 1;
        } else if (contourGraphPrepareForQueries(graph, keepSideCaches)) {
          result = 1;
        } else if (regionState().prepareHook) {
          regionState().prepareHook(graph);
        }
      }
      // Published last: queries that see it find every record of the preparation complete.
      if (result == 0) graph->queryReady.store(1, std::memory_order_release);
    }
  }
  return result;
}

// --- rings -------------------------------------------------------------------------------------

ContourEdge* edgeRingNext(const ContourEdge* edge, const ContourVertex* vertex) {
  if (!edge || !(edge->flags & kEdgeHasLinks) || !edge->links) return nullptr;
  if (edge->from == vertex) return edge->links->nextAtFrom;
  if (edge->to == vertex) return edge->links->nextAtTo;
  return nullptr;
}

ContourEdge* edgeRingPrev(const ContourEdge* edge, const ContourVertex* vertex) {
  if (!vertex) return nullptr;
  const ContourEdge* p = edge;
  for (int steps = 0; p && steps <= vertex->degree; ++steps) {
    ContourEdge* q = edgeRingNext(p, vertex);
    if (q == edge) return const_cast<ContourEdge*>(p);
    p = q;
  }
  return nullptr;
}

int edgeRingRemove(ContourEdge* edge, ContourVertex* vertex) {
  ContourEdge* succ = edgeRingNext(edge, vertex);
  if (!succ) return 1;
  if (succ == edge) {
    vertex->incidentEdge = nullptr;
  } else {
    ContourEdge* pred = edgeRingPrev(edge, vertex);
    if (!pred || !pred->links) return 1;
    if (pred->from == vertex) pred->links->nextAtFrom = succ;
    if (pred->to == vertex) pred->links->nextAtTo = succ;
    if (vertex->incidentEdge == edge) vertex->incidentEdge = succ;
  }
  vertexDropEdgeCounts(vertex, edge);
  return 0;
}

int contourEdgeReverseLinked(ContourEdge* edge) {
  if (contourEdgeReverse(edge)) return 1;
  if (edge->links) std::swap(edge->links->nextAtFrom, edge->links->nextAtTo);
  return 0;
}

int contourGraphRemoveEdge(ContourGraph* graph, ContourEdge* edge, int removeIsolated) {
  if (!graph || !edge || !edge->from || !edge->to) return 1;
  ContourVertex* ends[2] = {edge->from, edge->to};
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
    if (r) return 1;
  }
  if (removeIsolated) {
    for (int i = 0; i < count; ++i) {
      if (ends[i]->degree < 1) {
        graph->vertices = contourVertexRemove(graph->vertices, ends[i]);
        if (graph->flags & kGraphBoxValid) graph->flags |= kGraphBoxLoose;
      }
    }
  }
  graph->edges = listUnlink(graph->edges, edge);
  contourEdgeFree(edge);
  return 0;
}

int contourGraphRemoveSelfLoops(ContourGraph* graph, int removeIsolated) {
  if (!graph) return 1;
  for (ContourEdge* e = graph->edges; e;) {
    ContourEdge* next = e->next;
    if (e->from == e->to && contourGraphRemoveEdge(graph, e, removeIsolated)) return 1;
    e = next;
  }
  return 0;
}

int contourGraphRemoveLoop(ContourGraph* graph, ContourEdge* loopStart, int removeIsolated) {
  if (!graph || !loopStart || !(loopStart->flags & kEdgeLoopStart)) return 1;
  ContourEdge* e = loopStart;
  do {
    ContourEdge* next = e->next;
    if (contourGraphRemoveEdge(graph, e, removeIsolated)) return 1;
    e = next;
  } while (e && !(e->flags & kEdgeLoopStart));
  graph->flags &= ~kGraphBoxValid;
  return 0;
}

}  // namespace kx
