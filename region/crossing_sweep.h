// Splitting a contour graph at its crossings: left-to-right sweeps over the sorted vertices,
// repeated until a pass splits nothing, so that afterwards edges meet only at shared vertices.
// Every proper crossing becomes a vertex (or an existing vertex that what the edges already
// know places there) and every vertex lying on another edge splits it.
#pragma once

#include "region/edge_split.h"
#include "region/region_graph.h"

namespace kx {

// In place of the number of splits: the sweep failed.
inline constexpr int kSweepFailed = -1;

// Prepares the graph, sweeps, takes the split input edges out of the edge list (kept in
// replacedEdges: their pieces' side caches refer to them) and links the edges into rings
// (state 48). The number of splits, or kSweepFailed (the graph then keeps the splits made and
// is only fit to be destroyed). passes, when given, receives the number of sweep passes.
int contourGraphSplitAtCrossings(ContourGraph* graph, VertexFactory factory, int* passes = nullptr);
// The pass loop on a graph in state 32 whose edges carry flag 128: total splits or kSweepFailed. The
// sweep lists are freed and the run marks cleared also after a failure.
int contourGraphSweepSplit(ContourGraph* graph, VertexFactory factory, int* passes = nullptr);
// Moves every split input edge (flag 128, followed by a piece) from the edge list and its ends'
// incidence lists to the front of replacedEdges. kGraphOk or kGraphFailed.
int contourGraphDropReplacedEdges(ContourGraph* graph);

}  // namespace kx
