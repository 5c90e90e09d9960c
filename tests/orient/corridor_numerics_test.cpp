/*
 * Tests the corridor numerics: element-wise vector helpers, the interior-point step-length and
 * pull-inside helpers, and the tridiagonal and pentadiagonal band solvers. Band results are
 * compared with the dense LU solver of the spline code, run on the same matrix expanded by
 * denseFromTri or denseFromPenta. Both band layouts pack 3n doubles: the diagonal first, then two
 * off-diagonal bands of n places each. Places the layout never uses hold NaN, so a solver that
 * read one would spoil its result. Allocation failure is simulated with test::FailingAllocations
 * and test::AllocationBudget scopes.
 */
#include "orient/corridor_numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "nurbs/linear_solve.h"
#include "tests/alloc_failure.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
// Filler for unused band places; reading one turns every sum it enters into NaN, and the exact or
// near comparisons then fail.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Dense n x n, row-major, built from the band layouts by their definition.
Vec denseFromTri(int n, const Vec& band) {
  // Tridiagonal layout: band[i] is the diagonal, band[n+i] the entry left of it in row i (read
  // only for i >= 1), and band[2n+i] the entry right of it (read only for i <= n-2).
  Vec a(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) {
    a[static_cast<std::size_t>(i * n + i)] = band[static_cast<std::size_t>(i)];
    if (i > 0) a[static_cast<std::size_t>(i * n + i - 1)] = band[static_cast<std::size_t>(n + i)];
    if (i + 1 < n) a[static_cast<std::size_t>(i * n + i + 1)] = band[static_cast<std::size_t>(2 * n + i)];
  }
  return a;
}

// Symmetric pentadiagonal layout: band[n+i] fills (i, i+1) and its mirror, and band[2n+i] fills
// (i, i+2) and its mirror. The last place of the second band and the last two of the third are
// never read.
Vec denseFromPenta(int n, const Vec& band) {
  Vec a(static_cast<std::size_t>(n * n), 0.0);
  auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i * n + j)]; };
  for (int i = 0; i < n; ++i) {
    at(i, i) = band[static_cast<std::size_t>(i)];
    if (i + 1 < n) at(i, i + 1) = at(i + 1, i) = band[static_cast<std::size_t>(n + i)];
    if (i + 2 < n) at(i, i + 2) = at(i + 2, i) = band[static_cast<std::size_t>(2 * n + i)];
  }
  return a;
}

// x of A x = b by the dense LU solver of the spline code, an independent implementation.
Vec denseSolve(int n, const Vec& a, const Vec& b) {
  std::vector<const double*> rows;
  // The solver takes one pointer per row, so these point into the row-major storage of a.
  for (int i = 0; i < n; ++i) rows.push_back(a.data() + i * n);
  Vec x(static_cast<std::size_t>(n));
  // EXPECT rather than ASSERT, because this helper returns a value. A failed solve is recorded,
  // and x is still returned as the zeros it was created with.
  EXPECT_EQ(solveDenseSystem(n, rows.data(), b.data(), x.data()), 0);
  return x;
}

Vec denseMul(int n, const Vec& a, const Vec& x) {
  Vec y(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      y[static_cast<std::size_t>(i)] += a[static_cast<std::size_t>(i * n + j)] * x[static_cast<std::size_t>(j)];
  return y;
}

double maxAbs(const Vec& v) {
  double m = 0.0;
  // Starts from 0, so an empty vector gives 0.
  for (double x : v) m = std::fmax(m, std::fabs(x));
  return m;
}

// --- element-wise pieces -------------------------------------------------------------------------

TEST(VecNReciprocal, StopsAtTheFirstTinyEntryWithTheEarlierOnesWritten) {
  // Entry 1 is zero: only y[0] = 1/2 is written before the -1, and later places keep their 7.
  const double x[3] = {2.0, 0.0, 4.0};
  double y[3] = {7.0, 7.0, 7.0};
  EXPECT_EQ(vecNReciprocal(3, x, y), -1);
  EXPECT_EQ(y[0], 0.5);
  EXPECT_EQ(y[1], 7.0);
  EXPECT_EQ(y[2], 7.0);
  const double tiny[2] = {4.0, -5e-17};
  EXPECT_EQ(vecNReciprocal(2, tiny, y), -1);
  const double fine[3] = {-2.0, 1e-15, 8.0};
  EXPECT_EQ(vecNReciprocal(3, fine, y), 0);
  EXPECT_EQ(y[0], -0.5);
  EXPECT_EQ(y[2], 0.125);
}

TEST(VecNProducts, ExtremesAreCappedAtPlusMinusThousand) {
  struct Case {
    const char* name;
    Vec x, y;
    double min, max;
  };
  // The minimum starts from +1000 and the maximum from -1000, and each only moves past that start.
  // Example: products 2000 and 6000 give min 1000 and max 6000. An empty vector returns both
  // starts.
  const std::vector<Case> cases = {
      {"all large", {100, 200}, {20, 30}, 1000.0, 6000.0},
      {"all very negative", {-100, 200}, {20, -30}, -6000.0, -1000.0},
      {"inside the caps", {1, -2, 3}, {4, 5, -1}, -10.0, 4.0},
      {"empty", {}, {}, 1000.0, -1000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.x.size());
    EXPECT_EQ(vecNMinProduct(n, c.x.data(), c.y.data()), c.min);
    EXPECT_EQ(vecNMaxProduct(n, c.x.data(), c.y.data()), c.max);
  }
}

TEST(VecNArgMinMax, FirstOccurrenceAndNothingForAnEmptyVector) {
  // Ties resolve to the first index: the two 1s give 1 and the two 5s give 3.
  const double x[6] = {3, 1, 1, 5, 5, 2};
  double v = 0.0;
  EXPECT_EQ(vecNArgMin(6, x, v), 1);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(vecNArgMax(6, x, v), 3);
  EXPECT_EQ(v, 5.0);
  EXPECT_EQ(vecNArgMin(1, x, v), 0);
  EXPECT_EQ(v, 3.0);
  v = 42.0;
  // n = 0 returns -1 and leaves v as it was.
  EXPECT_EQ(vecNArgMax(0, x, v), -1);
  EXPECT_EQ(v, 42.0);
}

TEST(VecNElementwise, OperationsMatchTheirDefinitions) {
  const Vec x = {1, -2, 3, 4, 5}, y = {2, 3, -1, 0.5, 2};
  Vec z = {1, 1, 1, 1, 1};
  // z = 1 + 2xy with xy = {2, -6, -3, 2, 10} gives {5, -11, -5, 5, 21}.
  vecNAddScaledProduct(5, 2.0, x.data(), y.data(), z.data());
  EXPECT_EQ(z, (Vec{5, -11, -5, 5, 21}));
  // The scaled product overwrites z instead of adding to it: -xy.
  vecNScaledProduct(5, -1.0, x.data(), y.data(), z.data());
  EXPECT_EQ(z, (Vec{-2, 6, 3, -2, -10}));
  // Axpy adds 3x in place: {-2+3, 6-6, 3+9, -2+12, -10+15}.
  vecNAxpy(5, 3.0, x.data(), z.data());
  EXPECT_EQ(z, (Vec{1, 0, 12, 10, 5}));
  vecNAddScalar(5, -1.0, z.data());
  EXPECT_EQ(z, (Vec{0, -1, 11, 9, 4}));
  vecNScale(5, 0.5, z.data());
  EXPECT_EQ(z, (Vec{0, -0.5, 5.5, 4.5, 2}));
  EXPECT_EQ(vecNDot(5, x.data(), y.data()), 2 - 6 - 3 + 2 + 10);
  EXPECT_EQ(vecNDot(0, x.data(), y.data()), 0.0);
  Vec copy(5, 0.0);
  vecNCopy(5, x.data(), copy.data());
  EXPECT_EQ(copy, x);
  // n < 1 does nothing.
  vecNScale(0, 9.0, z.data());
  vecNAxpy(-3, 9.0, x.data(), z.data());
  EXPECT_EQ(z, (Vec{0, -0.5, 5.5, 4.5, 2}));
}

TEST(VecNAllocations, FreshArraysAndNullWhenMemoryFails) {
  std::unique_ptr<double[]> a, b, c;
  ASSERT_EQ(vecNAllocFill(3, a, 2.5), 0);
  EXPECT_EQ(a[0], 2.5);
  EXPECT_EQ(a[2], 2.5);
  ASSERT_EQ(matNAllocIdentity(3, b), 0);
  // Identity on a 3 x 3 row-major array: the ones sit at flat indices 0, 4 and 8, each a multiple
  // of 4.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(b[static_cast<std::size_t>(i)], i % 4 == 0 ? 1.0 : 0.0) << i;
  ASSERT_EQ(triDiagAllocFill(2, c, 1.0, 2.0, 3.0), 0);
  // Each of the three bands is filled n = 2 times, in the order diagonal, left, right.
  EXPECT_EQ((Vec{c.get(), c.get() + 6}), (Vec{1, 1, 2, 2, 3, 3}));
  // y := A x on a dense 2 x 2.
  const double m[4] = {1, 2, 3, 4}, x[2] = {5, -1};
  double y[2];
  matNMulVec(2, m, x, y);
  // Row-major: 1*5 + 2*(-1) = 3 and 3*5 + 4*(-1) = 11.
  EXPECT_EQ(y[0], 3.0);
  EXPECT_EQ(y[1], 11.0);

  // Inside this scope every allocator returns -1 and also leaves its pointer null, even though a,
  // b and c held arrays just before.
  test::FailingAllocations failing;
  EXPECT_EQ(vecNAllocFill(3, a, 1.0), -1);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(matNAllocIdentity(3, b), -1);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(triDiagAllocFill(3, c, 0, 0, 0), -1);
  EXPECT_EQ(c, nullptr);
}

// --- interior-point pieces -----------------------------------------------------------------------

TEST(BoundaryStepLength, TableOfStepLengths) {
  struct Case {
    const char* name;
    Vec dx, r1, r2, dz1, dz2;
    double frac;
    double alpha;
  };
  const Vec ones = {1, 1, 1};
  const Vec zeros = {0, 0, 0};
  const std::vector<Case> cases = {
      // m = 0 is capped at -0.5: 0.85 / 0.5 = 1.7, limited to the full step.
      {"no direction", zeros, ones, ones, zeros, zeros, 0.85, 1.0},
      // dx r1 = -2: the lower slack reaches 0 at half the step.
      {"lower slack halves", {0, -2, 0}, ones, ones, zeros, zeros, 0.85, 0.425},
      // dx r2 = 4: the upper slack reaches 0 at a quarter of the step.
      {"upper slack", {0, 0, 1}, ones, {1, 1, 4}, zeros, zeros, 0.85, 0.2125},
      // dz1 / z1 = -5 (z1 = 1).
      {"lower multiplier", zeros, ones, ones, {0, -5, 0}, zeros, 0.85, 0.17},
      {"upper multiplier", zeros, ones, ones, zeros, {-1, -1, -10}, 0.85, 0.085},
      {"small fraction takes the full step", {0, -20, 0}, ones, ones, zeros, zeros, 0.1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double w1[3], w2[3];
    double alpha = -9.0;
    ASSERT_EQ(boundaryStepLength(3, c.r1.data(), c.r2.data(), ones.data(), ones.data(), w1, w2, c.dx.data(),
                                 c.dz1.data(), c.dz2.data(), c.frac, alpha),
              0);
    EXPECT_DOUBLE_EQ(alpha, c.alpha);
  }
  double w1[3], w2[3];
  double alpha = -9.0;
  EXPECT_EQ(boundaryStepLength(1, ones.data(), ones.data(), ones.data(), ones.data(), w1, w2, ones.data(), ones.data(),
                               ones.data(), 0.85, alpha),
            0);
  // n = 1 returns 0 but leaves alpha untouched at -9.
  EXPECT_EQ(alpha, -9.0);
  const Vec zeroMultiplier = {1, 0, 1};
  // A zero multiplier, in either z1 or z2, makes the call return -1.
  EXPECT_EQ(boundaryStepLength(3, ones.data(), ones.data(), zeroMultiplier.data(), ones.data(), w1, w2, zeros.data(),
                               zeros.data(), zeros.data(), 0.85, alpha),
            -1);
  EXPECT_EQ(boundaryStepLength(3, ones.data(), ones.data(), ones.data(), zeroMultiplier.data(), w1, w2, zeros.data(),
                               zeros.data(), zeros.data(), 0.85, alpha),
            -1);
}

// The step keeps every slack and multiplier at least (1 - frac) of its old value, and is the full step
// or touches that limit for one of them.
TEST(BoundaryStepLength, RandomStepsStayInsideTheBoundary) {
  // The fixed seed keeps the 200 rounds reproducible; failures print it.
  const unsigned seed = 81142;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> pos(0.05, 3.0), dir(-4.0, 4.0);
  const int n = 7;
  for (int round = 0; round < 200; ++round) {
    Vec s1(n), s2(n), z1(n), z2(n), r1(n), r2(n), dx(n), dz1(n), dz2(n), w1(n), w2(n);
    for (int i = 0; i < n; ++i) {
      s1[i] = pos(gen), s2[i] = pos(gen), z1[i] = pos(gen), z2[i] = pos(gen);
      r1[i] = 1 / s1[i], r2[i] = 1 / s2[i];
      dx[i] = dir(gen), dz1[i] = dir(gen), dz2[i] = dir(gen);
    }
    double alpha = 0;
    ASSERT_EQ(boundaryStepLength(n, r1.data(), r2.data(), z1.data(), z2.data(), w1.data(), w2.data(), dx.data(),
                                 dz1.data(), dz2.data(), 0.85, alpha),
              0);
    ASSERT_GT(alpha, 0.0);
    ASSERT_LE(alpha, 1.0);
    double tightest = 1e300;  // smallest ratio new / old over all
    for (int i = 0; i < n; ++i) {
      for (double ratio : {(s1[i] + alpha * dx[i]) / s1[i], (s2[i] - alpha * dx[i]) / s2[i],
                           (z1[i] + alpha * dz1[i]) / z1[i], (z2[i] + alpha * dz2[i]) / z2[i]}) {
        // Lower bound 1 - frac = 0.15 on every new/old ratio, with slack for rounding.
        ASSERT_GE(ratio, 0.15 - 1e-12) << "seed " << seed << " round " << round;
        tightest = std::fmin(tightest, ratio);
      }
    }
    // Either the full step, or one quantity sits on the limit.
    if (alpha < 1.0) {
      EXPECT_NEAR(tightest, 0.15, 1e-9) << "seed " << seed;
    }
  }
}

TEST(BandPullInside, MovesOutsideValuesByTheShareOfTheBand) {
  struct Case {
    const char* name;
    double frac, x, expected;
    int moved;
  };
  // Band [0, 10]: 12 becomes 10 - 0.1*10 = 9 and -1 becomes 0 + 1 = 1. A value equal to a bound
  // counts as inside, and frac 0 clamps onto the bound. The return value counts the moved entries.
  const std::vector<Case> cases = {
      {"above, a tenth inside", 0.1, 12.0, 9.0, 1}, {"below, a tenth inside", 0.1, -1.0, 1.0, 1},
      {"inside stays", 0.1, 4.0, 4.0, 0},           {"on the bound stays", 0.1, 10.0, 10.0, 0},
      {"clamp onto the upper", 0.0, 12.0, 10.0, 1}, {"clamp onto the lower", 0.0, -3.0, 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = c.x, z1 = 7, z2 = 7;
    const double lo = 0.0, up = 10.0;
    EXPECT_EQ(bandPullInside(1, c.frac, &x, &lo, &up), c.moved);
    EXPECT_DOUBLE_EQ(x, c.expected);
    x = c.x;
    // The corridor form also resets both multipliers of a moved entry to 0.5 and leaves unmoved
    // ones at their 7.
    EXPECT_EQ(corridorPullInside(1, c.frac, &x, &z1, &z2, &lo, &up), c.moved);
    EXPECT_DOUBLE_EQ(x, c.expected);
    EXPECT_EQ(z1, c.moved ? 0.5 : 7.0);
    EXPECT_EQ(z2, c.moved ? 0.5 : 7.0);
  }
  Vec x = {12, 5, -1, 11};
  const Vec lo(4, 0.0), up(4, 10.0);
  // 12 and 11 both become 9 and -1 becomes 1, so three entries move.
  EXPECT_EQ(bandPullInside(4, 0.1, x.data(), lo.data(), up.data()), 3);
  EXPECT_EQ(x, (Vec{9, 5, 1, 9}));
}

TEST(SeparateCoincidentValues, ComparesWithTheProcessedPredecessor) {
  // x[1] equals x[0] and drops to 4.9999. x[2] is then compared with that new 4.9999, not with the
  // old 5, so it stays.
  Vec x = {5, 5, 5};
  EXPECT_EQ(separateCoincidentValues(x.data(), 3), 1);
  EXPECT_EQ(x[0], 5.0);
  EXPECT_DOUBLE_EQ(x[1], 4.9999);
  EXPECT_EQ(x[2], 5.0);
  Vec apart = {1, 2, 1};
  // Only neighbours are compared: the two 1s are not adjacent and are left alone.
  EXPECT_EQ(separateCoincidentValues(apart.data(), 3), 0);
  EXPECT_EQ(apart, (Vec{1, 2, 1}));
}

// --- band solvers --------------------------------------------------------------------------------

TEST(PentaBandSolveMode, RejectsShortSystemsAndUnknownModes) {
  Vec d = {1, 2}, e = {3, 4}, f = {5, 6}, b = {7, 8};
  // Mode 0 with n = 2 returns 1 and writes none of the four arrays.
  EXPECT_EQ(pentaBandSolveMode(0, 2, d.data(), e.data(), f.data(), b.data()), 1);
  EXPECT_EQ(d, (Vec{1, 2}));
  EXPECT_EQ(e, (Vec{3, 4}));
  EXPECT_EQ(f, (Vec{5, 6}));
  EXPECT_EQ(b, (Vec{7, 8}));
  Vec d3 = {4, 4, 4}, e3 = {1, 1, 0}, f3 = {0.5, 0, 0}, b3 = {1, 1, 1};
  // Mode 7 is not a known mode and returns 3. Null d for the factor or null b for the substitution
  // returns 1.
  EXPECT_EQ(pentaBandSolveMode(7, 3, d3.data(), e3.data(), f3.data(), b3.data()), 3);
  EXPECT_EQ(pentaBandFactor(3, nullptr, e3.data(), f3.data()), 1);
  EXPECT_EQ(pentaBandSubstitute(3, d3.data(), e3.data(), f3.data(), nullptr), 1);
}

TEST(PentaBandFactor, FailureCodes) {
  struct Case {
    const char* name;
    Vec d, e, f;
    int code;
  };
  // Codes: 2 for a non-positive pivot, 3 when the whole first row (d, e, f at index 0) is zero.
  // The NaN tails of the last case show the factor never reads unused places.
  const std::vector<Case> cases = {
      {"negative first pivot", {-1, 4, 4, 4}, {0.5, 0.5, 0.5, 0}, {0.1, 0.1, 0, 0}, 2},
      {"zero first row", {0, 4, 4, 4}, {0, 0.5, 0.5, 0}, {0, 0.1, 0, 0}, 3},
      {"zero later row", {4, 0, 4, 4}, {0, 0, 0.5, 0}, {0, 0, 0, 0}, 2},
      // [[1,1],[1,1]] leading block: the second pivot is exactly 0.
      {"singular leading block", {1, 1, 4, 4}, {1, 0, 0.5, 0}, {0, 0, 0, 0}, 2},
      {"positive definite", {4, 4, 4, 4}, {1, 1, 1, kNaN}, {0.5, 0.5, kNaN, kNaN}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec d = c.d, e = c.e, f = c.f;
    EXPECT_EQ(pentaBandFactor(4, d.data(), e.data(), f.data()), c.code);
  }
  Vec d = {1e-20, 1, 1}, e = {0, 0, 0}, f = {0, 0, 0}, b = {1, 1, 1};
  // A pivot of 1e-20 in already factored data fails the substitution with code 2.
  EXPECT_EQ(pentaBandSubstitute(3, d.data(), e.data(), f.data(), b.data()), 2);
}

// Factor then substitute equals the solve in one call, and L D L^T rebuilt by hand is the matrix.
TEST(PentaBandFactor, FactorsMultiplyBackToTheMatrix) {
  const int n = 6;
  // d = {5,6,7,6,5,4}, e = {1,-2,1.5,0.5,-1,NaN}, f = {0.5,1,-0.5,1,NaN,NaN}.
  Vec band = {5, 6, 7, 6, 5, 4, 1, -2, 1.5, 0.5, -1, kNaN, 0.5, 1, -0.5, 1, kNaN, kNaN};
  Vec a = denseFromPenta(n, band);
  Vec d(band.begin(), band.begin() + n), e(band.begin() + n, band.begin() + 2 * n), f(band.begin() + 2 * n, band.end());
  // Mode 1 factors in place, with no right-hand side. d becomes D, and e and f become the
  // sub-diagonal multipliers of a unit lower L. The NaN tails are overwritten with 0.
  ASSERT_EQ(pentaBandSolveMode(1, n, d.data(), e.data(), f.data(), nullptr), 0);
  EXPECT_EQ(e[n - 1], 0.0);
  EXPECT_EQ(f[n - 2], 0.0);
  EXPECT_EQ(f[n - 1], 0.0);
  // Rebuilds L: ones on the diagonal, e[j] at (j+1, j) and f[j] at (j+2, j).
  auto l = [&](int i, int j) {
    if (i == j) return 1.0;
    if (i == j + 1) return e[static_cast<std::size_t>(j)];
    if (i == j + 2) return f[static_cast<std::size_t>(j)];
    return 0.0;
  };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      // (L D L^T)(i, j) is the sum over k of L(i,k) d[k] L(j,k).
      for (int k = 0; k < n; ++k) s += l(i, k) * d[static_cast<std::size_t>(k)] * l(j, k);
      EXPECT_NEAR(s, a[static_cast<std::size_t>(i * n + j)], 1e-12) << i << "," << j;
    }
  Vec b = {1, 2, 3, 4, 5, 6};
  const Vec expected = denseSolve(n, a, b);
  // Mode 2 uses the stored factors to solve in place of b.
  ASSERT_EQ(pentaBandSolveMode(2, n, d.data(), e.data(), f.data(), b.data()), 0);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(b[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-12);
}

TEST(PentaBandMulVec, MatchesTheDenseProductForEverySize) {
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    // Sizes 1 and 2 have no third band at all, and size 1 has no second band either, so this
    // covers the shortened loops.
    Vec band(static_cast<std::size_t>(3 * n), kNaN);  // unused places stay NaN: reading one shows
    for (int i = 0; i < n; ++i) band[static_cast<std::size_t>(i)] = 2.0 + i;
    for (int i = 0; i + 1 < n; ++i) band[static_cast<std::size_t>(n + i)] = -1.0 - 0.5 * i;
    for (int i = 0; i + 2 < n; ++i) band[static_cast<std::size_t>(2 * n + i)] = 0.25 * (i + 1);
    Vec x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = 1.0 + 3.0 * i - 0.5 * i * i;
    const Vec expected = denseMul(n, denseFromPenta(n, band), x);
    Vec y(static_cast<std::size_t>(n), kNaN);
    pentaBandMulVec(n, band.data(), x.data(), y.data());
    // Compared exactly, not within a tolerance.
    EXPECT_EQ(y, expected);
  }
}

enum class Band { kTridiagonal, kSymmetricTridiagonal, kPentadiagonal };

struct SolveCase {
  Band band;
  int n;
};

std::string caseName(const ::testing::TestParamInfo<SolveCase>& info) {
  const char* kind = info.param.band == Band::kTridiagonal            ? "Tridiagonal"
                     : info.param.band == Band::kSymmetricTridiagonal ? "SymmetricTridiagonal"
                                                                      : "Pentadiagonal";
  return std::string(kind) + "N" + std::to_string(info.param.n);
}

class BandSolveAgainstDense : public ::testing::TestWithParam<SolveCase> {};

// Random diagonally dominant bands with a positive diagonal; the band solver against the dense LU solve.
TEST_P(BandSolveAgainstDense, SameSolution) {
  const SolveCase c = GetParam();
  const int n = c.n;
  // Distinct per size and band kind, so each instance has its own reproducible matrix.
  const unsigned seed = 8100u + static_cast<unsigned>(n) * 3u + static_cast<unsigned>(c.band);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> off(-1.0, 1.0), margin(0.2, 2.0), rhs(-10.0, 10.0);
  Vec band(static_cast<std::size_t>(3 * n), kNaN);
  auto B = [&](int k) -> double& { return band[static_cast<std::size_t>(k)]; };
  Vec a;
  if (c.band == Band::kPentadiagonal) {
    for (int i = 0; i + 1 < n; ++i) B(n + i) = off(gen);
    for (int i = 0; i + 2 < n; ++i) B(2 * n + i) = off(gen);
    for (int i = 0; i < n; ++i) {
      // Diagonal = margin in [0.2, 2) plus the absolute off-diagonals of row i. Every row is then
      // strictly diagonally dominant with a positive diagonal.
      double s = margin(gen);
      // Row i's pentadiagonal neighbours are (i, i±1), stored at n+i and n+i-1, and (i, i±2),
      // stored at 2n+i and 2n+i-2.
      if (i + 1 < n) s += std::fabs(B(n + i));
      if (i >= 1) s += std::fabs(B(n + i - 1));
      if (i + 2 < n) s += std::fabs(B(2 * n + i));
      if (i >= 2) s += std::fabs(B(2 * n + i - 2));
      B(i) = s;
    }
    a = denseFromPenta(n, band);
  } else {
    const bool symmetric = c.band == Band::kSymmetricTridiagonal;
    for (int i = 1; i < n; ++i) B(n + i) = off(gen);
    // For the symmetric kind, entry (i, i+1) copies (i+1, i), so the dense matrix is symmetric.
    for (int i = 0; i + 1 < n; ++i) B(2 * n + i) = symmetric ? B(n + i + 1) : off(gen);
    for (int i = 0; i < n; ++i) {
      double s = margin(gen);
      if (i >= 1) s += std::fabs(B(n + i));
      if (i + 1 < n) s += std::fabs(B(2 * n + i));
      B(i) = s;
    }
    a = denseFromTri(n, band);
    if (symmetric) {
      // The symmetric solver reads only the diagonal and the sub-diagonal.
      for (int i = 0; i < n; ++i) B(2 * n + i) = kNaN;
    }
  }
  Vec b(static_cast<std::size_t>(n));
  for (double& v : b) v = rhs(gen);
  const Vec expected = denseSolve(n, a, b);
  Vec x(static_cast<std::size_t>(n), kNaN);
  int code = -9;
  switch (c.band) {
    case Band::kTridiagonal:
      code = triDiagSolve(n, band.data(), b.data(), x.data());
      break;
    case Band::kSymmetricTridiagonal:
      code = symTriDiagSolve(n, band.data(), b.data(), x.data());
      break;
    case Band::kPentadiagonal:
      code = pentaBandSolve(n, band.data(), b.data(), x.data());
      break;
  }
  ASSERT_EQ(code, 0) << "seed " << seed;
  Vec diff(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    diff[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)] - expected[static_cast<std::size_t>(i)];
  // Relative tolerance, scaled by the largest reference entry plus 1.
  EXPECT_LT(maxAbs(diff), 1e-10 * (1.0 + maxAbs(expected))) << "seed " << seed;
}

std::vector<SolveCase> solveCases() {
  std::vector<SolveCase> cases;
  // 3 kinds times 5 sizes gives 15 instances; n = 1000 also exercises the dense reference at a
  // large size.
  for (Band b : {Band::kTridiagonal, Band::kSymmetricTridiagonal, Band::kPentadiagonal})
    for (int n : {3, 4, 5, 50, 1000}) cases.push_back({b, n});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Bands, BandSolveAgainstDense, ::testing::ValuesIn(solveCases()), caseName);

TEST(TriDiagSolvers, SmallPivotFailsWithoutTouchingTheSolution) {
  // [[1, 1, 0], [1, 1, 1], [0, 1, 2]]: the second pivot is exactly 0 (a dense solve would manage).
  const Vec band = {1, 1, 2, kNaN, 1, 1, 1, 1, kNaN};
  const Vec b = {1, 2, 3};
  Vec x = {7, 7, 7};
  // Both tridiagonal solvers return -1 on this exactly zero pivot and leave x at its 7s.
  EXPECT_EQ(triDiagSolve(3, band.data(), b.data(), x.data()), -1);
  EXPECT_EQ(symTriDiagSolve(3, band.data(), b.data(), x.data()), -1);
  EXPECT_EQ(x, (Vec{7, 7, 7}));
  const Vec ok = {4, 4, 4, kNaN, 1, 1, 1, 1, kNaN};
  {
    test::FailingAllocations failing;
    EXPECT_EQ(triDiagSolve(3, ok.data(), b.data(), x.data()), -1);
    EXPECT_EQ(symTriDiagSolve(3, ok.data(), b.data(), x.data()), -1);
    // Under failing allocations the tridiagonal solvers return -1 but the pentadiagonal one
    // returns 1.
    EXPECT_EQ(pentaBandSolve(3, ok.data(), b.data(), x.data()), 1);
  }
  // In place: x may be b.
  Vec inPlace = b;
  // x aliasing b must still give the dense answer.
  ASSERT_EQ(triDiagSolve(3, ok.data(), inPlace.data(), inPlace.data()), 0);
  const Vec expected = denseSolve(3, denseFromTri(3, ok), b);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(inPlace[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-14);
}

TEST(TriDiagInvert, RowsTimesTheMatrixGiveTheIdentity) {
  const int n = 5;
  const Vec band = {4, 5, 6, 5, 4, kNaN, 1, -1, 2, 0.5, 1, -1, 2, 0.5, kNaN};  // symmetric
  Vec m(static_cast<std::size_t>(n * n), kNaN);
  // Writes the whole n x n inverse, row-major, into m.
  ASSERT_EQ(triDiagInvert(n, band.data(), m.data()), 0);
  const Vec a = denseFromTri(n, band);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += a[static_cast<std::size_t>(i * n + k)] * m[static_cast<std::size_t>(k * n + j)];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13) << i << "," << j;
    }
  // Under each budget of 0, 1 and 2, the inversion reports -1.
  for (int budget = 0; budget < 3; ++budget) {
    test::AllocationBudget limited(budget);
    EXPECT_EQ(triDiagInvert(n, band.data(), m.data()), -1) << budget;
  }
}

}  // namespace
}  // namespace kx
