/*
 * Solves dense systems by Crout LU decomposition with scaled partial pivoting, followed by
 * refinement against the unfactored matrix. Tridiagonal systems are solved by elimination, falling
 * back to the dense path on an exactly zero pivot. The pivots that luDecompose records must reach
 * luBackSubstitute unchanged, since it replays the same exchanges in the same order.
 * solveDenseSystem and luRefine decompose their own RowMatrix copies, so A itself is only read.
 */
#include "nurbs/linear_solve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "geom/alloc_hook.h"

namespace kx {

bool RowMatrix::allocate(int n) {
  const auto size = static_cast<std::size_t>(n > 0 ? n : 0);
  values = tryAllocArrayZeroed<double>(size * size);
  rows = tryAllocArray<double*>(size);
  if (!values || !rows) return false;
  // Row i starts i · n doubles into the single block; n of 0 or less gives empty arrays.
  for (std::size_t i = 0; i < size; ++i) rows[i] = values.get() + i * size;
  return true;
}

bool RowMatrix::copyOf(int n, const double* const* a) {
  if (!allocate(n)) return false;
  for (int i = 0; i < n; ++i) std::copy(a[i], a[i] + n, rows[static_cast<std::size_t>(i)]);
  return true;
}

namespace {

// r = A x - b; returns the sum of squares of r.
double residual(int n, const double* const* a, const double* x, const double* b, double* r) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    double s = -b[i];
    for (int j = 0; j < n; ++j) s += a[i][j] * x[j];
    r[i] = s;
    sum += s * s;
  }
  return sum;
}

}  // namespace

// scale[i] is 1 / the largest magnitude in row i, so each candidate is weighed against its own
// row. For rows (2, 100) and (1, 1), column 0 weighs 0.02 against 1, and row 1 is chosen.
int luDecompose(double* const* a, int n, int* pivots, double* parity) {
  std::unique_ptr<double[]> scale = tryAllocArray<double>(static_cast<std::size_t>(n > 0 ? n : 0));
  if (!scale) return 1;
  *parity = 1.0;
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(a[i][j]));
    if (big == 0.0) return 1;
    scale[i] = 1.0 / big;
  }
  for (int j = 0; j < n; ++j) {
    // Per column, the entries above the diagonal become U; then the entries from the diagonal down
    // are reduced and weighed as pivots.
    for (int i = 0; i < j; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    double best = 0.0;
    int bestRow = j;
    for (int i = j; i < n; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      const double weight = scale[i] * std::fabs(sum);
      if (weight >= best) {  // a tie goes to the later row
        best = weight;
        bestRow = i;
      }
    }
    if (bestRow != j) {
      // Whole rows move, taking along the L multipliers already stored in them.
      std::swap_ranges(a[bestRow], a[bestRow] + n, a[j]);
      *parity = -*parity;
      // Row j's old row now sits at bestRow and takes its scale along; scale[j] is not read again.
      scale[bestRow] = scale[j];
    }
    pivots[j] = bestRow;
    // The largest candidate is zero: the column depends on the ones before it.
    if (a[j][j] == 0.0) return 1;
    if (j != n - 1) {
      const double pivot = a[j][j];
      for (int i = j + 1; i < n; ++i) a[i][j] /= pivot;
    }
  }
  return 0;
}

// pivots[i] is applied for increasing i, the same order in which luDecompose exchanged rows.
// Back-substitution divides by U's diagonal, which is non-zero after a successful decomposition.
int luBackSubstitute(const double* const* lu, int n, const int* pivots, double* b) {
  // Every entry before it is zero, so L's terms for those columns are skipped.
  int first = -1;  // first row whose right side was non-zero
  for (int i = 0; i < n; ++i) {
    const int p = pivots[i];
    double sum = b[p];
    b[p] = b[i];
    if (first >= 0) {
      for (int j = first; j < i; ++j) sum -= lu[i][j] * b[j];
    } else if (sum != 0.0) {
      first = i;
    }
    b[i] = sum;
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = b[i];
    for (int j = i + 1; j < n; ++j) sum -= lu[i][j] * b[j];
    b[i] = sum / lu[i][i];
  }
  return 0;
}

// Each round solves A d = r with the factors, with r becoming d. It keeps x - d only if the sum of
// squares of the residual strictly falls; a NaN sum also stops the loop.
int luRefine(int n, const double* const* a, const double* const* lu, const int* pivots, const double* b, double* x) {
  if (n < 1) return 0;
  const auto size = static_cast<std::size_t>(n);
  RowMatrix own;
  std::unique_ptr<int[]> ownPivots;
  if (lu == nullptr) {
    double parity = 0;
    ownPivots = tryAllocArray<int>(size);
    // own lives until the return, so lu may point into it.
    if (!ownPivots || !own.copyOf(n, a) || luDecompose(own.rows.get(), n, ownPivots.get(), &parity) != 0) return 1;
    lu = own.rows.get();
    pivots = ownPivots.get();
  }
  std::unique_ptr<double[]> work = tryAllocArray<double>(3 * size);
  if (!work) return 1;
  double* r = work.get();
  double* next = r + n;
  double* nextResidual = next + n;
  double sum = residual(n, a, x, b, r);
  // Ends: the sum strictly drops on every round and doubles are finitely many.
  while (sum != 0.0) {
    luBackSubstitute(lu, n, pivots, r);
    for (int i = 0; i < n; ++i) next[i] = x[i] - r[i];
    const double nextSum = residual(n, a, next, b, nextResidual);
    if (!(nextSum < sum)) break;
    std::copy(next, next + n, x);
    // The accepted residual becomes the next right side.
    std::copy(nextResidual, nextResidual + n, r);
    sum = nextSum;
  }
  return 0;
}

// x is written only at the end, from work, so x may be b and any failure leaves x untouched.
int solveDenseSystem(int n, const double* const* a, const double* b, double* x) {
  if (n < 1) return 1;
  const auto size = static_cast<std::size_t>(n);
  RowMatrix lu;
  std::unique_ptr<int[]> pivots = tryAllocArray<int>(size);
  std::unique_ptr<double[]> work = tryAllocArray<double>(size);
  if (!pivots || !work || !lu.copyOf(n, a)) return 1;
  double parity = 0;
  if (luDecompose(lu.rows.get(), n, pivots.get(), &parity) != 0) return 1;
  std::copy(b, b + n, work.get());
  luBackSubstitute(lu.rows.get(), n, pivots.get(), work.get());
  if (luRefine(n, a, lu.rows.get(), pivots.get(), b, work.get()) != 0) return 1;
  std::copy(work.get(), work.get() + n, x);
  return 0;
}

// gam[j] holds c[j - 1] / bet, where bet is the current pivot, so each row needs only the row
// before it.
int solveTridiagonal(int n, const double* a, const double* b, const double* c, const double* r, double* u) {
  if (n < 1) return 1;
  const auto size = static_cast<std::size_t>(n);
  // The solution is built apart from u, so that u may be r and the fallback still sees r.
  std::unique_ptr<double[]> work = tryAllocArray<double>(2 * size);
  if (!work) return 1;
  double* gam = work.get();
  double* x = gam + n;
  bool zeroPivot = b[0] == 0.0;
  if (!zeroPivot) {
    double bet = b[0];
    x[0] = r[0] / bet;
    for (int j = 1; j < n; ++j) {
      gam[j] = c[j - 1] / bet;
      bet = b[j] - a[j] * gam[j];
      if (bet == 0.0) {
        zeroPivot = true;
        break;
      }
      x[j] = (r[j] - a[j] * x[j - 1]) / bet;
    }
  }
  if (!zeroPivot) {
    for (int j = n - 2; j >= 0; --j) x[j] -= gam[j + 1] * x[j + 1];
    std::copy(x, x + n, u);
    return 0;
  }
  // allocate zero-fills, so only the three diagonals are written. The dense solver pivots: b = {0,
  // 0}, a[1] = c[0] = 1 and r = {2, 3} stop the elimination at once, yet the dense path solves
  // them to u = {3, 2}.
  RowMatrix m;
  if (!m.allocate(n)) return 1;
  for (int i = 0; i < n; ++i) {
    double* row = m.rows[static_cast<std::size_t>(i)];
    if (i > 0) row[i - 1] = a[i];
    row[i] = b[i];
    if (i < n - 1) row[i + 1] = c[i];
  }
  // Solved into the work array, so that a singular system leaves u as it was.
  const int result = solveDenseSystem(n, m.rows.get(), r, x);
  if (result == 0) std::copy(x, x + n, u);
  return result;
}

}  // namespace kx
