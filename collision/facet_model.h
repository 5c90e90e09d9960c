// The faceted model that a cutter must not enter, with its cutter and the settings of the
// tool-position engine, and the chain of sub-models every facet operation walks after it.
#pragma once

#include <cstdint>

#include "collision/cutter_geometry.h"
#include "collision/quad_facet.h"
#include "geom/containers.h"
#include "geom/index_grid.h"

namespace kx {

struct ContactBoundary;  // the tool-position engine's boundary
struct Profile;          // a drive profile
struct BoxTree;          // facet box hierarchy of the proximity search

inline constexpr std::int32_t kFacetModelTriangles = 3;
inline constexpr std::int32_t kFacetModelQuads = 4;

// One element of a model's chain: facets with their own cutter. Facet data and grid belong to
// whoever built the element; the chain itself is owned by its model.
struct FacetSubModel {
  std::int32_t kind = kFacetModelQuads;
  QuadFacet* quads = nullptr;
  std::int32_t quadCount = 0;
  TriangleMesh* mesh = nullptr;
  double* facetMax = nullptr;  // x, y, z per facet
  double* facetMin = nullptr;
  double boxMin[3] = {0.0, 0.0, 0.0};
  double boxMax[3] = {0.0, 0.0, 0.0};
  CutterGeometry cutter;
  IndexGrid* grid = nullptr;
  std::int32_t role = 0;  // 1: checked by the engine's check pass
  BoxTree* boxTree = nullptr;
  FacetSubModel* next = nullptr;
};

struct FacetModel {
  std::int32_t kind = kFacetModelQuads;  // 3 triangles in mesh, 4 quads
  QuadFacet* quads = nullptr;            // owned by the loading record (facetModelFreeData)
  std::int32_t quadCount = 0;
  TriangleMesh* mesh = nullptr;  // owned by the loading record
  double* facetMax = nullptr;    // x, y, z per facet, facet order; owned by the loading record
  double* facetMin = nullptr;
  double boxMin[3] = {0.0, 0.0, 0.0};
  double boxMax[3] = {0.0, 0.0, 0.0};
  CutterGeometry* cutter = nullptr;  // every record owns its own
  ContactBoundary* boundary = nullptr;
  Profile* driveProfile = nullptr;
  std::int32_t boundaryMode = 0;
  std::int32_t tiltMode = 0;
  double maxStep = 1.0;      // coarse calculation step
  double clearance = 0.008;  // fine step: the model's clearance
  double binLength = 0.0;
  std::int32_t edgeFlag = 0;
  std::int32_t jitterFlag = 0;
  double tiltLimit = 0.0;
  double lowestHeight = 0.0;
  double highestHeight = 0.0;
  std::int32_t hitListFlag = 0;
  IndexGrid* grid = nullptr;       // owned by the loading record
  BoxTree* boxTree = nullptr;      // never freed by the record
  FacetSubModel* chain = nullptr;  // owned by this record
};

// Height of the output reference point above the calculation point (from the tool type and the tip
// setting, kept as the cutter's bottom offset); the moves of links, macros and paths pass it on.
inline double cutterReferenceOffset(const FacetModel* model) {
  return model && model->cutter ? model->cutter->bottomOffset : 0.0;
}

// Resets a caller's record to the defaults of a fresh model of `kind` (no cutter, no facets).
void facetModelInit(FacetModel* model, std::int32_t kind);
// A record sharing the source's facets, boxes, grid and box tree, with its own cutter and chain
// copy; null when memory runs out (nothing of the copy is left then).
FacetModel* facetModelCopy(const FacetModel* model);
// Clears a copy's share of its source's facets, boxes, grid and box tree (nothing is freed), so that a
// loader that fails or reads nothing leaves the copy without them: a copy that loads its own facets
// and frees them must never free the source's.
void facetModelDetachFacets(FacetModel* copy);
// Frees the chain, the cutter and the record itself; the facet data stays with its owner.
void facetModelRelease(FacetModel* model);
// Frees the chain's elements; chain becomes null.
void facetModelFreeChain(FacetModel* model);
// Frees the facet data that the record owns as the loader of it: quads, mesh, corner arrays,
// grid; the pointers become null and the counts 0. Cutter and chain stay.
void facetModelFreeData(FacetModel* model);
// Grows (a > 0) or shrinks the cutters by an allowance: 1 when the model's radius changed, else 0.
std::int32_t facetModelApplyAllowance(FacetModel* model, double a);
void facetModelAdjustCornerRadius(FacetModel* model, double d);
void facetModelAdjustRadius(FacetModel* model, double d);
// 1 when neither the model nor a chain element holds a facet, else 0.
std::int32_t facetModelIsEmpty(const FacetModel* model);

}  // namespace kx
