// The order and the finish of the fillet paths: every curve reversed, the levels in inverted order,
// a start and an end lead path climbing away from the first and the last cut along the tool axis,
// and every path point's tool axis from the tilt and the side angle. Paths are emitted from the
// last entry to the first: the start lead path is the last entry, the end lead path the first.
#pragma once

#include "geom/curve_list.h"

namespace kx {

struct Plane;

// Every entry reversed and parameterised by chord length again.
void curveListReverseEach(CurveList* list);
// The pairs of consecutive entries (the levels) in inverted order; each pair keeps its inner order,
// and the value, key and second value of an entry move with it.
void curveListInvertPairs(CurveList* list);

// The order and direction of the levels: conventional milling (climb 0) reverses every curve, and so
// does a profile on the negative side (side < 0; both together cancel out); invertStep != 0 inverts the
// order of the levels. The tilt direction: -1 for conventional milling, else 1.
int levelsSetOrder(CurveList* levels, int climb, int side, int invertStep);

// Start lead of *MACRO_SLEN and *MACRO_SHEIGHT: without entry passes a new last entry built from a
// copy of the last one; with entry passes (*ENTRY_PATH_CT > 0) the last entry itself becomes it.
// Nothing is added for a length below 1e-5, a last entry without axes or a point that cannot be placed
// at the lead's length. 1; -1 when memory runs out (the paths then as they were, an entry changed in
// place restored when that could be done).
int pathsAddStartLead(CurveList* paths);
// End lead of *MACRO_ELEN and *MACRO_EHEIGHT, inserted at index 0 with value 0.0 and key 0 (with or
// without entry passes); nothing is added in the cases above. 1; -1 when memory runs out (nothing added).
int pathsAddEndLead(CurveList* paths);

// Every axis projected onto the plane x = 0, rotated about X = (side, 0, 0) by direction x tilt and
// turned toward X by sideAngle (radians). side 0 (no readable profile) gives no X: the axes are only
// projected. Always 1.
int pathsSetToolAxes(CurveList* paths, double tilt, double sideAngle, int side, int direction);

// A complete run's axes: as pathsSetToolAxes for the paths nearer the hub's level plane than the shroud's; a path
// nearer the shroud's (by its points' mean) turns toward -X instead, away from the shroud, with the same tilt about
// X, as if mirrored between the platforms. Always 1.
int pathsSetToolAxesBetween(CurveList* paths, double tilt, double sideAngle, int side, int direction,
                            const Plane& hubLevel, const Plane& shroudLevel);

}  // namespace kx
