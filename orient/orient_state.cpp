/*
 * Keeps one function-local static OrientState for the process, with small setters that write into
 * it; resetOrientState replaces the whole state with a default-constructed one.
 */
#include "orient/orient_state.h"

namespace kx {

OrientState& orientState() {
  static OrientState s;
  return s;
}

void resetOrientState() { orientState() = OrientState{}; }

void setToolCollCheck(std::int32_t mode) { orientState().toolCollCheck = mode; }
std::int32_t toolCollCheck() { return orientState().toolCollCheck; }

void setAnglePositionTesting(std::int32_t on) { orientState().angleFit.positionTesting = on; }
void setAngleGeometryWindows(std::int32_t on) { orientState().angleFit.geometryWindows = on; }
void setFreeFormFit(std::int32_t on) { orientState().angleFit.freeFormFit = on; }
void setFreeFormFitter(FreeFormCorridorFitFn fitter) { orientState().angleFit.freeFormFitter = fitter; }

void setMachineModuleHandle(platform::LibraryHandle handle) {
  MachineModule& m = orientState().machine;
  m.handle = handle;
  // The entry is looked up once, here; a null handle clears both fields, so machinePositionValid
  // then answers -1.
  m.entry = handle
                ? reinterpret_cast<KxMachinePositionValidFn>(platform::librarySymbol(handle, kMachinePositionValidName))
                : nullptr;
}

}  // namespace kx
