#include "freeform/weight_iteration.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "freeform/free_spline.h"
#include "freeform/freeform_debug.h"
#include "freeform/polygon_marks.h"
#include "freeform/polyline_check.h"
#include "geom/alloc_hook.h"
#include "orient/corridor_arrays.h"

namespace kx {

namespace {

// The probe factors: a piece that even 256 (or 1/256) does not bring inside is not helped by raising
// (or lowering) alone.
constexpr double kProbeUp = 256.0;
constexpr double kProbeDown = 1.0 / 256.0;
constexpr double kFirstUp = 2.0;
constexpr double kFirstDown = 0.5;
// Steps after the probe: with the probe at -1, ten trials per piece.
constexpr int kLastStep = 8;
// How many control points a piece reaches back: a cubic's point s - 3 still shapes the curve at s.
constexpr std::int32_t kReachBack = 3;

std::size_t places(std::int32_t n) { return static_cast<std::size_t>(n); }

// One direction of the search: its violation list with the saved copy, its marks with those of the two
// steps before, the marking's own array and the oscillation flag.
struct Direction {
  CorridorViolations list, saved;
  std::int32_t* current;
  std::int32_t* previous;
  std::int32_t* beforePrevious;
  std::int32_t* aux;
  bool oscillating = false;
};

void dumpPolyline(const char* format, std::int32_t piece, std::int32_t step, const double* points, std::int32_t count) {
  try {
    std::vector<double> xs(places(count)), ys(places(count));
    for (std::int32_t k = 0; k < count; ++k) {
      xs[places(k)] = points[3 * places(k)];
      ys[places(k)] = points[3 * places(k) + 1];
    }
    char file[96];
    std::snprintf(file, sizeof file, format, kFreeFormDumpDir, piece, step);
    fitterDumpHook(file, xs.data(), ys.data(), count, 0.0, kFreeFormDumpLayer, kFreeFormDumpColour);
  } catch (const std::bad_alloc&) {
    // A dump that cannot be prepared is skipped.
  }
}

class WeightSearch {
 public:
  WeightSearch(const FreeLineCorridor& corridor, FreeSplineRecord& spline, const double* polygon, double eps,
               std::int32_t* marks)
      : corridor_(corridor), spline_(spline), polygon_(polygon), eps_(eps), size_(spline.count + 1) {
    raise_.current = marks;
    raise_.previous = marks + places(size_);
    raise_.beforePrevious = marks + 2 * places(size_);
    raise_.aux = marks + 3 * places(size_);
    lower_.current = marks + 4 * places(size_);
    lower_.previous = marks + 5 * places(size_);
    lower_.beforePrevious = marks + 6 * places(size_);
    lower_.aux = marks + 7 * places(size_);
  }

  // 1 the piece lies inside (at once or after its trials); 0 outside after the last trial; -1 a
  // linearisation failed.
  int run(std::int32_t piece, std::int32_t s, std::int32_t e, std::int32_t sa, std::int32_t sb) {
    piece_ = piece;
    s_ = s;
    e_ = e;
    sa_ = sa;
    sb_ = sb;
    const int first = check(&raise_.list, "%s/spline_%d_%d.bnd", "%s/app%d__%d_check.bnd", 0);
    if (first < 0) return -1;
    // Both lists start from the same check.
    lower_.list = raise_.list;
    bool inside = first == 1;
    double* w = spline_.weights.get();
    w[e_] = 1.0;
    double up = kProbeUp, down = kProbeDown;
    int mode = 0;  // 0 both directions, 1 lowering only, 2 raising only
    raise_.oscillating = lower_.oscillating = false;

    for (int t = -1; t <= kLastStep && !inside; ++t) {
      if (mode == 0 || mode == 2) {
        const int r = trial(raise_, mode, t, up, true, "%s/SPLINE_%d_%d.bnd", "%s/APP%d_%d_check.bnd");
        if (r < 0) return -1;
        if (r == 1) {
          if (t > -1) return 1;
          // Raising works: search the smallest raising factor from 2 on.
          mode = 2;
          up = kFirstUp;
          down = kFirstDown;
          w[e_] = 1.0;
          raise_.list = raise_.saved;
          continue;
        }
      }
      if (mode == 0 || mode == 1) {
        const int r = trial(lower_, mode, t, down, false, "%s/spline__%d_%d.bnd", "%s/app%d__%d_check.bnd");
        if (r < 0) return -1;
        if (r == 1) {
          if (t > -1) return 1;
          mode = 1;
          up = kFirstUp;
          down = kFirstDown;
          w[e_] = 1.0;
          lower_.list = lower_.saved;
          continue;
        }
      }
      if (t == -1) {
        // Neither probe helped: both directions from the start, factors from 2 and 0.5.
        w[e_] = 1.0;
        raise_.list = raise_.saved;
        lower_.list = lower_.saved;
        up = kFirstUp;
        down = kFirstDown;
      } else {
        up *= 2.0;
        down *= 0.5;
      }
    }
    return inside ? 1 : 0;
  }

 private:
  // Linearises the piece (with the control points it reaches back to) and checks it over its samples,
  // filling list: 1 inside, 0 outside, -1 no polyline.
  int check(CorridorViolations* list, const char* splineDump, const char* checkDump, std::int32_t step) {
    const std::int32_t from = s_ - std::min(s_, kReachBack);
    std::unique_ptr<double[]> points;
    std::int32_t count = 0;
    if (freeSplineLinearizeRange(spline_, eps_, from, e_, points, count) != 1) return -1;
    const bool dumps = freeFormDebugSwitches().iterationDumps != 0;
    char name[96] = "";
    if (dumps) {
      dumpPolyline(splineDump, piece_, step, points.get(), count);
      std::snprintf(name, sizeof name, checkDump, kFreeFormDumpDir, piece_, step);
    }
    return corridorCheckPolyline(corridor_, points.get(), count, sa_, sb_, list, dumps ? name : nullptr);
  }

  // One trial of a direction at step t with the factor (halved when raising, doubled when lowering on an
  // oscillation of the marks): 1 inside, 0 outside, -1 no polyline.
  int trial(Direction& d, int mode, int t, double& factor, bool raising, const char* splineDump,
            const char* checkDump) {
    if (t == -1) d.saved = d.list;
    if (mode == 0) {
      if (d.oscillating) flagArrayMerge(d.previous, d.beforePrevious, size_, d.current);
      if (t > -1) {
        flagArrayCopy(d.previous, d.beforePrevious, size_);
        flagArrayCopy(d.current, d.previous, size_);
      }
      if (!d.oscillating) flagArrayClear(d.current, size_);
      markPolygonRuns(polygon_, s_ + 1, e_, d.list.points.data(), d.list.kinds.data(), d.list.count(), d.current,
                      d.aux);
      d.oscillating =
          flagArrayEqual(d.current, d.beforePrevious, size_) == 1 && flagArrayEqual(d.current, d.previous, size_) == 0;
      // Damped towards 1: the marked set flips between two states.
      if (d.oscillating) factor = raising ? factor * 0.5 : factor * 2.0;
    }
    freeFormPointWeights(polygon_, s_, e_, spline_.weights.get(), factor, d.list.points.data(), d.list.count(),
                         d.current, 0);
    return check(&d.list, splineDump, checkDump, t);
  }

  const FreeLineCorridor& corridor_;
  FreeSplineRecord& spline_;
  const double* polygon_;
  double eps_;
  std::int32_t size_;
  Direction raise_, lower_;
  std::int32_t piece_ = 0, s_ = 0, e_ = 0, sa_ = 0, sb_ = 0;
};

}  // namespace

std::int16_t freeFormWeightIteration(const FreeLineCorridor& corridor, FreeSplineRecord& spline, const double* polygon,
                                     const std::int32_t* vertexIndex, const std::int32_t* sampleIndex,
                                     std::int32_t breakCount, double eps, const double* /*Svec*/, std::int32_t* range) {
  const std::int32_t m = spline.count, n = corridor.count;
  const std::int32_t pairs = std::max(breakCount, 0) / 2;
  if (!spline.weights || !polygon || m < 2 || n < 1 || (pairs > 0 && (!vertexIndex || !sampleIndex))) return 0;
  for (std::int32_t j = 0; j < 2 * pairs; ++j)
    if (vertexIndex[j] < 0 || vertexIndex[j] >= m || sampleIndex[j] < 0 || sampleIndex[j] >= n) return 0;

  std::fill(spline.weights.get(), spline.weights.get() + m, 1.0);
  auto marks = tryAllocArrayZeroed<std::int32_t>(8 * (places(m) + 1));
  if (!marks) return 0;
  try {
    WeightSearch search(corridor, spline, polygon, eps, marks.get());
    for (std::int32_t r = 0; r <= pairs; ++r) {
      const std::int32_t s = r == 0 ? 0 : vertexIndex[2 * (r - 1)];
      const std::int32_t sa = r == 0 ? 0 : sampleIndex[2 * (r - 1)];
      const std::int32_t e = r == pairs ? m - 1 : vertexIndex[2 * r];
      const std::int32_t sb = r == pairs ? n - 1 : sampleIndex[2 * r];
      if (range) {
        range[0] = s - std::min(s, kReachBack);
        range[1] = e;
      }
      if (e < s || sb < sa) return 0;
      if (search.run(r, s, e, sa, sb) != 1) return 0;
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

}  // namespace kx
