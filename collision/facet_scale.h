// Scale factors applied to polyhedron vertices as the facet loaders read them.
#pragma once

namespace kx {

// Stores the three factors (x, y, z); 1, 1, 1 until a run sets them.
void facetScaleSet(double x, double y, double z);
// The stored factors.
void facetScaleGet(double out[3]);

}  // namespace kx
