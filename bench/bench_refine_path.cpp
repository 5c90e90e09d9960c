// The parallel lift and refinement of whole tool paths over a generated 200,000-triangle mesh.
#include <omp.h>

#include <cmath>
#include <memory>

#include "bench/bench_util.h"
#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/path_refine.h"

namespace {

using namespace kx;

constexpr double kSize = 100.0;

// Hub-like waves with a steep blade ridge along x = 50.
double surface(double x, double y) {
  const double u = (x - 50.0) / 3.0;
  return 12.0 * std::exp(-u * u) + 1.5 * std::sin(0.21 * x) * std::cos(0.17 * y);
}

struct Mesh {
  FacetModel model;
  CutterGeometry cutter;
  explicit Mesh(int triangles) {
    facetModelInit(&model, kFacetModelTriangles);
    cutter.kind = kCutterBall;
    cutter.radius = cutter.cornerRadius = 3.0;
    model.cutter = &cutter;
    const int n = static_cast<int>(std::lround(std::sqrt(triangles / 2.0)));
    model.mesh = triangleMeshCreate(2 * n * n);
    const double h = kSize / n;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double x0 = i * h, y0 = j * h, x1 = x0 + h, y1 = y0 + h;
        const double a[3] = {x0, y0, surface(x0, y0)}, b[3] = {x1, y0, surface(x1, y0)},
                     c[3] = {x1, y1, surface(x1, y1)}, d[3] = {x0, y1, surface(x0, y1)};
        const double t1[9] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
        const double t2[9] = {a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]};
        triangleMeshAppend(model.mesh, t1);
        triangleMeshAppend(model.mesh, t2);
      }
    facetModelPrepare(&model);
  }
  ~Mesh() { facetModelFreeData(&model); }
};

Mesh& mesh() {
  static Mesh m(200000);
  return m;
}

// A path across the blade ridge and back, half a millimetre inside the surface, with tilted axes.
PathListPtr crossingPath(int points) {
  PathListPtr p(pathListCreate(points, true));
  for (int i = 0; i < points; ++i) {
    const double s = static_cast<double>(i) / points;
    const double x = 10.0 + 80.0 * (0.5 - 0.5 * std::cos(6.283185307179586 * 3.0 * s));
    const double y = 10.0 + 80.0 * s;
    const double pt[3] = {x, y, surface(x, y) - 0.5};
    const double tilt = 0.3 * std::sin(0.1 * x);
    const double axis[3] = {std::sin(tilt), 0.0, std::cos(tilt)};
    pathListAppend(p.get(), i, pt, PointAttr{}, axis, 0);
  }
  return p;
}

// Args: points, lift only (1) or with refinement (0), threads.
void BM_RefinePath(benchmark::State& state) {
  Mesh& m = mesh();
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
