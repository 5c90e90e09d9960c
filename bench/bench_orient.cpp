// The holder check along a path: 10,000 and 100,000 positions over wavy parts of 100,000 and 1,000,000
// triangles, holder and head from the tool data, axes tilted 0 to 30 degrees; 1, 2 and 8 threads. Variants:
// the plain check of a free path, the avoid flag with a colliding stretch that a tilt frees, and the
// tool-length analysis on. The tilt avoidance along a path: 1,000 and 10,000 points beside a fin on a floor
// of 100,000 and 1,000,000 triangles, segments from the tool data; all free, and a middle fifth where
// every point needs the tilt search.
// Also the rotation-angle collision intervals through the box tree and through the flat list of
// triangles, the angle corridor fits of the head avoidance over random windows with every position free,
// and the C windows of a whole section through a counting fake and through the real tool assembly; the
// machine-head avoidance of a whole path along a wall.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/wavy_part.h"
#include "collision/assembly_check.h"
#include "collision/facet_loader.h"
#include "collision/tool_assembly.h"
#include "collision/tool_length.h"
#include "geom/path_list.h"
#include "orient/angle_corridor_fit.h"
#include "orient/angle_list.h"
#include "orient/angle_section_windows.h"
#include "orient/axis_angles.h"
#include "orient/head_avoidance.h"
#include "orient/holder_check.h"
#include "orient/orient_state.h"
#include "orient/rotation_intervals.h"
#include "orient/tilt_avoidance.h"
#include "settings/run_settings.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/orient/rotation_body_fixture.h"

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
double finHeight(double x, double) { return x >= 0.0 && x <= 2.0 ? 100.0 : 0.0; }

bench::Part& finPartOf(int n) {
  static std::unique_ptr<bench::Part> small, large;
  std::unique_ptr<bench::Part>& slot = n <= 100000 ? small : large;
  if (!slot) slot = std::make_unique<bench::Part>(n, finHeight);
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
  const bench::Part& part = finPartOf(static_cast<int>(state.range(1)));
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
// Rotation-angle collision intervals: a wavy sheet of n triangles under a box tree (leaves of 8), bodies of
// m profile points above it at random centres and axes; one query per iteration over 64 queries. Args:
// triangles, profile points, walk (1 box tree, 0 every item). Counters: the share of the triangle visits
// pruned by the box test and by the quick rejections.
struct RotationScene {
  std::vector<double> tris, normals;
  std::vector<std::unique_ptr<BoxTreeNode>> nodes;
  BoxTreeNode* root = nullptr;
  std::vector<std::int32_t> walkOrder;
};

BoxTreeNode* buildRotationTree(RotationScene& s, std::vector<std::int32_t>& ids, std::size_t from, std::size_t to) {
  s.nodes.push_back(std::make_unique<BoxTreeNode>());
  BoxTreeNode* node = s.nodes.back().get();
  for (int a = 0; a < 3; ++a) {
    node->box[a] = 1e300;
    node->box[a + 3] = -1e300;
  }
  for (std::size_t i = from; i < to; ++i)
    for (int c = 0; c < 3; ++c)
      for (int a = 0; a < 3; ++a) {
        const double x = s.tris[9 * static_cast<std::size_t>(ids[i]) + 3 * static_cast<std::size_t>(c) +
                                static_cast<std::size_t>(a)];
        node->box[a] = std::min(node->box[a], x);
        node->box[a + 3] = std::max(node->box[a + 3], x);
      }
  if (to - from <= 8) {
    node->indices.assign(ids.begin() + static_cast<std::ptrdiff_t>(from),
                         ids.begin() + static_cast<std::ptrdiff_t>(to));
    s.walkOrder.insert(s.walkOrder.end(), node->indices.begin(), node->indices.end());
    return node;
  }
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (node->box[a + 3] - node->box[a] > node->box[axis + 3] - node->box[axis]) axis = a;
  const std::size_t mid = (from + to) / 2;
  std::nth_element(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.begin() + static_cast<std::ptrdiff_t>(mid),
                   ids.begin() + static_cast<std::ptrdiff_t>(to), [&](std::int32_t x, std::int32_t y) {
                     return s.tris[9 * static_cast<std::size_t>(x) + static_cast<std::size_t>(axis)] <
                            s.tris[9 * static_cast<std::size_t>(y) + static_cast<std::size_t>(axis)];
                   });
  BoxTreeNode* left = buildRotationTree(s, ids, from, mid);
  BoxTreeNode* right = buildRotationTree(s, ids, mid, to);
  node->children = {left, right};
  return node;
}

const RotationScene& rotationSceneOf(int n) {
  static std::map<int, RotationScene> scenes;
  auto [it, fresh] = scenes.try_emplace(n);
  RotationScene& s = it->second;
  if (!fresh) return s;
  const int side = static_cast<int>(std::sqrt(n / 2.0)) + 1;
  const double cell = 20.0 / side;
  const auto z = [](double x, double y) { return 0.4 * std::sin(0.9 * x) * std::cos(0.7 * y); };
  for (int i = 0; i < side && static_cast<int>(s.tris.size() / 9) < n; ++i)
    for (int j = 0; j < side && static_cast<int>(s.tris.size() / 9) < n; ++j) {
      const double x0 = -10.0 + i * cell, y0 = -10.0 + j * cell, x1 = x0 + cell, y1 = y0 + cell;
      const double quad[4][3] = {{x0, y0, z(x0, y0)}, {x1, y0, z(x1, y0)}, {x1, y1, z(x1, y1)}, {x0, y1, z(x0, y1)}};
      for (const int t : {0, 2}) {
        if (static_cast<int>(s.tris.size() / 9) >= n) break;
        for (const int c : {0, t + 1, t + 2}) s.tris.insert(s.tris.end(), quad[c % 4], quad[c % 4] + 3);
      }
    }
  const std::size_t count = s.tris.size() / 9;
  s.normals.resize(3 * count);
  for (std::size_t i = 0; i < count; ++i) testing::unitNormal(s.tris.data() + 9 * i, s.normals.data() + 3 * i);
  std::vector<std::int32_t> ids(count);
  for (std::size_t i = 0; i < count; ++i) ids[i] = static_cast<std::int32_t>(i);
  s.root = buildRotationTree(s, ids, 0, count);
  return s;
}

void BM_RotationCollisionIntervals(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
  const int walk = static_cast<int>(state.range(2));
  const RotationScene& scene = rotationSceneOf(n);
  testing::Profile profile;
  for (int k = 0; k < m; ++k) {
    const double s = static_cast<double>(k) / (m - 1);
    profile.push_back({0.2 + 1.8 * s, 0.25 + 0.35 * std::sin(2.5 * s)});
  }
  RotationBody body = testing::bodyFromProfile(profile);
  body.triangles = scene.tris.data();
  body.normals = scene.normals.data();
  body.root = scene.root;
  body.items = scene.walkOrder;
  body.lastItem = static_cast<std::int32_t>(body.items.size()) - 1;
  resetRotationIntervalState();
  setRotationBodyList(0, &body);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> pos(-8.0, 8.0), up(0.8, 2.0), tilt(0.3, 1.2), az(0.0, 6.28);
  struct Query {
    double c[3], a[3];
  };
  std::vector<Query> queries(64);
  for (Query& q : queries) {
    const double t = tilt(rng), p = az(rng);
    q = {{pos(rng), pos(rng), up(rng)}, {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), -std::cos(t)}};
  }
  // Both walks must give the same answers.
  for (const Query& q : queries) {
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    int r[2];
    for (const int w : {1, 0}) {
      setRotationBodyTreeWalk(w);
      r[w] = rotationCollisionIntervals(q.c, q.a, 0.0, 1.0, &lo[w], &hi[w]);
    }
    if (r[0] != r[1] || lo[0] != lo[1] || hi[0] != hi[1]) state.SkipWithError("the walks disagree");
  }
  setRotationBodyTreeWalk(walk);
  std::vector<AngleInterval> list(kAngleIntervalCapacity);
  RotationSearchCounts counts;
  std::size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    int count = 0;
    benchmark::DoNotOptimize(
        rotationBlockedIntervals(q.c, q.a, 0.0, 1.0, list.data(), kAngleIntervalCapacity, &count, &counts));
  }
  const double visits = static_cast<double>(state.iterations()) * static_cast<double>(body.items.size());
  state.counters["boxPruned"] = 1.0 - static_cast<double>(counts.reached) / visits;
  state.counters["quickPruned"] = static_cast<double>(counts.quickRejected) / visits;
  resetRotationIntervalState();
}
BENCHMARK(BM_RotationCollisionIntervals)
    ->ArgsProduct({{1000, 10000, 100000}, {4, 8, 16}, {1, 0}})
    ->ArgNames({"triangles", "m", "tree"})
    ->Unit(benchmark::kMicrosecond);

// The angle corridor fits: sections of n entries, one unit of parameter and of x apart, with random windows
// 0.2 to 1 wide, every position free. B: windows about a B wandering in [0.3, 0.9] at a fixed C. C: windows
// about a C that turns by 0.05 +- 0.02 per entry (stored within a half turn, as the axes give it) at B = 1,
// so that about every second pair of fitted axes lies more than the step of 0.035 apart.
enum AngleFitVariant { kFitB = 0, kFitCCore = 1, kFitCDensify = 2 };

struct AngleSection {
  PathListPtr section;
  std::vector<AxisAngleEntry> entries;
};

AngleSection angleSectionOf(int n, bool alongC) {
  std::mt19937 rng(85);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  AngleSection s;
  s.section.reset(pathListCreate(n, true));
  double b = 0.6, c = 0.0;
  for (int i = 0; i < n; ++i) {
    const double width = 0.2 + 0.8 * u(rng);
    AxisAngleEntry e;
    e.param = i;
    e.windowState = 1;
    if (alongC) {
      c += 0.05 + 0.04 * (u(rng) - 0.5);
      e.b = 1.0;
      e.bLower = 0.9;
      e.bUpper = 1.1;
      e.c = std::remainder(c, 2.0 * 3.141592653589793);
      e.cLower = e.c - width / 2.0;
      e.cUpper = e.c + width / 2.0;
    } else {
      b = std::fmin(0.9, std::fmax(0.3, b + 0.05 * (u(rng) - 0.5)));
      e.b = b;
      e.bLower = std::fmax(0.0, b - width / 2.0);
      e.bUpper = b + width / 2.0;
      e.c = 0.3;
    }
    double a[3];
    axisFromAnglesCB(a, e.c, e.b);
    const double p[3] = {static_cast<double>(i), 0.0, 0.0};
    pathListAppend(s.section.get(), i, p, PointAttr{}, a, 0);
    s.entries.push_back(e);
  }
  return s;
}

// Args: entries, variant.
void BM_AngleCorridorFit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto variant = static_cast<AngleFitVariant>(state.range(1));
  resetOrientState();
  AssemblyChecks& checks = orientState().checks;
  checks.checkToolAssembly = [](const double*, const double*, int*) { return 1; };
  checks.avoidByTilt = [](const double*, double*, int, int, HolderHit*, std::int64_t) { return 0; };
  const AngleSection source = angleSectionOf(n, variant != kFitB);
  PathListPtr section(pathListCreate(n, true));
  AngleListPtr list;
  std::int64_t inserted = 0;
  int result = 1;
  for (auto _ : state) {
    state.PauseTiming();
    pathListCopy(section.get(), source.section.get());
    list.reset(axisAngleListCreate(section.get(), 0.0, 1.2));
    std::copy(source.entries.begin(), source.entries.end(), list->entries.get());
    FitConstraints fit;
    state.ResumeTiming();
    const int r = variant == kFitB       ? angleCorridorFitB(list.get(), section.get(), fit)
                  : variant == kFitCCore ? angleCorridorFitCCore(list.get(), section.get(), fit)
                                         : angleCorridorFitC(list.get(), section.get(), fit, 0.0, 0.035);
    benchmark::DoNotOptimize(r);
    if (r < 0) result = r;
    inserted += section->count - n;
  }
  if (result < 0 || !section || !list || section->count != list->count) state.SkipWithError("the fit failed");
  state.counters["inserted/fit"] = static_cast<double>(inserted) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * n);
  resetOrientState();
}
BENCHMARK(BM_AngleCorridorFit)
    ->ArgsProduct({{1000, 10000}, {kFitB, kFitCCore, kFitCDensify}})
    ->ArgNames({"entries", "variant"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The C windows of a whole section (the parallel C search, the overlap check and the repair). Sections of
// n entries at B 0.5, C turning slowly along them. Fake: points one apart along x, blocked where C comes
// within 0.15 of the direction 0.4 beyond its C, so that every entry scans and bisects; the check costs
// next to nothing, which shows the search's own cost. Assembly: points 5 above the wavy part of 100,000
// triangles along a line across it, holder and head revolved at 0.006 (1,674 triangles; the tool of
// BM_AssemblyCheck's tolerance index 1, the ceiling at the same thread count), all positions free.
// Counter: checks per entry.
enum CheckSource { kCountingFake = 0, kRealAssembly = 1 };

// One counter per thread, a cache line apart: a shared one would serialise the cheap fake.
struct alignas(64) CheckCounter {
  std::int64_t n = 0;
};
CheckCounter checkCounters[64];

std::int64_t countedChecks() {
  std::int64_t total = 0;
  for (const CheckCounter& c : checkCounters) total += c.n;
  return total;
}

int fakeCheck(const double p[3], const double a[3], int*) {
  ++checkCounters[omp_get_thread_num() & 63].n;
  const double c = std::atan2(a[1], a[0]);
  return std::fabs(std::remainder(c - 0.4 - 0.001 * p[0], 6.283185307179586)) < 0.15 ? -2 : 1;
}

int countedAssemblyCheck(const double p[3], const double a[3], int* hit) {
  ++checkCounters[omp_get_thread_num() & 63].n;
  return collisionCheckToolAssembly(p, a, hit);
}

PathListPtr windowSectionOf(int n, CheckSource source) {
  PathListPtr l(pathListCreate(n, true));
  for (int i = 0; i < n; ++i) {
    const double s = static_cast<double>(i) / n;
    const double c = std::remainder(0.001 * i, 6.283185307179586);
    const double p[3] = {source == kCountingFake ? static_cast<double>(i) : -80.0 + 160.0 * s,
                         source == kCountingFake ? 0.0 : 60.0 * std::sin(4.0 * s), 5.0};
    double a[3];
    axisFromAnglesCB(a, c, 0.5);
    pathListAppend(l.get(), i, p, PointAttr{}, a, 0);
  }
  return l;
}

// Args: entries, source, limit (0: 15, clamped to half a turn either way; 1: a quarter turn), threads.
void BM_AngleWindowsGlobalC(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(3));
  const auto source = static_cast<CheckSource>(state.range(1));
  const double limit = state.range(2) == 0 ? 15.0 : 1.5707963267948966;
  resetOrientState();
  if (source == kRealAssembly) {
    const ToolDescription td = testing::assemblyTestTool();
    omp_set_num_threads(8);  // the slots are sized from the team in force at the build
    if (toolAssemblyBuildFromToolData(&bench::partOf(100000).m, &td, 0.006, 0.5) != 1)
      state.SkipWithError("build failed");
    const ToolAssemblyCollision& s = toolAssemblyCollision();
    state.counters["toolTris"] = (s.holderTris ? s.holderTris->count : 0) + (s.headTris ? s.headTris->count : 0);
  }
  orientState().checks.checkToolAssembly = source == kRealAssembly ? countedAssemblyCheck : fakeCheck;
  const PathListPtr sourceSection = windowSectionOf(n, source);
  PathListPtr section(pathListCreate(n, true));
  AngleListPtr list;
  omp_set_num_threads(threads);
  std::int64_t checks = 0;
  int result = 1;
  for (auto _ : state) {
    state.PauseTiming();
    pathListCopy(section.get(), sourceSection.get());
    list.reset(axisAngleListCreate(section.get(), 0.5, 1.2));
    const std::int64_t before = countedChecks();
    state.ResumeTiming();
    const int r = angleWindowsGlobalC(list.get(), section.get(), limit, limit, 1);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    checks += countedChecks() - before;
    if (r != 1) result = r;
    state.ResumeTiming();
  }
  if (result != 1) state.SkipWithError("not every window found");
  state.counters["checks/entry"] =
      static_cast<double>(checks) / (static_cast<double>(state.iterations()) * static_cast<double>(n));
  state.SetItemsProcessed(state.iterations() * n);
  omp_set_num_threads(8);
  resetOrientState();
  if (source == kRealAssembly) toolAssemblyFree();
}
BENCHMARK(BM_AngleWindowsGlobalC)
    ->ArgsProduct({{100, 1000, 10000}, {kCountingFake}, {0, 1}, {1, 8}})
    ->ArgNames({"entries", "source", "limit", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// A real check costs about 0.15 ms on one thread: 10,000 entries would take near two minutes an iteration,
// so the assembly stops at 1,000 (the time per entry does not change with the count).
BENCHMARK(BM_AngleWindowsGlobalC)
    ->ArgsProduct({{100, 1000}, {kRealAssembly}, {0, 1}, {1, 8}})
    ->ArgNames({"entries", "source", "limit", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The machine-head avoidance of a whole path along the fin of BM_TiltAvoidPath (a part of 100,000
// triangles), holder and head revolved at 0.0007 (counter toolTris), angle limits a quarter turn. Points 8 in front of
// the fin, axes leaning 0.5 away from it; over the middle fifth the mode 1 path leans only 0.15 (B must rise) and the
// mode 2 path turns 1.3 toward the fin (C must turn back). Counters: checks per point and the points
// left. Args: points, mode (1 B, 2 C), strategy (0 global, 2 selective), threads.
PathListPtr headPathOf(int n, int mode) {
  PathListPtr l(pathListCreate(n, true));
  for (int i = 0; i < n; ++i) {
    const double s = static_cast<double>(i) / n;
    const bool middle = s >= 0.4 && s < 0.6;
    const double b = middle && mode == 1 ? 0.15 : 0.5;
    const double c = middle && mode == 2 ? 3.141592653589793 - 1.3 : 3.141592653589793;
    const double p[3] = {-8.0, -80.0 + 160.0 * s, 5.0};
    double a[3];
    axisFromAnglesCB(a, c, b);
    pathListAppend(l.get(), i, p, PointAttr{}, a, 0);
  }
  return l;
}

void BM_HeadAvoidance(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(3));
  resetOrientState();
  const ToolDescription td = testing::assemblyTestTool();
  omp_set_num_threads(8);  // the slots are sized from the team in force at the build
  if (toolAssemblyBuildFromToolData(&finPartOf(100000).m, &td, 0.0007, 1.0) != 1) state.SkipWithError("build failed");
  const ToolAssemblyCollision& tool = toolAssemblyCollision();
  state.counters["toolTris"] =
      (tool.holderTris ? tool.holderTris->count : 0) + (tool.headTris ? tool.headTris->count : 0);
  orientState().checks.checkToolAssembly = countedAssemblyCheck;
  FiveAxisSettings settings;
  settings.holderOption = static_cast<std::int16_t>(state.range(1));
  settings.avoidanceStrategy = static_cast<std::int16_t>(state.range(2));
  settings.tiltMax = 1.0;
  settings.valueZ1 = settings.valueZ2 = 1.5;  // C windows up to a quarter turn either way
  const PathListPtr source = headPathOf(n, static_cast<int>(state.range(1)));
  PathListPtr path(pathListCreate(n, true));
  omp_set_num_threads(threads);
  std::int64_t checks = 0;
  int result = 1, left = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pathListCopy(path.get(), source.get());
    const std::int64_t before = countedChecks();
    state.ResumeTiming();
    result = toolAxisAvoidHeadCollision(path.get(), &settings);
    benchmark::DoNotOptimize(result);
    state.PauseTiming();
    checks += countedChecks() - before;
    left = path->count;
    state.ResumeTiming();
  }
  if (result != 1) state.SkipWithError("the path was not freed");
  state.counters["checks/pt"] =
      static_cast<double>(checks) / (static_cast<double>(state.iterations()) * static_cast<double>(n));
  state.counters["left"] = left;
  state.SetItemsProcessed(state.iterations() * n);
  omp_set_num_threads(8);
  resetOrientState();
  toolAssemblyFree();
}
// 10,000 points take minutes an iteration on one thread; run them with a filter on a quiet machine.
BENCHMARK(BM_HeadAvoidance)
    ->ArgsProduct({{1000, 10000}, {1, 2}, {0, 2}, {1, 8}})
    ->ArgNames({"points", "mode", "strategy", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace kx
