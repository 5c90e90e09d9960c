// Named constants and tolerances shared by the geometry and the cycle layer. A value that means
// something else (a feed, a weight, a print threshold) stays local with its own name and reason.
#pragma once

namespace kx {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;
// Radians per degree and degrees per radian.
inline constexpr double kDegToRad = kPi / 180.0;
inline constexpr double kRadToDeg = 180.0 / kPi;

// General geometric tolerance (model units): coordinates, lengths and segment ends closer than this
// count as equal. Far above the rounding of coordinates of a few metres, far below machining accuracy.
inline constexpr double kGeomTol = 1e-5;

// Angles in radians (turns, tilts) and the sines of angles between unit directions (their cross
// product, the plan components of a unit axis) below this count as zero. Equal to kGeomTol in value,
// but a dimensionless measure: it does not scale with the model's units.
inline constexpr double kAngleTol = 1e-5;

// Parameters of path point lists and splines closer than this count as equal: a position along a
// curve's own parametrisation, not necessarily a length.
inline constexpr double kParamTol = 1e-5;

// A vector (a difference of points, a surface derivative) shorter than this is not normalised: its
// direction would be rounding noise. The general geometric tolerance, named for what it guards.
inline constexpr double kMinNormalizable = kGeomTol;

// A direction (tool axis, frame axis) shorter than this has no usable orientation; it is an error
// or a fallback, never normalised.
inline constexpr double kMinAxisLength = 1e-8;

// A frame (three axes) whose 3x3 determinant is below this in magnitude has dependent axes and no
// inverse. Frames hold unit axes, so the value bounds the volume they span.
inline constexpr double kMinFrameDeterminant = 1e-12;

}  // namespace kx
