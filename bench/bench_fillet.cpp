// Fillet computation: the automatic trim boundaries over a family of closed loops, the offset levels
// of a hub-only run on the sample job's hub and blade, the sections of a family of closed paths, and the
// edge curves moved over the sample blade.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_util.h"
#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/radial_grid.h"
#include "cycle/cycle_parameters_setup.h"
#include "examples/generator/sector_job.h"
#include "fillet/autotrim.h"
#include "fillet/boundary_axes.h"
#include "fillet/boundary_quad.h"
#include "fillet/boundary_surface.h"
#include "fillet/edge_curves.h"
#include "fillet/fillet_run_state.h"
#include "fillet/fillet_state.h"
#include "fillet/offset_levels.h"
#include "fillet/path_sections.h"
#include "fillet/platform_facets.h"
#include "fillet/platform_surface.h"
#include "fillet/section_cut.h"
#include "fillet/section_resample.h"
#include "fillet/section_set.h"
#include "fillet/spiral_paths.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"
#include "settings/cycle_parameters.h"

namespace kx {
namespace {

constexpr std::uint32_t kSeed = 20261215;
constexpr int kLoops = 30;

// Point at arc length s of a stadium (straight sides y = +-r from x = -half to half, half circles about
// (+-half, 0)), counterclockwise from the middle of the lower side.
void stadiumAt(double r, double half, double s, double* p) {
  const double arc = std::numbers::pi * r;
  const double perimeter = 2.0 * arc + 4.0 * half;
  s = std::fmod(s + half, perimeter);
  if (s < 2.0 * half) {
    p[0] = -half + s;
    p[1] = -r;
    return;
  }
  s -= 2.0 * half;
  if (s < arc) {
    const double a = -std::numbers::pi / 2 + s / r;
    p[0] = half + r * std::cos(a);
    p[1] = r * std::sin(a);
    return;
  }
  s -= arc;
  if (s < 2.0 * half) {
    p[0] = half - s;
    p[1] = r;
    return;
  }
  s -= 2.0 * half;
  const double a = std::numbers::pi / 2 + s / r;
  p[0] = -half + r * std::cos(a);
  p[1] = r * std::sin(a);
}

// kLoops nested stadiums of n points each (the last repeating the first), jittered by up to 1e-4.
CurveListPtr loopFamily(int n) {
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> jitter(-1e-4, 1e-4);
  CurveListPtr family(curveListCreate(kLoops));
  for (int k = 0; k < kLoops; ++k) {
    const double r = 5.0 + 0.3 * k, half = 15.0;
    const double perimeter = 2.0 * std::numbers::pi * r + 4.0 * half;
    PathListPtr loop(pathListCreate(n, false));
    double first[3] = {0, 0, 0}, prev[3] = {0, 0, 0};
    double t = 0.0;
    for (int i = 0; i < n; ++i) {
      double p[3] = {0, 0, 0.1 * k};
      if (i == n - 1) {
        vec3Copy(p, first);
      } else {
        stadiumAt(r, half, perimeter * i / (n - 1), p);
        p[0] += jitter(rng);
        p[1] += jitter(rng);
      }
      if (i == 0) vec3Copy(first, p);
      if (i > 0) t += vec3Distance(prev, p);
      vec3Copy(prev, p);
      pathListAppend(loop.get(), t, p, PointAttr{}, nullptr, 0);
    }
    curveListAppendCopy(family.get(), loop.get());
  }
  return family;
}

// The boundaries write their contour file into the working directory: a scratch one.
struct ScratchWorkingDirectory {
  std::string previous;
  std::string path;
  ScratchWorkingDirectory() {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer)) previous = buffer;
    char tmpl[] = "/tmp/kxbenchXXXXXX";
    if (mkdtemp(tmpl) && chdir(tmpl) == 0) path = tmpl;
  }
  ~ScratchWorkingDirectory() {
    if (path.empty()) return;
    unlink((path + "/autotrim.tqd").c_str());
    if (!previous.empty() && chdir(previous.c_str()) != 0) return;
    rmdir(path.c_str());
  }
};

void BM_AutotrimBoundaries(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CurveListPtr family = loopFamily(n);
  ScratchWorkingDirectory scratch;
  if (scratch.path.empty()) {
    state.SkipWithError("no scratch directory");
    return;
  }
  for (auto _ : state) {
    BoundaryQuad quad;
    autotrimBoundaries(&quad, family.get(), 0.5);
    if (quad.flag != 1) {
      state.SkipWithError("boundaries not found");
      break;
    }
    benchmark::DoNotOptimize(quad.curves[0]->point(0));
  }
  bench::setItems(state, static_cast<std::int64_t>(kLoops) * n);
}
BENCHMARK(BM_AutotrimBoundaries)->ArgName("points")->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

// loops closed paths of n points each round nested stadiums, with axes; flagged at their ends and at
// three points between, so each has four sections.
CurveListPtr pathFamily(int n, int loops = kLoops) {
  CurveListPtr family(curveListCreate(loops));
  const double up[3] = {0.0, 0.0, 1.0};
  for (int k = 0; k < loops; ++k) {
    const double r = 5.0 + 0.3 * k, half = 15.0;
    const double perimeter = 2.0 * std::numbers::pi * r + 4.0 * half;
    PathListPtr path(pathListCreate(n, true));
    double first[3] = {0, 0, 0}, prev[3] = {0, 0, 0};
    double t = 0.0;
    for (int i = 0; i < n; ++i) {
      double p[3] = {0, 0, 0.1 * k};
      if (i == n - 1)
        vec3Copy(p, first);
      else
        stadiumAt(r, half, perimeter * i / (n - 1), p);
      if (i == 0) vec3Copy(first, p);
      if (i > 0) t += vec3Distance(prev, p);
      vec3Copy(prev, p);
      const bool flagged = i == 0 || i == n - 1 || i == n / 5 || i == n / 2 || i == 4 * n / 5;
      pathListAppend(path.get(), t, p, PointAttr{}, up, flagged ? 1 : 0);
    }
    curveListAppendCopy(family.get(), path.get());
  }
  return family;
}

// The sections of the family: common sample counts for a tolerance of 0.005, every path resampled with
// them, then the parameters put in step. The copy of the family is not timed.
void BM_PathsSectionsSync(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const CurveListPtr family = pathFamily(n);
  for (auto _ : state) {
    state.PauseTiming();
    CurveListPtr paths(curveListCreate(kLoops));
    for (int k = 0; k < kLoops; ++k) curveListAppendCopy(paths.get(), family->curves[k].get());
    state.ResumeTiming();
    int counts[kPathSampleSections];
    bool ok = pathsSegmentSampleCountsMax(counts, paths.get(), 0.005) == 1;
    for (int k = 0; ok && k < kLoops; ++k) ok = pathResampleSegments(paths->curves[k].get(), counts) == 1;
    if (!ok || pathsSyncSegmentParams(paths.get()) != 1) {
      state.SkipWithError("sections not resampled");
      break;
    }
    benchmark::DoNotOptimize(paths->curves[0]->params[1]);
  }
  bench::setItems(state, static_cast<std::int64_t>(kLoops) * n);
}
BENCHMARK(BM_PathsSectionsSync)->ArgName("points")->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

constexpr double kBallRadius = 4.0;
constexpr double kHubRadius = 100.0;
constexpr double kHubTop = 60.0;  // the hub runs from z = 60 to -60
constexpr int kSheetGrid = 120;   // the blade sheets' triangulation

// The sample blade's sheets as triangles with the ball cutter, sorted and boxed; its frame is the hub's
// local frame and the calculation frame alike.
OwnFacetModelPtr sampleBlade() {
  FacetModel base;
  facetModelInit(&base, kFacetModelTriangles);
  CutterGeometry cutter;
  cutter.kind = kCutterBall;
  cutter.radius = cutter.cornerRadius = kBallRadius;
  base.cutter = &cutter;
  OwnFacetModelPtr blade(facetModelCopy(&base));
  const auto tris = sector_job::sheetGridTriangles(sector_job::bladeSheets(), kSheetGrid);
  blade->mesh = triangleMeshCreate(static_cast<int>(tris.size()) + 2);
  for (const auto& t : tris) triangleMeshAppend(blade->mesh, t.data());
  facetModelPrepare(blade.get());
  return blade;
}

// The run state of a hub-only run: the sample hub (a cylinder of radius 100 about z, its local frame the
// calculation frame) and the sample blade with its radial grid, as the driver sets them up.
void installSampleRun(FilletRunState& s) {
  PlatformPtr hub(platformCreate());
  hub->kind = 1;
  hub->meridian.reset(new MeridianPolyline);
  hub->meridian->allocate(2);
  hub->meridian->count = 2;
  hub->meridian->point(0)[0] = hub->meridian->point(1)[0] = kHubRadius;
  hub->meridian->point(0)[1] = kHubTop;
  hub->meridian->point(1)[1] = -kHubTop;
  hub->meridian->updateParams();
  s.hubPlatform = std::move(hub);

  OwnFacetModelPtr blade = sampleBlade();
  blade->maxStep = 1.0;
  blade->clearance = 0.008;
  s.bladeModelLocal = std::move(blade);
  s.bladeBuckets.reset(radialBucketGridCreate(50, 50, 100));
  const double axis[3] = {0.0, 0.0, 0.0};
  radialBucketGridFill(s.bladeBuckets.get(), axis, s.bladeModelLocal->mesh, kBallRadius);
}

// *STOCK_WIDTH 4 in steps of 1: five levels, their ten halves traced in parallel. Argument: threads.
void BM_OffsetLevelsHubOnly(benchmark::State& state) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  resetCycleParameters();
  resetFilletState();
  cycleParametersForSetup().stockWidth = 4.0;
  FilletRunState run;
  installSampleRun(run);
  CurveListPtr levels(curveListCreate(1000));
  constexpr int kLevels = 5;
  for (auto _ : state) {
    curveListClear(levels.get());
    if (offsetCurvesHubOnly(run, levels.get(), kBallRadius, 1.0, 1) != 1 || levels->count != 2 * kLevels) {
      state.SkipWithError("levels not built");
      break;
    }
    benchmark::DoNotOptimize(levels->curves[0]->point(0));
  }
  resetCycleParameters();
  omp_set_num_threads(saved);
  state.counters["levels_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLevels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OffsetLevelsHubOnly)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A hub meridian of 200 points at radius 100 from height 60 to -60, revolved at the facet tolerance
// 0.008: the rings, their sort by top z and the boxes.
void BM_RevolveMeridianFacets(benchmark::State& state) {
  constexpr int kMeridianPoints = 200;
  MeridianPtr m(new MeridianPolyline);
  m->allocate(kMeridianPoints);
  for (int i = 0; i < kMeridianPoints; ++i)
    m->points[static_cast<std::size_t>(m->count++)] = {kHubRadius, kHubTop - 2.0 * kHubTop * i / (kMeridianPoints - 1)};
  m->updateParams();
  FacetModel base;
  facetModelInit(&base, kFacetModelTriangles);
  base.clearance = 0.008;
  std::int64_t triangles = 0;
  for (auto _ : state) {
    FacetModel* f = meridianRevolveFacets(&base, m.get(), 0.0);
    if (!f) {
      state.SkipWithError("no facets");
      break;
    }
    triangles = f->mesh->count;
    benchmark::DoNotOptimize(f->facetMin[0]);
    platformFacetModelRelease(f);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  bench::setItems(state, triangles);
}
BENCHMARK(BM_RevolveMeridianFacets)->Unit(benchmark::kMillisecond);

// Three closed passes of n points round the sample blade's root, one above the other, each with axes
// leaning out of the blade and up the blade.
CurveListPtr rootPasses(int n) {
  CurveListPtr paths(curveListCreate(4));
  for (int k = 0; k < 3; ++k) {
    PathListPtr path(pathListCreate(n, true));
    const double ay = 5.0 + kBallRadius + 0.5 * k, az = 40.0 + kBallRadius + 0.5 * k;
    double prev[3] = {0, 0, 0}, t = 0.0;
    for (int i = 0; i < n; ++i) {
      const double u = 2.0 * std::numbers::pi * i / (n - 1);
      const double p[3] = {kHubRadius + kBallRadius + 0.5 * k, ay * std::sin(u), az * std::cos(u)};
      double normal[3] = {0.6, 0.8 * std::sin(u) / ay, 0.8 * std::cos(u) / az}, axis[3];
      vec3NormalizeChecked(normal, axis);
      if (i > 0) t += vec3Distance(prev, p);
      vec3Copy(prev, p);
      pathListAppend(path.get(), t, p, PointAttr{}, axis, 0);
    }
    curveListAppendCopy(paths.get(), path.get());
  }
  return paths;
}

// The spiral over three passes of n points: two passes blended, every point rested on the sample blade
// (all its facets). Arguments: points, threads. The copy of the passes is not timed.
void BM_SpiralPaths(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(1)));
  const OwnFacetModelPtr blade = sampleBlade();
  const CurveListPtr passes = rootPasses(n);
  for (auto _ : state) {
    state.PauseTiming();
    CurveListPtr paths(curveListCreate(4));
    for (int k = 0; k < passes->count; ++k) curveListAppendCopy(paths.get(), passes->curves[k].get());
    state.ResumeTiming();
    if (spiralPathsBuild(paths.get(), blade.get()) != 1) {
      state.SkipWithError("spiral not built");
      break;
    }
    benchmark::DoNotOptimize(paths->curves[1]->point(n / 2)[0]);
  }
  omp_set_num_threads(saved);
  state.counters["blade_triangles"] = static_cast<double>(blade->mesh->count);
  bench::setItems(state, 2 * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_SpiralPaths)
    ->ArgNames({"points", "threads"})
    ->ArgsProduct({{2000, 10000}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The sample job's blade file in a scratch folder, removed at the end.
struct SampleJobFiles {
  std::filesystem::path dir;
  std::string blade;
  SampleJobFiles() {
    char tmpl[] = "/tmp/kxbenchXXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    if (sector_job::writeSectorJob(dir.string()) == 0)
      blade = (dir / sector_job::kFolder / sector_job::kBladeFile).string();
  }
  ~SampleJobFiles() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

// The four edges of the sample blade (where its side sheets meet the caps), root to tip, n points each.
PolylineListPtr sampleBladeEdges(int n) {
  const auto sheets = sector_job::bladeSheets();
  const std::pair<int, double> at[4] = {{2, 1.0}, {0, 1.0}, {2, 0.0}, {0, 0.0}};
  PolylineNode* head = nullptr;
  PolylineNode** link = &head;
  for (const auto& [sheet, u] : at) {
    std::vector<double> pts;
    for (int i = 0; i < n; ++i) {
      const auto p =
          sector_job::sheetPoint(sheets[static_cast<std::size_t>(sheet)], u, static_cast<double>(i) / (n - 1));
      pts.insert(pts.end(), p.begin(), p.end());
    }
    auto* node = new PolylineNode;
    node->polyline.reset(polylineFromPoints(pts.data(), n));
    *link = node;
    link = &node->next;
  }
  return PolylineListPtr(head);
}

// Four edges of n points each moved over the sample blade toward a path round it, as the driver does once
// per run (twice with feed switching); the projection onto the blade runs serially. Argument: points.
void BM_EdgeCurvesOffsetOnBlade(benchmark::State& state) {
  const SampleJobFiles files;
  if (files.blade.empty()) {
    state.SkipWithError("sample job not written");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  const PolylineListPtr edges = sampleBladeEdges(n);
  PathListPtr path(pathListCreate(100, false));
  for (int k = 0; k <= 72; ++k) {
    const double a = 2.0 * std::numbers::pi * k / 72;
    const double p[3] = {127.5, 12.0 * std::cos(a), 50.0 * std::sin(a)};
    pathListAppend(path.get(), k, p, PointAttr{}, nullptr, 0);
  }
  for (auto _ : state) {
    PolylineListPtr work(polylineListCopy(edges.get()));
    if (edgeCurvesOffsetOnBlade(work.get(), files.blade.c_str(), 0.99 * kBallRadius, path.get()) != 1) {
      state.SkipWithError("edges not offset");
      break;
    }
    benchmark::DoNotOptimize(work->polyline->point(0));
  }
  state.counters["points_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 4 * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EdgeCurvesOffsetOnBlade)->ArgName("points")->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
// Boundary-surface axes on the path family (stadiums of radius 5 + 3 z at heights z = 0.1 k round a
// flat-sided blade), cut at four boundary lines of 51 points that cross every loop on its straight sides. The surfaces
// come from the sections once; each iteration cuts every loop, resamples the pieces for a tolerance of 0.005 and sets
// the side axes by projection, each phase timed on its own. Arguments: loops, points per loop, threads.
PolylineListPtr boundaryLines(int loops) {
  constexpr int kCurvePoints = 51;
  PolylineListPtr list;
  PolylineNode* last = nullptr;
  const double top = 0.1 * loops;
  for (int k = 0; k < 4; ++k) {
    const double x = (k == 0 || k == 3) ? -14.75 : 14.75;
    const double side = k < 2 ? -1.0 : 1.0;
    std::vector<double> flat;
    for (int i = 0; i < kCurvePoints; ++i) {
      const double z = -0.1 + (top + 0.1) * i / (kCurvePoints - 1);
      flat.insert(flat.end(), {x, side * (5.0 + 3.0 * z), z});
    }
    auto* node = new PolylineNode;
    node->polyline.reset(polylineFromPoints(flat.data(), kCurvePoints));
    if (last)
      last->next = node;
    else
      list.reset(node);
    last = node;
  }
  return list;
}

void BM_BoundarySurfaceAxes(benchmark::State& state) {
  const int loops = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(2)));
  resetCycleParameters();
  const CurveListPtr family = pathFamily(n, loops);
  const PolylineListPtr curves = boundaryLines(loops);
  BoundaryQuad quad;
  boundaryQuadFromList(&quad, curves.get());
  boundaryQuadOrder(&quad, family->curves[0].get(), 0, 1);
  CurveListPtr sections(curveListCreate(8));
  for (const int i : boundarySectionIndices(loops, 0, 0, 0))
    curveListAppendCopy(sections.get(), family->curves[i].get());
  SectionSet sectionSet;
  sectionSetBuild(&sectionSet, sections.get(), &quad);
  int counts[kSectionKinds] = {0, 0, 0, 0};
  sectionSetSampleCounts(&sectionSet, counts, 0.005);
  sectionSetResampleSides(&sectionSet, 5);
  BoundarySurfacePair surfaces;
  boundarySurfacesBuild(&surfaces, &sectionSet);
  if (sectionSet.ok != 1 || surfaces.ok != 1) {
    state.SkipWithError("surfaces not built");
    omp_set_num_threads(saved);
    return;
  }
  using Clock = std::chrono::steady_clock;
  double cut = 0.0, resample = 0.0, project = 0.0;
  for (auto _ : state) {
    SectionSet all;
    const auto t0 = Clock::now();
    sectionSetBuild(&all, family.get(), &quad);
    const auto t1 = Clock::now();
    const bool resampled = sectionSetResample(&all, counts) == 1;
    const auto t2 = Clock::now();
    const bool projected = sideAxesFromSurfaces(&all, &surfaces) == 1;
    const auto t3 = Clock::now();
    if (all.ok != 1 || !resampled || !projected) {
      state.SkipWithError("loops not cut or axes not set");
      break;
    }
    cut += std::chrono::duration<double, std::milli>(t1 - t0).count();
    resample += std::chrono::duration<double, std::milli>(t2 - t1).count();
    project += std::chrono::duration<double, std::milli>(t3 - t2).count();
    benchmark::DoNotOptimize(sectionSetPiece(&all, 0, 0)->axis(0));
  }
  omp_set_num_threads(saved);
  const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["cut_ms"] = cut / iterations;
  state.counters["resample_ms"] = resample / iterations;
  state.counters["project_ms"] = project / iterations;
  bench::setItems(state, static_cast<std::int64_t>(loops) * n);
}
BENCHMARK(BM_BoundarySurfaceAxes)
    ->ArgNames({"loops", "points", "threads"})
    ->ArgsProduct({{10, 50}, {2000, 10000}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kx
