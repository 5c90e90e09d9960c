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

// The nets, by the "net" argument:
// 0: bicubic 30 x 30 with non-uniform knots (one stretched span in each direction);
// 1: rational biquadratic 20 x 20 with varying weights and uniform knots;
// 2: bicubic 7 x 6 with non-uniform knots (4 x 3 spans), the size of the speed targets;
// 3: rational biquadratic 6 x 5 with non-uniform knots and varying weights (4 x 3 spans).
struct NetShape {
  int countU, countV, degree;
  bool rational;
};
constexpr NetShape kNets[4] = {{30, 30, 3, false}, {20, 20, 2, true}, {7, 6, 3, false}, {6, 5, 2, true}};

// Interior knot steps of the small nets: no two spans alike.
constexpr double kSmallNetSteps[2][4] = {{0.7, 1.3, 0.45, 1.9}, {1.6, 0.55, 1.1, 0.0}};

std::unique_ptr<kx_SD3_nrb> makeSurface(int net) {
  const NetShape shape = kNets[net];
  const int degree = shape.degree;
  const DirectionDescriptor du{shape.countU, degree, 0, 0, 0}, dv{shape.countV, degree, 0, 0, 0};
  auto s = std::make_unique<kx_SD3_nrb>();
  // Net 1 keeps the implicit uniform knots (no stored knots); the others store theirs.
  s->setUpNet(net == 1 ? 1u : shape.rational ? 7u : 6u, du, dv);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> h(-0.5, 0.5), w(0.6, 1.4);
  for (int j = 0; j < shape.countV; ++j)
    for (int i = 0; i < shape.countU; ++i) {
      const double wt = shape.rational ? w(rng) : 1.0;
      const double q[4] = {wt * i, wt * j, wt * h(rng), wt};
      s->setStoredControlPoint(i, j, q);
    }
  for (int dir = 0; dir < 2 && net != 1; ++dir) {
    const int count = dir == 0 ? s->knotCountU() : s->knotCountV();
    double t = 0;
    int interior = 0;
    for (int k = 0; k < count; ++k) {
      if (k > degree && k < count - degree) {
        if (net == 0)
          t += (k % 7 == 0) ? 3.5 : 1.0 + 0.1 * (k % 3);
        else
          t += kSmallNetSteps[dir][interior++];
      }
      dir == 0 ? s->setKnotU(k, t) : s->setKnotV(k, t);
    }
  }
  return s;
}

// Flags (the argument is the flag word): 2 the point; 7 with Su and the normal; 15 with both
// tangents; 126 the point with first and second derivatives; 127 with the normal; 65535 all.
// Pattern 0: random parameters; 1: iso-lines of 50 steps per span; 2: one parameter repeated.
// The targets: per call at most 200 ns for the point, 300 ns with first and second derivatives
// (nets 2 and 3, one thread).
void BM_NurbsSurfaceEvaluate(benchmark::State& state) {
  const int net = static_cast<int>(state.range(0));
  const auto flags = static_cast<std::uint32_t>(state.range(1));
  const int pattern = static_cast<int>(state.range(2));
  auto s = makeSurface(net);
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
    ->ArgNames({"net", "flags", "pattern"})
    ->ArgsProduct({{0, 1, 2, 3}, {0x0002, 0x0007, 0x000F, 0x007E, 0x007F, 0xFFFF}, {0, 1, 2}});

}  // namespace
