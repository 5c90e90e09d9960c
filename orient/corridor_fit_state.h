// Process-wide switches of the corridor fitters. Written on the host's thread only: constantFitDisabled by
// nothing but tests (a kept start comes with each fit's call). The length fit's
// switches are set by nothing on the classic fitter's path: the free-form fitter sets the preset start
// sequence around its own value fit (corridorMinLengthFitSetPreset / ClearPreset) and clears the dump
// switch after it. A fit reads them at its entry; they are not synchronised, so no fit may run while
// another thread changes them.
#pragma once

#include <cstdint>

namespace kx {

struct CorridorFitState {
  std::int32_t constantFitDisabled = 0;  // non-zero: the constant fit is off (nothing in a run sets it)
  // The length fit of the spline stage (orient/corridor_spline.h):
  std::int16_t lengthFitCentring = 0;       // non-zero: dense solve with a centring term (O(n^2))
  std::int32_t lengthFitSkipBisection = 0;  // non-zero: start from the midline, no bisection fit
  // Non-null: the working sequence of the length fit (n values, written in place; the setter's owner
  // keeps it alive and releases it).
  double* lengthFitPreset = nullptr;
  std::int32_t lengthFitDump = 0;  // non-zero: the length fit hands its stages to fitterDumpHook
};
CorridorFitState& corridorFitState();
// Tests only: back to the defaults.
void resetCorridorFitState();

// The preset start sequence of the length fit: set around a fit that is to start from it, cleared after.
void corridorMinLengthFitSetPreset(double* sequence);
void corridorMinLengthFitClearPreset();

}  // namespace kx
