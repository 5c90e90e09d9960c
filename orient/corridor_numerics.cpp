/*
 * Implements the toolkit on caller-owned arrays: allocators reset their output before trying
 * tryAllocArray, so it is null on every failure; loops that do nothing for n < 1; and band
 * solvers. The tridiagonal solvers work in private copies and check each pivot before writing x,
 * so a failure leaves x unchanged. The pentadiagonal factorisation overwrites its arrays, which is
 * why pentaBandSolve hands it a copy. The interior-point pieces combine the reciprocal and capped
 * min/max-product loops.
 */
#include "orient/corridor_numerics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "geom/alloc_hook.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// A pivot or divisor of smaller magnitude makes the elimination meaningless.
constexpr double kTinyPivot = 1e-16;
// Pivots of the pentadiagonal factorisation are judged relative to their row's size.
constexpr double kRelativePivot = 1e-15;
// Caps of the smallest and largest product, so that a step length never comes from an overflow.
constexpr double kProductCap = 1000.0;

std::size_t places(std::int32_t n) { return static_cast<std::size_t>(n); }

}  // namespace

std::int32_t vecNAllocFill(std::int32_t n, std::unique_ptr<double[]>& x, double v) {
  x.reset();
  if (n < 1) return -1;
  x = tryAllocArray<double>(places(n));
  if (!x) return -1;
  std::fill_n(x.get(), n, v);
  return 0;
}

std::int32_t matNAllocIdentity(std::int32_t n, std::unique_ptr<double[]>& a) {
  a.reset();
  if (n < 1) return -1;
  a = tryAllocArray<double>(places(n) * places(n));
  if (!a) return -1;
  matNIdentity(n, a.get());
  return 0;
}

std::int32_t triDiagAllocFill(std::int32_t n, std::unique_ptr<double[]>& band, double a, double b, double c) {
  band.reset();
  if (n < 1) return -1;
  band = tryAllocArray<double>(3 * places(n));
  if (!band) return -1;
  std::fill_n(band.get(), n, a);
  std::fill_n(band.get() + n, n, b);
  std::fill_n(band.get() + 2 * places(n), n, c);
  return 0;
}

void matNIdentity(std::int32_t n, double* a) {
  for (std::int32_t i = 0; i < n; ++i) {
    double* row = a + places(i) * places(n);
    vecZeroN(row, n);
    row[i] = 1.0;
  }
}

void vecNCopy(std::int32_t n, const double* src, double* dst) {
  if (n > 0) std::copy_n(src, n, dst);
}

void vecNScale(std::int32_t n, double a, double* x) {
  if (n > 0) vecScaleN(a, x, x, n);
}

void vecNAddScalar(std::int32_t n, double a, double* x) {
  for (std::int32_t i = 0; i < n; ++i) x[i] += a;
}

void vecNAxpy(std::int32_t n, double a, const double* x, double* y) {
  for (std::int32_t i = 0; i < n; ++i) y[i] += a * x[i];
}

void vecNAddScaledProduct(std::int32_t n, double a, const double* x, const double* y, double* z) {
  for (std::int32_t i = 0; i < n; ++i) z[i] += a * x[i] * y[i];
}

void vecNScaledProduct(std::int32_t n, double a, const double* x, const double* y, double* z) {
  for (std::int32_t i = 0; i < n; ++i) z[i] = a * x[i] * y[i];
}

double vecNDot(std::int32_t n, const double* x, const double* y) { return n > 0 ? vecDotN(x, y, n) : 0.0; }

std::int32_t vecNReciprocal(std::int32_t n, const double* x, double* y) {
  for (std::int32_t i = 0; i < n; ++i) {
    if (std::fabs(x[i]) < kTinyPivot) return -1;
    y[i] = 1.0 / x[i];
  }
  return 0;
}

double vecNMinProduct(std::int32_t n, const double* x, const double* y) {
  // Starting at the cap bounds the result: products {3, -2} give -2, {2000} gives 1000, and n = 0
  // gives 1000.
  double m = kProductCap;
  for (std::int32_t i = 0; i < n; ++i) m = std::min(m, x[i] * y[i]);
  return m;
}

double vecNMaxProduct(std::int32_t n, const double* x, const double* y) {
  double m = -kProductCap;
  for (std::int32_t i = 0; i < n; ++i) m = std::max(m, x[i] * y[i]);
  return m;
}

std::int32_t vecNArgMin(std::int32_t n, const double* x, double& v) {
  if (n < 1) return -1;
  std::int32_t k = 0;
  for (std::int32_t i = 1; i < n; ++i)
    if (x[i] < x[k]) k = i;
  v = x[k];
  return k;
}

std::int32_t vecNArgMax(std::int32_t n, const double* x, double& v) {
  if (n < 1) return -1;
  std::int32_t k = 0;
  for (std::int32_t i = 1; i < n; ++i)
    if (x[i] > x[k]) k = i;
  v = x[k];
  return k;
}

void matNMulVec(std::int32_t n, const double* a, const double* x, double* y) {
  for (std::int32_t i = 0; i < n; ++i) y[i] = vecDotN(a + places(i) * places(n), x, n);
}

void pentaBandMulVec(std::int32_t n, const double* band, const double* x, double* y) {
  const double* d = band;
  const double* e = band + n;
  const double* f = band + 2 * places(n);
  // Only the upper half is stored: a(i,i-1) is read as e(i-1) and a(i,i-2) as f(i-2). The guards
  // never read e(n-1), f(n-2) or f(n-1).
  for (std::int32_t i = 0; i < n; ++i) {
    double s = 0.0;
    if (i >= 2) s += f[i - 2] * x[i - 2];
    if (i >= 1) s += e[i - 1] * x[i - 1];
    s += d[i] * x[i];
    if (i + 1 < n) s += e[i] * x[i + 1];
    if (i + 2 < n) s += f[i] * x[i + 2];
    y[i] = s;
  }
}

std::int32_t triDiagSolve(std::int32_t n, const double* band, const double* b, double* x) {
  if (n < 1) return 0;
  const double* diag = band;
  const double* sub = band + n;
  const double* super = band + 2 * places(n);
  // The copies keep band and b untouched, which lets x alias b.
  auto dw = tryAllocArray<double>(places(n));
  auto rw = tryAllocArray<double>(places(n));
  if (!dw || !rw) return -1;
  std::copy_n(diag, n, dw.get());
  std::copy_n(b, n, rw.get());
  // Elimination without pivoting; sub(0) and super(n-1) are never read. Example: diagonal {2,2},
  // sub(1) = super(0) = 1, b = {3,3} gives m = 0.5, dw(1) = rw(1) = 1.5, x = {1, 1}.
  for (std::int32_t i = 1; i < n; ++i) {
    if (std::fabs(dw[i - 1]) < kTinyPivot) return -1;
    const double m = sub[i] / dw[i - 1];
    dw[i] -= m * super[i - 1];
    rw[i] -= m * rw[i - 1];
  }
  // Every pivot is checked before x is first written.
  if (std::fabs(dw[n - 1]) < kTinyPivot) return -1;
  x[n - 1] = rw[n - 1] / dw[n - 1];
  for (std::int32_t i = n - 2; i >= 0; --i) x[i] = (rw[i] - super[i] * x[i + 1]) / dw[i];
  return 0;
}

std::int32_t triDiagInvert(std::int32_t n, const double* band, double* m) {
  if (n < 1) return 0;
  auto unit = tryAllocArrayZeroed<double>(places(n));
  if (!unit) return -1;
  // Column j of the inverse lands in row j of m, so m holds its transpose. unit is reset after
  // each solve, and a failure leaves the earlier rows written.
  for (std::int32_t j = 0; j < n; ++j) {
    unit[j] = 1.0;
    if (triDiagSolve(n, band, unit.get(), m + places(j) * places(n)) != 0) return -1;
    unit[j] = 0.0;
  }
  return 0;
}

std::int32_t symTriDiagSolve(std::int32_t n, const double* band, const double* b, double* x) {
  if (n < 1) return 0;
  const double* a = band;        // a(i,i)
  const double* sub = band + n;  // sub[i] = a(i,i-1)
  auto d = tryAllocArray<double>(places(n));
  auto l = tryAllocArray<double>(places(n));
  auto y = tryAllocArray<double>(places(n));
  auto z = tryAllocArray<double>(places(n));
  if (!d || !l || !y || !z) return -1;
  // d(i) = a(i,i) - l(i-1) sub(i) and l(i) = sub(i+1)/d(i); the third band block is never read.
  // Example: a = {2,2}, sub(1) = 1 gives d = {2, 1.5} and l(0) = 0.5.
  d[0] = a[0];
  for (std::int32_t i = 0; i < n; ++i) {
    if (i > 0) d[i] = a[i] - l[i - 1] * sub[i];
    if (std::fabs(d[i]) < kTinyPivot) return -1;
    if (i + 1 < n) l[i] = sub[i + 1] / d[i];
  }
  // Solves L y = b, divides by D, then solves L transposed z = y, copying z to x last. With the
  // example above and b = {3,3}: y/D = {1.5, 1}, x = {1, 1}.
  y[0] = b[0];
  for (std::int32_t i = 1; i < n; ++i) y[i] = b[i] - l[i - 1] * y[i - 1];
  for (std::int32_t i = 0; i < n; ++i) y[i] /= d[i];
  z[n - 1] = y[n - 1];
  for (std::int32_t i = n - 2; i >= 0; --i) z[i] = y[i] - l[i] * z[i + 1];
  std::copy_n(z.get(), n, x);
  return 0;
}

std::int32_t pentaBandFactor(std::int32_t n, double* d, double* e, double* f) {
  if (n < 3 || !d || !e || !f) return 1;
  // Zeroed so they add nothing to the row sums; the i+1 < n and i+2 < n guards keep them zero.
  e[n - 1] = 0.0;
  f[n - 2] = 0.0;
  f[n - 1] = 0.0;
  // The entries left of the diagonal, before their places took the multipliers: a(i,i-2), a(i,i-1),
  // and a(i+1,i-1) for the next row.
  double left2 = 0.0, left1 = 0.0, nextLeft2 = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    // left2 and left1 hold the original a(i,i-2) and a(i,i-1), and d(i), e(i), f(i) are not yet
    // overwritten, so rowSum covers the unfactored row.
    const double rowSum = std::fabs(left2) + std::fabs(left1) + std::fabs(d[i]) + std::fabs(e[i]) + std::fabs(f[i]);
    double pivot = d[i];
    if (i == 0) {
      if (rowSum == 0.0) return 3;
      // Compared signed: a negative d(0) fails however large it is.
      if (pivot < kRelativePivot * rowSum) return 2;
    } else {
      if (rowSum == 0.0) return 2;
      // The pivot is d(i) - l(i,i-1)^2 d(i-1) - l(i,i-2)^2 d(i-2), using the stored multipliers.
      // Example: d = {4,4,4}, e = {1,1}, f(0) = 1 gives pivots 4, 3.75, 3.6, with e(0) = f(0) =
      // 0.25 and e(1) = 0.2. A failing return leaves the earlier rows factored in place.
      pivot -= e[i - 1] * e[i - 1] * d[i - 1];
      if (i >= 2) pivot -= f[i - 2] * f[i - 2] * d[i - 2];
      if (std::fabs(pivot) < kRelativePivot * rowSum) return 2;
    }
    const double ei = e[i], fi = f[i];
    d[i] = pivot;
    // ei keeps the original a(i+1,i) because e(i) is overwritten with l(i+1,i) here.
    if (i + 1 < n) e[i] = (i >= 1 ? ei - f[i - 1] * d[i - 1] * e[i - 1] : ei) / pivot;
    if (i + 2 < n) f[i] = fi / pivot;
    left2 = nextLeft2;
    left1 = ei;
    nextLeft2 = fi;
  }
  return 0;
}

std::int32_t pentaBandSubstitute(std::int32_t n, const double* d, const double* e, const double* f, double* b) {
  if (n < 3 || !d || !e || !f || !b) return 1;
  // Forward elimination and division by the pivots in one pass (the elimination needs the values
  // before their division: kept in z1, z2).
  double z2 = 0.0, z1 = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    double z = b[i];
    if (i >= 1) z -= e[i - 1] * z1;
    if (i >= 2) z -= f[i - 2] * z2;
    // This test is absolute, unlike the factorisation's; returning here leaves b partly
    // overwritten.
    if (std::fabs(d[i]) < kRelativePivot) return 2;
    b[i] = z / d[i];
    z2 = z1;
    z1 = z;
  }
  for (std::int32_t i = n - 2; i >= 0; --i) {
    b[i] -= e[i] * b[i + 1];
    if (i + 2 < n) b[i] -= f[i] * b[i + 2];
  }
  return 0;
}

// Mode 2 expects arrays already factored by mode 1, so one factorisation can serve several
// right-hand sides.
std::int32_t pentaBandSolveMode(std::int32_t mode, std::int32_t n, double* d, double* e, double* f, double* b) {
  if (n < 3) return 1;
  switch (mode) {
    case 0: {
      const std::int32_t r = pentaBandFactor(n, d, e, f);
      return r != 0 ? r : pentaBandSubstitute(n, d, e, f, b);
    }
    case 1:
      return pentaBandFactor(n, d, e, f);
    case 2:
      return pentaBandSubstitute(n, d, e, f, b);
    default:
      return 3;
  }
}

std::int32_t pentaBandSolve(std::int32_t n, const double* band, const double* rhs, double* x) {
  if (n < 1) return 1;
  // The solver works in place on x; for n of 1 or 2 the call returns 1 with x already equal to
  // rhs.
  vecNCopy(n, rhs, x);
  auto copy = tryAllocArray<double>(3 * places(n));
  if (!copy) return 1;
  std::copy_n(band, 3 * places(n), copy.get());
  return pentaBandSolveMode(0, n, copy.get(), copy.get() + n, copy.get() + 2 * places(n), x);
}

std::int32_t boundaryStepLength(std::int32_t n, const double* r1, const double* r2, const double* z1, const double* z2,
                                double* w1, double* w2, const double* dx, const double* dz1, const double* dz2,
                                double frac, double& alpha) {
  if (n < 2) return 0;
  if (frac <= 0.1) {
    alpha = 1.0;
    return 0;
  }
  // m: the most negative relative rate of change of a slack or multiplier along the step.
  double m = vecNMinProduct(n, dx, r1);
  m = std::min(m, -vecNMaxProduct(n, dx, r2));
  // w1 := 1/z1 makes dz1 w1 a relative rate; failing here returns -1 with alpha unchanged.
  if (vecNReciprocal(n, z1, w1) != 0) return -1;
  m = std::min(m, vecNMinProduct(n, dz1, w1));
  if (vecNReciprocal(n, z2, w2) != 0) return -1;
  m = std::min(m, vecNMinProduct(n, dz2, w2));
  // This bounds alpha by 2 frac. Example with frac = 0.99: m = -2 gives alpha = 0.495, while m =
  // -0.1 is raised to -0.5, giving min(1, 1.98) = 1.
  m = std::min(m, -0.5);
  alpha = std::min(1.0, -frac / m);
  return 0;
}

std::int32_t bandPullInside(std::int32_t n, double frac, double* x, const double* lower, const double* upper) {
  std::int32_t moved = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    // a + b is the band's width whatever x is. Example: lower 0, upper 10, x 12, frac 0.1 gives a
    // = -2, w = 1, and x becomes 9.
    const double a = upper[i] - x[i];
    const double b = x[i] - lower[i];
    const double w = (a + b) * frac;
    if (a < 0.0) {
      x[i] = upper[i] - w;
      ++moved;
    } else if (b < 0.0) {
      x[i] = lower[i] + w;
      ++moved;
    }
  }
  return moved;
}

std::int32_t corridorPullInside(std::int32_t n, double frac, double* x, double* z1, double* z2, const double* lower,
                                const double* upper) {
  std::int32_t moved = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    // Works one element at a time, so exactly the moved indices get their multipliers reset.
    if (bandPullInside(1, frac, x + i, lower + i, upper + i) != 0) {
      z1[i] = 0.5;
      z2[i] = 0.5;
      ++moved;
    }
  }
  return moved;
}

std::int32_t separateCoincidentValues(double* x, std::int32_t n) {
  std::int32_t changed = 0;
  for (std::int32_t i = 1; i < n; ++i) {
    // Compares with the predecessor after its own possible lowering. Example {1, 1.000005}: the
    // gap 5e-6 is below 1e-5, so x(1) becomes 0.999905.
    if (std::fabs(x[i] - x[i - 1]) < 1e-5) {
      x[i] -= 0.0001;
      changed = 1;
    }
  }
  return changed;
}

}  // namespace kx
