// Parallel projection of polyline vertices onto a surface interpolated through 50 x 200 grid
// points (a wavy strip 40 x 200, full-domain trim as the fillet computation sets it): one
// polyline of 10^3, 10^4 and 10^5 vertices up to 0.5 off the surface, squared bound 1, on 1, 2,
// 4 and 8 threads. The element grid is built at every call; BM_BuildPatchGrid times it alone,
// BM_ProjectPoints the whole call. The speed-up is the 1-thread time over the n-thread time of
// the same size (the "speedup" counter, measured against a 1-thread run in the same process).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "model/closest_point.h"
#include "model/nurbs_surface.h"
#include "model/polyline_curve.h"
#include "model/spatial_grid.h"

namespace {

constexpr int kRows = 50, kCols = 200;

kx::kx_SD3_nrb& surface() {
  static std::unique_ptr<kx::kx_SD3_nrb> s = [] {
    std::vector<double> x(kRows * kCols), y(kRows * kCols), z(kRows * kCols);
    for (int i = 0; i < kRows; ++i)
      for (int j = 0; j < kCols; ++j) {
        const auto k = static_cast<std::size_t>(i * kCols + j);
        x[k] = 1.0 * j;
        y[k] = 40.0 * i / (kRows - 1);
        z[k] = 3.0 * std::sin(0.11 * j) * std::cos(0.17 * i) + 0.02 * i * i;
      }
    const double* grid[3] = {x.data(), y.data(), z.data()};
    const std::int32_t methods[2] = {1, 1}, ends[4] = {0, 0, 0, 0};
    int status = 0;
    auto out = std::make_unique<kx::kx_SD3_nrb>(grid, 3, kRows, kCols, methods, ends, &status);
    if (status != 0 || out->setFullDomainTrim() != 0) return std::unique_ptr<kx::kx_SD3_nrb>();
    return out;
  }();
  return *s;
}

std::unique_ptr<kx::kx_CD3_p1> polyline(int n) {
  kx::kx_S_D3& s = surface();
  auto line = std::make_unique<kx::kx_CD3_p1>(n, 15);
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> off(-0.5, 0.5);
  kx::EvalRequest r;
  for (int k = 0; k < n; ++k) {
    // Along a diagonal sweep over the surface, as a fillet curve runs.
    const double t = (k + 0.5) / n;
    const double uv[2] = {s.spansU * t, s.spansV * (0.5 + 0.45 * std::sin(6.28318 * 7 * t))};
    s.evaluateAt(r, 0x0003, 0, uv);
    const double h = off(gen);
    line->setVertexPoint(k, r.result(1, 3)[0] + h * r.result(0, 3)[0], r.result(1, 3)[1] + h * r.result(0, 3)[1],
                         r.result(1, 3)[2] + h * r.result(0, 3)[2]);
  }
  return line;
}

std::map<int, double>& singleThreadTimes() {
  static std::map<int, double> times;
  return times;
}

void BM_BuildPatchGrid(benchmark::State& state) {
  kx::kx_S_D3& s = surface();
  const double margin = 1.0;
  std::int32_t count = 0;
  for (auto _ : state) {
    auto grid = s.buildPatchGrid(&margin, &count);
    benchmark::DoNotOptimize(grid.get());
  }
  state.counters["elements"] = count;
}

void BM_ProjectPoints(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  kx::kx_S_D3& s = surface();
  auto line = polyline(n);
  kx::kx_CD3_p1* lines[1] = {line.get()};
  const double bound = 1.0;
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  int found = 0;
  double seconds = 0.0;
  long runs = 0;
  for (auto _ : state) {
    const double start = omp_get_wtime();
    found = s.projectPoints(&bound, lines, 1);
    seconds += omp_get_wtime() - start;
    ++runs;
  }
  omp_set_num_threads(saved);
  const double perCall = seconds / static_cast<double>(runs);
  if (threads == 1) singleThreadTimes()[n] = perCall;
  kx::bench::setItems(state, n);
  state.counters["found"] = static_cast<double>(found) / n;
  const auto base = singleThreadTimes().find(n);
  if (base != singleThreadTimes().end()) state.counters["speedup"] = base->second / perCall;
}

}  // namespace

BENCHMARK(BM_BuildPatchGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectPoints)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
