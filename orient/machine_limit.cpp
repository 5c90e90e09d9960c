#include "orient/machine_limit.h"

namespace kx {

int machinePositionLimitTilt(const double* /*p*/, double* /*axis*/, double /*toolLength*/) { return -1; }

}  // namespace kx
