// Splitting the edges of a graph under preparation (state 32, incidence lists present) while
// the crossing sweep runs: an input edge stays in the edge list as the reference geometry of
// its pieces, which follow it; a piece is shortened in place. Where two edges meet, the point
// is identified with an existing vertex whenever what the edges already know demands it.
// Every record is allocated through geom/alloc_hook.h; a failed split changes nothing.
#pragma once

#include "region/region_graph.h"

namespace kx {

// Makes the vertex of a crossing point; null when memory is short.
using VertexFactory = ContourVertex* (*)(const double* point);
ContourVertex* contourVertexFactory2D(const double* point);

// Result bits of edgePairIntersect and edgeCrossingSplit.
inline constexpr int kSplitFirst = 1;      // e1 was split
inline constexpr int kSplitSecond = 2;     // e2 was split
inline constexpr int kSplitNewVertex = 4;  // a new vertex was made
inline constexpr int kSplitAgain = 8;      // test the pair again
inline constexpr int kSplitNothing = 0;    // edgePairIntersect: no split
inline constexpr int kSplitFailed = -1;
// edgeSnapVertex: no vertex claims the point.
inline constexpr int kSnapNoVertex = 2;

// True for an input edge of the run that its pieces follow in the edge list.
bool edgeHasPieces(const ContourEdge* e);
// The two pieces a split of e at v left behind, in from-to order (wasInput: e had flag 128).
void splitPieces(ContourEdge* e, bool wasInput, ContourEdge** first, ContourEdge** second);

// Splits e at v (not one of its ends): a piece is shortened to end at v, an input edge gets
// two pieces after it. Each piece has its own side cache (with the input edge) holding the
// cached vertices strictly inside its x-range, its direction class and incidence entries.
// kGraphOk, or kGraphFailed (nothing changed).
int contourGraphSplitEdgeSweep(ContourEdge* e, ContourVertex* v);

// The existing vertex the point must be identified with to stay consistent with e's side
// cache: its side of e (kSideOn, kSideAbove, kSideBelow; in *out), or kSnapNoVertex. Only rising and falling
// edges snap, and only for a point strictly inside their x-range.
int edgeSnapVertex(const ContourEdge* e, const double* point, ContourVertex** out);

// Links v into the sorted vertex list near the left ends of e1 and e2, or finds the vertex
// already at its place (*existing; v is then not linked). A linked v is classified against
// every edge (vertexClassifyNew). kGraphOk or kGraphFailed.
int vertexInsertSorted(ContourGraph* graph, const ContourEdge* e1, const ContourEdge* e2, ContourVertex* v,
                       ContourVertex** existing);
// Records the side of a new vertex in the cache of every non-vertical edge whose x-range holds
// it strictly (for a split input edge, in its piece there); marks edges whose y-range holds it
// as changed (0x20000). kGraphOk or kGraphFailed.
int vertexClassifyNew(ContourEdge* edges, ContourVertex* v, double sideTolerance);

// Splits e1 and e2 where they cross at point: at snapped vertices, at an existing vertex, or at
// a new one. 1, 2, 3 or 7 (kSplit bits), kSplitFailed; *at receives the split vertex.
int edgeCrossingSplit(const double* point, ContourGraph* graph, ContourEdge* e1, ContourEdge* e2, VertexFactory factory,
                      ContourVertex** at);
// Classifies the pair and splits where they touch or cross: kSplit bits, kSplitNothing (also
// when neither edge takes part in the current pass, flag 0x10000), kSplitFailed. *at receives
// the split vertex.
int edgePairIntersect(ContourGraph* graph, ContourEdge* e1, ContourEdge* e2, VertexFactory factory, ContourVertex** at);

}  // namespace kx
