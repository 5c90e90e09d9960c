// Crossing records of segment contours, their growable list and ordering, and the x-extent
// chain index that prunes the crossing searches (self-crossings of an offset, two contours).
#pragma once

#include <cstdint>
#include <memory>

#include "geom/containers.h"
#include "geom/segment2d.h"

namespace kx {

struct ContourCrossing {
  double x, y;
  double t;            // parameter on the first segment, along x (along y for a nearly vertical segment)
  std::int32_t segA;   // 1-based index of the first segment (the earlier one along the contour)
  std::int32_t segB;   // 1-based index of the second segment
  std::int32_t state;  // 0 rejected, 1 accepted, 2 visited by the trimming walk
};

// Results of the contour offset functions (contour_*.h). Most return a count or an index (>= 0) and a
// negative code in its place; the list operations below succeed with 1.
inline constexpr int kContourNoMemory = -1;    // memory ran out: no count
inline constexpr int kCrossingStored = 1;      // the record is in the list
inline constexpr int kCrossingNotStored = -1;  // the list could not grow, or the index is out of range
inline constexpr int kChainNoCandidate = -1;   // no segment from start on can meet the query

// Released with plainListFree.
struct CrossingList {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::unique_ptr<ContourCrossing[]> items;
};

// Null when the header or the records cannot be allocated; capacity at least 1.
CrossingList* crossingListCreate(int capacity);
// Append or insert at index (0..count) a copy of the record; the capacity doubles when full.
// kCrossingStored, or kCrossingNotStored with the list unchanged.
int crossingListAppend(CrossingList* list, const ContourCrossing& record);
int crossingListInsert(CrossingList* list, const ContourCrossing& record, int index);

// Strict order: segA ascending, then t ascending. Equal keys compare false both ways, so
// crossingSort (a stable sort) keeps them in insertion order.
bool crossingCompare(const ContourCrossing& a, const ContourCrossing& b);
void crossingSort(ContourCrossing* records, int count);

// Parameter of point (x, y) on a segment: along x, or along y when the x extent is below 1e-4.
double crossingParameter(const Segment2D& seg, double x, double y);

// --- chain index ---------------------------------------------------------------
// The contour is split at its largest x into at most two chains. Prefix and suffix x extrema
// along each chain let a search skip runs of segments that lie wholly left or right of a query.

constexpr int kChainIndexMaxChains = 30;

struct ChainEntry {
  std::int32_t used;
  std::int32_t first, last;  // segment indices (0-based, inclusive)
  std::int32_t direction;    // +1 the chain up to the largest x, -1 the chain after it
  double low, high;          // x extent of the whole contour
};

struct ChainIndex {
  std::int32_t segmentCount = 0;
  std::int32_t chainCount = 0;
  std::int32_t axis = 0;  // 0: x
  ChainEntry chains[kChainIndexMaxChains] = {};
  std::unique_ptr<double[]> prefix;  // per segment {min, max} from the chain's first segment to this one
  std::unique_ptr<double[]> suffix;  // per segment {min, max} from this segment to the chain's last
};

// Null for n < 1 or when memory is short (the searches then run without pruning).
ChainIndex* chainIndexCreate(const Segment2D* segments, int n);
void chainIndexFree(ChainIndex* index);
// First index >= start that may meet q, or kChainNoCandidate when none can; start itself when the chain holding it
// cannot be skipped. A null index returns start.
int chainIndexCandidate(const Segment2D& q, const ChainIndex* index, int start);
// An index >= start from which the segments that may meet q begin, or kChainNoCandidate; start for a
// null index.
int chainIndexSeek(const ChainIndex* index, const Segment2D& q, int start);

struct ChainIndexDeleter {
  void operator()(ChainIndex* index) const { chainIndexFree(index); }
};
using ChainIndexPtr = std::unique_ptr<ChainIndex, ChainIndexDeleter>;

}  // namespace kx
