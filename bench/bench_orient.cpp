// The holder check along a path: 10,000 and 100,000 positions over wavy parts of 100,000 and 1,000,000
// triangles, holder and head from the tool data, axes tilted 0 to 30 degrees; 1, 2 and 8 threads. Variants:
// the plain check of a free path, the avoid flag with a colliding stretch that a tilt frees, and the
// tool-length analysis on.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>

#include "bench/wavy_part.h"
#include "collision/tool_assembly.h"
#include "collision/tool_length.h"
#include "cycle/run_settings.h"
#include "geom/path_list.h"
#include "orient/holder_check.h"
#include "orient/orient_state.h"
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

}  // namespace
}  // namespace kx
