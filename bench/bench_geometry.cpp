// Small geometry kernels: cubic roots, segment intersections and distances, the pointer
// quicksort, the XY index grid, profile evaluation and polyline nearest points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "geom/index_grid.h"
#include "geom/intersect2d.h"
#include "geom/polyline3d.h"
#include "geom/profile.h"
#include "geom/roots.h"
#include "geom/segment3d.h"

namespace kx {
namespace {

constexpr std::uint32_t kSeed = 20240611;
// Inputs per timed pass of the batched kernels: small enough to stay in cache.
constexpr int kBatch = 4096;

// Each call builds a fresh Mersenne Twister from seed, so equal arguments give equal vectors in
// every benchmark; callers pass kSeed + 1 or kSeed + 2 to get a second, independent stream.
std::vector<double> randomValues(int count, double lo, double hi, std::uint32_t seed = kSeed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> v(count);
  for (double& x : v) x = u(rng);
  return v;
}

// --- roots --------------------------------------------------------------------

// Random coefficients in [-10, 10]: a mix of one and three real roots.
void BM_SolveCubic(benchmark::State& state) {
  // Four coefficients per cubic, kBatch cubics, read below as consecutive quadruples k[0] to k[3].
  const std::vector<double> c = randomValues(4 * kBatch, -10.0, 10.0);
  double re[3], im[3];
  int flag = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      const double* k = &c[4 * i];
      benchmark::DoNotOptimize(solveCubic(k[0], k[1], k[2], k[3], re, im, &flag));
      // The root arrays are marked as used after every call, so the solver's writes cannot be
      // dropped even when only the return value is ignored.
      benchmark::DoNotOptimize(re);
      benchmark::DoNotOptimize(im);
    }
  }
  bench::setItems(state, kBatch);
}
BENCHMARK(BM_SolveCubic);

// --- segments -----------------------------------------------------------------

// Random segments in the unit square: about a fifth of the pairs cross.
void BM_SegmentIntersect2D(benchmark::State& state) {
  // Eight values per crossing test: each Segment2D takes four consecutive values, two segments per
  // pair, all in [0, 1).
  const std::vector<double> v = randomValues(8 * kBatch, 0.0, 1.0);
  std::vector<Segment2D> segs(2 * kBatch);
  for (int i = 0; i < 2 * kBatch; ++i) segs[i] = {v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]};
  double out[2];
  int hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      const int r = segmentIntersect2D(segs[2 * i], segs[2 * i + 1], out);
      // Only a return of 1 is counted as a crossing; hits is marked as used after the loop so the
      // comparison stays in the timed code.
      hits += r == 1;
      benchmark::DoNotOptimize(out);
    }
  }
  benchmark::DoNotOptimize(hits);
  bench::setItems(state, kBatch);
}
BENCHMARK(BM_SegmentIntersect2D);

// Random segment pairs in a 10-unit cube.
void BM_SegmentSegmentDistance3D(benchmark::State& state) {
  const std::vector<double> v = randomValues(12 * kBatch, -5.0, 5.0);
  double qa[3], qb[3];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      // Twelve doubles per case, passed as four 3D points at p, p + 3, p + 6 and p + 9; qa and qb
      // receive the two nearest points.
      const double* p = &v[12 * i];
      benchmark::DoNotOptimize(segmentSegmentDistance(p, p + 3, p + 6, p + 9, qa, qb));
      benchmark::DoNotOptimize(qa);
      benchmark::DoNotOptimize(qb);
    }
  }
  bench::setItems(state, kBatch);
}
BENCHMARK(BM_SegmentSegmentDistance3D);

// --- sorting ------------------------------------------------------------------

constexpr int kSortCount = 100000;

// Comparator in the qsort style over an array of pointers: each argument is the address of an
// element, itself a double*, so it is dereferenced twice; (x > y) - (x < y) yields -1, 0 or 1 with
// no subtraction of doubles.
int compareDoublePtrs(const void* a, const void* b) {
  const double x = **static_cast<const double* const*>(a);
  const double y = **static_cast<const double* const*>(b);
  return (x > y) - (x < y);
}

// Argument 0: random order; 1: already sorted.
std::vector<void*> sortInput(const std::vector<double>& values, bool sorted) {
  std::vector<void*> items(values.size());
  // The pointers alias the elements of values, so values must outlive the returned vector;
  // const_cast only fits the void* element type.
  for (std::size_t i = 0; i < values.size(); ++i) items[i] = const_cast<double*>(&values[i]);
  // The sorted input is produced by the sort under test, before any timing.
  if (sorted) quickSortPtrs(items.data(), static_cast<int>(items.size()), compareDoublePtrs);
  return items;
}

void BM_QuickSortPtrs(benchmark::State& state) {
  const std::vector<double> values = randomValues(kSortCount, 0.0, 1.0);
  const std::vector<void*> input = sortInput(values, state.range(0) != 0);
  std::vector<void*> items(input.size());
  for (auto _ : state) {
    // The copy runs untimed so each pass sorts the same input rather than the previous pass's
    // sorted output.
    state.PauseTiming();
    std::copy(input.begin(), input.end(), items.begin());
    state.ResumeTiming();
    quickSortPtrs(items.data(), kSortCount, compareDoublePtrs);
    benchmark::ClobberMemory();
  }
  // The lambda passes the addresses of its two void* arguments, matching the double dereference in
  // compareDoublePtrs.
  if (!std::is_sorted(items.begin(), items.end(), [](void* a, void* b) { return compareDoublePtrs(&a, &b) < 0; }))
    state.SkipWithError("result not sorted");
  bench::setItems(state, kSortCount);
}
BENCHMARK(BM_QuickSortPtrs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The standard sort on the same input and comparison, for reference.
void BM_StdSortPtrsReference(benchmark::State& state) {
  const std::vector<double> values = randomValues(kSortCount, 0.0, 1.0);
  const std::vector<void*> input = sortInput(values, state.range(0) != 0);
  std::vector<void*> items(input.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(input.begin(), input.end(), items.begin());
    state.ResumeTiming();
    // The same adaptor as the check above, so both sorts order the items by the doubles they point
    // to.
    std::sort(items.begin(), items.end(), [](void* a, void* b) { return compareDoublePtrs(&a, &b) < 0; });
    benchmark::ClobberMemory();
  }
  bench::setItems(state, kSortCount);
}
BENCHMARK(BM_StdSortPtrsReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- index grid ---------------------------------------------------------------

// 10000 items with XY boxes up to 2 units wide over a 100 x 100 rectangle, in a 64 x 64 grid.
constexpr int kGridItems = 10000;
constexpr int kGridSide = 64;

struct GridItems {
  std::vector<double> mins, maxs;
};

GridItems makeGridItems() {
  // Three coordinates per item; corners drawn in [0, 98) plus sizes below 2 keep every box inside
  // the 0 to 100 bounds.
  const std::vector<double> at = randomValues(3 * kGridItems, 0.0, 98.0);
  const std::vector<double> size = randomValues(3 * kGridItems, 0.0, 2.0, kSeed + 1);
  // Both corner arrays start as copies of at, and only maxs then grows by size, so each box has an
  // extent of 0 to 2 per axis.
  GridItems g{at, at};
  for (int i = 0; i < 3 * kGridItems; ++i) g.maxs[i] += size[i];
  return g;
}

constexpr double kGridMin[3] = {0.0, 0.0, 0.0};
constexpr double kGridMax[3] = {100.0, 100.0, 100.0};

// Refill of a grid whose cells already have their room: emptying the cells is part of it.
void BM_IndexGridFill(benchmark::State& state) {
  const GridItems g = makeGridItems();
  IndexGrid* grid = indexGridCreate(kGridSide, kGridSide, 16);
  for (auto _ : state) {
    // Zeroing the counts leaves each cell's storage in place, so the timed fill writes into room
    // made by earlier passes.
    for (int c = 0; c < kGridSide * kGridSide; ++c) grid->cells[c].count = 0;
    benchmark::DoNotOptimize(
        indexGridFill(grid, nullptr, kGridItems, kGridMin, kGridMax, g.mins.data(), g.maxs.data(), 0.1));
    benchmark::ClobberMemory();
  }
  indexGridFree(grid);
  bench::setItems(state, kGridItems);
}
BENCHMARK(BM_IndexGridFill);

// Cell of a random position and a walk over the items it lists.
void BM_IndexGridCellLookup(benchmark::State& state) {
  const GridItems g = makeGridItems();
  IndexGrid* grid = indexGridCreate(kGridSide, kGridSide, 16);
  // The grid is filled once before the loop; only the cell lookups and the walks over their lists
  // are timed.
  indexGridFill(grid, nullptr, kGridItems, kGridMin, kGridMax, g.mins.data(), g.maxs.data(), 0.1);
  const std::vector<double> xy = randomValues(2 * kBatch, 0.0, 100.0, kSeed + 2);
  long listed = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      const IndexCell* cell = indexGridCell(static_cast<const IndexGrid*>(grid), xy[2 * i], xy[2 * i + 1]);
      // Summing the listed entries makes every walk produce a value; listed is marked as used once
      // per pass.
      for (int k = 0; k < cell->count; ++k) listed += cell->items[k];
    }
    benchmark::DoNotOptimize(listed);
  }
  indexGridFree(grid);
  bench::setItems(state, kBatch);
}
BENCHMARK(BM_IndexGridCellLookup);

// --- profiles and polylines ----------------------------------------------------

// A winding XY curve of n vertices about 0.1 apart, with heights.
std::vector<std::array<double, 3>> windingCurve(int n, double yShift) {
  std::vector<std::array<double, 3>> pts(n);
  // x advances 0.1 per vertex, so 10,000 vertices reach x = 999.9; y sways within ±5 about yShift
  // and z within ±0.5.
  for (int i = 0; i < n; ++i) pts[i] = {0.1 * i, 5.0 * std::sin(0.01 * i) + yShift, 0.5 * std::cos(0.003 * i)};
  return pts;
}

// 10^5 evaluations at random parameters of a 10^4-vertex profile.
void BM_ProfileEvaluate(benchmark::State& state) {
  constexpr int kVertices = 10000, kQueries = 100000;
  const auto curve = windingCurve(kVertices, 0.0);
  std::vector<Point2> pts(kVertices);
  for (int i = 0; i < kVertices; ++i) pts[i] = {curve[i][0], curve[i][1]};
  ProfilePtr profile(profileCreate(pts.data(), kVertices, 'p'));
  // Heights are attached after creation, since profileCreate receives only the XY points.
  profile->z = std::make_unique<double[]>(kVertices);
  for (int i = 0; i < kVertices; ++i) profile->z[i] = curve[i][2];
  // Parameters are drawn over [0, paramEnd) of the built profile, so they fall within its range.
  const std::vector<double> t = randomValues(kQueries, 0.0, profile->paramEnd);
  double p[2], z = 0.0;
  for (auto _ : state) {
    for (double v : t) {
      benchmark::DoNotOptimize(profileEvaluate(profile.get(), v, p, &z));
      benchmark::DoNotOptimize(p);
    }
  }
  bench::setItems(state, kQueries);
}
BENCHMARK(BM_ProfileEvaluate)->Unit(benchmark::kMillisecond);

// 10^4 nearest-point queries around a 10^4-vertex polyline.
void BM_PolylineClosestPoint(benchmark::State& state) {
  constexpr int kVertices = 10000, kQueries = 10000;
  const auto curve = windingCurve(kVertices, 0.0);
  // The vertices are passed as one flat run of x, y, z triples starting at the first point.
  PolylinePtr poly(polylineFromPoints(curve[0].data(), kVertices));
  const std::vector<double> x = randomValues(kQueries, 0.0, 0.1 * kVertices, kSeed);
  // The y range of ±8 covers the curve's ±5 sway with margin; x spans the curve's length and z
  // stays 0 while the curve's heights vary by ±0.5.
  const std::vector<double> y = randomValues(kQueries, -8.0, 8.0, kSeed + 1);
  double param = 0.0, out[3];
  for (auto _ : state) {
    for (int i = 0; i < kQueries; ++i) {
      const double q[3] = {x[i], y[i], 0.0};
      benchmark::DoNotOptimize(polylineClosestPoint(poly.get(), q, &param, out));
      benchmark::DoNotOptimize(out);
    }
  }
  bench::setItems(state, kQueries);
}
BENCHMARK(BM_PolylineClosestPoint)->Unit(benchmark::kMillisecond);

// Two 2,000-vertex polylines 1.0 apart: the nearest pair of segments.
void BM_PolylineClosestToPolyline(benchmark::State& state) {
  constexpr int kVertices = 2000;
  const auto a = windingCurve(kVertices, 0.0);
  // The same curve shifted by 1.0 in y, so the two chains run 1.0 apart in y over their whole
  // length.
  const auto b = windingCurve(kVertices, 1.0);
  PolylinePtr poly(polylineFromPoints(a[0].data(), kVertices));
  double param = 0.0, onChain[3], onPoly[3];
  int segment = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        polylineClosestToPolyline(poly.get(), b[0].data(), kVertices, &param, onChain, onPoly, &segment));
    benchmark::DoNotOptimize(onPoly);
  }
  // One item per pass: the whole chain-to-polyline query counts as a single item.
  bench::setItems(state, 1);
}
BENCHMARK(BM_PolylineClosestToPolyline)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
