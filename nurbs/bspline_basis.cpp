#include "nurbs/bspline_basis.h"

#include <algorithm>

namespace kx {

double knotArrayAccess(const void* data, int index) {
  if (data == nullptr) return 0.0;
  return static_cast<const double*>(data)[index];
}

int bsplineBasisFuns(KnotAccessorFn knot, const void* data, int q, int i, int resume, double t, double* N,
                     BasisWork* work) {
  if (knot == nullptr) return 1;
  if (i < 0) return 1;
  if (knot(data, i) == knot(data, i + 1)) return 1;
  if (q >= kBasisTableSize) return 1;
  if (!resume) {
    N[0] = 1.0;
    work->steps = 0;
    if (q < 2) return 0;
  }
  // Triangular scheme: each step raises the order of all values by one.
  for (int j = work->steps; j < q - 1; ++j) {
    work->right[j] = knot(data, i + j + 1) - t;
    work->left[j] = t - knot(data, i - j);
    double saved = 0.0;
    for (int r = 0; r <= j; ++r) {
      const double temp = N[r] / (work->right[r] + work->left[j - r]);
      N[r] = saved + work->right[r] * temp;
      saved = work->left[j - r] * temp;
    }
    N[j + 1] = saved;
    work->steps = j + 1;
  }
  return 0;
}

int bsplineBasisDerivs(KnotAccessorFn knot, const void* data, int k, int i, int nd, double t,
                       double (*table)[kBasisTableSize]) {
  if (k < 2 || nd < 0) return 1;
  nd = std::min(nd, kBasisTableSize - 1);
  for (int d = 0; d <= nd; ++d) std::fill(table[d], table[d] + kBasisTableSize, 0.0);
  // The table has 33 columns: a larger order would write past them before its basis
  // computation fails.
  if (k >= kBasisTableSize) return 1;
  nd = std::min(nd, k - 1);

  BasisWork work;
  if (bsplineBasisFuns(knot, data, k - nd, i, 0, t, table[0], &work) != 0) return 1;
  if (nd == 0) return 0;

  // Keep each lower order's values in the row of the derivative that needs them.
  for (int m = nd; m >= 1; --m) {
    std::copy(table[0], table[0] + (k - m), table[m] + m);
    if (bsplineBasisFuns(knot, data, k - m + 1, i, 1, t, table[0], &work) != 0) return 1;
  }

  // a[c][r]: coefficient of the order-(k - d) function c in the d-th derivative of function r.
  double a[kBasisTableSize][kBasisTableSize];
  for (int c = 0; c < k; ++c) {
    for (int r = std::max(c - 1, 0); r < k; ++r) a[r][c] = 0.0;
    a[c][c] = 1.0;
  }
  for (int d = 1; d <= nd; ++d) {
    const double factor = k - d;
    for (int r = k - 1; r >= d; --r) {
      const double alpha = factor / (knot(data, i + r + 1 - d) - knot(data, i - k + 1 + r));
      for (int c = 0; c <= r; ++c) a[r][c] = (a[r][c] - a[r - 1][c]) * alpha;
    }
    double* row = table[d];
    for (int r = 0; r < k; ++r) {
      double sum = 0.0;
      for (int c = std::max(d, r); c < k; ++c) sum += row[c] * a[c][r];
      row[r] = sum;
    }
  }
  return 0;
}

}  // namespace kx
