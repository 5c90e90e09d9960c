// NURBS surface evaluation in span parameters: ns per evaluation by surface, flags and access
// pattern, with the share of evaluations answered from the request cache.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "model/nurbs_surface.h"

namespace {

using kx::DirectionDescriptor;
using kx::kx_SD3_nrb;

// Bicubic 30 x 30 with non-uniform knots (one stretched span in each direction), or a rational
// biquadratic 20 x 20 with varying weights.
std::unique_ptr<kx_SD3_nrb> makeSurface(bool rational) {
  const int n = rational ? 20 : 30, degree = rational ? 2 : 3;
  const DirectionDescriptor d{n, degree, 0, 0, 0};
  auto s = std::make_unique<kx_SD3_nrb>();
  s->setUpNet(rational ? 1u : 6u, d, d);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> h(-0.5, 0.5), w(0.6, 1.4);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double wt = rational ? w(rng) : 1.0;
      const double q[4] = {wt * i, wt * j, wt * h(rng), wt};
      s->setStoredControlPoint(i, j, q);
    }
  if (!rational) {
    for (int dir = 0; dir < 2; ++dir) {
      const int count = dir == 0 ? s->knotCountU() : s->knotCountV();
      double t = 0;
      for (int k = 0; k < count; ++k) {
        if (k > degree && k < count - degree) t += (k % 7 == 0) ? 3.5 : 1.0 + 0.1 * (k % 3);
        dir == 0 ? s->setKnotU(k, t) : s->setKnotV(k, t);
      }
    }
  }
  return s;
}

constexpr std::uint32_t kFlags[4] = {0x0007, 0x000F, 0x007F, 0xFFFF};

// Pattern 0: random parameters; 1: iso-lines of 50 steps per span; 2: one parameter repeated.
void BM_NurbsSurfaceEvaluate(benchmark::State& state) {
  const bool rational = state.range(0) == 1;
  const std::uint32_t flags = kFlags[state.range(1)];
  const int pattern = static_cast<int>(state.range(2));
  auto s = makeSurface(rational);
  std::int32_t spans[2];
  s->getSpanCounts(spans);
  std::vector<double> params;
  const int count = 4096;
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> du(0, spans[0]), dv(0, spans[1]);
  for (int i = 0; i < count; ++i) {
    double u = 0, v = 0;
    if (pattern == 0) {
      u = du(rng);
      v = dv(rng);
    } else if (pattern == 1) {
      const int line = i / (50 * spans[0]);
      u = (i % (50 * spans[0])) / 50.0;
      v = std::fmod(0.37 + 0.9 * line, spans[1]);
    } else {
      u = 1.3;
      v = 2.7;
    }
    params.push_back(u);
    params.push_back(v);
  }
  kx::EvalRequest request;
  std::int64_t evaluations = 0;
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      benchmark::DoNotOptimize(s->evaluateAt(request, flags, 0, &params[2 * static_cast<std::size_t>(i)]));
    }
    evaluations += count;
  }
  const auto* cache = static_cast<const kx::NurbsEvalCache*>(request.cache());
  const double misses = cache ? cache->kernelCalls : 0;
  state.counters["hit_ratio"] = 1.0 - misses / static_cast<double>(evaluations);
  state.counters["miss_ratio"] = misses / static_cast<double>(evaluations);
  kx::bench::setItems(state, count);
}

BENCHMARK(BM_NurbsSurfaceEvaluate)
    ->ArgNames({"rational", "flags", "pattern"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {0, 1, 2}});

}  // namespace
