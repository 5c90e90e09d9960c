// The fillet computation: the driver's set-up of platforms, part, tool assembly and blade, and the
// fillet levels; the paths are not built yet.
#pragma once

namespace kx {

struct FiveAxisSettings;
struct FacetModel;

// 1 success; -1 failed set-up or the part model loader's code; -2 holder collision or a stop the host
// asked for (paths built before are still emitted). Every exit frees the run state, the part model's
// facets and the height grid (the settings' pointer is null afterwards).
int bladeFilletCompute(FiveAxisSettings* settings, FacetModel* partModel);

}  // namespace kx
