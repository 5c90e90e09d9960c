// Surface interpolation through point grids: open (clamped cubic rows) and periodic
// (closed rows: a dense collocation system per row and coordinate).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_util.h"
#include "geom/tolerances.h"
#include "nurbs/interpolation.h"

namespace kx {
namespace {

// m rows of n points of a wavy surface; closed rows go once round a loop.
std::vector<std::vector<double>> grid(int m, int n, bool closed) {
  std::vector<std::vector<double>> g(3, std::vector<double>(static_cast<std::size_t>(m) * static_cast<std::size_t>(n)));
  for (int r = 0; r < m; ++r)
    for (int i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i);
      const double a = closed ? 2 * kPi * i / (n - 1) : 0.1 * i + 0.02 * std::sin(i);
      const double radius = 20.0 + r * 0.5 + std::sin(3 * a);
      g[0][k] = closed ? radius * std::cos(a) : 10 * a;
      g[1][k] = closed ? radius * std::sin(a) : r * 0.4 + std::sin(a);
      g[2][k] = closed ? r * 0.3 : std::cos(a + 0.1 * r);
    }
  return g;
}

// Arguments: rows, points per row, closed rows (1) or open (0).
void BM_SurfaceInterpolateGrid(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const bool closed = state.range(2) != 0;
  const std::vector<std::vector<double>> g = grid(m, n, closed);
  const double* coords[3] = {g[0].data(), g[1].data(), g[2].data()};
  const int ends[4] = {closed ? 3 : 1, closed ? 3 : 1, 1, 1};
  const int methods[2] = {1, 1};
  int degrees[2], counts[2];
  std::unique_ptr<double[]> knots[2], ctrl[3];
  for (auto _ : state) {
    const int result = surfaceInterpolateGridPeriodic(coords, 3, m, n, ends, methods, degrees, counts, knots, ctrl);
    if (result != 0) state.SkipWithError("interpolation failed");
    benchmark::DoNotOptimize(ctrl[0].get());
  }
  bench::setItems(state, static_cast<std::int64_t>(m) * n);
}
BENCHMARK(BM_SurfaceInterpolateGrid)
    ->ArgNames({"rows", "points", "closed"})
    ->Args({20, 50, 0})
    ->Args({50, 200, 0})
    ->Args({300, 300, 0})
    ->Args({20, 50, 1})
    ->Args({50, 200, 1})
    ->Args({300, 300, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
