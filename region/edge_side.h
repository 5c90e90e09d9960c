// Side tests, tolerances and orders of the region library's edges. A decision once taken is
// not contradicted later by rounding: an edge's side cache keeps the vertices it classified,
// later questions are answered from it when a cached vertex dominates the point, and only
// otherwise is the point tested, with a tolerance scaled to the data, against the unsplit
// input edge. Edges here carry their direction class (prepared graphs). Side codes
// (segment_class.h): kSideAbove the point lies above the edge, kSideBelow, kSideOn.
#pragma once

#include <cstdint>

#include "region/region_graph.h"
#include "region/segment_class.h"

namespace kx {

// Relative tolerances: side = M * 1e-14 (M the largest absolute box coordinate) keeps the side
// test near the last bits of the data; near = side * 12 * 1e6 lets a crossing vertex snap onto
// an active edge that rounding moved by far more than the side tolerance.
inline constexpr double kRegionSideToleranceFactor = 1e-14;
inline constexpr double kRegionNearToleranceFactor = 12.0;
inline constexpr double kRegionNearToleranceScale = 1e6;

// Further results of the side tests.
inline constexpr int kSideUndecided = 0;  // edgeBoxSide: p inside the edge's box
inline constexpr int kSideOutsideX = 2;   // p outside the edge's x-range (ends excluded)
inline constexpr int kSideBoxAbove = 2;   // edgeExactSide: the box decides
inline constexpr int kSideBoxBelow = -2;
inline constexpr int kSideExactOutsideX = 3;  // edgeExactSide: p outside the x-range
inline constexpr int kSideExactFailed = -3;   // edgeExactSide: no cache, or the line test failed
inline constexpr int kSideUnknown = 2;        // edgeCachedSide: no answer without a new test
inline constexpr int kSideNoCache = -2;       // edgeCachedSide
// edgeBoxSideStrict.
inline constexpr int kBoxStrictInside = 0;
inline constexpr int kBoxStrictDecided = -1;
// Further order results: edges without a shared vertex, a failed comparison.
inline constexpr int kOrderNoSharedVertex = 2;
inline constexpr int kOrderFailed = -2;
// sweepCompare: a below b, a above b, undecided, failure.
inline constexpr int kSweepBelow = -1;
inline constexpr int kSweepAbove = 1;
inline constexpr int kSweepUndecided = 0;
inline constexpr int kSweepCompareFailed = 2;
// edgeSampleX, loopSampleX: an interval written, none (a vertical edge), failure.
inline constexpr int kSampleFound = 0;
inline constexpr int kSampleNone = 1;
inline constexpr int kSampleFailed = -1;
// lineClipToBox: a chord, a single corner point, a horizontal line or a failed evaluation.
inline constexpr int kClipChord = 0;
inline constexpr int kClipCorner = 1;
inline constexpr int kClipFailed = -1;

// corners {min x, min y, max x, max y}: the tolerances of a graph with that box. kGraphOk.
int regionToleranceInit(const double* corners, RegionTolerance* out);

// Box test: kSideOutsideX, kSideBelow / kSideAbove decided by y, kSideUndecided.
int edgeBoxSide(const ContourEdge* edge, const double* p);
// kBoxStrictDecided whenever the box test decides or p is outside; kBoxStrictInside only for p
// strictly inside the edge's box.
int edgeBoxSideStrict(const ContourEdge* edge, const double* p);
// 1 when a vertex of the list lies in a quadrant of p selected by mask (1 lower left,
// 2 lower right, 4 upper right, 8 upper left; bounds included), else 0.
int edgeDominanceSide(const double* p, const RefNode* list, int mask);
// kSideBoxAbove / kSideBoxBelow the box decides, kSideExactOutsideX, kSideAbove / kSideBelow /
// kSideOn from the cache or the line of the input edge (within tol: on), kSideExactFailed.
int edgeExactSide(const ContourEdge* edge, const double* p, double tol);
// Side of the vertex, recorded in the edge's cache unless the box decided: a side code or kSideFailed.
int edgeClassifyVertex(ContourEdge* edge, ContourVertex* vertex, double tol);
// Side known without a new test: a side code; kSideUnknown; kSideNoCache. Moves the cache's
// search cursors (not for concurrent queries).
int edgeCachedSide(ContourEdge* edge, const ContourVertex* vertex);
// Side while splitting: a side code; kSideOutsideX; kSideFailed (undetermined or failure).
int edgeVertexSide(ContourEdge* edge, const ContourVertex* vertex);
// The node of the list whose payload is the vertex, searched outward from *cursor (from the
// head when null); a found node becomes the cursor. Null when absent.
RefNode* sideListFind(RefNode* list, RefNode** cursor, const void* vertex);

// kOrderBefore a precedes b by x then y, kOrderAfter, kOrderSame equal points.
int vertexCompareXY(const ContourVertex* a, const ContourVertex* b);
// Counter-clockwise order from +x of two edges at a shared vertex: kOrderBefore, kOrderAfter,
// kOrderSame; kOrderNoSharedVertex; kOrderFailed.
int edgeAngleCompare(ContourEdge* a, ContourEdge* b);
// Puts the edges at one vertex in angular order; ties by attribute, then creation order. kGraphOk
// or kGraphFailed.
int vertexArraySortEdges(ContourEdge** array, int n);
// Order of two edges across the sweep abscissa: kSweepBelow, kSweepAbove, kSweepUndecided,
// kSweepCompareFailed.
int sweepCompare(ContourEdge* a, ContourEdge* b);

// The edge's box as pointers into its end coordinates.
CoordRefBox edgeBox(const ContourEdge* edge);
// 0 disjoint; 1 overlapping or touching, with the intersection box in out.
int edgeBoxOverlap(const ContourEdge* a, const ContourEdge* b, CoordRefBox* out);
// An abscissa interval inside the edge's x-range that no vertex has: kSampleFound with out;
// kSampleNone for a vertical edge (or none found with walkAll); kSampleFailed.
int edgeSampleX(const ContourEdge* edge, int walkAll, double* out);
// edgeSampleX (walkAll) over the loop's edges: the first result other than kSampleNone, or kSampleNone.
int loopSampleX(const ContourEdge* loopStart, double* out);
// Chord of the infinite line p0p1 inside the box: kClipChord out0-out1, kClipCorner (out0 = out1),
// kClipFailed.
int lineClipToBox(const double* p0, const double* p1, const CoordRefBox& box, double* out0, double* out1);

}  // namespace kx
