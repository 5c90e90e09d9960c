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

// Results of the walk in place of a count or an index.
inline constexpr int kTrimNothing = -1;      // nothing survives: no accepted record, or the walk failed
inline constexpr int kWalkPieceBroken = -1;  // the piece breaks or runs backwards
inline constexpr int kWalkPieceNoRoom = -2;  // the piece would not fit
inline constexpr int kWalkNoNext = -1;       // no further crossing

// Moves the first accepted record to index 0 and walks from it. The number of segments written
// into the work area, or kTrimNothing.
int contourTrimAtCrossings(ContourCrossing* records, int k, const Segment2D* offset, int cnt, const TrimWorkArea& work);

// The walk from record 0 (accepted) back to it. Segments written, or kTrimNothing. A piece that fails sets the
// pass-failed flag (a late failure keeps the pieces when they hold more than two thirds of the offset);
// a walk that outgrows the work area sets it too and gives kTrimNothing.
int crossingWalk(ContourCrossing* records, int k, const Segment2D* offset, int cnt, const TrimWorkArea& work);

// Copies the offset from record `from` in direction dir up to the next crossing into dst (room for
// capacity segments) and writes the count. Index of the crossing reached, kWalkPieceBroken or
// kWalkPieceNoRoom.
int crossingWalkPiece(const Segment2D* offset, int cnt, int dir, const ContourCrossing* records, int k, int from,
                      Segment2D* dst, int capacity, int* count);

// Index of the next crossing the walk meets from record `from` in direction dir, or kWalkNoNext.
int crossingWalkNext(const Segment2D* offset, int cnt, int dir, const ContourCrossing* records, int k, int from);

// Makes the offset start at its last crossing with the circle of radius d around p0; the new count
// (unchanged when the circle meets nothing or memory is short).
int contourCutAtStartCircle(const double* p0, Segment2D* offset, int cnt, double d);

// Empties the list and records every point where the offset crosses the circle (segA 1-based);
// a record that cannot be stored is dropped. The number of records.
int contourCircleCrossings(const Segment2D* offset, int cnt, const Circle2D& circle, CrossingList* list);

}  // namespace kx
