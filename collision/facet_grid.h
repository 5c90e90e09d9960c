// The XY bucket grids of faceted models: which facets may lie near a position, each facet listed in
// every cell its box, widened by the reach of the cutter, covers.
#pragma once

#include <cstdint>
#include <vector>

#include "collision/facet_model.h"
#include "geom/index_grid.h"

namespace kx {

// Builds the grid of the model and of every chain element (about 400 cells, widened by the cutter
// radius, the taper's excess or half the shaft, whichever reaches farther); an element without facets
// gets none. Call on a model without a grid (facetModelPrepare frees the old one). 1, or -1 when
// filling a grid failed (that element then has none); a grid that cannot be created is only left out.
std::int32_t facetModelBuildGrid(FacetModel* model);
// The model's own facets (not its chain's) in the order a walk over the grid facetModelBuildGrid makes for
// them gives (row after row, each cell's facets ascending, each facet where it is first listed), found
// without filling that grid: each facet at the first cell its widened box covers; a facet listed in no cell
// is left out. false, with `order` untouched, where that build makes no grid (no facets, a grid shape that
// is not finite). Throws std::bad_alloc when memory runs out.
bool facetModelGridOrder(const FacetModel* model, std::vector<std::int32_t>& order);
// A grid of at most 30 x 30 cells for the tool-assembly check, each facet widened by the tool's reach
// sin(angle) * length + radius (angle in radians). The caller owns it; null for a model without facets
// or when memory runs out.
IndexGrid* facetModelBuildCheckGrid(const FacetModel* model, double length, double angle);
// The reach that grid widens each facet by: a query window within this of the queried point finds every
// facet box it overlaps in the point's cell. 0 without a cutter.
double facetModelCheckGridReach(const FacetModel* model, double length, double angle);

}  // namespace kx
