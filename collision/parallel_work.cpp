/*
 * Supplies the pieces of a parallel drive: work items, small growable arrays, one path list per
 * thread of an OpenMP team, seeded jitter, sampling of profile parameters and a merge back into
 * one output. threadPathListAt gives each thread number its own list; mergeThreadPaths then folds
 * those lists, with the output's old points, into the output by parameter. Sampling makes a fresh
 * generator per call from the run seed and item number.
 */
#include "collision/parallel_work.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/containers.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

constexpr std::int32_t kThreadListCapacity = 1000;
constexpr std::int32_t kJitterSpread = 1000;
// Spreads the items' seeds over the state space (the golden ratio in 32 bits).
constexpr std::uint32_t kJitterItemSpread = 0x9E3779B9u;

// Shared by both array creators: entries come zeroed, a negative capacity becomes 0, and if the
// entry block cannot be had the new header is deleted, so a null result leaves nothing allocated.
template <class Array>
Array* arrayCreate(std::int32_t capacity) {
  Array* array = tryNew<Array>();
  if (!array) return nullptr;
  const std::int32_t n = std::max(capacity, 0);
  array->items = tryAllocArrayZeroed<std::remove_reference_t<decltype(array->items[0])>>(static_cast<std::size_t>(n));
  if (!array->items) {
    delete array;
    return nullptr;
  }
  array->capacity = n;
  return array;
}

// Grows the array by half its capacity (at least one place); false when memory runs out.
bool doubleArrayGrow(DoubleArray* array) {
  // In 64 bits so that old + old / 2 cannot wrap before the limit check; capacities go 0 to 1, 1
  // to 2, 4 to 6.
  const std::int64_t old = array->capacity;
  const std::int64_t next = std::max<std::int64_t>(old + old / 2, old + 1);
  if (next > INT32_MAX) return false;
  auto items = tryAllocArray<double>(static_cast<std::size_t>(next));
  if (!items) return false;
  std::copy(array->items.get(), array->items.get() + array->count, items.get());
  array->items = std::move(items);
  array->capacity = static_cast<std::int32_t>(next);
  return true;
}

bool doubleArrayAppend(DoubleArray* array, double v) {
  if (array->count >= array->capacity && !doubleArrayGrow(array)) return false;
  array->items[array->count++] = v;
  return true;
}

}  // namespace

ProfileWorkItem* workItemCreate(const double* plan, double height, double param, std::int32_t* candidates,
                                std::int32_t candidateCount) {
  ProfileWorkItem* item = tryNew<ProfileWorkItem>();
  if (!item) return nullptr;
  item->plan[0] = plan[0];
  item->plan[1] = plan[1];
  item->height = height;
  item->param = param;
  item->candidates = candidates;
  item->candidateCount = candidateCount;
  return item;
}

void workItemFree(ProfileWorkItem* item) { delete item; }

DoubleArray* doubleArrayCreate(std::int32_t capacity) { return arrayCreate<DoubleArray>(capacity); }

IntArray* intArrayCreate(std::int32_t capacity) { return arrayCreate<IntArray>(capacity); }

void intArrayFill(IntArray* array, std::int32_t value) {
  if (!array) return;
  array->count = array->capacity;
  std::fill(array->items.get(), array->items.get() + array->count, value);
}

// Starting from 1 caps the result: entries {1, 0, 1} give 0, {1, -1} give -1, and an empty or null
// array gives 1.
std::int32_t threadStatus(const IntArray* array) {
  std::int32_t s = 1;
  if (!array) return s;
  for (std::int32_t i = 0; i < array->count; ++i) s = std::min(s, array->items[i]);
  return s;
}

int parallelTeamSize() { return std::max(omp_get_max_threads(), 1); }

ThreadPathLists* threadPathListsCreate(std::int32_t n) {
  ThreadPathLists* t = tryNew<ThreadPathLists>();
  if (!t) return nullptr;
  const std::int32_t count = std::max(n, 0);
  t->lists = tryAllocArray<PathListPtr>(static_cast<std::size_t>(count));
  if (!t->lists) {
    delete t;
    return nullptr;
  }
  t->count = t->capacity = count;
  for (std::int32_t i = 0; i < count; ++i) t->lists[i].reset(pathListCreate(kThreadListCapacity, true));
  return t;
}

void threadPathListsFree(ThreadPathLists* lists) { delete lists; }

void threadPathListsReset(ThreadPathLists* lists) {
  if (!lists) return;
  for (std::int32_t i = 0; i < lists->count; ++i)
    if (lists->lists[i]) lists->lists[i]->count = 0;
}

PathPointList* threadPathListAt(ThreadPathLists* lists, int thread) {
  if (!lists || thread < 0 || thread >= lists->count) return nullptr;
  return lists->lists[thread].get();
}

// The product wraps modulo 2^32; item 0 leaves runSeed unchanged.
JitterGenerator jitterGeneratorFor(std::uint32_t runSeed, std::uint32_t item) {
  return JitterGenerator{runSeed ^ (item * kJitterItemSpread)};
}

// From state 1 the state becomes 2745024 and the draw is 2745024 >> 16 = 41.
std::int32_t jitterRandom(JitterGenerator* generator) {
  std::uint32_t& s = generator->state;
  s = s * 214013u + 2531011u;
  return static_cast<std::int32_t>((s >> 16) & 0x7fffu);
}

// Example without jitter, a = 1, b = 2, end = 6: 0 steps by a to 1, then by b to 3 and 5; from 5 a
// full step passes the end, so it becomes max(6 - 5 - 1 - e, 1) = 1 and 6 is sampled; from 6 the
// step reaches 7 and ends the loop, giving 0, 1, 3, 5, 6.
std::int32_t sampleProfileParameters(DoubleArray* array, const Profile* profile, double a, double b,
                                     std::int32_t jitter, std::uint32_t item) {
  if (!array || !profile) return kWorkFailed;
  // Steps shorter than the tolerance would never reach the end.
  if (!std::isfinite(a) || !std::isfinite(b) || a < kGeomTol || b < kGeomTol || !std::isfinite(profile->paramEnd))
    return kWorkFailed;
  const double end = profile->paramEnd;
  if (end + kGeomTol < 0.0) return kWorkDone;
  JitterGenerator generator = jitterGeneratorFor(kJitterRunSeed, item);
  double t = 0.0;
  do {
    if (!doubleArrayAppend(array, t)) return kWorkFailed;
    double step = t < a - kGeomTol ? a : b;
    // Only the step leaving the sample at a is jittered: a draw of 41 gives a + 0.041 (b - a),
    // always within [a, b).
    if (jitter && std::fabs(t - a) < kGeomTol)
      step = a + (b - a) * (jitterRandom(&generator) % kJitterSpread) / kJitterSpread;
    // Never shorter than a, so the loop keeps advancing and ends.
    if (t + step > end) step = std::max(end - t - a - kGeomTol, a);
    t += step;
  } while (t <= end + kGeomTol);
  return kWorkDone;
}

// A k-way merge: each round takes the head with the smallest parameter (largest when descending)
// over all sources, so the output comes out ordered only if every source already runs in that
// direction.
std::int32_t mergeThreadPaths(ThreadPathLists* lists, PathPointList* output, double tolerance) {
  if (!output) return kWorkFailed;
  const std::int32_t k = lists ? lists->count : 0;
  std::vector<const PathPointList*> sources;  // the thread lists in thread order, then the old output
  for (std::int32_t i = 0; i < k; ++i) {
    const PathPointList* l = lists->lists[i].get();
    if (l && l->count > 0) sources.push_back(l);
  }
  if (sources.empty()) return 0;
  // The old points are copied out because the output is rewritten in place from count 0; a
  // capacity of at least 1 lets an empty output be copied too.
  PathListPtr old(pathListAlloc(std::max(output->count, 1), output->hasAxes()));
  if (!old || pathListCopy(old.get(), output) < 0) return kWorkFailed;
  sources.push_back(old.get());
  const std::int32_t before = output->count;
  // The direction comes from the old output's first and last parameters; an empty or one-point
  // output merges ascending.
  const bool descending = old->count > 0 && old->params[0] > old->params[old->count - 1];
  output->count = 0;
  std::vector<std::int32_t> cursor(sources.size(), 0);
  static const double kDefaultAxis[3] = {0.0, 0.0, 1.0};
  for (;;) {
    int pick = -1;
    double best = 0.0;
    for (std::size_t s = 0; s < sources.size(); ++s) {
      if (cursor[s] >= sources[s]->count) continue;
      const double t = sources[s]->params[cursor[s]];
      // The strict comparison keeps the earlier source on equal parameters, which yields the
      // thread-order and thread-before-output preference.
      if (pick < 0 || (descending ? t > best : t < best)) {
        pick = static_cast<int>(s);
        best = t;
      }
    }
    if (pick < 0) break;
    const PathPointList* src = sources[static_cast<std::size_t>(pick)];
    const std::int32_t i = cursor[static_cast<std::size_t>(pick)]++;
    // The consumed point is dropped when within tolerance of the last point kept, whichever source
    // that came from.
    if (output->count > 0 && std::fabs(best - output->params[output->count - 1]) < tolerance) continue;
    const bool axes = src->hasAxes();
    if (pathListAppend(output, best, src->point(i), src->attrs[i], axes ? src->axis(i) : kDefaultAxis,
                       axes ? src->flags[i] : 0) < 0)
      return kWorkFailed;
  }
  return output->count == before ? 0 : 1;
}

}  // namespace kx
