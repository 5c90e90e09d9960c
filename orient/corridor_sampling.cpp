/*
 * Fits v inside a corridor of lower and upper limits sampled at the parameters t.
 * corridorSamplingFit sweeps levels across the first and last bands to find the start and end
 * values whose constant run reaches farthest. corridorSamplingWalk then lays straight pieces,
 * aiming each by the steepest slopes of the limits, and rounds the corners between pieces with
 * quadratic Bezier arcs evaluated at the t values. v is written in place even when the walk fails;
 * 400 means corridorContains accepted all of v.
 */
#include "orient/corridor_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

// Levels tried across each end's band: the 19 inner points of 20 equal steps.
constexpr std::int32_t kLevelSteps = 20;
// Samples closer than this in parameter give no slope.
constexpr double kSlopeMinStep = 1e-8;
// Slope caps of the reach search, as those of the hulls.
constexpr double kSlopeCap = 1000.0;
// The walk cannot aim at the end from a parameter this close to it.
constexpr double kEndTooClose = kParamTol;
// Shares of the neighbouring pieces that a rounded corner may take, largest first.
constexpr double kCornerShares[] = {0.5, 0.4, 0.3, 0.2, 0.1};
// A rounding over fewer samples shows no curve.
constexpr std::int32_t kCornerMinSamples = 4;
// Tolerance in x of the Bezier samples, and the shortest bisection interval in u.
constexpr double kBezierTolX = 1e-6;
constexpr double kBezierMinInterval = 1e-9;

// A value equal to a limit counts as outside.
bool strictlyInside(double lo, double up, double y) { return lo < y && y < up; }

}  // namespace

std::int16_t corridorLevelRunForward(const double* lower, const double* upper, std::int32_t n, double y,
                                     std::int32_t& index) {
  // Sample 0 is not tested. Example: y = 0.5 with bands [0,1], [0,1], [0.6,1] gives index 1.
  std::int32_t i = 0;
  while (i + 1 < n && strictlyInside(lower[i + 1], upper[i + 1], y)) ++i;
  index = i;
  return 1;
}

std::int16_t corridorLevelRunBackward(const double* lower, const double* upper, std::int32_t n, double y,
                                      std::int32_t& index) {
  std::int32_t i = n - 1;
  while (i - 1 >= 0 && strictlyInside(lower[i - 1], upper[i - 1], y)) --i;
  index = i;
  return 1;
}

std::int16_t corridorBestStartLevel(const double* t, const double* lower, const double* upper, std::int32_t n,
                                    double& level, double& reach, std::int32_t& index, std::int32_t steps) {
  level = 0.0;
  reach = 0.0;
  index = 0;
  const double lo = lower[0];
  // Example: lower(0) = 0, upper(0) = 2, steps 20 gives levels 0.1 to 1.9 in steps of 0.1.
  const double step = (upper[0] - lo) / steps;
  for (std::int32_t k = 1; k < steps; ++k) {
    const double y = lo + k * step;
    std::int32_t i = 0;
    corridorLevelRunForward(lower, upper, n, y, i);
    // Strict > keeps the lowest of equally good levels; if no run reaches a t above 0, level stays
    // 0.0.
    if (t[i] > reach) {
      level = y;
      reach = t[i];
      index = i;
    }
  }
  return 1;
}

std::int16_t corridorBestEndLevel(const double* t, const double* lower, const double* upper, std::int32_t n,
                                  double& level, double& reach, std::int32_t& index, std::int32_t steps) {
  level = 0.0;
  // A level wins only by running back to a t below the last one; otherwise level stays 0.0.
  reach = t[n - 1];
  index = n - 1;
  const double lo = lower[n - 1];
  const double step = (upper[n - 1] - lo) / steps;
  for (std::int32_t k = 1; k < steps; ++k) {
    const double y = lo + k * step;
    std::int32_t i = n - 1;
    corridorLevelRunBackward(lower, upper, n, y, i);
    if (t[i] < reach) {
      level = y;
      reach = t[i];
      index = i;
    }
  }
  return 1;
}

std::int32_t maxSlopeFrom(const double* t, const double* y, std::int32_t n, std::int32_t k, double y0, double& slope) {
  // Takes slopes from (t(k), y0) to the later samples, skipping those too close in t. at stays k
  // when none qualifies or all slopes fall below -1000. Passing a smaller n limits the search.
  double best = -kSlopeCap;
  std::int32_t at = k;
  for (std::int32_t j = k + 1; j < n; ++j) {
    const double dt = t[j] - t[k];
    if (std::fabs(dt) < kSlopeMinStep) continue;
    const double s = (y[j] - y0) / dt;
    if (s > best) {
      best = s;
      at = j;
    }
  }
  slope = best;
  return at;
}

std::int32_t minSlopeFrom(const double* t, const double* y, std::int32_t n, std::int32_t k, double y0, double& slope) {
  double best = kSlopeCap;
  std::int32_t at = k;
  for (std::int32_t j = k + 1; j < n; ++j) {
    const double dt = t[j] - t[k];
    if (std::fabs(dt) < kSlopeMinStep) continue;
    const double s = (y[j] - y0) / dt;
    if (s < best) {
      best = s;
      at = j;
    }
  }
  slope = best;
  return at;
}

std::int16_t corridorInsideRun(const double* lower, const double* upper, const double* v, std::int32_t m,
                               std::int32_t k, std::int32_t& first, std::int32_t& last) {
  std::int16_t result = 1;
  // If k itself is outside, first = k+1 and last = k-1. With k = 0, as the walk calls it, the
  // result is 1 exactly when all m samples are inside, and last ends the inside run from 0.
  std::int32_t i = k;
  while (i >= 0 && strictlyInside(lower[i], upper[i], v[i])) --i;
  first = i + 1;
  if (i > 0) result = 0;
  i = k;
  while (i < m && strictlyInside(lower[i], upper[i], v[i])) ++i;
  last = i - 1;
  if (i < m) result = 0;
  return result;
}

std::int16_t quadBezierPoint(const ChainPoint& p0, const ChainPoint& p1, const ChainPoint& p2, double u,
                             ChainPoint& out) {
  // Bernstein weights summing to 1: at u = 0.5 they are 0.25, 0.5 and 0.25.
  const double a = (1.0 - u) * (1.0 - u);
  const double b = 2.0 * u * (1.0 - u);
  const double c = u * u;
  out.x = a * p0.x + b * p1.x + c * p2.x;
  out.y = a * p0.y + b * p1.y + c * p2.y;
  return 1;
}

std::int16_t quadBezierAtX(const ChainPoint& p0, const ChainPoint& p1, const ChainPoint& p2, double tol, double x,
                           double& y) {
  ChainPoint pt{};
  // A guess proportional along x; it is exact when p1.x lies midway between the ends, because x(u)
  // is then linear.
  quadBezierPoint(p0, p1, p2, (x - p0.x) / (p2.x - p0.x), pt);
  if (std::fabs(pt.x - x) <= tol) {
    y = pt.y;
    return 1;
  }
  double lo = 0.0;
  double hi = 1.0;
  // Bisection assumes x grows with u. It ends within tol or once the interval drops below 1e-9,
  // keeping the last midpoint's y.
  do {
    quadBezierPoint(p0, p1, p2, (lo + hi) / 2.0, pt);
    if (x > pt.x)
      lo = (lo + hi) / 2.0;
    else
      hi = (lo + hi) / 2.0;
  } while (!(std::fabs(pt.x - x) <= tol) && hi - lo >= kBezierMinInterval);
  y = pt.y;
  return 1;
}

std::int16_t quadBezierSample(const double* x, std::int32_t m, const ChainPoint& p0, const ChainPoint& p1,
                              const ChainPoint& p2, double* y) {
  if (m < 2) return -1;
  y[0] = p0.y;
  y[m - 1] = p2.y;
  for (std::int32_t i = 1; i + 1 < m; ++i) quadBezierAtX(p0, p1, p2, kBezierTolX, x[i], y[i]);
  return 1;
}

std::int16_t corridorRoundCornerOnce(const double* t, const double* lower, const double* upper, double* v,
                                     std::int32_t n, std::int32_t a, std::int32_t b, std::int32_t c, double f,
                                     double* scratch) {
  // The arc's ends sit about a share f of the way from t(b) toward t(a) and toward t(c); ic moves
  // one on unless it is already c.
  const std::int32_t ia = arrayLowerIndex(t, n, f * t[a] + (1.0 - f) * t[b]);
  std::int32_t ic = arrayLowerIndex(t, n, f * t[c] + (1.0 - f) * t[b]);
  if (ic < c) ++ic;
  const std::int32_t len = ic - ia + 1;
  if (len < kCornerMinSamples) return 0;
  const ChainPoint p0{t[ia], v[ia]};
  // The corner is the middle control point, and the arc keeps v(ia) and v(ic) as its ends.
  const ChainPoint p1{t[b], v[b]};
  const ChainPoint p2{t[ic], v[ic]};
  // scratch is offset by ia so its indices match t; v changes only when the arc stays in the
  // corridor.
  quadBezierSample(t + ia, len, p0, p1, p2, scratch + ia);
  if (!corridorContains(lower + ia, upper + ia, scratch + ia, len)) return 0;
  return arrayCopy(scratch + ia, len, v + ia);
}

std::int16_t corridorRoundCorner(const double* t, const double* lower, const double* upper, double* v, std::int32_t n,
                                 std::int32_t a, std::int32_t b, std::int32_t c) {
  if (!(a < b && b < c)) return 0;
  auto scratch = tryAllocArray<double>(static_cast<std::size_t>(n));
  if (!scratch) return 0;
  std::int16_t result = 0;
  // Tries the widest share first and keeps the first that fits; v is untouched if none fits.
  for (const double f : kCornerShares) {
    result = corridorRoundCornerOnce(t, lower, upper, v, n, a, b, c, f, scratch.get());
    if (result) break;
  }
  return result;
}

std::int16_t corridorSamplingWalk(const double* t, const double* lower, const double* upper, double* v, std::int32_t n,
                                  double ys, double ye) {
  std::int32_t c = 0;  // current sample
  std::int32_t p = 0;  // where the previous piece started
  double y = ys;       // value at the current sample
  while (c < n - 1) {
    // No usable slope toward the end from here.
    if (std::fabs(t[n - 1] - t[c]) < kEndTooClose) return 0;

    // The line straight to the end value; done when it (with the last corner rounded) fits.
    const double s = (ye - y) / (t[n - 1] - t[c]);
    const double b = y - s * t[c];
    // Overwrites v from c on; samples before c keep the earlier pieces.
    arrayLinearMap(t + c, n - c, s, b, v + c);
    if (p < c) corridorRoundCorner(t, lower, upper, v, n, p, c, n - 1);
    if (corridorContains(lower, upper, v, n)) return 400;

    // The farthest reach: where the lower limit rises most steeply and the upper falls most steeply.
    double sL = 0.0;
    double sU = 0.0;
    const std::int32_t iL = maxSlopeFrom(t, lower, n, c, y, sL);
    const std::int32_t iU = minSlopeFrom(t, upper, n, c, y, sU);
    // When no later sample gives a slope, both are c, the piece has no length, and the loop breaks
    // below.
    const std::int32_t m = std::min(iL, iU);
    const double dT = t[m] - t[c];
    std::int32_t x = m;
    std::int32_t e = m;
    double target = 0.0;
    if (iL < iU) {
      // The lower limit binds first: aim below the upper limit's steepest fall up to there.
      double sU2 = 0.0;
      const std::int32_t iU2 = minSlopeFrom(t, upper, m + 1, c, y, sU2);
      // A lower limit rising at least as fast as the upper falls squeezes the band, so aim nine
      // tenths of the way up it at iU2. Otherwise aim along a blend weighted to sL (e.g. y = 0, dT
      // = 1, sL = 1, sU2 = 2 gives 1.34), and extend e while the lower limit rises, to n-2 at
      // most.
      if (sL >= sU2) {
        target = 0.9 * upper[iU2] + 0.1 * lower[iU2];
        x = e = iU2;
      } else {
        target = y + dT * (0.66 * sL + 0.34 * sU2);
        while (e + 2 < n && lower[e] < lower[e + 1]) ++e;
      }
    } else if (iU < iL) {
      // The upper limit binds first: aim above the lower limit's steepest rise up to there.
      double sL2 = 0.0;
      const std::int32_t iL2 = maxSlopeFrom(t, lower, m + 1, c, y, sL2);
      if (sL2 >= sU) {
        // Mirror case: aim a fifth of the way up from the lower limit at iL2.
        target = 0.8 * lower[iL2] + 0.2 * upper[iL2];
        x = e = iL2;
      } else {
        const double yb = y + dT * (0.66 * sU + 0.34 * sL2);
        target = yb;
        // The line to ye is taken instead when it runs above yb and below upper(m).
        if (x > c) {
          const double onEndLine = s * t[x] + b;
          if (onEndLine < upper[m] && onEndLine > yb) target = onEndLine;
        }
        while (e + 2 < n && upper[e + 1] < upper[e]) ++e;
      }
    } else {
      // Both limits bind at one sample, so aim at the middle of the band there.
      target = (lower[m] + upper[m]) / 2.0;
    }

    // The piece to the target, carried on to e where it stays inside (or half way there).
    const double s2 = x > c ? (target - y) / (t[x] - t[c]) : 0.0;
    arrayLinearMap(t + c, e - c + 1, s2, y - s2 * t[c], v + c);
    // The piece ends at e if the part past x stays inside, else at the halfway index if that does,
    // else at x.
    if (corridorContains(lower + x, upper + x, v + x, e - x + 1)) {
      x = e;
      target = v[e];
    } else {
      e = (x + e) / 2;
      if (e > x && corridorContains(lower + x, upper + x, v + x, e - x + 1)) {
        x = e;
        target = v[e];
      }
    }
    // No progress: only the final whole-corridor check remains.
    if (x <= c) break;

    // The corner at c can be rounded only once the next piece's end x is known.
    if (p < c) corridorRoundCorner(t, lower, upper, v, n, p, c, x);
    // Only the part that stays strictly inside carries the walk on.
    std::int32_t first = 0;
    std::int32_t last = 0;
    const bool inside = corridorInsideRun(lower + c, upper + c, v + c, x - c + 1, 0, first, last) != 0;
    // Cut back to the last strictly inside sample, whose value carries the walk on.
    if (!inside) x = c + last;
    p = c;
    // Either sample c or the sample after it is not strictly inside, so the walk fails.
    if (x <= c) return 0;
    if (!inside) target = v[x];
    c = x;
    y = target;
  }
  return corridorContains(lower, upper, v, n) ? 400 : 0;
}

std::int16_t corridorSamplingFit(const double* t, const double* lower, const double* upper, double* v, std::int32_t n) {
  if (n < 2) return 0;
  double ys = 0.0;
  double ye = 0.0;
  double reach = 0.0;
  std::int32_t index = 0;
  // Only the levels are used; the second call overwrites reach and index.
  corridorBestStartLevel(t, lower, upper, n, ys, reach, index, kLevelSteps);
  corridorBestEndLevel(t, lower, upper, n, ye, reach, index, kLevelSteps);
  return corridorSamplingWalk(t, lower, upper, v, n, ys, ye);
}

}  // namespace kx
