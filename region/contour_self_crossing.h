// Second stage of a contour offset: the self-crossings of a raw offset, each found once, and
// their validation (accepted where the trimmed offset may pass, rejected inside a loop).
#pragma once

#include "geom/intersect2d.h"
#include "region/contour_crossing.h"
#include "region/contour_raw_offset.h"
#include "region/segment_grid.h"
#include "region/segment_run_tree.h"

namespace kx {

// Empties the list and fills it with the self-crossings of the offset, sorted by crossingCompare.
// status is the result of contourRawOffset (kRawOffsetGap makes the touch test respect the gaps).
// The number of crossings, kContourNoMemory (the list then partly filled), or kContourNoList.
inline constexpr int kContourNoList = -1;  // no list to fill
int contourSelfCrossings(const Segment2D* offset, int count, CrossingList* list, int status);
// How the search prunes the pairs of segments it tests; every way finds the same crossings.
enum class CrossingSearch {
  kGrid,        // a uniform grid over the segment boxes (the chain index when the grid cannot be built)
  kChainIndex,  // the x-extent chain index
  kPlain,       // every pair
};
int contourSelfCrossingsWith(const Segment2D* offset, int count, CrossingList* list, int status, CrossingSearch search);

// Sets the state of records 0..k-1: 1 accepted, 0 rejected (an input segment enters the disc of
// radius just below d around the crossing, or the branches turn the wrong way there).
// inputTree (optional, built over the input) only narrows which input segments are tested.
void crossingsValidate(ContourCrossing* records, int k, const Segment2D* offset, int offsetCount,
                       const Segment2D* input, int n, double d, int side, const SegmentRunTree* inputTree = nullptr);

// 1 when some segment crosses the circle's boundary (a tangent or an end point on it does not count).
int circleEntersContour(const Circle2D& circle, const Segment2D* segments, int n);
// The same answer, testing only the segments the tree (over the same segments) finds near the circle.
int circleEntersContourNear(const Circle2D& circle, const Segment2D* segments, int n, const SegmentRunTree* tree);

// Segment tests that accept points slightly beyond a segment's ends (the end tolerance of the
// intersection routines) reach no further than this past the segment's box.
constexpr double kSegmentReachMargin = 0.01;

// Whether the branch on segB arrives from the side that keeps the crossing (for the offset side).
enum CrossingTurn : int {
  kTurnKeeps = 1,
  kTurnDrops = 2,
};
int crossingTurnTest(const ContourCrossing& record, const Segment2D* offset, int offsetCount, int side);

}  // namespace kx
