#include "freeform/polygon_marks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kx {

namespace {

// A contact segment shorter than this keeps its unnormalised direction.
constexpr double kShortContact = 1e-7;
// A control point counts as lying off the contact segment when its sine exceeds this.
constexpr double kSideSine = 0.01;
// Chords shorter than this are measured as this long in the turn ratio.
constexpr double kShortChord = 1e-6;
// A turn height below this counts as this: a straight point has the largest, finite ratio.
constexpr double kFlatTurn = 1e-12;
// Below this largest ratio the polygon has no turn to weight by.
constexpr double kNoTurnRatio = 1e-4;
// The smallest weight handed out by the turn ratio.
constexpr double kMinWeight = 0.001;

const double* vertex(const double* polygon, std::int32_t j) { return polygon + 3 * static_cast<std::ptrdiff_t>(j); }

// (P0 - P1) x (P2 - P1) in the plane.
double turnAt(const double* polygon, std::int32_t j) {
  const double* p0 = vertex(polygon, j - 1);
  const double* p1 = vertex(polygon, j);
  const double* p2 = vertex(polygon, j + 1);
  return (p0[0] - p1[0]) * (p2[1] - p1[1]) - (p0[1] - p1[1]) * (p2[0] - p1[0]);
}

void markPoint(std::int32_t j, std::int32_t* mark, std::int32_t* newMark) {
  if (mark[j] == 0) newMark[j] = 1;
  mark[j] = 1;
}

}  // namespace

std::int32_t markPolygonBetween(const double* polygon, std::int32_t first, std::int32_t last, const double* a,
                                const double* b, std::int32_t side, std::int32_t* mark, std::int32_t* newMark,
                                std::int32_t& next) {
  double ux = b[0] - a[0], uy = b[1] - a[1];
  const double len = std::hypot(ux, uy);
  if (len > kShortContact) {
    ux /= len;
    uy /= len;
  }
  const double nx = side == 1 ? uy : -uy, ny = side == 1 ? -ux : ux;
  auto along = [&](const double* p, const double* q) { return (p[0] - q[0]) * ux + (p[1] - q[1]) * uy; };
  auto offSide = [&](const double* p) {
    const double qx = p[0] - a[0], qy = p[1] - a[1];
    const double dist = std::hypot(qx, qy);
    return dist > 0.0 && (qx * nx + qy * ny) / dist > kSideSine;
  };

  std::int32_t start = first;
  for (std::int32_t j = first; j <= last; ++j) {
    const double* p = vertex(polygon, j);
    if (along(p, a) < 0.0 && along(p, b) < 0.0 && offSide(p)) start = j;
  }
  std::int32_t end = last;
  for (std::int32_t j = start + 1; j < last; ++j) {
    const double* p = vertex(polygon, j);
    if (along(p, a) > 0.0 && along(p, b) > 0.0 && offSide(p)) {
      end = j;
      break;
    }
  }
  next = end;
  if (start == end - 1) {
    markPoint(start, mark, newMark);
    markPoint(end, mark, newMark);
    return 2;
  }
  std::int32_t marked = 0;
  for (std::int32_t j = start + 1; j < end; ++j, ++marked) markPoint(j, mark, newMark);
  return marked;
}

std::int16_t markPolygonRuns(const double* polygon, std::int32_t first, std::int32_t last, const double* segments,
                             const std::int32_t* sides, std::int32_t count, std::int32_t* mark, std::int32_t* newMark) {
  std::int32_t start = first;
  for (std::int32_t p = 0; p < count / 2; ++p) {
    const double* a = segments + 4 * static_cast<std::ptrdiff_t>(p);
    markPolygonBetween(polygon, start, last, a, a + 2, sides[2 * p], mark, newMark, start);
  }
  return 0;
}

std::int16_t freeFormPointWeights(const double* polygon, std::int32_t first, std::int32_t last, double* weights,
                                  double factor, const double* flags, std::int32_t flagCount,
                                  const std::int32_t* selected, std::int32_t mode) {
  for (std::int32_t j = first + 1; j <= last; ++j) weights[j] = 1.0;
  if (last - first < 2) return 0;

  if (mode == 0) {
    const bool useFlags = flags != nullptr && flagCount >= 1;
    for (std::int32_t j = first + 1; j < last; ++j) {
      if (useFlags)
        weights[j] = selected != nullptr && selected[j] != 0 ? factor : 1.0;
      else
        weights[j] = turnAt(polygon, j) < 0.0 ? 1.0 / factor : factor;
    }
    return 0;
  }

  // The chord over the point divided by the point's height above it: large where the polygon runs
  // straight, small at sharp corners. Computed twice rather than stored: no allocation here.
  auto ratioAt = [&](std::int32_t j) {
    const double* p0 = vertex(polygon, j - 1);
    const double* p2 = vertex(polygon, j + 1);
    const double d = std::hypot(p2[0] - p0[0], p2[1] - p0[1]);
    double height = turnAt(polygon, j) / std::max(d, kShortChord);
    if (std::fabs(height) < kFlatTurn) height = std::copysign(kFlatTurn, height);
    return d / height;
  };
  double largest = 0.0;
  for (std::int32_t j = first + 1; j < last; ++j) largest = std::max(largest, std::fabs(ratioAt(j)));
  const double firstRatio = ratioAt(first + 1);
  for (std::int32_t j = first + 1; j < last; ++j) {
    if (largest < kNoTurnRatio) {
      weights[j] = factor >= 1.0 ? 1.0 : factor;
      continue;
    }
    const double r = ratioAt(j);
    double w = std::fabs(r) / largest * factor;
    if (r * firstRatio < 0.0) w = 1.0 / w;
    weights[j] = std::max(w, kMinWeight);
  }
  return 0;
}

int compareDoubles(double a, double b) {
  if (a == b) return 0;
  return a > b ? 1 : -1;
}

void flagArrayClear(std::int32_t* f, std::int32_t n) {
  if (f == nullptr) return;
  std::fill(f, f + std::max(n, 0), 0);
}

std::int16_t flagArrayCopy(const std::int32_t* src, std::int32_t* dst, std::int32_t n) {
  if (src == nullptr || dst == nullptr) return 0;
  std::copy(src, src + std::max(n, 0), dst);
  return 1;
}

std::int16_t flagArrayEqual(const std::int32_t* a, const std::int32_t* b, std::int32_t n) {
  if (a == nullptr || b == nullptr) return 0;
  return std::equal(a, a + std::max(n, 0), b) ? 1 : 0;
}

std::int16_t flagArrayMerge(const std::int32_t* a, const std::int32_t* b, std::int32_t n, std::int32_t* out) {
  if (a == nullptr || b == nullptr || out == nullptr) return 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (a[i] == 0)
      out[i] = b[i];
    else
      out[i] = b[i] == 0 ? a[i] : 1;
  }
  return 1;
}

}  // namespace kx
