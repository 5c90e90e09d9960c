// Walks along a pass for the ramp and trace macros: appending, cutting and looking up points by
// accumulated plan length (the distance in x and y), with their tool axes and attributes.
#pragma once

#include "geom/path_list.h"

namespace kx {

// Appends points count-2 .. 0 of the list (with axes), each at s += the plan distance to the point after
// it: the list's way back. 1, or -1 when an insertion fails.
int pathAppendReverse(PathPointList* list, double* s);
// Cuts the list at parameter s: the first point whose parameter exceeds s moves to the position at s
// on its segment (to the segment start when that segment is shorter than 1e-5 in plan), takes the
// parameter s and becomes the last point. Nothing when no parameter exceeds s.
void pathTruncateAtLength(PathPointList* list, double s);
// The point at plan length s measured from the list's end backward (FromEnd) or from its start
// forward (FromStart), s taken modulo the total plan length. 1, or 0 when the total is below 1e-5 or s
// is not finite.
int pathPointAtLengthFromEnd(const PathPointList* list, double s, double* out);
int pathPointAtLengthFromStart(const PathPointList* list, double s, double* out);
// a + (b - a) d / |b - a|: 1, or 0 when |b - a| < 1e-5 or d < 0.
int segmentPointAtDistance(const double* a, const double* b, double d, double* out);
// Turns the unit axis toward the unit axis `next` by the angle between them times d / |b - a|: 1, or 0
// (axis unchanged) when |b - a| < 1e-5 or d < 0.
int axisTurnAlongSegment(const double* a, const double* b, double d, const double* next, double* axis);
// Appends pass points from .. to (with axes and attributes), skipping a point within 1e-5 in plan of
// the last point of the list; parameters continue the list's accumulated plan length. 1, or -1 when an
// insertion fails or the range lies outside the pass.
int pathAppendRange(PathPointList* list, const PathPointList* pass, int from, int to);
// The point at plan length s back from the list's end, over segments of at least 1e-5 in plan: the
// index of the segment's first point, or -1 when s lies beyond the list's start.
int pathPointBackAtLength(const PathPointList* list, double s, double* out);
// Plan length of the segments neither of whose end points is a gap.
double pathPlanLengthNoGaps(const PathPointList* list);

// Appends point i of src (with its axis, flag and attribute) to the list at parameter s: the new index,
// or -1 when the insertion fails. src may be the list itself.
int pathAppendPoint(PathPointList* list, const PathPointList* src, int i, double s);
}  // namespace kx
