#include "freeform/limit_narrowing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "freeform/corridor_geometry.h"
#include "freeform/freeform_debug.h"
#include "freeform/value_fit.h"
#include "geom/alloc_hook.h"
#include "orient/corridor_arrays.h"
#include "orient/corridor_fit_state.h"
#include "orient/corridor_spline.h"

namespace kx {

namespace {

// The shrink of the first fit's corridor: a larger share of a wide corridor (one whose scale reached the
// cap of 10) than of a narrow one.
constexpr double kWideScale = 10.0;
constexpr double kWideShrink = 0.15;
constexpr double kNarrowShrink = 0.1;
// The narrowing keeps at least this from the values to the moved limit.
constexpr double kNarrowMargin = 0.05;
// The second narrowing moves the limits by this share of the first one's offsets.
constexpr double kSecondOffsetShare = 0.1;
// The run tolerance is this share of the smallest width, at most the margin.
constexpr double kRunTolShare = 0.45;
// A run longer than this (in parameter) is shifted at its first sample and then every Mindist.
constexpr double kLongRun = 1.0;
// The steepness of a limit is averaged over at most this many following samples, and not beyond the
// first one this far away in parameter.
constexpr std::int32_t kSteepSteps = 5;
constexpr double kSteepReach = 5.0;
// A limit steeper than this (sine of its slope) is shifted at samples kSteepSpacing apart.
constexpr double kSteepLimit = 0.7;
constexpr double kSteepSpacing = 5.0;
constexpr double kSteepFactor = 2.0;
// Gaps wider than this count as this wide for the offset.
constexpr double kWideGap = 10.0;
constexpr double kSmallestOffset = 0.01;
constexpr double kGapOffsetShare = 0.8;
// The kept value lies this far across the corridor from the limit the values left.
constexpr double kKeptFar = 0.9;
constexpr double kKeptNear = 0.1;
// A limit moved by more than this counts as changed.
constexpr double kChanged = 0.001;
// The fallback's answer to limits that came too close: both pulled towards the window's level.
constexpr double kFallbackPull = 0.75;
// Limits at most this wide get the fallback of the steepness (the width cap).
constexpr double kWidthCap = 10.0;

std::size_t places(std::int32_t n) { return static_cast<std::size_t>(n); }

// The mean sine of the slope of limit T from sample i to the next few samples.
double limitSteepness(const double* T, const double* p, std::int32_t i, std::int32_t n) {
  double sum = 0.0;
  std::int32_t terms = 0;
  bool reached = false;
  for (std::int32_t k = 1; k <= kSteepSteps && i + k <= n - 1; ++k) {
    const double dT = T[i + k] - T[i], dP = p[i + k] - p[i];
    const double len = std::hypot(dT, dP);
    sum += len > 0.0 ? std::fabs(dT) / len : 0.0;
    ++terms;
    if (dP >= kSteepReach) {
      reached = true;
      break;
    }
  }
  // A scan that ran out of samples or steps divides by one more than it summed.
  return sum / (reached ? terms : terms + 1);
}

// The value a side-1 run keeps far from its limit, a side-2 run near the lower one.
double keptValue(double lower, double upper, std::int32_t side) {
  return lower + (side == 1 ? kKeptFar : kKeptNear) * (upper - lower);
}

// Keeps the run's shifted limit from cutting the corridor between shifted samples: the chord from the
// last anchor to a shifted value must stay inside the limit's inward turns.
struct ChordCheck {
  std::int32_t anchor = -1;
  double anchorValue = 0.0;
  double anchorShift = 0.0;
  std::int32_t candidate = -1;
  double candidateValue = 0.0;
  double candidateShift = 0.0;
  // The previous sample's shifted value and shift.
  double prevValue = 0.0;
  double prevShift = 0.0;

  void restartAtPrevious(std::int32_t i) {
    anchor = candidate = i - 1;
    anchorValue = candidateValue = prevValue;
    anchorShift = candidateShift = prevShift;
  }
};

void dumpArray(const char* name, const double* p, const double* v, std::int32_t n, std::int32_t append = 0) {
  char file[64];
  std::snprintf(file, sizeof file, "%s/%s", kFreeFormDumpDir, name);
  fitterDumpHook(file, p, v, n, 0.0, kFreeFormDumpLayer, kFreeFormDumpColour, append);
}

// The length fit's preset start sequence, set for one fit and cleared (with the fit's dump switch) on
// every way out.
class PresetScope {
 public:
  explicit PresetScope(double* sequence) { corridorMinLengthFitSetPreset(sequence); }
  ~PresetScope() {
    corridorMinLengthFitClearPreset();
    corridorFitState().lengthFitDump = 0;
  }
  PresetScope(const PresetScope&) = delete;
  PresetScope& operator=(const PresetScope&) = delete;
};

}  // namespace

bool FreeFormRunList::reserve(std::int32_t n) {
  count = 0;
  if (n < 0) return false;
  const std::int32_t entries = 2 * n;
  if (room >= entries && idx && kind && gap) return true;
  auto i = tryAllocArray<std::int32_t>(places(entries));
  auto k = tryAllocArray<std::int32_t>(places(entries));
  auto g = tryAllocArray<double>(places(entries));
  if (!i || !k || !g) return false;
  idx = std::move(i);
  kind = std::move(k);
  gap = std::move(g);
  room = entries;
  return true;
}

FreeFormRun freeFormRunAt(const FreeFormRunList& list, std::int32_t p) {
  const std::size_t a = places(2 * p), b = a + 1;
  return {list.idx[a], list.idx[b], list.kind[a], list.gap[a]};
}

std::int16_t freeFormNarrowLimits(const double* p, double* lw, double* uw, const double* y, const double* l2,
                                  const double* u2, const double* y2, double* kept, std::int32_t& flag, std::int32_t n,
                                  double winUpper, double winLower, double winLevel, std::int32_t /*winClosing*/,
                                  double margin, double offsetScale, double mindist, FreeFormRunList* runs) {
  if (n < 1) return 1;
  FreeFormRunList own;
  FreeFormRunList& list = runs ? *runs : own;
  auto lo = tryAllocArray<double>(places(n));
  auto uo = tryAllocArray<double>(places(n));
  if (!lo || !uo || !list.reserve(n)) return 0;
  std::copy_n(lw, n, lo.get());
  std::copy_n(uw, n, uo.get());

  double wmin = 0.0, wmax = 0.0, wmean = 0.0;
  corridorWidthStats(lw, uw, n, wmin, wmax, wmean);
  const double tol = std::min(kRunTolShare * wmin, margin);

  const bool firstCall = !(l2 && u2 && y2);
  double unusedMin = 0.0, unusedMax = 0.0, unusedMean = 0.0;
  if (firstCall)
    corridorContactRuns(1, lw, uw, y, n, tol, 0.0, unusedMin, unusedMax, unusedMean, list.idx.get(), list.kind.get(),
                        list.count, list.gap.get());
  else
    corridorContactRuns(0, l2, u2, y2, n, tol, 0.0, unusedMin, unusedMax, unusedMean, list.idx.get(), list.kind.get(),
                        list.count, list.gap.get());

  // A run that starts at the last sample has no end entry: only complete pairs are runs.
  const std::int32_t runCount = list.runs();
  std::int32_t changes = 0;
  double f = kSteepFactor;
  for (std::int32_t r = 0; r < runCount; ++r) {
    const FreeFormRun run = freeFormRunAt(list, r);
    const std::int32_t a = run.first, b = run.last, side = run.side;
    const double g = run.gap;
    const double dir = side == 1 ? 1.0 : -1.0;
    double* T = side == 1 ? lw : uw;
    const bool steepAllowed = g <= kWideGap;

    const std::int32_t from = r == 0 ? 0 : (freeFormRunAt(list, r - 1).last + a) / 2;
    for (std::int32_t i = from; i < a; ++i) kept[i] = keptValue(lw[i], uw[i], side);

    const bool longRun = p[b] - p[a] > kLongRun;
    std::int32_t m = longRun ? a : (a + b) / 2;
    bool steepSet = false;
    double steepStart = 0.0;
    ChordCheck chord;
    for (std::int32_t i = a; i <= b; ++i) {
      f = kSteepFactor;
      const double s = limitSteepness(T, p, i, n);
      const double old = T[i];
      const double near = std::max(g * offsetScale, std::min(kGapOffsetShare * g, kSmallestOffset));
      const double d = steepAllowed ? near : std::max(kWideGap * offsetScale, kSmallestOffset);
      double o = steepAllowed ? g : d;
      const bool steep = steepAllowed && s > kSteepLimit;
      if (steep) {
        if (!steepSet) {
          steepSet = true;
          steepStart = p[i];
        }
        f = 0.0;
        o = near;
      }
      double v = y[i] + dir * d;
      const bool steepShift = steep && p[i] - steepStart > kSteepSpacing;
      if (i == m || steepShift) T[i] = v;
      if (steepShift) steepStart = p[i];
      kept[i] = keptValue(lw[i], uw[i], side);
      const bool tooNarrow = side == 1 ? uw[i] - margin <= lw[i] : uw[i] <= lw[i] + margin;
      if (tooNarrow) {
        v = y[i] + dir * o;
        if (i == m) T[i] = v;
        kept[i] = keptValue(lw[i], uw[i], side);
      }
      const bool changed = std::fabs(old - T[i]) > kChanged;
      if (changed) ++changes;

      const double shift = std::fabs(v - old);
      if (i == a) {
        chord.anchor = chord.candidate = a;
        chord.anchorValue = chord.candidateValue = v;
        chord.anchorShift = chord.candidateShift = shift;
      } else {
        // Where the limit turns inwards it is the place the chord must clear.
        const bool turnsIn = side == 1 ? lw[i - 1] < old : old < uw[i - 1];
        if (turnsIn) {
          chord.candidate = i;
          chord.candidateValue = old;
          chord.candidateShift = shift;
        }
        if (chord.anchor != chord.candidate && chord.candidate != i && chord.anchor != i) {
          const double ta = p[chord.anchor], tc = p[chord.candidate];
          const double atCandidate = chord.anchorValue + (v - chord.anchorValue) * (tc - ta) / (p[i] - ta);
          const double need = 0.5 * std::min({std::fabs(y[i] - T[i]), shift, chord.anchorShift});
          const double inside = dir * (atCandidate - chord.candidateValue);
          if (!(inside >= need)) {
            T[i - 1] = chord.prevValue;
            chord.restartAtPrevious(i);
          }
        }
        if (changed) chord.restartAtPrevious(i);
      }
      chord.prevValue = v;
      chord.prevShift = shift;

      if (i == m && i < b && longRun)
        while (m < b && p[m] - p[i] < mindist) ++m;
    }

    const std::int32_t to = r + 1 < runCount ? (b + freeFormRunAt(list, r + 1).first) / 2 : n;
    for (std::int32_t i = b; i < to; ++i) kept[i] = keptValue(lw[i], uw[i], side);
    flag = 1;
  }

  if (runCount > 0 || changes > 0) {
    // A stretch of shifted samples keeps the shift only at its last sample.
    for (double* T : {lw, uw}) {
      const double* entry = T == lw ? lo.get() : uo.get();
      for (std::int32_t i = 1; i < n; ++i)
        if (T[i] != entry[i] && T[i - 1] != entry[i - 1]) T[i - 1] = entry[i - 1];
    }
  }

  if (firstCall && (runCount == 0 || changes == 0)) {
    const double cap = std::min(wmin, kWidthCap);
    const bool inWindow = y[0] > winLower && y[0] < winUpper && y[n - 1] > winLower && y[n - 1] < winUpper;
    for (std::int32_t i = 0; i < n; ++i) {
      if (runCount > 0) {
        const double sL = limitSteepness(lw, p, i, n);
        const double sU = limitSteepness(uw, p, i, n);
        lw[i] = lo[i] + (f * sL + 1.0) * cap * offsetScale;
        uw[i] = uo[i] - (f * sU + 1.0) * cap * offsetScale;
        if (lw[i] + margin >= uw[i]) {
          uw[i] = (uo[i] + winLevel) * kFallbackPull;
          lw[i] = (lo[i] + winLevel) * kFallbackPull;
        }
      } else if (inWindow) {
        uw[i] = winUpper;
        lw[i] = winLower;
        if (uw[i] - lw[i] < margin) {
          uw[i] += margin;
          lw[i] -= margin;
        }
      }
      kept[i] = (lw[i] + uw[i]) / 2.0;
    }
    flag = 2;
  }
  return 1;
}

std::int16_t freeFormPrepareLimits(FreeLineCorridor& w, std::int32_t firstIndex, std::int32_t lastIndex, double scale,
                                   double mindist, const FreeFormLevelWindows& windows, double offsetScale, double* l1,
                                   double* u1, double* y1, double* lw, double* uw, double* kept, double* spare) {
  if (firstIndex < 0 || lastIndex < firstIndex || lastIndex >= w.count) return 0;
  const std::int32_t s = firstIndex;
  const std::int32_t n = lastIndex - firstIndex + 1;
  const double* p = w.param.get() + s;
  double* out = w.value.get() + s;
  l1 += s;
  u1 += s;
  y1 += s;
  lw += s;
  uw += s;
  kept += s;
  spare += s;
  const bool dumps = freeFormDebugSwitches().stageDumps != 0;

  double delta = 0.0;
  corridorShrink(l1, u1, n, scale == kWideScale ? kWideShrink : kNarrowShrink, delta);
  if (dumps) {
    dumpArray("plower1.bnd", p, l1, n);
    dumpArray("pupper1.bnd", p, u1, n);
    dumpArray("allbnds.bnd", p, l1, n, 1);
    dumpArray("allbnds.bnd", p, u1, n, 1);
  }

  const std::int16_t r1 = freeFormFitValues(p, l1, u1, y1, n, 1);
  if (dumps) dumpArray("pout1.bnd", p, y1, n);

  std::copy_n(l1, n, lw);
  std::copy_n(u1, n, uw);
  std::copy_n(y1, n, kept);

  FreeFormRunList runs;
  std::int32_t flag = 0;
  const double winUpper = windows.upper[0], winLower = windows.lower[0], winLevel = windows.level[0];
  const std::int32_t winClosing = windows.closing[0];
  if (freeFormNarrowLimits(p, lw, uw, y1, nullptr, nullptr, nullptr, kept, flag, n, winUpper, winLower, winLevel,
                           winClosing, kNarrowMargin, offsetScale, mindist, &runs) != 1)
    return 0;
  if (dumps) {
    dumpArray("pout1.bnd", p, y1, n);
    dumpArray("pout_prop.bnd", p, kept, n);
    dumpArray("plower2.bnd", p, lw, n);
    dumpArray("pupper2.bnd", p, uw, n);
    dumpArray("allbnds.bnd", p, lw, n, 1);
    dumpArray("allbnds.bnd", p, uw, n, 1);
  }

  std::int16_t r3 = 0;
  {
    // The narrowing's runs ask the length fit to start from the spare sequence.
    PresetScope preset(flag == 1 ? spare : nullptr);
    r3 = freeFormFitValues(p, lw, uw, out, n, 1);
  }

  if (r1 > 0 && r3 <= 0) return 0;
  if (r1 <= 0 && r3 > 0) return 1;
  if (dumps) {
    dumpArray("pout1.bnd", p, y1, n);
    dumpArray("pout2.bnd", p, out, n);
    dumpArray("allbnds.bnd", p, out, n, 1);
  }
  if (r1 <= 0 && r3 <= 0) return 0;

  // Both fitted: the values found inside the narrowed limits narrow them once more, a tenth as far.
  if (freeFormNarrowLimits(p, lw, uw, out, l1, u1, out, kept, flag, n, winUpper, winLower, winLevel, winClosing,
                           kNarrowMargin, offsetScale * kSecondOffsetShare, mindist, &runs) != 1)
    return 0;
  const std::int16_t r = freeFormFitValues(p, lw, uw, out, n, 1);
  if (dumps) {
    dumpArray("plower2b.bnd", p, lw, n);
    dumpArray("pupper2b.bnd", p, uw, n);
    dumpArray("pout2b.bnd", p, out, n);
    dumpArray("allbnds.bnd", p, out, n, 1);
    dumpArray("allbnds.bnd", p, lw, n, 1);
    dumpArray("allbnds.bnd", p, uw, n, 1);
  }
  return r > 0 ? 1 : 0;
}

}  // namespace kx
