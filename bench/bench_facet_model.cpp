// Faceted model loading with its grid, and the nearest-point search on a prepared model.
#include <malloc.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "collision/facet_grid.h"
#include "collision/facet_loader.h"
#include "collision/facet_nearest.h"
#include "tests/collision/facet_test_files.h"

namespace {

using namespace kx;
using testing::Corner;
using testing::TriangleCorners;

double height(double x, double y) { return 5.0 * std::sin(0.07 * x) * std::cos(0.05 * y) + 0.01 * x; }

// A seeded height field over 100 x 100 of two triangles per cell: 2 n^2 triangles.
std::vector<TriangleCorners> terrain(int n) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  const double step = 100.0 / n;
  std::vector<Corner> pts;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double x = i * step, y = j * step;
      pts.push_back({x, y, height(x, y) + jitter(rng)});
    }
  auto at = [&](int i, int j) { return pts[static_cast<std::size_t>(j * (n + 1) + i)]; };
  std::vector<TriangleCorners> tris;
  tris.reserve(2 * static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      tris.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      tris.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return tris;
}

std::string scratchFile(const std::string& name, const std::string& bytes) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kxbench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

struct LoadFiles {
  std::string paths[3];
  LoadFiles() {
    const std::vector<TriangleCorners> tris = terrain(708);  // 1,002,528 triangles
    paths[0] = scratchFile("terrain.3df", testing::binaryFacetFile(2, testing::asQuads(tris)));
    paths[1] = scratchFile("terrain.stl", testing::binaryStl(tris));
    paths[2] = scratchFile("terrain.tqd", testing::polyhedronFile(tris));
  }
  ~LoadFiles() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(paths[0]).parent_path(), ec);
  }
};

const LoadFiles& loadFiles() {
  static LoadFiles files;
  return files;
}

// A line "<key> <n> kB" of /proc/self/status, in bytes; -1 when absent.
long long statusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == key) {
      long long kb = -1;
      status >> kb;
      return kb < 0 ? -1 : kb * 1024;
    }
  return -1;
}

// Resets the resident high-water mark (Linux 4.0 and later); false when the kernel refuses.
bool resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

void BM_FacetLoad(benchmark::State& state) {
  const std::string& path = loadFiles().paths[state.range(0)];
  CutterGeometry cutter;
  cutter.radius = cutter.cornerRadius = 3.0;
  std::int64_t facets = 0;
  double peakRatio = 0.0;
  for (auto _ : state) {
    // The load's own peak: resident memory above what the process held before it, against the
    // model's triangle records (72 bytes each).
    state.PauseTiming();
    // Large blocks mapped and unmapped one by one, so that freed memory leaves the resident set
    // (glibc otherwise raises its mapping threshold after the first free and reuses the heap).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    malloc_trim(0);
    const long long before = statusBytes("VmRSS:");
    const bool peakKnown = before >= 0 && resetPeakResident();
    state.ResumeTiming();
    FacetModel model;
    facetModelInit(&model, kFacetModelTriangles);
    model.cutter = &cutter;
    if (facetModelLoad(&model, path.c_str()) != 0 || facetModelBuildGrid(&model) != 1) {
      state.SkipWithError("load failed");
      break;
    }
    facets = model.mesh->count;
    state.PauseTiming();
    const long long peak = statusBytes("VmHWM:");
    if (peakKnown && peak >= before && facets > 0)
      peakRatio = std::max(peakRatio, static_cast<double>(peak - before) / (72.0 * static_cast<double>(facets)));
    state.ResumeTiming();
    facetModelFreeData(&model);
  }
  state.SetLabel(state.range(0) == 0 ? "binary 2.0" : state.range(0) == 1 ? "binary STL" : "polyhedron");
  state.counters["facets"] = static_cast<double>(facets);
  state.counters["peak_x_records"] = peakRatio;
}
BENCHMARK(BM_FacetLoad)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

// Files of a run's set-up size: a blade of 40,000 records as a binary facet file, a part of 80,000
// triangles as binary STL, and two binary facet files of 20,000 records each read as a pair.
struct SetupFiles {
  std::string blade, part, pairA, pairB;
  SetupFiles() {
    const std::vector<TriangleCorners> tris = terrain(200);  // 80,000 triangles
    const std::vector<TriangleCorners> half(tris.begin(), tris.begin() + 40000);
    blade = scratchFile("blade.3df", testing::binaryFacetFile(2, testing::asQuads(half)));
    part = scratchFile("part.stl", testing::binaryStl(tris));
    pairA =
        scratchFile("pair_a.3df", testing::binaryFacetFile(2, testing::asQuads({tris.begin(), tris.begin() + 20000})));
    pairB = scratchFile("pair_b.bin", testing::binaryFacetFile(1, testing::asQuads({tris.end() - 20000, tris.end()})));
  }
};

const SetupFiles& setupFiles() {
  static SetupFiles files;
  return files;
}

// Args: the file (0 blade, 1 part, 2 pair), threads. The load alone, with its sort and boxes.
void BM_SetupFileLoad(benchmark::State& state) {
  const SetupFiles& files = setupFiles();
  const int saved = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(1)));
  CutterGeometry cutter;
  cutter.radius = cutter.cornerRadius = 3.0;
  for (auto _ : state) {
    FacetModel model;
    facetModelInit(&model, kFacetModelTriangles);
    model.cutter = &cutter;
    const std::int32_t r = state.range(0) == 0   ? facetModelLoad(&model, files.blade.c_str())
                           : state.range(0) == 1 ? facetModelLoad(&model, files.part.c_str())
                                                 : facetModelLoadPair(&model, files.pairA.c_str(), files.pairB.c_str());
    if (r != 0) {
      state.SkipWithError("load failed");
      break;
    }
    facetModelFreeData(&model);
  }
  omp_set_num_threads(saved);
  state.SetLabel(state.range(0) == 0 ? "blade .3df" : state.range(0) == 1 ? "part STL" : "pair of .3df");
}
BENCHMARK(BM_SetupFileLoad)->ArgsProduct({{0, 1, 2}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NearestPoint(benchmark::State& state) {
  const std::vector<TriangleCorners> tris = terrain(316);  // 199,712 triangles
  const std::string path = scratchFile("nearest.3df", testing::binaryFacetFile(2, testing::asQuads(tris)));
  CutterGeometry cutter;
  cutter.radius = cutter.cornerRadius = 3.0;
  FacetModel model;
  facetModelInit(&model, kFacetModelTriangles);
  model.cutter = &cutter;
  if (facetModelLoad(&model, path.c_str()) != 0 || facetModelBuildGrid(&model) != 1) {
    state.SkipWithError("load failed");
    return;
  }
  meshDistanceSetMode(1);
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> pos(0.0, 100.0), up(0.0, 2.5);
  constexpr int kQueries = 4096;
  std::vector<Corner> queries;
  for (int i = 0; i < kQueries; ++i) {
    const double x = pos(rng), y = pos(rng);
    queries.push_back({x, y, height(x, y) + up(rng)});
  }
  std::int64_t found = 0;
  for (auto _ : state) {
    for (const Corner& p : queries) {
      double q[3];
      found += facetModelNearestPoint(&model, p.data(), 3.0, q) == 0;
    }
  }
  benchmark::DoNotOptimize(found);
  kx::bench::setItems(state, kQueries);
  meshDistanceSetMode(0);
  facetModelFreeData(&model);
}
BENCHMARK(BM_NearestPoint)->Unit(benchmark::kMicrosecond);

}  // namespace
