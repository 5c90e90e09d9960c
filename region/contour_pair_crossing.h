// Where one segment contour crosses or touches another, as crossing records ordered along the first.
#pragma once

#include "region/contour_crossing.h"

namespace kx {

// More crossings than the capacity holds: the caller grows its array and calls again.
inline constexpr int kContourCrossingsOverflow = -2;

// Writes a record for every point where contour A (nA segments) crosses or touches contour B:
// segA and segB 1-based, t on the A segment, state 1, ordered by crossingCompare. At most capacity
// records are written. The count; kContourNoMemory when the pair marks cannot be allocated;
// kContourCrossingsOverflow when more records exist than the capacity holds.
int contourCrossings(const Segment2D* A, int nA, const Segment2D* B, int nB, ContourCrossing* records, int capacity);

}  // namespace kx
