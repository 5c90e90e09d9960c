// Work items and small arrays of the parallel drives, the per-thread path lists that parallel
// loops fill, the sample parameters along a profile and the merge of the partial lists by parameter.
#pragma once

#include <cstdint>
#include <memory>

#include "geom/path_list.h"
#include "geom/profile.h"

namespace kx {

// One placement of the cutter at a profile parameter.
struct ProfileWorkItem {
  double plan[2] = {0.0, 0.0};
  double height = 0.0;  // the profile's z at the parameter, or the drive's default height
  double param = 0.0;
  std::int32_t* candidates = nullptr;  // facet indices of the pre-selection, not owned; or null
  std::int32_t candidateCount = 0;
  double position[3] = {0.0, 0.0, 0.0};  // filled by the placement
  double contact[3] = {0.0, 0.0, 0.0};
  std::uint8_t flag = 0;  // 1 valid
  std::uint8_t attrCode = 0;
  std::uint8_t attrKind = 0;
  std::int32_t reserved = 0;
};

// Null when memory runs out.
ProfileWorkItem* workItemCreate(const double* plan, double height, double param, std::int32_t* candidates,
                                std::int32_t candidateCount);
void workItemFree(ProfileWorkItem* item);

struct DoubleArray {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::unique_ptr<double[]> items;
};

struct IntArray {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::unique_ptr<std::int32_t[]> items;
};

// Count 0 and room for `capacity` entries (none for a capacity below 0); null when memory runs out.
// Release with plainListFree.
DoubleArray* doubleArrayCreate(std::int32_t capacity);
IntArray* intArrayCreate(std::int32_t capacity);
// count = capacity, every entry = value.
void intArrayFill(IntArray* array, std::int32_t value);
// The smallest entry, but at most 1; 1 for an empty array.
std::int32_t threadStatus(const IntArray* array);

// One path list per thread of a parallel team; an entry is null when its creation failed.
struct ThreadPathLists {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::unique_ptr<PathListPtr[]> lists;
};

// The team a parallel region started here will get: size per-thread state by it and start the region
// with num_threads of it, so that every thread number indexes an entry.
int parallelTeamSize();

// n lists of capacity 1000 with axes and flags; null when the table cannot be made.
ThreadPathLists* threadPathListsCreate(std::int32_t n);
void threadPathListsFree(ThreadPathLists* lists);   // null allowed
void threadPathListsReset(ThreadPathLists* lists);  // every count 0, capacities kept
// The list of thread `thread`; null for a number beyond the table or a list that could not be made.
PathPointList* threadPathListAt(ThreadPathLists* lists, int thread);

struct ThreadPathListsDeleter {
  void operator()(ThreadPathLists* lists) const { threadPathListsFree(lists); }
};
using ThreadPathListsPtr = std::unique_ptr<ThreadPathLists, ThreadPathListsDeleter>;

// The seed every run starts its jitter from.
inline constexpr std::uint32_t kJitterRunSeed = 1;

// The jitter's pseudo-random numbers (state x 214013 + 2531011, value bits 16 to 30: 0 to 32767). A
// generator is owned by the computation that draws from it, one per work item, and seeded from the run's
// seed and the item's number: a job run twice in one process, or its items taken by any thread in any
// order, sample the same. No generator is shared between threads or kept from one run to the next.
struct JitterGenerator {
  std::uint32_t state = kJitterRunSeed;
};
// The generator of work item `item` of a run seeded runSeed; item 0 starts from runSeed itself.
JitterGenerator jitterGeneratorFor(std::uint32_t runSeed, std::uint32_t item);
std::int32_t jitterRandom(JitterGenerator* generator);

// Sample parameters from 0 to the profile's end: 0, a, a + b, ... in steps of b, ending near
// end - a - e and end - e (e = 1e-5); with the jitter flag the step after a is drawn from [a, b] by the
// generator of work item `item` of the run (a drive samples its one profile as item 0).
// kWorkDone; kWorkFailed when the array cannot grow (the samples made so far stay) or a step is below
// 1e-5 or not finite.
inline constexpr std::int32_t kWorkDone = 1;
inline constexpr std::int32_t kWorkFailed = -1;
std::int32_t sampleProfileParameters(DoubleArray* array, const Profile* profile, double a, double b,
                                     std::int32_t jitter, std::uint32_t item = 0);

// Merges the thread lists and the output list into the output list by parameter (ascending, or
// descending as the output runs), skipping a point within `tolerance` of the last one kept; on
// equal parameters the lower thread number wins, and thread lists win over the output's own points.
// 1 when the output's count changed, 0 when not (also when every thread list is empty: the output is
// then untouched), kWorkFailed when appending failed (the output holds the points merged so far).
std::int32_t mergeThreadPaths(ThreadPathLists* lists, PathPointList* output, double tolerance);

}  // namespace kx
