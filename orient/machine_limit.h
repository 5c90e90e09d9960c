// The machine-position limit: asks an outside machine module whether a position (point and tool axis)
// can be reached and, when it cannot, tilts the axis toward vertical until it can. The module handle
// is set by tests only (OrientState::machine); without it the limit answers -1 and changes nothing.
#pragma once

namespace kx {

// The module's answer for the point and axis mapped into the NC frame (point + the origin offset, the
// unit axis): 1 valid, 0 not; -1 no module or no entry; -2 the mapped axis has no length.
int machinePositionValid(const double p[3], const double axis[3], double toolLength);

// 1 when the position is valid, possibly after tilting the axis toward vertical in its own azimuth (the
// largest valid tilt, to within 0.001); 0 when even the vertical is not valid or the axis has no XY
// direction (axis unchanged); a negative code of the query (axis unchanged).
int machinePositionLimitTilt(const double p[3], double axis[3], double toolLength);

}  // namespace kx
