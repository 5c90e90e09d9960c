// B-spline kernel: basis derivative tables by order and derivative count, on uniform and
// non-uniform clamped knots, and the knot-parameter to span-coordinate conversion.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "nurbs/bspline_basis.h"
#include "nurbs/knot_vector.h"

namespace kx {
namespace {

constexpr std::uint32_t kSeed = 20261214;
constexpr int kBatch = 1024;
constexpr int kInner = 12;  // inner knots

// Clamped knots of order k with kInner inner knots, equally spaced or random.
std::vector<double> clampedKnots(int k, bool uniform) {
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> gap(0.2, 2.0);
  std::vector<double> u(static_cast<std::size_t>(k), 0.0);
  double x = 0.0;
  for (int i = 0; i < kInner; ++i) {
    x += uniform ? 1.0 : gap(rng);
    u.push_back(x);
  }
  x += uniform ? 1.0 : gap(rng);
  for (int i = 0; i < k; ++i) u.push_back(x);
  return u;
}

struct Query {
  int span;
  double t;
};

std::vector<Query> queries(const std::vector<double>& u, int k) {
  std::mt19937 rng(kSeed + 1);
  std::uniform_int_distribution<int> span(k - 1, k - 1 + kInner);
  std::uniform_real_distribution<double> f(0.0, 1.0);
  std::vector<Query> q;
  for (int i = 0; i < kBatch; ++i) {
    const int s = span(rng);
    q.push_back({s, u[s] + f(rng) * (u[s + 1] - u[s])});
  }
  return q;
}

// Arguments: order, derivative count, uniform (1) or random (0) knot spacing.
void BM_BasisDerivs(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const int nd = static_cast<int>(state.range(1));
  const std::vector<double> u = clampedKnots(k, state.range(2) != 0);
  const std::vector<Query> q = queries(u, k);
  double table[kBasisTableSize][kBasisTableSize];
  for (auto _ : state) {
    for (const Query& x : q) {
      benchmark::DoNotOptimize(bsplineBasisDerivs(knotArrayAccess, u.data(), k, x.span, nd, x.t, table));
      benchmark::ClobberMemory();
    }
  }
  bench::setItems(state, kBatch);
}
BENCHMARK(BM_BasisDerivs)->ArgNames({"order", "nd", "uniform"})->ArgsProduct({{2, 4, 6}, {0, 1, 2}, {1, 0}});

// Cubic, random spacing, the whole domain and a little outside it.
void BM_KnotParamToSpanCoord(benchmark::State& state) {
  const std::vector<double> u = clampedKnots(4, false);
  const int n = static_cast<int>(u.size());
  std::mt19937 rng(kSeed + 2);
  std::uniform_real_distribution<double> t(-0.5, u.back() + 0.5);
  std::vector<double> ts(kBatch);
  for (double& x : ts) x = t(rng);
  double dsdt = 0;
  int flag = 0;
  for (auto _ : state) {
    for (double x : ts) {
      benchmark::DoNotOptimize(knotParamToSpanCoord(knotArrayAccess, u.data(), n, 3, x, flag, &dsdt));
      flag ^= 1;
    }
  }
  bench::setItems(state, kBatch);
}
BENCHMARK(BM_KnotParamToSpanCoord);

}  // namespace
}  // namespace kx
