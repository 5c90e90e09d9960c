// The machine-position limit: asks an outside machine module whether a position is reachable and tilts
// the axis toward vertical until it is. No run loads such a module.
#pragma once

namespace kx {

// 1 valid (possibly after a tilt), 0 not even vertical, negative: the query failed (-1 no module). Until
// the module query is built: -1, axis unchanged.
int machinePositionLimitTilt(const double p[3], double axis[3], double toolLength);

}  // namespace kx
