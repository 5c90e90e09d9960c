// Making a region valid: a graph of closed polygons that may cross, touch, repeat each other's
// edges or hold zero-length edges becomes one whose edges meet only at shared vertices and are
// grouped into closed loops, each a boundary walk starting at an edge with nothing above it.
// The regions so described follow the even-odd rule.
#pragma once

#include "region/region_graph.h"

namespace kx {

// In place of the number of loops: the graph is only fit to be destroyed (contourGraphMakeValid), or
// the loop and walk marks were cleared (contourGraphExtractLoops).
inline constexpr int kMakeValidFailed = -1;

// Even degrees, split at every crossing, self-loops and coincident pairs removed, loops
// extracted. keepSideCaches is always 1. The number of loops, or kMakeValidFailed.
int contourGraphMakeValid(ContourGraph* graph, int keepSideCaches);
// Removes self-loop edges (vertices kept), then coincident pairs. kGraphOk or kGraphFailed.
int contourGraphRemoveDegenerate(ContourGraph* graph, int unused);
// Regroups the edges of a prepared graph into closed loops (flags 1 and 2 on each loop's first
// edge, 0x800 too when its walk met an edge against its direction), in the order found. The
// number of loops, or kMakeValidFailed.
int contourGraphExtractLoops(ContourGraph* graph);
// Walks from the right end of start (direction 1: start's `from`) along it and on around the
// vertices' rings, taking the edges out of the graph (marked with mark). A graph holding the
// walked edges in walking order, with flags 2 and 4 when the walk closed and 8 when it met an
// edge against its direction; null on failure (the edges put back, still marked).
ContourGraph* contourGraphWalkLoop(ContourGraph* graph, int direction, ContourEdge* start, std::uint32_t mark,
                                   std::uint32_t required);

}  // namespace kx
