// The two readers of polyhedron files: exchange-format files whose point sets ("Pset", "P" objects
// or radix-coded "P" methods) and faces ("Face" objects or coded "V" methods) become triangles or
// quad facets, one node per "Polyhedron".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "collision/facet_order.h"
#include "collision/quad_facet.h"

namespace kx {

// The facets of one polyhedron; nodes form a list with the newest first. The list's owner frees it
// with polyFacetNodeListFree.
template <class Facet>
struct PolyFacetNode {
  std::string name;  // the polyhedron's label
  std::unique_ptr<Facet[]> facets;
  std::int32_t capacity = 0;
  std::int32_t used = 0;
  PolyFacetNode* next = nullptr;
};
using PolyTriangleNode = PolyFacetNode<Triangle9>;
using PolyQuadNode = PolyFacetNode<QuadFacet>;

// Room for n facets (none for n below 1); null when memory runs out.
PolyTriangleNode* polyTriangleNodeCreate(const char* name, std::int32_t n);
PolyQuadNode* polyQuadNodeCreate(const char* name, std::int32_t n);
// Frees the node and every node after it; null is accepted.
void polyFacetNodeListFree(PolyTriangleNode* node);
void polyFacetNodeListFree(PolyQuadNode* node);

// Sets the capacity to n (never below the used count); n below 0 shrinks it to the used count.
// 1, or 0 when memory runs out (the node unchanged).
int triFacetNodeReserve(PolyTriangleNode* node, std::int32_t n);
// Adds a face of 3 or 4 vertices: triangles (p0, p1, p2) and, for 4, (p2, p3, p0); a quad (p0, p1, p2,
// p2) or (p0, p1, p2, p3). 1; 0 for another vertex count, or when the array cannot grow (the node is
// then left empty).
int triFacetNodeAddPolygon(PolyTriangleNode* node, int n, const double* xs, const double* ys, const double* zs);
int quadFacetNodeAddPolygon(PolyQuadNode* node, int n, const double* xs, const double* ys, const double* zs);

// Reads a polyhedron file. 0 success; 1 the interpreter cannot be created; 2 the file does not open,
// its header is rejected, a statement cannot be read, or the content is refused (one message names
// why): a face that refers to a missing point, has five or more vertices or comes before the first
// polyhedron, a label beyond the file's size, a coordinate that is not finite, a "vx" reference
// without '/', an alphabet of more than 127 characters, lack of memory. The nodes read so far are
// handed out in every case (*nodes may be null).
std::int16_t polyhedronReadTriangles(const char* fileName, PolyTriangleNode** nodes);
std::int16_t polyhedronReadQuads(const char* fileName, PolyQuadNode** nodes);

// Byte count taken for a stream whose size cannot be told ("| stdin", pipes): labels above it are refused.
inline constexpr std::int64_t kPolyUnsizedStreamCeiling = std::int64_t{1} << 24;

}  // namespace kx
