#include "freeform/weight_iteration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "freeform/free_spline.h"
#include "tests/alloc_failure.h"

namespace kx {
namespace {

using Vec = std::vector<double>;

struct Pt {
  double x, y;
};

constexpr double kEps = 0.001;

// The polygon's piecewise-linear value at x.
double tentAt(const std::vector<Pt>& v, double x) {
  for (std::size_t k = 0; k + 1 < v.size(); ++k)
    if (v[k].x <= x && x <= v[k + 1].x) return v[k].y + (v[k + 1].y - v[k].y) * (x - v[k].x) / (v[k + 1].x - v[k].x);
  return std::numeric_limits<double>::quiet_NaN();
}

// A corridor along the polygon: lower = polygon - depth, upper = polygon + 10, samples every 0.5.
CorridorPtr corridorAlong(const std::vector<Pt>& v, double depth) {
  std::vector<double> t;
  for (double x = v.front().x; x <= v.back().x + 1e-9; x += 0.5) t.push_back(x);
  CorridorPtr c(freeLineCorridorCreate(static_cast<std::int32_t>(t.size())));
  for (std::size_t i = 0; i < t.size(); ++i) {
    c->param[i] = t[i];
    c->lower[i] = tentAt(v, t[i]) - depth;
    c->upper[i] = tentAt(v, t[i]) + 10.0;
    c->value[i] = 0.0;
    c->flag[i] = 0;
  }
  return c;
}

struct Spline {
  FreeSplineRecord rec;
  Vec polygon;
};

// The fitter's spline over the polygon: cubic, knots by leg lengths, rational with m weights.
Spline splineOver(const std::vector<Pt>& v) {
  Spline s;
  for (const Pt& p : v) s.polygon.insert(s.polygon.end(), {p.x, p.y, 0.0});
  const std::int32_t m = static_cast<std::int32_t>(v.size());
  EXPECT_EQ(freeSplineFromPolygon(s.polygon.data(), m, 3, s.rec), 0);
  std::int32_t knotCount = 0;
  freeSplineKnotsByLegs(s.polygon.data(), m, s.rec.knots.get(), knotCount, 0);
  s.rec.weights = std::make_unique<double[]>(v.size());
  s.rec.rational = 1;
  return s;
}

// Independent rational de Boor evaluation of a clamped cubic (homogeneous coordinates).
Pt evaluate(const Vec& knots, const std::vector<Pt>& v, const Vec& w, double u) {
  const int p = 3;
  const int m = static_cast<int>(v.size());
  int span = p;
  while (span < m - 1 && u >= knots[static_cast<std::size_t>(span + 1)]) ++span;
  double hx[4], hy[4], hw[4];
  for (int j = 0; j <= p; ++j) {
    const std::size_t i = static_cast<std::size_t>(span - p + j);
    hx[j] = v[i].x * w[i];
    hy[j] = v[i].y * w[i];
    hw[j] = w[i];
  }
  for (int r = 1; r <= p; ++r)
    for (int j = p; j >= r; --j) {
      const std::size_t i = static_cast<std::size_t>(span - p + j);
      const double den = knots[i + static_cast<std::size_t>(p - r) + 1] - knots[i];
      const double a = den > 0.0 ? (u - knots[i]) / den : 0.0;
      hx[j] = (1 - a) * hx[j - 1] + a * hx[j];
      hy[j] = (1 - a) * hy[j - 1] + a * hy[j];
      hw[j] = (1 - a) * hw[j - 1] + a * hw[j];
    }
  return {hx[p] / hw[p], hy[p] / hw[p]};
}

// The smallest distance of the densely evaluated curve above the lower limit (negative: below it).
double clearance(const std::vector<Pt>& v, const Vec& w, double depth) {
  const std::int32_t m = static_cast<std::int32_t>(v.size());
  Vec poly;
  for (const Pt& p : v) poly.insert(poly.end(), {p.x, p.y, 0.0});
  Vec knots(static_cast<std::size_t>(m) + 4);
  std::int32_t kc = 0;
  freeSplineKnotsByLegs(poly.data(), m, knots.data(), kc, 0);
  const double u0 = knots[3], u1 = knots[static_cast<std::size_t>(m)];
  double worst = HUGE_VAL;
  for (int k = 0; k <= 20000; ++k) {
    const Pt q = evaluate(knots, v, w, u0 + (u1 - u0) * k / 20000.0);
    worst = std::min(worst, q.y - (tentAt(v, std::clamp(q.x, v.front().x, v.back().x)) - depth));
  }
  return worst;
}

// One peak at (10, 5) between flat legs: its cubic cuts below the peak, and only the peak's control
// point lies across the violations.
const std::vector<Pt> kPeak{{0, 0}, {5, 0}, {10, 5}, {15, 0}, {20, 0}};

Vec weightsWithPeak(double f) {
  Vec w(kPeak.size(), 1.0);
  w[2] = f;
  return w;
}

// How far the curve with the peak weight f dips below the polygon's peak region.
double dip(double f) { return -clearance(kPeak, weightsWithPeak(f), 0.0); }

TEST(FreeFormWeightIteration, RaisesTheCornerWeightToTheSmallestFactorThatFits) {
  // The corridor's depth under the polygon lies midway between the dips of two neighbouring factors:
  // the smaller one leaves the curve outside, the larger one brings it inside, both by far more than
  // the linearisation tolerance.
  for (double expected : {2.0, 4.0, 16.0, 256.0}) {
    SCOPED_TRACE(expected);
    const double depth = 0.5 * (dip(expected) + dip(expected / 2));
    ASSERT_GT(depth - dip(expected), 4 * kEps);
    ASSERT_GT(dip(expected / 2) - depth, 4 * kEps);
    CorridorPtr c = corridorAlong(kPeak, depth);
    Spline s = splineOver(kPeak);
    std::int32_t range[2] = {-9, -9};
    ASSERT_EQ(freeFormWeightIteration(*c, s.rec, s.polygon.data(), nullptr, nullptr, 0, kEps, nullptr, range), 1);
    for (std::size_t j = 0; j < kPeak.size(); ++j) EXPECT_EQ(s.rec.weights[j], j == 2 ? expected : 1.0) << j;
    EXPECT_GT(clearance(kPeak, weightsWithPeak(expected), depth), 0.0);
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[1], 4);
  }
}

TEST(FreeFormWeightIteration, PieceInsideAtOnceKeepsWeightsOne) {
  const double depth = dip(1.0) + 0.05;
  CorridorPtr c = corridorAlong(kPeak, depth);
  Spline s = splineOver(kPeak);
  for (std::size_t j = 0; j < kPeak.size(); ++j) s.rec.weights[j] = 3.0;  // stale weights of an earlier pass
  ASSERT_EQ(freeFormWeightIteration(*c, s.rec, s.polygon.data(), nullptr, nullptr, 0, kEps, nullptr, nullptr), 1);
  for (std::size_t j = 0; j < kPeak.size(); ++j) EXPECT_EQ(s.rec.weights[j], 1.0) << j;
}

TEST(FreeFormWeightIteration, PieceNoFactorFitsFailsWithItsRange) {
  // Deeper than any weight can pull the curve: the corridor's limit lies above the curve with 512.
  const std::vector<Pt> v{{0, 0}, {5, 0}, {10, 0}, {15, 0}, {20, 0}, {25, 0}, {30, 5}, {35, 0}, {40, 0}};
  Vec w(v.size(), 1.0);
  w[6] = 512.0;
  const double depth = 0.5 * -clearance(v, w, 0.0);
  ASSERT_GT(depth, 0.0);
  CorridorPtr c = corridorAlong(v, depth);
  Spline s = splineOver(v);
  // One break pair at x = 20 and 25 (vertices 4, 5; samples 40, 50): pieces 0 .. 4 and 4 .. 8.
  const std::int32_t vIdx[2] = {4, 5}, sIdx[2] = {40, 50};
  ASSERT_EQ(c->param[40], 20.0);
  std::int32_t range[2] = {-9, -9};
  EXPECT_EQ(freeFormWeightIteration(*c, s.rec, s.polygon.data(), vIdx, sIdx, 2, kEps, nullptr, range), 0);
  EXPECT_EQ(range[0], 1);  // 4 - min(4, 3)
  EXPECT_EQ(range[1], 8);
  // The first piece needed nothing; the failing piece's last control point stays 1.
  for (std::size_t j = 0; j <= 4; ++j) EXPECT_EQ(s.rec.weights[j], 1.0) << j;
  EXPECT_EQ(s.rec.weights[8], 1.0);
}

TEST(FreeFormWeightIteration, BadArgumentsAndAllocationFailureGiveZero) {
  const double depth = 0.5 * (dip(4.0) + dip(8.0));
  CorridorPtr c = corridorAlong(kPeak, depth);
  Spline s = splineOver(kPeak);
  const std::int32_t outside[2] = {2, 9}, samples[2] = {20, 21};
  EXPECT_EQ(freeFormWeightIteration(*c, s.rec, s.polygon.data(), outside, samples, 2, kEps, nullptr, nullptr), 0);
  EXPECT_EQ(freeFormWeightIteration(*c, s.rec, s.polygon.data(), nullptr, nullptr, 2, kEps, nullptr, nullptr), 0);
  {
    test::RefusedAllocation refused(0);
    EXPECT_EQ(freeFormWeightIteration(*c, s.rec, s.polygon.data(), nullptr, nullptr, 0, kEps, nullptr, nullptr), 0);
    EXPECT_TRUE(test::RefusedAllocation::reached());
  }
  EXPECT_EQ(freeFormWeightIteration(*c, s.rec, s.polygon.data(), nullptr, nullptr, 0, kEps, nullptr, nullptr), 1);
}

}  // namespace
}  // namespace kx
