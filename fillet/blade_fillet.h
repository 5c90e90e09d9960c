// The fillet computation: the driver's set-up of platforms, part, tool assembly and blade, the fillet
// levels and the closed paths made from them with their edge crossings; the paths are not emitted yet.
#pragma once

namespace kx {

struct FiveAxisSettings;
struct FacetModel;

// 1 success; -1 failed set-up or the part model loader's code; -2 holder collision or a stop the host
// asked for (paths built before are still emitted). Every exit frees the run state, the part model's
// facets and the height grid (the settings' pointer is null afterwards).
int bladeFilletCompute(FiveAxisSettings* settings, FacetModel* partModel);

// The steps after the levels, on the run state: one closed path per level; edge curves from the levels
// when none were given, and their working copies; with *RVT7_IPOL the boundary-surface axes, else (or
// where those cannot be built) every path started at an edge with its axes set at the edges when there
// are working edges; section parameters in step. side: the profile's side of the blade. 1; -1 when memory
// runs out.
int bladeFilletPathsAndEdges(const FiveAxisSettings* settings, int side);

}  // namespace kx
