// The quad facet of kind-4 faceted models: one packed 98-byte record, the same in
// memory and in the binary facet files. The corner doubles sit at unaligned offsets,
// so they are read and written only through memcpy (quadFacetCorner / quadFacetSetCorner).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kx {

#pragma pack(push, 1)
struct QuadFacet {
  std::uint16_t attribute;    // carried unchanged from the file record; 0 for STL or profile quads
  unsigned char corners[96];  // p0, p1, p2, p3: x, y, z as native f64 each
};
#pragma pack(pop)

static_assert(sizeof(QuadFacet) == 98, "QuadFacet is a 98-byte external record");
static_assert(alignof(QuadFacet) == 1, "QuadFacet arrays are packed");
static_assert(offsetof(QuadFacet, attribute) == 0);
static_assert(offsetof(QuadFacet, corners) == 2);

inline constexpr int kQuadFacetCorners = 4;
inline constexpr std::size_t kQuadFacetCornerBytes = 3 * sizeof(double);
static_assert(sizeof(QuadFacet::corners) == kQuadFacetCorners * kQuadFacetCornerBytes);

// Corner k (0..3) into out[3].
inline void quadFacetCorner(const QuadFacet& facet, int k, double* out) {
  std::memcpy(out, facet.corners + k * kQuadFacetCornerBytes, kQuadFacetCornerBytes);
}

// Coordinate axis (0 x, 1 y, 2 z) of corner k.
inline double quadFacetCoord(const QuadFacet& facet, int k, int axis) {
  double v;
  std::memcpy(&v, facet.corners + k * kQuadFacetCornerBytes + axis * sizeof(double), sizeof v);
  return v;
}

// Largest z of the four corners.
inline double quadFacetMaxZ(const QuadFacet& facet) {
  double z = quadFacetCoord(facet, 0, 2);
  for (int k = 1; k < kQuadFacetCorners; ++k) z = std::fmax(z, quadFacetCoord(facet, k, 2));
  return z;
}

inline void quadFacetSetCorner(QuadFacet& facet, int k, const double* p) {
  std::memcpy(facet.corners + k * kQuadFacetCornerBytes, p, kQuadFacetCornerBytes);
}

// The file record: the same 98 bytes, little-endian field by field.
inline constexpr std::size_t kQuadFacetRecordBytes = 98;
void quadFacetDecode(const unsigned char* bytes, QuadFacet* out);
void quadFacetEncode(const QuadFacet& facet, unsigned char* bytes);
// True when all twelve coordinates are finite.
bool quadFacetIsFinite(const QuadFacet& facet);

// The four corners reflected by the process-wide mirror transform, in place: 1, or 0 when there is
// none (the facet unchanged).
int mirrorFacet(QuadFacet& facet);

}  // namespace kx
