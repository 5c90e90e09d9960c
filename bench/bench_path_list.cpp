// Path point lists: building them, inserting by parameter, parameter lookups, tool-axis
// blending along a list, densifying and point reduction.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "geom/path_edit.h"
#include "geom/path_list.h"
#include "geom/path_reduce.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"

namespace kx {
namespace {

constexpr std::uint32_t kSeed = 20240611;
// Points inserted between two restores of the list in the random-insertion benchmarks.
constexpr int kInsertBatch = 64;
// Parameters looked up per timed pass in the random-lookup benchmarks.
constexpr int kLookupBatch = 1024;

// A helix with parameter i at point i and a tool axis tilted 10 degrees, turning with the helix.
struct PathData {
  std::vector<std::array<double, 3>> points, axes;
  std::vector<double> params;
};

PathData makePath(int n) {
  PathData d;
  d.points.resize(n);
  d.axes.resize(n);
  d.params.resize(n);
  const double tilt = 10.0 * kPi / 180.0;
  for (int i = 0; i < n; ++i) {
    const double s = 0.01 * i;
    d.points[i] = {50.0 * std::cos(s), 50.0 * std::sin(s), 0.005 * i};
    d.axes[i] = {std::sin(tilt) * std::cos(s), std::sin(tilt) * std::sin(s), std::cos(tilt)};
    d.params[i] = i;
  }
  return d;
}

// A list of the path's points, with room for `extra` more.
PathListPtr makeList(const PathData& d, int extra) {
  const int n = static_cast<int>(d.points.size());
  PathListPtr list(pathListAlloc(n + extra, true));
  for (int i = 0; i < n; ++i) pathListAppend(list.get(), d.params[i], d.points[i].data(), {}, d.axes[i].data(), 1);
  return list;
}

// dst takes the content of src; dst has the room.
void restoreList(PathPointList* dst, const PathPointList* src) {
  const int n = src->count;
  std::copy(src->params.get(), src->params.get() + n, dst->params.get());
  std::copy(src->attrs.get(), src->attrs.get() + n, dst->attrs.get());
  std::copy(src->points.get(), src->points.get() + n, dst->points.get());
  std::copy(src->axes.get(), src->axes.get() + n, dst->axes.get());
  std::copy(src->flags.get(), src->flags.get() + n, dst->flags.get());
  dst->count = n;
}

std::vector<double> randomParams(int count, double lo, double hi) {
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> t(count);
  for (double& v : t) v = u(rng);
  return t;
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 10000, 100000}) b->Arg(n);
}

// --- building ---------------------------------------------------------------

using AddPoint = int (*)(PathPointList*, double, const double*, PointAttr, const double*, std::uint8_t);

// Every point of the path in ascending order into a list that already has the room.
template <AddPoint Add>
void addInOrder(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const PathData d = makePath(n);
  PathListPtr list(pathListAlloc(n, true));
  for (auto _ : state) {
    list->count = 0;
    for (int i = 0; i < n; ++i)
      benchmark::DoNotOptimize(Add(list.get(), d.params[i], d.points[i].data(), {}, d.axes[i].data(), 1));
    benchmark::ClobberMemory();
  }
  bench::setItems(state, n);
}

// Appends: the cost of storing a point.
void BM_PathListAppend(benchmark::State& state) { addInOrder<pathListAppend>(state); }
BENCHMARK(BM_PathListAppend)->Apply(sizes);

// Create, append and free as the path builders do: includes the allocations and the growth
// past the first capacity.
void BM_PathListAppendGrowing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const PathData d = makePath(n);
  for (auto _ : state) {
    PathListPtr list(pathListCreate(n, true));
    for (int i = 0; i < n; ++i)
      benchmark::DoNotOptimize(pathListAppend(list.get(), d.params[i], d.points[i].data(), {}, d.axes[i].data(), 1));
    benchmark::DoNotOptimize(list->count);
  }
  bench::setItems(state, n);
}
BENCHMARK(BM_PathListAppendGrowing)->Apply(sizes);

// Insertion by parameter in ascending order: the search from the end stops at once.
void BM_PathListInsertByParamAscending(benchmark::State& state) { addInOrder<pathListInsertByParam>(state); }
BENCHMARK(BM_PathListInsertByParamAscending)->Apply(sizes);

// One point at a random parameter into a list of n points: search plus the shift of the tail.
template <AddPoint Insert>
void insertRandom(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const PathData d = makePath(n);
  const PathListPtr pristine = makeList(d, 0);
  PathListPtr list = makeList(d, kInsertBatch);
  const std::vector<double> t = randomParams(kInsertBatch, 0.0, n - 1.0);
  const double p[3] = {1, 2, 3}, a[3] = {0, 0, 1};
  for (auto _ : state) {
    state.PauseTiming();
    restoreList(list.get(), pristine.get());
    state.ResumeTiming();
    for (double v : t) benchmark::DoNotOptimize(Insert(list.get(), v, p, {}, a, 1));
    benchmark::ClobberMemory();
  }
  bench::setItems(state, kInsertBatch);
}

void BM_PathListInsertByParamRandom(benchmark::State& state) { insertRandom<pathListInsertByParam>(state); }
BENCHMARK(BM_PathListInsertByParamRandom)->Apply(sizes);

void BM_PathListInsertByParamBisectRandom(benchmark::State& state) { insertRandom<pathListInsertByParamBisect>(state); }
BENCHMARK(BM_PathListInsertByParamBisectRandom)->Apply(sizes);

// --- lookups ----------------------------------------------------------------

// pathListFindParam at each parameter of t in turn.
void findParams(benchmark::State& state, const PathPointList* list, const std::vector<double>& t) {
  double p[3], a[3];
  int hasAxis = 0;
  for (auto _ : state) {
    for (double v : t) {
      benchmark::DoNotOptimize(pathListFindParam(list, v, p, a, &hasAxis));
      benchmark::DoNotOptimize(p);
    }
  }
  bench::setItems(state, static_cast<std::int64_t>(t.size()));
}

// Every parameter in order: each lookup hits the cached successor of the previous one.
void BM_PathListFindParamSequential(benchmark::State& state) {
  const PathData d = makePath(static_cast<int>(state.range(0)));
  findParams(state, makeList(d, 0).get(), d.params);
}
BENCHMARK(BM_PathListFindParamSequential)->Apply(sizes);

// Parameters of random points: the cache misses and the scan runs back from the end.
void BM_PathListFindParamRandom(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const PathData d = makePath(n);
  std::vector<double> t = randomParams(kLookupBatch, 0.0, n - 1.0);
  for (double& v : t) v = std::round(v);
  findParams(state, makeList(d, 0).get(), t);
}
BENCHMARK(BM_PathListFindParamRandom)->Apply(sizes);

// Interpolated point at random parameters: the scan runs forward from the start.
void BM_PathListPointAtParam(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const PathData d = makePath(n);
  const PathListPtr list = makeList(d, 0);
  const std::vector<double> t = randomParams(kLookupBatch, 0.0, n - 1.0);
  double p[3];
  for (auto _ : state) {
    for (double v : t) {
      benchmark::DoNotOptimize(pathListPointAtParam(list.get(), v, p));
      benchmark::DoNotOptimize(p);
    }
  }
  bench::setItems(state, kLookupBatch);
}
BENCHMARK(BM_PathListPointAtParam)->Apply(sizes);

// --- tool-axis blending -----------------------------------------------------

// End axes of the same tilt, 20 degrees apart in azimuth, blended over the whole list.
PathListPtr makeBlendList(int n) {
  PathListPtr list = makeList(makePath(n), 0);
  const double tilt = 10.0 * kPi / 180.0, az = 20.0 * kPi / 180.0;
  double* a0 = list->axis(0);
  double* a1 = list->axis(n - 1);
  a0[0] = std::sin(tilt), a0[1] = 0.0, a0[2] = std::cos(tilt);
  a1[0] = std::sin(tilt) * std::cos(az), a1[1] = std::sin(tilt) * std::sin(az), a1[2] = std::cos(tilt);
  return list;
}

// Second argument: the polar switch (0: plain rotation; 1: azimuth-and-tilt steps for small turns).
// Only the end axes are read, so repeating the blend does the same work.
void BM_PathListBlendAxes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const PathListPtr list = makeBlendList(n);
  const double length = pathListLength(list.get());
  const int saved = pathListState().axisBlendPolar;
  setAxisBlendPolar(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(pathListBlendAxes(list.get(), 0, n - 1, length));
    benchmark::ClobberMemory();
  }
  setAxisBlendPolar(saved);
  bench::setItems(state, n - 2);
}
BENCHMARK(BM_PathListBlendAxes)->ArgsProduct({{1000, 10000, 100000}, {0, 1}});

void BM_PathListBlendAxesPolar(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const PathListPtr list = makeBlendList(n);
  const double length = pathListLength(list.get());
  for (auto _ : state) {
    benchmark::DoNotOptimize(pathListBlendAxesPolar(list.get(), 0, n - 1, length));
    benchmark::ClobberMemory();
  }
  bench::setItems(state, n - 2);
}
BENCHMARK(BM_PathListBlendAxesPolar)->Apply(sizes);

// --- reduction, densifying, axis lookup ---------------------------------------

// 10^5 points 0.01 apart: a straight line (all segment lengths equal, the length index's
// worst case: every lookup scans the equal entries) or a noisy sine.
PathListPtr makeReduceList(bool noisy) {
  constexpr int kPoints = 100000;
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> noise(-0.002, 0.002);
  PathListPtr list(pathListCreate(kPoints, true));
  for (int i = 0; i < kPoints; ++i) {
    const double x = 0.01 * i;
    const double p[3] = {x, noisy ? 5.0 * std::sin(0.5 * x) + noise(rng) : 0.0, noisy ? noise(rng) : 0.0};
    pathListAppend(list.get(), 0.0, p, {}, nullptr, 0);
  }
  pathListParamByChord(list.get());
  return list;
}

// Argument: 0 straight line, 1 noisy sine. Limits (10.0, 0.01); the reduction clears its own
// marks first, so every pass does the same work.
void BM_PathListReducePoints(benchmark::State& state) {
  const PathListPtr list = makeReduceList(state.range(0) != 0);
  for (auto _ : state) {
    pathListReducePoints(list.get(), 10.0, 0.01);
    benchmark::ClobberMemory();
  }
  int kept = 0;
  for (int i = 0; i < list->count; ++i) kept += list->attrs[i].kind != kKindRemoved;
  state.counters["kept"] = kept;
  bench::setItems(state, list->count);
}
BENCHMARK(BM_PathListReducePoints)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 5,000 points 1.0 apart densified at step 0.11 (nine new points per segment): 49,991 points.
void BM_PathListDensify(benchmark::State& state) {
  constexpr int kPoints = 5000;
  const PathData d = makePath(kPoints);
  PathListPtr pristine(pathListCreate(kPoints, true));
  for (int i = 0; i < kPoints; ++i) {
    const double p[3] = {static_cast<double>(i), 0.0, 0.0};
    pathListAppend(pristine.get(), 0.0, p, {}, d.axes[i].data(), 0);
  }
  for (auto _ : state) {
    state.PauseTiming();
    PathListPtr list(pathListCreate(kPoints, true));
    pathListCopy(list.get(), pristine.get());
    state.ResumeTiming();
    benchmark::DoNotOptimize(pathListDensify(list.get(), 0.11));
    state.counters["points"] = list->count;
  }
  bench::setItems(state, kPoints);
}
BENCHMARK(BM_PathListDensify)->Unit(benchmark::kMillisecond);

// 10^4 random parameters of a 10^5-point list: the segment is found by a scan from the start.
void BM_PathListAxisAtParam(benchmark::State& state) {
  constexpr int kPoints = 100000, kQueries = 10000;
  const PathListPtr list = makeList(makePath(kPoints), 0);
  const std::vector<double> t = randomParams(kQueries, 0.0, kPoints - 1.0);
  double p[3], a[3];
  for (auto _ : state) {
    for (double v : t) {
      benchmark::DoNotOptimize(pathListAxisAtParam(list.get(), v, p, a));
      benchmark::DoNotOptimize(a);
    }
  }
  bench::setItems(state, kQueries);
}
BENCHMARK(BM_PathListAxisAtParam)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
