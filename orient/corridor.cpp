#include "orient/corridor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

// How far the fitted curve's ends may lie from the corridor's ends.
constexpr double kMergeEndTol = 0.001;
// Parameter steps below this give no direction to interpolate along.
constexpr double kDistinctParams = 1e-12;

// The five arrays of a corridor, allocated together so that a failure leaves the corridor alone.
struct Arrays {
  std::unique_ptr<double[]> param, lower, upper, value;
  std::unique_ptr<std::int32_t[]> flag;

  bool allocate(std::int32_t places) {
    const auto n = static_cast<std::size_t>(places);
    param = tryAllocArrayZeroed<double>(n);
    if (!param) return false;
    lower = tryAllocArrayZeroed<double>(n);
    if (!lower) return false;
    upper = tryAllocArrayZeroed<double>(n);
    if (!upper) return false;
    value = tryAllocArrayZeroed<double>(n);
    if (!value) return false;
    flag = tryAllocArrayZeroed<std::int32_t>(n);
    return flag != nullptr;
  }

  void copyFrom(const FreeLineCorridor& c, std::int32_t from, std::int32_t to, std::int32_t places) {
    std::copy_n(c.param.get() + from, places, param.get() + to);
    std::copy_n(c.lower.get() + from, places, lower.get() + to);
    std::copy_n(c.upper.get() + from, places, upper.get() + to);
    std::copy_n(c.value.get() + from, places, value.get() + to);
    std::copy_n(c.flag.get() + from, places, flag.get() + to);
  }

  void swapInto(FreeLineCorridor& c) {
    std::swap(c.param, param);
    std::swap(c.lower, lower);
    std::swap(c.upper, upper);
    std::swap(c.value, value);
    std::swap(c.flag, flag);
  }
};

// Resizes every array to `places` (>= count), keeping the first `keep` places.
bool resizeArrays(FreeLineCorridor& c, std::int32_t places, std::int32_t keep) {
  Arrays fresh;
  if (!fresh.allocate(places)) return false;
  fresh.copyFrom(c, 0, 0, std::min(keep, places));
  fresh.swapInto(c);
  c.capacity = places;
  return true;
}

// Value at parameter t on the line through (t0, v0) and (t1, v1); coincident points give v1.
double lineValue(double t0, double v0, double t1, double v1, double t) {
  const double dT = t1 - t0;
  if (std::fabs(dT) < kDistinctParams) return v1;
  return v0 + (t - t0) * (v1 - v0) / dT;
}

// The sample list a merge builds before it replaces the corridor's content.
struct MergeList {
  Arrays a;
  std::int32_t count = 0;

  void append(double t, double lo, double up, double v, std::int32_t f) {
    a.param[count] = t;
    a.lower[count] = lo;
    a.upper[count] = up;
    a.value[count] = v;
    a.flag[count] = f;
    ++count;
  }
  double lastParam() const { return a.param[count - 1]; }
};

}  // namespace

FreeLineCorridor* freeLineCorridorCreate(std::int32_t n) {
  if (n < 0 || n > std::numeric_limits<std::int32_t>::max() / 4) return nullptr;
  FreeLineCorridor* c = tryNew<FreeLineCorridor>();
  if (!c) return nullptr;
  Arrays arrays;
  if (!arrays.allocate(4 * n)) {
    delete c;
    return nullptr;
  }
  arrays.swapInto(*c);
  c->capacity = 4 * n;
  c->count = n;
  c->eps = 0.05;
  c->inserted = 0;
  return c;
}

void freeLineCorridorFree(FreeLineCorridor* corridor) { delete corridor; }

void freeLineCorridorScale(FreeLineCorridor* corridor, double factor) {
  if (!corridor) return;
  for (std::int32_t i = 0; i < corridor->count; ++i) {
    corridor->lower[i] *= factor;
    corridor->upper[i] *= factor;
    corridor->value[i] *= factor;
  }
}

int freeLineCorridorReserve(FreeLineCorridor* corridor, std::int32_t m) {
  if (!corridor) return -1;
  if (m < corridor->capacity) return 1;
  return resizeArrays(*corridor, m, corridor->capacity) ? 1 : -1;
}

int freeLineCorridorInsert(FreeLineCorridor* corridor, double t, double v) {
  // With no sample there is no neighbour to take limits from.
  if (!corridor || corridor->count < 1) return -1;
  FreeLineCorridor& c = *corridor;
  const std::int32_t n = c.count;
  if (n >= c.capacity) {
    // Growth by half; a tiny capacity still gains one place.
    if (n == std::numeric_limits<std::int32_t>::max()) return -1;
    const double half = std::min(1.5 * c.capacity, static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    const std::int32_t grown = std::max(static_cast<std::int32_t>(half), n + 1);
    if (!resizeArrays(c, grown, n)) return -1;
  }
  std::int32_t p = n;
  while (p > 0 && !(c.param[p - 1] < t - kParamTol)) --p;
  std::copy_backward(c.param.get() + p, c.param.get() + n, c.param.get() + n + 1);
  std::copy_backward(c.lower.get() + p, c.lower.get() + n, c.lower.get() + n + 1);
  std::copy_backward(c.upper.get() + p, c.upper.get() + n, c.upper.get() + n + 1);
  std::copy_backward(c.value.get() + p, c.value.get() + n, c.value.get() + n + 1);
  std::copy_backward(c.flag.get() + p, c.flag.get() + n, c.flag.get() + n + 1);
  c.param[p] = t;
  c.value[p] = v;
  c.flag[p] = 1;
  if (p == 0) {
    c.lower[p] = c.lower[1];
    c.upper[p] = c.upper[1];
  } else if (p == n) {
    c.lower[p] = c.lower[p - 1];
    c.upper[p] = c.upper[p - 1];
  } else {
    // param[p-1] < t - 1e-5 <= param[p+1]: the step is positive.
    const double w = (t - c.param[p - 1]) / (c.param[p + 1] - c.param[p - 1]);
    c.lower[p] = (1.0 - w) * c.lower[p - 1] + w * c.lower[p + 1];
    c.upper[p] = (1.0 - w) * c.upper[p - 1] + w * c.upper[p + 1];
  }
  ++c.inserted;
  ++c.count;
  return 1;
}

int freeLineCorridorMerge(FreeLineCorridor* corridor, std::int32_t start, const CorridorFitPoint* points,
                          std::int32_t m) {
  if (!corridor) return -1;
  if (m <= 0) return 1;
  if (!points) return -1;
  FreeLineCorridor& c = *corridor;
  const std::int32_t n = c.count;
  if (n < 1 || start < 0 || start >= n) return -1;
  const CorridorFitPoint* P = points;
  if (!(std::fabs(P[0].param - c.param[0]) <= kMergeEndTol) ||
      !(std::fabs(P[m - 1].param - c.param[n - 1]) <= kMergeEndTol))
    return -1;

  // Every corridor sample is appended at most once and every point after the first at most once.
  const std::int64_t most = static_cast<std::int64_t>(n) + m - 1;
  if (most > std::numeric_limits<std::int32_t>::max()) return -1;
  MergeList list;
  if (!list.a.allocate(static_cast<std::int32_t>(most))) return -1;
  list.append(c.param[0], c.lower[0], c.upper[0], P[0].value, c.flag[0]);

  std::int32_t j = 1, i = 1;
  if (start != 0)
    while (j < m && P[j].param < c.param[start]) ++j;
  while (j < m && i < n) {
    const std::int32_t iBefore = i, jBefore = j;
    // Corridor samples up to the point take their values off the line through the two points.
    while (i < n && c.param[i] <= P[j].param) {
      list.append(c.param[i], c.lower[i], c.upper[i],
                  lineValue(P[j - 1].param, P[j - 1].value, P[j].param, P[j].value, c.param[i]), c.flag[i]);
      ++i;
    }
    // Points up to the next sample become samples when they lie far enough past the last one. The last
    // point is the curve's end at the last sample: it never replaces the caller's own.
    bool appended = false;
    while (j < m - 1 && i < n && c.param[i] >= P[j].param) {
      if (P[j].param - list.lastParam() > c.eps) {
        const double w = lineValue(c.param[i - 1], 0.0, c.param[i], 1.0, P[j].param);
        list.append(P[j].param, (1.0 - w) * c.lower[i - 1] + w * c.lower[i],
                    (1.0 - w) * c.upper[i - 1] + w * c.upper[i], P[j].value, 1);
        appended = true;
      }
      ++j;
    }
    // A point just short of the next sample is moved onto it rather than kept beside it.
    if (appended && j < m && c.param[i] - list.lastParam() < c.eps) {
      const std::int32_t k = list.count - 1;
      list.a.param[k] = c.param[i];
      list.a.lower[k] = c.lower[i];
      list.a.upper[k] = c.upper[i];
      list.a.flag[k] = c.flag[i];
      list.a.value[k] = lineValue(P[j - 1].param, P[j - 1].value, P[j].param, P[j].value, c.param[i]);
      ++i;
    }
    if (i == iBefore && j == jBefore) break;  // past the last point, or a NaN parameter: no order to follow
  }
  // The samples the points do not reach (the last point lies up to the end tolerance short of the end).
  for (; i < n; ++i) {
    const double v =
        m > 1 ? lineValue(P[m - 2].param, P[m - 2].value, P[m - 1].param, P[m - 1].value, c.param[i]) : P[0].value;
    list.append(c.param[i], c.lower[i], c.upper[i], v, c.flag[i]);
  }

  const std::int32_t k = list.count;
  if (k > c.capacity) {
    if (!resizeArrays(c, k, 0)) return -1;
  }
  std::int32_t flags = 0;
  for (std::int32_t q = 0; q < k; ++q) flags += list.a.flag[q];
  std::copy_n(list.a.param.get(), k, c.param.get());
  std::copy_n(list.a.lower.get(), k, c.lower.get());
  std::copy_n(list.a.upper.get(), k, c.upper.get());
  std::copy_n(list.a.value.get(), k, c.value.get());
  std::copy_n(list.a.flag.get(), k, c.flag.get());
  c.count = k;
  c.inserted = flags;
  return 1;
}

}  // namespace kx
