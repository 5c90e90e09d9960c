/*
 * Converts quad facets to and from their little-endian 98-byte file record, checks that every
 * coordinate is finite, and reflects corners in place through the mirror transform. Corners are
 * copied through the header's memcpy helpers because the packed doubles are unaligned.
 */
#include "collision/quad_facet.h"

#include <cmath>

#include "collision/le_bytes.h"
#include "geom/mirror_transform.h"

namespace kx {

void quadFacetDecode(const unsigned char* bytes, QuadFacet* out) {
  out->attribute = readU16LE(bytes);
  for (int k = 0; k < kQuadFacetCorners; ++k) {
    double p[3];
    // The record holds the 2-byte attribute, then corner k at byte 2 + 24k and axis a 8a further
    // on; corner 1's z, for example, starts at byte 2 + 24 + 16 = 42.
    for (int a = 0; a < 3; ++a) p[a] = readF64LE(bytes + 2 + k * kQuadFacetCornerBytes + a * 8);
    quadFacetSetCorner(*out, k, p);
  }
}

void quadFacetEncode(const QuadFacet& facet, unsigned char* bytes) {
  writeU16LE(bytes, facet.attribute);
  for (int k = 0; k < kQuadFacetCorners; ++k)
    for (int a = 0; a < 3; ++a) writeF64LE(bytes + 2 + k * kQuadFacetCornerBytes + a * 8, quadFacetCoord(facet, k, a));
}

bool quadFacetIsFinite(const QuadFacet& facet) {
  for (int k = 0; k < kQuadFacetCorners; ++k)
    for (int a = 0; a < 3; ++a)
      if (!std::isfinite(quadFacetCoord(facet, k, a))) return false;
  return true;
}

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
