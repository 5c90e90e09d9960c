/*
 * Tests the dense solver, LU factorisation and refinement, and the tridiagonal solver, checking
 * failure codes on singular input and residuals on seeded random systems. Matrices are stored
 * row-major with a row-pointer table, and tridiagonal results are compared with the dense solver
 * run on the same system expanded to full form. Result 0 means solved and 1 means failed; each
 * failure case checks that the solution array keeps its earlier contents. The memory test swaps in
 * an allocation hook that refuses one allocation at a time and removes it after each call.
 */
#include "nurbs/linear_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geom/alloc_hook.h"

namespace kx {
namespace {

// Square matrix with row pointers.
struct Matrix {
  // Given values are padded with zeros or cut to n * n; rows then point into that buffer, so
  // values must not be resized afterwards or the row pointers dangle.
  explicit Matrix(int n, std::vector<double> v = {}) : size(n), values(std::move(v)) {
    values.resize(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n; ++i) rows.push_back(values.data() + i * n);
  }
  int size;
  std::vector<double> values;
  std::vector<double*> rows;
  // The const row-pointer table the solvers take.
  const double* const* get() const { return rows.data(); }
};

// |A x - b| / |b|, computed here.
double relativeResidual(const Matrix& a, const std::vector<double>& x, const std::vector<double>& b) {
  // Accumulates the squared norms of A x - b and of b; a b of all zeros gives 0 / 0.
  double r2 = 0, b2 = 0;
  for (int i = 0; i < a.size; ++i) {
    double s = -b[static_cast<std::size_t>(i)];
    for (int j = 0; j < a.size; ++j) s += a.rows[static_cast<std::size_t>(i)][j] * x[static_cast<std::size_t>(j)];
    r2 += s * s;
    b2 += b[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(i)];
  }
  return std::sqrt(r2 / b2);
}

TEST(SolveDenseSystem, ZeroRowFailsAndLeavesTheSolutionAlone) {
  const Matrix a(3, {1, 2, 3, 0, 0, 0, 4, 5, 6});
  const double b[3] = {1, 2, 3};
  double x[3] = {7, 8, 9};
  // The middle row is zero, so no pivot exists; x keeps 7, 8, 9.
  EXPECT_EQ(solveDenseSystem(3, a.get(), b, x), 1);
  EXPECT_EQ(x[0], 7);
  EXPECT_EQ(x[1], 8);
  EXPECT_EQ(x[2], 9);
  // A size of 0 is also a failure.
  EXPECT_EQ(solveDenseSystem(0, a.get(), b, x), 1);
}

TEST(SolveDenseSystem, ExchangesRowsForAZeroLeadingEntry) {
  // Row exchange turns this into the identity, giving x = (5, 3).
  const Matrix a(2, {0, 1, 1, 0});
  const double b[2] = {3, 5};
  double x[2] = {};
  ASSERT_EQ(solveDenseSystem(2, a.get(), b, x), 0);
  EXPECT_EQ(x[0], 5.0);
  EXPECT_EQ(x[1], 3.0);
  EXPECT_EQ(a.values, (std::vector<double>{0, 1, 1, 0})) << "A is not changed";
}

TEST(LuDecompose, TiesGoToTheLaterRowAndZeroPivotsFail) {
  // Both rows weigh 1 in column 0: the later row becomes the pivot.
  Matrix tie(2, {1, 0, 1, 1});
  int pivots[2] = {-1, -1};
  double parity = 0;
  // Works in place on the rows; pivots[0] records the row chosen for column 0, and one exchange
  // leaves parity -1.
  ASSERT_EQ(luDecompose(tie.rows.data(), 2, pivots, &parity), 0);
  EXPECT_EQ(pivots[0], 1);
  EXPECT_EQ(parity, -1.0);
  // Singular without a zero row: equal rows, and a third row the sum of the others (a zero column after
  // two eliminations). Each leaves an exactly zero pivot.
  Matrix singular(2, {1, 1, 1, 1});
  EXPECT_EQ(luDecompose(singular.rows.data(), 2, pivots, &parity), 1);
  Matrix sum(3, {1, 2, 0, 0, 1, 4, 1, 3, 4});
  int pivots3[3];
  EXPECT_EQ(luDecompose(sum.rows.data(), 3, pivots3, &parity), 1);
  Matrix zeroRow(2, {0, 0, 1, 1});
  EXPECT_EQ(luDecompose(zeroRow.rows.data(), 2, pivots, &parity), 1);
}

// A singular system is a failure of both solvers, never a solution of huge values; the solution stays.
TEST(SolveDenseSystem, SingularSystemsFail) {
  const Matrix equalRows(3, {1, 2, 3, 2, 4, 6, 0, 1, 1});
  const double b[3] = {1, 2, 3};
  // x keeps its 7s after the failure.
  double x[3] = {7, 7, 7};
  EXPECT_EQ(solveDenseSystem(3, equalRows.get(), b, x), 1);
  EXPECT_EQ(x[0], 7);
  // Tridiagonal with two equal rows {1, 1}: the dense fallback meets the zero pivot too.
  const std::vector<double> a = {0, 1}, d = {1, 1}, c = {1, 0}, r = {1, 2};
  EXPECT_EQ(solveTridiagonal(2, a.data(), d.data(), c.data(), r.data(), x), 1);
  EXPECT_EQ(x[0], 7);
}

TEST(SolveDenseSystem, RandomSystemsHaveSmallResiduals) {
  const unsigned seed = 424242;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  for (int n = 1; n <= 50; ++n) {
    for (int kind = 0; kind < 2; ++kind) {
      // kind 0: diagonally dominant; kind 1: a strong permuted diagonal, so pivoting must find it.
      Matrix a(n);
      for (double& v : a.values) v = entry(rng);
      std::vector<int> perm(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) perm[static_cast<std::size_t>(i)] = i;
      if (kind == 1) std::shuffle(perm.begin(), perm.end(), rng);
      // Entries lie in [-1, 1), so adding n + 1 makes the chosen entry of each row exceed the sum
      // of the other n - 1 magnitudes. With kind 1 those entries sit at shuffled columns and the
      // diagonal itself holds only small random values.
      for (int i = 0; i < n; ++i) a.rows[static_cast<std::size_t>(i)][perm[static_cast<std::size_t>(i)]] += n + 1.0;
      std::vector<double> b(static_cast<std::size_t>(n));
      for (double& v : b) v = entry(rng) * 10;
      std::vector<double> x(b.size(), 0.0);
      // Copy of A to confirm the solver leaves it unchanged.
      const std::vector<double> before = a.values;
      // The seed is printed so a failing system can be rebuilt.
      ASSERT_EQ(solveDenseSystem(n, a.get(), b.data(), x.data()), 0) << "seed " << seed << " n " << n;
      EXPECT_LT(relativeResidual(a, x, b), 1e-12) << "seed " << seed << " n " << n << " kind " << kind;
      EXPECT_EQ(a.values, before);
      // The solution may overwrite the right side.
      std::vector<double> inPlace = b;
      ASSERT_EQ(solveDenseSystem(n, a.get(), inPlace.data(), inPlace.data()), 0);
      // Bitwise equal to the separate solution: sharing the array must not change the arithmetic.
      EXPECT_EQ(inPlace, x) << "n " << n;
    }
  }
}

TEST(LuRefine, WithoutFactorsImprovesAPerturbedSolution) {
  const Matrix a(3, {4, 1, 0, 1, 5, 2, 0, 2, 6});
  const std::vector<double> b = {1, 2, 3};
  std::vector<double> x = {0.3, 0.2, 0.5};  // far from the solution
  const double before = relativeResidual(a, x, b);
  // Null factor arguments; the residual must fall below 1e-14 and below the starting one.
  ASSERT_EQ(luRefine(3, a.get(), nullptr, nullptr, b.data(), x.data()), 0);
  EXPECT_LT(relativeResidual(a, x, b), 1e-14);
  EXPECT_LT(relativeResidual(a, x, b), before);
  const Matrix zero(3, {1, 1, 1, 0, 0, 0, 1, 2, 3});
  // A zero middle row makes refinement report failure.
  EXPECT_EQ(luRefine(3, zero.get(), nullptr, nullptr, b.data(), x.data()), 1);
}

// Dense matrix of a tridiagonal system, for an independent answer.
Matrix tridiagonalMatrix(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c) {
  // a[0] and c[n - 1] fall outside the matrix and are ignored, which the 99 entries below rely on.
  const int n = static_cast<int>(b.size());
  Matrix m(n);
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (i > 0) m.rows[k][i - 1] = a[k];
    m.rows[k][i] = b[k];
    if (i < n - 1) m.rows[k][i + 1] = c[k];
  }
  return m;
}

TEST(SolveTridiagonal, ZeroLeadingPivotFallsBackToTheDenseSolver) {
  // Dense form [[0, 1], [1, 1]]: the zero leading diagonal stops plain elimination; x2 = 2 and x1
  // + x2 = 5 give (3, 2).
  const std::vector<double> a = {99, 1}, b = {0, 1}, c = {1, 99}, r = {2, 5};
  std::vector<double> u(2, -1.0);
  ASSERT_EQ(solveTridiagonal(2, a.data(), b.data(), c.data(), r.data(), u.data()), 0);
  std::vector<double> dense(2);
  const Matrix m = tridiagonalMatrix(a, b, c);
  ASSERT_EQ(solveDenseSystem(2, m.get(), r.data(), dense.data()), 0);
  // Exact equality: the fallback must match the dense solver bit for bit.
  EXPECT_EQ(u, dense);
  EXPECT_EQ(u, (std::vector<double>{3, 2}));
  // A zero pivot further down, with u the same array as r.
  const std::vector<double> a3 = {0, 1, 1}, b3 = {1, 1, 1}, c3 = {1, 1, 0};
  std::vector<double> r3 = {1, 2, 3};
  const Matrix m3 = tridiagonalMatrix(a3, b3, c3);
  std::vector<double> expect(3);
  // The reference is computed first because the next call overwrites r3.
  ASSERT_EQ(solveDenseSystem(3, m3.get(), r3.data(), expect.data()), 0);
  ASSERT_EQ(solveTridiagonal(3, a3.data(), b3.data(), c3.data(), r3.data(), r3.data()), 0);
  EXPECT_EQ(r3, expect);
  // Size 0 fails.
  EXPECT_EQ(solveTridiagonal(0, a3.data(), b3.data(), c3.data(), r3.data(), r3.data()), 1);
}

TEST(SolveTridiagonal, RandomDominantSystemsHaveSmallResiduals) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  for (int n = 1; n <= 50; ++n) {
    std::vector<double> a(static_cast<std::size_t>(n)), b(a.size()), c(a.size()), r(a.size()), u(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      a[i] = entry(rng);
      c[i] = entry(rng);
      // Diagonal in [1.5, 3.5) against off-diagonals in [-1, 1); a[0] and c[n - 1] are drawn but
      // unused.
      b[i] = 2.5 + entry(rng);
      r[i] = entry(rng);
    }
    ASSERT_EQ(solveTridiagonal(n, a.data(), b.data(), c.data(), r.data(), u.data()), 0);
    // At n = 1 this is the single equation b[0] u[0] = r[0].
    EXPECT_LT(relativeResidual(tridiagonalMatrix(a, b, c), u, r), 1e-14) << "n " << n;
  }
}

// Fails the allocation with the given index.
int gAllocations = 0;
int gFailAt = -1;
// Globals because the hook is a plain function; it refuses exactly the allocation whose count
// equals gFailAt.
bool failNth(std::size_t) { return gAllocations++ != gFailAt; }

TEST(SolveDenseSystem, WithoutMemoryFailsAndLeavesTheSolutionAlone) {
  // Zero leading entry, so the solver has to exchange rows.
  const Matrix a(3, {0, 1, 2, 3, 0, 1, 1, 1, 0});
  const double b[3] = {1, 2, 3};
  bool failedOnce = false;
  // Moves the refused allocation one step later each round, for at most 20 rounds.
  for (gFailAt = 0; gFailAt < 20; ++gFailAt) {
    gAllocations = 0;
    setAllocationHook(failNth);
    double x[3] = {7, 7, 7};
    const int result = solveDenseSystem(3, a.get(), b, x);
    setAllocationHook(nullptr);
    // The count never reached gFailAt, so nothing was refused and the call must succeed; later
    // indices would change nothing.
    if (gAllocations <= gFailAt) {
      EXPECT_EQ(result, 0);  // every allocation succeeded
      break;
    }
    failedOnce = true;
    EXPECT_EQ(result, 1) << "allocation " << gFailAt;
    EXPECT_EQ(x[0], 7) << "allocation " << gFailAt;
  }
  // At least one allocation must have been refused, proving the solver allocates at all.
  EXPECT_TRUE(failedOnce);
}

}  // namespace
}  // namespace kx
