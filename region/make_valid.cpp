/*
 * Makes a graph valid and splits it into closed loops. contourGraphMakeValid requires even vertex
 * degrees before and after splitting at crossings and after removing self-loops and coincident
 * pairs, then extracts loops. Extraction repeatedly picks a start edge and calls
 * contourGraphWalkLoop, which moves each edge it takes into a separate walk graph and turns at
 * every vertex to the next unmarked edge of its ring. Finally the edges go back to the graph
 * grouped loop by loop, with the loop bits on each loop's first edge.
 */
#include "region/make_valid.h"

#include "region/coincident_pairs.h"
#include "region/crossing_sweep.h"
#include "region/graph_prepare.h"
#include "region/point_query.h"

namespace kx {

int contourGraphRemoveDegenerate(ContourGraph* graph, int /*unused*/) {
  // Self-loops go first, keeping the vertices they leave isolated; coincident pairs follow.
  if (contourGraphRemoveSelfLoops(graph, 0) != kGraphOk) return kGraphFailed;
  return contourGraphRemoveCoincidentPairs(graph) != kGraphOk ? kGraphFailed : kGraphOk;
}

int contourGraphMakeValid(ContourGraph* graph, int /*keepSideCaches*/) {
  if (contourGraphDegreesEven(graph) != kDegreesEven) return kMakeValidFailed;
  if (contourGraphSplitAtCrossings(graph, contourVertexFactory2D) < 0) return kMakeValidFailed;
  if (contourGraphDegreesEven(graph) != kDegreesEven) return kMakeValidFailed;
  if (contourGraphRemoveDegenerate(graph, 0) != kGraphOk) return kMakeValidFailed;
  if (contourGraphDegreesEven(graph) != kDegreesEven) return kMakeValidFailed;
  // The loop count, or the extraction's failure result.
  return contourGraphExtractLoops(graph);
}

namespace {

bool carries(const ContourEdge* e, std::uint32_t required, std::uint32_t mark) {
  // With required 0, every unmarked edge qualifies.
  return (e->flags & required) == required && !(e->flags & mark);
}

// The next edge after e around v (counter-clockwise) that is not marked and carries the
// required bits; e itself at a dead end; null for a broken ring.
ContourEdge* nextFreeAround(ContourEdge* e, const ContourVertex* v, std::uint32_t mark, std::uint32_t required) {
  ContourEdge* n = edgeRingNext(e, v);
  // At most degree + 1 steps; a ring that neither yields an edge nor returns to e within them
  // counts as broken.
  for (int steps = 0; n && n != e && steps <= v->degree; ++steps) {
    if (carries(n, required, mark)) return n;
    n = edgeRingNext(n, v);
  }
  return n == e ? e : nullptr;
}

}  // namespace

ContourGraph* contourGraphWalkLoop(ContourGraph* graph, int direction, ContourEdge* start, std::uint32_t mark,
                                   std::uint32_t required) {
  if (!graph || !start) return nullptr;
  ContourGraph* walk = contourGraphCreate(nullptr, nullptr, nullptr, 0);
  if (!walk) return nullptr;
  // Direction 1 starts at start->from and walks edges forward (d 1); otherwise the walk starts at
  // start->to and goes backward (d 0). ends[d] is the growing end, and both ends start at the same
  // vertex.
  ContourVertex* s = direction == 1 ? start->from : start->to;
  ContourVertex* ends[2] = {s, s};
  int d = direction == 1 ? 1 : 0;
  bool turned = false;
  bool closed = false;
  bool failed = false;
  ContourEdge* e = start;
  for (;;) {
    bool stop = false;
    while (!stop) {
      if (!carries(e, required, mark)) {
        failed = true;
        break;
      }
      e->flags |= mark;
      graph->edges = listUnlink(graph->edges, e);
      // Prepending leaves a backward walk in the edges' forward order; a forward walk is reversed
      // after its run.
      walk->edges = listConcat(e, walk->edges);
      ContourVertex* end = ends[d];
      // The far end from the current end; an edge not touching the current end breaks the walk.
      ContourVertex* other = e->from == end ? e->to : (e->to == end ? e->from : nullptr);
      if (!other) {
        failed = true;
        break;
      }
      ends[d] = other;
      if (other != (d == 1 ? e->to : e->from)) walk->flags |= kGraphWalkAgainst;
      // The two ends meet, so the loop is closed.
      if (ends[0] == ends[1]) {
        closed = true;
        break;
      }
      ContourEdge* next = nextFreeAround(e, other, mark, required);
      if (!next) {
        failed = true;
        break;
      }
      if (next == e) stop = true;  // a dead end
      e = next;
    }
    if (failed) break;
    if (d == 1) walk->edges = listReverse(walk->edges);
    if (closed || turned) break;
    // Not closed: go the other way from the start vertex once.
    ContourEdge* other = edgeRingNext(start, s);
    // Looks around s for another edge with the required bits; finding only start means the walk
    // stays open.
    for (int steps = 0; other && other != start && (other->flags & required) != required && steps <= s->degree;
         ++steps) {
      other = edgeRingNext(other, s);
    }
    if (!other) {
      failed = true;
      break;
    }
    if (other == start) break;
    // Only one turn is allowed: the other end, still at s, grows in the opposite sense.
    d = 1 - d;
    turned = true;
    e = other;
  }
  if (failed) {
    // The taken edges return to the head of the graph's list with their mark still set; extraction
    // clears it at its end.
    graph->edges = listConcat(walk->edges, graph->edges);
    walk->edges = nullptr;
    contourGraphDestroy(walk);
    return nullptr;
  }
  if (closed) walk->flags |= kGraphWalkClosedA | kGraphWalkClosedB;
  return walk;
}

int contourGraphExtractLoops(ContourGraph* graph) {
  if (!graph) return kMakeValidFailed;
  ContourGraph* walks = nullptr;
  ContourGraph* lastWalk = nullptr;
  int count = 0;
  bool failed = false;
  while (graph->edges && !failed) {
    ContourEdge* start = nullptr;
    bool allVertical = true;
    // The first edge with edgesAboveCount 0 starts the next loop; edges giving -1 are skipped, and
    // anything below -1 is a failure.
    for (ContourEdge* e = graph->edges; e && !failed; e = e->next) {
      const int c = edgesAboveCount(graph->edges, e);
      if (c < -1) failed = true;
      if (c == -1) continue;
      allVertical = false;
      if (c == 0) {
        start = e;
        break;
      }
    }
    if (failed) break;
    if (!start) {
      // When every edge gives -1 the first edge starts; otherwise the search ends and the leftover
      // edges fail the run.
      if (!allVertical) break;
      start = graph->edges;
    }
    // Edges with kEdgeReversed are walked forward and others backward; kEdgeInRun marks the taken
    // edges, and any edge qualifies.
    ContourGraph* walk = contourGraphWalkLoop(graph, (start->flags & kEdgeReversed) ? 1 : 0, start, kEdgeInRun, 0);
    if (!walk) {
      failed = true;
      break;
    }
    if (lastWalk) {
      // Appends after the last walk, keeping the order in which loops were found.
      listInsert(lastWalk, 1, walk);
    } else {
      walks = walk;
    }
    lastWalk = walk;
    if ((walk->flags & (kGraphWalkClosedA | kGraphWalkClosedB)) != (kGraphWalkClosedA | kGraphWalkClosedB)) {
      failed = true;
      break;
    }
    // Loop bits belong to the first edge only.
    for (ContourEdge* w = walk->edges; w; w = w->next) w->flags &= ~kEdgeLoopBits;
    // kEdgeLoopMark records a walk that met edges against its sense, which nestLoops later
    // reorients.
    walk->edges->flags |= kEdgeLoopStart | kEdgeLoopClosed | ((walk->flags & kGraphWalkAgainst) ? kEdgeLoopMark : 0u);
    ++count;
  }
  // Any edge left unwalked fails the run.
  failed = failed || graph->edges != nullptr;
  // The walks' edges go back, each walk's contiguous from its loop-start edge, in found order.
  ContourEdge* all = nullptr;
  for (ContourGraph* w = walks; w; w = w->next) {
    all = listConcat(all, w->edges);
    w->edges = nullptr;
  }
  graph->edges = listConcat(all, graph->edges);
  contourGraphListDestroy(walks);
  // kEdgeInRun is always cleared, and on failure the loop bits are cleared too; the result is -1
  // or the loop count.
  const std::uint32_t clear = failed ? (kEdgeInRun | kEdgeLoopBits) : kEdgeInRun;
  listAndFlags(graph->edges, ~clear);
  return failed ? -1 : count;
}

}  // namespace kx
