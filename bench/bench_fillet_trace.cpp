// Level tracing on a rotational platform: both half-curves of one level (a ball of radius 4 on the
// cylinder of radius 104 about z, a meridian of 120) against a synthetic cambered, twisted blade of
// chord 80 standing along +x, and against the sample job's blade. Arguments: blade size (0 the sample
// blade), bucket grid (1) or all facets (0), threads.
#include <omp.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "bench/bench_util.h"
#include "collision/facet_loader.h"
#include "collision/radial_grid.h"
#include "examples/generator/sector_job.h"
#include "fillet/iso_curve.h"
#include "fillet/platform_surface.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"

namespace {

using namespace kx;

constexpr double kR = 4.0;
constexpr double kRing = 104.0;
constexpr double kTop = 60.0;  // the meridian runs from z = 60 to -60
constexpr double kRootX = 95.0, kTipX = 160.0;
constexpr double kChordHalf = 40.0, kThicknessHalf = 5.0;

// The blade surface at section angle s and span fraction v: an elliptic section of chord 80 along z with
// a camber, twisted about the span by up to 0.2 radians.
void bladePoint(double s, double v, double* p) {
  const double z = kChordHalf * std::cos(s);
  const double zn = z / kChordHalf;
  const double y = kThicknessHalf * std::sin(s) + 3.0 * (1.0 - zn * zn);
  const double twist = 0.2 * v;
  p[0] = kRootX + (kTipX - kRootX) * v;
  p[1] = y * std::cos(twist) - z * std::sin(twist);
  p[2] = y * std::sin(twist) + z * std::cos(twist);
}

struct BladeModel {
  FacetModel model;
  CutterGeometry cutter;
  RadialBucketGridPtr grid;
  explicit BladeModel(const std::vector<std::array<double, 9>>& tris) {
    facetModelInit(&model, kFacetModelTriangles);
    cutter.kind = kCutterBall;
    cutter.radius = cutter.cornerRadius = kR;
    model.cutter = &cutter;
    model.mesh = triangleMeshCreate(static_cast<int>(tris.size()) + 2);
    for (const auto& t : tris) triangleMeshAppend(model.mesh, t.data());
    facetModelPrepare(&model);
    model.maxStep = 1.0;
    model.clearance = 0.008;
    grid.reset(radialBucketGridCreate(50, 50, 100));
    const double axis[3] = {0.0, 0.0, 0.0};
    radialBucketGridFill(grid.get(), axis, model.mesh, kR);
  }
  BladeModel(const BladeModel&) = delete;
  BladeModel& operator=(const BladeModel&) = delete;
  ~BladeModel() { facetModelFreeData(&model); }
};

// About n triangles: a section of 5 points per span step.
std::vector<std::array<double, 9>> syntheticBlade(int n) {
  const int nv = static_cast<int>(std::lround(std::sqrt(n / 10.0)));
  const int nu = n / (2 * nv);
  std::vector<std::array<double, 9>> out;
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      double a[3], b[3], c[3], d[3];
      const double s0 = kTwoPi * i / nu, s1 = kTwoPi * (i + 1) / nu;
      const double v0 = static_cast<double>(j) / nv, v1 = static_cast<double>(j + 1) / nv;
      bladePoint(s0, v0, a);
      bladePoint(s1, v0, b);
      bladePoint(s1, v1, c);
      bladePoint(s0, v1, d);
      out.push_back({a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
      out.push_back({a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]});
    }
  return out;
}

// The sample job's blade sheets on a 120 x 120 grid each.
std::vector<std::array<double, 9>> sampleBlade() {
  return sector_job::sheetGridTriangles(sector_job::bladeSheets(), 120);
}

const BladeModel& blade(int size) {
  static std::map<int, std::unique_ptr<BladeModel>> models;
  auto& m = models[size];
  if (!m) m = std::make_unique<BladeModel>(size == 0 ? sampleBlade() : syntheticBlade(size));
  return *m;
}

void BM_LevelTraceRotational(benchmark::State& state) {
  const BladeModel& b = blade(static_cast<int>(state.range(0)));
  const RadialBucketGrid* grid = state.range(1) ? b.grid.get() : nullptr;
  const int saved = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(2)));
  PlatformPtr p(platformCreate());
  p->kind = 1;
  p->meridian.reset(new MeridianPolyline);
  p->meridian->allocate(2);
  p->meridian->count = 2;
  p->meridian->point(0)[0] = p->meridian->point(1)[0] = kRing;
  p->meridian->point(0)[1] = kTop;
  p->meridian->point(1)[1] = -kTop;
  p->meridian->updateParams();
  PathListPtr halves[2] = {PathListPtr(pathListCreate(1000, true)), PathListPtr(pathListCreate(1000, true))};
  const int stations = 121;
  std::int64_t points = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    points = 0;
    for (int h = 0; h < 2; ++h) {
      isoCurveTraceRotational(halves[h].get(), p.get(), &b.model, grid, h == 0 ? 1 : -1);
      points += halves[h]->count;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  omp_set_num_threads(saved);
  state.counters["triangles"] = static_cast<double>(b.model.mesh->count);
  // The facets a station's sweep reads from the grid, on average over the stations.
  double cellFacets = 0.0;
  for (int k = 0; k < stations; ++k) {
    const double at[3] = {kRing * std::cos(kIsoProbeHalfAngle), -kRing * std::sin(kIsoProbeHalfAngle), kTop - k};
    cellFacets += radialBucketGridCell(b.grid.get(), at)->count;
  }
  state.counters["cell_facets"] = grid ? cellFacets / stations : static_cast<double>(b.model.mesh->count);
  // Every point is one sweep (a few coincident ones merged); beyond the stations, refinement inserted.
  state.counters["sweeps"] = static_cast<double>(points);
  state.counters["inserted"] = static_cast<double>(points - 2 * stations);
  state.counters["ms_per_level"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LevelTraceRotational)
    ->ArgNames({"tris", "grid", "threads"})
    ->ArgsProduct({{20000, 100000, 400000}, {0, 1}, {1, 2, 4, 8}})
    ->Args({0, 0, 1})
    ->Args({0, 1, 1})
    ->Args({0, 1, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
