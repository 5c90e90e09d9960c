// The brute-force checkers that the path tests measure emitted positions with: the nearest point of a
// triangle against dense sampling of it, and a round holder section against triangles whose contact
// with the cylinder is known.
#include "tests/collision/brute_force_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace kx::testing {
namespace {

// The smallest distance from p to points of t on a barycentric grid of n steps.
double sampledDistance(const Triangle9& t, const double p[3], int n) {
  double best = 1e300;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; i + j <= n; ++j) {
      const double u = static_cast<double>(i) / n, v = static_cast<double>(j) / n, w = 1.0 - u - v;
      double d2 = 0.0;
      for (int k = 0; k < 3; ++k) {
        const auto at = [&](int vertex) { return t[static_cast<std::size_t>(3 * vertex + k)]; };
        const double q = w * at(0) + u * at(1) + v * at(2);
        d2 += (q - p[k]) * (q - p[k]);
      }
      best = std::min(best, std::sqrt(d2));
    }
  return best;
}

TEST(BruteForceCheck, NearestTriangleDistanceMatchesSampling) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> c(-5.0, 5.0);
  for (int trial = 0; trial < 200; ++trial) {
    Triangle9 t;
    for (double& v : t) v = c(rng);
    const double p[3] = {3.0 * c(rng), 3.0 * c(rng), 3.0 * c(rng)};
    const double exact = nearestTriangleDistance({t}, p, 1e9);
    const double sampled = sampledDistance(t, p, 200);
    // The grid's points lie on the triangle: never nearer than the nearest point, and close to it.
    EXPECT_LE(exact, sampled + 1e-12) << trial;
    EXPECT_NEAR(exact, sampled, 0.1) << trial;
  }
  // Out of reach: the reach comes back.
  const Triangle9 far = {100, 0, 0, 101, 0, 0, 100, 1, 0};
  const double origin[3] = {0, 0, 0};
  EXPECT_EQ(nearestTriangleDistance({far}, origin, 5.0), 5.0);
}

// A section of radius 2 from 1 to 3 above a tip at (10, 0, 0) along +Y.
TEST(BruteForceCheck, RoundSectionMeetsWhatTheCylinderHolds) {
  const RoundSection s{1.0, 3.0, 2.0};
  const double p[3] = {10.0, 0.0, 0.0};
  const double a[3] = {0.0, 1.0, 0.0};
  // Triangles in the plane y = h spanning x from 10 + x0 to 10 + x1 (z in -1..1 at x1).
  const auto across = [](double h, double x0, double x1) {
    return Triangle9{10.0 + x0, h, 0.0, 10.0 + x1, h, -1.0, 10.0 + x1, h, 1.0};
  };
  const struct {
    const char* name;
    Triangle9 t;
    bool meets;
  } cases[] = {
      {"inside the slab, reaching the side", across(2.0, 1.9, 5.0), true},
      {"inside the slab, just outside the side", across(2.0, 2.05, 5.0), false},
      {"the axis passes through it", across(2.0, -3.0, 3.0), true},
      {"below the slab", across(0.9, -3.0, 3.0), false},
      {"above the slab", across(3.1, -3.0, 3.0), false},
      {"along the axis beside the cylinder", {12.5, -5.0, 0.0, 12.5, 5.0, 0.0, 13.0, 0.0, 0.0}, false},
      {"crossing the slab through the side", {11.5, -5.0, 0.0, 11.5, 5.0, 0.0, 13.0, 0.0, 0.0}, true},
      {"tilted, reaching into the slab only outside", {10.0, -1.0, 0.0, 14.0, 2.0, 0.0, 10.0, -1.0, 1.0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sectionMeetsTriangle(s, p, a, c.t), c.meets);
    EXPECT_EQ(sectionsMeetTriangles({s}, p, a, {c.t}), c.meets);
  }
}

}  // namespace
}  // namespace kx::testing
