/*
 * Splits contour edges during the crossing sweep while keeping every edge's side cache consistent.
 * edgePairIntersect classifies a pair with edgePairClassify and picks either an end of one edge
 * that touches the other or their crossing point. A crossing goes through edgeCrossingSplit, which
 * reuses a vertex the side caches force (edgeSnapVertex) or links a new vertex into the sorted
 * vertex list, classifying it against every edge (vertexInsertSorted, vertexClassifyNew). Each
 * split is done by contourGraphSplitEdgeSweep, which allocates every record before touching the
 * graph. An input edge stays in the edge list with its pieces after it, and pieceMark holds its
 * successor from before its first split.
 */
#include "region/edge_split.h"

#include "geom/alloc_hook.h"
#include "geom/vec3.h"
#include "region/edge_pair.h"
#include "region/edge_side.h"
#include "region/segment_class.h"

namespace kx {

namespace {

std::uint32_t shapeOf(const ContourEdge* e) { return e->flags & kEdgeShapeBits; }

// The open x-interval between two vertices.
struct XRange {
  double lo;
  double hi;
  // The interval is open, so a cached vertex at exactly lo or hi belongs to neither piece:
  // splitting 0..10 at x = 5 drops a cached vertex at x = 5 from both pieces.
  bool holds(double x) const { return lo < x && x < hi; }
};

// Orders the two abscissas so that holds works whichever way the edge runs.
XRange xRangeOf(const ContourVertex* a, const ContourVertex* b) {
  const double x0 = a->coords[0], x1 = b->coords[0];
  return x0 < x1 ? XRange{x0, x1} : XRange{x1, x0};
}

// Linear search of v's incidence list; null when e is not listed there.
RefNode* findIncidence(ContourVertex* v, const ContourEdge* e) {
  for (RefNode* n = v->incidence; n; n = n->next) {
    if (n->payload == e) return n;
  }
  return nullptr;
}

// Links a ready incidence node for one end of the edge at the front of v's list.
void pushEnd(ContourVertex* v, RefNode* node, ContourEdge* edge, bool isFrom) {
  // Every end raises degree; the from end also raises outCount and the to end raises inCount.
  node->payload = edge;
  node->prev = nullptr;
  node->next = v->incidence;
  if (v->incidence) v->incidence->prev = node;
  v->incidence = node;
  v->degree++;
  if (isFrom) {
    v->outCount++;
  } else {
    v->inCount++;
  }
}

void pushFront(RefNode*& list, RefNode* node) {
  node->prev = nullptr;
  node->next = list;
  if (list) list->prev = node;
  list = node;
}

// Needs a non-empty chain; the splitter pops exactly as many nodes as makeChain built, because
// copies and distribute apply the same r1 / r2 test.
RefNode* popChain(RefNode*& chain) {
  RefNode* n = chain;
  chain = n->next;
  n->next = nullptr;
  return n;
}

// A chain of n fresh nodes linked by next, or null (n > 0) when memory is short.
bool makeChain(int n, RefNode** chain) {
  *chain = nullptr;
  // Nodes are prepended; on failure the partial chain is freed so the caller holds nothing, and n
  // = 0 succeeds with an empty chain.
  for (int i = 0; i < n; ++i) {
    RefNode* node = refNodeCreate(0, nullptr);
    if (!node) {
      refListFree(*chain);
      *chain = nullptr;
      return false;
    }
    node->next = *chain;
    if (*chain) (*chain)->prev = node;
    *chain = node;
  }
  return true;
}

const double* vertexXY(const RefNode* n) { return static_cast<const ContourVertex*>(n->payload)->coords; }

// The vertex of the list in the quadrant (qx, qy: +1 right / upper, -1 left / lower) of p that
// lies furthest out along x, then along y.
ContourVertex* quadrantExtreme(const RefNode* list, const double* p, int qx, int qy) {
  // qx * x > qx * bx prefers the largest x for qx = +1 and the smallest for qx = -1, and ties on x
  // go by qy * y. For p = (0,0), qx = 1, qy = -1 and vertices (2,-1), (3,-2), (3,-5), the result
  // is (3,-5).
  ContourVertex* best = nullptr;
  for (; list; list = list->next) {
    auto* v = static_cast<ContourVertex*>(list->payload);
    const double x = v->coords[0], y = v->coords[1];
    const bool inX = qx > 0 ? x >= p[0] : x <= p[0];
    const bool inY = qy > 0 ? y >= p[1] : y <= p[1];
    if (!inX || !inY) continue;
    if (!best) {
      best = v;
      continue;
    }
    const double bx = best->coords[0], by = best->coords[1];
    if (qx * x > qx * bx || (x == bx && qy * y > qy * by)) best = v;
  }
  return best;
}

// A vertex is in the graph's list when it has a neighbour or is the head; edgeCrossingSplit uses
// this to decide whether a failed insert still left the vertex linked.
bool isLinked(const ContourGraph* g, const ContourVertex* v) { return v->prev || v->next || g->vertices == v; }

}  // namespace

ContourVertex* contourVertexFactory2D(const double* point) {
  return contourVertexCreate(kRegionDim, point, nullptr, 0);
}

bool edgeHasPieces(const ContourEdge* e) {
  // Pieces are inserted right after their input edge and carry no input flag, so a non-input
  // successor marks an input edge that has been split.
  return (e->flags & kEdgeInput) && e->next && !(e->next->flags & kEdgeInput);
}

void splitPieces(ContourEdge* e, bool wasInput, ContourEdge** first, ContourEdge** second) {
  *first = wasInput ? e->next : e;
  *second = *first ? (*first)->next : nullptr;
}

int contourGraphSplitEdgeSweep(ContourEdge* e, ContourVertex* v) {
  // The end checks keep v strictly between the ends. Linked graphs and edges without a side cache
  // are rejected.
  if (!e || !v || !e->from || !e->to || e->from == e->to || v == e->from || v == e->to) return kGraphFailed;
  if ((e->flags & kEdgeHasLinks) || !(e->flags & kEdgeHasSideCache) || !e->sideCache) return kGraphFailed;
  EdgeSideCache* old = e->sideCache;
  ContourEdge* input = old->inputEdge;
  const bool isInput = (e->flags & kEdgeInput) != 0;
  // An input edge's cache names the edge itself; a piece's cache names its input edge.
  if (!input || (isInput && input != e)) return kGraphFailed;
  ContourVertex* from = e->from;
  ContourVertex* to = e->to;
  // For a piece, the incidence node at its old to end is moved to v, not reallocated, so it must
  // already exist.
  RefNode* toNode = isInput ? nullptr : findIncidence(to, e);
  if (!isInput && !toNode) return kGraphFailed;
  const XRange r1 = xRangeOf(from, v), r2 = xRangeOf(v, to);

  // Everything is allocated before anything changes, so a failure leaves the graph as it was.
  int copies = 0;
  // Only an input edge copies cache nodes, because its own cache stays intact; a piece's nodes are
  // moved instead.
  if (isInput) {
    for (const RefNode* list : {old->on, old->above, old->below}) {
      for (const RefNode* n = list; n; n = n->next) {
        const double x = vertexXY(n)[0];
        copies += r1.holds(x) || r2.holds(x);
      }
    }
  }
  // Direction class and input flag are dropped, and the class is recomputed for each piece below.
  const std::uint32_t inherited = (e->flags & ~(kEdgeInput | kEdgeClassBits)) | kEdgeSweepState2 | kEdgeHasSideCache;
  ContourEdge* first = isInput ? contourEdgeCreate(from, v, 0, e->attribute) : e;
  ContourEdge* second = contourEdgeCreate(v, to, 0, e->attribute);
  EdgeSideCache* c1 = edgeSideCacheCreate(nullptr, nullptr, nullptr, input);
  EdgeSideCache* c2 = edgeSideCacheCreate(nullptr, nullptr, nullptr, input);
  RefNode* ends = nullptr;
  RefNode* pool = nullptr;
  // An input edge needs four end nodes (both pieces are new); a piece needs two, since it is
  // reused as the first piece and keeps toNode.
  const bool ok = first && second && c1 && c2 && makeChain(isInput ? 4 : 2, &ends) && makeChain(copies, &pool);
  if (!ok) {
    if (isInput) contourEdgeFree(first);
    contourEdgeFree(second);
    edgeSideCacheFree(c1);
    edgeSideCacheFree(c2);
    refListFree(ends);
    refListFree(pool);
    return kGraphFailed;
  }

  if (isInput) {
    // Saves e's successor before the pieces go in, so vertexClassifyNew can jump past them.
    e->pieceMark = e->next;
    listInsert(e, 1, first);
    first->attribute2 = e->attribute2;
    pushEnd(from, popChain(ends), first, true);
    pushEnd(v, popChain(ends), first, false);
  } else {
    // Detaches the piece from its old to vertex and undoes that end's counts before it is
    // re-pushed at v as an in-end.
    to->incidence = listUnlink(to->incidence, toNode);
    to->degree--;
    to->inCount--;
    e->to = v;
    pushEnd(v, toNode, e, false);
    e->sideCache = nullptr;
  }
  listInsert(first, 1, second);
  second->attribute2 = e->attribute2;
  pushEnd(v, popChain(ends), second, true);
  pushEnd(to, popChain(ends), second, false);
  first->flags = inherited | segmentDirectionClass(first->from->coords, first->to->coords);
  // Loop bits stay only on the first piece.
  second->flags = (inherited & ~kEdgeLoopBits) | segmentDirectionClass(second->from->coords, second->to->coords);
  first->sideCache = c1;
  second->sideCache = c2;

  // Cached vertices go to the piece whose x-range holds them: copied from an input edge (its
  // cache stays with it), moved from a piece (whose old cache is then freed).
  auto distribute = [&](RefNode*& list, RefNode* EdgeSideCache::*member) {
    for (RefNode* n = list; n;) {
      RefNode* next = n->next;
      const double x = vertexXY(n)[0];
      EdgeSideCache* target = r1.holds(x) ? c1 : (r2.holds(x) ? c2 : nullptr);
      if (isInput) {
        if (target) {
          RefNode* copy = popChain(pool);
          copy->payload = n->payload;
          pushFront(target->*member, copy);
        }
      } else if (target) {
        pushFront(target->*member, n);
      } else {
        // A moved cache node whose vertex neither open range holds, such as one at v's own
        // abscissa, is deleted.
        delete n;
      }
      n = next;
    }
    // The piece's old lists are emptied because their nodes now belong to c1 or c2 or were
    // deleted.
    if (!isInput) list = nullptr;
  };
  distribute(old->on, &EdgeSideCache::on);
  distribute(old->above, &EdgeSideCache::above);
  distribute(old->below, &EdgeSideCache::below);
  if (!isInput) edgeSideCacheFree(old);
  return kGraphOk;
}

int edgeSnapVertex(const ContourEdge* e, const double* p, ContourVertex** out) {
  *out = nullptr;
  const std::uint32_t shape = shapeOf(e);
  if (shape != kEdgeRising && shape != kEdgeFalling) return kSnapNoVertex;
  const EdgeSideCache* c = edgeSideCacheOf(e);
  if (!c) return kSnapNoVertex;
  const double* l = edgeLeft(e)->coords;
  const double* r = edgeRight(e)->coords;
  // Only a point strictly inside the x-range is considered.
  if (!(l[0] < p[0] && p[0] < r[0])) return kSnapNoVertex;
  const double lowY = l[1] < r[1] ? l[1] : r[1];
  const double highY = l[1] < r[1] ? r[1] : l[1];
  const bool rising = shape == kEdgeRising;

  // A recorded vertex that lies where a point on the edge could not (a vertex on a rising edge
  // below and right of the point, one above it that the point would dominate, ...) claims it.
  ContourVertex* a = rising ? quadrantExtreme(c->on, p, 1, -1) : quadrantExtreme(c->on, p, -1, -1);
  ContourVertex* b = rising ? quadrantExtreme(c->on, p, -1, 1) : quadrantExtreme(c->on, p, 1, 1);
  // Of the two on-candidates, the one with the smaller x is kept; it must also lie strictly inside
  // the edge's y-range.
  ContourVertex* on = a && b ? (a->coords[0] < b->coords[0] ? a : b) : (a ? a : b);
  if (on && !(lowY < on->coords[1] && on->coords[1] < highY)) on = nullptr;
  ContourVertex* above = rising ? quadrantExtreme(c->above, p, 1, -1) : quadrantExtreme(c->above, p, -1, -1);
  if (above && !(above->coords[1] > lowY)) above = nullptr;
  ContourVertex* below = rising ? quadrantExtreme(c->below, p, -1, 1) : quadrantExtreme(c->below, p, 1, 1);
  if (below && !(below->coords[1] < highY)) below = nullptr;

  int result = kSnapNoVertex;
  const struct {
    ContourVertex* v;
    int code;
  } candidates[3] = {{on, kSideOn}, {above, kSideAbove}, {below, kSideBelow}};
  // The candidate with the smallest x wins; because the comparison is strict, an x tie keeps the
  // earlier entry in the order on, above, below.
  for (const auto& cand : candidates) {
    if (cand.v && (!*out || cand.v->coords[0] < (*out)->coords[0])) {
      *out = cand.v;
      result = cand.code;
    }
  }
  return result;
}

int vertexInsertSorted(ContourGraph* graph, const ContourEdge* e1, const ContourEdge* e2, ContourVertex* v,
                       ContourVertex** existing) {
  *existing = nullptr;
  if (!graph || !e1 || !e2 || !v) return kGraphFailed;
  for (int k = 0; k < 2; ++k) {
    if (v->coords[k] == 0.0) v->coords[k] = 0.0;  // vertex zeros are +0.0
  }
  ContourVertex* l1 = edgeLeft(e1);
  ContourVertex* l2 = edgeLeft(e2);
  // Starts at the later left end by x then y, walks back while the vertex is after v, falls back
  // to the list head, then walks forward to the first vertex not before v.
  ContourVertex* w = vertexCompareXY(l1, l2) >= 0 ? l1 : l2;
  while (w && vertexCompareXY(w, v) > 0) w = w->prev;
  if (!w) w = graph->vertices;
  ContourVertex* last = nullptr;
  while (w && vertexCompareXY(w, v) < 0) {
    last = w;
    w = w->next;
  }
  // y is compared bitwise, so after the zero normalization +0 and -0 match.
  if (w && w->coords[0] == v->coords[0] && doubleBitsEqual(w->coords[1], v->coords[1])) {
    *existing = w;
    return kGraphOk;
  }
  if (w) {
    // A result of -1 from listInsert makes v the new head of the graph's vertex list.
    if (listInsert(w, -1, v) == -1) graph->vertices = v;
  } else if (last) {
    listInsert(last, 1, v);
  } else {
    graph->vertices = v;
  }
  // Only a vertex that was newly linked is classified; a found duplicate returns earlier.
  return vertexClassifyNew(graph->edges, v, graph->tolerance.side);
}

int vertexClassifyNew(ContourEdge* edges, ContourVertex* v, double sideTolerance) {
  const double x = v->coords[0], y = v->coords[1];
  auto holdsX = [x](const ContourEdge* e) { return edgeLeft(e)->coords[0] < x && x < edgeRight(e)->coords[0]; };
  for (ContourEdge* e = edges; e;) {
    ContourEdge* chosen = e;
    ContourEdge* after = e->next;
    // A split input edge is represented by one piece, and the outer loop resumes at pieceMark,
    // skipping the pieces themselves.
    if (edgeHasPieces(e)) {
      // The input edge is represented by its piece over x.
      after = e->pieceMark;
      chosen = nullptr;
      if (holdsX(e)) {
        ContourEdge* lastPiece = e->pieceMark ? e->pieceMark->prev : listTail(e->next);
        const bool leftToRight = !(e->flags & kEdgeReversed);
        // Walks the pieces from the last one backward for an unreversed edge, or from the first
        // one forward for a reversed edge, taking the first piece that does not end at v and
        // strictly holds x.
        for (ContourEdge* p = leftToRight ? lastPiece : e->next; p;
             p = leftToRight ? (p == e->next ? nullptr : p->prev) : (p == lastPiece ? nullptr : p->next)) {
          if (p->to == v || !holdsX(p)) continue;
          chosen = p;
          break;
        }
      }
    }
    e = after;
    if (!chosen || (chosen->flags & kEdgeVertical) || !holdsX(chosen)) continue;
    const double y0 = chosen->from->coords[1], y1 = chosen->to->coords[1];
    // Any edge whose closed y-range holds the vertex gets the sweep state 2 bit, marking it as
    // changed.
    if ((y0 <= y && y <= y1) || (y1 <= y && y <= y0)) chosen->flags |= kEdgeSweepState2;
    const int r = edgeClassifyVertex(chosen, v, sideTolerance);
    // Any classification result outside -1..1 aborts the whole pass.
    if (r < -1 || r > 1) return kGraphFailed;
  }
  return kGraphOk;
}

int edgeCrossingSplit(const double* point, ContourGraph* graph, ContourEdge* e1, ContourEdge* e2, VertexFactory factory,
                      ContourVertex** at) {
  *at = nullptr;
  ContourVertex* s1 = nullptr;
  ContourVertex* s2 = nullptr;
  const bool snapped1 = edgeSnapVertex(e1, point, &s1) != kSnapNoVertex;
  const bool snapped2 = edgeSnapVertex(e2, point, &s2) != kSnapNoVertex;
  int code = 0;
  ContourVertex* v = nullptr;
  // When both edges snap, a shared vertex splits both edges; otherwise the vertex with the smaller
  // x wins, and s1 wins ties.
  if (snapped1 && snapped2) {
    if (s1 == s2) {
      code = kSplitFirst | kSplitSecond;
      v = s1;
    } else if (s1->coords[0] <= s2->coords[0]) {
      code = kSplitFirst;
      v = s1;
    } else {
      code = kSplitSecond;
      v = s2;
    }
  } else if (snapped1) {
    code = kSplitFirst;
    v = s1;
  } else if (snapped2) {
    code = kSplitSecond;
    v = s2;
  } else {
    if (!factory) return kSplitFailed;
    ContourVertex* made = factory(point);
    if (!made) return kSplitFailed;
    ContourVertex* existing = nullptr;
    if (vertexInsertSorted(graph, e1, e2, made, &existing)) {
      // vertexInsertSorted may fail after linking the vertex, so the vertex is freed only while it
      // is still unlinked.
      if (!isLinked(graph, made)) contourVertexFree(made);
      return kSplitFailed;
    }
    // A vertex already at the point is reused; neither edge gets a new vertex.
    if (existing) {
      contourVertexFree(made);
      v = existing;
      code = kSplitFirst | kSplitSecond;
    } else {
      v = made;
      code = kSplitFirst | kSplitSecond | kSplitNewVertex;
    }
  }
  // An edge is never split at one of its own ends.
  if (v == e1->from || v == e1->to) code &= ~kSplitFirst;
  if (v == e2->from || v == e2->to) code &= ~kSplitSecond;
  // e1 is split before e2.
  if ((code & kSplitFirst) && contourGraphSplitEdgeSweep(e1, v) != kGraphOk) return kSplitFailed;
  if ((code & kSplitSecond) && contourGraphSplitEdgeSweep(e2, v) != kGraphOk) return kSplitFailed;
  *at = v;
  return code;
}

int edgePairIntersect(ContourGraph* graph, ContourEdge* e1, ContourEdge* e2, VertexFactory factory,
                      ContourVertex** at) {
  *at = nullptr;
  if (!e1 || !e2) return kSplitFailed;
  if (!((e1->flags | e2->flags) & kEdgeSweepState1)) return kSplitNothing;
  double point[2] = {0.0, 0.0};
  // Bit i of r flags that ends[i] touches the other edge; kContactMeet flags a crossing, which is
  // written into point.
  const int r = edgePairClassify(e1, e2, point);
  if (r < 0) return kSplitFailed;
  if (r == 0) return kSplitNothing;
  // End contacts at a vertex the edges share say nothing new.
  ContourVertex* const ends[4] = {e1->from, e1->to, e2->from, e2->to};
  ContourVertex* touching = nullptr;
  int owner = 0;
  // Keeps the touching end that comes first in x-then-y order, skipping ends the two edges share;
  // owner 1 means an end of e1 lies on e2.
  for (int i = 0; i < 4; ++i) {
    if (!(r & (1 << i))) continue;
    const ContourEdge* other = i < 2 ? e2 : e1;
    if (ends[i] == other->from || ends[i] == other->to) continue;
    if (!touching || vertexCompareXY(ends[i], touching) < 0) {
      touching = ends[i];
      owner = i < 2 ? 1 : 2;
    }
  }
  bool crossing = (r & kContactMeet) != 0;
  if (crossing && touching) {
    const double* t = touching->coords;
    // A touching end at or before the crossing point in x-then-y order takes precedence. With a
    // touching end at (1,5) and a crossing at (2,0), the split happens at (1,5).
    if (t[0] < point[0] || (t[0] == point[0] && t[1] <= point[1])) crossing = false;
  }
  if (crossing) return edgeCrossingSplit(point, graph, e1, e2, factory, at);
  if (!touching) return kSplitNothing;
  ContourEdge* target = owner == 1 ? e2 : e1;
  if (contourGraphSplitEdgeSweep(target, touching) != kGraphOk) return kSplitFailed;
  *at = touching;
  // After a split at a touching end, the pair must be tested again (kSplitAgain).
  return (owner == 1 ? kSplitSecond : kSplitFirst) | kSplitAgain;
}

}  // namespace kx
