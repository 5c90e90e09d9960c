/*
 * Builds the parameter sequences at which rows or grids of points are interpolated, and the
 * clamped knot vector that repeats their ends. Each builder allocates a new array, fills it
 * cumulatively from 0, optionally normalises it and passes it through a finiteness check, so a
 * division by zero or a NaN yields null. The grid variants build on averageParameterRows and
 * centripetalParameters, and interpolationParameters picks one of them by number.
 */
#include "nurbs/parameterisation.h"

#include <cmath>
#include <cstddef>

#include "geom/alloc_hook.h"

namespace kx {

namespace {

// Not zero-filled: each caller writes every entry.
std::unique_ptr<double[]> newArray(int n) { return tryAllocArray<double>(static_cast<std::size_t>(n)); }

// The sequence, or null when a value is NaN or infinite.
std::unique_ptr<double[]> finiteOrNull(std::unique_ptr<double[]> v, int n) {
  if (!v) return v;
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[static_cast<std::size_t>(i)])) return nullptr;
  return v;
}

// Scales a cumulative sequence by its total, the last value exactly 1.0; null for a zero total.
std::unique_ptr<double[]> normaliseByTotal(std::unique_ptr<double[]> v, int n) {
  // Setting the last value directly keeps rounding from leaving it just below 1.0. The first
  // value, 0 in both callers, is left alone.
  if (n < 2) return v;
  const double total = v[static_cast<std::size_t>(n - 1)];
  if (total == 0.0) return nullptr;
  const double inverse = 1.0 / total;
  for (int i = 1; i < n - 1; ++i) v[static_cast<std::size_t>(i)] *= inverse;
  v[static_cast<std::size_t>(n - 1)] = 1.0;
  return v;
}

// Multiplies every value, the first included, by the inverse of the last.
void scaleByLast(double* v, int n) {
  // No zero check here: a zero last value makes every value infinite or NaN, which finiteOrNull
  // then refuses in both callers.
  if (n < 2) return;
  const double inverse = 1.0 / v[n - 1];
  for (int i = 0; i < n; ++i) v[i] *= inverse;
}

}  // namespace

std::unique_ptr<double[]> uniformParameters(int n, int normalise) {
  if (n < 1) return nullptr;
  std::unique_ptr<double[]> v = newArray(n);
  if (!v) return nullptr;
  if (!normalise || n == 1) {
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
    return v;
  }
  // n = 4 gives 0, 1/3 and 2/3 by accumulation, then exactly 1.0.
  const double step = 1.0 / (n - 1);
  v[0] = 0.0;
  for (int i = 1; i < n - 1; ++i) v[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(i - 1)] + step;
  v[static_cast<std::size_t>(n - 1)] = 1.0;
  return v;
}

std::unique_ptr<double[]> chordLengthParameters(const double* const* coords, int dim, int n, int normalise) {
  if (n < 1) return nullptr;
  std::unique_ptr<double[]> v = newArray(n);
  if (!v) return nullptr;
  v[0] = 0.0;
  // Points (0, 0), (3, 4), (3, 10) give 0, 5, 11, which normalise to 0, 5/11, 1. Points that all
  // coincide give a zero total and therefore null.
  for (int i = 1; i < n; ++i) {
    double sq = 0.0;
    for (int d = 0; d < dim; ++d) {
      const double step = coords[d][i] - coords[d][i - 1];
      sq += step * step;
    }
    v[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(i - 1)] + std::sqrt(sq);
  }
  if (normalise) v = normaliseByTotal(std::move(v), n);
  return finiteOrNull(std::move(v), n);
}

std::unique_ptr<double[]> averageParameterRows(int n, int m, int normalise, const double* const* rows) {
  if (n < 1 || m < 1 || rows == nullptr) return nullptr;
  // Every row is checked before anything is allocated.
  for (int j = 0; j < m; ++j)
    if (rows[j] == nullptr) return nullptr;
  std::unique_ptr<double[]> v = newArray(n);
  if (!v) return nullptr;
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 0; j < m; ++j) sum += rows[j][i];
    v[static_cast<std::size_t>(i)] = sum / m;
  }
  if (normalise) scaleByLast(v.get(), n);
  return finiteOrNull(std::move(v), n);
}

std::unique_ptr<double[]> centripetalParameters(int n, const double* p, int normalise) {
  if (n < 1) return nullptr;
  std::unique_ptr<double[]> v = newArray(n);
  if (!v) return nullptr;
  v[0] = 0.0;
  double step = 0.0;
  // The steps telescope to sqrt(d1 · di): p = {0, 1, 5} gives steps 1 and 2, so the result is {0,
  // 1, 3}. A negative ratio makes sqrt NaN, which is refused as well.
  for (int i = 1; i < n; ++i) {
    const double d = p[i] - p[i - 1];
    // After a zero step the ratio is 0/0 or x/0: the finite check below refuses it.
    step = i == 1 ? d : step * std::sqrt(d / (p[i - 1] - p[i - 2]));
    v[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(i - 1)] + step;
  }
  // Checked first, so normaliseByTotal never sees a non-finite total.
  v = finiteOrNull(std::move(v), n);
  if (v && normalise) v = normaliseByTotal(std::move(v), n);
  return v;
}

std::unique_ptr<double[]> centripetalOfAverage(int n, int m, int normalise, const double* const* rows) {
  std::unique_ptr<double[]> average = averageParameterRows(n, m, 0, rows);
  if (!average) return nullptr;
  return centripetalParameters(n, average.get(), normalise);
}

std::unique_ptr<double[]> averageCentripetalParameters(int n, int m, int normalise, const double* const* rows) {
  if (n < 1 || m < 1 || rows == nullptr) return nullptr;
  std::unique_ptr<double[]> sum = tryAllocArrayZeroed<double>(static_cast<std::size_t>(n));
  if (!sum) return nullptr;
  for (int j = 0; j < m; ++j) {
    if (rows[j] == nullptr) return nullptr;
    // Each row is normalised to end at 1, so every row weighs the same in the average whatever its
    // length.
    std::unique_ptr<double[]> row = centripetalParameters(n, rows[j], 1);
    if (!row) return nullptr;
    for (int i = 0; i < n; ++i) sum[static_cast<std::size_t>(i)] += row[static_cast<std::size_t>(i)];
  }
  for (int i = 0; i < n; ++i) sum[static_cast<std::size_t>(i)] /= m;
  if (normalise) scaleByLast(sum.get(), n);
  return finiteOrNull(std::move(sum), n);
}

std::unique_ptr<double[]> interpolationParameters(int method, int n, int normalise, int m, const double* const* rows) {
  switch (method) {
    case 0:
      return uniformParameters(n, normalise);
    case 1:
      return averageParameterRows(n, m, normalise, rows);
    case 2:
      return centripetalOfAverage(n, m, normalise, rows);
    case 3:
      return averageCentripetalParameters(n, m, normalise, rows);
    default:
      return nullptr;
  }
}

std::unique_ptr<double[]> clampedKnotsFromParameters(int k, int m, const double* t) {
  if (m < 0 || k < 1) return nullptr;
  // The array holds k - 1 + (m + 1) + k - 1 entries, and t must hold m + 1 values. For example, k
  // = 3, m = 2 and t = {0, 0.5, 1} give {0, 0, 0, 0.5, 1, 1, 1}.
  std::unique_ptr<double[]> knots = newArray(2 * k - 1 + m);
  if (!knots) return nullptr;
  std::size_t w = 0;
  for (int i = 0; i < k - 1; ++i) knots[w++] = t[0];
  for (int i = 0; i <= m; ++i) knots[w++] = t[i];
  for (int i = 0; i < k - 1; ++i) knots[w++] = t[m];
  return knots;
}

}  // namespace kx
