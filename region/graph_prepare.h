// Preparing a contour graph for splitting and point queries: vertices sorted and merged where
// they coincide, tolerances taken from the graph's box, every edge given its direction class
// and a side cache of the vertices within its x-range, the edges around every vertex put in
// angular order and chained into rings. Also the removal of edges from a prepared graph.
// Results: kGraphOk or kGraphFailed (region_graph.h).
#pragma once

#include "region/region_graph.h"

namespace kx {

// Incidence, sorted vertices with box, tolerances, merged duplicates, classes and side caches:
// state 32. closeChains is always 0.
int contourGraphPrepare(ContourGraph* graph, int closeChains);
// Every -0.0 coordinate becomes +0.0; bitwise equal neighbours of the sorted list are merged
// into the first one (contourVertexMerge). Requires the incidence lists.
int vertexListCanonicalize(ContourGraph* graph);
// Moves every edge end at `from` to `into`, with its counts and incidence nodes; frees nothing.
int contourVertexMerge(ContourVertex* into, ContourVertex* from);
int contourGraphBuildSideCaches(ContourGraph* graph);
// Rings of edges around every vertex, the side caches kept in the links records: state 48.
// keepSideCaches is always 1.
int contourGraphLinkEdges(ContourGraph* graph, int keepSideCaches);
// contourGraphPrepare, then contourGraphLinkEdges; kGraphOk, or another code on failure.
int contourGraphPrepareForQueries(ContourGraph* graph, int keepSideCaches);
// The lazy preparation of point queries, safe from several threads at once: kGraphOk when the
// graph is prepared (now or before), kGraphFailed on failure (the partial state is reset by the next call).
int contourGraphEnsurePrepared(ContourGraph* graph, int keepSideCaches);

// Ring links of a prepared graph.
ContourEdge* edgeRingNext(const ContourEdge* edge, const ContourVertex* vertex);  // null when no end
ContourEdge* edgeRingPrev(const ContourEdge* edge, const ContourVertex* vertex);  // null when not found
// Takes the edge out of the vertex's ring and counts; kGraphOk, or kGraphFailed.
int edgeRingRemove(ContourEdge* edge, ContourVertex* vertex);
// contourEdgeReverse keeping the ring links with their ends. kGraphOk, or kGraphFailed.
int contourEdgeReverseLinked(ContourEdge* edge);

// Removes and frees the edge (from the incidence lists or the rings); removeIsolated also frees
// an end vertex left without edges.
int contourGraphRemoveEdge(ContourGraph* graph, ContourEdge* edge, int removeIsolated);
int contourGraphRemoveSelfLoops(ContourGraph* graph, int removeIsolated);
// Every edge of the loop (its start edge must carry flag 1); the box is no longer valid.
int contourGraphRemoveLoop(ContourGraph* graph, ContourEdge* loopStart, int removeIsolated);

}  // namespace kx
