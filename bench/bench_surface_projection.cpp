// Point projection onto a trimmed bicubic 40 x 12 surface record: 10^4 targets on the surface, 0.05
// and 0.2 off it along the normal, with and without a start, in both projection modes; with the
// share of targets found and the histogram of iteration steps. Then a curve of 10^3 points laid onto
// four such records, with the share of points that needed the dense search.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "geom/vec3.h"
#include "model/curve_on_surface.h"
#include "model/curve_on_surface_internal.h"
#include "nurbs/surface_deboor.h"
#include "nurbs/surface_deboor_internal.h"
#include "tests/nurbs/surface_fixtures.h"

namespace {

constexpr int kTargets = 10000;

kx::SurfaceRecord makeRecord(double shiftX = 0.0) {
  kx::SurfaceRecord rec;
  rec.net = kx::test::makeNet(4, 4, 40, 12, 1.0);
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 12; ++j)
      kx::test::setPoint(rec.net, i, j, shiftX + 2.0 * i, 3.0 * j, 2.0 * std::sin(0.3 * i) * std::cos(0.4 * j));
  kx::TrimLoop loop;
  loop.points = {0.02, 0.03, 0.97, 0.03, 0.97, 0.96, 0.02, 0.96};
  rec.loops.push_back(loop);
  return rec;
}

struct Target {
  double point[3];
  kx::SurfaceProjection start;  // a nearby surface point, as the previous point of a curve gives
};

std::vector<Target> makeTargets(const kx::SurfaceRecord& rec, double offset) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> par(0.05, 0.94);
  std::vector<Target> out(kTargets);
  for (Target& t : out) {
    const double u = par(rng), v = par(rng);
    double p[3], n[3];
    kx::nurbsSurfacePoint(rec.net, u, v, p);
    kx::nurbsSurfaceTangentsNormal(rec.net, u, v, nullptr, nullptr, n);
    kx::vec3AddScaled(p, offset, n, t.point);
    t.start = {u + 0.004, v - 0.006, 0, 0, 0};
    kx::nurbsSurfacePoint(rec.net, t.start.u, t.start.v, &t.start.x);
  }
  return out;
}

// Args: offset index (0 on, 1 0.05 off, 2 0.2 off), start (0/1), mode setting (1 normal, 0 dense).
void BM_ProjectPoint(benchmark::State& state) {
  static const double kOffsets[3] = {0.0, 0.05, 0.2};
  const kx::SurfaceRecord rec = makeRecord();
  const std::vector<Target> targets = makeTargets(rec, kOffsets[state.range(0)]);
  const bool withStart = state.range(1) != 0;
  const kx::ProjectionMode mode =
      state.range(2) != 0 ? kx::ProjectionMode::kNormalSearch : kx::ProjectionMode::kDenseSearch;
  kx::deboor::DeBoorWork work;
  // Step histogram in powers of two: 1, 2, 3-4, 5-8, ..., 513-1000.
  std::vector<long> histogram(11, 0);
  long found = 0;
  bool first = true;
  for (auto _ : state) {
    for (const Target& t : targets) {
      kx::SurfaceProjection res;
      const int rc = kx::deboor::surfaceProjectIterate(work, &rec, withStart ? &t.start : nullptr, t.point, &res, mode);
      benchmark::DoNotOptimize(res);
      if (!first) continue;
      found += rc == 1;
      int bucket = 0;
      while (bucket < 10 && (1 << bucket) < work.steps) ++bucket;
      ++histogram[static_cast<std::size_t>(bucket)];
    }
    first = false;
  }
  kx::bench::setItems(state, kTargets);
  state.counters["found"] = static_cast<double>(found) / kTargets;
  static const char* kBuckets[11] = {"s1",     "s2",      "s3-4",     "s5-8",     "s9-16",    "s17-32",
                                     "s33-64", "s65-128", "s129-256", "s257-512", "s513-1000"};
  for (std::size_t b = 0; b < histogram.size(); ++b)
    if (histogram[b] != 0) state.counters[kBuckets[b]] = static_cast<double>(histogram[b]) / kTargets;
}

BENCHMARK(BM_ProjectPoint)
    ->ArgNames({"offset", "start", "normal"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

constexpr int kCurvePoints = 1000;
constexpr int kCurveSurfaces = 4;

// Counts the points whose search went on to the dense start grid: the targets seen in that mode.
struct DenseLog {
  const double* lastTarget = nullptr;
  long points = 0;
};

DenseLog& denseLog() {
  static DenseLog log;
  return log;
}

int countingProjector(const kx::SurfaceRecord* r, const kx::SurfaceProjection* s, const double* t,
                      kx::SurfaceProjection* out, kx::ProjectionMode mode) {
  DenseLog& log = denseLog();
  if (mode == kx::ProjectionMode::kDenseSearch && t != log.lastTarget) {
    ++log.points;
    log.lastTarget = t;
  }
  return kx::nurbsSurfaceProjectPoint(r, s, t, out, mode);
}

// A curve running over four patches side by side, 0 to 0.05 off them along the normal.
void BM_CurveOnSurfaces(benchmark::State& state) {
  kx::SurfaceRecordList list;
  for (int s = 0; s < kCurveSurfaces; ++s) list.records.push_back(makeRecord(80.0 * s));
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> off(0.0, 0.05);
  std::vector<double> pts(3 * kCurvePoints);
  const int perSurface = kCurvePoints / kCurveSurfaces;
  for (int k = 0; k < kCurvePoints; ++k) {
    const kx::SurfaceRecord& rec = list.records[static_cast<std::size_t>(k / perSurface)];
    const double u = 0.05 + 0.9 * (k % perSurface) / perSurface, v = 0.5 + 0.3 * std::sin(0.05 * k);
    double p[3], n[3];
    kx::nurbsSurfacePoint(rec.net, u, v, p);
    kx::nurbsSurfaceTangentsNormal(rec.net, u, v, nullptr, nullptr, n);
    kx::vec3AddScaled(p, off(rng), n, &pts[3 * static_cast<std::size_t>(k)]);
  }
  kx::CurveOnSurface* curve = kx::curveOnSurfaceCreate(reinterpret_cast<const double(*)[3]>(pts.data()), kCurvePoints);
  long found = 0;
  denseLog() = DenseLog{};
  long runs = 0;
  for (auto _ : state) {
    denseLog().lastTarget = nullptr;
    benchmark::DoNotOptimize(kx::curve_on_surface::projectPointsOnSurfaces(curve, list, countingProjector));
    ++runs;
  }
  for (int k = 0; k < kCurvePoints; ++k) found += curve->surfaceIndices[k] >= 0;
  kx::curveOnSurfaceFree(curve);
  kx::bench::setItems(state, kCurvePoints);
  state.counters["found"] = static_cast<double>(found) / kCurvePoints;
  state.counters["dense"] = static_cast<double>(denseLog().points) / (static_cast<double>(runs) * kCurvePoints);
}

BENCHMARK(BM_CurveOnSurfaces)->Unit(benchmark::kMillisecond);

}  // namespace
