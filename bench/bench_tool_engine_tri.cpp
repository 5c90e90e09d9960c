// Tool-position engine over triangle models: single placements through the bucket grid against an exact
// loop over every triangle, and a whole drive along a profile.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "collision/drop_cutter.h"
#include "collision/facet_grid.h"
#include "collision/facet_loader.h"
#include "collision/tool_drive_tri.h"
#include "collision/tool_engine_tri.h"
#include "geom/containers.h"

namespace {

using namespace kx;

constexpr double kSize = 100.0;

// A wavy height field of about n triangles over kSize squared with a ball of radius 3, sorted, boxed and
// gridded as the loaders leave a model.
struct TriField {
  FacetModel m;
  CutterGeometry cutter;

  explicit TriField(int n) {
    cutter.kind = kCutterBall;
    cutter.radius = cutter.cornerRadius = 3.0;
    facetModelInit(&m, kFacetModelTriangles);
    m.cutter = &cutter;
    const int side = static_cast<int>(std::sqrt(static_cast<double>(n) / 2.0));
    const double h = kSize / side;
    auto z = [](double x, double y) { return 4.0 * std::sin(0.21 * x) * std::cos(0.13 * y) + 0.05 * x; };
    m.mesh = triangleMeshCreate(2 * side * side + 2);
    for (int i = 0; i < side; ++i)
      for (int j = 0; j < side; ++j) {
        const double x0 = i * h, y0 = j * h, x1 = x0 + h, y1 = y0 + h;
        const double a[9] = {x0, y0, z(x0, y0), x1, y0, z(x1, y0), x1, y1, z(x1, y1)};
        const double b[9] = {x0, y0, z(x0, y0), x1, y1, z(x1, y1), x0, y1, z(x0, y1)};
        triangleMeshAppend(m.mesh, a);
        triangleMeshAppend(m.mesh, b);
      }
    facetModelPrepare(&m);
    facetModelBuildGrid(&m);
    m.lowestHeight = kEngineLowestHeight;
    m.highestHeight = kEngineHighestHeight;
  }
  ~TriField() { facetModelFreeData(&m); }
};

TriField& field(int n) {
  static std::map<int, std::unique_ptr<TriField>> fields;
  auto& f = fields[n];
  if (!f) f = std::make_unique<TriField>(n);
  return *f;
}

std::vector<double> planPoints(int n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(0.0, kSize);
  std::vector<double> plan(static_cast<std::size_t>(2 * n));
  for (double& v : plan) v = pos(rng);
  return plan;
}

// The cutter of the field by kind: 0 ball of radius 3, 1 flat of radius 3, 2 torus of radius 3 with corner 1.
void setCutter(TriField& f, int kind) {
  f.cutter.kind = kind == 1 ? kCutterFlat : kind == 2 ? kCutterTorus : kCutterBall;
  f.cutter.radius = 3.0;
  f.cutter.cornerRadius = kind == 1 ? 0.0 : kind == 2 ? 1.0 : 3.0;
}

// Heights of the placements at the plan points, on `threads` threads, each on its own engine copy.
void placeHeights(TriField& f, const ToolPositionEngine& engine, const std::vector<double>& plan, int threads,
                  std::vector<double>& heights) {
  const int n = static_cast<int>(heights.size());
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int i = 0; i < n; ++i) {
    ToolPositionEngine e = engine;
    ProfileWorkItem item;
    item.plan[0] = plan[static_cast<std::size_t>(2 * i)];
    item.plan[1] = plan[static_cast<std::size_t>(2 * i + 1)];
    toolPlacePointTri(&e, &item, &f.m);
    heights[static_cast<std::size_t>(i)] = item.position[2];
  }
}

// Args: facets, threads, cutter (see setCutter). Batches of 10,000 seeded plan points, each placed on its own
// engine copy. 203,522 facets is the 319 x 319 terrain of the speed targets.
void BM_ToolPlacePointTri(benchmark::State& state) {
  TriField& f = field(static_cast<int>(state.range(0)));
  const int threads = static_cast<int>(state.range(1));
  setCutter(f, static_cast<int>(state.range(2)));
  ToolPositionEngine engine;
  toolEngineInit(&engine);
  toolDriveSetupTri(&f.m, &engine);
  constexpr int kBatch = 10000;
  const std::vector<double> plan = planPoints(kBatch);
  std::vector<double> heights(kBatch);
  for (auto _ : state) {
    placeHeights(f, engine, plan, threads, heights);
    benchmark::DoNotOptimize(heights.data());
  }
  setCutter(f, 0);
  kx::bench::setItems(state, kBatch);
}
BENCHMARK(BM_ToolPlacePointTri)
    ->ArgsProduct({{100000, 1000000}, {1, 8}, {0}})
    ->ArgsProduct({{203522}, {1, 8}, {0, 1, 2}})
    ->ArgNames({"facets", "threads", "cutter"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The exact height at (x, y): the engine's kernel on every triangle of the mesh in mesh order, no grid, no
// order; with `culled` only on the triangles whose box meets the cutter's plan square.
double exactHeight(const TriField& f, const ToolPositionEngine& engine, double x, double y, bool culled) {
  const double r = f.cutter.radius;
  const double position[3] = {x, y, f.m.boxMax[2] + r};
  double best = kEngineLowestHeight, contact[3];
  std::int32_t attr = 0;
  for (std::int32_t k = 0; k < f.m.mesh->count; ++k) {
    const double* lo = f.m.facetMin + 3 * k;
    const double* hi = f.m.facetMax + 3 * k;
    if (culled && (x - r > hi[0] || y - r > hi[1] || lo[0] > x + r || lo[1] > y + r)) continue;
    triangleFacetContact(&engine, f.m.mesh->items[k].data(), position, &f.cutter, &best, contact, &attr);
  }
  return best;
}

// Args: facets, cutter, culled. The baselines, one thread: the kernel over every triangle (culled 0), and the
// exact loop of the speed target, every triangle culled by its box (culled 1). The counter max_diff is the
// largest height difference to the indexed placement at the same points.
void BM_ToolPlacePointTriEveryFacet(benchmark::State& state) {
  TriField& f = field(static_cast<int>(state.range(0)));
  setCutter(f, static_cast<int>(state.range(1)));
  const bool culled = state.range(2) != 0;
  ToolPositionEngine engine;
  toolEngineInit(&engine);
  toolDriveSetupTri(&f.m, &engine);
  const int batch = culled ? 200 : 20;
  const std::vector<double> plan = planPoints(batch);
  std::vector<double> heights(static_cast<std::size_t>(batch));
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i)
      heights[static_cast<std::size_t>(i)] = exactHeight(f, engine, plan[static_cast<std::size_t>(2 * i)],
                                                         plan[static_cast<std::size_t>(2 * i + 1)], culled);
    benchmark::DoNotOptimize(heights.data());
  }
  std::vector<double> indexed(heights.size());
  placeHeights(f, engine, plan, 1, indexed);
  double diff = 0.0;
  for (std::size_t i = 0; i < heights.size(); ++i) diff = std::max(diff, std::fabs(indexed[i] - heights[i]));
  state.counters["max_diff"] = diff;
  setCutter(f, 0);
  kx::bench::setItems(state, batch);
}
BENCHMARK(BM_ToolPlacePointTriEveryFacet)
    ->Args({100000, 0, 0})
    ->ArgsProduct({{203522}, {0, 1, 2}, {1}})
    ->ArgNames({"facets", "cutter", "culled"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Args: facets, samples, threads. A diagonal profile across the field, sampled at about that many steps,
// with the vertex pass and the refinement iterations.
void BM_ProfileDriveTri(benchmark::State& state) {
  TriField& f = field(static_cast<int>(state.range(0)));
  const int samples = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  auto pts = std::make_unique<Point2[]>(2);
  pts[0] = {5.0, 5.0};
  pts[1] = {95.0, 95.0};
  ProfilePtr profile(profileCreate(pts.get(), 2, 'p'));
  profileAdoptPoints(profile.get(), std::move(pts));
  f.m.driveProfile = profile.get();
  f.m.clearance = 0.01;
  f.m.maxStep = profile->paramEnd / samples;
  PathListPtr out(pathListCreate(40000, true));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  std::int64_t points = 0;
  for (auto _ : state) {
    toolPathAlongProfileTri(&f.m, out.get());
    points += out->count;
  }
  omp_set_num_threads(saved);
  f.m.driveProfile = nullptr;
  state.counters["out_points"] = static_cast<double>(points) / static_cast<double>(state.iterations());
  kx::bench::setItems(state, samples);
}
BENCHMARK(BM_ProfileDriveTri)
    ->ArgsProduct({{100000, 1000000}, {1000, 10000}, {1, 8}})
    ->ArgNames({"facets", "samples", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
