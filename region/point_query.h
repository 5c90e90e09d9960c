// Point-in-region queries and the edge-above counts with which loops are nested.
#pragma once

#include "region/region_graph.h"
#include "region/region_node.h"
#include "region/slab_index.h"

namespace kx {

// 1 inside, -1 outside, 0 on the boundary; 2 (or -2) failure. Prepares the owner graph on the
// first query (safe from several threads at once; later queries only read the graph). A point
// exactly on a horizontal edge is not "on the boundary": it counts as lying below that edge,
// so it comes out inside or outside. A coordinate of -0.0 is taken as +0.0, as the vertices'
// zeros are. The complement flag negates the answer, a failure included.
int regionClassifyPoint(const Region* region, const double* point);
// Parity of the edges above the point (an upward ray): 1 odd, -1 even, 0 on an edge, -2 an
// edge without its links record or a failed side test. sideTolerance: the graph's.
int crossingParity(const ContourEdge* edges, const double* point, double sideTolerance);

// Edges of the list lying above edge e at a sample abscissa of e: count >= 0; -1 vertical e;
// -2 failure.
int edgesAboveCount(const ContourEdge* list, ContourEdge* e);
// Parity over the edges of one loop: 1 inside, 0 outside, -1 vertical e, -2 failure.
int loopEdgeInside(const ContourEdge* loopStart, ContourEdge* e);
// As loopEdgeInside over the edges the slab index lists at e's sample abscissa.
int slabEdgeInside(const SlabIndex* index, ContourEdge* e);
// 1 loop B inside loop A, 0 outside, -1 undecidable (all of B vertical), -2 failure (also when
// B's start edge is not closed).
int loopInsideLoop(const ContourEdge* loopA, const ContourEdge* loopB);
int loopInsideSlab(const SlabIndex* indexA, const ContourEdge* loopB);

}  // namespace kx
