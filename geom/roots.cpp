#include "geom/roots.h"

#include <cmath>
#include <utility>

#include "geom/tolerances.h"

namespace kx {

namespace {
constexpr double kHalfSqrt3 = 0.8660254037844386;
// Discriminant band treated as zero: a repeated root.
constexpr double kDiscTol = 1e-10;
// Beyond this magnitude an operand or quotient is not formed.
constexpr double kRangeLimit = 1e300;
constexpr int kRangeExp = 300;
// Ranges of at most this many items are finished by insertion sort.
constexpr int kInsertionSpan = 7;

double realCbrt(double x) { return x < 0.0 ? -std::pow(-x, 1.0 / 3.0) : std::pow(x, 1.0 / 3.0); }
}  // namespace

int cubicSolveMonic(double a, double b, double c, double* re, double* im, int* flag) {
  *flag = 0;
  const double shift = a / 3.0;
  const double p = (b - a * a / 3.0) / 3.0;
  const double q = (2.0 * a * a * a / 27.0 - a * b / 3.0 + c) / 2.0;
  const double disc = q * q + p * p * p;
  im[0] = im[1] = im[2] = 0.0;
  if (std::fabs(disc) < kDiscTol) {
    if (q == 0.0) {
      re[0] = re[1] = re[2] = -shift;
      return 1;
    }
    const double w = realCbrt(-q);
    re[0] = 2.0 * w - shift;
    re[1] = re[2] = -w - shift;
    return 2;
  }
  if (disc >= kDiscTol) {
    // One of s - q and -q - s cancels when p is small; take the cube root of the other
    // and get its partner from u * v = -p.
    const double s = std::sqrt(disc);
    double u, v;
    if (q <= 0.0) {
      u = realCbrt(s - q);
      v = -p / u;
    } else {
      v = realCbrt(-q - s);
      u = -p / v;
    }
    re[0] = u + v - shift;
    re[1] = re[2] = -(u + v) / 2.0 - shift;
    im[1] = (u - v) * kHalfSqrt3;
    im[2] = -im[1];
    *flag = 2;
    return 3;
  }
  const double r = std::sqrt(-p * p * p);
  const double c0 = -q / r;
  const double phi = c0 <= -1.0 ? kPi : (c0 >= 1.0 ? 0.0 : std::acos(c0));
  const double m = 2.0 * std::pow(r, 1.0 / 3.0);
  for (int k = 0; k < 3; ++k) re[k] = m * std::cos((phi + 2.0 * kPi * k) / 3.0) - shift;
  return 3;
}

int quadraticSolve(double a, double b, double c, double* re, double* im, int* flag) {
  *flag = 0;
  if (a == 0.0) {
    if (b == 0.0) return 0;
    re[0] = re[1] = -c / b;
    im[0] = im[1] = 0.0;
    return 1;
  }
  im[0] = im[1] = 0.0;
  if (b == 0.0) {
    if (c == 0.0) {
      re[0] = re[1] = 0.0;
      return 1;
    }
    const double r = -c / a;
    if (r >= 0.0) {
      re[0] = std::sqrt(r);
      re[1] = -re[0];
    } else {
      *flag = 2;
      re[0] = re[1] = 0.0;
      im[0] = std::sqrt(-r);
      im[1] = -im[0];
    }
    return 2;
  }
  if (c == 0.0) {
    re[0] = 0.0;
    re[1] = -b / a;
    return 2;
  }
  const double disc = b * b - 4.0 * a * c;
  if (std::fabs(disc) < kDiscTol) {
    re[0] = re[1] = -b / (2.0 * a);
    return 1;
  }
  if (disc < 0.0) {
    *flag = 2;
    re[0] = re[1] = -b / (2.0 * a);
    im[0] = std::sqrt(-disc) / (2.0 * std::fabs(a));
    im[1] = -im[0];
    return 2;
  }
  // The stable form: no cancellation between b and the root of the discriminant.
  const double s = std::sqrt(disc);
  const double q = b > 0.0 ? -(b + s) / 2.0 : -(b - s) / 2.0;
  re[0] = q / a;
  re[1] = c / q;
  return 2;
}

int solveCubic(double a, double b, double c, double d, double* re, double* im, int* flag) {
  if (a == 0.0) return quadraticSolve(b, c, d, re, im, flag);
  if (a != 1.0) {
    b /= a;
    c /= a;
    d /= a;
  }
  return cubicSolveMonic(b, c, d, re, im, flag);
}

double* safeDivide(double num, double den, double* out) {
  // NaN would pass every range test below.
  if (std::isnan(num) || std::isnan(den)) return nullptr;
  if (den == 0.0) return nullptr;
  if (den == 1.0) {
    *out = num;
    return out;
  }
  if (num == 0.0) {
    *out = 0.0;
    return out;
  }
  if (std::fabs(num) > kRangeLimit || std::fabs(den) > kRangeLimit) return nullptr;
  const int eN = static_cast<int>(std::trunc(std::log10(std::fabs(num))));
  const int eD = static_cast<int>(std::trunc(std::log10(std::fabs(den))));
  if (eN - eD > kRangeExp) return nullptr;
  if (eN - eD < -kRangeExp) {
    *out = 0.0;
    return out;
  }
  *out = num / den;
  return out;
}

void quickSortPtrs(void** items, int n, PtrCompare compare) {
  // Two ints per pending range; the larger part is pushed, so depth stays below log2(n).
  int stack[2 * 64];
  int top = 0;
  int lo = 0, hi = n - 1;
  for (;;) {
    if (hi - lo < kInsertionSpan) {
      for (int j = lo + 1; j <= hi; ++j) {
        void* x = items[j];
        int i = j - 1;
        while (i >= lo && compare(&items[i], &x) > 0) {
          items[i + 1] = items[i];
          --i;
        }
        items[i + 1] = x;
      }
      if (top == 0) return;
      hi = stack[--top];
      lo = stack[--top];
      continue;
    }
    const int mid = lo + (hi - lo) / 2;
    std::swap(items[mid], items[lo + 1]);
    if (compare(&items[lo + 1], &items[hi]) > 0) std::swap(items[lo + 1], items[hi]);
    if (compare(&items[lo], &items[hi]) > 0) std::swap(items[lo], items[hi]);
    if (compare(&items[lo + 1], &items[lo]) > 0) std::swap(items[lo + 1], items[lo]);
    int i = lo + 1, j = hi;
    void* x = items[lo];
    // Both scans stay inside the range: a comparator that contradicts itself must not lead
    // them past the ends (for a consistent one the sentinels stop them first).
    for (;;) {
      do ++i;
      while (i < hi && compare(&items[i], &x) < 0);
      do --j;
      while (j > lo && compare(&items[j], &x) > 0);
      if (j < i) break;
      std::swap(items[i], items[j]);
    }
    items[lo] = items[j];
    items[j] = x;
    if (hi - i + 1 >= j - lo) {
      stack[top++] = i;
      stack[top++] = hi;
      hi = j - 1;
    } else {
      stack[top++] = lo;
      stack[top++] = j - 1;
      lo = i;
    }
  }
}

}  // namespace kx
