// Region nodes over a contour graph: a face, a face with holes, or a set of faces.
// The top node owns the contour graph of its loops; freeing it destroys the graph.
#pragma once

#include <cstdint>
#include <memory>

#include "region/region_graph.h"

namespace kx {

// Region flags: exactly one kind bit.
inline constexpr std::uint32_t kRegionFace = 0x1;           // a face without holes
inline constexpr std::uint32_t kRegionFaceWithHoles = 0x2;  // a face with holes
inline constexpr std::uint32_t kRegionFaceSet = 0x4;        // a list of kind-1 and kind-2 faces
inline constexpr std::uint32_t kRegionKindBits = 0x7;
inline constexpr std::uint32_t kRegionComplement = 0x8;  // everything outside the described region
inline constexpr std::uint32_t kRegionWholePlane = 0x10;
inline constexpr std::uint32_t kRegionEmpty = 0x20;

struct Region : ListLink<Region> {
  ContourGraph* owner = nullptr;  // owns all vertices and edges of the node's loops
  ContourEdge* first = nullptr;   // kinds 1 and 2: the outer loop's loop-start edge
  Region* faces = nullptr;        // kind 4: the list of faces (owned)
  RefNode* holes = nullptr;       // kind 2: payloads are the holes' loop-start edges (owned nodes)

  Region() = default;
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  ContourGraph*& listWord() { return owner; }
};

// Results of the region functions beside the graph's kGraphOk (region_graph.h).
inline constexpr int kRegionUnknownKind = 1;     // regionFree: nothing freed
inline constexpr int kRegionNoLoop = 0;          // regionLoopPoints: (i, j) names no loop, or the empty face
inline constexpr int kRegionLoopFailed = -1;     // regionLoopPoints: bad arguments or a broken loop
inline constexpr int kRegionMapFailed = -1;      // regionMapPoints: the map failed, the region freed
inline constexpr int kRegionReverseFailed = -1;  // loopMakeCounterClockwise

Region* regionCreateFace(ContourGraph* owner, ContourEdge* outerEdge, std::uint32_t flags);
Region* regionCreateFaceWithHoles(ContourGraph* owner, ContourEdge* outerEdge, RefNode* holes, std::uint32_t flags);
Region* regionCreateFaceSet(ContourGraph* owner, Region* faces, std::uint32_t flags);
// By kind: kGraphOk (also for null), kRegionUnknownKind.
int regionFree(Region* region);
int regionFreeFace(Region* region);
int regionFreeFaceWithHoles(Region* region);
int regionFreeFaceSet(Region* region);
int regionListFree(Region* list);  // regionFree over a list; the results ORed

// Coordinate pointers of loop j of face i (j = 0 the outer loop, j >= 1 the holes), the first
// point repeated at the end. Returns the count n >= 3 with the array in out; kRegionNoLoop;
// kRegionLoopFailed. out is null
// whenever the result is not positive.
int regionLoopPoints(const Region* region, int i, int j, std::unique_ptr<double*[]>* out);

// Maps every box corner and vertex of the owner graph in place: fn(context, p, 0, p, 0) with a
// negative result for failure. The graph is reset (unsorted, unprepared). On failure status kRegionMapFailed,
// the whole region freed and null returned; else the region.
using RegionPointMap = int (*)(void* context, const double* in, int inReserved, double* out, int outReserved);
Region* regionMapPoints(Region* region, RegionPointMap fn, void* context, int* status);

// A counter-clockwise face of a closed polygon of count 2D points: count 0 gives the empty
// face (flag 32, no graph), count 1 or 2 (or negative) null.
Region* regionFromPolygon(const double* points, int count);

// Signed area of the loop starting at firstEdge (counter-clockwise positive). status kGraphOk.
double loopSignedArea(const ContourEdge* firstEdge, int* status);
// Reverses the graph's first loop when its area is negative or not a number. kGraphOk, or
// kRegionReverseFailed.
int loopMakeCounterClockwise(ContourGraph* graph);

}  // namespace kx
