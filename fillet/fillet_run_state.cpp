/*
 * Keeps the run's objects in one function-local static and frees them: first the part model's
 * facet data, then each member of the state in a fixed order, and last the tool-assembly model.
 */
#include "fillet/fillet_run_state.h"

#include "collision/tool_assembly.h"

namespace kx {

void OwnFacetModelDeleter::operator()(FacetModel* m) const {
  // The facet data goes before the record that holds it.
  facetModelFreeData(m);
  facetModelRelease(m);
}

FilletRunState& filletRunState() {
  static FilletRunState s;
  return s;
}

void bladeFilletFreeState(FacetModel* partModel) {
  facetModelFreeData(partModel);
  FilletRunState& s = filletRunState();
  s.hubPlatform.reset();
  s.shroudPlatform.reset();
  s.bladeModel.reset();
  s.bladeModelLocal.reset();
  s.contactModel.reset();
  s.platformFacetModel.reset();
  s.offsetCurves.reset();
  s.paths.reset();
  s.workEdges.reset();
  s.edgeCurves.reset();
  s.autoEdges.reset();
  s.bladeBuckets.reset();
  s.contactGuide.reset();
  s.levelPlanes.reset();
  s.edgeLays.reset();
  toolAssemblyFree();
}

}  // namespace kx
