#include "orient/corridor_arrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/alloc_failure.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
using Points = std::vector<ChainPoint>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }
std::int32_t count(const Vec& v) { return static_cast<std::int32_t>(v.size()); }
std::int32_t count(const Points& v) { return static_cast<std::int32_t>(v.size()); }

// --- index search -------------------------------------------------------------------------------------

// The last index whose t lies below x, by a plain scan, with the two end rules.
std::int32_t lowerIndexByScan(const Vec& t, double x) {
  const std::int32_t n = count(t);
  if (x <= t[0]) return 0;
  if (x >= t[at(n - 1)]) return n - 1;
  std::int32_t j = 0;
  for (std::int32_t i = 0; i < n; ++i)
    if (t[at(i)] < x) j = i;
  return j;
}

TEST(ArrayLowerIndex, AgreesWithALinearScan) {
  const unsigned seed = 8122;
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> size(1, 40);
  std::uniform_int_distribution<int> stepInTenths(0, 20);  // 0 gives repeated parameters
  for (int trial = 0; trial < 300; ++trial) {
    const int n = size(gen);
    Vec t(static_cast<std::size_t>(n));
    double s = -3.0;
    for (double& v : t) v = s += 0.1 * stepInTenths(gen);
    // Every parameter itself, the points between and beyond both ends.
    Vec queries = {t.front() - 1.0, t.back() + 1.0};
    for (std::size_t i = 0; i < t.size(); ++i) {
      queries.push_back(t[i]);
      if (i + 1 < t.size()) queries.push_back((t[i] + t[i + 1]) / 2.0);
    }
    for (double x : queries)
      ASSERT_EQ(arrayLowerIndex(t.data(), n, x), lowerIndexByScan(t, x))
          << "seed " << seed << " trial " << trial << " n " << n << " x " << x;
  }
}

TEST(ArrayLowerIndex, AnInnerParameterAnswersTheIndexBelowIt) {
  const Vec t = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0};
  for (std::int32_t j = 1; j + 1 < count(t); ++j) EXPECT_EQ(arrayLowerIndex(t.data(), count(t), t[at(j)]), j - 1);
  EXPECT_EQ(arrayLowerIndex(t.data(), count(t), -7.0), 0);
  EXPECT_EQ(arrayLowerIndex(t.data(), count(t), 5.0), 5);
}

// --- ties, inclusive limits --------------------------------------------------------------------------

TEST(CorridorArrays, TiesGoToTheFirstIndexAndLimitsAreInclusive) {
  const Vec lower = {0.0, 1.0, 2.0, 3.0};
  const Vec upper = {4.0, 2.0, 5.0, 4.0};  // widths 4, 1, 3, 1
  double w = kNaN;
  EXPECT_EQ(corridorMinWidth(lower.data(), upper.data(), 4, w), 1);
  EXPECT_EQ(w, 1.0);

  const Vec a = {3.0, 1.0, 7.0, 1.0, 7.0};
  double v = kNaN;
  EXPECT_EQ(arrayArgMin(a.data(), 5, v), 1);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(arrayArgMax(a.data(), 5, v), 2);
  EXPECT_EQ(v, 7.0);

  // On the limits is inside; a hair beyond either one is not; NaN is never inside.
  EXPECT_EQ(corridorContains(lower.data(), upper.data(), lower.data(), 4), 1);
  EXPECT_EQ(corridorContains(lower.data(), upper.data(), upper.data(), 4), 1);
  Vec out = upper;
  out[3] = std::nextafter(4.0, 5.0);
  EXPECT_EQ(corridorContains(lower.data(), upper.data(), out.data(), 4), 0);
  out = lower;
  out[0] = std::nextafter(0.0, -1.0);
  EXPECT_EQ(corridorContains(lower.data(), upper.data(), out.data(), 4), 0);
  out[0] = kNaN;
  EXPECT_EQ(corridorContains(lower.data(), upper.data(), out.data(), 4), 0);

  EXPECT_EQ(valueBetween(2.0, 3.0, 2.0), 1);
  EXPECT_EQ(valueBetween(2.0, 1.0, 3.0), 1);
  EXPECT_EQ(valueBetween(2.0, 3.0, 4.0), 0);
  EXPECT_EQ(slope2D(1.0, 5.0, 1.0, 9.0), 0.0);
}

// --- hulls ---------------------------------------------------------------------------------------------

// Twice the signed area of (a, b, c): positive when c lies left of (above, for a.x < b.x) the line a-b.
// Exact for the small integer coordinates used here.
double cross(const ChainPoint& a, const ChainPoint& b, const ChainPoint& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The points on the boundary of the upper (upper = true) or lower convex hull, edges included: a point is
// on it unless it lies strictly below (above) the chord of two points on either side of it.
std::vector<std::int32_t> hullByBruteForce(const Points& p, bool upper) {
  std::vector<std::int32_t> on;
  const std::int32_t n = count(p);
  for (std::int32_t j = 0; j < n; ++j) {
    bool inside = false;
    for (std::int32_t a = 0; a < j && !inside; ++a)
      for (std::int32_t b = j + 1; b < n && !inside; ++b) {
        const double side = cross(p[at(a)], p[at(b)], p[at(j)]);
        inside = upper ? side < 0.0 : side > 0.0;
      }
    if (!inside) on.push_back(j);
  }
  return on;
}

// Random points with distinct ascending integer parameters and integer values: every slope lies within
// +-200, and equal slopes compare equal after the division.
Points randomPoints(std::mt19937& gen, int n) {
  std::uniform_int_distribution<int> step(1, 4);
  std::uniform_int_distribution<int> value(-100, 100);
  Points p(static_cast<std::size_t>(n));
  double x = 0.0;
  for (ChainPoint& q : p) {
    x += step(gen);
    q = {x, static_cast<double>(value(gen) / 10)};  // coarse values make collinear runs common
  }
  return p;
}

TEST(PointsHull, ChainsAreTheHullBoundariesFoundByBruteForce) {
  const unsigned seed = 1222;
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> size(2, 30);
  for (int trial = 0; trial < 400; ++trial) {
    const Points p = randomPoints(gen, size(gen));
    for (bool upper : {true, false}) {
      std::unique_ptr<ChainPoint[]> chain;
      std::int32_t m = -1;
      const std::int16_t r =
          upper ? pointsUpperHull(p.data(), count(p), chain, m) : pointsLowerHull(p.data(), count(p), chain, m);
      ASSERT_EQ(r, 1);
      const std::vector<std::int32_t> expected = hullByBruteForce(p, upper);
      ASSERT_EQ(m, static_cast<std::int32_t>(expected.size()))
          << "seed " << seed << " trial " << trial << (upper ? " upper" : " lower");
      for (std::int32_t i = 0; i < m; ++i) {
        const ChainPoint& q = p[at(expected[at(i)])];
        EXPECT_EQ(chain[i].x, q.x) << "seed " << seed << " trial " << trial << " vertex " << i;
        EXPECT_EQ(chain[i].y, q.y) << "seed " << seed << " trial " << trial << " vertex " << i;
      }
      // Every point on or below (above) the chain at its parameter.
      std::int32_t piece = 0;
      for (const ChainPoint& q : p) {
        while (piece + 2 < m && chain[piece + 1].x < q.x) ++piece;
        const double side = cross(chain[piece], chain[piece + 1], q);
        EXPECT_TRUE(upper ? side <= 0.0 : side >= 0.0) << "seed " << seed << " trial " << trial << " x " << q.x;
      }
    }
  }
}

struct SlopeCapCase {
  const char* name;
  Points points;
  bool upper;
  std::vector<std::int32_t> chain;  // indices of the input points
};

TEST(PointsHull, SlopeCapsAndCoincidentParameters) {
  const std::vector<SlopeCapCase> cases = {
      {"fall of exactly 1000 not taken", {{0, 0}, {1, -1000}}, true, {0}},
      {"fall just under 1000 taken", {{0, 0}, {1, -999.5}}, true, {0, 1}},
      {"steep fall passed over for a later point", {{0, 0}, {1, -1000}, {2, -1999}}, true, {0, 2}},
      {"rise of exactly 1000 not taken", {{0, 0}, {1, 1000}}, false, {0}},
      {"steep rise passed over for a later point", {{0, 0}, {1, 1000}, {2, 1999}}, false, {0, 2}},
      {"coincident parameter passed over", {{0, 0}, {0.5e-8, 50}, {1, 1}}, true, {0, 2}},
      {"equal slopes keep the nearer point", {{0, 0}, {1, 1}, {2, 2}, {3, 0}}, true, {0, 1, 2, 3}},
  };
  for (const SlopeCapCase& c : cases) {
    std::unique_ptr<ChainPoint[]> chain;
    std::int32_t m = -1;
    const std::int16_t r = c.upper ? pointsUpperHull(c.points.data(), count(c.points), chain, m)
                                   : pointsLowerHull(c.points.data(), count(c.points), chain, m);
    ASSERT_EQ(r, 1) << c.name;
    ASSERT_EQ(m, static_cast<std::int32_t>(c.chain.size())) << c.name;
    for (std::int32_t i = 0; i < m; ++i) EXPECT_EQ(chain[i].x, c.points[at(c.chain[at(i)])].x) << c.name;
  }
  std::unique_ptr<ChainPoint[]> chain;
  std::int32_t m = -1;
  const Points one = {{0, 0}};
  EXPECT_EQ(pointsUpperHull(one.data(), 1, chain, m), 0);
  test::FailingAllocations fail;
  const Points two = {{0, 0}, {1, 1}};
  EXPECT_EQ(pointsLowerHull(two.data(), 2, chain, m), -1);
  const Vec x = {0, 1};
  EXPECT_EQ(pointsFromArrays(chain, 2, x.data(), x.data()), -1);
  EXPECT_FALSE(chain);
}

// The polyline through the chain read at x, the last piece continued beyond its end. The hulls' chains
// have their vertices on samples, where this is what the resampling must give.
double polylineAt(const Points& c, double x) {
  std::size_t i = 0;
  while (i + 2 < c.size() && c[i + 1].x < x) ++i;
  const double s = (c[i + 1].y - c[i].y) / (c[i + 1].x - c[i].x);
  return c[i].y + (x - c[i].x) * s;
}

TEST(HullResample, ReadsTheChainAsAPolylineAtEverySample) {
  struct Case {
    const char* name;
    Vec t;
    Points chain;
  };
  const std::vector<Case> cases = {
      {"vertices on samples", {0, 1, 2, 3, 4, 5}, {{0, 1}, {2, 5}, {3, 4}, {5, -2}}},
      {"chain passes samples over", {0, 0.5, 1.5, 2.5, 3.7, 4.1}, {{0, 0}, {1.5, 2}, {3.7, 3}, {4.1, 0}}},
      {"chain ends early: the last piece goes on", {0, 1, 2, 3, 4, 5, 6}, {{0, 0}, {2, 4}, {3, 3}}},
      {"uneven samples", {-2, -1.9, -0.2, 0.0, 3.0}, {{-2, 7}, {-0.2, 1}, {3.0, 2}}},
  };
  for (const Case& c : cases) {
    Vec out(c.t.size(), kNaN);
    ASSERT_EQ(hullResample(c.t.data(), count(c.t), c.chain.data(), count(c.chain), out.data()), 1) << c.name;
    EXPECT_EQ(out[0], c.chain[0].y) << c.name;
    for (std::size_t i = 0; i < c.t.size(); ++i) EXPECT_NEAR(out[i], polylineAt(c.chain, c.t[i]), 1e-12) << c.name;
  }
  const Vec t = {0, 1, 2, 3};
  Vec out(4, kNaN);
  const Points shortPiece = {{0, 0}, {1, 1}, {1.000001, 2}, {3, 0}};
  EXPECT_EQ(hullResample(t.data(), 4, shortPiece.data(), 4, out.data()), 0);
  const Points single = {{0, 0}};
  EXPECT_EQ(hullResample(t.data(), 4, single.data(), 1, out.data()), 0);
  EXPECT_EQ(hullResample(t.data(), 1, shortPiece.data(), 4, out.data()), 0);
}

// --- line through the narrowest place ------------------------------------------------------------------

// A wide band whose upper limit zigzags: the edge slopes straddle 0 at every inner sample, so the line is
// flat at the middle of the sample it was aimed at, which the zigzag's distinct heights identify.
TEST(CorridorLineFit, TheNarrowestIndexIsClampedAsForFourAndFiveSamples) {
  const Vec zig = {0.0, 3.0, 1.0, 4.0, 2.0, 5.0, 0.5, 6.0};
  struct Case {
    std::int32_t n;
    std::int32_t k;
    std::int32_t aimed;
  };
  const std::vector<Case> cases = {{4, 0, 2}, {4, 3, 2}, {4, 99, 2}, {5, 0, 3}, {5, 4, 3},
                                   {6, 0, 3}, {6, 5, 3}, {8, 0, 3},  {8, 4, 4}, {8, 7, 5}};
  for (const Case& c : cases) {
    Vec t, lo, up;
    for (std::int32_t i = 0; i < c.n; ++i) {
      t.push_back(i);
      lo.push_back(-100.0);
      up.push_back(100.0 + zig[at(i)]);
    }
    Vec out(at(c.n), kNaN);
    ASSERT_EQ(corridorLineFit(t.data(), lo.data(), up.data(), out.data(), c.n, c.k), 1) << "n " << c.n << " k " << c.k;
    for (double v : out) EXPECT_EQ(v, zig[at(c.aimed)] / 2.0) << "n " << c.n << " k " << c.k;
  }
}

TEST(CorridorLineFit, ALineLeavingTheBandIsNotWritten) {
  // A bend: the line aimed along the band at the middle sample leaves it at the ends.
  const Vec t = {0, 1, 2, 3, 4, 5, 6};
  const Vec lo = {0, 1, 2, 3, 2, 1, 0};
  Vec up = lo;
  for (double& v : up) v += 0.5;
  Vec out(7, kNaN);
  EXPECT_EQ(corridorLineFit(t.data(), lo.data(), up.data(), out.data(), 7, 3), 0);
  for (double v : out) EXPECT_TRUE(std::isnan(v));
  // Three samples are too few, however straight the band.
  EXPECT_EQ(corridorLineFit(t.data(), t.data(), t.data(), out.data(), 3, 1), 0);
}

TEST(CorridorEndToEndCheck, AcceptsAtMost120) {
  const Vec t = {0, 1, 2};
  EXPECT_EQ(corridorEndToEndCheck(t.data(), Vec{10, 500, 130}.data(), 3), 1);
  EXPECT_EQ(corridorEndToEndCheck(t.data(), Vec{10, 0, -110}.data(), 3), 1);
  EXPECT_EQ(corridorEndToEndCheck(t.data(), Vec{10, 0, std::nextafter(130.0, 200.0)}.data(), 3), 0);
}

}  // namespace
}  // namespace kx
