#include "orient/orient_state.h"

namespace kx {

OrientState& orientState() {
  static OrientState s;
  return s;
}

void resetOrientState() { orientState() = OrientState{}; }

void setToolCollCheck(std::int32_t mode) { orientState().toolCollCheck = mode; }
std::int32_t toolCollCheck() { return orientState().toolCollCheck; }

void setMachineModuleHandle(platform::LibraryHandle handle) {
  MachineModule& m = orientState().machine;
  m.handle = handle;
  m.entry = handle
                ? reinterpret_cast<KxMachinePositionValidFn>(platform::librarySymbol(handle, kMachinePositionValidName))
                : nullptr;
}

}  // namespace kx
