// Setting the process-wide frames and the mirror transform from a run's job variables and keywords.
#pragma once

#include "cycle/cycle_record.h"

namespace kx {

// Definition mode: the polyCs frame, then the NC frame (frameCs) and the tool frame (toolCs) from the
// record's parameters, and updateFrameMatrices. 1, or -1 when a frame is singular or not finite (sent
// as an error record; the run goes on with the identity polyCs frame and frames not valid).
int setFramesFromDefinition(CycleRecord* cycle);

// Creates the mirror transform when a component of "*MIRROR_ORI" or "*JL_MIRROR_ORI" reaches 1e-5:
// 1, else 0 and no transform.
int setupMirrorFromParameters();

}  // namespace kx
