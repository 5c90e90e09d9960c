// The macro builder: the approach (start) or retract (end) macro of a path end, built outward from the
// path point by the generator of the settings' macro kind, and the finishing steps shared by all kinds.
#pragma once

#include <cstdint>

#include "geom/path_list.h"
#include "macro/macro_path.h"
#include "settings/run_settings.h"

namespace kx {

// The macro of a path end, or null. mode 1 start macro, 2 end macro; p1 the path end point, p2 its
// neighbour on the path; side the path's side sign (negated here for a start macro); path and index
// locate p1 for the path-following kinds (kind 13 with the shifted loop ramp makes the pass start where
// its ramp ends); target a direction or a point depending on the kind (or null).
// Kind 7 at the start writes start kind 0 and start length := height into `settings`, kind 12 at the end
// without a target writes end kind 0. Null: the kind builds nothing for the mode, a dimension is at most
// 1e-5, the generator added no point, or memory ran out (nothing is left allocated then).
// Decided here where the rules leave it open: an arc kind other than 1 with a step of 0 or less, or so
// small that the place count leaves the i32 range, gives null; kind 25 without a target gives null.
// The caller owns the result (macroPathFree).
MacroPath* macroBuild(std::int32_t mode, const double* p1, const double* p2, MacroSettings& settings, std::int32_t side,
                      PathPointList* path, std::int32_t index, const double* target);

// position += lift x direction when the direction has a component of at least 1e-5.
void macroShiftAlongDirection(const MacroPath* path, double* position);
// Appends last point + offset (and a copy of the last axis) while a place remains: 1, else 0.
int macroAppendOffsetPoint(MacroPath* path, const double* offset);
// Appends point 0 + e x lead direction, brought to the last point's level along the direction: 1, or 0
// without a free place.
int macroExtendAlongLead(MacroPath* path, double length);
// Raises point i by h (s_i / L)^2 with the process-wide rise height h, s_i the plan length from point 0
// and L the total; then the rise height is 0. Nothing while h or L is below 1e-5.
void macroRiseParabolic(MacroPath* path);

}  // namespace kx
