// The helical plunge (kind 6) and the full circle that macro execution tests for the helix.
#pragma once

#include <cstdint>

#include "macro/macro_path.h"
#include "settings/run_settings.h"

namespace kx {

// Most points a helix or circle record holds.
inline constexpr std::int32_t kMacroHelixPlaces = 10000;

// Helical plunge about the vertical through p (start macro, kind 6): p, p + (R, 0, 0), then chords of
// the angular step rising by tan(inclination) times their length up to p.z + height (plus the helix
// height offset), turning counter-clockwise from +z for helix direction 1 and clockwise otherwise, and
// the point on the axis at the last height. Takes the lift handover as its lift and clears it. Null
// when the inclination or the height is below 1e-5 in size, or memory runs out; when the helix needs
// more than 10000 points, the module's message says so and the result is null.
MacroPath* macroHelixBuild(const double* p, double radius, double step, double inclination, std::int32_t helixDirection,
                           double height);
// The circle of the settings' radius about the centre, one point per angular step counter-clockwise
// from centre + (R, 0, 0), not closed (kind 6, circular arc). Null when radius or step is below 1e-5 in
// size, when it needs more than 10000 points, or when memory runs out.
MacroPath* macroCircleBuild(const double* centre, const MacroSettings& settings);

}  // namespace kx
