// Surface-record evaluation from basis functions: point, full derivative set (five calls, or the
// one-call form with the point) and principal curvatures on bicubic nets, polynomial and
// rational, at random parameters.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "nurbs/surface_eval.h"
#include "tests/nurbs/surface_fixtures.h"

namespace {

// Every benchmark builds one net from its three arguments (rows, cols, rational) through
// recordFor, evaluates it at the same 256 seeded (u, v) pairs on each iteration, and passes
// kParams to setItems. nets gives each benchmark four argument sets, so all four evaluation forms
// run on identical nets and parameters.
constexpr int kParams = 256;

// Control points sit on the integer grid (i, j), with x and y moved by up to 0.3 and z drawn from
// [-0.3, 0.3]. The fixed seed makes every call with the same arguments return the same net.
kx::SurfaceRecord makeRecord(int rows, int cols, bool rational) {
  kx::SurfaceRecord rec;
  rec.net = kx::test::makeNet(4, 4, rows, cols, 1.0);
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) kx::test::setPoint(rec.net, i, j, i + jitter(rng), j + jitter(rng), jitter(rng));
  // The weights come from the same generator after the points, so a rational net has exactly the
  // points of the polynomial net of that size, with weights in [0.5, 1.5].
  if (rational) {
    kx::test::makeRational(rec.net);
    std::uniform_real_distribution<double> w(0.5, 1.5);
    for (double& x : rec.net.weights) x = w(rng);
  }
  return rec;
}

// The pairs are interleaved as u at 2i and v at 2i + 1, all in [0, 1). The fixed seed gives every
// benchmark the same pairs.
std::vector<double> params() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> par(0.0, 1.0);
  std::vector<double> p(2 * kParams);
  for (double& x : p) x = par(rng);
  return p;
}

kx::SurfaceRecord recordFor(const benchmark::State& state) {
  return makeRecord(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
}

void BM_EvalPoint(benchmark::State& state) {
  const kx::SurfaceRecord rec = recordFor(state);
  const std::vector<double> p = params();
  double out[3];
  for (auto _ : state)
    for (int i = 0; i < kParams; ++i) {
      kx::surfaceRecordEvalPoint(rec, p[2 * i], p[2 * i + 1], out);
      benchmark::DoNotOptimize(out);
    }
  kx::bench::setItems(state, kParams);
}

void BM_DerivativeSet(benchmark::State& state) {
  const kx::SurfaceRecord rec = recordFor(state);
  const std::vector<double> p = params();
  // The rows hold Du, Dv, Duu, Duv and Dvv, in the order of the calls below.
  double d[5][3];
  for (auto _ : state)
    for (int i = 0; i < kParams; ++i) {
      const double u = p[2 * i], v = p[2 * i + 1];
      kx::nurbsSurfaceDu(rec.net, u, v, d[0]);
      kx::nurbsSurfaceDv(rec.net, u, v, d[1]);
      kx::nurbsSurfaceDuu(rec.net, u, v, d[2]);
      kx::nurbsSurfaceDuv(rec.net, u, v, d[3]);
      kx::nurbsSurfaceDvv(rec.net, u, v, d[4]);
      // Passing the whole array keeps all five calls, not only the last one.
      benchmark::DoNotOptimize(d);
    }
  kx::bench::setItems(state, kParams);
}

// The same derivatives and the point from one call: one basis computation and one pass over the
// span's control points instead of one per derivative.
void BM_DerivativeSetOneCall(benchmark::State& state) {
  const kx::SurfaceRecord rec = recordFor(state);
  const std::vector<double> p = params();
  kx::SurfaceDerivatives d;
  for (auto _ : state)
    for (int i = 0; i < kParams; ++i) {
      kx::nurbsSurfaceDerivatives(rec.net, p[2 * i], p[2 * i + 1], &d);
      benchmark::DoNotOptimize(d);
    }
  kx::bench::setItems(state, kParams);
}

void BM_PrincipalCurvatures(benchmark::State& state) {
  const kx::SurfaceRecord rec = recordFor(state);
  const std::vector<double> p = params();
  double k1, k2;
  for (auto _ : state)
    for (int i = 0; i < kParams; ++i) {
      kx::nurbsSurfacePrincipalCurvatures(rec.net, p[2 * i], p[2 * i + 1], &k1, &k2);
      benchmark::DoNotOptimize(k1);
      benchmark::DoNotOptimize(k2);
    }
  kx::bench::setItems(state, kParams);
}

// The sizes are 20 x 8 and 60 x 12, each run first polynomial and then rational.
void nets(benchmark::internal::Benchmark* b) {
  b->ArgNames({"rows", "cols", "rational"});
  for (int rational : {0, 1}) {
    b->Args({20, 8, rational});
    b->Args({60, 12, rational});
  }
}

}  // namespace

BENCHMARK(BM_EvalPoint)->Apply(nets);
BENCHMARK(BM_DerivativeSet)->Apply(nets);
BENCHMARK(BM_DerivativeSetOneCall)->Apply(nets);
BENCHMARK(BM_PrincipalCurvatures)->Apply(nets);
