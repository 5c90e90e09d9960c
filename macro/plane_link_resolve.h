// Links and the final retract over a clearance plane: the resolution mode of links with link mode 0,
// which no run selects. Only the entry exists so far.
#pragma once

#include "collision/facet_model.h"
#include "cycle/run_settings.h"

namespace kx {

// Start or target may be null (a retract or an approach). 1 done, 0 nothing to do, -2 unsolvable, -3 a
// move failed. Until the plane resolution is built it solves nothing: -2.
int linkResolveCollision(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                         const double* target, const double* startAxis, const double* targetAxis);

}  // namespace kx
