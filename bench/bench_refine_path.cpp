// The parallel lift and refinement of whole tool paths over a generated 200,000-triangle mesh.
#include <omp.h>

#include <cmath>
#include <memory>

#include "bench/bench_util.h"
#include "bench/blade_mesh.h"
#include "collision/path_refine.h"
#include "geom/tolerances.h"

namespace {

using namespace kx;

using kx::bench::BladeMesh;
using kx::bench::bladeSurface;

// A ball of radius 3 against the 200,000-triangle model.
BladeMesh& mesh() {
  static BladeMesh m(200000);
  m.cutter.kind = kCutterBall;
  m.cutter.radius = m.cutter.cornerRadius = 3.0;
  return m;
}

// A path across the blade ridge and back, half a millimetre inside the surface, with tilted axes.
PathListPtr crossingPath(int points) {
  PathListPtr p(pathListCreate(points, true));
  for (int i = 0; i < points; ++i) {
    const double s = static_cast<double>(i) / points;
    const double x = 10.0 + 80.0 * (0.5 - 0.5 * std::cos(kTwoPi * 3.0 * s));
    const double y = 10.0 + 80.0 * s;
    const double pt[3] = {x, y, bladeSurface(x, y) - 0.5};
    const double tilt = 0.3 * std::sin(0.1 * x);
    const double axis[3] = {std::sin(tilt), 0.0, std::cos(tilt)};
    pathListAppend(p.get(), i, pt, PointAttr{}, axis, 0);
  }
  return p;
}

// Args: points, lift only (1) or with refinement (0), threads.
void BM_RefinePath(benchmark::State& state) {
  BladeMesh& m = mesh();
  const int points = static_cast<int>(state.range(0));
  AxisPathSettings s;
  axisPathSettingsInit(&s);
  s.liftOnly = static_cast<std::int32_t>(state.range(1));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(2)));
  std::int64_t finalPoints = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PathListPtr path = crossingPath(points);
    state.ResumeTiming();
    benchmark::DoNotOptimize(facetModelRefinePath(&m.model, path.get(), 50.0, nullptr, 0, &s, 0));
    finalPoints = path->count;
  }
  omp_set_num_threads(saved);
  kx::bench::setItems(state, points);
  state.counters["points_after"] = static_cast<double>(finalPoints);
}

void refineArgs(benchmark::internal::Benchmark* b) {
  for (int points : {10000, 40000})
    for (int liftOnly : {1, 0})
      for (int threads : {1, 2, 8}) b->Args({points, liftOnly, threads});
}
BENCHMARK(BM_RefinePath)->Apply(refineArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
