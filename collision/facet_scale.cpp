#include "collision/facet_scale.h"

namespace kx {

namespace {

// Written on the host's thread by the definition-mode parameter step; read by the facet loaders,
// which may run in parallel loops: read-only by then.
struct FacetScaleState {
  double factors[3] = {1.0, 1.0, 1.0};
};

FacetScaleState& state() {
  static FacetScaleState s;
  return s;
}

}  // namespace

void facetScaleSet(double x, double y, double z) {
  FacetScaleState& s = state();
  s.factors[0] = x;
  s.factors[1] = y;
  s.factors[2] = z;
}

void facetScaleGet(double out[3]) {
  const FacetScaleState& s = state();
  for (int i = 0; i < 3; ++i) out[i] = s.factors[i];
}

}  // namespace kx
