// Facet lists of polyhedron files: all facets of a file mapped into the calculation frame, sorted by
// top z (highest first), with per-facet boxes, a tag and an id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "collision/quad_facet.h"
#include "geom/containers.h"

namespace kx {

inline constexpr std::size_t kFacetListTagBytes = 128;

struct QuadFacetSet {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  double boxMin[3] = {1e10, 1e10, 1e10};
  double boxMax[3] = {-1e10, -1e10, -1e10};
  std::unique_ptr<QuadFacet[]> quads;
};

// Room for n quads (at least 2); null when memory runs out.
QuadFacetSet* quadFacetSetCreate(std::int32_t n);

struct TriFacetList {
  TriangleMeshPtr mesh;                // every triangle, highest vertex first
  std::unique_ptr<double[]> facetMin;  // x, y, z per facet, in facet order
  std::unique_ptr<double[]> facetMax;
  char tag[kFacetListTagBytes] = {};
  std::int32_t id = 0;
  TriFacetList* next = nullptr;  // owned: freed with this node by triFacetListFree
};

struct QuadFacetList {
  std::unique_ptr<QuadFacetSet> set;
  std::unique_ptr<double[]> facetMin;  // x, y, z per facet, in facet order
  std::unique_ptr<double[]> facetMax;
  std::unique_ptr<double[]> turnedMin;  // u, v per facet in the frame turned by 45 degrees; null unless asked
  std::unique_ptr<double[]> turnedMax;
  char tag[kFacetListTagBytes] = {};
  std::int32_t id = 0;
  QuadFacetList* next = nullptr;
};

// Reads a polyhedron file into one node (the tag is cut to 127 characters). Each vertex is mapped by
// the polyhedron frame and multiplied by the axis scales (facetScaleGet) and, while the work frames
// are valid, mirrored (mirror flag 1) and taken into the calculation frame. Triangles are stored
// highest vertex first, the quads' corners as read; with turnedBoxes each quad is turned
// counter-clockwise and its turned box kept. Null when an axis scale is 0 or not finite (one message),
// the reader fails, the file holds no polyhedron, or memory runs out.
TriFacetList* triFacetListLoad(const char* fileName, const char* tag, std::int32_t id);
QuadFacetList* quadFacetListLoad(const char* fileName, const char* tag, std::int32_t id, bool turnedBoxes);
// Free the node and those after it; null is accepted.
void triFacetListFree(TriFacetList* node);
void quadFacetListFree(QuadFacetList* node);

// z values within 0.01 of each other take the larger one, those below 0.01 in magnitude become 0.
// The triangle loader runs it only when its threshold is above 0.01, which it never is.
void polyTriangleZSnap(double* triangle);

}  // namespace kx
