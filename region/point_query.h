// Point-in-region queries and the edge-above counts with which loops are nested.
#pragma once

#include "region/region_graph.h"
#include "region/region_node.h"
#include "region/slab_index.h"

namespace kx {

// regionClassifyPoint (and RegionHandle::classifyPoint). The complement flag negates every code.
inline constexpr int kPointInside = 1;
inline constexpr int kPointOutside = -1;
inline constexpr int kPointOnBoundary = 0;
inline constexpr int kPointFailed = 2;
// crossingParity.
inline constexpr int kParityOdd = 1;
inline constexpr int kParityEven = -1;
inline constexpr int kParityOnEdge = 0;
inline constexpr int kParityFailed = -2;
// The edge-above counts and the loop tests built on them.
inline constexpr int kLoopInside = 1;
inline constexpr int kLoopOutside = 0;
inline constexpr int kEdgeSampleVertical = -1;  // e is vertical: no abscissa to count at
inline constexpr int kLoopUndecidable = -1;     // loopInsideLoop: all of B vertical
inline constexpr int kCountFailed = -2;

// kPointInside, kPointOutside, kPointOnBoundary; kPointFailed (or its negative). Prepares the owner graph on the
// first query (safe from several threads at once; later queries only read the graph). A point
// exactly on a horizontal edge is not "on the boundary": it counts as lying below that edge,
// so it comes out inside or outside. A coordinate of -0.0 is taken as +0.0, as the vertices'
// zeros are. The complement flag negates the answer, a failure included.
int regionClassifyPoint(const Region* region, const double* point);
// Parity of the edges above the point (an upward ray): kParityOdd, kParityEven, kParityOnEdge,
// kParityFailed (an edge without its links record or a failed side test). sideTolerance: the graph's.
int crossingParity(const ContourEdge* edges, const double* point, double sideTolerance);

// Edges of the list lying above edge e at a sample abscissa of e: count >= 0; kEdgeSampleVertical;
// kCountFailed.
int edgesAboveCount(const ContourEdge* list, ContourEdge* e);
// Parity over the edges of one loop: kLoopInside, kLoopOutside, kEdgeSampleVertical, kCountFailed.
int loopEdgeInside(const ContourEdge* loopStart, ContourEdge* e);
// As loopEdgeInside over the edges the slab index lists at e's sample abscissa.
int slabEdgeInside(const SlabIndex* index, ContourEdge* e);
// kLoopInside loop B inside loop A, kLoopOutside, kLoopUndecidable, kCountFailed (also when B's start
// edge is not closed).
int loopInsideLoop(const ContourEdge* loopA, const ContourEdge* loopB);
int loopInsideSlab(const SlabIndex* indexA, const ContourEdge* loopB);

}  // namespace kx
