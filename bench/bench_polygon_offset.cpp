// Point-polygon offset with loop removal: the offset, its brute-force
// self-intersection search and the loop extraction.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_util.h"
#include "geom/tolerances.h"
#include "region/polygon_offset.h"

namespace kx {
namespace {

// Closed peanut of n points (the first repeated): radius 10 along x, a waist of
// half-width 2 along y.
std::vector<double> peanut(int n) {
  std::vector<double> p;
  for (int i = 0; i <= n; ++i) {
    const double a = 2.0 * kPi * (i % n) / n;
    const double r = 10.0 * (0.6 + 0.4 * std::cos(2.0 * a));
    p.push_back(r * std::cos(a));
    p.push_back(r * std::sin(a));
  }
  return p;
}

// Inwards by 2.5: the waist closes and the offset becomes a figure eight.
void BM_PolygonOffsetRemoveLoops(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> input = peanut(n);
  std::vector<double> work(input.size());
  std::vector<double> out(2 * static_cast<std::size_t>(3 * n + 10));
  int kept = 0, loops = 0;
  for (auto _ : state) {
    work = input;
    PointArrayStack* stack = pointArrayStackCreate();
    kept = polygonOffsetRemoveLoops(work.data(), n + 1, out.data(), 3 * n + 10, 2.5, 1, stack);
    loops = 0;
    while (!pointArrayStackIsEmpty(stack)) {
      ++loops;
      stack->top = std::move(stack->top->next);
    }
    pointArrayStackFree(stack);
    benchmark::DoNotOptimize(kept);
  }
  state.counters["kept"] = kept;
  state.counters["pushed"] = loops;
  bench::setItems(state, n);
}
BENCHMARK(BM_PolygonOffsetRemoveLoops)->Arg(50)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kx
