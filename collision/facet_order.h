// Facet order and boxes shared by the facet loaders: the highest vertex first, z snapping, the sort
// by top z (highest first) and the per-facet boxes, for triangles of nine doubles and quad facets.
#pragma once

#include <array>
#include <cstdint>

#include "collision/quad_facet.h"
#include "geom/containers.h"

namespace kx {

using Triangle9 = std::array<double, 9>;  // x, y, z of three vertices

// Largest z of the three vertices.
double triangleTopZ(const double* triangle);
// The key the sort by top z orders by, falling: the top z, or minus infinity for a NaN one.
double sortKeyTopZ(const double* triangle);
// Rotates the vertices cyclically so that the one with the largest z (the first on ties) comes first;
// the orientation stays.
void triangleHighestFirst(double* triangle);
// Vertex pairs (0, 1), (0, 2), (1, 2) in turn whose z differ by less than `tol` both take the larger z.
void triangleSnapZ(double* triangle, double tol);

// Lowers each coordinate of min and raises each of max to contain the point.
void boxWidenByPoint(const double* point, double* min, double* max);

// Sorts by top z, highest first; equal keys keep their original order. kSortOk (0, not 1), or
// kSortNoMemory (the order is then unchanged).
inline constexpr int kSortOk = 0;
inline constexpr int kSortNoMemory = -1;
int triangleMeshSortByTopZ(TriangleMesh* mesh);
int triangleArraySortByTopZ(Triangle9* triangles, std::int32_t n);
int quadFacetsSortByTopZ(QuadFacet* quads, std::int32_t n);

// Per-facet boxes: min and max hold x, y, z per facet (3n doubles each).
void triangleBoxes(const Triangle9* triangles, std::int32_t n, double* min, double* max);
void quadFacetBoxes(const QuadFacet* quads, std::int32_t n, double* min, double* max);

// The quad's box in the frame turned by 45 degrees about z: u = (x - y) / sqrt 2, v = (x + y) / sqrt 2.
// min and max receive u, v.
void quadTurnedBox(const QuadFacet& quad, double* min, double* max);
// Exchanges p1 and p3 when the corners turn clockwise in XY; the first corner triple whose turn is
// 1e-5 or more decides. 1 when the corners were exchanged, else 0.
int quadOrientCounterClockwise(QuadFacet& quad);

}  // namespace kx
