/*
 * Routes a link interpolation angle and flag to the triangle or the quad check, chosen by the part
 * model's kind.
 */
#include "collision/collision_settings.h"

#include "collision/facet_model.h"
#include "collision/link_settings.h"

namespace kx {

void modelSetLinkAngle(std::int32_t modelKind, double angleDegrees, std::int32_t flag) {
  if (modelKind == kFacetModelTriangles)
    linkSetIpolCheckT(angleDegrees, flag);
  else
    linkSetIpolCheckQ(angleDegrees, flag);
}

}  // namespace kx
