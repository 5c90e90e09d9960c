// Nesting the loops of a valid graph into faces with holes: which loop lies inside which,
// outer boundaries turned counter-clockwise and holes clockwise by their depth (even-odd),
// loops that bound nothing dropped, and the Region tree built over the graph.
#pragma once

#include <cstdint>
#include <memory>

#include "region/region_graph.h"
#include "region/region_node.h"
#include "region/slab_index.h"

namespace kx {

struct NestingEntry {
  std::int32_t depth = 0;                // loops this loop lies inside
  std::int32_t innerCount = 0;           // loops inside it
  std::unique_ptr<std::uint8_t[]> bits;  // bit j (bit j % 8 of byte j / 8): inside loop j
};

// Loop record flags.
inline constexpr std::uint32_t kLoopCounterClockwise = 0x1;  // area > 0
inline constexpr std::uint32_t kLoopClockwise = 0x2;         // area < 0
inline constexpr std::uint32_t kLoopOriented = 0x3;
inline constexpr std::uint32_t kLoopReoriented = 0x4;  // its walk met edges against its direction
inline constexpr std::uint32_t kLoopVisited = 0x80000000u;

struct LoopRecord {
  std::uint32_t index = 0;  // position in the loop list
  std::uint32_t flags = 0;
  SlabIndex* slab = nullptr;  // owned (slabIndexDestroy); loops of 5 edges or more among several
  ContourEdge* loopStart = nullptr;
  const double* box[4] = {nullptr, nullptr, nullptr, nullptr};  // {min x, min y, max x, max y}
  double area = 0.0;                                            // signed; 0 when unmeasurable
  NestingEntry* entries = nullptr;                              // this loop's entry of the table
};

struct NestingTable {
  std::int32_t n = 0;
  std::unique_ptr<NestingEntry[]> entries;
  std::unique_ptr<LoopRecord*[]> order;  // by depth, then loop index
};

// Consumes the graph: the Region (owning the graph) or null. status kGraphOk, or kGraphFailed; no
// loops, or none that bounds anything, gives null with status kGraphOk.
Region* contourGraphToRegion(ContourGraph* graph, int* status);
// Loop-start edges of the closed loops, in reverse edge-list order; node flags 16 when every
// edge is horizontal, 32 when every edge is vertical. status kGraphFailed when memory is short.
RefNode* contourGraphCollectLoops(ContourGraph* graph, int cutOut, int* status);
// Containment of every pair of loops whose boxes touch; null for n < 1 or a failed test.
std::unique_ptr<NestingTable> nestingTableBuild(LoopRecord* const* loops, int n);
// Faces of the even-depth loops with their holes; status kGraphFailed (and null) when a hole has no outer
// loop or a loop was left unassigned.
Region* facesAssemble(NestingTable* table, int* status);
// Reverses the edges of the loop that do not continue it; its start edge, moved when the loop
// ran against its first edge. Null on failure.
ContourEdge* loopMakeConsistent(ContourGraph* graph, ContourEdge* start);
// Reverses a loop of a prepared graph (ring links kept) and puts it first. kGraphOk or kGraphFailed.
int contourGraphReverseLoopLinked(ContourGraph* graph, ContourEdge* start);

}  // namespace kx
