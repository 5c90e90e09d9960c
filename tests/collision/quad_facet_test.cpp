#include "collision/quad_facet.h"

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
}  // namespace kx
