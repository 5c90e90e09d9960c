// Process-wide switches of the corridor fitters. Written on the host's thread only: keepStartFlag by
// freeLineFitSetKeepStart (the head avoidance clears it before each avoidance run and sets it for a
// section whose start orientation is fixed), constantFitDisabled by nothing but tests. A fit reads them at
// its entry; they are not synchronised, so no fit may run while another thread changes them.
#pragma once

#include <cstdint>

namespace kx {

struct CorridorFitState {
  std::int32_t keepStartFlag = 0;        // non-zero: value[0] is a fixed start, no constant or line result
  std::int32_t constantFitDisabled = 0;  // non-zero: the constant fit is off (nothing in a run sets it)
};
CorridorFitState& corridorFitState();
// Tests only: back to the defaults.
void resetCorridorFitState();

}  // namespace kx
