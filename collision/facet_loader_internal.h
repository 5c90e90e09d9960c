// What the facet loader's files share: the facets of a load before they are installed, the box
// helpers, the variants no setting selects, and the steps one file hands to another.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "collision/facet_list.h"
#include "collision/facet_model.h"
#include "collision/facet_order.h"

namespace kx::facet_load {

// Variants of the loaders that no setting selects. Written only by tests, on one thread, before the
// loaders run; the turned boxes are written by the quad loaders (computation's thread, before the
// parallel loops) and only read afterwards.
struct LoaderVariants {
  double pairZShift = 0.0;
  bool turnedBoxes = false;
  std::unique_ptr<double[]> turnedMin;  // u, v per facet of the last quad model loaded with the switch
  std::unique_ptr<double[]> turnedMax;
};

LoaderVariants& variants();

using Doubles = std::unique_ptr<double[]>;

Doubles boxArray(std::int64_t facets);

// Facets being loaded; installed in the model only when the whole load succeeded.
struct LoadedFacets {
  TriangleMeshPtr mesh;
  std::unique_ptr<QuadFacet[]> quads;
  std::int32_t quadCount = 0;
  Doubles facetMin, facetMax;
  double boxMin[3] = {0.0, 0.0, 0.0};
  double boxMax[3] = {0.0, 0.0, 0.0};
};

inline void setBox(double* min, double* max, const double* srcMin, const double* srcMax) {
  std::copy(srcMin, srcMin + 3, min);
  std::copy(srcMax, srcMax + 3, max);
}

// Lowers min to lo and raises max to hi where they pass them, as appending the points does; a NaN
// never enters.
inline void widenBox(const double* lo, const double* hi, double* min, double* max) {
  for (int a = 0; a < 3; ++a) {
    if (lo[a] < min[a]) min[a] = lo[a];
    if (hi[a] > max[a]) max[a] = hi[a];
  }
}

inline void startOrWiden(bool first, const double* p, double* min, double* max) {
  if (first)
    setBox(min, max, p, p);
  else
    boxWidenByPoint(p, min, max);
}

// Sorts the quads and computes their boxes (and turned boxes under the switch); kFacetLoadNoMemory
// when the sort runs out of memory.
std::int32_t finishQuads(LoadedFacets& f);
// Sorts the triangles and computes their boxes; kFacetLoadNoMemory when the sort runs out of memory.
std::int32_t finishTriangles(LoadedFacets& f);
// The loaded facets become the model's; the grid pointer is cleared (not freed).
void installTriangles(FacetModel* model, LoadedFacets& f);
void installQuads(FacetModel* model, LoadedFacets& f);
std::int32_t facetCount(const FacetModel& m);

// Installs the facets a pair load kept when they are those of fileName (facet_pair_load.cpp); they are
// taken once.
bool takeKept(FacetModel* model, const char* fileName);
// facetModelMerge; a triangle target's facets it replaces go to `replaced` when given, else are freed
// (facet_merge.cpp).
std::int32_t mergeFacets(FacetModel* target, const FacetModel* source, LoadedFacets* replaced);

}  // namespace kx::facet_load
