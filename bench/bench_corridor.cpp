// The corridor smoothing: the symmetric pentadiagonal solve alone (10^3 to 10^6 unknowns) and the whole
// smoothing solver on random smooth sequences (50 to 50,000 samples, band 0.2 about each value). Both
// should grow linearly; the solver's time is also given per interior-point iteration.
// The classic corridor fitter on random smooth corridors (50 to 50,000 samples over one parameter range):
// wide ones that a constant fits, straight ones that a line fits, and narrow winding ones that the later
// stages fit. The stage that answered is given as a counter (1 constant or line, 500 spline, 400 sampling).
// The spline stage alone on winding corridors 1 to 30 wide, one sample per unit of parameter (50 to
// 50,000 samples): both of its solvers are O(n) per iteration, so the time per iteration should grow
// linearly; its centring mode (O(n^2) per iteration) at 2,000 samples beside it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "orient/corridor_fit.h"
#include "orient/corridor_fit_state.h"
#include "orient/corridor_numerics.h"
#include "orient/corridor_spline.h"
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

// Corridor kinds of BM_FreeLineFit.
enum CorridorKind : std::int64_t { kWide = 0, kStraight = 1, kWinding = 2 };

void BM_FreeLineFit(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const auto kind = state.range(1);
  const auto un = static_cast<std::size_t>(n);
  std::mt19937 gen(8122);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> t(un), lower(un), upper(un), value(un);
  // The parameter spans about 100 whatever n: denser sampling of the same kind of corridor.
  const double step = 100.0 / n;
  const double phase = 6.0 * u(gen);
  double tt = 0.0;
  for (std::size_t i = 0; i < un; ++i) {
    tt += step * (0.5 + u(gen));
    t[i] = tt;
    double mid = 0.0, half = 0.0;
    switch (kind) {
      case kWide:
        mid = std::sin(0.3 * tt + phase);
        half = 20.0;
        break;
      case kStraight:
        mid = 0.8 * tt + std::sin(0.3 * tt + phase);
        half = 3.0;
        break;
      default:
        mid = 30.0 * std::sin(tt / 8.0 + phase) + 5.0 * std::cos(tt / 2.3);
        half = 5.0;
        break;
    }
    lower[i] = mid - half;
    upper[i] = mid + half;
  }
  std::int16_t stage = 0;
  for (auto _ : state) {
    stage = freeLineFit(t.data(), lower.data(), upper.data(), value.data(), n);
    benchmark::DoNotOptimize(value.data());
    benchmark::ClobberMemory();
  }
  state.counters["stage"] = stage;
  bench::setItems(state, n);
}
BENCHMARK(BM_FreeLineFit)
    ->ArgNames({"n", "kind"})
    ->ArgsProduct({{50, 500, 5000, 50000}, {kWide, kStraight, kWinding}})
    ->Unit(benchmark::kMicrosecond);

void BM_CorridorSplineStage(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const bool centring = state.range(1) != 0;
  const auto un = static_cast<std::size_t>(n);
  std::mt19937 gen(7140);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> t(un), lower(un), upper(un), value(un);
  const double phase = 6.0 * u(gen), widthPhase = 6.0 * u(gen);
  double tt = 0.0;
  for (std::size_t i = 0; i < un; ++i) {
    tt += 0.5 + u(gen);
    t[i] = tt;
    const double mid = 40.0 * std::sin(tt / 60.0 + phase) + 8.0 * std::sin(tt / 13.0);
    const double width = 1.0 + 29.0 * (0.5 + 0.5 * std::sin(tt / 37.0 + widthPhase));
    lower[i] = mid - width / 2.0;
    upper[i] = mid + width / 2.0;
  }
  corridorFitState().lengthFitCentring = centring ? 1 : 0;
  std::int64_t lengthIterations = 0, smoothIterations = 0;
  std::int16_t result = 0;
  for (auto _ : state) {
    value.front() = (lower.front() + upper.front()) / 2.0;
    value.back() = (lower.back() + upper.back()) / 2.0;
    CorridorSplineStats stats;
    result = corridorSplineStage(t.data(), lower.data(), upper.data(), value.data(), n, 0, &stats);
    lengthIterations += stats.lengthIterations;
    smoothIterations += stats.smoothIterations;
    benchmark::DoNotOptimize(value.data());
    benchmark::ClobberMemory();
  }
  resetCorridorFitState();
  const auto runs = static_cast<double>(state.iterations());
  state.counters["result"] = result;
  state.counters["length_iterations"] = static_cast<double>(lengthIterations) / runs;
  state.counters["smooth_iterations"] = static_cast<double>(smoothIterations) / runs;
  state.counters["per_solver_iteration"] =
      benchmark::Counter(static_cast<double>(lengthIterations + smoothIterations),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CorridorSplineStage)
    ->ArgNames({"n", "centring"})
    ->ArgsProduct({{50, 500, 5000, 50000}, {0}})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kx
