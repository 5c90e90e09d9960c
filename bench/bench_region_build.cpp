// Building planar regions from trim polygons: the crossing sweep on its own, on the common
// case (one outer loop without crossings) and on crossing-heavy input from outside files.
#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_util.h"
#include "geom/tolerances.h"
#include "region/crossing_sweep.h"
#include "region/region_handle.h"

namespace kx {
namespace {

// A closed wavy outline of n points around the origin: no crossings.
std::vector<double> wavyLoop(int n) {
  std::vector<double> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n;
    const double r = 100 + 3 * std::sin(37 * a);
    pts.push_back(r * std::cos(a));
    pts.push_back(r * std::sin(a));
  }
  return pts;
}

// A star of `spikes` spikes between radii 20 and 100 around (cx, cy), turned by phase.
std::vector<double> star(int spikes, double cx, double cy, double phase) {
  std::vector<double> pts;
  for (int i = 0; i < 2 * spikes; ++i) {
    const double a = kPi * i / spikes + phase;
    const double r = i % 2 == 0 ? 100.0 : 20.0;
    pts.push_back(cx + r * std::cos(a));
    pts.push_back(cy + r * std::sin(a));
  }
  return pts;
}

ContourGraph* graphOf(const std::vector<std::vector<double>>& polygons) {
  ContourGraph* g = nullptr;
  for (const auto& p : polygons) {
    g = contourGraphMerge(g, contourGraphFromClosedPoints(p.data(), static_cast<int>(p.size() / 2)));
  }
  return g;
}

void runSplit(benchmark::State& state, const std::vector<std::vector<double>>& polygons) {
  int splits = 0, passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ContourGraph* g = graphOf(polygons);
    state.ResumeTiming();
    splits = contourGraphSplitAtCrossings(g, contourVertexFactory2D, &passes);
    state.PauseTiming();
    contourGraphDestroy(g);
    state.ResumeTiming();
  }
  state.counters["splits"] = splits;
  state.counters["passes"] = passes;
}

void BM_SplitAtCrossings_Loop(benchmark::State& state) {
  runSplit(state, {wavyLoop(static_cast<int>(state.range(0)))});
}
BENCHMARK(BM_SplitAtCrossings_Loop)->ArgName("points")->Arg(20000)->Unit(benchmark::kMillisecond);

// Two stars, the second moved and turned: about 4 crossings per spike pair near the centres.
void BM_SplitAtCrossings_Stars(benchmark::State& state) {
  const int spikes = static_cast<int>(state.range(0));
  runSplit(state, {star(spikes, 0, 0, 0), star(spikes, 7, 3, kPi / (2 * spikes) + 0.01)});
}
BENCHMARK(BM_SplitAtCrossings_Stars)->ArgName("spikes")->Arg(5)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

// A region from trim polygons as a surface hands them over: one handle per polygon, united into
// the first, then built.
void runBuild(benchmark::State& state, const std::vector<std::vector<double>>& polygons) {
  int faces = 0, loops = 0;
  for (auto _ : state) {
    ContourGraphHandle first(polygons[0].data(), static_cast<int>(polygons[0].size() / 2), 1);
    for (std::size_t i = 1; i < polygons.size(); ++i) {
      ContourGraphHandle more(polygons[i].data(), static_cast<int>(polygons[i].size() / 2), 1);
      contourGraphHandleUnite(first, more);
    }
    int status = 0;
    std::unique_ptr<RegionHandle> region = first.buildRegion(&status);
    state.PauseTiming();
    faces = region ? region->faceCount() : -1;
    loops = 0;
    for (int i = 0; region && i < faces; ++i) {
      for (int j = 0;; ++j, ++loops) {
        std::unique_ptr<double*[]> pts;
        if (region->loopPoints(i, j, &pts) <= 0) break;
      }
    }
    region.reset();
    state.ResumeTiming();
  }
  state.counters["faces"] = faces;
  state.counters["loops"] = loops;
}

// An outer loop of n points with four clockwise square holes.
void BM_BuildRegion_Trim(benchmark::State& state) {
  std::vector<std::vector<double>> polygons = {wavyLoop(static_cast<int>(state.range(0)))};
  for (int h = 0; h < 4; ++h) {
    const double a = kPi / 2 * h, cx = 50 * std::cos(a), cy = 50 * std::sin(a);
    polygons.push_back({cx - 5, cy - 5, cx - 5, cy + 5, cx + 5, cy + 5, cx + 5, cy - 5});
  }
  runBuild(state, polygons);
}
BENCHMARK(BM_BuildRegion_Trim)->ArgName("points")->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Two overlapping stars with about 1,000 crossings.
void BM_BuildRegion_Stars(benchmark::State& state) {
  const int spikes = static_cast<int>(state.range(0));
  runBuild(state, {star(spikes, 0, 0, 0), star(spikes, 7, 3, kPi / (2 * spikes) + 0.01)});
}
BENCHMARK(BM_BuildRegion_Stars)->ArgName("spikes")->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
