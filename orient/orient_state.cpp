#include "orient/orient_state.h"

namespace kx {

OrientState& orientState() {
  static OrientState s;
  return s;
}

void resetOrientState() { orientState() = OrientState{}; }

void setToolCollCheck(std::int32_t mode) { orientState().toolCollCheck = mode; }
std::int32_t toolCollCheck() { return orientState().toolCollCheck; }

}  // namespace kx
