// Tool-position engine over triangle models: single placements through the bucket grid against an exact
// loop over every triangle, and a whole drive along a profile.
#include <omp.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_util.h"
#include "bench/engine_field.h"
#include "collision/drop_cutter.h"
#include "collision/facet_grid.h"
#include "collision/facet_loader.h"
#include "collision/tool_drive_tri.h"
#include "geom/containers.h"

namespace {

using namespace kx;

using bench::diagonalProfile;
using bench::EngineField;
using bench::planPoints;
using bench::runDrives;

EngineField& field(int n) { return bench::engineField(n, true); }

// Args: facets, threads. Batches of 10,000 seeded plan points, each placed on its own engine copy.
void BM_ToolPlacePointTri(benchmark::State& state) {
  EngineField& f = field(static_cast<int>(state.range(0)));
  const int threads = static_cast<int>(state.range(1));
  ToolPositionEngine engine;
  toolEngineInit(&engine);
  toolDriveSetupTri(&f.m, &engine);
  constexpr int kBatch = 10000;
  bench::placeBatches(state, f, engine, kBatch, threads, toolPlacePointTri);
  kx::bench::setItems(state, kBatch);
}
BENCHMARK(BM_ToolPlacePointTri)
    ->ArgsProduct({{100000, 1000000}, {1, 8}})
    ->ArgNames({"facets", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Args: facets. The baseline: the ball kernel over every triangle of the mesh, no boxes, no order, one thread.
void BM_ToolPlacePointTriEveryFacet(benchmark::State& state) {
  EngineField& f = field(static_cast<int>(state.range(0)));
  constexpr int kBatch = 20;
  const std::vector<double> plan = planPoints(kBatch);
  std::vector<double> heights(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      double best = kEngineLowestHeight;
      for (std::int32_t k = 0; k < f.m.mesh->count; ++k) {
        FacetContact fc;
        const double* t = f.m.mesh->items[k].data();
        for (int v = 0; v < 3; ++v)
          for (int c = 0; c < 3; ++c) fc.vertices[v][c] = t[3 * v + c];
        fc.position[0] = plan[static_cast<std::size_t>(2 * i)];
        fc.position[1] = plan[static_cast<std::size_t>(2 * i + 1)];
        fc.bestHeight = best;
        fc.radius = fc.ringRadius = fc.cornerRadius = f.cutter.radius;
        if (dropBallOnTriangle(&fc) > 0) best = fc.bestHeight;
      }
      heights[static_cast<std::size_t>(i)] = best;
    }
    benchmark::DoNotOptimize(heights.data());
  }
  kx::bench::setItems(state, kBatch);
}
BENCHMARK(BM_ToolPlacePointTriEveryFacet)->Arg(100000)->ArgName("facets")->Unit(benchmark::kMillisecond)->UseRealTime();

// Args: facets, samples, threads. A diagonal profile across the field, sampled at about that many steps,
// with the vertex pass and the refinement iterations.
void BM_ProfileDriveTri(benchmark::State& state) {
  EngineField& f = field(static_cast<int>(state.range(0)));
  const int samples = static_cast<int>(state.range(1));
  ProfilePtr profile = diagonalProfile();
  runDrives(state, f, profile.get(), profile->paramEnd / samples, static_cast<int>(state.range(2)),
            toolPathAlongProfileTri);
  kx::bench::setItems(state, samples);
}
BENCHMARK(BM_ProfileDriveTri)
    ->ArgsProduct({{100000, 1000000}, {1000, 10000}, {1, 8}})
    ->ArgNames({"facets", "samples", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
