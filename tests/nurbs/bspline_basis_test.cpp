/*
 * Checks the B-spline basis routines against a plain recursive reference, against finite
 * differences, against hand-worked values and against each other. The reference functions
 * coxDeBoor and coxDeBoorDeriv evaluate one basis function or derivative at a time, on knot
 * vectors from randomClampedKnots. Further tests cover refused orders and spans, bit-equal results
 * from the inline array form and the callback form, which knots are read through a counting
 * accessor, raising the order by resuming bsplineBasisFuns with a BasisWork, and bit-identical
 * tables under OpenMP.
 */
#include "nurbs/bspline_basis.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

using Table = double[kBasisTableSize][kBasisTableSize];

// Plain Cox-de Boor recursion: N(j, k) on half-open spans.
double coxDeBoor(const std::vector<double>& u, int j, int k, double t) {
  // Order 1 is the indicator of the half-open span, so a t equal to u[j + 1] gives 0; the tests
  // pick t strictly inside spans to stay clear of this.
  if (k == 1) return (u[j] <= t && t < u[j + 1]) ? 1.0 : 0.0;
  double v = 0.0;
  const double d1 = u[j + k - 1] - u[j];
  const double d2 = u[j + k] - u[j + 1];
  // A zero-length denominator comes from repeated knots; its term is skipped, which treats 0/0 as
  // 0.
  if (d1 > 0) v += (t - u[j]) / d1 * coxDeBoor(u, j, k - 1, t);
  if (d2 > 0) v += (u[j + k] - t) / d2 * coxDeBoor(u, j + 1, k - 1, t);
  return v;
}

// d-th derivative by the derivative recursion of the basis definition.
double coxDeBoorDeriv(const std::vector<double>& u, int j, int k, int d, double t) {
  if (d == 0) return coxDeBoor(u, j, k, t);
  if (k == 1) return 0.0;
  double v = 0.0;
  const double d1 = u[j + k - 1] - u[j];
  const double d2 = u[j + k] - u[j + 1];
  // Each level lowers the order by one and the derivative count by one; if order 1 is reached with
  // derivatives left, the base case above returns 0, so derivatives of order k and above vanish.
  if (d1 > 0) v += (k - 1) / d1 * coxDeBoorDeriv(u, j, k - 1, d - 1, t);
  if (d2 > 0) v -= (k - 1) / d2 * coxDeBoorDeriv(u, j + 1, k - 1, d - 1, t);
  return v;
}

// Clamped knots of order k with `inner` inner values, some repeated up to k - 1 times.
std::vector<double> randomClampedKnots(std::mt19937& rng, int k, int inner) {
  std::uniform_real_distribution<double> value(0.0, 10.0);
  // At most k - 1 copies of an inner knot; std::max keeps the range valid for k = 1. Example: k =
  // 3 with inner values a, b repeated 2 and 1 times gives 0,0,0,a,a,b,10,10,10.
  std::uniform_int_distribution<int> repeat(1, std::max(1, k - 1));
  std::vector<double> in;
  for (int i = 0; i < inner; ++i) in.push_back(value(rng));
  std::sort(in.begin(), in.end());
  // k leading zeros and k trailing tens clamp both ends.
  std::vector<double> u(static_cast<std::size_t>(k), 0.0);
  for (double x : in)
    for (int r = repeat(rng); r > 0; --r) u.push_back(x);
  for (int i = 0; i < k; ++i) u.push_back(10.0);
  return u;
}

TEST(BsplineBasisDerivs, AgreesWithTheRecursiveDefinitionOnRandomClampedKnots) {
  const unsigned seed = 20261214;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.05, 0.95);
  for (int k = 2; k <= 6; ++k) {
    for (int trial = 0; trial < 20; ++trial) {
      const std::vector<double> u = randomClampedKnots(rng, k, 1 + trial % 5);
      const int n = static_cast<int>(u.size());
      // Spans k - 1 .. n - k - 1 are those with k nonzero basis functions; empty spans from
      // repeated knots are skipped.
      for (int i = k - 1; i < n - k; ++i) {
        if (u[i] == u[i + 1]) continue;
        // t lies 5% to 95% into the span, away from knot values.
        const double t = u[i] + unit(rng) * (u[i + 1] - u[i]);
        Table D;
        // nd = k asks for one derivative row past the degree k - 1.
        const int nd = k + 1;  // past the degree: the extra rows must be zero
        ASSERT_EQ(bsplineBasisDerivs(knotArrayAccess, u.data(), k, i, nd, t, D), 0);
        const std::string where = "seed " + std::to_string(seed) + " k " + std::to_string(k) + " trial " +
                                  std::to_string(trial) + " span " + std::to_string(i) + " t " + std::to_string(t);
        double sum0 = 0, sum1 = 0;
        for (int r = 0; r < k; ++r) {
          sum0 += D[0][r];
          sum1 += D[1][r];
        }
        // Partition of unity: the values sum to 1, so the first derivatives sum to 0.
        EXPECT_NEAR(sum0, 1.0, 1e-13) << where;
        EXPECT_NEAR(sum1, 0.0, 1e-10) << where;
        for (int d = 0; d <= nd; ++d) {
          for (int r = 0; r < kBasisTableSize; ++r) {
            // Column r holds basis function i - k + 1 + r; rows d >= k and columns r >= k are
            // expected to be zero.
            const double expect = (d < k && r < k) ? coxDeBoorDeriv(u, i - k + 1 + r, k, d, t) : 0.0;
            EXPECT_NEAR(D[d][r], expect, 1e-9 * (1.0 + std::fabs(expect))) << where << " d " << d << " r " << r;
          }
        }
      }
    }
  }
}

TEST(BsplineBasisDerivs, EachRowIsTheCentralDifferenceOfTheRowAbove) {
  // Cubic knots with 1.1 doubled, so span 5 is empty and skipped; spans 3, 4, 6, 7 are tested.
  const std::vector<double> u = {0, 0, 0, 0, 0.7, 1.1, 1.1, 2.5, 4, 4, 4, 4};
  const int k = 4;
  for (int i = 3; i <= 7; ++i) {
    if (u[i] == u[i + 1]) continue;
    const double t = 0.5 * (u[i] + u[i + 1]);
    // The step is scaled to the span width, so t ± h stays in the same span.
    const double h = 1e-5 * (u[i + 1] - u[i]);
    Table D, Dp, Dm;
    ASSERT_EQ(bsplineBasisDerivs(knotArrayAccess, u.data(), k, i, 3, t, D), 0);
    ASSERT_EQ(bsplineBasisDerivs(knotArrayAccess, u.data(), k, i, 3, t + h, Dp), 0);
    ASSERT_EQ(bsplineBasisDerivs(knotArrayAccess, u.data(), k, i, 3, t - h, Dm), 0);
    for (int d = 1; d <= 3; ++d)
      for (int r = 0; r < k; ++r) {
        const double central = (Dp[d - 1][r] - Dm[d - 1][r]) / (2 * h);
        EXPECT_NEAR(D[d][r], central, 1e-4 * (1.0 + std::fabs(D[d][r]))) << "span " << i << " d " << d << " r " << r;
      }
  }
}

TEST(BsplineBasisDerivs, OrderTwoHasConstantSlopesAndNoHigherDerivatives) {
  // Span 2 is [2, 6); at t = 3 the two linear functions are (6 - 3)/4 = 0.75 and (3 - 2)/4 = 0.25,
  // with slopes -1/4 and 1/4.
  const double u[] = {0, 0, 2, 6, 6};
  Table D;
  // Row 5 lies past the degree; presetting it shows the call writes zeros there rather than
  // leaving it.
  for (double& x : D[5]) x = 99.0;  // must be cleared
  ASSERT_EQ(bsplineBasisDerivs(knotArrayAccess, u, 2, 2, 5, 3.0, D), 0);
  EXPECT_DOUBLE_EQ(D[0][0], 0.75);
  EXPECT_DOUBLE_EQ(D[0][1], 0.25);
  EXPECT_DOUBLE_EQ(D[1][0], -0.25);
  EXPECT_DOUBLE_EQ(D[1][1], 0.25);
  for (int d = 2; d <= 5; ++d)
    for (int r = 0; r < kBasisTableSize; ++r) EXPECT_EQ(D[d][r], 0.0) << d << " " << r;
}

TEST(BsplineBasisDerivs, RefusesBadOrdersAndSpans) {
  // Knots 0..79 leave room for the order-40 case around span 40.
  std::vector<double> u(80);
  for (std::size_t j = 0; j < u.size(); ++j) u[j] = static_cast<double>(j);
  const double repeated[] = {0, 0, 0, 1, 1, 2, 2, 2};
  struct Case {
    const char* name;
    const double* knots;
    int k, i, nd;
  } cases[] = {
      {"order 1", u.data(), 1, 5, 0},
      {"order 33", u.data(), 33, 40, 0},
      {"order 33 with derivatives", u.data(), 33, 40, 4},
      {"order 40 with 32 derivatives", u.data(), 40, 40, 32},
      {"negative derivative order", u.data(), 4, 10, -1},
      {"negative span", u.data(), 2, -1, 0},
      {"empty span", repeated, 3, 3, 1},
  };
  // Each case must return 1; t = i + 0.5 falls inside span i of the integer knots. In the
  // empty-span case knots 3 and 4 are both 1.
  for (const Case& c : cases) {
    Table D;
    EXPECT_EQ(bsplineBasisDerivs(knotArrayAccess, c.knots, c.k, c.i, c.nd, 0.5 + c.i, D), 1) << c.name;
  }
  BasisWork work;
  double N[4];
  // A null accessor is refused.
  EXPECT_EQ(bsplineBasisFuns(nullptr, u.data(), 3, 4, 0, 4.5, N, &work), 1);
  double wide[kBasisTableSize];
  // Order 32 fills a table row and is accepted; order 33 is refused, as in the cases above.
  EXPECT_EQ(bsplineBasisFuns(knotArrayAccess, u.data(), 32, 40, 0, 40.5, wide, &work), 0) << "largest order";
  EXPECT_EQ(bsplineBasisFuns(knotArrayAccess, u.data(), 33, 40, 0, 40.5, wide, &work), 1);
}

// The inline array form gives the callback form's table bit for bit in the first k columns,
// the same refusals, and leaves the columns from k on as they were.
TEST(BsplineBasisDerivsArray, MatchesTheCallbackFormBitForBit) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Columns from k on are preset to this value and must keep it.
  const double sentinel = 12345.0;
  for (int k = 2; k <= 9; ++k) {
    const std::vector<double> u = randomClampedKnots(rng, k, 6);
    const int n = static_cast<int>(u.size());
    // i starts at -1 to cover the refused negative span and runs up to n - k, so both forms must
    // also agree on which spans they refuse.
    for (int i = -1; i < n - k + 1; ++i) {
      for (int nd = 0; nd <= k; ++nd) {
        const double t = i >= 0 ? u[i] + unit(rng) * (u[i + 1] - u[i]) : 0.5;
        Table want, got;
        for (auto& row : got)
          for (double& x : row) x = sentinel;
        const int rcWant = bsplineBasisDerivs(knotArrayAccess, u.data(), k, i, nd, t, want);
        ASSERT_EQ(bsplineBasisDerivsArray(u.data(), k, i, nd, t, got), rcWant) << k << " " << i << " " << nd;
        if (rcWant != 0) continue;
        for (int d = 0; d <= nd; ++d)
          for (int r = 0; r < kBasisTableSize; ++r) {
            const double expect = r < k ? want[d][r] : sentinel;
            // memcmp demands identical bits, which separates -0.0 from 0.0 where EXPECT_EQ would
            // not.
            EXPECT_EQ(std::memcmp(&got[d][r], &expect, sizeof expect), 0) << k << " " << i << " " << d << " " << r;
          }
      }
    }
  }
  Table D;
  // A null knot array and order 1 are both refused.
  EXPECT_EQ(bsplineBasisDerivsArray(nullptr, 4, 3, 1, 0.5, D), 1);
  EXPECT_EQ(bsplineBasisDerivsArray(nullptr, 1, 3, 1, 0.5, D), 1);
}

// Reads only knots i - k + 2 .. i + k - 1, and counts them.
struct WatchedKnots {
  std::vector<double> knots;
  // mutable lets the accessor record through a const pointer; the extreme start values make the
  // first read set both bounds.
  mutable int lowest = 1 << 30, highest = -(1 << 30);
};
double watchedAccess(const void* data, int index) {
  const auto* w = static_cast<const WatchedKnots*>(data);
  w->lowest = std::min(w->lowest, index);
  w->highest = std::max(w->highest, index);
  // at() throws on an out-of-range index, so reads outside the vector show up as failures.
  return w->knots.at(static_cast<std::size_t>(index));
}

TEST(BsplineBasisDerivs, ReadsOnlyTheKnotsOfTheSupport) {
  WatchedKnots w;
  for (int j = 0; j < 20; ++j) w.knots.push_back(j * 0.5);
  for (int k = 2; k <= 6; ++k) {
    w.lowest = 1 << 30;
    w.highest = -(1 << 30);
    Table D;
    // Span 9 is [4.5, 5) and t = 4.7; e.g. order 2 must read only knots 9 and 10, not the outer
    // ends of the support.
    ASSERT_EQ(bsplineBasisDerivs(watchedAccess, &w, k, 9, k - 1, 4.7, D), 0);
    EXPECT_EQ(w.lowest, 9 - k + 2) << "order " << k;
    EXPECT_EQ(w.highest, 9 + k - 1) << "order " << k;
  }
}

TEST(BsplineBasisFuns, ResumingRaisesTheOrderLikeAFreshCall) {
  const double u[] = {0, 0, 0, 0, 1, 3, 4, 4, 4, 4};
  const double t = 2.2;
  const int i = 4;  // u[4] <= t < u[5]
  BasisWork work;
  double N[8] = {};
  // From a fresh BasisWork, order 2 takes one step; the call with fifth argument 1 continues from
  // the values left in N and work.
  ASSERT_EQ(bsplineBasisFuns(knotArrayAccess, u, 2, i, 0, t, N, &work), 0);
  EXPECT_EQ(work.steps, 1);
  ASSERT_EQ(bsplineBasisFuns(knotArrayAccess, u, 3, i, 1, t, N, &work), 0);
  EXPECT_EQ(work.steps, 2);
  ASSERT_EQ(bsplineBasisFuns(knotArrayAccess, u, 4, i, 1, t, N, &work), 0);
  BasisWork fresh;
  double F[8] = {};
  ASSERT_EQ(bsplineBasisFuns(knotArrayAccess, u, 4, i, 0, t, F, &fresh), 0);
  for (int r = 0; r < 4; ++r) {
    // Resumed values must equal a fresh order-4 call exactly, not just within tolerance.
    EXPECT_EQ(N[r], F[r]) << r;
    EXPECT_NEAR(N[r], coxDeBoor(std::vector<double>(u, u + 10), i - 3 + r, 4, t), 1e-15) << r;
  }
  // Asking again for an order not above the current one changes nothing.
  double before[8];
  std::memcpy(before, N, sizeof N);
  // Order 3 is not above the current 4, so N and the step count stay as they were.
  ASSERT_EQ(bsplineBasisFuns(knotArrayAccess, u, 3, i, 1, t, N, &work), 0);
  EXPECT_EQ(std::memcmp(before, N, sizeof N), 0);
  EXPECT_EQ(work.steps, 3);
}

TEST(BsplineBasisDerivs, ParallelCallsGiveBitIdenticalTables) {
  std::mt19937 rng(7);
  const std::vector<double> u = randomClampedKnots(rng, 5, 12);
  const int n = static_cast<int>(u.size());
  std::vector<int> spans;
  for (int i = 4; i < n - 5; ++i)
    if (u[i] < u[i + 1]) spans.push_back(i);
  const int count = 400;
  // 15 doubles per query: 3 derivative rows of 5 columns.
  std::vector<double> serial(static_cast<std::size_t>(count) * 3 * 5), parallel(serial.size());
  auto evaluate = [&](int q, double* out) {
    const int i = spans[static_cast<std::size_t>(q) % spans.size()];
    // t sits at (q % 17 + 0.5) / 17 of the span, always inside it.
    const double t = u[i] + (u[i + 1] - u[i]) * (q % 17 + 0.5) / 17.0;
    Table D;
    // On a refusal the output stays zero-filled in both runs, so the comparison still holds.
    if (bsplineBasisDerivs(knotArrayAccess, u.data(), 5, i, 2, t, D) != 0) return;
    for (int d = 0; d < 3; ++d)
      for (int r = 0; r < 5; ++r) out[d * 5 + r] = D[d][r];
  };
  for (int q = 0; q < count; ++q) evaluate(q, &serial[static_cast<std::size_t>(q) * 15]);
#pragma omp parallel for schedule(dynamic, 1) num_threads(8)
  // Dynamic scheduling over 8 threads spreads the queries across threads; each call has its own
  // local table, and the result must match the serial run bit for bit.
  for (int q = 0; q < count; ++q) evaluate(q, &parallel[static_cast<std::size_t>(q) * 15]);
  EXPECT_EQ(std::memcmp(serial.data(), parallel.data(), serial.size() * sizeof(double)), 0);
}

}  // namespace
}  // namespace kx
