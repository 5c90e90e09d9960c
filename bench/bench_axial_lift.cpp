// The axial lift against generated blade-like meshes, and the merge of per-thread path lists.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "bench/blade_mesh.h"
#include "collision/axial_lift.h"
#include "collision/lift_candidates.h"
#include "collision/parallel_work.h"
#include "geom/tolerances.h"

namespace {

using namespace kx;

using kx::bench::BladeMesh;
using kx::bench::bladeSurface;

// Lifts per iteration: fewer on larger meshes, where one lift scans more facets.
int liftsFor(int triangles) { return std::max(100, 100000000 / triangles); }

BladeMesh& meshOf(int triangles) {
  static std::map<int, std::unique_ptr<BladeMesh>> meshes;
  auto& m = meshes[triangles];
  if (!m) m = std::make_unique<BladeMesh>(triangles);
  return *m;
}

struct Query {
  double p[3];
  double a[3];
};

// Points half a millimetre inside the surface, axes tilted by `tiltDeg` in seeded directions.
std::vector<Query> queries(double tiltDeg, int count) {
  std::mt19937 rng(6140);
  std::uniform_real_distribution<double> xy(10.0, 90.0), turn(0.0, kTwoPi);
  const double t = tiltDeg * kPi / 180.0;
  std::vector<Query> q(static_cast<std::size_t>(count));
  for (Query& e : q) {
    const double x = xy(rng), y = xy(rng), ph = turn(rng);
    e.p[0] = x;
    e.p[1] = y;
    e.p[2] = bladeSurface(x, y) - 0.5;
    e.a[0] = -std::sin(t) * std::cos(ph);
    e.a[1] = -std::sin(t) * std::sin(ph);
    e.a[2] = -std::cos(t);
  }
  return q;
}

// Args: triangles, tilt in degrees, cutter (0 ball, 1 flat, 2 torus), radius, threads.
void BM_AxialLift(benchmark::State& state) {
  BladeMesh& mesh = meshOf(static_cast<int>(state.range(0)));
  const int kind = static_cast<int>(state.range(2));
  const double r = static_cast<double>(state.range(3));
  mesh.cutter.kind = kind == 0 ? kCutterBall : kind == 1 ? kCutterFlat : kCutterTorus;
  mesh.cutter.radius = r;
  mesh.cutter.cornerRadius = kind == 0 ? r : kind == 1 ? 0.0 : 1.0;
  const int threads = static_cast<int>(state.range(4));
  const int lifts = liftsFor(static_cast<int>(state.range(0)));
  const std::vector<Query> q = queries(static_cast<double>(state.range(1)), lifts);
  // Facets looked at per lift: those before the early stop (the model is sorted by falling top z).
  const std::int32_t n = mesh.model.mesh->count;
  double visited = 0.0;
  for (const Query& e : q) {
    double zStop = e.p[2] - r + 1e-5;
    if (kind == 1 && std::fabs(e.a[0]) < 1e-5 && std::fabs(e.a[1]) < 1e-5) zStop += r;
    std::int32_t k = 0;
    while (k < n && mesh.model.facetMax[3 * k + 2] >= zStop) ++k;
    visited += k;
  }
  std::int64_t lifted = 0;
  for (auto _ : state) {
    std::int64_t hits = 0;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 16) reduction(+ : hits)
    for (int i = 0; i < lifts; ++i) {
      double lift, contact[3];
      hits += modelToolLift(&mesh.model, nullptr, 0, q[static_cast<std::size_t>(i)].p, q[static_cast<std::size_t>(i)].a,
                            50.0, &lift, contact);
    }
    lifted += hits;
    benchmark::DoNotOptimize(lifted);
  }
  kx::bench::setItems(state, lifts);
  state.counters["facets_visited"] = visited / lifts;
}

void liftArgs(benchmark::internal::Benchmark* b) {
  for (int tri : {50000, 200000, 1000000})
    for (int threads : {1, 2, 8}) b->Args({tri, 30, 0, 3, threads});
  for (int tilt : {0, 30, 60})
    for (int cutter : {0, 1, 2})
      for (int radius : {2, 5}) b->Args({200000, tilt, cutter, radius, 8});
}
BENCHMARK(BM_AxialLift)->Apply(liftArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The candidate index of a lift over a model, built by tasks. Args: triangles, threads.
void BM_LiftCandidateIndexBuild(benchmark::State& state) {
  BladeMesh& mesh = meshOf(static_cast<int>(state.range(0)));
  const int before = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    LiftCandidateIndex index;
    benchmark::DoNotOptimize(liftCandidateIndexBuild(&index, &mesh.model));
  }
  omp_set_num_threads(before);
}
BENCHMARK(BM_LiftCandidateIndexBuild)
    ->ArgsProduct({{200000}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MergeThreadPaths(benchmark::State& state) {
  constexpr int kPoints = 40000, kLists = 8;
  ThreadPathListsPtr lists(threadPathListsCreate(kLists));
  PathListPtr out(pathListCreate(kPoints, true));
  for (auto _ : state) {
    state.PauseTiming();
    threadPathListsReset(lists.get());
    out->count = 0;
    // Interleaved parameters, as a static schedule over segments leaves them.
    for (int i = 0; i < kPoints; ++i) {
      const double p[3] = {static_cast<double>(i), 0.0, 0.0};
      pathListAppend(lists->lists[i * kLists / kPoints].get(), i * 0.01, p, PointAttr{}, nullptr, 0);
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(mergeThreadPaths(lists.get(), out.get(), 2e-5));
  }
  kx::bench::setItems(state, kPoints);
}
BENCHMARK(BM_MergeThreadPaths)->Unit(benchmark::kMicrosecond);

}  // namespace
