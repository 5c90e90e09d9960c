// Closest point on a trimmed bicubic of 10 x 10 spans with a hole: 10^4 seeded query points 0
// to 5 off the surface along its normal, searched over all patches and the trim edges without a
// bound and with a bound of 5 (squared 25), and in the cells of an element grid. Reports the time
// per point, the surface evaluations per point (the Newton steps cost a few each) and the shares
// of codes 1 (found), 2 (degenerate frame) and 0 (nothing). BM_ClosestPointNear repeats the
// exhaustive search for 200 points up to 10 off, as the performance target is stated.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "geom/box.h"
#include "model/closest_point.h"
#include "model/nurbs_surface.h"
#include "model/spatial_grid.h"
#include "model/surface_element.h"
#include "tests/nurbs/surface_fixtures.h"

namespace {

constexpr int kPoints = 10000;

class CountingSurface : public kx::kx_SD3_nrb {
 public:
  CountingSurface(const kx::SurfaceRecord* record, int* status) : kx::kx_SD3_nrb(record, status) {}
  int evaluate(kx::EvalRequest& request) override {
    ++calls;
    return kx::kx_SD3_nrb::evaluate(request);
  }
  long calls = 0;
};

// 13 x 13 bicubic control points over 100 x 100, wavy heights; trimmed to the whole domain
// minus a square hole in its middle (knot parameters 0.4 to 0.6).
std::unique_ptr<CountingSurface> makeSurface() {
  kx::SurfaceRecord rec;
  rec.net = kx::test::makeNet(4, 4, 13, 13, 1.0);
  for (int i = 0; i < 13; ++i)
    for (int j = 0; j < 13; ++j)
      kx::test::setPoint(rec.net, i, j, 100.0 * i / 12, 100.0 * j / 12, 6.0 * std::sin(0.7 * i) * std::cos(0.5 * j));
  kx::TrimLoop outer, hole;
  outer.points = {0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0};
  hole.points = {0.4, 0.4, 0.4, 0.6, 0.6, 0.6, 0.6, 0.4};
  rec.loops.push_back(outer);
  rec.loops.push_back(hole);
  int status = 0;
  auto s = std::make_unique<CountingSurface>(&rec, &status);
  if (status != 0) return nullptr;
  return s;
}

std::vector<std::array<double, 3>> queryPoints(kx::kx_S_D3& s, int n, double maxOff, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, s.spansU), v(0.0, s.spansV), off(0.0, maxOff), side(0.0, 1.0);
  std::vector<std::array<double, 3>> out;
  kx::EvalRequest r;
  for (int k = 0; k < n; ++k) {
    const double uv[2] = {u(gen), v(gen)};
    s.evaluateAt(r, 0x0003, 0, uv);
    const double h = (side(gen) < 0.5 ? -1.0 : 1.0) * off(gen);
    std::array<double, 3> p{};
    for (int a = 0; a < 3; ++a) p[static_cast<std::size_t>(a)] = r.result(1, 3)[a] + h * r.result(0, 3)[a];
    out.push_back(p);
  }
  return out;
}

enum Mode { kExhaustive = 0, kBounded = 1, kGridCell = 2 };

void run(benchmark::State& state, int points, double maxOff) {
  auto s = makeSurface();
  if (!s) {
    state.SkipWithError("surface");
    return;
  }
  const auto mode = static_cast<Mode>(state.range(0));
  const auto query = queryPoints(*s, points, maxOff, 17);
  const double bound = 25.0;
  std::unique_ptr<kx::kxGeoTabReg_3D> grid;
  if (mode == kGridCell) {
    // The surface's elements under their boxes grown by the bound's root.
    const double margin = 5.0;
    double box[6];
    std::int32_t count = 0;
    kx::SurfaceElement* list = s->elementList(box, &count);
    if (!list) {
      state.SkipWithError("elements");
      return;
    }
    kx::boxInflate(box, box + 3, 3, margin);
    grid = std::make_unique<kx::kxGeoTabReg_3D>(10, box);
    grid->setOwnedData(list, [](void* l) { kx::surfaceElementListFree(static_cast<kx::SurfaceElement*>(l)); });
    for (kx::SurfaceElement* e = list; e; e = e->next) {
      double b[6];
      std::copy(e->box, e->box + 6, b);
      kx::boxInflate(b, b + 3, 3, margin);
      if (grid->insertBox(b, nullptr, e) != 0) {
        state.SkipWithError("grid");
        return;
      }
    }
  }
  long codes[3] = {0, 0, 0};
  long calls = 0, searches = 0;
  kx::EvalRequest request;
  for (auto _ : state) {
    s->calls = 0;
    for (const auto& p : query) {
      kx::ClosestPointResult r;
      int code = -1;
      if (mode == kGridCell) {
        code = s->closestInGridCell(*grid, &bound, p.data(), &r, nullptr, &request);
      } else {
        code = s->closestPoint(mode == kBounded ? &bound : nullptr, p.data(), &r, &request);
      }
      if (code < 0) {
        state.SkipWithError("search failed");
        return;
      }
      ++codes[code];
      benchmark::DoNotOptimize(r);
    }
    calls += s->calls;
    searches += points;
  }
  kx::bench::setItems(state, points);
  state.counters["evals_per_point"] = static_cast<double>(calls) / static_cast<double>(searches);
  for (int c = 0; c < 3; ++c)
    state.counters[c == 0   ? "code0"
                   : c == 1 ? "code1"
                            : "code2"] = static_cast<double>(codes[c]) / static_cast<double>(searches);
}

void BM_ClosestPoint(benchmark::State& state) { run(state, kPoints, 5.0); }
void BM_ClosestPointNear(benchmark::State& state) { run(state, 200, 10.0); }

}  // namespace

BENCHMARK(BM_ClosestPoint)->Arg(kExhaustive)->Arg(kBounded)->Arg(kGridCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosestPointNear)->Arg(kExhaustive)->Unit(benchmark::kMillisecond);
