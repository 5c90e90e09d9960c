// The ramps that run along the pass itself (start macros of kinds 8, 28 and 13): the tool descends at
// the ramp angle while it follows the pass, back and forth where the pass is too short, and arrives on
// the pass at its start. Every ramp takes the lift handover as its lift and clears it.
#pragma once

#include "geom/path_list.h"
#include "macro/macro_path.h"

namespace kx {

// Most points a ramp collects; a longer ramp (a long ramp over a very short pass) is refused.
inline constexpr int kMacroRampMaxPoints = 1000000;

// Kind 8: from the pass point index out along the pass (up to the next link point, skipping removed
// points, stopping at a gap) for half the ramp length H / tan(a), and back; point 0 is the return to
// the pass point at the base height (the lowest z met going out), the last point the ramp's start, H
// above it. a = pi/2 is a plunge: the pass point and the point H above it. Null: no pass, an index
// outside it or the last before the link, a or H below 1e-5 in size, a gap right after the index, a
// walk of no length, more than kMacroRampMaxPoints points (with a message), or no memory. With the segment limit set
// the result is macroRampLimited's.
MacroPath* macroRampAlongPath(const PathPointList* pass, int index, double rampAngle, double height);
// Kind 28: as kind 8 on a pass with tool axes, through link points, with 3D lengths going out; every
// point is its pass point moved along its own tool axis by max(0, H - s tan(a)), and the record keeps the
// axes. Null also for a pass without axes.
MacroPath* macroRampAlongPathAxes(const PathPointList* pass, int index, double rampAngle, double height);
// A ramp one way only, from `from` toward `to`, rising by tan(a) per plan length up to H; the walk
// stops at the first point at which the walked stretch passes the limit (decided here: that point is
// kept where it lies on the pass, not moved back onto its segment at the limit) and runs back and forth
// over what it collected. Point 0 is the anchor. Kind 28
// with axes (the points moved along their axes), else kind 8.
MacroPath* macroRampLimited(const PathPointList* pass, int from, int to, double rampAngle, double height, double limit,
                            bool withAxes);
// Kind 13: the ramp winds down around a closed pass, H above it at its start and on it at the pass
// end (point 0). A pass whose ends lie more than 0.1 apart gets kind 8 from index 0. With the shifted
// switch on, macroLoopRampShifted. Null: no pass or fewer than 2 points, a or H below 1e-5 in size, a
// ramp or a loop of no length, too many points, or no memory.
MacroPath* macroLoopRamp(PathPointList* pass, double rampAngle, double height);
// Kind 13 walked from the pass's first point (later laps from its second) for the ramp length; the
// pass is changed: the ramp's last point is inserted and the pass starts there. Point 0 is that point
// at the base height (the lowest z met). Fewer than 3 points or an open pass: kind 8 from index 0.
MacroPath* macroLoopRampShifted(PathPointList* pass, double rampAngle, double height);

}  // namespace kx
