#include "collision/quad_facet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "geom/mirror_transform.h"

namespace kx {
namespace {

// The record is read and written as raw file bytes: corner k, axis a sits at 2 + 24 k + 8 a.
TEST(QuadFacet, CornersSitAtTheirFileOffsets) {
  QuadFacet f{};
  f.attribute = 0xBEEF;
  for (int k = 0; k < 4; ++k) {
    const double p[3] = {k + 0.25, -k - 0.5, 10.0 * k};
    quadFacetSetCorner(f, k, p);
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(&f);
  std::uint16_t attribute;
  std::memcpy(&attribute, bytes, 2);
  EXPECT_EQ(attribute, 0xBEEF);
  for (int k = 0; k < 4; ++k) {
    double out[3];
    quadFacetCorner(f, k, out);
    for (int a = 0; a < 3; ++a) {
      double raw;
      std::memcpy(&raw, bytes + 2 + 24 * k + 8 * a, sizeof raw);
      EXPECT_EQ(raw, out[a]);
      EXPECT_EQ(quadFacetCoord(f, k, a), out[a]);
    }
    EXPECT_EQ(out[0], k + 0.25);
    EXPECT_EQ(out[2], 10.0 * k);
  }
}

// The plane x = 5 reflects every corner; the attribute and the packing stay.
TEST(QuadFacet, MirrorFacetReflectsTheFourCorners) {
  QuadFacet f{};
  f.attribute = 7;
  for (int k = 0; k < 4; ++k) {
    const double p[3] = {7.0 + k, 2.0 * k, -3.0};
    quadFacetSetCorner(f, k, p);
  }
  EXPECT_EQ(mirrorFacet(f), 0);  // no transform: unchanged
  EXPECT_EQ(quadFacetCoord(f, 1, 0), 8.0);
  const double P[3] = {5, 0, 0}, n[3] = {1, 0, 0}, none[3] = {0, 0, 0};
  ASSERT_NE(mirrorTransformCreate(P, n, none, none), nullptr);
  EXPECT_EQ(mirrorFacet(f), 1);
  mirrorTransformFree();
  EXPECT_EQ(f.attribute, 7);
  for (int k = 0; k < 4; ++k) {
    double c[3];
    quadFacetCorner(f, k, c);
    EXPECT_NEAR(c[0], 3.0 - k, 1e-12);
    EXPECT_NEAR(c[1], 2.0 * k, 1e-12);
    EXPECT_NEAR(c[2], -3.0, 1e-12);
  }
}

TEST(QuadFacetMaxZ, ReadsUnalignedCornersWhereverTheTopIs) {
  // Facets packed at an odd offset, as in a file buffer: no corner double is aligned.
  std::vector<unsigned char> buffer(1 + 4 * sizeof(QuadFacet));
  for (int top = 0; top < 4; ++top) {
    QuadFacet f{};
    for (int k = 0; k < 4; ++k) {
      const double p[3] = {k * 1.0, 100.0 + k, k == top ? 5.5 : -1.0 - k};
      quadFacetSetCorner(f, k, p);
    }
    std::memcpy(buffer.data() + 1 + top * sizeof(QuadFacet), &f, sizeof f);
  }
  const auto* facets = reinterpret_cast<const QuadFacet*>(buffer.data() + 1);
  for (int top = 0; top < 4; ++top) EXPECT_EQ(quadFacetMaxZ(facets[top]), 5.5) << "top corner " << top;
}

}  // namespace
}  // namespace kx
