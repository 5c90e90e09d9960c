// Tool-position engine: single placements through the bucket grid, and whole drives along a profile.
#include <omp.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "collision/boundary_contact.h"
#include "collision/facet_grid.h"
#include "collision/facet_loader.h"
#include "collision/tool_drive.h"
#include "geom/alloc_hook.h"

namespace {

using namespace kx;

constexpr double kSize = 100.0;

// A wavy height field of about n quads over kSize squared with a ball of radius 3, sorted, boxed and gridded.
struct QuadField {
  FacetModel m;
  CutterGeometry cutter;

  explicit QuadField(int n) {
    cutter.kind = kCutterBall;
    cutter.radius = cutter.cornerRadius = 3.0;
    facetModelInit(&m, kFacetModelQuads);
    m.cutter = &cutter;
    const int side = static_cast<int>(std::sqrt(static_cast<double>(n)));
    const double h = kSize / side;
    auto z = [](double x, double y) { return 4.0 * std::sin(0.21 * x) * std::cos(0.13 * y) + 0.05 * x; };
    m.quadCount = side * side;
    m.quads = tryAllocArrayZeroed<QuadFacet>(static_cast<std::size_t>(m.quadCount)).release();
    for (int i = 0; i < side; ++i)
      for (int j = 0; j < side; ++j) {
        const double x0 = i * h, y0 = j * h, x1 = x0 + h, y1 = y0 + h;
        const double c[4][3] = {{x0, y0, z(x0, y0)}, {x1, y0, z(x1, y0)}, {x1, y1, z(x1, y1)}, {x0, y1, z(x0, y1)}};
        for (int k = 0; k < 4; ++k) quadFacetSetCorner(m.quads[i * side + j], k, c[k]);
      }
    facetModelPrepare(&m);
    facetModelBuildGrid(&m);
    m.lowestHeight = kEngineLowestHeight;
    m.highestHeight = kEngineHighestHeight;
  }
  ~QuadField() { facetModelFreeData(&m); }
};

QuadField& field(int n) {
  static std::map<int, std::unique_ptr<QuadField>> fields;
  auto& f = fields[n];
  if (!f) f = std::make_unique<QuadField>(n);
  return *f;
}

// Args: facets, threads. Batches of 1000 random plan points, each placed on its own engine copy.
void BM_ToolPlacePoint(benchmark::State& state) {
  QuadField& f = field(static_cast<int>(state.range(0)));
  const int threads = static_cast<int>(state.range(1));
  toolEngineSetPathParams(f.m.quads, f.m.quadCount, f.m.facetMin, f.m.facetMax, 0, kEngineLowestHeight,
                          kEngineHighestHeight, 0);
  ToolPositionEngine engine;
  toolEngineInit(&engine);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(0.0, kSize);
  constexpr int kBatch = 1000;
  std::vector<double> plan(2 * kBatch);
  for (double& v : plan) v = pos(rng);
  std::vector<double> heights(kBatch);
  for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int i = 0; i < kBatch; ++i) {
      ToolPositionEngine e = engine;
      ProfileWorkItem item;
      item.plan[0] = plan[static_cast<std::size_t>(2 * i)];
      item.plan[1] = plan[static_cast<std::size_t>(2 * i + 1)];
      toolPlacePoint(&e, &item, &f.m);
      heights[static_cast<std::size_t>(i)] = item.position[2];
    }
    benchmark::DoNotOptimize(heights.data());
  }
  kx::bench::setItems(state, kBatch);
}
BENCHMARK(BM_ToolPlacePoint)
    ->ArgsProduct({{100000, 1000000}, {1, 8}})
    ->ArgNames({"facets", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

ProfilePtr diagonalProfile() {
  auto pts = std::make_unique<Point2[]>(2);
  pts[0] = {5.0, 5.0};
  pts[1] = {95.0, 95.0};
  ProfilePtr profile(profileCreate(pts.get(), 2, 'p'));
  profileAdoptPoints(profile.get(), std::move(pts));
  return profile;
}

// Drives along the profile with that step on `threads` threads for the benchmark's iterations.
void runDrives(benchmark::State& state, QuadField& f, Profile* profile, double step, int threads) {
  f.m.driveProfile = profile;
  f.m.clearance = 0.01;
  PathListPtr out(pathListCreate(40000, true));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  std::int64_t points = 0;
  for (auto _ : state) {
    f.m.maxStep = step;
    toolPathAlongProfileQuad(&f.m, out.get());
    points += out->count;
  }
  omp_set_num_threads(saved);
  f.m.driveProfile = nullptr;
  state.counters["out_points"] = static_cast<double>(points) / static_cast<double>(state.iterations());
}

// Args: facets, samples, threads. A diagonal profile across the field, sampled at about that many steps,
// with the vertex pass and the refinement iterations.
void BM_ProfileDrive(benchmark::State& state) {
  QuadField& f = field(static_cast<int>(state.range(0)));
  const int samples = static_cast<int>(state.range(1));
  ProfilePtr profile = diagonalProfile();
  runDrives(state, f, profile.get(), profile->paramEnd / samples, static_cast<int>(state.range(2)));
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
  QuadField& f = field(100000);
  const int samples = static_cast<int>(state.range(0));
  ProfilePtr profile = diagonalProfile();
  const double step = profile->paramEnd / samples;
  ContactBoundary boundary;
  for (double t = 0.3 * step; t + 2.0 * step < profile->paramEnd; t += 4.0 * step)
    intervalListAppend(&boundary.intervals, t, t + 2.0 * step);
  f.m.boundary = &boundary;
  runDrives(state, f, profile.get(), step, static_cast<int>(state.range(1)));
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
