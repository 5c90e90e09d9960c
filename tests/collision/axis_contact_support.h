// The contact record of one triangle and one tool axis, as the axial solvers' tests set it up.
#pragma once

#include <array>
#include <cstddef>

#include "collision/facet_contact.h"

namespace kx::testing {

// Vertices tri[0..2], axis point b and axis direction a copied in; every other field as FacetContact
// leaves it.
inline FacetContact contactOnAxis(const std::array<double, 3>* tri, const std::array<double, 3>& b,
                                  const std::array<double, 3>& a) {
  FacetContact c;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) c.vertices[k][j] = tri[k][static_cast<std::size_t>(j)];
  for (int j = 0; j < 3; ++j) {
    c.position[j] = b[static_cast<std::size_t>(j)];
    c.direction[j] = a[static_cast<std::size_t>(j)];
  }
  return c;
}

}  // namespace kx::testing
