/*
 * Walks the graph's vertex list, and for each vertex vertexCoincidentEdges collects the
 * consecutive ring edges that join the same two vertices. coincidentPairsRemove then deletes them
 * two at a time, matched by attribute word. A removal may also delete the vertices it isolates, so
 * the walk's saved next vertex is passed down as `watch`, and skipFreed moves it past any vertex
 * about to be freed. A broken ring only marks the result and the walk goes on; a failed removal
 * ends it at once.
 */
#include "region/coincident_pairs.h"

#include "region/graph_prepare.h"

namespace kx {

namespace {

bool joinSameVertices(const ContourEdge* a, const ContourEdge* b) {
  return (a->from == b->from && a->to == b->to) || (a->from == b->to && a->to == b->from);
}

// Before e is removed with its isolated ends: moves *watch past the ends that removal frees.
void skipFreed(const ContourEdge* e, ContourVertex** watch) {
  while (watch && *watch) {
    ContourVertex* w = *watch;
    // Counts the ends of e on w (2 for a loop). w is freed only when e is all it has: degree 1
    // with one end moves on, but degree 2 with one end stops.
    const int ends = (e->from == w) + (e->to == w);
    if (ends == 0 || w->degree - ends >= 1) return;
    *watch = w->next;
  }
}

int removePair(ContourGraph* graph, RefNode* a, RefNode* b, ContourVertex** watch) {
  for (RefNode* n : {a, b}) {
    auto* e = static_cast<ContourEdge*>(n->payload);
    // Must run before the removal, because it judges by the degree w has while e is still
    // attached.
    skipFreed(e, watch);
    if (contourGraphRemoveEdge(graph, e, 1) != kGraphOk) return kGraphFailed;
    // A null payload marks the candidate as removed, so later scans skip it.
    n->payload = nullptr;
  }
  return kGraphOk;
}

}  // namespace

RefNode* vertexCoincidentEdges(const ContourVertex* v, int* status) {
  *status = kGraphOk;
  if (!v || !v->incidentEdge) return nullptr;
  ContourEdge* start = v->incidentEdge;
  ContourEdge* e = start;
  RefNode* list = nullptr;
  auto push = [&list](ContourEdge* edge) {
    RefNode* node = refNodeCreate(0, edge);
    if (!node) return false;
    list = listConcat(node, list);
    return true;
  };
  // A sound ring returns to its start within degree steps.
  for (int steps = 0; steps <= v->degree; ++steps) {
    ContourEdge* next = edgeRingNext(e, v);
    if (!next) break;
    if (next == e) return list;
    if (joinSameVertices(e, next)) {
      // e may already head the list, pushed as the previous step's `next`. With three coincident
      // edges a, b, c in a row, the list gets a and b, then only c.
      if ((!list || list->payload != e) && !push(e)) break;
      if (next == start) return list;
      if (!push(next)) break;
    }
    if (next == start) return list;
    e = next;
  }
  *status = kGraphFailed;
  refListFree(list);
  return nullptr;
}

int coincidentPairsRemove(RefNode* candidates, ContourGraph* graph, ContourVertex** watch) {
  for (const bool opposite : {true, false}) {
    for (RefNode* n = candidates; n; n = n->next) {
      const auto* e = static_cast<const ContourEdge*>(n->payload);
      if (!e) continue;
      for (RefNode* m = n->next; m; m = m->next) {
        const auto* f = static_cast<const ContourEdge*>(m->payload);
        if (!f || f->attribute != e->attribute) continue;
        const bool pair = opposite ? (f->to == e->from && f->from == e->to) : (f->from == e->from && f->to == e->to);
        if (!pair) continue;
        if (removePair(graph, n, m, watch)) return kGraphFailed;
        break;
      }
    }
  }
  return kGraphOk;
}

int contourGraphRemoveCoincidentPairs(ContourGraph* graph) {
  if (!graph) return kGraphFailed;
  int broken = 0;
  for (ContourVertex* v = graph->vertices; v;) {
    // Taken before the removals, which may free v and the vertices after it.
    ContourVertex* next = v->next;
    int status = 0;
    RefNode* candidates = vertexCoincidentEdges(v, &status);
    if (candidates) {
      // Passing &next lets the removals advance it past vertices they free.
      const int r = coincidentPairsRemove(candidates, graph, &next);
      refListFree(candidates);
      if (r) return kGraphFailed;
    } else if (status) {
      broken = 1;
    }
    v = next;
  }
  return broken;
}

}  // namespace kx
