// Collision trees: build time by size and triangle order, refit of a placed holder, and
// placed holder checks against large fixed trees at 1 and 8 threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "collision/wcoll_tree.h"
#include "geom/tolerances.h"

namespace kx {
namespace {

constexpr std::uint32_t kSeed = 20261214;
using Triangle = std::array<float, 9>;

struct ListDeleter {
  void operator()(FloatTriangleList* l) const { floatTriangleListFree(l); }
};
using ListPtr = std::unique_ptr<FloatTriangleList, ListDeleter>;
struct ModelDeleter {
  void operator()(WcollModel* m) const { wcollModelFree(m); }
};
using ModelPtr = std::unique_ptr<WcollModel, ModelDeleter>;

double terrainHeight(double x, double y) { return 3.0 * std::sin(0.07 * x) * std::cos(0.05 * y) + 0.02 * x; }

// A height field over 100 x 100 with about n triangles, two per cell, row by row (strip
// order); `loadOrder` sorts them by top z, highest first, as the facet loaders keep them.
std::vector<Triangle> terrain(int n, bool loadOrder) {
  const int g = std::max(1, static_cast<int>(std::sqrt(n / 2.0)));
  const double step = 100.0 / g;
  std::vector<Triangle> out;
  auto p = [&](int i, int j, float* v) {
    const double x = i * step, y = j * step;
    v[0] = static_cast<float>(x);
    v[1] = static_cast<float>(y);
    v[2] = static_cast<float>(terrainHeight(x, y));
  };
  for (int j = 0; j < g; ++j)
    for (int i = 0; i < g; ++i) {
      Triangle a, b;
      p(i, j, &a[0]);
      p(i + 1, j, &a[3]);
      p(i + 1, j + 1, &a[6]);
      p(i, j, &b[0]);
      p(i + 1, j + 1, &b[3]);
      p(i, j + 1, &b[6]);
      out.push_back(a);
      out.push_back(b);
    }
  if (loadOrder)
    std::stable_sort(out.begin(), out.end(), [](const Triangle& a, const Triangle& b) {
      return std::max({a[2], a[5], a[8]}) > std::max({b[2], b[5], b[8]});
    });
  return out;
}

// A holder revolved about z in strips: radius 6 to 12 over height 0 to 40, 5,000 triangles.
std::vector<Triangle> holder() {
  const int strips = 100, sections = 25;
  std::vector<Triangle> out;
  for (int s = 0; s < strips; ++s) {
    const double a0 = 2 * kPi * s / strips, a1 = 2 * kPi * (s + 1) / strips;
    for (int k = 0; k < sections; ++k) {
      const double z0 = 40.0 * k / sections, z1 = 40.0 * (k + 1) / sections;
      const double r0 = 6.0 + 6.0 * k / sections, r1 = 6.0 + 6.0 * (k + 1) / sections;
      auto v = [](double r, double a, double z, float* o) {
        o[0] = static_cast<float>(r * std::cos(a));
        o[1] = static_cast<float>(r * std::sin(a));
        o[2] = static_cast<float>(z);
      };
      Triangle t, u;
      v(r0, a0, z0, &t[0]);
      v(r0, a1, z0, &t[3]);
      v(r1, a1, z1, &t[6]);
      v(r0, a0, z0, &u[0]);
      v(r1, a1, z1, &u[3]);
      v(r1, a0, z1, &u[6]);
      out.push_back(t);
      out.push_back(u);
    }
  }
  return out;
}

ListPtr makeList(const std::vector<Triangle>& tris) {
  ListPtr list(floatTriangleListCreate(static_cast<int>(tris.size())));
  for (const Triangle& t : tris) floatTriangleListAppend(list.get(), t.data());
  return list;
}

// Arguments: triangle count, load order (1) or strip order (0).
void BM_WcollBuild(benchmark::State& state) {
  const ListPtr list = makeList(terrain(static_cast<int>(state.range(0)), state.range(1) != 0));
  for (auto _ : state) {
    ModelPtr model(wcollModelCreate(list.get()));
    benchmark::DoNotOptimize(model.get());
  }
  state.counters["triangles"] = list->count;
}
BENCHMARK(BM_WcollBuild)
    ->ArgNames({"triangles", "loadOrder"})
    ->ArgsProduct({{5000, 100000, 1000000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The spatially split tree of a fixed obstacle, built by tasks. Arguments: triangle count, threads.
void BM_WcollBuildTopDown(benchmark::State& state) {
  const ListPtr list = makeList(terrain(static_cast<int>(state.range(0)), true));
  const int before = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    ModelPtr model(wcollModelCreateTopDown(list.get()));
    benchmark::DoNotOptimize(model.get());
  }
  omp_set_num_threads(before);
  state.counters["triangles"] = list->count;
}
BENCHMARK(BM_WcollBuildTopDown)
    ->ArgNames({"triangles", "threads"})
    ->ArgsProduct({{100000, 200000}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void tilt(double angle, Mat4& m) {
  mat4Identity(m);
  m.at(1, 1) = std::cos(angle);
  m.at(1, 2) = std::sin(angle);
  m.at(2, 1) = -std::sin(angle);
  m.at(2, 2) = std::cos(angle);
}

void BM_WcollRefit(benchmark::State& state) {
  const ListPtr list = makeList(holder());
  ModelPtr model(wcollModelCreate(list.get()));
  Mat4 r;
  double angle = 0.1;
  for (auto _ : state) {
    tilt(angle, r);
    angle += 0.001;
    wcollModelSetRotation(model.get(), &r);
    wcollModelRefit(model.get());
    benchmark::ClobberMemory();
  }
  bench::setItems(state, 1);
}
BENCHMARK(BM_WcollRefit)->Unit(benchmark::kMicrosecond);

// Arguments: fixed triangle count, colliding (1) or free (0), threads, fixed tree (0 bottom-up
// over the load order, 1 bottom-up over the strip order, 2 top-down over the load order).
// Each iteration places and checks the holder at 16 positions over the terrain, first
// contact only; each thread has its own holder.
void BM_WcollCollide(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool colliding = state.range(1) != 0;
  const int threads = static_cast<int>(state.range(2));
  const int tree = static_cast<int>(state.range(3));
  const ListPtr fixedList = makeList(terrain(n, tree != 1));
  wcollBuildSettings().topDown = tree == 2 ? 1 : 0;
  const ModelPtr fixed(wcollModelCreate(fixedList.get()));
  wcollBuildSettings().topDown = 0;
  const ListPtr holderList = makeList(holder());
  constexpr int kPositions = 16;
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> where(15.0, 85.0), angle(0.0, 0.6);
  struct Placement {
    Mat4 r;
    float t[3];
  };
  std::vector<Placement> placements(kPositions);
  for (Placement& p : placements) {
    tilt(angle(rng), p.r);
    const double x = where(rng), y = where(rng);
    p.t[0] = static_cast<float>(x);
    p.t[1] = static_cast<float>(y);
    // Free: above the terrain's top; colliding: the holder's tip sunk into the terrain.
    p.t[2] = static_cast<float>(colliding ? terrainHeight(x, y) - 1.0 : 12.0);
  }
  std::vector<ModelPtr> own;
  for (int i = 0; i < threads; ++i) own.emplace_back(wcollModelCreate(holderList.get()));
  int hits = 0;
  for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : hits)
    for (int i = 0; i < kPositions; ++i) {
      WcollModel* h = own[static_cast<std::size_t>(omp_get_thread_num())].get();
      const Placement& p = placements[static_cast<std::size_t>(i)];
      wcollModelSetTranslation(h, p.t[0], p.t[1], p.t[2]);
      wcollModelSetRotation(h, &p.r);
      wcollModelRefit(h);
      hits += wcollCollide(fixed.get(), h, 0, nullptr);
    }
  }
  state.counters["hit_share"] = static_cast<double>(hits) / (static_cast<double>(state.iterations()) * kPositions);
  bench::setItems(state, kPositions);
}
BENCHMARK(BM_WcollCollide)
    ->ArgNames({"fixed", "colliding", "threads", "tree"})
    ->ArgsProduct({{100000, 1000000}, {0, 1}, {1, 8}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kx
