#include "macro/plane_link_resolve.h"

namespace kx {

int linkResolveCollision(const FacetModel*, const FiveAxisSettings&, const double*, const double*, const double*,
                         const double*) {
  return -2;
}

}  // namespace kx
