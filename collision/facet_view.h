// The facets of a model or of one chain element as the searches over them see them: triangles of
// the mesh or quads, per-facet boxes, grid and cutter.
#pragma once

#include <algorithm>
#include <cstdint>

#include "collision/facet_model.h"

namespace kx {

struct FacetView {
  bool quads;
  const QuadFacet* quadArray;
  const TriangleMesh* mesh;
  std::int32_t count;  // 0 when the element holds no facet
  const double* facetMin;
  const double* facetMax;
  const IndexGrid* grid;
  const CutterGeometry* cutter;

  // Facet i as triangles of nine doubles: its triangle, or a quad's (p0, p1, p2) and (p0, p2, p3).
  // Returns their number.
  int triangles(std::int32_t i, double (*out)[9]) const {
    if (!quads) {
      const auto& t = mesh->items[static_cast<std::size_t>(i)];
      std::copy(t.begin(), t.end(), out[0]);
      return 1;
    }
    double c[4][3];
    for (int k = 0; k < 4; ++k) quadFacetCorner(quadArray[i], k, c[k]);
    static constexpr int kHalves[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int h = 0; h < 2; ++h)
      for (int v = 0; v < 3; ++v) std::copy(c[kHalves[h][v]], c[kHalves[h][v]] + 3, out[h] + 3 * v);
    return 2;
  }
};

inline FacetView facetViewOf(std::int32_t kind, const QuadFacet* quads, std::int32_t quadCount,
                             const TriangleMesh* mesh, const double* facetMin, const double* facetMax,
                             const IndexGrid* grid, const CutterGeometry* cutter) {
  const bool q = kind != kFacetModelTriangles;
  const std::int32_t n = q ? (quads ? quadCount : 0) : (mesh ? mesh->count : 0);
  return {q, quads, mesh, n, facetMin, facetMax, grid, cutter};
}

inline FacetView facetViewOf(const FacetModel& m) {
  return facetViewOf(m.kind, m.quads, m.quadCount, m.mesh, m.facetMin, m.facetMax, m.grid, m.cutter);
}

inline FacetView facetViewOf(const FacetSubModel& e) {
  return facetViewOf(e.kind, e.quads, e.quadCount, e.mesh, e.facetMin, e.facetMax, e.grid, &e.cutter);
}

}  // namespace kx
