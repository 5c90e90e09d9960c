// Removing pairs of coincident edges from a graph prepared with edge rings: two edges joining
// the same two vertices (a zero-width spike, a boundary traversed back and forth, a doubled
// edge) bound nothing. Coincident edges are neighbours in the angular order around a vertex,
// so only consecutive edges of each ring are compared.
#pragma once

#include "region/region_graph.h"

namespace kx {

// Every vertex in list order: its coincident edges removed in pairs (with the vertices they
// isolate). kGraphOk; kGraphFailed when a removal failed (the graph keeps the removals made) or a ring around
// some vertex was broken (that vertex left as it was, the others processed).
int contourGraphRemoveCoincidentPairs(ContourGraph* graph);
// Consecutive edges of the ring around v that join the same two vertices, each listed once
// (the last collected first). Null when there are none; status kGraphFailed when the ring broke (or the
// list could not be allocated), with nothing returned.
RefNode* vertexCoincidentEdges(const ContourVertex* v, int* status);
// Removes the candidates in pairs of the same attribute word: first pairs running in opposite
// directions, then pairs running the same way; removed ones become null payloads. When watch
// is given and a removal frees *watch, it moves on to the next surviving vertex first.
// kGraphOk, or kGraphFailed when a removal failed.
int coincidentPairsRemove(RefNode* candidates, ContourGraph* graph, ContourVertex** watch = nullptr);

}  // namespace kx
