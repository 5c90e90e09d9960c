// The free-form fitter's provisional values on random winding corridors 1 to 20 wide (200, 500 and
// 2,000 samples, fixed seed): each fit starts from the midline. The range fits, their iterations in all
// and the most of any one of them are given per fit, beside the time.
// The whole free-form fitter (mode 1, a level start direction) on eight random winding corridors 0.5 to 30
// wide of 200, 500 and 2,000 samples (fixed seeds), taken in turn: time per call, the spline passes it used
// and the share of fits that succeeded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "freeform/freeform_fitter.h"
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

// A winding corridor of the given width (each sample up to twice as wide), its ends in the middle.
Corridor corridorOfWidth(std::int32_t n, unsigned seed, double width) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  const double a1 = 5.0 + 40.0 * u01(gen), f1 = 0.01 + 0.03 * u01(gen);
  Corridor c;
  double x = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    x += 0.5 + u01(gen);
    const double mid = a1 * std::sin(f1 * x);
    const double w = width * (1.0 + u01(gen));
    c.t.push_back(x);
    c.lower.push_back(mid - w / 2.0);
    c.upper.push_back(mid + w / 2.0);
  }
  c.first = 0.5 * (c.lower.front() + c.upper.front());
  c.last = 0.5 * (c.lower.back() + c.upper.back());
  return c;
}

void BM_FreeLineFillet2(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  std::vector<Corridor> corridors;
  std::mt19937 gen(10101);
  std::uniform_real_distribution<double> width(0.5, 30.0);
  for (unsigned k = 0; k < 8; ++k) corridors.push_back(corridorOfWidth(n, 10101 + k, width(gen)));
  const double svec[2] = {1.0, 0.0};
  std::int64_t passes = 0, fitted = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const Corridor& c = corridors[next++ % corridors.size()];
    CorridorPtr corridor(freeLineCorridorCreate(n));
    std::copy(c.t.begin(), c.t.end(), corridor->param.get());
    std::copy(c.lower.begin(), c.lower.end(), corridor->lower.get());
    std::copy(c.upper.begin(), c.upper.end(), corridor->upper.get());
    std::fill_n(corridor->value.get(), n, c.first);
    FreeFormFitProbe probe;
    const std::int16_t r = freeLineFillet2Run(corridor.get(), 1, c.first, svec, c.last, nullptr, 0.05, 100.0, &probe);
    benchmark::DoNotOptimize(r);
    passes += probe.passes;
    fitted += r > 0 ? 1 : 0;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["passes"] = benchmark::Counter(static_cast<double>(passes) / runs);
  state.counters["fitted"] = benchmark::Counter(static_cast<double>(fitted) / runs);
}
BENCHMARK(BM_FreeLineFillet2)->Arg(200)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
