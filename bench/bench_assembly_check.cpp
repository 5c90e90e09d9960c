// Tool-assembly checks per second against large faceted parts: free and colliding positions, revolved
// holder and head of about 500 and 5,000 triangles, 1 and 8 threads; the refit and the tree descent
// apart; the tilt search's worst case (no free tilt).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/wavy_part.h"
#include "collision/assembly_check.h"
#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/tool_assembly.h"
#include "geom/containers.h"
#include "tests/collision/assembly_test_tool.h"

namespace kx {
namespace {

constexpr int kChecksPerIteration = 256;

// Revolve tolerances that give about 500 and 5,000 triangles for holder and head together.
double toleranceFor(int index) { return index == 0 ? 0.6 : 0.006; }

void build(benchmark::State& state, int n, int tolIndex) {
  const ToolDescription td = testing::assemblyTestTool();
  if (toolAssemblyBuildFromToolData(&bench::partOf(n).m, &td, toleranceFor(tolIndex), 0.5) != 1)
    state.SkipWithError("build failed");
  const ToolAssemblyCollision& s = toolAssemblyCollision();
  state.counters["toolTris"] = (s.holderTris ? s.holderTris->count : 0) + (s.headTris ? s.headTris->count : 0);
}

// Args: part triangles, tolerance index, threads, colliding (holder 10 below the field's top).
void BM_AssemblyCheck(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(2));
  const bool colliding = state.range(3) != 0;
  build(state, n, static_cast<int>(state.range(1)));
  const double height = colliding ? -38.0 : 5.0;
  long checks = 0;
  for (auto _ : state) {
    int free = 0;
#pragma omp parallel for num_threads(threads) reduction(+ : free) schedule(static)
    for (int i = 0; i < kChecksPerIteration; ++i) {
      const double t = 0.002 * i, az = 0.1 * i;
      const double p[3] = {-50.0 + 0.4 * i, 20.0 - 0.15 * i, height};
      const double axis[3] = {std::sin(t) * std::cos(az), std::sin(t) * std::sin(az), std::cos(t)};
      free += collisionCheckToolAssembly(p, axis, nullptr) == 1;
    }
    benchmark::DoNotOptimize(free);
    checks += kChecksPerIteration;
  }
  state.SetItemsProcessed(checks);
  toolAssemblyFree();
}
BENCHMARK(BM_AssemblyCheck)
    ->ArgsProduct({{100000, 1000000}, {0, 1}, {1, 8}, {0, 1}})
    ->ArgNames({"part", "tolIdx", "threads", "collide"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Colliding checks that ask for the hit triangle: the first contact in the pairwise order costs a
// bounded search beyond the first contact found. Args: part triangles, tolerance index.
void BM_AssemblyCheckHitTriangle(benchmark::State& state) {
  build(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  long checks = 0;
  for (auto _ : state) {
    int found = 0;
    for (int i = 0; i < kChecksPerIteration; ++i) {
      const double t = 0.002 * i, az = 0.1 * i;
      const double p[3] = {-50.0 + 0.4 * i, 20.0 - 0.15 * i, -38.0};
      const double axis[3] = {std::sin(t) * std::cos(az), std::sin(t) * std::sin(az), std::cos(t)};
      int tri = -1;
      collisionCheckToolAssembly(p, axis, &tri);
      found += tri >= 0;
    }
    benchmark::DoNotOptimize(found);
    checks += kChecksPerIteration;
  }
  state.SetItemsProcessed(checks);
  toolAssemblyFree();
}
BENCHMARK(BM_AssemblyCheckHitTriangle)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->ArgNames({"part", "tolIdx"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The refit of one thread's holder and head models under a new rotation, without any test.
void BM_AssemblyRefit(benchmark::State& state) {
  build(state, 100000, static_cast<int>(state.range(0)));
  CollisionThreadEntry& e = toolAssemblyCollisionState().threadSlots->entries[0];
  Mat4 r;
  int k = 0;
  for (auto _ : state) {
    mat4Rotation(1, 0.001 * (k++ % 500), r);
    for (WcollModel* m : {e.holderModel.get(), e.headModel.get()}) {
      wcollModelSetRotation(m, &r);
      wcollModelRefit(m);
    }
  }
  state.SetItemsProcessed(state.iterations());
  toolAssemblyFree();
}
BENCHMARK(BM_AssemblyRefit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The descent alone: placed once, tested against the part again and again.
void BM_AssemblyDescent(benchmark::State& state) {
  const bool colliding = state.range(1) != 0;
  build(state, static_cast<int>(state.range(0)), 1);
  const double p[3] = {0.0, 0.0, colliding ? -38.0 : 5.0}, up[3] = {0.0, 0.0, 1.0};
  collisionCheckToolAssembly(p, up, nullptr);
  const ToolAssemblyCollision& s = toolAssemblyCollision();
  CollisionThreadEntry& e = s.threadSlots->entries[0];
  for (auto _ : state) benchmark::DoNotOptimize(wcollCollide(s.partModel.get(), e.holderModel.get(), 0, nullptr));
  state.SetItemsProcessed(state.iterations());
  toolAssemblyFree();
}
BENCHMARK(BM_AssemblyDescent)->ArgsProduct({{100000, 1000000}, {0, 1}})->Unit(benchmark::kMicrosecond);

// No tilt is free: every phase runs to its end.
void BM_AssemblyTiltWorstCase(benchmark::State& state) {
  build(state, 100000, 1);
  for (auto _ : state) {
    const double p[3] = {0.0, 0.0, -60.0};
    double axis[3] = {std::sin(0.4), 0.0, std::cos(0.4)};
    benchmark::DoNotOptimize(collisionAvoidByTilt(p, axis, 1, 0));
  }
  toolAssemblyFree();
}
BENCHMARK(BM_AssemblyTiltWorstCase)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
