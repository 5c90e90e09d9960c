// Tool-position engine over triangle models: single placements through the bucket grid against an exact
// loop over every triangle, and a whole drive along a profile.
#include <omp.h>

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

// Args: facets, threads. Batches of 10,000 seeded plan points, each placed on its own engine copy.
void BM_ToolPlacePointTri(benchmark::State& state) {
  TriField& f = field(static_cast<int>(state.range(0)));
  const int threads = static_cast<int>(state.range(1));
  ToolPositionEngine engine;
  toolEngineInit(&engine);
  toolDriveSetupTri(&f.m, &engine);
  constexpr int kBatch = 10000;
  const std::vector<double> plan = planPoints(kBatch);
  std::vector<double> heights(kBatch);
  for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int i = 0; i < kBatch; ++i) {
      ToolPositionEngine e = engine;
      ProfileWorkItem item;
      item.plan[0] = plan[static_cast<std::size_t>(2 * i)];
      item.plan[1] = plan[static_cast<std::size_t>(2 * i + 1)];
      toolPlacePointTri(&e, &item, &f.m);
      heights[static_cast<std::size_t>(i)] = item.position[2];
    }
    benchmark::DoNotOptimize(heights.data());
  }
  kx::bench::setItems(state, kBatch);
}
BENCHMARK(BM_ToolPlacePointTri)
    ->ArgsProduct({{100000, 1000000}, {1, 8}})
    ->ArgNames({"facets", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Args: facets. The baseline: the ball kernel over every triangle of the mesh, no boxes, no order, one thread.
void BM_ToolPlacePointTriEveryFacet(benchmark::State& state) {
  TriField& f = field(static_cast<int>(state.range(0)));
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
