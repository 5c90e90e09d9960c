// A machine module for the tests of the machine-position limit: a position is reachable when the axis
// leans at most 0.3 from vertical and the point lies below z = 1000.
#include <cmath>
#include <type_traits>

#include "orient/orient_state.h"

extern "C" int kxMachinePositionValid(const double* point, const double* axis, double /*toolLength*/, void* /*work*/) {
  static_assert(std::is_same_v<decltype(&kxMachinePositionValid), kx::KxMachinePositionValidFn>);
  return std::acos(std::fmin(1.0, axis[2])) <= 0.3 && point[2] < 1000.0 ? 1 : 0;
}
