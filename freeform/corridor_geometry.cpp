/*
 * Planar helpers for the free-form corridor fitter. They cover turn and line tests, point-line
 * distance, whether a segment fits a corridor, corridor width figures, where a corridor's band
 * closes, and laying a straight line into a corridor. Corridors are caller-owned parallel arrays
 * of parameter, lower and upper limit. No state is shared: each function reads only its arguments
 * and the file's constants.
 */
#include "freeform/corridor_geometry.h"

#include "geom/tolerances.h"

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

// Vectors shorter than this give no direction for the turn test and the point-line distance.
constexpr double kShortVector = 1e-6;
// A tangent direction shorter than this is no direction.
constexpr double kShortDirection = kMinNormalizable;
// A unit direction whose parameter component lies below this is treated as vertical.
constexpr double kVerticalDirection = 1e-7;

}  // namespace

std::int16_t turnSide2D(double ax, double ay, double bx, double by, double tol) {
  const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  if (la < kShortVector || lb < kShortVector) return 0;
  // s is the cross product over both lengths, the sine of the angle from a to b; a = (1, 0), b =
  // (0, 2) gives 2 / 2 = 1, a left turn.
  const double s = (ax * by - bx * ay) / (la * lb);
  if (std::fabs(s) < tol) return 0;
  return s > 0.0 ? 1 : -1;
}

std::int16_t lineIntersect2D(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                             double tol, double& x, double& y) {
  const double det = (x2 - x1) * (y3 - y4) - (x3 - x4) * (y2 - y1);
  // Written negated so that a NaN determinant also answers 0.
  if (!(std::fabs(det) >= tol)) return 0;
  // Cramer's rule gives s, the parameter along P1 -> P2 where the lines meet; the point follows
  // from P1.
  const double s = ((x3 - x1) * (y3 - y4) - (y3 - y1) * (x3 - x4)) / det;
  x = x1 + s * (x2 - x1);
  y = y1 + s * (y2 - y1);
  return 1;
}

double pointLineDistance2D(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double len = std::hypot(dx, dy);
  // A degenerate or NaN length falls back to the distance from B.
  if (!(len > kShortVector)) return std::hypot(px - bx, py - by);
  const double ux = dx / len, uy = dy / len;
  const double qx = px - ax, qy = py - ay;
  const double along = qx * ux + qy * uy;
  // Removing the projection onto the unit direction leaves the perpendicular part, whose length is
  // the distance.
  return std::hypot(qx - along * ux, qy - along * uy);
}

std::int16_t segmentInsideCorridor(double x0, double y0, double x1, double y1, const double* t, const double* lower,
                                   const double* upper, std::int32_t n, double margin) {
  const double dx = x1 - x0;
  for (std::int32_t i = 0; i < n; ++i) {
    // Only samples with x0 <= t <= x1 are tested, so with x0 > x1 none is tested and the answer is
    // 1.
    if (t[i] < x0 || t[i] > x1) continue;
    const double lo = lower[i] + margin, up = upper[i] - margin;
    if (dx == 0.0) {
      // No value to interpolate: the whole vertical segment must fit.
      if (!(lo <= y0 && y0 <= up && lo <= y1 && y1 <= up)) return 0;
      continue;
    }
    const double y = y0 + (y1 - y0) * (t[i] - x0) / dx;
    if (!(lo <= y && y <= up)) return 0;
  }
  return 1;
}

std::int16_t corridorWidthStats(const double* lower, const double* upper, std::int32_t n, double& minWidth,
                                double& maxWidth, double& meanWidth) {
  if (n < 1) return 0;
  // Seeding from sample 0 gives min and max a real width to start from; the loop visits sample 0
  // again without effect.
  double lo = upper[0] - lower[0], hi = lo, sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double w = upper[i] - lower[i];
    lo = std::min(lo, w);
    hi = std::max(hi, w);
    sum += w;
  }
  minWidth = lo;
  maxWidth = hi;
  meanWidth = sum / n;
  return 1;
}

std::int16_t corridorPinchScan(const double*, const double* lower, const double* upper, std::int32_t n,
                               std::int32_t fromEnd, double margin, double& lowMax, double& upMin, double& value,
                               std::int32_t& index) {
  index = -1;
  if (n < 1) return 0;
  const std::int32_t step = fromEnd ? -1 : 1;
  std::int32_t i = fromEnd ? n - 1 : 0;
  lowMax = lower[i] + margin;
  upMin = upper[i] - margin;
  // Sweep steps of the last change of each bound: "earlier" is in the sweep's own order at either end.
  std::int32_t lowStep = 0, upStep = 0;
  // The sweep stops as soon as the band closes, after at most n - 1 steps.
  for (std::int32_t k = 1; k < n && lowMax <= upMin; ++k) {
    i += step;
    if (lower[i] + margin > lowMax) {
      lowMax = lower[i] + margin;
      lowStep = k;
    }
    if (upper[i] - margin < upMin) {
      upMin = upper[i] - margin;
      upStep = k;
    }
    if (lowMax > upMin) {
      index = i;
      // Example: lowMax last rose at step 2 and upMin fell at step 5, closing the band. Then
      // lowStep < upStep and value is lowMax. On equal steps upMin is taken.
      value = lowStep < upStep ? lowMax : upMin;
      return 1;
    }
  }
  return 0;
}

std::int16_t corridorTangentLine(const double* t, const double* lower, const double* upper, double* values,
                                 double margin, double y0, const double* dir, std::int32_t s, std::int32_t e,
                                 double& hitValue, std::int32_t& hitIndex, std::int32_t& side) {
  if (!(lower[s] <= y0 && y0 <= upper[s])) return -1;
  const double len = std::hypot(dir[0], dir[1]);
  if (!(len >= kShortDirection)) return -1;
  const double ux = dir[0] / len, uy = dir[1] / len;
  // A direction pointing back in parameter walks towards lower indices.
  const std::int32_t step = ux < 0.0 ? -1 : 1;

  if (std::fabs(ux) < kVerticalDirection) {
    hitIndex = s;
    if (y0 - lower[s] > margin) {
      hitValue = lower[s] + margin;
      side = 0;
    } else if (upper[s] - y0 > margin) {
      hitValue = upper[s] - margin;
      side = 1;
    } else {
      hitValue = y0;
      side = -1;
    }
    values[s] = hitValue;
    return 1;
  }
  // e must lie ahead of s in the walk's sense, else -1.
  if ((e - s) * step < 0) return -1;

  const double slope = uy / ux;
  // The line is measured from t[s], so it passes through (t[s], y0).
  auto lineAt = [&](std::int32_t j) { return y0 + (t[j] - t[s]) * slope; };
  auto keepsMargin = [&](std::int32_t j) {
    const double y = lineAt(j);
    return side == 0 ? y - lower[j] > margin : upper[j] - y > margin;
  };

  std::int32_t hit = e;
  bool left = false;
  // Sample s itself is never tested; the check at entry already keeps y0 within its limits.
  for (std::int32_t j = s; j != e;) {
    j += step;
    const double y = lineAt(j);
    if (y < lower[j] || y > upper[j]) {
      side = y < lower[j] ? 0 : 1;
      hit = j - step;
      left = true;
      break;
    }
  }

  std::int16_t result = 0;
  if (left) {
    while (!keepsMargin(hit) && hit != s) hit -= step;
    result = keepsMargin(hit) ? 1 : 0;
  }
  hitIndex = hit;
  hitValue = lineAt(hit);
  // Writes from s through hit inclusive. When the line never leaves, hit is e and the whole range
  // is written.
  for (std::int32_t j = s;; j += step) {
    values[j] = lineAt(j);
    if (j == hit) break;
  }
  return result;
}

}  // namespace kx
