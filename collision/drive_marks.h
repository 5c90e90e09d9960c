// Marks the tool-position drive leaves on its output in the contact and hold variants: refined points
// lifted to their neighbours, steep moves and short runs broken into gaps, and the hold kind resolved.
#pragma once

#include "geom/path_list.h"

namespace kx {

// The plan length of the run of points starting at `from` and stepping by direction (+1 or -1) while the
// points are neither gaps nor kind 5; *last is the run's last index (from - direction for an empty run).
double runPlanLengthTo(const PathPointList* list, int from, int direction, int* last);

// The next run of consecutive points that are not gaps, at or after `from`: 1 with its first and last
// index, 0 when there is none.
int nextUsableRun(const PathPointList* list, int from, int* first, int* last);

// A point about to be placed between points i - 1 and i: when it lies more than radius + 1e-5 below the
// height interpolated in plan between them (the height of the one that is not a gap when the other is)
// and the run of usable points ending at i - 1, or else the one starting at i, is at least 0.1 x radius
// long in plan, position[2] takes that height: 1. Else 0 (also when both are gaps or the segment is
// shorter than 1e-5 in plan).
int boundaryContactHeight(const PathPointList* list, int i, double* position, double radius);

// A move steeper than 87 degrees downwards breaks the run before it (or else the one after it) into
// gaps when that run is at least 0.4 x radius long in plan and does not reach the list's end; then
// shortRunGapMarking with that length.
void steepMoveMarking(PathPointList* list, double radius);

// Runs of usable points whose parameter span is below 0.2 x length become gaps when the move into them
// or out of them is not steeply descending.
void shortRunGapMarking(PathPointList* list, double length);

// Kind-12 points between gaps or other kind-12 points become gaps; one beside a normal point higher by
// more than ten times their plan distance becomes normal; every other kind-12 point a gap.
void holdKindCleanup(PathPointList* list);

}  // namespace kx
