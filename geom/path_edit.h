// Edits of a PathPointList along its parameter: the height filter, one interpolated point
// at a parameter, densifying (with or without turning the tool axes) and the point and axis
// at a parameter. Interpolated points get code 1 and flag 1.
#pragma once

#include "geom/path_list.h"

namespace kx {

// Mode 2: heights never fall along a run, and everything after the first gap that follows a
// live point becomes a gap. Mode 3: isolated points, rising stretches and remnants shorter
// than 1.0 become gaps. Other modes change nothing.
void pathListFilterByHeight(PathPointList* list, int mode);

// Results of the edits below.
inline constexpr int kPathEditDone = 1;     // a point was interpolated; the list densified
inline constexpr int kPathEditNothing = 0;  // a point exists within tol; a step too small to densify by
inline constexpr int kPathEditFailed = -1;

// kPathEditDone: a point was interpolated at t; kPathEditNothing: an existing point lies within
// tol of t; kPathEditFailed: fewer than two points, t outside the list, a degenerate segment or a
// failed insertion.
// Sets the last-insert index (the new or existing point's index, or -1).
int pathListInsertAtParam(PathPointList* list, double t, double tol);
// The last-insert index of this thread's latest pathListInsertAtParam; -1 before any.
int pathListLastInsertIndex();

// Recomputes the parameters by chord length, then inserts interpolated points so that no
// segment without a gap end is longer than step. kPathEditNothing: |step| < 1e-5;
// kPathEditDone; kPathEditFailed: an insertion failed (the points inserted before it stay).
int pathListDensify(PathPointList* list, double step);
// As pathListDensify, turning the tool axis of each new point between its neighbours' axes.
int pathListDensifyWithAxes(PathPointList* list, double step);

// Point and tool axis at t: kPathEditDone, or kPathEditFailed for a list without axes or t outside it.
int pathListAxisAtParam(const PathPointList* list, double t, double* outPoint, double* outAxis);
// The axis at t on the segment that starts at point i (the index pathListPointAtParam gives), turned
// from point i's axis toward the next one's; point i's own axis on the last point. List with axes.
void pathListAxisOnSegment(const PathPointList* list, int i, double t, double* outAxis);

}  // namespace kx
