/*
 * Locates a parameter among sorted knot values and converts between knot parameters and span
 * coordinates, with the derivative of each conversion. A span coordinate is the count of non-empty
 * spans before a point plus the fraction inside its own span. Both converters walk the domain
 * knots p .. n - 1 - p pair by pair and skip pairs of equal knots. The remaining functions step
 * over groups of equal knots, check ordering and list multiplicities, from which the break finder
 * counts indices and then copies them out.
 */
#include "nurbs/knot_vector.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "geom/alloc_hook.h"
#include "geom/vec3.h"

namespace kx {

// The ends are settled first. The search then keeps value[lo] <= x and stops once hi is lo + 1.
// For {0, 0, 1, 2, 3} and x = 1.5, lo goes to 2 and hi to 3, giving 2; x = 1 in {0, 1, 1, 2} gives
// 2, the last of the equal values.
int knotSpanFind(KnotPointerFn value, const void* data, int n, const double* t, int* index) {
  if (n < 1) {
    *index = 0;
    return kKnotNoValues;
  }
  const double x = *t;
  if (doubleBitsEqual(*value(data, n - 1), x)) {
    *index = n - 1;
    return kKnotFound;
  }
  if (*value(data, n - 1) < x) {
    *index = n - 1;
    return kKnotAfterLast;
  }
  if (*value(data, 0) > x) {
    *index = 0;
    return kKnotBeforeFirst;
  }
  // n >= 2 here: with one value, a t bitwise equal to it was found above.
  if (doubleBitsEqual(*value(data, 0), x) && *value(data, 1) > x) {
    *index = 0;
    return kKnotFound;
  }
  int lo = 0, hi = n - 1;
  int mid = (n - 1) >> 1;
  while (mid != lo) {
    if (x >= *value(data, mid))
      lo = mid;
    else
      hi = mid;
    mid = (lo + hi) >> 1;
  }
  *index = lo;
  return kKnotFound;
}

namespace {

// Length of the first non-empty span of the domain, 0 when there is none.
double firstSpanLength(KnotAccessorFn knot, const void* data, int n, int p) {
  const double a = knot(data, p);
  // For p = 2 and knots {0, 0, 0, 0, 1, 2, 2, 2}, knot 4 is the first above knot 2, so the length
  // is 1.
  for (int j = p + 1; j <= n - 1 - p; ++j) {
    const double b = knot(data, j);
    if (b > a) return b - a;
  }
  return 0.0;
}

// Length of the non-empty span that ends at knot index j (knot j is an inner break).
double precedingSpanLength(KnotAccessorFn knot, const void* data, int j) {
  const double end = knot(data, j);
  for (int q = j - 1; q >= 0; --q) {
    const double b = knot(data, q);
    if (b < end) return end - b;
  }
  return 0.0;
}

}  // namespace

// With p = 1 and knots {0, 0, 1, 1, 3, 3}, t = 2 passes [0, 1), skips the empty pair (1, 1) and
// lands in [1, 3): the result is 1 + 1 / 2 = 1.5 with ds/dt 0.5. With preferLower, t = 1 gives 1
// with ds/dt 1, taken from [0, 1).
double knotParamToSpanCoord(KnotAccessorFn knot, const void* data, int n, int p, double t, int preferLower,
                            double* dsdt) {
  const double a = knot(data, p);
  if (!(t > a)) {
    const double length = firstSpanLength(knot, data, n, p);
    *dsdt = length > 0.0 ? 1.0 / length : 0.0;
    return 0.0;
  }
  const double end = knot(data, n - 1 - p);
  // A clamped t fits no half-open span, so the loop runs out and the span count is returned below.
  if (t > end) t = end;
  int c = 0;
  for (int j = p + 1; j <= n - 1 - p; ++j) {
    const double prev = knot(data, j - 1);
    const double next = knot(data, j);
    if (prev <= t && t < next) {
      if (preferLower && c > 0 && t == prev) {
        *dsdt = 1.0 / precedingSpanLength(knot, data, j - 1);
        return c;
      }
      *dsdt = 1.0 / (next - prev);
      return c + (t - prev) / (next - prev);
    }
    if (next != prev) ++c;
  }
  *dsdt = 1.0;
  return c;
}

// c starts at -1 so that the first non-empty span is span 0. For p = 1 and knots {0, 0, 1, 1, 3,
// 3}, s = 1.5 reaches [1, 3) and gives 1 + 2 · 0.5 = 2 with dt/ds 2.
double spanCoordToKnotParam(KnotAccessorFn knot, const void* data, int n, int p, double s, int preferLower,
                            double* dtds) {
  if (s < 0.0) {
    const double length = firstSpanLength(knot, data, n, p);
    if (length > 0.0) {
      *dtds = length;
      return knot(data, p);
    }
  }
  // Past any span count an int can hold (or NaN): the end of the domain below.
  const bool inRange = s >= 0.0 && s < static_cast<double>(std::numeric_limits<int>::max());
  // -2 never equals c, which starts at -1 and only grows.
  const int m = inRange ? static_cast<int>(std::floor(s)) : -2;
  const double f = inRange ? s - m : 0.0;
  int c = -1;
  for (int j = p + 1; inRange && j <= n - 1 - p; ++j) {
    const double prev = knot(data, j - 1);
    const double next = knot(data, j);
    if (next != prev) ++c;
    if (c == m) {
      *dtds = (preferLower && c > 0 && f == 0.0) ? precedingSpanLength(knot, data, j - 1) : next - prev;
      return prev + (next - prev) * f;
    }
  }
  *dtds = 1.0;
  return knot(data, n - 1 - p);
}

// With count 3, s = 3 gives span 2 and fraction 1, and s = 2 with preferLower gives span 1 and
// fraction 1. A NaN s gives span 0 and fraction 0.
void paramToSpan(double s, int count, int preferLower, int* span, double* fraction) {
  int k;
  if (s >= static_cast<double>(count))
    k = count - 1;
  else if (s >= 0.0)
    k = static_cast<int>(std::floor(s));
  else
    k = 0;  // also NaN
  if (k < 0) k = 0;
  double f = s - k;
  if (!(f >= 0.0))
    f = 0.0;
  else if (f > 1.0)
    f = 1.0;
  if (preferLower && f == 0.0 && k > 0) {
    --k;
    f = 1.0;
  }
  *span = k;
  *fraction = f;
}

int surfaceParamToSpans(double* uv, const int* counts, const int* preferLower, int* spans) {
  for (int d = 0; d < 2; ++d) paramToSpan(uv[d], counts[d], preferLower[d], &spans[d], &uv[d]);
  return 0;
}

// For {1, 1, 2, 3, 3, 4} and n = 2, the skip ends at offset 1. Offset 2 then ends the first new
// value, and offset 4, which is returned, ends the second.
int knotStepDistinct(const double* knot, int n) {
  int off = 0;
  if (n >= 0) {
    while (knot[off + 1] == knot[off]) ++off;
    if (n == 0) return off;
    int count = 0;
    for (;;) {
      ++off;
      // Knots run non-decreasing: a drop means the walk left the caller's array.
      assert(knot[off + 1] >= knot[off]);
      if (knot[off + 1] != knot[off] && ++count == n) return off;
    }
  }
  while (knot[off - 1] == knot[off]) --off;
  int count = 0;
  for (;;) {
    --off;
    assert(knot[off - 1] <= knot[off]);
    if (knot[off - 1] != knot[off] && ++count == -n) return off;
  }
}

// k = 3 and {0, 0, 0, 1, 1, 2, 2, 2} give 1, because only the repeat at index 4 lies in k .. n -
// k.
int knotVectorCheck(const double* knots, int n, int k) {
  if (n < 2) return 0;
  int count = 0;
  int run = 1;
  for (int i = 1; i < n; ++i) {
    if (knots[i] < knots[i - 1]) return kKnotVectorInvalid;
    if (knots[i] == knots[i - 1]) {
      if (++run > k) return kKnotVectorInvalid;
      if (i >= k && i <= n - k) ++count;
    } else {
      run = 1;
    }
  }
  return count;
}

// {0, 0, 1, 2, 2, 2} gives {2, 1, 3, 0}.
void knotMultiplicities(const double* knots, int n, int* mult) {
  if (n < 1) {
    mult[0] = 0;
    return;
  }
  int cur = 0;
  mult[0] = 1;
  for (int i = 1; i < n; ++i) {
    if (knots[i] == knots[i - 1])
      ++mult[cur];
    else
      mult[++cur] = 1;
  }
  mult[cur + 1] = 0;
}

// k = 4, c = 2 and multiplicities {4, 1, 2, 4} give breaks {0, 2, 3}. breaks is reset first, so
// every failure leaves it null.
int knotBreakIndices(const double* knots, int n, int k, int c, std::unique_ptr<int[]>* breaks) {
  breaks->reset();
  const int size = n > 0 ? n + 2 : 2;
  std::unique_ptr<int[]> mult = tryAllocArray<int>(static_cast<std::size_t>(size));
  if (!mult) return kKnotNoMemory;
  knotMultiplicities(knots, n, mult.get());
  int count = 0;
  for (int v = 0; mult[v] != 0; ++v)
    if (mult[v] >= k - c) ++count;
  std::unique_ptr<int[]> out = tryAllocArray<int>(static_cast<std::size_t>(count));
  if (!out) return kKnotNoMemory;
  int w = 0;
  for (int v = 0; mult[v] != 0; ++v)
    if (mult[v] >= k - c) out[w++] = v;
  *breaks = std::move(out);
  return count;
}

}  // namespace kx
