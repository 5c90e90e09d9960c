#include "orient/corridor_spline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "orient/corridor_arrays.h"
#include "orient/corridor_bisection.h"
#include "orient/corridor_fit_state.h"
#include "orient/corridor_numerics.h"
#include "orient/smooth_sequence.h"

namespace kx {

namespace {

// Share of the narrowest width (at most 10) that the stage keeps free on each side for the smoothing.
constexpr double kStageMargin = 0.2;
constexpr double kShrinkMinFrac = 0.01;
constexpr double kShrinkMaxFrac = 0.5;
// Widths above this narrow by the same margin: wide corridors keep their room.
constexpr double kShrinkWidthCap = 10.0;

// The scaled parameter axis: the smallest step becomes this, unless it is too small to scale by.
constexpr double kScaledMinStep = 10.0;
constexpr double kSmallestScalableStep = 1e-9;
constexpr double kFallbackScale = 1000.0;
// A segment of squared length below this has no usable direction.
constexpr double kDegenerateSegment = 1e-13;
// Values found outside are pulled in by this share of the band (and the fit has failed).
constexpr double kPullFraction = 0.1;
constexpr double kBoundaryFraction = 0.85;
// dx entries below this in magnitude: converged; a step length below this: stalled.
constexpr double kConverged = kParamTol;
constexpr double kStalledStep = kParamTol;
// Reciprocals of the clamped form never divide by less than this.
constexpr double kTinySlack = 1e-16;
// Centring term: sigma mu = min(kCentringGain mu, kCentringCap) mu.
constexpr double kCentringGain = 20.0;
constexpr double kCentringCap = 0.2;

constexpr const char* kDumpLayer = "KARVELO_FREEQUAP";
constexpr std::int32_t kDumpColour = 1;

std::size_t places(std::int32_t n) { return static_cast<std::size_t>(n); }

// Hands one stage of the fit to the dump hook under "./out/<name>".
void dump(const char* name, const double* x, const double* y, std::int32_t count, std::int32_t mode) {
  char file[64];
  std::snprintf(file, sizeof file, "%s/%s", "./out", name);
  fitterDumpHook(file, x, y, count, 0.0, kDumpLayer, kDumpColour, mode);
}

// y(i) = 1 / x(i), x(i) of magnitude below 1e-16 taken as 1e-16.
void reciprocalClamped(std::int32_t n, const double* x, double* y) {
  for (std::int32_t i = 0; i < n; ++i) y[i] = 1.0 / (std::fabs(x[i]) < kTinySlack ? kTinySlack : x[i]);
}

// z with entries of magnitude below 1e-16 replaced by 1e-16: the step length then divides by the clamped
// multipliers and cannot fail.
void clampMultipliers(std::int32_t n, const double* z, double* out) {
  for (std::int32_t i = 0; i < n; ++i) out[i] = std::fabs(z[i]) < kTinySlack ? kTinySlack : z[i];
}

}  // namespace

std::int16_t corridorShrink(double* lower, double* upper, std::int32_t n, double frac, double& delta) {
  if (!(frac >= kShrinkMinFrac && frac <= kShrinkMaxFrac)) return -1;
  double w = 0.0;
  corridorMinWidth(lower, upper, n, w);
  if (w > kShrinkWidthCap) w = kShrinkWidthCap;
  delta = w * frac;
  vecNAddScalar(n, delta, lower);
  vecNAddScalar(n, -delta, upper);
  return 0;
}

std::int16_t corridorLengthFitJudge(const double* lower, const double* upper, const double* out, std::int32_t n,
                                    std::int16_t keepStart) {
  if (corridorContains(lower, upper, out, n) == 1) return 1;
  const bool keep = keepStart != 0;
  auto fixedEnd = [&](std::int32_t i) { return i == n - 1 || (i == 0 && keep); };
  double aboveRoom = 0.0;
  const std::int32_t iu = corridorMinWidth(out, upper, n, aboveRoom);  // smallest upper - out
  if (aboveRoom < 0.0 && fixedEnd(iu)) return 1;
  double belowRoom = 0.0;
  const std::int32_t il = corridorMinWidth(lower, out, n, belowRoom);  // smallest out - lower
  if (belowRoom >= 0.0) return 0;
  return fixedEnd(il) ? 1 : 0;
}

std::int16_t corridorLengthFitIterate(const double* t, const double* lower, const double* upper, double* y,
                                      std::int32_t n, std::int16_t keepStart, const LengthFitRules& rules,
                                      std::int32_t* iterations) {
  if (iterations) *iterations = 0;
  if (n < 2) return 0;
  const bool dumping = corridorFitState().lengthFitDump != 0;
  const bool centring = corridorFitState().lengthFitCentring != 0;
  const std::int32_t k = keepStart != 0 ? 1 : 0;
  const std::int32_t m = n - 1;   // segments; y(m) is fixed
  const std::int32_t nv = m - k;  // free values y(k) .. y(m-1)
  if (dumping) {
    dump("convergence.bnd", t, y, n - k, 1);
    dump("startbound.bnd", t, y, n - k, 0);
  }
  // Two fixed values and nothing between them: the end rule judges them as they are.
  if (nv < 1) return 1;

  // Work arrays in one block: per segment H, R, c; the Newton band; 15 vectors of the free values.
  const std::size_t um = places(m);
  const std::size_t uv = places(nv);
  auto block = tryAllocArray<double>(3 * um + 3 * uv + 15 * uv);
  if (!block) return 0;
  double* next = block.get();
  auto take = [&](std::size_t count) {
    double* p = next;
    next += count;
    return p;
  };
  double* H = take(um);
  double* R = take(um);
  double* c = take(um);
  double* band = take(3 * uv);
  double* G = take(uv);
  double* dx = take(uv);
  double* dz1 = take(uv);
  double* dz2 = take(uv);
  double* z1 = take(uv);
  double* z2 = take(uv);
  double* s1 = take(uv);
  double* s2 = take(uv);
  double* r1 = take(uv);
  double* r2 = take(uv);
  double* w1 = take(uv);
  double* w2 = take(uv);
  double* zc1 = take(uv);  // clamped multipliers, or the centring's r1 - r2
  double* zc2 = take(uv);
  double* p = take(uv);  // the centring's inverse (r1 - r2)
  std::unique_ptr<double[]> inverse;
  if (centring && nv <= kLengthFitCentringMaxFree) inverse = tryAllocArray<double>(uv * uv);

  // The parameter axis scaled so that its smallest step is 10.
  for (std::int32_t i = 0; i < m; ++i) H[i] = t[i + 1] - t[i];
  double hmin = 0.0;
  arrayArgMin(H, m, hmin);
  const double scale = hmin > kSmallestScalableStep ? kScaledMinStep / hmin : kFallbackScale;
  for (std::int32_t i = 0; i < m; ++i) H[i] = (scale * H[i]) * (scale * H[i]);

  double* yk = y + k;
  const double* lc = lower + k;
  const double* uc = upper + k;
  std::fill_n(z1, nv, 1.0);
  std::fill_n(z2, nv, 1.0);
  double* diag = band;
  double* sub = band + uv;        // sub[j] = a(j, j-1)
  double* super = band + 2 * uv;  // super[j] = a(j, j+1)
  double alpha = 0.5;
  bool failed = false;

  for (std::int32_t it = 0; it < rules.maxIterations; ++it) {
    if (iterations) *iterations = it + 1;
    if (dumping && rules.dumpBeforePull) dump("correct2solutionbound.bnd", t, y, n - k, 0);
    if (corridorPullInside(nv, kPullFraction, yk, z1, z2, lc, uc) != 0) {
      failed = true;
      break;
    }
    if (dumping) dump("correct2solutionbound.bnd", t, y, n - k, 0);

    for (std::int32_t j = 0; j < nv; ++j) {
      s1[j] = yk[j] - lc[j];
      s2[j] = uc[j] - yk[j];
    }
    if (rules.clampedReciprocals) {
      reciprocalClamped(nv, s1, r1);
      reciprocalClamped(nv, s2, r2);
    } else if (vecNReciprocal(nv, s1, r1) != 0 || vecNReciprocal(nv, s2, r2) != 0) {
      break;
    }

    // Per segment: R = 1 / L, c = H / L^3 (the second derivative of L by the segment's rise).
    for (std::int32_t i = 0; i < m; ++i) {
      const double d = y[i] - y[i + 1];
      const double sq = H[i] + d * d;
      if (sq < kDegenerateSegment) {
        failed = true;
        break;
      }
      const double q = 1.0 / sq;
      R[i] = std::sqrt(q);
      c[i] = H[i] * R[i] * q;
    }
    if (failed) break;

    // Newton band: the rows and columns k .. m-1 of the length's tridiagonal Hessian, its diagonal
    // raised by the barrier terms; the gradient of the length by the free values.
    for (std::int32_t j = 0; j < nv; ++j) {
      const std::int32_t i = j + k;
      diag[j] = (i == 0 ? c[0] : c[i - 1] + c[i]) + r1[j] * z1[j] + r2[j] * z2[j];
      sub[j] = j > 0 ? -c[i - 1] : 0.0;
      super[j] = j + 1 < nv ? -c[i] : 0.0;
      G[j] = (y[i] - y[i + 1]) * R[i] + (i > 0 ? (y[i] - y[i - 1]) * R[i - 1] : 0.0);
    }

    if (!centring) {
      if (symTriDiagSolve(nv, band, G, dx) != 0) break;
    } else {
      if (!inverse || triDiagInvert(nv, band, inverse.get()) != 0) break;
      matNMulVec(nv, inverse.get(), G, dx);
    }
    vecNScale(nv, -1.0, dx);

    double sigmaMu = 0.0;
    if (centring) {
      const double mu = (vecNDot(nv, s1, z1) + vecNDot(nv, s2, z2)) / (2.0 * nv);
      sigmaMu = std::min(kCentringGain * mu, kCentringCap) * mu;
      for (std::int32_t j = 0; j < nv; ++j) zc1[j] = r1[j] - r2[j];
      matNMulVec(nv, inverse.get(), zc1, p);
      vecNAxpy(nv, sigmaMu, p, dx);
    }
    for (std::int32_t j = 0; j < nv; ++j) {
      dz1[j] = -z1[j] * (1.0 + r1[j] * dx[j]);
      dz2[j] = z2[j] * (r2[j] * dx[j] - 1.0);
    }
    if (centring) {
      for (std::int32_t j = 0; j < nv; ++j) {
        dz1[j] += sigmaMu * (r1[j] - r1[j] * z1[j] * p[j]);
        dz2[j] += sigmaMu * (r2[j] + r2[j] * z2[j] * p[j]);
      }
    }

    double largest = 0.0;
    double smallest = 0.0;
    arrayArgMax(dx, nv, largest);
    arrayArgMin(dx, nv, smallest);
    if (std::fabs(largest) < kConverged && std::fabs(smallest) < kConverged) break;

    const double* zs1 = z1;
    const double* zs2 = z2;
    if (rules.clampedReciprocals) {
      clampMultipliers(nv, z1, zc1);
      clampMultipliers(nv, z2, zc2);
      zs1 = zc1;
      zs2 = zc2;
    }
    if (boundaryStepLength(nv, r1, r2, zs1, zs2, w1, w2, dx, dz1, dz2, kBoundaryFraction, alpha) < 0) break;
    vecNAxpy(nv, alpha, dx, yk);
    vecNAxpy(nv, alpha, dz1, z1);
    vecNAxpy(nv, alpha, dz2, z2);
    if (dumping) {
      dump("convergence.bnd", t + k, yk, nv, 1);
      dump("convergencelast.bnd", t + k, yk, nv, 0);
    }
    if (std::fabs(alpha) < kStalledStep) break;
  }
  if (dumping) dump("convergenceerg.bnd", t + k, yk, nv, 0);
  return failed ? 0 : 1;
}

std::int16_t corridorMinLengthFit(const double* t, const double* lower, const double* upper, double* out,
                                  std::int32_t n, std::int16_t keepStart, std::int32_t* iterations) {
  if (iterations) *iterations = 0;
  if (n < 2) return 0;
  const CorridorFitState& state = corridorFitState();
  const std::int32_t k = keepStart != 0 ? 1 : 0;

  // The working sequence: the preset one (the caller's, written in place), else a fresh start.
  std::unique_ptr<double[]> own;
  double* y = state.lengthFitPreset;
  if (!y) {
    if (corridorMidlineAlloc(t, lower, upper, own, n) != 1) return 0;
    y = own.get();
    if (state.lengthFitSkipBisection == 0 && corridorBisectionFit(t, lower, upper, y, n, 0) < 1)
      corridorMidline(t, lower, upper, y, n);
  }
  separateCoincidentValues(y, n);
  if (k == 1) y[0] = out[0];
  y[n - 1] = out[n - 1];

  if (corridorLengthFitIterate(t, lower, upper, y, n, keepStart, LengthFitRules{}, iterations) == 0) return 0;
  vecNCopy(n - 1, y + k, out + k);
  return corridorLengthFitJudge(lower, upper, out, n, keepStart);
}

std::int16_t corridorSplineStage(const double* t, const double* lower, const double* upper, double* out, std::int32_t n,
                                 std::int16_t keepStart, CorridorSplineStats* stats) {
  if (stats) *stats = CorridorSplineStats{};
  if (n < 3) return 0;
  const std::size_t un = places(n);
  // Narrowed bounds, then the length fit's values with their band of the margin on both sides.
  auto block = tryAllocArray<double>(2 * un);
  if (!block) return 0;
  double* lo = block.get();
  double* up = lo + un;
  vecNCopy(n, lower, lo);
  vecNCopy(n, upper, up);
  double delta = 0.0;
  corridorShrink(lo, up, n, kStageMargin, delta);
  std::int32_t lengthIterations = 0;
  const std::int16_t r = corridorMinLengthFit(t, lo, up, out, n, keepStart, &lengthIterations);
  if (stats) stats->lengthIterations = lengthIterations;
  if (r < 1) return 0;

  // The copies are no longer needed: their places take the start sequence and the band.
  double* y0 = lo;
  double* margin = up;
  vecNCopy(n, out, y0);
  std::fill_n(margin, n, delta);
  std::int32_t smoothIterations = 0;
  const std::int16_t smoothed = fitSmoothSequence(t, y0, margin, margin, out, n, &smoothIterations);
  if (stats) stats->smoothIterations = smoothIterations;
  return smoothed;
}

}  // namespace kx
