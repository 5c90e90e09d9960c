// The holder check along a path: 10,000 and 100,000 positions over wavy parts of 100,000 and 1,000,000
// triangles, holder and head from the tool data, axes tilted 0 to 30 degrees; 1, 2 and 8 threads. Variants:
// the plain check of a free path, the avoid flag with a colliding stretch that a tilt frees, and the
// tool-length analysis on. The tilt avoidance along a path: 1,000 and 10,000 points beside a fin on a floor
// of 100,000 and 1,000,000 triangles, segments from the tool data; all free, and a middle fifth where
// every point needs the tilt search.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>

#include "bench/wavy_part.h"
#include "collision/facet_loader.h"
#include "collision/tool_assembly.h"
#include "collision/tool_length.h"
#include "cycle/run_settings.h"
#include "geom/path_list.h"
#include "orient/holder_check.h"
#include "orient/orient_state.h"
#include "orient/tilt_avoidance.h"
#include "tests/collision/assembly_test_tool.h"

namespace kx {
namespace {

enum Variant { kPlain = 0, kAvoidStretch = 1, kToolLength = 2 };

// A zigzag over the part 5 above it; with the avoid variant, the middle tenth dips to -20, where the
// tilted holder reaches the part and the upright one does not.
PathListPtr pathOf(int n, bool dip) {
  PathListPtr l(pathListCreate(n, true));
  for (int i = 0; i < n; ++i) {
    const double s = static_cast<double>(i) / n;
    const double tilt = 0.2618 * (1.0 + std::sin(0.01 * i)), az = 0.003 * i;
    const bool low = dip && s > 0.45 && s < 0.55;
    const double p[3] = {-80.0 + 160.0 * s, 60.0 * std::sin(40.0 * s), low ? -20.0 : 5.0};
    const double a[3] = {std::sin(tilt) * std::cos(az), std::sin(tilt) * std::sin(az), std::cos(tilt)};
    pathListAppend(l.get(), i, p, PointAttr{}, a, 0);
  }
  return l;
}

// Args: path points, part triangles, threads, variant.
void BM_HolderCheckPath(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(2));
  const auto variant = static_cast<Variant>(state.range(3));
  const ToolDescription td = testing::assemblyTestTool();
  omp_set_num_threads(8);  // the slots are sized from the team in force at the build
  if (toolAssemblyBuildFromToolData(&bench::partOf(static_cast<int>(state.range(1))).m, &td, 0.05, 0.3) != 1)
    state.SkipWithError("build failed");
  resetOrientState();
  if (variant == kToolLength) {
    setToolCollCheck(1);
    toolLengthAnalysisCreate(&td, 1, 1, 1.0, 200.0);
  }
  FiveAxisSettings settings;
  static char grid;
  settings.heightGrid = reinterpret_cast<HeightGrid*>(&grid);  // only tested for null
  const PathListPtr source = pathOf(n, variant == kAvoidStretch);
  PathListPtr path(pathListCreate(n, true));
  omp_set_num_threads(threads);
  int count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pathListCopy(path.get(), source.get());
    state.ResumeTiming();
    benchmark::DoNotOptimize(holderCheckPath(&settings, path.get(), variant == kAvoidStretch ? 1 : 0));
    count = path->count;
  }
  state.counters["left"] = count;
  state.SetItemsProcessed(state.iterations() * n);
  omp_set_num_threads(8);
  toolLengthAnalysisFree();
  resetOrientState();
  toolAssemblyFree();
}
BENCHMARK(BM_HolderCheckPath)
    ->ArgsProduct({{10000, 100000}, {100000, 1000000}, {1, 2, 8}, {kPlain, kAvoidStretch, kToolLength}})
    ->ArgNames({"points", "part", "threads", "variant"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A floor at z = 0 over 200 x 200 with a fin 100 high over 0 <= x <= 2 (the grid's cells at its sides are
// the steep flanks), about n triangles, kept for the life of the program.
struct FinPart {
  FacetModel m;
  CutterGeometry cutter;
  explicit FinPart(int n) {
    facetModelInit(&m, kFacetModelTriangles);
    cutter.kind = kCutterBall;
    cutter.radius = cutter.cornerRadius = 3.0;
    m.cutter = &cutter;
    const int g = std::max(1, static_cast<int>(std::sqrt(n / 2.0)));
    const double h = 200.0 / g;
    m.mesh = triangleMeshCreate(2 * g * g + 2);
    auto z = [](double x, double) { return x >= 0.0 && x <= 2.0 ? 100.0 : 0.0; };
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < g; ++j) {
        const double x0 = -100.0 + i * h, y0 = -100.0 + j * h, x1 = x0 + h, y1 = y0 + h;
        const double a[9] = {x0, y0, z(x0, y0), x1, y0, z(x1, y0), x1, y1, z(x1, y1)};
        const double b[9] = {x0, y0, z(x0, y0), x1, y1, z(x1, y1), x0, y1, z(x0, y1)};
        triangleMeshAppend(m.mesh, a);
        triangleMeshAppend(m.mesh, b);
      }
    facetModelPrepare(&m);
  }
  ~FinPart() { facetModelFreeData(&m); }
};

FinPart& finPartOf(int n) {
  static std::unique_ptr<FinPart> small, large;
  std::unique_ptr<FinPart>& slot = n <= 100000 ? small : large;
  if (!slot) slot = std::make_unique<FinPart>(n);
  return *slot;
}

// Points 8 in front of the fin on the floor (ball centres at z = 3), axes leaning 0.5 away from it, which
// clears every section; in the stretch the middle fifth leans only 0.15, where the holder reaches the fin.
PathListPtr finPathOf(int n, bool stretch) {
  PathListPtr l(pathListCreate(n, true));
  for (int i = 0; i < n; ++i) {
    const double s = static_cast<double>(i) / n;
    const double tilt = stretch && s >= 0.4 && s < 0.6 ? 0.15 : 0.5;
    const double p[3] = {-8.0, -80.0 + 160.0 * s, 3.0};
    const double a[3] = {-std::sin(tilt), 0.0, std::cos(tilt)};
    pathListAppend(l.get(), i, p, PointAttr{}, a, 0);
  }
  return l;
}

// Args: path points, part triangles, stretch (0 all free, 1 a fifth needs the search).
void BM_TiltAvoidPath(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool stretch = state.range(2) != 0;
  const FinPart& part = finPartOf(static_cast<int>(state.range(1)));
  resetOrientState();
  FiveAxisSettings settings;
  settings.collisionCheck = 1;
  settings.avoidCollision = 1;
  settings.tiltMax = 1.0;
  settings.tool = testing::assemblyTestTool();
  settings.tool.shaftDiameter = 6.0;
  const PathListPtr source = finPathOf(n, stretch);
  PathListPtr path(pathListCreate(n, true));
  std::int64_t tests = 0;
  int result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pathListCopy(path.get(), source.get());
    state.ResumeTiming();
    result = tiltAvoidPath(path.get(), &part.m, &settings, &tests);
    benchmark::DoNotOptimize(result);
  }
  if (result != (stretch ? 1 : 0) || path->count != n) state.SkipWithError("unexpected result");
  state.counters["tests/pt"] = static_cast<double>(tests) / n;
  state.SetItemsProcessed(state.iterations() * n);
  resetOrientState();
}
BENCHMARK(BM_TiltAvoidPath)
    ->ArgsProduct({{1000, 10000}, {100000, 1000000}, {0, 1}})
    ->ArgNames({"points", "part", "stretch"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kx
