#include "orient/angle_intervals.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "geom/tolerances.h"

namespace kx {

namespace {

// Stable insertion of v[from .. count-1] into the sorted v[0 .. from-1]: each element moves down past
// the elements with a strictly greater start. Linear per inserted element.
void insertTail(AngleInterval* v, int from, int count) {
  for (int i = from; i < count; ++i) {
    const AngleInterval x = v[i];
    int j = i;
    while (j > 0 && v[j - 1].start > x.start) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = x;
  }
}

// Bottom-up merge sort of v into scratch and back (stable); for lists whose tail is long.
void mergeSortStable(AngleInterval* v, int n) {
  // A second buffer the size of the list; only reached when a long unsorted tail was appended.
  std::vector<AngleInterval> buffer(static_cast<std::size_t>(n));
  AngleInterval* src = v;
  AngleInterval* dst = buffer.data();
  for (int width = 1; width < n; width *= 2) {
    for (int lo = 0; lo < n; lo += 2 * width) {
      const int mid = lo + width < n ? lo + width : n;
      const int hi = lo + 2 * width < n ? lo + 2 * width : n;
      int i = lo, j = mid, k = lo;
      while (i < mid && j < hi) dst[k++] = src[j].start < src[i].start ? src[j++] : src[i++];
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    std::swap(src, dst);
  }
  if (src != v)
    for (int i = 0; i < n; ++i) v[i] = src[i];
}

}  // namespace

int angleIntervalsMerge(AngleInterval* v, int count) {
  if (count <= 1) return count;
  int sorted = 1;
  while (sorted < count && v[sorted].start >= v[sorted - 1].start) ++sorted;
  if (sorted < count) {
    // A short tail (one triangle's intervals) goes in by insertion; anything longer by a full sort.
    if (count - sorted <= 32)
      insertTail(v, sorted, count);
    else
      mergeSortStable(v, count);
  }
  int out = 0;
  for (int i = 1; i < count; ++i) {
    if (v[i].start <= v[out].end + kAngleTouchTol) {
      if (v[i].end > v[out].end) v[out].end = v[i].end;
    } else {
      v[++out] = v[i];
    }
  }
  return out + 1;
}

int angleIntervalsMergeTail(AngleInterval* v, int merged, int count) {
  if (merged < 1) return angleIntervalsMerge(v, count);
  int firstChanged = merged;
  for (int i = merged; i < count; ++i) {
    const AngleInterval x = v[i];
    // After every entry with an equal start: equal starts keep their order.
    const int p = static_cast<int>(
        std::upper_bound(v, v + i, x.start, [](double s, const AngleInterval& y) { return s < y.start; }) - v);
    for (int j = i; j > p; --j) v[j] = v[j - 1];
    v[p] = x;
    firstChanged = std::min(firstChanged, p);
  }
  int out = std::max(0, firstChanged - 1);
  for (int i = out + 1; i < count; ++i) {
    if (v[i].start <= v[out].end + kAngleTouchTol) {
      if (v[i].end > v[out].end) v[out].end = v[i].end;
    } else {
      v[++out] = v[i];
    }
  }
  return out + 1;
}

int angleGapsClose(AngleInterval* v, int count, double minGap, double overshoot) {
  for (int i = 0; i + 1 < count; ++i)
    if (v[i + 1].start - v[i].end < minGap) v[i].end = v[i + 1].start + overshoot;
  return angleIntervalsMerge(v, count);
}

double angleNormalize(double x, double ref) {
  if (!std::isfinite(x) || !std::isfinite(ref)) return x;
  while (x - ref > kPi) x -= kTwoPi;
  while (x - ref < -kPi) x += kTwoPi;
  return x;
}

int angleIntervalAdd(double a, double b, AngleInterval* out) {
  const double a1 = angleNormalize(a, 0.0);
  const double b1 = angleNormalize(b, a1 + kPi);
  if (b1 > kPi) {
    out[0] = {a1, kPi};
    out[1] = {-kPi, b1 - kTwoPi};
    return 2;
  }
  out[0] = {a1, b1};
  return 1;
}

int solveLinear2(const double a[4], const double b[2], double x[2]) {
  const double det = a[0] * a[3] - a[1] * a[2];
  if (det == 0.0) return 0;
  x[0] = (b[0] * a[3] - a[1] * b[1]) / det;
  x[1] = (a[0] * b[1] - b[0] * a[2]) / det;
  return 1;
}

namespace {

// Pivots on the row with the largest first coefficient, eliminates the first unknown and hands the
// reduced (n-1) system to `reduced`; then back-substitutes. N is 3 or 4.
template <int N, typename Reduced>
int solvePivotReduce(const double* a, const double* b, double* x, Reduced reduced) {
  int p = 0;
  for (int i = 1; i < N; ++i)
    if (std::fabs(a[i * N]) > std::fabs(a[p * N])) p = i;
  const double piv = a[p * N];
  if (piv == 0.0) return 0;
  double ra[(N - 1) * (N - 1)], rb[N - 1], rx[N - 1];
  int r = 0;
  for (int i = 0; i < N; ++i) {
    if (i == p) continue;
    const double f = a[i * N] / piv;
    for (int j = 1; j < N; ++j) ra[r * (N - 1) + j - 1] = a[i * N + j] - f * a[p * N + j];
    rb[r] = b[i] - f * b[p];
    ++r;
  }
  if (!reduced(ra, rb, rx)) return 0;
  double s = b[p];
  for (int j = 1; j < N; ++j) {
    x[j] = rx[j - 1];
    s -= a[p * N + j] * x[j];
  }
  x[0] = s / piv;
  return 1;
}

}  // namespace

int solveLinear3(const double a[9], const double b[3], double x[3]) {
  return solvePivotReduce<3>(a, b, x,
                             [](const double* ra, const double* rb, double* rx) { return solveLinear2(ra, rb, rx); });
}

int solveLinear4(const double a[16], const double b[4], double x[4]) {
  return solvePivotReduce<4>(a, b, x,
                             [](const double* ra, const double* rb, double* rx) { return solveLinear3(ra, rb, rx); });
}

}  // namespace kx
