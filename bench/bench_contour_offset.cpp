// Contour offsetting: the self-crossing search of raw offsets, with and without the chain index.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_util.h"
#include "geom/tolerances.h"
#include "region/contour_crossing.h"
#include "region/contour_offset.h"
#include "region/contour_raw_offset.h"
#include "region/contour_self_crossing.h"

namespace kx {
namespace {

// Closed wavy outline of n segments about 0.1 long, counter-clockwise, starting at its leftmost point:
// a circle with waves of length about 15 and amplitude 3, whose crests bend tighter than radius 2.
std::vector<Segment2D> wavyOutline(int n) {
  const double radius = 0.1 * n / (2.0 * kPi);
  const double waves = std::floor(2.0 * kPi * radius / 15.0);
  std::vector<double> xs(n), ys(n);
  for (int i = 0; i < n; ++i) {
    const double a = kPi + 2.0 * kPi * i / n;
    const double r = radius + 3.0 * std::sin(waves * a);
    xs[i] = r * std::cos(a);
    ys[i] = r * std::sin(a);
  }
  std::vector<Segment2D> s(n);
  for (int i = 0; i < n; ++i) s[i] = {xs[i], ys[i], xs[(i + 1) % n], ys[(i + 1) % n]};
  return s;
}

// Raw offset outwards by 2: the wave troughs fold into loops.
std::vector<Segment2D> rawOffsetOf(const std::vector<Segment2D>& in, int* status) {
  std::vector<Segment2D> out(2 * in.size() + 1);
  int cnt = 0;
  *status =
      contourRawOffset(4.0, in.data(), static_cast<int>(in.size()), out.data(), &cnt, -1, kCornerThresholdDefault);
  out.resize(static_cast<std::size_t>(cnt));
  return out;
}

void selfCrossings(benchmark::State& state, CrossingSearch search) {
  int status = 0;
  const std::vector<Segment2D> raw = rawOffsetOf(wavyOutline(static_cast<int>(state.range(0))), &status);
  CrossingList* list = crossingListCreate(1000);
  int found = 0;
  for (auto _ : state) {
    found = contourSelfCrossingsWith(raw.data(), static_cast<int>(raw.size()), list, status, search);
    benchmark::DoNotOptimize(found);
  }
  plainListFree(list);
  state.counters["segments"] = static_cast<double>(raw.size());
  state.counters["crossings"] = found;
  bench::setItems(state, static_cast<std::int64_t>(raw.size()));
}

// Second argument: 0 the grid, 1 the chain index, 2 the plain quadratic search (100,000 takes minutes).
void BM_ContourSelfCrossings(benchmark::State& state) {
  selfCrossings(state, static_cast<CrossingSearch>(state.range(1)));
}
BENCHMARK(BM_ContourSelfCrossings)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Args({1000, 2})
    ->Args({10000, 2})
    ->Unit(benchmark::kMillisecond);

// Closed circle-like polygon of n vertices, sides about 0.1 long, counter-clockwise.
std::vector<Segment2D> circleLike(int n) {
  const double radius = 0.1 * n / (2.0 * kPi);
  std::vector<Segment2D> s(n);
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * kPi * i / n, b = 2.0 * kPi * (i + 1) / n;
    s[i] = {radius * std::cos(a), radius * std::sin(a), radius * std::cos(b), radius * std::sin(b)};
  }
  return s;
}

// Closed outline of n vertices: a sum of sines on a circle of radius 100, scaled by 7 (no segment
// shorter than 0.02 at 100,000 vertices); its shortest crests bend tighter than radius 1.
std::vector<Segment2D> sineOutline(int n) {
  constexpr double kScale = 7.0;
  std::vector<double> xs(n), ys(n);
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * kPi * i / n;
    const double r =
        kScale * (100.0 + 2.0 * std::sin(13.0 * a) + 0.6 * std::sin(150.0 * a) + 0.4 * std::sin(410.0 * a));
    xs[i] = r * std::cos(a);
    ys[i] = r * std::sin(a);
  }
  std::vector<Segment2D> s(n);
  for (int i = 0; i < n; ++i) s[i] = {xs[i], ys[i], xs[(i + 1) % n], ys[(i + 1) % n]};
  return s;
}

// Arguments: vertices; shape 0 circle-like, 1 wavy, 2 sum of sines; side 1 inwards, -1 outwards; corner
// mode; distance in tenths.
void BM_ContourOffset(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Segment2D> in =
      state.range(1) == 0 ? circleLike(n) : (state.range(1) == 1 ? wavyOutline(n) : sineOutline(n));
  const int side = static_cast<int>(state.range(2));
  const double d = 0.1 * static_cast<double>(state.range(4));
  contourOffsetSetCornerMode(static_cast<int>(state.range(3)));
  std::vector<Segment2D> out(2 * in.size() + 1);
  int count = 0;
  bool failed = false;
  for (auto _ : state) {
    count = contourOffset(in.data(), n, d, out.data(), static_cast<int>(out.size()), side, &failed);
    benchmark::DoNotOptimize(count);
  }
  // Whether the first attempt alone is right (else the timing includes retries).
  ContourOffsetContext ctx;
  ctx.cornerThreshold = contourOffsetSettings().cornerThreshold;
  ctx.outputCapacity = contourOffsetPassCapacity(n);
  ctx.output = std::make_unique<Segment2D[]>(static_cast<std::size_t>(ctx.outputCapacity));
  const bool firstRight = contourOffsetPass(ctx, in.data(), n, d, side) > 0 && !ctx.passFailed;
  contourOffsetSetCornerMode(0);
  state.counters["first"] = firstRight ? 1 : 0;
  state.counters["result"] = count;
  state.counters["failed"] = failed ? 1 : 0;
  bench::setItems(state, n);
}
BENCHMARK(BM_ContourOffset)
    ->ArgsProduct({{10000, 100000}, {0}, {1, -1}, {0}, {20}})
    ->ArgsProduct({{10000, 100000}, {1}, {1, -1}, {0, 1}, {20}})
    ->ArgsProduct({{10000, 100000}, {2}, {1, -1}, {0}, {20, 50}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
