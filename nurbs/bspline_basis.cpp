#include "nurbs/bspline_basis.h"

#include <algorithm>

namespace kx {

namespace {

// Knot readers for the shared kernels below: through the caller's callback, or straight from
// an array so that the evaluators' hot path reads them inline. Both give the same values.
struct CallbackKnots {
  KnotAccessorFn fn;
  const void* data;
  bool usable() const { return fn != nullptr; }
  double operator()(int index) const { return fn(data, index); }
};

struct ArrayKnots {
  const double* values;
  bool usable() const { return true; }
  double operator()(int index) const { return knotArrayAccess(values, index); }
};

template <class Knots>
int basisFuns(const Knots& knot, int q, int i, int resume, double t, double* N, BasisWork* work) {
  if (!knot.usable()) return 1;
  if (i < 0) return 1;
  if (knot(i) == knot(i + 1)) return 1;
  if (q >= kBasisTableSize) return 1;
  if (!resume) {
    N[0] = 1.0;
    work->steps = 0;
    if (q < 2) return 0;
  }
  // Triangular scheme: each step raises the order of all values by one.
  for (int j = work->steps; j < q - 1; ++j) {
    work->right[j] = knot(i + j + 1) - t;
    work->left[j] = t - knot(i - j);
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

// Zeroes rows 0..nd over their first `width` columns first; only columns below k are written
// after that.
template <class Knots>
int basisDerivs(const Knots& knot, int k, int i, int nd, double t, double (*table)[kBasisTableSize], int width) {
  if (k < 2 || nd < 0) return 1;
  nd = std::min(nd, kBasisTableSize - 1);
  for (int d = 0; d <= nd; ++d) std::fill(table[d], table[d] + width, 0.0);
  // The table has 33 columns: a larger order would write past them before its basis
  // computation fails.
  if (k >= kBasisTableSize) return 1;
  nd = std::min(nd, k - 1);

  BasisWork work;
  if (basisFuns(knot, k - nd, i, 0, t, table[0], &work) != 0) return 1;
  if (nd == 0) return 0;

  // Keep each lower order's values in the row of the derivative that needs them.
  for (int m = nd; m >= 1; --m) {
    std::copy(table[0], table[0] + (k - m), table[m] + m);
    if (basisFuns(knot, k - m + 1, i, 1, t, table[0], &work) != 0) return 1;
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
      const double alpha = factor / (knot(i + r + 1 - d) - knot(i - k + 1 + r));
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

// basisDerivs over an array for a fixed order K: the same operations in the same order (the
// raising steps of the resumed basisFuns calls run as one sequence here), with the loop bounds
// known to the compiler so that the evaluators' small orders unroll. Bit for bit the same table.
template <int K>
int basisDerivsFixed(const double* knots, int i, int nd, double t, double (*table)[kBasisTableSize]) {
  static_assert(K >= 2 && K < kBasisTableSize);
  if (nd < 0) return 1;
  nd = std::min(nd, kBasisTableSize - 1);
  for (int d = 0; d <= nd; ++d)
    for (int c = 0; c < K; ++c) table[d][c] = 0.0;
  nd = std::min(nd, K - 1);
  if (i < 0 || knots[i] == knots[i + 1]) return 1;

  double* N = table[0];
  double right[K], left[K];
  N[0] = 1.0;
  // Before step j the values have order j + 1; derivative m keeps those of order K - m.
  for (int j = 0; j < K - 1; ++j) {
    const int m = K - 1 - j;
    if (m <= nd)
      for (int c = 0; c <= j; ++c) table[m][m + c] = N[c];
    right[j] = knots[i + j + 1] - t;
    left[j] = t - knots[i - j];
    double saved = 0.0;
    for (int r = 0; r <= j; ++r) {
      const double temp = N[r] / (right[r] + left[j - r]);
      N[r] = saved + right[r] * temp;
      saved = left[j - r] * temp;
    }
    N[j + 1] = saved;
  }
  if (nd == 0) return 0;

  double a[K][K];
  for (int c = 0; c < K; ++c) {
    for (int r = std::max(c - 1, 0); r < K; ++r) a[r][c] = 0.0;
    a[c][c] = 1.0;
  }
  for (int d = 1; d <= nd; ++d) {
    const double factor = K - d;
    for (int r = K - 1; r >= d; --r) {
      const double alpha = factor / (knots[i + r + 1 - d] - knots[i - K + 1 + r]);
      for (int c = 0; c <= r; ++c) a[r][c] = (a[r][c] - a[r - 1][c]) * alpha;
    }
    double* row = table[d];
    for (int r = 0; r < K; ++r) {
      double sum = 0.0;
      for (int c = std::max(d, r); c < K; ++c) sum += row[c] * a[c][r];
      row[r] = sum;
    }
  }
  return 0;
}

}  // namespace

double knotArrayAccess(const void* data, int index) {
  if (data == nullptr) return 0.0;
  return static_cast<const double*>(data)[index];
}

int bsplineBasisFuns(KnotAccessorFn knot, const void* data, int q, int i, int resume, double t, double* N,
                     BasisWork* work) {
  return basisFuns(CallbackKnots{knot, data}, q, i, resume, t, N, work);
}

int bsplineBasisDerivs(KnotAccessorFn knot, const void* data, int k, int i, int nd, double t,
                       double (*table)[kBasisTableSize]) {
  return basisDerivs(CallbackKnots{knot, data}, k, i, nd, t, table, kBasisTableSize);
}

int bsplineBasisDerivsArray(const double* knots, int k, int i, int nd, double t, double (*table)[kBasisTableSize]) {
  if (knots) {
    switch (k) {
      case 2:
        return basisDerivsFixed<2>(knots, i, nd, t, table);
      case 3:
        return basisDerivsFixed<3>(knots, i, nd, t, table);
      case 4:
        return basisDerivsFixed<4>(knots, i, nd, t, table);
      case 5:
        return basisDerivsFixed<5>(knots, i, nd, t, table);
      case 6:
        return basisDerivsFixed<6>(knots, i, nd, t, table);
      default:
        break;
    }
  }
  // Columns from k on are never written: no need to clear them.
  return basisDerivs(ArrayKnots{knots}, k, i, nd, t, table, std::min(std::max(k, 0), kBasisTableSize));
}

}  // namespace kx
