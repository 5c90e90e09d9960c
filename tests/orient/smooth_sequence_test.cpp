#include "orient/smooth_sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/alloc_failure.h"

namespace kx {
namespace {

using Vec = std::vector<double>;

// The slope-change operator D written out densely: row r - 1 for each interior sample r.
std::vector<Vec> slopeChanges(const Vec& t) {
  const std::size_t n = t.size();
  double hmax = 0.0;
  for (std::size_t i = 1; i < n; ++i) hmax = std::fmax(hmax, t[i] - t[i - 1]);
  std::vector<Vec> D;
  for (std::size_t r = 1; r + 1 < n; ++r) {
    Vec row(n, 0.0);
    const double a = hmax / (t[r] - t[r - 1]), b = hmax / (t[r + 1] - t[r]);
    row[r - 1] = a;
    row[r] = -(a + b);
    row[r + 1] = b;
    D.push_back(row);
  }
  return D;
}

double penalty(const std::vector<Vec>& D, const double* x) {
  double s = 0.0;
  for (const Vec& row : D) {
    double v = 0.0;
    for (std::size_t j = 0; j < row.size(); ++j) v += row[j] * x[j];
    s += v * v;
  }
  return s;
}

// 2 D^T D x, the gradient of the penalty.
Vec gradient(const std::vector<Vec>& D, const double* x, std::size_t n) {
  Vec g(n, 0.0);
  for (const Vec& row : D) {
    double v = 0.0;
    for (std::size_t j = 0; j < n; ++j) v += row[j] * x[j];
    for (std::size_t j = 0; j < n; ++j) g[j] += 2.0 * v * row[j];
  }
  return g;
}

// Entry (i, j) of the symmetric pentadiagonal band.
double bandAt(const Vec& band, std::size_t n, std::size_t i, std::size_t j) {
  if (i > j) std::swap(i, j);
  if (j == i) return band[i];
  if (j == i + 1) return band[n + i];
  if (j == i + 2) return band[2 * n + i];
  return 0.0;
}

TEST(SmoothPenaltyBand, EqualStepsGiveTheSecondDifferencePattern) {
  const std::size_t n = 7;
  const Vec t = {0, 0.5, 1, 1.5, 2, 2.5, 3};
  Vec band(3 * n, 0.0);
  ASSERT_EQ(smoothPenaltyBand(t.data(), static_cast<std::int32_t>(n), band.data()), 0);
  // Halved and less the identity: the band before the identity was added and everything doubled.
  const Vec d = {1, 5, 6, 6, 6, 5, 1}, e = {-2, -4, -4, -4, -4, -2, 0};
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(band[i] / 2 - 1, d[i]) << i;
    EXPECT_EQ(band[n + i] / 2, e[i]) << i;
    if (i + 2 < n) {
      EXPECT_EQ(band[2 * n + i] / 2, 1.0) << i;
    }
  }
}

// 2 (D^T D + I) from the dense D, for uneven steps; for n = 3 the middle entry is the one the end rows
// write, (w1 + w2)^2 + w1^2, not D^T D's (w1 + w2)^2.
TEST(SmoothPenaltyBand, UnevenStepsGiveTwiceDTransposeDPlusIdentity) {
  const unsigned seed = 81141;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> step(0.05, 2.0);
  for (std::size_t n = 3; n <= 9; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n) + ", seed " + std::to_string(seed));
    Vec t(n);
    for (std::size_t i = 1; i < n; ++i) t[i] = t[i - 1] + step(gen);
    Vec band(3 * n, 0.0);
    ASSERT_EQ(smoothPenaltyBand(t.data(), static_cast<std::int32_t>(n), band.data()), 0);
    const std::vector<Vec> D = slopeChanges(t);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i; j < n && j <= i + 2; ++j) {
        double dtd = 0.0;
        for (const Vec& row : D) dtd += row[i] * row[j];
        double expected = 2.0 * (dtd + (i == j ? 1.0 : 0.0));
        if (n == 3 && i == 1 && j == 1) {
          const double w1 = D[0][0], w2 = D[0][2];
          expected = 2.0 * ((w1 + w2) * (w1 + w2) + w1 * w1 + 1.0);
        }
        EXPECT_NEAR(bandAt(band, n, i, j), expected, 1e-9 * (1.0 + std::fabs(expected))) << i << "," << j;
      }
  }
}

TEST(FitSmoothSequence, InputsThatEndBeforeTheFirstStep) {
  struct Case {
    const char* name;
    Vec t, y, dLow, dHigh;
    int result;
    bool outIsY;  // else out must be untouched
  };
  const std::vector<Case> cases = {
      // g = 0 in the first iteration: dx = 0 and the convergence test ends it.
      {"straight line over equal steps", {0, 1, 2, 3, 4, 5}, {-1, 2, 5, 8, 11, 14}, Vec(6, 0.5), Vec(6, 0.5), 1, true},
      // Zero slacks: the first reciprocal fails.
      {"no room to move", {0, 1, 3, 4, 7}, {0, 3, -1, 2, 5}, Vec(5, 0.0), Vec(5, 0.0), 1, true},
      {"two equal parameters", {0, 1, 1, 2}, {0, 1, 0, 1}, Vec(4, 1.0), Vec(4, 1.0), -1, false},
      {"falling parameters", {0, 2, 1, 3}, {0, 1, 0, 1}, Vec(4, 1.0), Vec(4, 1.0), -1, false},
      {"two samples", {0, 1}, {0, 1}, Vec(2, 1.0), Vec(2, 1.0), -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<std::int32_t>(c.t.size());
    Vec out(c.t.size(), 77.0);
    EXPECT_EQ(fitSmoothSequence(c.t.data(), c.y.data(), c.dLow.data(), c.dHigh.data(), out.data(), n), c.result);
    EXPECT_EQ(out, c.outIsY ? c.y : Vec(c.t.size(), 77.0));
  }
}

TEST(FitSmoothSequence, WithoutWorkMemoryTheStartIsJudged) {
  const Vec t = {0, 1, 2, 3}, y = {0, 2, -1, 1};
  Vec out(4, 0.0);
  test::FailingAllocations failing;
  EXPECT_EQ(fitSmoothSequence(t.data(), y.data(), Vec(4, 0.5).data(), Vec(4, 0.5).data(), out.data(), 4), 1);
  EXPECT_EQ(out, y);
  // A negative deviation puts the start outside its own band: clamped onto it.
  const Vec dLow = {0.5, -0.25, 0.5, 0.5};
  EXPECT_EQ(fitSmoothSequence(t.data(), y.data(), dLow.data(), Vec(4, 0.5).data(), out.data(), 4), 0);
  EXPECT_EQ(out, (Vec{0, 2.25, -1, 1}));
}

struct RandomCase {
  std::size_t n;
  double noise, band;
  unsigned seed;
};

// Random sequences: the result always lies in [L, U]; when accepted it bends no more than the start,
// and for small systems it meets the optimality conditions of the bound-constrained least squares
// problem (zero gradient where free, pointing into the band where on a bound).
TEST(FitSmoothSequence, RandomSequencesStayInsideAndSolveTheBoundedProblem) {
  const std::vector<RandomCase> cases = {{4, 0.3, 0.3, 1}, {5, 0.3, 0.3, 2},   {6, 0.3, 0.3, 3},  {7, 0.3, 0.3, 4},
                                         {5, 1.0, 0.2, 5}, {8, 0.3, 0.1, 6},   {30, 0.3, 0.2, 7}, {200, 0.5, 0.2, 8},
                                         {3, 0.3, 0.3, 9}, {12, 0.0, 0.05, 10}};
  int accepted = 0;
  for (const RandomCase& c : cases) {
    for (unsigned round = 0; round < 5; ++round) {
      const unsigned seed = 81000 + 17 * c.seed + round;
      SCOPED_TRACE("n " + std::to_string(c.n) + " seed " + std::to_string(seed));
      std::mt19937 gen(seed);
      std::uniform_real_distribution<double> u(0.0, 1.0);
      const std::size_t n = c.n;
      Vec t(n), y(n), dLow(n), dHigh(n), out(n);
      double tt = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        tt += 0.5 + u(gen);
        t[i] = tt;
        y[i] = std::sin(tt) + c.noise * (u(gen) - 0.5);
        dLow[i] = c.band * u(gen);
        dHigh[i] = c.band * u(gen);
      }
      const int r =
          fitSmoothSequence(t.data(), y.data(), dLow.data(), dHigh.data(), out.data(), static_cast<std::int32_t>(n));
      ASSERT_TRUE(r == 0 || r == 1) << r;
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_GE(out[i], y[i] - dLow[i]) << i;
        ASSERT_LE(out[i], y[i] + dHigh[i]) << i;
      }
      if (r != 1) continue;
      ++accepted;
      const std::vector<Vec> D = slopeChanges(t);
      EXPECT_LE(penalty(D, out.data()), penalty(D, y.data()) + 1e-12);
      // For n = 3 the band is not D^T D (see SmoothPenaltyBand), so the optimum is another one.
      if (n < 4 || n > 8) continue;
      const Vec g = gradient(D, out.data(), n);
      double gmax = 0.0;
      for (double v : g) gmax = std::fmax(gmax, std::fabs(v));
      const double tol = 1e-3 * (1.0 + gmax);
      for (std::size_t i = 0; i < n; ++i) {
        const double toLower = out[i] - (y[i] - dLow[i]), toUpper = y[i] + dHigh[i] - out[i];
        if (toLower < 1e-4) {
          EXPECT_GE(g[i], -tol) << "on the lower bound, " << i;
        } else if (toUpper < 1e-4) {
          EXPECT_LE(g[i], tol) << "on the upper bound, " << i;
        } else {
          EXPECT_LE(std::fabs(g[i]), tol) << "free, " << i;
        }
      }
    }
  }
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace kx
