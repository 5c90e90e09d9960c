#include "region/crossing_sweep.h"

#include <cmath>
#include <utility>

#include "region/edge_side.h"
#include "region/graph_prepare.h"
#include "region/segment_class.h"

namespace kx {

namespace {

// Flags of an active-list node.
constexpr std::uint32_t kTestNext = 1;  // test against the next node
constexpr std::uint32_t kTestPrev = 2;  // test against the previous node
constexpr std::uint32_t kChanged = 4;   // split or near a new vertex: check its place

ContourEdge* edgeOf(const RefNode* n) { return static_cast<ContourEdge*>(n->payload); }
bool isVertical(const ContourEdge* e) { return (e->flags & kEdgeVertical) != 0; }  // or a single point
bool isSloped(const ContourEdge* e) {
  const std::uint32_t s = e->flags & kEdgeShapeBits;
  return s == kEdgeRising || s == kEdgeFalling;
}
double rightX(const ContourEdge* e) { return edgeRight(e)->coords[0]; }
bool isSide(int s) { return s >= -1 && s <= 1; }

enum class ListKind {
  active,    // non-vertical edges across the sweep abscissa, bottom to top
  vertical,  // vertical edges at the abscissa, by lower then upper y
};

// One pass of the sweep. The three lists hold nodes whose payloads are edges of the graph.
class SweepPass {
 public:
  SweepPass(ContourGraph* graph, VertexFactory factory) : g_(graph), factory_(factory) {}
  ~SweepPass() {
    refListFree(active_);
    refListFree(ending_);
    refListFree(vertical_);
  }
  SweepPass(const SweepPass&) = delete;
  SweepPass& operator=(const SweepPass&) = delete;

  // Splits made, or -1.
  int run();

 private:
  bool activeInsertNode(RefNode* node);
  bool activeInsert(ContourEdge* e);
  bool endingInsert(ContourEdge* e);
  bool verticalInsert(ContourEdge* e);
  RefNode* activeRemove(RefNode* node);
  bool placeActivePieces(RefNode* node, ContourEdge* e, bool wasInput, const ContourVertex* at);
  bool placeVerticalPieces(RefNode* node, ContourEdge* e, bool wasInput);
  bool placePieces(RefNode* node, ListKind kind, ContourEdge* e, bool wasInput, const ContourVertex* at);
  void markNear(const ContourVertex* v);
  int intersectNodes(RefNode* n1, ListKind k1, RefNode* n2, ListKind k2);
  int adjacentPairs();
  int activeAgainstVertical();
  int verticalPairs();
  int endingAgainstActive();
  int endingAgainstVertical();
  int activeListResort();
  int group(ContourVertex* first);

  ContourGraph* g_;
  VertexFactory factory_;
  RefNode* active_ = nullptr;
  RefNode* ending_ = nullptr;
  RefNode* vertical_ = nullptr;
  double x_ = 0.0;  // the sweep abscissa
};

// Links the node before the first node that `before` puts after it (1), at the tail when there
// is none; false when `before` fails (-1), the node then unlinked.
template <class Before>
bool insertNodeSorted(RefNode*& list, RefNode* node, Before before) {
  RefNode* last = nullptr;
  for (RefNode* n = list; n; n = n->next) {
    const int b = before(edgeOf(node), edgeOf(n));
    if (b < 0) return false;
    if (b == 1) {
      if (listInsert(n, -1, node) == kListInsertedHead) list = node;
      return true;
    }
    last = n;
  }
  if (last) {
    listInsert(last, 1, node);
  } else {
    list = node;
  }
  return true;
}

template <class Before>
bool insertSorted(RefNode*& list, ContourEdge* e, std::uint32_t flags, Before before) {
  RefNode* node = refNodeCreate(flags, e);
  if (!node) return false;
  if (!insertNodeSorted(list, node, before)) {
    delete node;
    return false;
  }
  return true;
}

// Before the first node the edge lies below.
int activeBefore(ContourEdge* a, ContourEdge* b) {
  const int c = sweepCompare(a, b);
  return isSide(c) ? (c == kSweepBelow ? 1 : 0) : -1;
}

bool SweepPass::activeInsertNode(RefNode* node) { return insertNodeSorted(active_, node, activeBefore); }

bool SweepPass::activeInsert(ContourEdge* e) { return insertSorted(active_, e, kTestNext | kTestPrev, activeBefore); }

bool SweepPass::endingInsert(ContourEdge* e) {
  return insertSorted(ending_, e, 0, [](const ContourEdge* a, const ContourEdge* b) {
    return edgeRight(a)->coords[1] < edgeRight(b)->coords[1] ? 1 : 0;
  });
}

bool SweepPass::verticalInsert(ContourEdge* e) {
  return insertSorted(vertical_, e, 0, [](const ContourEdge* a, const ContourEdge* b) {
    const double al = edgeLeft(a)->coords[1], bl = edgeLeft(b)->coords[1];
    return al < bl || (al == bl && edgeRight(a)->coords[1] < edgeRight(b)->coords[1]) ? 1 : 0;
  });
}

// Unlinks and frees the node; the node after it is to be tested against its new neighbour.
RefNode* SweepPass::activeRemove(RefNode* node) {
  RefNode* next = node->next;
  if (next) next->flags |= kTestPrev;
  active_ = listUnlink(active_, node);
  delete node;
  return next;
}

// The node of a split active edge takes the piece that reaches beyond the abscissa (the one
// ending at the split vertex when both do); a piece ending at the abscissa waits in the ending
// or vertical list, one left of it is done for this pass, and the rest is met at its left end.
bool SweepPass::placeActivePieces(RefNode* node, ContourEdge* e, bool wasInput, const ContourVertex* at) {
  ContourEdge* pieces[2];
  splitPieces(e, wasInput, &pieces[0], &pieces[1]);
  ContourEdge* keep = nullptr;
  for (ContourEdge* p : pieces) {
    const double rx = rightX(p);
    if (rx < x_) continue;
    if (rx == x_) {
      if (!(isVertical(p) ? verticalInsert(p) : endingInsert(p))) return false;
      continue;
    }
    if (!keep || edgeRight(p) == at) keep = p;
  }
  if (!keep) return false;  // an active edge always reaches beyond the abscissa
  node->payload = keep;
  node->flags |= kChanged;
  return true;
}

// A split vertical edge: the lower piece stays, the upper one enters the vertical list.
bool SweepPass::placeVerticalPieces(RefNode* node, ContourEdge* e, bool wasInput) {
  ContourEdge* a;
  ContourEdge* b;
  splitPieces(e, wasInput, &a, &b);
  if (edgeLeft(b)->coords[1] < edgeLeft(a)->coords[1]) std::swap(a, b);
  node->payload = a;
  return verticalInsert(b);
}

bool SweepPass::placePieces(RefNode* node, ListKind kind, ContourEdge* e, bool wasInput, const ContourVertex* at) {
  return kind == ListKind::active ? placeActivePieces(node, e, wasInput, at) : placeVerticalPieces(node, e, wasInput);
}

// Active edges whose input line passes within the near tolerance of a new vertex must check
// their place: the vertex may have changed what the cached sides say about their order.
void SweepPass::markNear(const ContourVertex* v) {
  const double* p = v->coords;
  for (RefNode* n = active_; n; n = n->next) {
    const ContourEdge* f = edgeOf(n);
    if (!(edgeLeft(f)->coords[0] < p[0] && p[0] < rightX(f))) continue;
    const EdgeSideCache* cache = edgeSideCacheOf(f);
    if (!cache || !cache->inputEdge) continue;
    const ContourEdge* in = cache->inputEdge;
    int failed = 0;
    const double offset = segmentVerticalOffset(edgeLeft(in)->coords, edgeRight(in)->coords, in->flags, p, &failed);
    if (!failed && std::fabs(offset) <= g_->tolerance.near) n->flags |= kChanged;
  }
}

// Intersects the edges of two nodes and places the pieces of what was split, again while the
// result asks for it. Splits made, or -1.
int SweepPass::intersectNodes(RefNode* n1, ListKind k1, RefNode* n2, ListKind k2) {
  int splits = 0;
  for (;;) {
    ContourEdge* e1 = edgeOf(n1);
    ContourEdge* e2 = edgeOf(n2);
    const bool input1 = (e1->flags & kEdgeInput) != 0;
    const bool input2 = (e2->flags & kEdgeInput) != 0;
    ContourVertex* at = nullptr;
    const int r = edgePairIntersect(g_, e1, e2, factory_, &at);
    if (r < 0) return kSweepFailed;
    if (r == 0) return splits;
    if (r & kSplitNewVertex) markNear(at);
    if (r & kSplitFirst) {
      ++splits;
      if (!placePieces(n1, k1, e1, input1, at)) return kSweepFailed;
    }
    if (r & kSplitSecond) {
      ++splits;
      if (!placePieces(n2, k2, e2, input2, at)) return kSweepFailed;
    }
    if (!(r & kSplitAgain) || (r & (kSplitFirst | kSplitSecond)) == (kSplitFirst | kSplitSecond)) return splits;
  }
}

int SweepPass::adjacentPairs() {
  int splits = 0;
  for (RefNode* n = active_; n && n->next; n = n->next) {
    RefNode* next = n->next;
    if (!(n->flags & kTestNext) && !(next->flags & kTestPrev)) continue;
    n->flags &= ~kTestNext;
    next->flags &= ~kTestPrev;
    const int s = intersectNodes(n, ListKind::active, next, ListKind::active);
    if (s < 0) return kSweepFailed;
    splits += s;
  }
  return splits;
}

int SweepPass::activeAgainstVertical() {
  int splits = 0;
  for (RefNode* vn = vertical_; vn; vn = vn->next) {
    for (RefNode* an = active_; an; an = an->next) {
      ContourEdge* ae = edgeOf(an);
      const ContourEdge* ve = edgeOf(vn);
      const int low = edgeVertexSide(ae, edgeLeft(ve));
      if (!isSide(low)) return kSweepFailed;
      if (low == 1) continue;  // the active edge passes below the vertical edge
      const int high = edgeVertexSide(ae, edgeRight(ve));
      if (!isSide(high)) return kSweepFailed;
      if (high == -1) break;  // it passes above: so do all later ones
      const int s = intersectNodes(an, ListKind::active, vn, ListKind::vertical);
      if (s < 0) return kSweepFailed;
      splits += s;
    }
  }
  return splits;
}

int SweepPass::verticalPairs() {
  int splits = 0;
  for (RefNode* a = vertical_; a; a = a->next) {
    for (RefNode* b = a->next; b; b = b->next) {
      if (edgeLeft(edgeOf(b))->coords[1] > edgeRight(edgeOf(a))->coords[1]) break;
      const int s = intersectNodes(a, ListKind::vertical, b, ListKind::vertical);
      if (s < 0) return kSweepFailed;
      splits += s;
    }
  }
  return splits;
}

// A vertex where edges end at the abscissa splits an active edge passing through it.
int SweepPass::endingAgainstActive() {
  int splits = 0;
  for (RefNode* an = active_; an; an = an->next) {
    for (RefNode* en = ending_; en; en = en->next) {
      ContourEdge* ae = edgeOf(an);
      ContourVertex* w = edgeRight(edgeOf(en));
      const int s = edgeVertexSide(ae, w);
      if (!isSide(s)) return kSweepFailed;
      if (s == -1) continue;
      if (s == 1) break;
      if (w == ae->from || w == ae->to) continue;
      const bool wasInput = (ae->flags & kEdgeInput) != 0;
      if (contourGraphSplitEdgeSweep(ae, w) != kGraphOk || !placeActivePieces(an, ae, wasInput, w)) return kSweepFailed;
      ++splits;
      break;
    }
  }
  return splits;
}

int SweepPass::endingAgainstVertical() {
  int splits = 0;
  for (RefNode* vn = vertical_; vn; vn = vn->next) {
    ContourEdge* ve = edgeOf(vn);
    const double low = edgeLeft(ve)->coords[1], high = edgeRight(ve)->coords[1];
    for (RefNode* en = ending_; en; en = en->next) {
      ContourVertex* w = edgeRight(edgeOf(en));
      if (!(w->coords[1] > low)) continue;
      if (w->coords[1] < high) {
        const bool wasInput = (ve->flags & kEdgeInput) != 0;
        if (contourGraphSplitEdgeSweep(ve, w) != kGraphOk || !placeVerticalPieces(vn, ve, wasInput))
          return kSweepFailed;
        ++splits;
      }
      break;
    }
  }
  return splits;
}

// Changed nodes are tested against their neighbours again and, when out of order, inserted
// anew. 1 when a node moved, 0 when none did, -1 on failure.
int SweepPass::activeListResort() {
  int movedAny = 0;
  bool moved = true;
  while (moved) {
    moved = false;
    for (RefNode* n = active_; n;) {
      RefNode* next = n->next;
      if (!(n->flags & kChanged)) {
        n = next;
        continue;
      }
      n->flags = (n->flags & ~kChanged) | kTestNext | kTestPrev;
      edgeOf(n)->flags |= kEdgeSweepState2;
      if (n->prev) edgeOf(n->prev)->flags |= kEdgeSweepState2;
      if (next) edgeOf(next)->flags |= kEdgeSweepState2;
      const int before = n->prev ? sweepCompare(edgeOf(n->prev), edgeOf(n)) : kSweepBelow;
      const int after = next ? sweepCompare(edgeOf(n), edgeOf(next)) : kSweepBelow;
      if (!isSide(before) || !isSide(after)) return kSweepFailed;
      if (before > 0 || after == 1) {
        if (next) next->flags |= kTestPrev;
        active_ = listUnlink(active_, n);
        if (!activeInsertNode(n)) {
          delete n;
          return kSweepFailed;
        }
        moved = true;
        movedAny = 1;
      }
      n = next;
    }
  }
  return movedAny;
}

// The vertices of one abscissa, starting at first. Splits made, or -1.
int SweepPass::group(ContourVertex* first) {
  x_ = first->coords[0];
  for (RefNode* n = active_; n;) {
    if (rightX(edgeOf(n)) <= x_) {
      if (!endingInsert(edgeOf(n))) return kSweepFailed;
      n = activeRemove(n);
    } else {
      n = n->next;
    }
  }
  for (ContourVertex* v = first; v && v->coords[0] == x_; v = v->next) {
    for (const RefNode* in = v->incidence; in; in = in->next) {
      ContourEdge* e = edgeOf(in);
      if (!(e->flags & kEdgeInRun) || edgeHasPieces(e) || edgeLeft(e) != v) continue;
      if (!(isVertical(e) ? verticalInsert(e) : activeInsert(e))) return kSweepFailed;
    }
  }
  int splits = 0;
  for (;;) {
    int steps[5] = {adjacentPairs(), 0, 0, 0, 0};
    if (steps[0] >= 0) steps[1] = activeAgainstVertical();
    if (steps[1] >= 0) steps[2] = verticalPairs();
    if (steps[2] >= 0) steps[3] = endingAgainstActive();
    if (steps[3] >= 0) steps[4] = endingAgainstVertical();
    for (const int s : steps) {
      if (s < 0) return kSweepFailed;
      splits += s;
    }
    const int moved = activeListResort();
    if (moved < 0) return kSweepFailed;
    if (moved == 0) break;
  }
  refListFree(ending_);
  refListFree(vertical_);
  ending_ = nullptr;
  vertical_ = nullptr;
  return splits;
}

int SweepPass::run() {
  int splits = 0;
  for (ContourVertex* v = g_->vertices; v;) {
    const int s = group(v);
    if (s < 0) return kSweepFailed;
    splits += s;
    const double x = v->coords[0];
    while (v && v->coords[0] == x) v = v->next;
  }
  return active_ ? -1 : splits;
}

bool coordinatesFinite(const ContourGraph* g) {
  for (const ContourVertex* v = g->vertices; v; v = v->next) {
    if (!std::isfinite(v->coords[0]) || !std::isfinite(v->coords[1])) return false;
  }
  return true;
}

}  // namespace

int contourGraphSweepSplit(ContourGraph* graph, VertexFactory factory, int* passes) {
  if (passes) *passes = 0;
  if (!graph) return kSweepFailed;
  if (!graph->vertices) return 0;
  for (ContourEdge* e = graph->edges; e; e = e->next) {
    e->flags = (e->flags | kEdgeInRun | kEdgeSweepState1) & ~kEdgeSweepState2;
  }
  int total = 0;
  int count = 0;
  for (;;) {
    if (count > 0) {
      // After the first pass only edges changed in the previous one take part (and every
      // axis-parallel edge, whose tests are cheap).
      for (ContourEdge* e = graph->edges; e; e = e->next) {
        if (isSloped(e))
          e->flags = (e->flags & ~kEdgeSweepState1) | ((e->flags & kEdgeSweepState2) ? kEdgeSweepState1 : 0);
        e->flags &= ~kEdgeSweepState2;
      }
    }
    SweepPass pass(graph, factory);
    const int c = pass.run();
    ++count;
    if (c < 0) {
      total = -1;
      break;
    }
    total += c;
    if (c == 0) break;
  }
  for (ContourEdge* e = graph->edges; e; e = e->next) e->flags &= ~kEdgeInRun;
  if (passes) *passes = count;
  return total;
}

int contourGraphDropReplacedEdges(ContourGraph* graph) {
  if (!graph) return kGraphFailed;
  for (ContourEdge* e = graph->edges; e;) {
    ContourEdge* next = e->next;
    if (edgeHasPieces(e)) {
      if (vertexIncidenceRemove(e->from, e) != kGraphOk) return kGraphFailed;
      if (e->to != e->from && vertexIncidenceRemove(e->to, e) != kGraphOk) return kGraphFailed;
      graph->edges = listUnlink(graph->edges, e);
      graph->replacedEdges = listConcat(e, graph->replacedEdges);
    }
    e = next;
  }
  return kGraphOk;
}

int contourGraphSplitAtCrossings(ContourGraph* graph, VertexFactory factory, int* passes) {
  if (passes) *passes = 0;
  if (!graph || !factory) return kSweepFailed;
  if (contourGraphPrepare(graph, 0) != kGraphOk) return kSweepFailed;
  // Outside data: a coordinate that is not a number has no place in the sweep's order.
  if (!coordinatesFinite(graph)) return kSweepFailed;
  listOrFlags(graph->edges, kEdgeInput);
  const int n = contourGraphSweepSplit(graph, factory, passes);
  if (n < 0) return kSweepFailed;
  if (contourGraphDropReplacedEdges(graph) != kGraphOk) return kSweepFailed;
  if (contourGraphLinkEdges(graph, 1) != kGraphOk) return kSweepFailed;
  return n;
}

}  // namespace kx
