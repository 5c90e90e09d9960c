// Side tests, tolerances and orders of the region library's edges. A decision once taken is
// not contradicted later by rounding: an edge's side cache keeps the vertices it classified,
// later questions are answered from it when a cached vertex dominates the point, and only
// otherwise is the point tested, with a tolerance scaled to the data, against the unsplit
// input edge. Edges here carry their direction class (prepared graphs). Side codes: 1 the
// point lies above the edge, -1 below, 0 on it.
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

// corners {min x, min y, max x, max y}: the tolerances of a graph with that box. 0.
int regionToleranceInit(const double* corners, RegionTolerance* out);

// Box test: 2 outside the x-range (ends excluded), -1 / 1 decided by y, 0 undecided.
int edgeBoxSide(const ContourEdge* edge, const double* p);
// -1 whenever the box test decides or p is outside; 0 only for p strictly inside the edge's box.
int edgeBoxSideStrict(const ContourEdge* edge, const double* p);
// 1 when a vertex of the list lies in a quadrant of p selected by mask (1 lower left,
// 2 lower right, 4 upper right, 8 upper left; bounds included), else 0.
int edgeDominanceSide(const double* p, const RefNode* list, int mask);
// ±2 the box decides, 3 outside the x-range, ±1 / 0 from the cache or the line of the input
// edge (within tol: 0), -3 without a cache or when the line test fails.
int edgeExactSide(const ContourEdge* edge, const double* p, double tol);
// Side of the vertex, recorded in the edge's cache unless the box decided: 0, 1, -1; -2 failure.
int edgeClassifyVertex(ContourEdge* edge, ContourVertex* vertex, double tol);
// Side known without a new test: -1, 1, 0; 2 undetermined; -2 no cache. Moves the cache's
// search cursors (not for concurrent queries).
int edgeCachedSide(ContourEdge* edge, const ContourVertex* vertex);
// Side while splitting: 0, -1, 1; 2 outside the x-range; -2 undetermined or failure.
int edgeVertexSide(ContourEdge* edge, const ContourVertex* vertex);
// The node of the list whose payload is the vertex, searched outward from *cursor (from the
// head when null); a found node becomes the cursor. Null when absent.
RefNode* sideListFind(RefNode* list, RefNode** cursor, const void* vertex);

// -1 a precedes b by x then y, 1 it follows, 0 equal points.
int vertexCompareXY(const ContourVertex* a, const ContourVertex* b);
// Counter-clockwise order from +x of two edges at a shared vertex: -1, 1, 0; 2 no shared
// vertex; -2 failure.
int edgeAngleCompare(ContourEdge* a, ContourEdge* b);
// Puts the edges at one vertex in angular order; ties by attribute, then creation order. 1 on failure.
int vertexArraySortEdges(ContourEdge** array, int n);
// Order of two edges across the sweep abscissa: -1 a below b, 1 a above, 0 undecided, 2 failure.
int sweepCompare(ContourEdge* a, ContourEdge* b);

// The edge's box as pointers into its end coordinates.
CoordRefBox edgeBox(const ContourEdge* edge);
// 0 disjoint; 1 overlapping or touching, with the intersection box in out.
int edgeBoxOverlap(const ContourEdge* a, const ContourEdge* b, CoordRefBox* out);
// An abscissa interval inside the edge's x-range that no vertex has: 0 with out; 1 vertical
// edge (or none found with walkAll); -1 failure.
int edgeSampleX(const ContourEdge* edge, int walkAll, double* out);
// edgeSampleX (walkAll) over the loop's edges: the first result below 1, or 1.
int loopSampleX(const ContourEdge* loopStart, double* out);
// Chord of the infinite line p0p1 inside the box: 0 chord out0-out1, 1 a single corner point
// (out0 = out1), -1 a horizontal line or a failed evaluation.
int lineClipToBox(const double* p0, const double* p1, const CoordRefBox& box, double* out0, double* out1);

}  // namespace kx
