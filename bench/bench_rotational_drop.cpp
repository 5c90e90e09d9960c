// Rotational drop of a ball onto a blade ring: sweeps about the z axis from between two blades until
// the ball meets the next one, the candidates read from one cell of a 50 x 50 radial grid.
#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "collision/facet_loader.h"
#include "collision/radial_grid.h"
#include "collision/rotational_drop.h"
#include "geom/tolerances.h"

namespace {

using namespace kx;

constexpr int kBlades = 12;
constexpr double kR = 3.0;
constexpr double kInner = 30.0, kOuter = 80.0, kHeight = 40.0;

// Angle of a blade side at radius r and height z: twisted along both, 1.5 degrees thick.
double bladeAngle(int blade, int side, double r, double z) {
  return 2.0 * kPi * blade / kBlades + 0.35 * z / kHeight + 0.15 * (r - kInner) / (kOuter - kInner) +
         (side ? 0.013 : -0.013);
}

// About 200,000 triangles: both sides of every blade on an nr x nz grid, sorted and boxed as loaded.
struct BladeRing {
  FacetModel model;
  CutterGeometry cutter;
  RadialBucketGridPtr grid;
  BladeRing() {
    facetModelInit(&model, kFacetModelTriangles);
    cutter.radius = kR;
    cutter.cornerRadius = kR;
    model.cutter = &cutter;
    constexpr int nr = 65, nz = 64;
    model.mesh = triangleMeshCreate(kBlades * 2 * nr * nz * 2);
    auto point = [](int b, int s, int i, int j, double* p) {
      const double r = kInner + (kOuter - kInner) * i / nr, z = kHeight * j / nz;
      const double a = bladeAngle(b, s, r, z);
      p[0] = r * std::cos(a);
      p[1] = r * std::sin(a);
      p[2] = z;
    };
    for (int b = 0; b < kBlades; ++b)
      for (int s = 0; s < 2; ++s)
        for (int i = 0; i < nr; ++i)
          for (int j = 0; j < nz; ++j) {
            double p[4][3];
            point(b, s, i, j, p[0]);
            point(b, s, i + 1, j, p[1]);
            point(b, s, i + 1, j + 1, p[2]);
            point(b, s, i, j + 1, p[3]);
            const double t1[9] = {p[0][0], p[0][1], p[0][2], p[1][0], p[1][1], p[1][2], p[2][0], p[2][1], p[2][2]};
            const double t2[9] = {p[0][0], p[0][1], p[0][2], p[2][0], p[2][1], p[2][2], p[3][0], p[3][1], p[3][2]};
            triangleMeshAppend(model.mesh, t1);
            triangleMeshAppend(model.mesh, t2);
          }
    facetModelPrepare(&model);
    grid.reset(radialBucketGridCreate(50, 50, 100));
    const double axis[3] = {0.0, 0.0, 0.0};
    radialBucketGridFill(grid.get(), axis, model.mesh, kR);
  }
  BladeRing(const BladeRing&) = delete;
  BladeRing& operator=(const BladeRing&) = delete;
  ~BladeRing() { facetModelFreeData(&model); }
};

const BladeRing& bladeRing() {
  static const BladeRing ring;
  return ring;
}

struct Query {
  RotationalSweep sweep;
  double z0;
};

// Seeded sweeps starting midway between two blades, half of each sense, each a full turn.
std::vector<Query> queries(int n) {
  std::mt19937 rng(6144);
  std::uniform_real_distribution<double> radius(kInner + 5.0, kOuter - 5.0), height(5.0, kHeight - 5.0);
  std::uniform_int_distribution<int> blade(0, kBlades - 1);
  std::vector<Query> out;
  for (int k = 0; k < n; ++k) {
    const double rho = radius(rng), z0 = height(rng);
    const int b = blade(rng);
    const double a = 0.5 * (bladeAngle(b, 1, rho, z0) + bladeAngle(b + 1, 0, rho, z0));
    Query q;
    q.sweep.start[0] = q.sweep.end[0] = rho * std::cos(a);
    q.sweep.start[1] = q.sweep.end[1] = rho * std::sin(a);
    q.sweep.ringRadius = rho;
    q.sweep.sense = k % 2 == 0 ? 1 : -1;
    q.z0 = z0;
    out.push_back(q);
  }
  return out;
}

// Sweeps per second over the grid cell of each sweep's start.
void BM_RotationalDrop(benchmark::State& state) {
  const BladeRing& ring = bladeRing();
  static const std::vector<Query> qs = queries(1000);
  std::int64_t hits = 0, candidates = 0;
  for (auto _ : state) {
    for (const Query& q : qs) {
      RotationalSweep sweep = q.sweep;
      const double p[3] = {sweep.start[0], sweep.start[1], q.z0};
      const IndexCell* cell = radialBucketGridCell(ring.grid.get(), p);
      candidates += cell->count;
      double out[3];
      hits += facetModelDropCutter(&ring.model, &sweep, q.z0, cell->items.get(), cell->count, out);
      benchmark::DoNotOptimize(out);
    }
  }
  const double sweeps = static_cast<double>(state.iterations()) * static_cast<double>(qs.size());
  state.counters["hit_share"] = static_cast<double>(hits) / sweeps;
  state.counters["cell_facets"] = static_cast<double>(candidates) / sweeps;
  bench::setItems(state, static_cast<std::int64_t>(qs.size()));
}
BENCHMARK(BM_RotationalDrop)->Unit(benchmark::kMillisecond);

// The same sweeps over every triangle of the mesh: the baseline of the grid.
void BM_RotationalDropAllFacets(benchmark::State& state) {
  const BladeRing& ring = bladeRing();
  static const std::vector<Query> qs = queries(1000);
  for (auto _ : state) {
    for (int k = 0; k < 50; ++k) {
      RotationalSweep sweep = qs[static_cast<std::size_t>(k)].sweep;
      double out[3];
      facetModelDropCutter(&ring.model, &sweep, qs[static_cast<std::size_t>(k)].z0, nullptr, 0, out);
      benchmark::DoNotOptimize(out);
    }
  }
  bench::setItems(state, 50);
}
BENCHMARK(BM_RotationalDropAllFacets)->Unit(benchmark::kMillisecond);

}  // namespace
