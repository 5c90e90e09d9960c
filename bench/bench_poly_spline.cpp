// PolySpline: fitting open and closed point sequences, and evaluation at many parameters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "geom/tolerances.h"
#include "nurbs/poly_spline.h"

namespace kx {
namespace {

// Benchmarks fitting a PolySpline through open and closed wavy point sequences, and evaluating one
// fitted spline at a million random parameters. The fit benchmark times fit-and-free each pass,
// then fits once more outside timing to record whether the fit succeeded. The evaluate benchmark
// fits once, draws queries over the spline's parameter range, and frees the spline after timing.
constexpr std::uint32_t kSeed = 20261214;

// n points of a wavy curve; closed: a loop whose last point repeats the first.
std::vector<double> curvePoints(int n, bool closed) {
  std::vector<double> p;
  p.reserve(3 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (closed) {
      // The angle runs from 0 at i = 0 to 2π at i = n - 1, so the last point lands on the first
      // only up to rounding.
      const double a = 2 * kPi * i / (n - 1);
      p.insert(p.end(), {50 * std::cos(a), 30 * std::sin(a), 2 * std::sin(7 * a)});
    } else {
      const double t = 0.1 * i;
      p.insert(p.end(), {t, std::sin(t), 0.2 * std::cos(3 * t)});
    }
  }
  // Copies the first point over the last so the loop closes exactly.
  if (closed) std::copy(p.begin(), p.begin() + 3, p.end() - 3);
  return p;
}

void BM_PolySplineFit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool closed = state.range(1) != 0;
  const std::vector<double> p = curvePoints(n, closed);
  for (auto _ : state) {
    PolySpline* s = polySplineFitPoints(p.data(), n, 1);
    benchmark::DoNotOptimize(s);
    polySplineFree(s);
  }
  // More points than the 16-bit segment count holds are refused: only the filtering runs.
  PolySpline* s = polySplineFitPoints(p.data(), n, 1);
  state.counters["fitted"] = s ? 1 : 0;
  polySplineFree(s);
  bench::setItems(state, n);
}
BENCHMARK(BM_PolySplineFit)
    ->ArgNames({"points", "closed"})
    ->ArgsProduct({{100, 10000, kPolySplineMaxPoints, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_PolySplineEvaluate(benchmark::State& state) {
  constexpr int kSegments = 10000;
  constexpr int kQueries = 1000000;
  const bool sorted = state.range(0) != 0;
  const std::vector<double> p = curvePoints(kSegments + 1, false);
  PolySpline* s = polySplineFitPoints(p.data(), kSegments + 1, 1);
  if (!s) {
    state.SkipWithError("fit failed");
    return;
  }
  // The parameter at the last of the kSegments + 1 fitted points is the upper end of the query
  // range.
  const double total = s->parameters[kSegments];
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> u(0.0, total);
  std::vector<double> t(kQueries);
  for (double& v : t) v = u(rng);
  // Argument 1 sorts the queries so evaluations step forward along the spline; 0 leaves them in
  // random order.
  if (sorted) std::sort(t.begin(), t.end());
  for (auto _ : state) {
    double q[3], d[3], sum = 0.0;
    for (double v : t) {
      polySplineEvaluate(s, v, q, d);
      // Summing one coordinate of the point and of the second output keeps each evaluation's
      // results in use.
      sum += q[0] + d[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  polySplineFree(s);
  bench::setItems(state, kQueries);
}
BENCHMARK(BM_PolySplineEvaluate)->ArgName("sorted")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
