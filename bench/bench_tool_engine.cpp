// Tool-position engine: single placements through the bucket grid, and whole drives along a profile.
#include <omp.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_util.h"
#include "bench/engine_field.h"
#include "collision/boundary_contact.h"
#include "collision/facet_grid.h"
#include "collision/facet_loader.h"
#include "collision/tool_drive.h"
#include "geom/alloc_hook.h"

namespace {

using namespace kx;

using bench::diagonalProfile;
using bench::EngineField;
using bench::planPoints;
using bench::runDrives;

EngineField& field(int n) { return bench::engineField(n, false); }

// Args: facets, threads. Batches of 1000 random plan points, each placed on its own engine copy.
void BM_ToolPlacePoint(benchmark::State& state) {
  EngineField& f = field(static_cast<int>(state.range(0)));
  const int threads = static_cast<int>(state.range(1));
  toolEngineSetPathParams(f.m.quads, f.m.quadCount, f.m.facetMin, f.m.facetMax, 0, kEngineLowestHeight,
                          kEngineHighestHeight, 0);
  ToolPositionEngine engine;
  toolEngineInit(&engine);
  constexpr int kBatch = 1000;
  bench::placeBatches(state, f, engine, kBatch, threads, toolPlacePoint);
  kx::bench::setItems(state, kBatch);
}
BENCHMARK(BM_ToolPlacePoint)
    ->ArgsProduct({{100000, 1000000}, {1, 8}})
    ->ArgNames({"facets", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Args: facets, samples, threads. A diagonal profile across the field, sampled at about that many steps,
// with the vertex pass and the refinement iterations.
void BM_ProfileDrive(benchmark::State& state) {
  EngineField& f = field(static_cast<int>(state.range(0)));
  const int samples = static_cast<int>(state.range(1));
  ProfilePtr profile = diagonalProfile();
  runDrives(state, f, profile.get(), profile->paramEnd / samples, static_cast<int>(state.range(2)),
            toolPathAlongProfileQuad);
  kx::bench::setItems(state, samples);
}
BENCHMARK(BM_ProfileDrive)
    ->ArgsProduct({{100000, 1000000}, {1000, 10000}, {1, 2, 8}})
    ->ArgNames({"facets", "samples", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Args: samples, threads. The drive of BM_ProfileDrive over the 100,000-facet field with a boundary of
// samples / 4 short intervals (each two steps long), so that the interval step looks up and inserts one
// midpoint per interval in an output of about `samples` points.
void BM_ProfileDriveIntervals(benchmark::State& state) {
  EngineField& f = field(100000);
  const int samples = static_cast<int>(state.range(0));
  ProfilePtr profile = diagonalProfile();
  const double step = profile->paramEnd / samples;
  ContactBoundary boundary;
  for (double t = 0.3 * step; t + 2.0 * step < profile->paramEnd; t += 4.0 * step)
    intervalListAppend(&boundary.intervals, t, t + 2.0 * step);
  f.m.boundary = &boundary;
  runDrives(state, f, profile.get(), step, static_cast<int>(state.range(1)), toolPathAlongProfileQuad);
  f.m.boundary = nullptr;
  state.counters["intervals"] = boundary.intervals.count;
  kx::bench::setItems(state, samples);
}
BENCHMARK(BM_ProfileDriveIntervals)
    ->ArgsProduct({{1000, 10000, 40000}, {8}})
    ->ArgNames({"samples", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
