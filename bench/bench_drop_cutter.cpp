// Drop-cutter kernels and queries (box scan, then the hit boxes' triangles).
#include <omp.h>

#include <vector>

#include "bench/bench_util.h"
#include "collision/box_drop.h"
#include "collision/cone_section.h"
#include "collision/drop_cutter.h"
#include "tests/collision/triangle_soup.h"

namespace {

using namespace kx;

// kR is the tool radius for ball, flat and cone; kCorner is the torus corner radius, so its ring
// radius is kR - kCorner = 2.0.
constexpr double kR = 3.0;
constexpr double kCorner = 1.0;

using Mesh = testing::TriangleSoup;

// Small random triangles over 100 x 100, fixed seed.
Mesh randomMesh(int n) { return testing::randomTriangleSoup(n, 12345, 0.7, 10.0); }

// Triangle i's corners sit at m.tri[9i .. 9i+8], three coordinates per corner; shape 2 (torus)
// gets radius 2.0, every other shape 3.0.
void fill(FacetContact& c, const Mesh& m, int i, int shape) {
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < 3; ++a) c.vertices[k][a] = m.tri[static_cast<std::size_t>(9 * i + 3 * k + a)];
  c.radius = shape == 2 ? kR - kCorner : kR;
  c.ringRadius = kR - kCorner;
  c.cornerRadius = kCorner;
  c.contactKind = 0;
}

// Any shape other than 0 to 2 falls through to the cone section.
std::int32_t dropShape(FacetContact& c, int shape) {
  switch (shape) {
    case 0:
      return dropBallOnTriangle(&c);
    case 1:
      return dropFlatOnTriangle(&c);
    case 2:
      return dropTorusOnTriangle(&c);
    default:
      return dropConeSectionOnTriangle(&c, 0.5, kR, 0.0, 4.0);
  }
}

// Arg: 0 ball, 1 flat, 2 torus, 3 cone section. Each triangle dropped on from its own centre.
void BM_DropKernel(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const int n = 100000;
  // Static, so the 100,000-triangle mesh is built once and shared by all four shape runs.
  static const Mesh m = randomMesh(n);
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      FacetContact c;
      fill(c, m, i, shape);
      // The drop point is the triangle's first corner moved by (+0.3, -0.2).
      c.position[0] = m.tri[static_cast<std::size_t>(9 * i)] + 0.3;
      c.position[1] = m.tri[static_cast<std::size_t>(9 * i + 1)] - 0.2;
      c.bestHeight = -1e9;
      dropShape(c, shape);
      // Summing the results and passing the sum to DoNotOptimize keeps every kernel call from
      // being optimised away.
      sum += c.bestHeight;
    }
    benchmark::DoNotOptimize(sum);
  }
  kx::bench::setItems(state, n);
}
BENCHMARK(BM_DropKernel)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Args: facets, threads. A batch of 1,000 ball queries per iteration.
void BM_DropCutterQuery(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const Mesh m = randomMesh(n);
  BoxSet set;
  boxSetInit(&set, m.lo.data(), m.hi.data(), nullptr, nullptr);
  CutterGeometry g;
  g.kind = kCutterBall;
  g.radius = kR;
  g.cornerRadius = kR;
  const int queries = 1000;
  std::vector<double> out(queries);
  for (auto _ : state) {
#pragma omp parallel num_threads(threads)
    {
      // Each thread has its own hit list; if creation fails, k is -1 and the query reports -1e9.
      BoxHitList* hits = boxHitListCreate(kBoxHitCapacity);
#pragma omp for schedule(dynamic, 8)
      for (int q = 0; q < queries; ++q) {
        // Query q lies on the diagonal from (0, 100) to (99.9, 0.1).
        const double point[2] = {0.1 * q, 100.0 - 0.1 * q};
        double best = -1e9;
        const std::int32_t k = hits ? dropCutterOnBoxes(&set, hits, nullptr, n, &g, point) : -1;
        for (int i = 0; i < k; ++i) {
          const BoxHit& h = hits->entries[static_cast<std::size_t>(i)];
          // Stops at the first box lower than the best contact so far, relying on the order in
          // which dropCutterOnBoxes fills the list.
          if (h.height < best) break;
          FacetContact c;
          fill(c, m, h.box, 0);
          c.position[0] = point[0];
          c.position[1] = point[1];
          c.bestHeight = best;
          dropBallOnTriangle(&c);
          best = c.bestHeight;
        }
        out[static_cast<std::size_t>(q)] = best;
      }
      boxHitListFree(hits);
    }
    benchmark::DoNotOptimize(out.data());
  }
  kx::bench::setItems(state, queries);
}
// Real time is used because CPU time would add up all eight threads.
BENCHMARK(BM_DropCutterQuery)
    ->Args({100000, 1})
    ->Args({100000, 8})
    ->Args({1000000, 1})
    ->Args({1000000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
