// Third stage of a contour offset: the trimming walk that copies a raw offset from crossing to
// crossing, leaving its loops out, and the start-circle cut applied when every crossing was rejected.
#pragma once

#include "geom/intersect2d.h"
#include "region/contour_crossing.h"

namespace kx {

// Where the walk writes: the pass's work area and a flag the walk sets when the attempt failed.
struct TrimWorkArea {
  Segment2D* segments;
  int capacity;
  bool* passFailed;
};

// Walking directions: leave a crossing along its first or its second segment.
constexpr int kWalkAlongFirst = 1;
constexpr int kWalkAlongSecond = 2;

// Moves the first accepted record to index 0 and walks from it. The number of segments written
// into the work area, or -1 (nothing survives: no accepted record, or the walk failed).
int contourTrimAtCrossings(ContourCrossing* records, int k, const Segment2D* offset, int cnt, const TrimWorkArea& work);

// The walk from record 0 (accepted) back to it. Segments written, or -1. A piece that fails sets the
// pass-failed flag (a late failure keeps the pieces when they hold more than two thirds of the offset);
// a walk that outgrows the work area sets it too and gives -1.
int crossingWalk(ContourCrossing* records, int k, const Segment2D* offset, int cnt, const TrimWorkArea& work);

// Copies the offset from record `from` in direction dir up to the next crossing into dst (room for
// capacity segments) and writes the count. Index of the crossing reached; -1 when the piece breaks
// or runs backwards; -2 when it would not fit.
int crossingWalkPiece(const Segment2D* offset, int cnt, int dir, const ContourCrossing* records, int k, int from,
                      Segment2D* dst, int capacity, int* count);

// Index of the next crossing the walk meets from record `from` in direction dir, or -1.
int crossingWalkNext(const Segment2D* offset, int cnt, int dir, const ContourCrossing* records, int k, int from);

// Makes the offset start at its last crossing with the circle of radius d around p0; the new count
// (unchanged when the circle meets nothing or memory is short).
int contourCutAtStartCircle(const double* p0, Segment2D* offset, int cnt, double d);

// Empties the list and records every point where the offset crosses the circle (segA 1-based);
// a record that cannot be stored is dropped. The number of records.
int contourCircleCrossings(const Segment2D* offset, int cnt, const Circle2D& circle, CrossingList* list);

}  // namespace kx
