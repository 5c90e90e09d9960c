// The free-form fitter's provisional values on random winding corridors 1 to 20 wide (200, 500 and
// 2,000 samples, fixed seed): each fit starts from the midline. The range fits, their iterations in all
// and the most of any one of them are given per fit, beside the time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "freeform/value_fit.h"

namespace kx {
namespace {

struct Corridor {
  std::vector<double> t, lower, upper;
  double first = 0.0, last = 0.0;
};

Corridor windingCorridor(std::int32_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  const double a1 = 5.0 + 40.0 * u01(gen), f1 = 0.02 + 0.1 * u01(gen);
  const double a2 = 5.0 * u01(gen), f2 = 0.2 + 0.3 * u01(gen);
  const double width = 1.0 + 19.0 * u01(gen);
  Corridor c;
  double x = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    x += 0.5 + u01(gen);
    const double mid = a1 * std::sin(f1 * x) + a2 * std::cos(f2 * x);
    const double w = width * (1.0 + u01(gen));
    c.t.push_back(x);
    c.lower.push_back(mid - w / 2.0);
    c.upper.push_back(mid + w / 2.0);
  }
  c.first = 0.5 * (c.lower.front() + c.upper.front());
  c.last = c.lower.back() + 0.25 * (c.upper.back() - c.lower.back());
  return c;
}

void BM_FreeFormFitValues(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const Corridor c = windingCorridor(n, 10120);
  std::vector<double> values(c.t.size());
  std::int64_t fits = 0, iterations = 0, most = 0;
  for (auto _ : state) {
    values.front() = c.first;
    values.back() = c.last;
    FreeFormFitStats stats;
    benchmark::DoNotOptimize(
        freeFormFitValues(c.t.data(), c.lower.data(), c.upper.data(), values.data(), n, 1, &stats));
    fits += stats.rangeFits;
    iterations += stats.iterations;
    most = std::max<std::int64_t>(most, stats.mostIterations);
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["range_fits"] = benchmark::Counter(static_cast<double>(fits) / runs);
  state.counters["iterations"] = benchmark::Counter(static_cast<double>(iterations) / runs);
  state.counters["most_in_one_fit"] = benchmark::Counter(static_cast<double>(most));
}
BENCHMARK(BM_FreeFormFitValues)->Arg(200)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kx
