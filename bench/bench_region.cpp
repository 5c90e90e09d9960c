// Point-in-region queries: every query walks every edge of the region, so this is the hot path
// of the region library.
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "geom/tolerances.h"
#include "region/graph_prepare.h"
#include "region/point_query.h"
#include "region/region_node.h"

namespace kx {
namespace {

constexpr int kPoints = 100000;

ContourGraph* circleGraph(double cx, double cy, double r, int n, bool clockwise) {
  std::vector<double> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n * (clockwise ? -1 : 1);
    pts.push_back(cx + r * std::cos(a));
    pts.push_back(cy + r * std::sin(a));
  }
  return contourGraphFromClosedPoints(pts.data(), n);
}

// An outer circle of radius 100 and `holes` small circles on a ring inside it; half of the
// edges (at least 3 per hole) go to the holes.
Region* makeRegion(int edges, int holes) {
  const int perHole = holes > 0 ? std::max(3, edges / (2 * holes)) : 0;
  ContourGraph* g = circleGraph(0, 0, 100, edges - perHole * holes, false);
  for (int h = 0; h < holes; ++h) {
    const double a = 2 * kPi * h / holes;
    g = contourGraphMerge(g, circleGraph(60 * std::cos(a), 60 * std::sin(a), 15, perHole, true));
  }
  return regionCreateFace(g, g->edges, 0);
}

std::vector<double> boxPoints() {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> u(-100, 100);
  std::vector<double> pts(2 * kPoints);
  for (double& c : pts) c = u(rng);
  return pts;
}

void BM_RegionClassifyPoint(benchmark::State& state) {
  const int edges = static_cast<int>(state.range(0));
  const int holes = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  Region* region = makeRegion(edges, holes);
  const std::vector<double> pts = boxPoints();
  const double origin[2] = {0, 0};
  regionClassifyPoint(region, origin);  // prepared before timing
  for (auto _ : state) {
    int inside = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : inside)
    for (int i = 0; i < kPoints; ++i) inside += regionClassifyPoint(region, &pts[2 * static_cast<std::size_t>(i)]) == 1;
    benchmark::DoNotOptimize(inside);
  }
  bench::setItems(state, kPoints);
  regionFree(region);
}
BENCHMARK(BM_RegionClassifyPoint)
    ->ArgNames({"edges", "holes", "threads"})
    ->ArgsProduct({{100, 1000, 10000}, {0, 10}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first query's preparation on its own.
void BM_RegionPrepare(benchmark::State& state) {
  const int edges = static_cast<int>(state.range(0));
  const int holes = static_cast<int>(state.range(1));
  const double origin[2] = {0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    Region* region = makeRegion(edges, holes);
    state.ResumeTiming();
    benchmark::DoNotOptimize(contourGraphEnsurePrepared(region->owner, 1));
    state.PauseTiming();
    benchmark::DoNotOptimize(regionClassifyPoint(region, origin));
    regionFree(region);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RegionPrepare)
    ->ArgNames({"edges", "holes"})
    ->ArgsProduct({{100, 1000, 10000}, {0, 10}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kx
