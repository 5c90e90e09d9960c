#include "freeform/end_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "freeform/corridor_geometry.h"
#include "freeform/freeform_debug.h"
#include "freeform/value_fit.h"
#include "geom/alloc_hook.h"
#include "orient/corridor_arrays.h"

namespace kx {

namespace {

// Legs turning by a smaller sine than this leave on neither side.
constexpr double kTurnTol = 0.01;
// An output this close to the provisional values at the end of the blend takes them.
constexpr double kSnap = 0.0001;
// Values this close to a limit run along it.
constexpr double kRunTol = 0.01;
// The moved limit keeps this far inside the end line.
constexpr double kLineClearance = 0.05;
// A sample this close to the run's middle (in parameter) takes the end line.
constexpr double kMidReach = 0.1;

std::size_t places(std::int32_t n) { return static_cast<std::size_t>(n); }

void dumpArray(const FreeLineCorridor& w, const double* v, const char* name) {
  char file[64];
  std::snprintf(file, sizeof file, "%s/%s", kFreeFormDumpDir, name);
  fitterDumpHook(file, w.param.get(), v, w.count, 0.0, kFreeFormDumpLayer, kFreeFormDumpColour);
}

// Whether a and b cross or touch between two neighbouring samples (a0, b0 at the first).
bool crossOrTouch(double a0, double b0, double a1, double b1) {
  return (a0 <= b0 && a1 >= b1) || (a0 >= b0 && a1 <= b1);
}

// The range first .. last of `values` fitted inside (lw, uw), its first value kept. Fewer than three
// samples have nothing to fit.
bool fitRange(const FreeLineCorridor& w, const double* lw, const double* uw, double* values, std::int32_t first,
              std::int32_t last) {
  const std::int32_t m = last - first + 1;
  if (m <= 2) return true;
  return freeFormFitValues(w.param.get() + first, lw + first, uw + first, values + first, m, 1) >= 1;
}

// The value at parameter t of the line from (t0, y0) along dir.
double lineValue(double t0, double y0, const double* dir, double t) {
  const double dt = t - t0;
  return dt == 0.0 ? y0 : y0 + dt * dir[1] / dir[0];
}

struct Stage {
  FreeLineCorridor& w;
  std::int32_t s;
  std::int32_t e;
  const double* l1;
  const double* u1;
  double* lw;
  double* uw;
  FreeFormRuns& runs;
  const double* y1;
  double* y2;
  FreeFormRunList& list;
  bool dumps;

  double* out() const { return w.value.get(); }
  const double* p() const { return w.param.get(); }

  // Lays the line from y along dir from sample `from` towards `to` between the values and the shrunk
  // limit they bend away from (turn < 1: the values below, the shrunk upper limit above), into a copy of
  // the values. The exit sample, or -1 when the walk does not answer 1.
  std::int32_t walkBetween(std::int32_t turn, double y, const double* dir, std::int32_t from, std::int32_t to) {
    auto copy = tryAllocArray<double>(places(w.count));
    if (!copy) return -1;
    std::copy_n(out(), w.count, copy.get());
    const double* lower = turn < 1 ? out() : l1;
    const double* upper = turn < 1 ? u1 : out();
    double hitValue = 0.0;
    std::int32_t hit = 0, side = 0;
    const std::int16_t r = corridorTangentLine(p() + s, lower + s, upper + s, copy.get() + s, 0.0, y, dir, from - s,
                                               to - s, hitValue, hit, side);
    if (dumps) {
      dumpArray(w, copy.get(), "poutcut_inside.bnd");
      dumpArray(w, out(), "pout_inside.bnd");
    }
    return r == 1 ? s + hit : -1;
  }

  // The complete contact runs of the values inside the narrowed limits; false when there is none.
  bool findRuns() {
    const std::int32_t n = e - s + 1;
    if (!list.reserve(n)) return false;
    double wmin = 0.0, wmax = 0.0, wmean = 0.0;
    corridorContactRuns(1, lw + s, uw + s, out() + s, n, kRunTol, 0.0, wmin, wmax, wmean, list.idx.get(),
                        list.kind.get(), list.count, list.gap.get());
    return list.runs() > 0;
  }

  // The narrowed limit on the run's side at k: the end line (kept kLineClearance inside it) or the shrunk
  // limit.
  void setLimit(std::int32_t side, std::int32_t k, bool onLine, double t0, double y0, const double* dir) {
    double* narrowed = side == 1 ? lw : uw;
    const double* shrunk = side == 1 ? l1 : u1;
    narrowed[k] = onLine ? lineValue(t0, y0, dir, p()[k]) + (side == 1 ? -kLineClearance : kLineClearance) : shrunk[k];
  }

  bool fitValues(std::int32_t first) {
    const bool ok = fitRange(w, lw, uw, out(), first, e);
    if (dumps) dumpArray(w, out(), "pout_inside.bnd");
    return ok;
  }

  // Same side at the start: the provisional start is kept up to where it meets the values.
  bool startSameSide() {
    const std::int32_t i0 = runs.i0, i1 = runs.i1;
    if (i1 - i0 + 1 < 2) return false;
    if (!fitRange(w, lw, uw, y2, i0, i1)) return false;
    if (dumps) dumpArray(w, y2, "pouts_outside.bnd");
    double* v = out();
    const std::int32_t bound = i1 - s + 1;
    std::int32_t stop = bound;
    for (std::int32_t k = i0 + 1; k < bound; ++k) {
      const bool meets = crossOrTouch(v[k - 1], y2[k - 1], v[k], y2[k]);
      v[k - 1] = y2[k - 1];
      if (meets) {
        stop = k;
        break;
      }
    }
    if (stop <= e && std::fabs(v[stop] - y2[stop]) < kSnap) v[stop] = y2[stop];
    v[i0] = y2[i0];
    if (dumps) dumpArray(w, v, "pouts_outside_corrected.bnd");
    return true;
  }

  // Opposite sides at the start: the start line is laid again and the narrowed limit near the first run
  // moved onto it.
  bool startOppositeSides(double ys, const double* svec) {
    const double* v = out();
    const double* P = p();
    const std::int16_t t3 = turnSide2D(P[s + 1] - P[s], y1[s + 1] - y1[s], P[s + 1] - P[s], v[s + 1] - v[s], kTurnTol);
    const std::int32_t exit = walkBetween(t3, ys, svec, s, e);
    if (exit < 0) return false;
    runs.i0 = exit;
    if (!findRuns()) return false;
    const FreeFormRun run = freeFormRunAt(list, 0);
    const std::int32_t a = s + run.first, b = s + run.last;
    const double pmid = std::min((P[a] + P[b]) / 2.0, P[runs.i0]);
    bool replaced = false;
    for (std::int32_t k = s; k <= std::min(b, runs.i0); ++k) {
      bool onLine = false;
      if (k >= a && !replaced && (std::fabs(P[k] - pmid) < kMidReach || P[k] > pmid)) onLine = replaced = true;
      setLimit(run.side, k, onLine, P[s], v[s], svec);
    }
    if (dumps) {
      dumpArray(w, lw, "plower_inside.bnd");
      dumpArray(w, uw, "pupper_inside.bnd");
    }
    runs.i0 = std::min(b, runs.i0);
    return fitValues(s);
  }

  // Same side at the end: the provisional end is kept back to where it meets the values.
  bool endSameSide(std::int32_t first) {
    const std::int32_t i1 = runs.i1;
    if (i1 - first + 1 < 2) return false;
    if (!fitRange(w, lw, uw, y2, first, i1)) return false;
    if (dumps) dumpArray(w, y2, "pouts_outside.bnd");
    double* v = out();
    std::int32_t stop = first;
    for (std::int32_t k = i1 - 1; k > first; --k) {
      const bool meets = crossOrTouch(v[k], y2[k], v[k + 1], y2[k + 1]);
      v[k + 1] = y2[k + 1];
      if (meets) {
        stop = k;
        break;
      }
    }
    if (std::fabs(v[stop] - y2[stop]) < kSnap) v[stop] = y2[stop];
    v[i1] = y2[i1];
    if (dumps) dumpArray(w, v, "pouts_outside_corrected.bnd");
    return true;
  }

  bool endOppositeSides(double ye, const double* evec, std::int32_t first) {
    const double* v = out();
    const double* P = p();
    const std::int16_t t3 = static_cast<std::int16_t>(
        -turnSide2D(P[e - 1] - P[e], y1[e - 1] - y1[e], P[e - 1] - P[e], v[e - 1] - v[e], kTurnTol));
    const std::int32_t exit = walkBetween(t3, ye, evec, e, s);
    if (exit < 0) return false;
    runs.i1 = exit;
    if (!findRuns()) return false;
    const FreeFormRun run = freeFormRunAt(list, list.runs() - 1);
    const std::int32_t a = s + run.first, b = s + run.last;
    const double pmid = std::max((P[a] + P[b]) / 2.0, P[runs.i1]);
    bool replaced = false;
    for (std::int32_t k = e; k >= std::max(a, runs.i1); --k) {
      bool onLine = false;
      if (k <= b && !replaced && (std::fabs(P[k] - pmid) < kMidReach || P[k] < pmid)) onLine = replaced = true;
      setLimit(run.side, k, onLine, P[e], v[e], evec);
    }
    if (dumps) {
      dumpArray(w, lw, "plower_inside.bnd");
      dumpArray(w, uw, "pupper_inside.bnd");
    }
    runs.i1 = std::max(a, runs.i1);
    return fitValues(first);
  }
};

}  // namespace

std::int16_t freeFormAlignEndLimits(FreeLineCorridor& w, std::int32_t s, std::int32_t e, double ys, const double* svec,
                                    bool hasStart, double ye, const double* evec, bool hasEnd, const double* l1,
                                    const double* u1, double* lw, double* uw, FreeFormRuns& runs, const double* y1,
                                    double* y2, FreeFormRunList* runList) {
  if (!hasStart && !hasEnd) return 1;
  if (s < 0 || e <= s || e >= w.count || (hasStart && !svec) || (hasEnd && !evec)) return 0;
  FreeFormRunList own;
  Stage st{w, s, e, l1, u1, lw, uw, runs, y1, y2, runList ? *runList : own, freeFormDebugSwitches().stageDumps != 0};
  const double* P = w.param.get();
  const double* v = w.value.get();

  bool sameSideStart = false;
  if (hasStart) {
    const double dp = P[s + 1] - P[s];
    const std::int16_t t1 = turnSide2D(svec[0], svec[1], dp, y1[s + 1] - y1[s], kTurnTol);
    const std::int16_t t2 = turnSide2D(svec[0], svec[1], dp, v[s + 1] - v[s], kTurnTol);
    sameSideStart = t1 * t2 >= 0;
    if (!(sameSideStart ? st.startSameSide() : st.startOppositeSides(ys, svec))) return 0;
  }
  if (hasEnd) {
    const std::int32_t first = sameSideStart ? runs.i0 : s;
    const double dp = P[e - 1] - P[e];
    const std::int16_t t1 = turnSide2D(evec[0], evec[1], dp, y1[e - 1] - y1[e], kTurnTol);
    const std::int16_t t2 = turnSide2D(evec[0], evec[1], dp, v[e - 1] - v[e], kTurnTol);
    if (!(t1 * t2 >= 0 ? st.endSameSide(first) : st.endOppositeSides(ye, evec, first))) return 0;
  }
  return 1;
}

}  // namespace kx
