// Debug switches of the free-form corridor fitter. Process-wide and all 0: nothing in the module sets
// them (tests may, before a fit runs). A fit only reads them; with a switch on its polylines go to
// `fitterDumpHook`, which writes nothing in this system.
#pragma once

#include <cstdint>

namespace kx {

struct FreeFormDebugSwitches {
  std::int32_t stageDumps = 0;            // the driver's and the stages' polyline dumps, old dumps deleted first
  std::int32_t resultMarker = 0;          // "allbnds_ok.bnd" or "allbnds_fail.bnd" at the end of a fit
  std::int32_t iterationDumps = 0;        // the weight iteration's pieces and the polyline check's input
  std::int32_t loopDumps[3] = {0, 0, 0};  // the merge loop's dumps; the third also writes the sample logs
};
FreeFormDebugSwitches& freeFormDebugSwitches();

// Where the dumps would go and how they are labelled.
inline constexpr const char* kFreeFormDumpDir = "./out";
inline constexpr const char* kFreeFormDumpLayer = "KARVELO_FREEQUAP";
inline constexpr std::int32_t kFreeFormDumpColour = 1;

}  // namespace kx
