// The corridor smoothing: the symmetric pentadiagonal solve alone (10^3 to 10^6 unknowns) and the whole
// smoothing solver on random smooth sequences (50 to 50,000 samples, band 0.2 about each value). Both
// should grow linearly; the solver's time is also given per interior-point iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "orient/corridor_numerics.h"
#include "orient/smooth_sequence.h"

namespace kx {
namespace {

// A diagonally dominant band with a positive diagonal, as the solver's Newton matrix is.
void BM_PentaBandSolve(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const auto un = static_cast<std::size_t>(n);
  std::mt19937 gen(81);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> band(3 * un), rhs(un), x(un);
  for (std::size_t i = 0; i < un; ++i) {
    band[un + i] = u(gen);
    band[2 * un + i] = u(gen);
    band[i] = 6.0 + u(gen);
    rhs[i] = u(gen);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(pentaBandSolve(n, band.data(), rhs.data(), x.data()));
    benchmark::ClobberMemory();
  }
  bench::setItems(state, n);
}
BENCHMARK(BM_PentaBandSolve)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

void BM_FitSmoothSequence(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const auto un = static_cast<std::size_t>(n);
  std::mt19937 gen(8141);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> t(un), y(un), dLow(un), dHigh(un), out(un);
  double tt = 0.0;
  for (std::size_t i = 0; i < un; ++i) {
    tt += 0.5 + u(gen);
    t[i] = tt;
    y[i] = std::sin(0.05 * tt) * 20.0 + 0.3 * (u(gen) - 0.5);
    dLow[i] = 0.2;
    dHigh[i] = 0.2;
  }
  std::int64_t iterations = 0;
  for (auto _ : state) {
    std::int32_t run = 0;
    benchmark::DoNotOptimize(fitSmoothSequence(t.data(), y.data(), dLow.data(), dHigh.data(), out.data(), n, &run));
    iterations += run;
  }
  state.counters["solver_iterations"] =
      benchmark::Counter(static_cast<double>(iterations) / static_cast<double>(state.iterations()));
  state.counters["per_solver_iteration"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FitSmoothSequence)->Arg(50)->Arg(500)->Arg(5000)->Arg(50000);

}  // namespace
}  // namespace kx
