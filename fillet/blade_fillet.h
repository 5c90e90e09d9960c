// The fillet computation. Not built yet: it computes no path.
#pragma once

namespace kx {

struct FiveAxisSettings;  // the run settings of the cycle layer, passed through unread here
struct FacetModel;

// 1 success; -1 failed set-up or the part model loader's code; -2 holder collision or a stop the host
// asked for (paths built before are still emitted). Without paths to build, only the stop is looked at.
int bladeFilletCompute(FiveAxisSettings* settings, FacetModel* partModel);

}  // namespace kx
