#include "orient/smooth_sequence.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "orient/corridor_numerics.h"

namespace kx {

namespace {

// Parameter steps below this give no slope.
constexpr double kDistinctParams = 1e-12;
constexpr std::int32_t kMaxIterations = 50;
// Share of the step to the nearest bound that an iteration takes.
constexpr double kBoundaryFraction = 0.85;
// Values found outside their band are pulled back in by this share of the band.
constexpr double kPullFraction = 0.1;
// A direction whose entries are all smaller than this has converged.
constexpr double kConverged = kParamTol;
// A step length below this makes no progress.
constexpr double kStalledStep = 0.001;

bool hasTinyStep(const double* t, std::int32_t n) {
  for (std::int32_t i = 1; i < n; ++i)
    if (!(t[i] - t[i - 1] >= kDistinctParams)) return true;
  return false;
}

}  // namespace

std::int32_t smoothPenaltyBand(const double* t, std::int32_t n, double* band) {
  if (n < 3 || hasTinyStep(t, n)) return -1;
  const auto un = static_cast<std::size_t>(n);
  double* d = band;
  double* e = band + un;
  double* f = band + 2 * un;
  // The uniform second-difference pattern first: its ends hold for the places the weights leave alone.
  for (std::int32_t i = 0; i < n; ++i) {
    d[i] = 6.0;
    e[i] = -4.0;
    f[i] = 1.0;
  }
  d[0] = 1.0;
  d[1] = 5.0;
  d[n - 2] = 5.0;
  d[n - 1] = 1.0;
  e[0] = -2.0;
  e[n - 2] = -2.0;

  // w(i) = hmax / h(i); w[0] unused.
  auto w = tryAllocArray<double>(un);
  if (!w) return -1;
  double hmax = 0.0;
  for (std::int32_t i = 1; i < n; ++i) hmax = std::fmax(hmax, t[i] - t[i - 1]);
  w[0] = 0.0;
  for (std::int32_t i = 1; i < n; ++i) w[i] = hmax / (t[i] - t[i - 1]);

  // D^T D in the order the end rows overwrite each other (for n = 3 d(1) is written twice).
  d[0] = w[1] * w[1];
  d[1] = (w[1] + w[2]) * (w[1] + w[2]) + w[2] * w[2];
  for (std::int32_t k = 2; k <= n - 3; ++k) d[k] = 2.0 * ((w[k] + w[k + 1]) * (w[k] + w[k + 1]) - w[k] * w[k + 1]);
  d[n - 2] = w[n - 2] * w[n - 2] + (w[n - 2] + w[n - 1]) * (w[n - 2] + w[n - 1]);
  d[n - 1] = w[n - 1] * w[n - 1];
  e[0] = -(w[1] + w[2]) * w[1];
  for (std::int32_t k = 1; k <= n - 3; ++k) e[k] = -(w[k] + 2.0 * w[k + 1] + w[k + 2]) * w[k + 1];
  e[n - 2] = -(w[n - 2] + w[n - 1]) * w[n - 1];
  e[n - 1] = 0.0;
  for (std::int32_t k = 0; k <= n - 3; ++k) f[k] = w[k + 1] * w[k + 2];

  vecNAddScalar(n, 1.0, d);
  vecNScale(3 * n, 2.0, band);
  return 0;
}

std::int16_t fitSmoothSequence(const double* t, const double* y, const double* dLow, const double* dHigh, double* out,
                               std::int32_t n, std::int32_t* iterations) {
  if (iterations) *iterations = 0;
  if (n < 3 || n > std::numeric_limits<std::int32_t>::max() / 22 || hasTinyStep(t, n)) return -1;
  const auto un = static_cast<std::size_t>(n);
  auto block = tryAllocArray<double>(22 * un);
  if (!block || smoothPenaltyBand(t, n, block.get()) != 0) {
    // Without work memory the start sequence is the answer, judged by the same final check.
    vecNCopy(n, y, out);
    std::int32_t moved = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      const double lo = y[i] - dLow[i], up = y[i] + dHigh[i];
      moved += bandPullInside(1, 0.0, out + i, &lo, &up);
    }
    return moved == 0 ? 1 : 0;
  }
  double* next = block.get();
  auto take = [&](std::size_t places) {
    double* p = next;
    next += places;
    return p;
  };
  double* M = take(3 * un);
  double* N = take(3 * un);
  double* x = take(un);
  double* L = take(un);
  double* U = take(un);
  double* z1 = take(un);
  double* z2 = take(un);
  double* s1 = take(un);
  double* s2 = take(un);
  double* r1 = take(un);
  double* r2 = take(un);
  double* g = take(un);
  double* dx = take(un);
  double* dz1 = take(un);
  double* dz2 = take(un);
  double* w1 = take(un);
  double* w2 = take(un);

  vecNCopy(n, y, x);
  for (std::int32_t i = 0; i < n; ++i) {
    L[i] = y[i] - dLow[i];
    U[i] = y[i] + dHigh[i];
    z1[i] = 1.0;
    z2[i] = 1.0;
  }
  vecNCopy(3 * n, M, N);
  double alpha = 0.5;

  for (std::int32_t iteration = 0; iteration < kMaxIterations; ++iteration) {
    if (iterations) *iterations = iteration + 1;
    if (bandPullInside(n, kPullFraction, x, L, U) != 0) break;
    for (std::int32_t i = 0; i < n; ++i) {
      s1[i] = x[i] - L[i];
      s2[i] = U[i] - x[i];
    }
    if (vecNReciprocal(n, s1, r1) != 0 || vecNReciprocal(n, s2, r2) != 0) break;
    for (std::int32_t i = 0; i < n; ++i) N[i] = r1[i] * z1[i] + M[i] + r2[i] * z2[i];
    // g = M x - 2 x = 2 D^T D x, the gradient of the penalty.
    pentaBandMulVec(n, M, x, g);
    vecNAxpy(n, -2.0, x, g);
    if (pentaBandSolve(n, N, g, dx) != 0) break;
    vecNScale(n, -1.0, dx);
    for (std::int32_t i = 0; i < n; ++i) {
      dz1[i] = -z1[i] * (1.0 + r1[i] * dx[i]);
      dz2[i] = z2[i] * (r2[i] * dx[i] - 1.0);
    }
    double largest = 0.0, smallest = 0.0;
    vecNArgMax(n, dx, largest);
    vecNArgMin(n, dx, smallest);
    if (std::fabs(largest) < kConverged && std::fabs(smallest) < kConverged) break;
    if (boundaryStepLength(n, r1, r2, z1, z2, w1, w2, dx, dz1, dz2, kBoundaryFraction, alpha) < 0) break;
    vecNAxpy(n, alpha, dx, x);
    vecNAxpy(n, alpha, dz1, z1);
    vecNAxpy(n, alpha, dz2, z2);
    if (std::fabs(alpha) < kStalledStep) break;
    bandPullInside(n, 0.0, x, L, U);
  }

  vecNCopy(n, x, out);
  return bandPullInside(n, 0.0, out, L, U) == 0 ? 1 : 0;
}

}  // namespace kx
