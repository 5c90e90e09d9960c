// Contour graphs of the region library: directed straight edges between vertices, each kind
// of record allocated one by one and chained in its own list. A graph owns its vertex list,
// its edge list, the replaced input edges of a split and its box arrays; edges and vertices
// refer to each other by plain pointers. Results: kGraphOk (0) or kGraphFailed (1), other codes
// where stated; builders return null on failure. Null arguments give the documented neutral result.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "geom/box.h"
#include "region/region_list.h"

namespace kx {

struct ContourEdge;

// Edge flags.
inline constexpr std::uint32_t kEdgeLoopStart = 0x1;   // first edge of a loop
inline constexpr std::uint32_t kEdgeLoopClosed = 0x2;  // the loop starting here is closed
inline constexpr std::uint32_t kEdgeLoopMark = 0x800;  // a loop walk met an edge against its direction
inline constexpr std::uint32_t kEdgeLoopBits = 0x803;  // the bits that move with a loop's first edge
inline constexpr std::uint32_t kEdgeRising = 0x4;
inline constexpr std::uint32_t kEdgeFalling = 0x8;
inline constexpr std::uint32_t kEdgeHorizontal = 0x10;
inline constexpr std::uint32_t kEdgeVertical = 0x20;
inline constexpr std::uint32_t kEdgePoint = 0x30;      // horizontal + vertical: a single point
inline constexpr std::uint32_t kEdgeReversed = 0x40;   // the left end is `to`
inline constexpr std::uint32_t kEdgeShapeBits = 0x3c;  // rising, falling, horizontal, vertical
inline constexpr std::uint32_t kEdgeAxisBits = 0x30;   // axis-parallel or a point
inline constexpr std::uint32_t kEdgeClassBits = 0x7c;  // shape and reversal
inline constexpr std::uint32_t kEdgeInput = 0x80;      // input edge of a splitting run
inline constexpr std::uint32_t kEdgeHasSideCache = 0x1000;
inline constexpr std::uint32_t kEdgeHasLinks = 0x2000;
inline constexpr std::uint32_t kEdgeSweepState1 = 0x10000;
inline constexpr std::uint32_t kEdgeSweepState2 = 0x20000;
inline constexpr std::uint32_t kEdgeInRun = 0x80000000u;  // also the visited mark of loop walks

// Graph flags.
inline constexpr std::uint32_t kGraphWalkClosedA = 0x2;  // 2 and 4 together: the loop walk closed
inline constexpr std::uint32_t kGraphWalkClosedB = 0x4;
inline constexpr std::uint32_t kGraphWalkAgainst = 0x8;  // the walk met an edge against its direction
inline constexpr std::uint32_t kGraphLinked = 0x10;      // edge rings built
inline constexpr std::uint32_t kGraphSideCaches = 0x20;  // direction classes and side caches built
inline constexpr std::uint32_t kGraphPrepared = 0x30;
inline constexpr std::uint32_t kGraphSorted = 0x40;  // vertices sorted by x, then y
inline constexpr std::uint32_t kGraphIncidence = 0x200;
inline constexpr std::uint32_t kGraphBoxValid = 0x400;
inline constexpr std::uint32_t kGraphBoxLoose = 0x10000;  // a vertex was removed while the box was valid
inline constexpr std::uint32_t kGraphFromPoints = 0x80000;

// Results of the graph operations (this header and those built on it: graph_prepare.h,
// coincident_pairs.h, loop_nesting.h, slab_index.h, ...). Success is 0 here, where collision/ and
// model/ count 1 as success: test a result against kGraphOk, never for truth.
inline constexpr int kGraphOk = 0;
inline constexpr int kGraphFailed = 1;
inline constexpr int kGraphNoMemory = -1;  // contourGraphSortVertices: the sort array or box arrays
inline constexpr int kGraphNoBox = -1;     // contourGraphBoxUnion2D: a graph without its box
inline constexpr int kGraphNotALoop = -1;  // loopEdgeCount: null, or an edge that starts no loop
// contourGraphDegreesEven.
inline constexpr int kDegreesEven = 1;
inline constexpr int kDegreesOdd = 0;
inline constexpr int kDegreesNoGraph = -1;

// The dimension the whole library uses.
inline constexpr int kRegionDim = 2;

// Relative tolerances of one prepared graph (set from its box by regionToleranceInit).
struct RegionTolerance {
  double side = 0.0;  // distance below which a point lies on an input edge's line
  double near = 0.0;  // vertical offset below which a crossing vertex lies on an active edge
};

struct ContourVertex : ListLink<ContourVertex> {
  RefNode* incidence = nullptr;         // one node per incident edge end while graph flag 0x200
  ContourEdge* incidentEdge = nullptr;  // after preparation: the first edge of the vertex's ring
  std::int32_t degree = 0;              // incident edge ends (a self-loop counts 2)
  std::int32_t inCount = 0;             // edges ending here
  std::int32_t outCount = 0;            // edges starting here
  double* coords = nullptr;             // inlineCoords, or extraCoords for dim > 2
  void* attribute = nullptr;            // caller's per-vertex pointer; the flags word is the 32-bit one
  std::int32_t dim = 0;
  double inlineCoords[2] = {0.0, 0.0};
  std::unique_ptr<double[]> extraCoords;

  ContourVertex() = default;
  ContourVertex(const ContourVertex&) = delete;  // coords points into the record
  ContourVertex& operator=(const ContourVertex&) = delete;
  RefNode*& listWord() { return incidence; }
};

// Vertices the edge has already classified, so that later answers never contradict them.
struct EdgeSideCache {
  RefNode* on = nullptr;  // payloads: ContourVertex*, not owned
  RefNode* above = nullptr;
  RefNode* below = nullptr;
  RefNode* onCursor = nullptr;  // last node found in each list
  RefNode* aboveCursor = nullptr;
  RefNode* belowCursor = nullptr;
  ContourEdge* inputEdge = nullptr;  // the unsplit edge this one descends from
};

// Ring links of a prepared edge; takes over the edge's side cache.
struct EdgeLinks {
  std::uint32_t flags = 0;
  EdgeSideCache* sideCache = nullptr;  // owned
  ContourEdge* nextAtFrom = nullptr;   // next edge counter-clockwise around `from`
  ContourEdge* nextAtTo = nullptr;     // next edge counter-clockwise around `to`
  std::uint32_t reserved[2] = {0, 0};
};

// A directed straight edge. Its aux word is one of two owned records: sideCache while flag
// 0x1000 is set without 0x2000, links (holding the side cache) while 0x2000 is set.
struct ContourEdge : ListLink<ContourEdge> {
  EdgeSideCache* sideCache = nullptr;
  EdgeLinks* links = nullptr;
  std::int32_t attribute = 0;        // caller's word, kept by splits; tie-break of the angular order
  std::uint32_t attribute2 = 0;      // second caller word
  ContourEdge* pieceMark = nullptr;  // for a split input edge, the edge that followed it
  ContourVertex* from = nullptr;
  ContourVertex* to = nullptr;
  std::uint64_t serial = 0;  // creation number: the stable order of ties

  ContourEdge() = default;
  ContourEdge(const ContourEdge&) = delete;
  ContourEdge& operator=(const ContourEdge&) = delete;
};

struct ContourGraph : ListLink<ContourGraph> {
  ContourEdge* replacedEdges = nullptr;  // split input edges, owned until reset or destroy
  ContourVertex* vertices = nullptr;     // owned
  ContourEdge* edges = nullptr;          // owned
  std::unique_ptr<double[]> boxMin;      // dim doubles each; null when absent
  std::unique_ptr<double[]> boxMax;
  RegionTolerance tolerance;  // of this graph's last preparation; process defaults before it
  // Set with release ordering once a lazy preparation is complete; tested with acquire ordering
  // by queries, which then only read the graph. Cleared by every reset (one thread only).
  std::atomic<std::uint32_t> queryReady{0};

  ContourGraph();
  ContourGraph(const ContourGraph&) = delete;
  ContourGraph& operator=(const ContourGraph&) = delete;
  ContourEdge*& listWord() { return replacedEdges; }
};

// Left and right ends: after preparation the left end has the smaller x (lower y when vertical).
inline ContourVertex* edgeLeft(const ContourEdge* e) { return (e->flags & kEdgeReversed) ? e->to : e->from; }
inline ContourVertex* edgeRight(const ContourEdge* e) { return (e->flags & kEdgeReversed) ? e->from : e->to; }
// The side cache of an edge wherever it is kept (aux, or the links record); null without one.
const EdgeSideCache* edgeSideCacheOf(const ContourEdge* e);

// --- records ----------------------------------------------------------------------------
// box: null, or {min, max} arrays made with new[] (tryAllocArray) that the graph takes over.
ContourGraph* contourGraphCreate(const MinMaxBox* box, ContourEdge* edges, ContourVertex* vertices,
                                 std::uint32_t flags);
ContourEdge* contourEdgeCreate(ContourVertex* from, ContourVertex* to, std::uint32_t flags, std::int32_t attribute);
// counts: null or {degree, inCount, outCount}; coords null leaves the coordinates 0.
ContourVertex* contourVertexCreate(int dim, const double* coords, const std::int32_t* counts, std::uint32_t flags);
ContourVertex* contourVertexCreate2D(const double* point);
EdgeSideCache* edgeSideCacheCreate(RefNode* on, RefNode* above, RefNode* below, ContourEdge* inputEdge);
int edgeSideCacheFree(EdgeSideCache* cache);  // frees its three node lists and the record; kGraphOk

// Free operations accept null and return kGraphOk.
int contourEdgeFree(ContourEdge* edge);  // the record only
int contourEdgeListFree(ContourEdge* list);
int contourVertexFree(ContourVertex* vertex);
int contourVertexListFree(ContourVertex* list);
ContourVertex* contourVertexRemove(ContourVertex* head, ContourVertex* vertex);  // unlinks and frees; new head
// Edge and vertex lists, box arrays and the record; not the auxiliary records or incidence lists.
int contourGraphFree(ContourGraph* graph);
int contourGraphListFree(ContourGraph* list);
// Everything: incidence lists, edges with their aux records, vertices, replaced edges, box.
int contourGraphDestroy(ContourGraph* graph);
int contourGraphListDestroy(ContourGraph* list);
// Frees the aux record, clears 0x1000 and 0x2000. kGraphOk.
int contourEdgeFreeAux(ContourEdge* edge);

// --- loops ----------------------------------------------------------------------------------
// Edges of the loop starting at edge (up to the next loop-start edge or the list end);
// kGraphNotALoop for null or an edge without flag 1. The OrZero form gives 0 for a null edge.
int loopEdgeCount(const ContourEdge* edge);
int loopEdgeCountOrZero(const ContourEdge* edge);
// Cuts the loop out as a list of its own; the new head of the rest.
ContourEdge* loopUnlink(ContourEdge* head, ContourEdge* loopStart);
// kDegreesEven, kDegreesOdd or kDegreesNoGraph.
int contourGraphDegreesEven(const ContourGraph* graph);

// --- incidence and edges ------------------------------------------------------------------
int incidenceBuild(ContourVertex* vertices, ContourEdge* edges);  // kGraphFailed for an edge with a null end
// kGraphFailed in preparation state 16 (rings replace the lists), kGraphOk when the lists exist or were built.
int contourGraphIncidenceBuild(ContourGraph* graph);
int contourGraphIncidenceClear(ContourGraph* graph);
int vertexIncidenceAdd(ContourVertex* vertex, ContourEdge* edge);     // kGraphFailed when the vertex is no end
int vertexIncidenceRemove(ContourVertex* vertex, ContourEdge* edge);  // kGraphFailed when no node was found
// Lowers the vertex's degree and in/out counts for an edge that no longer meets it.
void vertexDropEdgeCounts(ContourVertex* vertex, const ContourEdge* edge);
int contourEdgeReverse(ContourEdge* edge);        // kGraphFailed when an end is null
ContourEdge* edgeListReverse(ContourEdge* head);  // null on failure
int contourGraphReverseLoop(ContourGraph* graph, ContourEdge* loopStart);
// Splits the edge at the vertex: the new edge (vertex to old `to`) follows it in the list.
int contourGraphSplitEdgeAt(ContourGraph* graph, ContourEdge* edge, ContourVertex* vertex);
// As above at a new vertex (front of the vertex list) at coords.
int contourGraphSplitEdge(ContourGraph* graph, ContourEdge* edge, const double* coords, int dim);
// contourEdgeLength of a null edge, an edge without ends or a dimension out of range.
inline constexpr double kEdgeLengthNone = -1.0;
double contourEdgeLength(const ContourEdge* edge, int dim);  // or kEdgeLengthNone
double contourEdgeLength2D(const ContourEdge* edge);

// --- construction and joining ---------------------------------------------------------------
// A graph owning the vertex chain with one edge per consecutive pair (and one back when closed);
// on failure null and the chain stays the caller's.
ContourGraph* contourGraphFromVertexChain(ContourVertex* vertices, int closed);
// points: count consecutive 2D points. Null for null points, count < 1 or short memory.
ContourGraph* contourGraphFromPoints(const double* points, int count, int closed);
ContourGraph* contourGraphFromClosedPoints(const double* points, int count);
ContourGraph* contourGraphMerge(ContourGraph* a, ContourGraph* b);
// Joins b into a (flags ANDed, boxes united, lists appended) and destroys b's record. status kGraphOk,
// or kGraphFailed with both destroyed and null returned.
ContourGraph* contourGraphJoin(ContourGraph* a, ContourGraph* b, int* status);
ContourGraph* contourGraphListJoin(ContourGraph* list, int* status);
// Sorts the vertices by x, then y (flag 64), with the box when withBox. kGraphOk; kGraphFailed no
// graph or no vertex; kGraphNoMemory.
int contourGraphSortVertices(ContourGraph* graph, int withBox);

// --- boxes ------------------------------------------------------------------------------------
int contourGraphBoxUpdate(ContourGraph* graph, int dim);  // kGraphFailed for a graph without vertices
// out = {min x, min y, max x, max y} of both boxes: kGraphOk, or kGraphNoBox.
int contourGraphBoxUnion2D(const ContourGraph* a, const ContourGraph* b, double* out);

// --- reset -----------------------------------------------------------------------------------
int contourGraphUnprepare(ContourGraph* graph);
int contourGraphReset(ContourGraph* graph, int rebuild);
int contourGraphPruneVertices(ContourGraph* graph);  // removes degree-0 vertices; kGraphFailed for a negative degree
int contourGraphResetAndPrune(ContourGraph* graph, int rebuild);

// 1 when x and y of both points have identical bit patterns.
int point2BitsEqual(const double* a, const double* b);

}  // namespace kx
