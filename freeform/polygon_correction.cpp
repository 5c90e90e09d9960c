#include "freeform/polygon_correction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "freeform/corridor_geometry.h"
#include "freeform/free_spline.h"
#include "freeform/freeform_debug.h"
#include "freeform/polygon_marks.h"
#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "orient/corridor_arrays.h"

namespace kx {

namespace {

// Two end legs count as parallel below this determinant.
constexpr double kParallelLegs = 1e-6;
// How far an intersection must stay inside the start leg's span, and inside the end leg's span from its
// inner end and from the last vertex.
constexpr double kStartMargin = kParamTol;
constexpr double kEndInnerMargin = kParamTol;
constexpr double kEndOuterMargin = 1e-6;
// A break this close above a vertex's or sample's parameter still maps to it (the merge into the
// corridor keeps samples 1e-6 apart).
constexpr double kBreakMatch = 1e-6;

std::size_t places(std::int32_t n) { return static_cast<std::size_t>(n); }

struct Point2 {
  double x, y;
};

// A growable copy of the polygon with room for `extra` more vertices, handed back to the caller's
// arrays (and its knots rebuilt) only when complete.
class WorkPolygon {
 public:
  bool init(const double* p, std::int32_t count, std::int32_t extra) {
    data_ = tryAllocArray<double>(3 * (places(count) + places(extra)));
    if (!data_) return false;
    std::copy(p, p + 3 * places(count), data_.get());
    count_ = count;
    return true;
  }
  std::int32_t count() const { return count_; }
  Point2 at(std::int32_t j) const { return {data_[3 * places(j)], data_[3 * places(j) + 1]}; }
  void set(std::int32_t j, Point2 v) {
    data_[3 * places(j)] = v.x;
    data_[3 * places(j) + 1] = v.y;
    data_[3 * places(j) + 2] = 0.0;
  }
  // Puts v at index j; the vertices from j on move up. The room was reserved by init.
  void insert(std::int32_t j, Point2 v) {
    double* d = data_.get();
    std::copy_backward(d + 3 * places(j), d + 3 * places(count_), d + 3 * places(count_ + 1));
    ++count_;
    set(j, v);
  }
  const double* data() const { return data_.get(); }

  // The polygon and its knots go to the caller: 1; 0 when the knots cannot be allocated (caller's
  // arrays unchanged).
  bool commit(std::unique_ptr<double[]>& polygon, std::int32_t& count, std::unique_ptr<double[]>& knots,
              std::int32_t& knotCount) {
    auto exact = tryAllocArray<double>(3 * places(count_));
    auto newKnots = tryAllocArray<double>(places(count_) + 4);
    if (!exact || !newKnots) return false;
    std::copy(data_.get(), data_.get() + 3 * places(count_), exact.get());
    std::int32_t made = 0;
    freeSplineKnotsByLegs(exact.get(), count_, newKnots.get(), made, 0);
    polygon = std::move(exact);
    count = count_;
    knots = std::move(newKnots);
    knotCount = made;
    return true;
  }

 private:
  std::unique_ptr<double[]> data_;
  std::int32_t count_ = 0;
};

Point2 midpoint(Point2 a, Point2 b) { return {0.5 * (a.x + b.x), 0.5 * (a.y + b.y)}; }

void replaceBreaks(double* breaks, std::int32_t breakCount, double from, double to, bool firstOnly) {
  for (std::int32_t i = 0; i < breakCount; ++i) {
    if (breaks[i] != from) continue;
    breaks[i] = to;
    if (firstOnly) return;
  }
}

void dumpPolygon(const double* polygon, std::int32_t count) {
  if (freeFormDebugSwitches().stageDumps == 0) return;
  auto xs = tryAllocArray<double>(places(count));
  auto ys = tryAllocArray<double>(places(count));
  if (!xs || !ys) return;  // a dump is not worth failing the correction for
  for (std::int32_t k = 0; k < count; ++k) {
    xs[places(k)] = polygon[3 * places(k)];
    ys[places(k)] = polygon[3 * places(k) + 1];
  }
  char file[64];
  std::snprintf(file, sizeof file, "%s/splineall.bnd", kFreeFormDumpDir);
  fitterDumpHook(file, xs.get(), ys.get(), count, 0.0, kFreeFormDumpLayer, kFreeFormDumpColour, 1);
  std::snprintf(file, sizeof file, "%s/ctrlout_corrected.bnd", kFreeFormDumpDir);
  fitterDumpHook(file, xs.get(), ys.get(), count, 0.0, kFreeFormDumpLayer, kFreeFormDumpColour);
}

// One end of the polygon, seen from that end: vertex(0) is the end vertex, vertex(k) the k-th inwards.
struct EndView {
  WorkPolygon& poly;
  bool atStart;
  std::int32_t index(std::int32_t k) const { return atStart ? k : poly.count() - 1 - k; }
  Point2 vertex(std::int32_t k) const { return poly.at(index(k)); }
  void set(std::int32_t k, Point2 v) { poly.set(index(k), v); }
};

// The correction of one end leg; sample is the corridor sample that vertex 1 should lie on, and the
// sample next inwards (sample +- 1) the one of vertex 2. false when the corridor cannot take a sample.
bool correctEnd(FreeLineCorridor& corridor, WorkPolygon& poly, bool atStart, std::int32_t sample, double* breaks,
                std::int32_t breakCount) {
  EndView end{poly, atStart};
  const std::int32_t inner = atStart ? sample + 1 : sample - 1;
  const bool onSamples = poly.count() >= 5 && inner >= 0 && inner < corridor.count &&
                         end.vertex(1).x == corridor.param[places(sample)] &&
                         end.vertex(2).x == corridor.param[places(inner)];
  if (onSamples) {
    const Point2 w0 = end.vertex(0), w1 = end.vertex(1), w2 = end.vertex(2), w3 = end.vertex(3);
    Point2 x{};
    const bool crossing = lineIntersect2D(w0.x, w0.y, w1.x, w1.y, w2.x, w2.y, w3.x, w3.y, kParallelLegs, x.x, x.y) == 1;
    // X beyond vertex 1 (seen from the end) lies between the two samples and becomes one; else it
    // takes the place of vertex 1's sample, which must not pass the sample outside it: the later steps
    // read the samples in ascending order.
    const bool beyond = atStart ? w1.x < x.x : w1.x > x.x;
    const std::int32_t outer = atStart ? sample - 1 : sample + 1;
    const bool keepsOrder = beyond || outer < 0 || outer >= corridor.count ||
                            (atStart ? corridor.param[places(outer)] < x.x : x.x < corridor.param[places(outer)]);
    const bool usable = crossing && keepsOrder &&
                        (atStart ? w0.x + kStartMargin < x.x && x.x < w2.x - kStartMargin
                                 : w2.x + kEndInnerMargin < x.x && x.x < w0.x - kEndOuterMargin);
    if (usable) {
      replaceBreaks(breaks, breakCount, w2.x, x.x, true);
      end.set(2, x);
      if (beyond) {
        if (freeLineCorridorInsert(&corridor, x.x, x.y) != 1) return false;
      } else {
        replaceBreaks(breaks, breakCount, w1.x, x.x, false);
        corridor.param[places(sample)] = x.x;
        corridor.value[places(sample)] = x.y;
      }
      const Point2 mid = midpoint(w0, x);
      end.set(1, mid);
      return freeLineCorridorInsert(&corridor, mid.x, mid.y) == 1;
    }
  }
  const Point2 mid = midpoint(end.vertex(0), end.vertex(1));
  poly.insert(atStart ? 1 : poly.count() - 1, mid);
  return freeLineCorridorInsert(&corridor, mid.x, mid.y) == 1;
}

// Index of each break in the ascending array xs (stride apart): see freeFormRefineBends.
void mapBreaks(const double* breaks, std::int32_t breakCount, const double* xs, std::size_t stride, std::int32_t n,
               std::int32_t* out) {
  std::int32_t j = 0;
  for (std::int32_t i = 0; i < breakCount; ++i) {
    if (i > 0 && breaks[i] == breaks[i - 1]) j = std::max(j - 1, 0);
    while (j < n - 1 && xs[stride * places(j)] < breaks[i] - kBreakMatch) ++j;
    out[i] = std::min(j, n - 1);
    ++j;
  }
}

// |a x b| of the unit vectors along a and b; 0 when either has no length.
double bendSine(Point2 a, Point2 b) {
  const double la = std::hypot(a.x, a.y), lb = std::hypot(b.x, b.y);
  if (!(la > 0.0) || !(lb > 0.0)) return 0.0;
  return std::fabs(a.x * b.y - a.y * b.x) / (la * lb);
}

Point2 minus(Point2 a, Point2 b) { return {a.x - b.x, a.y - b.y}; }

double lineValue(Point2 a, Point2 b, double x) { return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x); }

}  // namespace

std::int16_t freeFormCorrectEnds(FreeLineCorridor* corridor, const double* /*Svec*/, std::int32_t hasStart,
                                 const double* /*Evec*/, std::int32_t hasEnd, std::int32_t /*firstIndex*/,
                                 std::int32_t /*lastIndex*/, const std::int32_t (&freeRange)[2],
                                 std::unique_ptr<double[]>& polygon, std::int32_t& count,
                                 std::unique_ptr<double[]>& knots, std::int32_t& knotCount, double* breaks,
                                 std::int32_t& breakCount, std::int32_t& changed) {
  if (!corridor || !polygon || count < 2 || (breakCount > 0 && !breaks)) return 0;
  if (!hasStart && !hasEnd) return 1;
  const std::int32_t i0 = freeRange[0], i1 = freeRange[1];
  if ((hasStart && (i0 < 0 || i0 >= corridor->count)) || (hasEnd && (i1 < 0 || i1 >= corridor->count))) return 0;

  WorkPolygon work;
  if (!work.init(polygon.get(), count, 2)) return 0;
  bool ok = true;
  if (hasStart) {
    ok = correctEnd(*corridor, work, true, i0, breaks, breakCount);
    changed = 1;
  }
  if (ok && hasEnd) {
    ok = correctEnd(*corridor, work, false, i1, breaks, breakCount);
    changed = 1;
  }
  if (!work.commit(polygon, count, knots, knotCount)) return 0;
  dumpPolygon(polygon.get(), count);
  return ok ? 1 : 0;
}

std::int16_t freeFormRefineBends(const double* P, std::int32_t n, double* breaks, std::int32_t breakCount,
                                 double bendLimit, std::unique_ptr<double[]>& polygon, std::int32_t& count,
                                 std::unique_ptr<double[]>& knots, std::int32_t& knotCount,
                                 std::unique_ptr<std::int32_t[]>& vertexIndex,
                                 std::unique_ptr<std::int32_t[]>& sampleIndex) {
  vertexIndex.reset();
  sampleIndex.reset();
  if (breakCount <= 0) return 1;
  if (!P || n < 1 || !breaks || !polygon || count < 1) return 0;

  std::sort(breaks, breaks + breakCount, [](double a, double b) { return compareDoubles(a, b) < 0; });
  auto vIdx = tryAllocArray<std::int32_t>(places(breakCount));
  auto sIdx = tryAllocArray<std::int32_t>(places(breakCount));
  WorkPolygon work;
  if (!vIdx || !sIdx || !work.init(polygon.get(), count, breakCount / 2)) return 0;
  mapBreaks(breaks, breakCount, polygon.get(), 3, count, vIdx.get());
  mapBreaks(breaks, breakCount, P, 1, n, sIdx.get());

  std::int32_t inserted = 0;
  for (std::int32_t r = 0; 2 * r + 1 < breakCount; ++r) {
    vIdx[places(2 * r)] += inserted;
    vIdx[places(2 * r + 1)] += inserted;
    const std::int32_t a = vIdx[places(2 * r)], c = vIdx[places(2 * r + 1)];
    const Point2 u = minus(work.at(c), work.at(a));
    const double sA = a > 0 ? bendSine(u, minus(work.at(a), work.at(a - 1))) : 0.0;
    const double sC = c + 1 < work.count() ? bendSine(u, minus(work.at(c + 1), work.at(c))) : 0.0;
    if (sC >= sA && sC > bendLimit && a > 0) {
      const Point2 before = work.at(a - 1), va = work.at(a);
      const double mid = 0.5 * (before.x + va.x);
      std::int32_t k = sIdx[places(2 * r)];
      while (k > 0 && P[k] > mid) --k;
      // Only a sample inside the leg makes a vertex: the polygon's x keeps ascending.
      if (P[k] != before.x && P[k] > before.x && P[k] < va.x) {
        work.insert(a, {P[k], lineValue(before, va, P[k])});
        ++inserted;
        ++vIdx[places(2 * r)];
        ++vIdx[places(2 * r + 1)];
      }
    } else if (sA > sC && sA > bendLimit && c + 1 < work.count()) {
      const Point2 vc = work.at(c), after = work.at(c + 1);
      const double mid = 0.5 * (vc.x + after.x);
      std::int32_t k = sIdx[places(2 * r + 1)];
      while (k < n - 1 && P[k] < mid) ++k;
      if (P[k] != after.x && P[k] > vc.x && P[k] < after.x) {
        work.insert(c + 1, {P[k], lineValue(vc, after, P[k])});
        ++inserted;
      }
    }
  }
  if (inserted > 0) {
    if (!work.commit(polygon, count, knots, knotCount)) return 0;
    dumpPolygon(polygon.get(), count);
  }
  vertexIndex = std::move(vIdx);
  sampleIndex = std::move(sIdx);
  return 1;
}

}  // namespace kx
