// Links through the clearance about X with collision resolution, over box parts of about 100,000 and
// 1,000,000 triangles: per link the tool-assembly checks it needs and its time. Each iteration runs the
// approach to the first stop, the links between stops around the box and the final retract.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "collision/assembly_check.h"
#include "collision/tool_assembly.h"
#include "macro/emitter_state.h"
#include "macro/path_emitter.h"
#include "macro/retract_resolve.h"
#include "orient/orient_state.h"
#include "settings/run_settings.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/macro/box_part.h"

namespace kx {
namespace {

constexpr double kHalfX = 60.0, kHalfYZ = 25.0;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Faces cut so that the box has about n triangles (12 m^2).
testing::TestModel& boxPart(int n) {
  static std::map<int, std::unique_ptr<testing::TestModel>> parts;
  auto& p = parts[n];
  if (!p) {
    const int m = static_cast<int>(std::lround(std::sqrt(n / 12.0)));
    p = std::make_unique<testing::TestModel>(testing::boxAboutX(kHalfX, kHalfYZ, m), testing::ballOf(3.0));
  }
  return *p;
}

struct Stop {
  double p[3], axis[3];
};

// Eight stops 3.5 off the four long faces, the axis along the face normal.
std::vector<Stop> stops() {
  const double off = kHalfYZ + 3.5;
  return {{{-40, 0, off}, {0, 0, 1}},   {{-10, -off, 5}, {0, -1, 0}}, {{20, 3, -off}, {0, 0, -1}},
          {{45, off, -8}, {0, 1, 0}},   {{30, -4, off}, {0, 0, 1}},   {{0, -off, -12}, {0, -1, 0}},
          {{-30, 9, -off}, {0, 0, -1}}, {{-50, off, 10}, {0, 1, 0}}};
}

std::atomic<long> gChecks{0};

// Args: links, part triangles.
void BM_RetractResolveCollision(benchmark::State& state) {
  const int links = static_cast<int>(state.range(0));
  testing::TestModel& part = boxPart(static_cast<int>(state.range(1)));
  const ToolDescription td = testing::assemblyTestTool();
  if (toolAssemblyBuildFromToolData(&part.m, &td, 0.2, 0.3) != 1) state.SkipWithError("build failed");
  // The real checks, counted.
  AssemblyChecks& c = orientState().checks;
  c.checkToolAssembly = [](const double p[3], const double a[3], int* tri) {
    ++gChecks;
    return collisionCheckToolAssembly(p, a, tri);
  };
  c.checkWithContact = [](const double p[3], const double a[3], double* contact, HolderHit* hit, std::int64_t i) {
    ++gChecks;
    return collisionCheckWithContact(p, a, contact, hit, i);
  };
  FiveAxisSettings s;
  s.clearancePlane = 150.0;
  s.safetyDistance = 5.0;
  s.cutterRadius = 3.0;
  s.linkMode = 2;
  s.macro.macroInAngle = 10.0 * kDegree;
  linkSetModeAndRetractAxis(1);
  const std::vector<Stop> at = stops();
  gChecks = 0;
  long failed = 0;
  for (auto _ : state) {
    emitterStateResetForTest();
    failed += retractResolveCollision(&part.m, s, nullptr, at[0].p, at[0].axis, at[0].axis, 0.0) != 1;
    for (int i = 0; i < links; ++i) {
      const Stop& a = at[static_cast<std::size_t>(i) % at.size()];
      const Stop& b = at[static_cast<std::size_t>(i + 1) % at.size()];
      failed += retractResolveCollision(&part.m, s, a.p, b.p, a.axis, b.axis, 0.0) != 1;
    }
    const Stop& last = at[static_cast<std::size_t>(links) % at.size()];
    failed += retractResolveCollision(&part.m, s, last.p, nullptr, last.axis, last.axis, 0.0) != 1;
  }
  if (failed) state.SkipWithError("a link did not resolve");
  const double perLink = static_cast<double>(links + 2);
  state.counters["checksPerLink"] =
      static_cast<double>(gChecks.load()) / (static_cast<double>(state.iterations()) * perLink);
  state.counters["timePerLink"] =
      benchmark::Counter(perLink, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  orientState().checks = defaultAssemblyChecks();
  toolAssemblyFree();
}
BENCHMARK(BM_RetractResolveCollision)
    ->ArgsProduct({{20, 100}, {100000, 1000000}})
    ->ArgNames({"links", "part"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kx
