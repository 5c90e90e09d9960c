#include "collision/quad_facet.h"

#include "geom/mirror_transform.h"

namespace kx {

int mirrorFacet(QuadFacet& facet) {
  if (!mirrorTransform()) return 0;
  for (int k = 0; k < kQuadFacetCorners; ++k) {
    double p[3];
    quadFacetCorner(facet, k, p);
    mirrorPoint(p);
    quadFacetSetCorner(facet, k, p);
  }
  return 1;
}

}  // namespace kx
