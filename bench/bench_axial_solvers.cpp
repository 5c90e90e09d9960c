// Axial contact solvers per cutter shape and the cone-section lift, one triangle per call.
#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "collision/axial_contact.h"
#include "collision/cone_clearance.h"

namespace {

using namespace kx;

// Each iteration runs this many contacts, and setItems reports the same count, so the rate is
// triangles per second.
constexpr int kTriangles = 100000;

// Small random triangles around random axes through the origin region, fixed seed: about half touch.
std::vector<FacetContact> randomContacts() {
  // A fixed seed gives every run and every shape the same triangles.
  std::mt19937 rng(6141);
  std::uniform_real_distribution<double> pos(-3.0, 3.0), off(-1.5, 1.5);
  std::normal_distribution<double> dir(0.0, 1.0);
  std::vector<FacetContact> out(kTriangles);
  for (FacetContact& c : out) {
    const double cx = pos(rng), cy = pos(rng), cz = pos(rng);
    for (auto& v : c.vertices) {
      v[0] = cx + off(rng);
      v[1] = cy + off(rng);
      v[2] = cz + off(rng);
    }
    // Normal components divided by their length give an axis direction with no preferred side.
    double a[3] = {dir(rng), dir(rng), dir(rng)};
    const double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (int k = 0; k < 3; ++k) {
      c.direction[k] = a[k] / len;
      c.position[k] = 0.0;
    }
    c.bestHeight = -1e9;
    c.radius = 2.0;
    c.ringRadius = 1.5;
    c.cornerRadius = 0.5;
  }
  return out;
}

// The function-local static builds the set once, on first call, and every shape and iteration then
// reads it.
const std::vector<FacetContact>& contacts() {
  static const std::vector<FacetContact> c = randomContacts();
  return c;
}

void BM_AxialSolver(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  std::int64_t touched = 0;
  for (auto _ : state) {
    for (const FacetContact& src : contacts()) {
      // The set is const while the solvers take a mutable pointer, so each call works on a fresh
      // copy with the same starting input.
      FacetContact c = src;
      switch (shape) {
        case 0:
          touched += liftBallOnTriangle(&c) != 0;
          break;
        case 1:
          touched += liftFlatOnTriangle(&c) != 0;
          break;
        case 2:
          touched += liftTorusOnTriangle(&c) != 0;
          break;
        default:
          touched += coneSectionTriangleLift(&c, 0.5, 2.0, 0.5, 4.0) != 0;
          break;
      }
    }
  }
  benchmark::DoNotOptimize(touched);
  // The label is indexed by shape; DenseRange(0, 3) keeps shape within these four entries.
  const char* names[] = {"ball", "flat", "torus", "cone section"};
  state.SetLabel(names[shape]);
  kx::bench::setItems(state, kTriangles);
}
BENCHMARK(BM_AxialSolver)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
