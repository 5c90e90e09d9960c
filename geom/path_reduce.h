// Path point reduction: marks as removable (kind 3) the points of a PathPointList that can be
// left out without the path leaving its points by more than a deviation limit and without
// segments longer than a length limit. Shortest segments first, through a sorted index of
// segment lengths. Nothing is removed here; pathListDropRemoved does that afterwards.
#pragma once

#include <cstdint>
#include <memory>

#include "geom/path_list.h"

namespace kx {

struct SegmentLengthEntry {
  double length;
  std::int32_t i0, i1;  // the segment's two point indices
};

// One per window of the reduction, owned by it while it runs.
struct SegmentLengthIndex {
  std::int32_t capacity = 0;
  std::int32_t count = 0;
  std::unique_ptr<SegmentLengthEntry[]> entries;  // ascending by length
};

// Clears every kind-3 mark, then reduces windows of at most 10,001 points that share their
// boundary point. Points that were protected (kind 11) before stay protected.
void pathListReducePoints(PathPointList* list, double lengthLimit, double deviationLimit);
// One window: only points first..last are marked.
void pathListReduceWindow(PathPointList* list, double lengthLimit, double deviationLimit, int first, int last);
// Largest distance of the points strictly between i0 and i1 from the line through them;
// 0.0 when the two are closer than 1e-5; 100000.0 when a point between lies more than
// 60 degrees off the chord, seen from i0.
double pathListChordDeviation(int i0, const PathPointList* list, int i1);

// Entries for the segments (i - 1, i), i = first + 1..last, whose ends are both of kind 0 or
// 1, sorted by length and then by point index. Null for an empty list or on allocation failure.
SegmentLengthIndex* segmentLengthIndexBuild(const PathPointList* list, int first, int last);
// Position of the entry (i0, i1) looked up under its length, or kLengthEntryNotFound.
inline constexpr int kLengthEntryNotFound = -1;
int segmentLengthIndexFind(const SegmentLengthIndex* index, double length, int i0, int i1);
// First entry longer than length (never 0 with three entries or more; count - 1 with fewer);
// count when length exceeds the last entry.
int segmentLengthIndexLowerBound(const SegmentLengthIndex* index, double length);
// Removes the entry at `from` and places `entry` before position `to` (a lower bound taken
// before the removal). An entry shorter than the one it replaces goes to its sorted place.
void segmentLengthIndexReplace(SegmentLengthIndex* index, int from, int to, const SegmentLengthEntry& entry);
// True when the entries are in ascending order of length.
bool segmentLengthIndexIsSorted(const SegmentLengthIndex* index);
void segmentLengthIndexFree(SegmentLengthIndex* index);
struct SegmentLengthIndexDeleter {
  void operator()(SegmentLengthIndex* index) const { segmentLengthIndexFree(index); }
};
using SegmentLengthIndexPtr = std::unique_ptr<SegmentLengthIndex, SegmentLengthIndexDeleter>;

}  // namespace kx
