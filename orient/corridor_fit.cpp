#include "orient/corridor_fit.h"

#include <cstddef>
#include <memory>

#include "geom/alloc_hook.h"
#include "orient/corridor_arrays.h"
#include "orient/corridor_fit_state.h"
#include "orient/corridor_sampling.h"
#include "orient/corridor_spline.h"

namespace kx {

namespace {

// Share of the common open band at which the constant lies, above its lower edge.
constexpr double kConstantShare = 0.3;

// The hull of the lower points (lowerEnv) and of the upper points (upperEnv) read at every sample. False
// when a chain cannot be had or its resampling fails; lowerEnv may then be partly written.
bool limitEnvelopes(const double* t, const ChainPoint* lowerPoints, const ChainPoint* upperPoints, std::int32_t n,
                    double* lowerEnv, double* upperEnv) {
  if (!lowerPoints || !upperPoints) return false;
  std::unique_ptr<ChainPoint[]> above;
  std::unique_ptr<ChainPoint[]> below;
  std::int32_t nAbove = 0;
  std::int32_t nBelow = 0;
  const bool chains =
      pointsUpperHull(lowerPoints, n, above, nAbove) == 1 && pointsLowerHull(upperPoints, n, below, nBelow) == 1;
  if (!chains) return false;
  const bool lowerOk = hullResample(t, n, above.get(), nAbove, lowerEnv) == 1;
  const bool upperOk = hullResample(t, n, below.get(), nBelow, upperEnv) == 1;
  return lowerOk && upperOk;
}

}  // namespace

std::int16_t freeLineFitCorridor(const double* t, const double* lower, const double* upper, double* value,
                                 std::int32_t n, std::int32_t keepStart) {
  const CorridorFitState& state = corridorFitState();
  const bool keep = keepStart != 0;
  if (n < 2) return kCorridorFitFailed;
  const double keptStart = keep ? value[0] : 0.0;

  // A width of exactly 0 is a corridor still.
  double width = 0.0;
  corridorMinWidth(lower, upper, n, width);
  if (width < 0.0) return kCorridorFitCrossing;

  double maxLower = 0.0;
  double minUpper = 0.0;
  arrayArgMax(lower, n, maxLower);
  arrayArgMin(upper, n, minUpper);
  if (minUpper > maxLower && !keep && state.constantFitDisabled == 0) {
    arrayFillBlend(t, n, maxLower, minUpper, kConstantShare, value);
    return kCorridorFitSimple;
  }

  // The limit chains only after the constant: it needs none, and for long corridors fresh memory costs
  // more than the constant. Without memory for a chain the envelopes are skipped; later stages need none.
  std::unique_ptr<ChainPoint[]> lowerPoints;
  std::unique_ptr<ChainPoint[]> upperPoints;
  pointsFromArrays(lowerPoints, n, t, lower);
  pointsFromArrays(upperPoints, n, t, upper);

  // The lower envelope goes straight into value: it is the start of what later stages see.
  auto upperEnv = tryAllocArray<double>(static_cast<std::size_t>(n));
  if (!upperEnv) return kCorridorFitFailed;
  const bool envelopes = limitEnvelopes(t, lowerPoints.get(), upperPoints.get(), n, value, upperEnv.get());
  lowerPoints.reset();
  upperPoints.reset();

  if (envelopes && arrayAllLessEq(value, upperEnv.get(), n)) {
    double narrowest = 0.0;
    const std::int32_t k = corridorMinWidth(value, upperEnv.get(), n, narrowest);
    if (corridorLineFit(t, value, upperEnv.get(), value, n, k) == 1 && corridorEndToEndCheck(t, value, n) == 1 && !keep)
      return kCorridorFitSimple;
  }
  upperEnv.reset();

  value[0] = keep ? keptStart : (lower[0] + upper[0]) / 2.0;
  value[n - 1] = (lower[n - 1] + upper[n - 1]) / 2.0;
  if (n == 2) return kCorridorFitSimple;

  if (corridorSplineStage(t, lower, upper, value, n, keep ? 1 : 0) > 0) return kCorridorFitSpline;
  return corridorSamplingFit(t, lower, upper, value, n) > 0 ? kCorridorFitSampled : kCorridorFitNone;
}

std::int16_t freeLineFit(const double* t, const double* lower, const double* upper, double* value, std::int32_t n,
                         std::int32_t keepStart) {
  if (n < 2) return 0;
  return freeLineFitCorridor(t, lower, upper, value, n, keepStart);
}

}  // namespace kx
