// Contour offsetting: the self-crossing search of raw offsets, with and without the chain index.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_util.h"
#include "region/contour_raw_offset.h"
#include "region/contour_self_crossing.h"

namespace kx {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Closed wavy outline of n segments around the origin, counter-clockwise, starting at its leftmost
// point: radius 100 with 40 waves of amplitude 3.
std::vector<Segment2D> wavyOutline(int n) {
  std::vector<double> xs(n), ys(n);
  for (int i = 0; i < n; ++i) {
    const double a = kPi + 2.0 * kPi * i / n;
    const double r = 100.0 + 3.0 * std::sin(40.0 * a);
    xs[i] = r * std::cos(a);
    ys[i] = r * std::sin(a);
  }
  std::vector<Segment2D> s(n);
  for (int i = 0; i < n; ++i) s[i] = {xs[i], ys[i], xs[(i + 1) % n], ys[(i + 1) % n]};
  return s;
}

// Raw offset outwards by 4: the wave troughs fold into loops.
std::vector<Segment2D> rawOffsetOf(const std::vector<Segment2D>& in, int* status) {
  std::vector<Segment2D> out(2 * in.size() + 1);
  int cnt = 0;
  *status =
      contourRawOffset(4.0, in.data(), static_cast<int>(in.size()), out.data(), &cnt, -1, kCornerThresholdDefault);
  out.resize(static_cast<std::size_t>(cnt));
  return out;
}

void selfCrossings(benchmark::State& state, bool useIndex) {
  int status = 0;
  const std::vector<Segment2D> raw = rawOffsetOf(wavyOutline(static_cast<int>(state.range(0))), &status);
  CrossingList* list = crossingListCreate(1000);
  int found = 0;
  for (auto _ : state) {
    found = contourSelfCrossingsIndexed(raw.data(), static_cast<int>(raw.size()), list, status, useIndex);
    benchmark::DoNotOptimize(found);
  }
  plainListFree(list);
  state.counters["segments"] = static_cast<double>(raw.size());
  state.counters["crossings"] = found;
  bench::setItems(state, static_cast<std::int64_t>(raw.size()));
}

void BM_ContourSelfCrossings(benchmark::State& state) { selfCrossings(state, state.range(1) != 0); }
// Second argument 1: with the chain index; 0: the plain quadratic search (100,000 takes minutes).
BENCHMARK(BM_ContourSelfCrossings)
    ->ArgsProduct({{1000, 10000, 100000}, {1}})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
