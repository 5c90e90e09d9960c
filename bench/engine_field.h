// What the quad and triangle engine benchmarks share: the wavy height field (as quads or triangles), the
// seeded plan points, the diagonal profile and the timed drives along it.
#pragma once

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "collision/facet_grid.h"
#include "collision/facet_loader.h"
#include "collision/tool_engine.h"
#include "geom/alloc_hook.h"
#include "geom/containers.h"
#include "geom/path_list.h"

namespace kx::bench {

inline constexpr double kFieldSize = 100.0;

// A wavy height field of about n facets over kFieldSize squared (quads, or each quad's two triangles) with
// a ball of radius 3, sorted, boxed and gridded as the loaders leave a model.
struct EngineField {
  FacetModel m;
  CutterGeometry cutter;

  EngineField(int n, bool triangles) {
    cutter.kind = kCutterBall;
    cutter.radius = cutter.cornerRadius = 3.0;
    facetModelInit(&m, triangles ? kFacetModelTriangles : kFacetModelQuads);
    m.cutter = &cutter;
    const int side = static_cast<int>(std::sqrt(static_cast<double>(n) / (triangles ? 2.0 : 1.0)));
    const double h = kFieldSize / side;
    auto z = [](double x, double y) { return 4.0 * std::sin(0.21 * x) * std::cos(0.13 * y) + 0.05 * x; };
    if (triangles) {
      m.mesh = triangleMeshCreate(2 * side * side + 2);
    } else {
      m.quadCount = side * side;
      m.quads = tryAllocArrayZeroed<QuadFacet>(static_cast<std::size_t>(m.quadCount)).release();
    }
    for (int i = 0; i < side; ++i)
      for (int j = 0; j < side; ++j) {
        const double x0 = i * h, y0 = j * h, x1 = x0 + h, y1 = y0 + h;
        const double c[4][3] = {{x0, y0, z(x0, y0)}, {x1, y0, z(x1, y0)}, {x1, y1, z(x1, y1)}, {x0, y1, z(x0, y1)}};
        if (triangles) {
          const double a[9] = {c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]};
          const double b[9] = {c[0][0], c[0][1], c[0][2], c[2][0], c[2][1], c[2][2], c[3][0], c[3][1], c[3][2]};
          triangleMeshAppend(m.mesh, a);
          triangleMeshAppend(m.mesh, b);
        } else {
          for (int k = 0; k < 4; ++k) quadFacetSetCorner(m.quads[i * side + j], k, c[k]);
        }
      }
    facetModelPrepare(&m);
    facetModelBuildGrid(&m);
    m.lowestHeight = kEngineLowestHeight;
    m.highestHeight = kEngineHighestHeight;
  }
  EngineField(const EngineField&) = delete;
  EngineField& operator=(const EngineField&) = delete;
  ~EngineField() { facetModelFreeData(&m); }
};

// The field of n facets of that kind, built on first use and kept for the program's other benchmarks.
inline EngineField& engineField(int n, bool triangles) {
  static std::map<std::pair<int, bool>, std::unique_ptr<EngineField>> fields;
  auto& f = fields[{n, triangles}];
  if (!f) f = std::make_unique<EngineField>(n, triangles);
  return *f;
}

// n seeded plan points over the field, x and y interleaved.
inline std::vector<double> planPoints(int n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(0.0, kFieldSize);
  std::vector<double> plan(static_cast<std::size_t>(2 * n));
  for (double& v : plan) v = pos(rng);
  return plan;
}

// The diagonal from (5, 5) to (95, 95) across the field.
inline ProfilePtr diagonalProfile() {
  auto pts = std::make_unique<Point2[]>(2);
  pts[0] = {5.0, 5.0};
  pts[1] = {95.0, 95.0};
  ProfilePtr profile(profileCreate(pts.get(), 2, 'p'));
  profileAdoptPoints(profile.get(), std::move(pts));
  return profile;
}

using DriveFn = std::int32_t (*)(FacetModel*, PathPointList*);

// Drives along the profile with that step on `threads` threads for the benchmark's iterations; the mean
// output size goes into the counter out_points.
inline void runDrives(benchmark::State& state, EngineField& f, Profile* profile, double step, int threads,
                      DriveFn drive) {
  f.m.driveProfile = profile;
  f.m.clearance = 0.01;
  PathListPtr out(pathListCreate(40000, true));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  std::int64_t points = 0;
  for (auto _ : state) {
    f.m.maxStep = step;  // the quad drive's set-up may shorten it
    drive(&f.m, out.get());
    points += out->count;
  }
  omp_set_num_threads(saved);
  f.m.driveProfile = nullptr;
  state.counters["out_points"] = static_cast<double>(points) / static_cast<double>(state.iterations());
}

using PlaceFn = std::int32_t (*)(ToolPositionEngine*, ProfileWorkItem*, const FacetModel*);

// Places a batch of `count` seeded plan points per iteration on `threads` threads, each point on its own
// copy of the engine.
inline void placeBatches(benchmark::State& state, EngineField& f, const ToolPositionEngine& engine, int count,
                         int threads, PlaceFn place) {
  const std::vector<double> plan = planPoints(count);
  std::vector<double> heights(static_cast<std::size_t>(count));
  for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int i = 0; i < count; ++i) {
      ToolPositionEngine e = engine;
      ProfileWorkItem item;
      item.plan[0] = plan[static_cast<std::size_t>(2 * i)];
      item.plan[1] = plan[static_cast<std::size_t>(2 * i + 1)];
      place(&e, &item, &f.m);
      heights[static_cast<std::size_t>(i)] = item.position[2];
    }
    benchmark::DoNotOptimize(heights.data());
  }
}

}  // namespace kx::bench
