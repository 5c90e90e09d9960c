#include "freeform/control_polygon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "freeform/corridor_geometry.h"
#include "freeform/free_spline.h"
#include "freeform/freeform_debug.h"
#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "orient/corridor_arrays.h"

namespace kx {

namespace {

// How far ahead of a sample the width that sets the margin is looked for.
constexpr double kMarginLookAhead = 5.0;
// Narrow corridors keep their legs further from the limits.
constexpr double kNarrowWidth = 1.0;
constexpr double kMiddleWidth = 10.0;
constexpr double kNarrowMargin = 0.1;
constexpr double kMiddleMargin = 0.05;
constexpr double kWideMargin = 0.01;
// A crossing of the reference is fenced by vertices this far along the leg on either side; a sample
// nearer than this takes the vertex's place.
constexpr double kCrossingOffset = 0.1;
// Values this close to the reference at a crossing touch it rather than cross it.
constexpr double kTouchingReference = 0.01;
// Reference and values changing at rates this close cross at the leg's middle.
constexpr double kParallelRates = 1e-7;
// The start corner: turns below this are no bend; the bend's middle leg must be this long and this wide
// in x; the break pair lies this far either side of its point, which keeps this far from the leg's ends.
constexpr double kCornerTurn = 0.05;
constexpr double kCornerLegLength = 0.2;
constexpr double kCornerLegExtent = 0.1;
constexpr double kCornerPairHalf = 0.075;
constexpr double kCornerEndKeep = 0.15;
constexpr double kCornerTinyDistance = 1e-6;
// Clean-up: a vertex this near the line through its neighbours goes when that line keeps this margin.
constexpr double kCollinearDistance = 0.1;
constexpr double kCollinearMargin = 0.01;
// Legs at least this long get a middle vertex, at a sample when one lies within the window of the middle.
constexpr double kLongLeg = 10.0;
constexpr double kMiddleWindow = 2.0;
// The corridor's merge spacing while a middle sample goes in, and the fitter's spacing after it.
constexpr double kInsertSpacing = kParamTol;
constexpr double kFitterSpacing = 0.05;

std::size_t places(std::int32_t n) { return static_cast<std::size_t>(n); }

// A growable array of doubles whose room comes from the hooked allocator: a failed growth is reported,
// never thrown.
class DoubleBuffer {
 public:
  bool reserve(std::size_t room) {
    if (room <= room_) return true;
    auto grown = tryAllocArray<double>(room);
    if (!grown) return false;
    std::copy(data_.get(), data_.get() + size_, grown.get());
    data_ = std::move(grown);
    room_ = room;
    return true;
  }
  bool insert(std::size_t at, const double* v, std::size_t k) {
    if (size_ + k > room_ && !reserve(std::max(2 * room_, size_ + k))) return false;
    std::copy_backward(data_.get() + at, data_.get() + size_, data_.get() + size_ + k);
    std::copy(v, v + k, data_.get() + at);
    size_ += k;
    return true;
  }
  void erase(std::size_t at, std::size_t k) {
    std::copy(data_.get() + at + k, data_.get() + size_, data_.get() + at);
    size_ -= k;
  }
  double* data() { return data_.get(); }
  const double* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  // The contents in an array of exactly their size, null when empty.
  bool release(std::unique_ptr<double[]>& out) {
    out.reset();
    if (size_ == 0) return true;
    if (size_ != room_) {
      auto exact = tryAllocArray<double>(size_);
      if (!exact) return false;
      std::copy(data_.get(), data_.get() + size_, exact.get());
      data_ = std::move(exact);
    }
    out = std::move(data_);
    size_ = room_ = 0;
    return true;
  }

 private:
  std::unique_ptr<double[]> data_;
  std::size_t size_ = 0;
  std::size_t room_ = 0;
};

struct Vertex {
  double x;
  double y;
};

double distance(Vertex a, Vertex b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The walk of one polygon build. Sample indices count from the corridor's sample `first`.
class PolygonBuilder {
 public:
  struct Input {
    double tol;
    double minLeg;
    const double* startX;
    const double* startY;
    std::int32_t startCount;
    const double* endX;
    const double* endY;
    std::int32_t endCount;
    FreeLineCorridor* corridor;
    const double* t;
    const double* ref;
    const double* values;
    const double* lower;
    const double* upper;
    std::int32_t nAll;
    std::int32_t first;
    std::int32_t nFree;  // samples of the free interval
    std::int32_t cornerFlag;
  };

  explicit PolygonBuilder(const Input& in) : in_(in) {}

  bool build() {
    ok_ = poly_.reserve(6 * places(in_.nAll)) && breaks_.reserve(2 * places(in_.nAll));
    if (ok_) setUp();
    if (ok_) walk();
    if (ok_) endRun();
    dumpPolygon();
    const bool shortPolygon = count() == 2 || count() == 3;
    if (ok_ && shortPolygon) completeShort();
    if (ok_) cleanUp(!shortPolygon);
    dumpPolygon();
    if (ok_ && !shortPolygon) splitLong();
    return ok_;
  }

  DoubleBuffer& polygon() { return poly_; }
  DoubleBuffer& breaks() { return breaks_; }

 private:
  std::int32_t count() const { return static_cast<std::int32_t>(poly_.size() / 3); }
  Vertex vertex(std::int32_t k) const { return {poly_.data()[3 * places(k)], poly_.data()[3 * places(k) + 1]}; }
  Vertex sample(std::int32_t i) const { return {in_.t[i], in_.values[i]}; }
  double valueSlope(std::int32_t i) const { return slope2D(in_.t[i - 1], in_.values[i - 1], in_.t[i], in_.values[i]); }

  void insertVertex(std::int32_t at, Vertex v) {
    const double p[3] = {v.x, v.y, 0.0};
    if (ok_) ok_ = poly_.insert(3 * places(at), p, 3);
  }
  void addVertex(Vertex v) { insertVertex(count(), v); }
  void removeVertex(std::int32_t at) { poly_.erase(3 * places(at), 3); }
  void addBreak(double x) {
    if (ok_) ok_ = breaks_.insert(breaks_.size(), &x, 1);
  }
  std::int32_t breaksAt(double x) const {
    std::int32_t k = 0;
    for (std::size_t b = 0; b < breaks_.size(); ++b)
      if (breaks_.data()[b] == x) ++k;
    return k;
  }

  // The first vertex, and the start run's vertices where its slope turns.
  void setUp() {
    if (in_.startCount > 0) {
      addVertex({in_.startX[0], in_.startY[0]});
      slope_ = in_.startCount > 1 ? slope2D(in_.startX[0], in_.startY[0], in_.startX[1], in_.startY[1]) : valueSlope(1);
      for (std::int32_t i = 1; i < in_.startCount; ++i) {
        const double si = slope2D(in_.startX[i - 1], in_.startY[i - 1], in_.startX[i], in_.startY[i]);
        if (std::fabs(si - slope_) > in_.tol) {
          slope_ = si;
          addVertex({in_.startX[i - 1], in_.startY[i - 1]});
        }
      }
      addVertex(sample(0));
    } else {
      addVertex(sample(0));
    }
    slope_ = valueSlope(1);
  }

  void walk() {
    bool cornerDone = false;
    std::int32_t i = std::max<std::int32_t>(2, in_.startCount);
    while (ok_) {
      const std::int32_t e = in_.cornerFlag == 0 || cornerDone ? 1 : 0;
      if (i >= in_.nFree - e) break;
      if (in_.cornerFlag != 0 && !cornerDone && count() >= 4) {
        cornerDone = true;
        if (startCorner()) {
          ++i;
          continue;
        }
      }
      place(i);
      ++i;
    }
  }

  // The margin a leg ending at sample i keeps: wider for narrow corridors.
  double marginAt(std::int32_t i) const {
    std::int32_t ahead = in_.nFree - 1;
    for (std::int32_t j = i + 1; j < in_.nFree; ++j) {
      if (in_.t[j] > in_.t[i] + kMarginLookAhead) {
        ahead = j;
        break;
      }
    }
    double w = 0.0;
    corridorMinWidth(in_.lower + lastCut_, in_.upper + lastCut_, ahead - lastCut_ + 1, w);
    return w < kNarrowWidth ? kNarrowMargin : w < kMiddleWidth ? kMiddleMargin : kWideMargin;
  }

  void place(std::int32_t i) {
    const double before = in_.values[i - 1] - in_.ref[i - 1];
    const double at = in_.values[i] - in_.ref[i];
    const bool crossing = (before > 0.0 && at <= 0.0) || (before < 0.0 && at >= 0.0);
    const std::int32_t lastFree = in_.nFree - 1;
    if (i >= lastFree || !crossing) {
      crossings_ = 0;
      const double margin = marginAt(i);
      const double si = valueSlope(i);
      const Vertex v = vertex(count() - 1);
      const bool inside =
          segmentInsideCorridor(v.x, v.y, in_.t[i], in_.values[i], in_.t + lastCut_, in_.lower + lastCut_,
                                in_.upper + lastCut_, i - lastCut_ + 1, margin) == 1;
      if (std::fabs(si - slope_) > in_.tol || !inside) {
        slope_ = si;
        if (in_.t[i - 1] != v.x) {
          addVertex(sample(i - 1));
          lastCut_ = i - 1;
        }
      }
      if (i == lastFree) {
        addVertex(sample(i));
        lastCut_ = i - 1;
      }
      return;
    }
    crossReference(i);
  }

  // Values and reference cross between samples i-1 and i: a vertex just before and one just after the
  // crossing, their x a break pair unless the values kept crossing.
  void crossReference(std::int32_t i) {
    if (std::fabs(in_.values[i] - in_.ref[i]) < kTouchingReference) {
      if (crossings_ < 2) ++crossings_;
    } else if (crossings_ != 0) {
      ++crossings_;
    }
    const Vertex a = sample(i - 1);
    const Vertex b = sample(i);
    const double dt = b.x - a.x;
    const double dv = b.y - a.y;
    const double dr = in_.ref[i] - in_.ref[i - 1];
    double sigma = std::fabs(dr - dv) < kParallelRates ? 0.5 : (in_.ref[i - 1] - in_.values[i - 1]) / (dv - dr);
    const double length = std::hypot(dt, dv);
    double sigma0 = sigma - kCrossingOffset / length;
    if (sigma0 < 0.0) sigma0 = sigma = 0.0;
    const double sigma1 = std::min(sigma + kCrossingOffset / length, 1.0);
    const Vertex p0{a.x + sigma0 * dt, a.y + sigma0 * dv};
    const Vertex p1{a.x + sigma1 * dt, a.y + sigma1 * dv};
    const double d0 = distance(a, p0);
    const double d1 = distance(b, p1);
    const Vertex v = vertex(count() - 1);
    if (d0 >= kCrossingOffset && pointLineDistance2D(v.x, v.y, p0.x, p0.y, a.x, a.y) > in_.minLeg) addVertex(a);
    addVertex(d0 < kCrossingOffset ? a : p0);
    addVertex(d1 < kCrossingOffset ? b : p1);
    slope_ = d1 < kCrossingOffset ? valueSlope(i + 1) : slope2D(p0.x, p0.y, p1.x, p1.y);
    if (crossings_ <= 1) {
      addBreak(vertex(count() - 2).x);
      addBreak(vertex(count() - 1).x);
    }
    lastCut_ = i - 1;
  }

  double turnAt(std::int32_t k) const {
    const Vertex p = vertex(k - 1), c = vertex(k), q = vertex(k + 1);
    return (p.x - c.x) * (q.y - c.y) - (p.y - c.y) * (q.x - c.x);
  }

  // An S-bend over the first three legs gets a break pair on its middle leg, split where the two turns
  // balance. True when the pair went in.
  bool startCorner() {
    double c1 = turnAt(1);
    double c2 = turnAt(2);
    if (std::fabs(c1) < kCornerTurn || std::fabs(c2) < kCornerTurn) return false;
    const Vertex v0 = vertex(0), v1 = vertex(1), v2 = vertex(2), v3 = vertex(3);
    c1 /= std::max(distance(v0, v2), kCornerTinyDistance);
    c2 /= std::max(distance(v1, v3), kCornerTinyDistance);
    const double middle = distance(v1, v2);
    if (middle < kCornerLegLength || c1 * c2 >= 0.0 || std::fabs(v2.x - v1.x) < kCornerLegExtent) return false;
    const double q = kCornerEndKeep / middle;
    const double sigma = std::clamp(std::fabs(c1) / (std::fabs(c1) + std::fabs(c2)), q, 1.0 - q);
    const Vertex s{v1.x + sigma * (v2.x - v1.x), v1.y + sigma * (v2.y - v1.y)};
    const double m = slope2D(v1.x, v1.y, v2.x, v2.y);
    insertVertex(2, {s.x - kCornerPairHalf, s.y - kCornerPairHalf * m});
    insertVertex(3, {s.x + kCornerPairHalf, s.y + kCornerPairHalf * m});
    addBreak(s.x - kCornerPairHalf);
    addBreak(s.x + kCornerPairHalf);
    return true;
  }

  void endRun() {
    if (in_.endCount > 0) {
      addVertex({in_.endX[0], in_.endY[0]});
      if (in_.endCount > 1) slope_ = slope2D(in_.endX[0], in_.endY[0], in_.endX[1], in_.endY[1]);
      for (std::int32_t i = 1; i < in_.endCount; ++i) {
        const double si = slope2D(in_.endX[i - 1], in_.endY[i - 1], in_.endX[i], in_.endY[i]);
        if (std::fabs(si - slope_) > in_.tol) {
          slope_ = si;
          addVertex({in_.endX[i - 1], in_.endY[i - 1]});
        }
      }
    }
    addVertex(sample(in_.nAll - 1));
  }

  // The last sample whose parameter is not above x, searched from the end; the first sample when none.
  std::int32_t sampleAtOrBefore(double x) const {
    for (std::int32_t j = in_.nAll - 1; j >= 0; --j)
      if (in_.t[j] <= x) return j;
    return 0;
  }

  // Two or three vertices give no room for a cubic's shape: inner vertices at samples are added.
  void completeShort() {
    if (count() == 2) {
      const double x0 = vertex(0).x;
      const double span = vertex(1).x - x0;
      const std::int32_t j1 = sampleAtOrBefore(x0 + 0.25 * span);
      const std::int32_t j3 = sampleAtOrBefore(x0 + 0.75 * span);
      insertVertex(1, sample(j1));
      insertVertex(2, sample(j3));
    } else {
      const std::int32_t j = sampleAtOrBefore(0.5 * (vertex(1).x + vertex(2).x));
      insertVertex(2, sample(j));
    }
  }

  // Duplicates go (each vertex against its predecessor), then vertices that add no shape.
  void cleanUp(bool dropCollinear) {
    std::int32_t i = 0;
    while (i < count() - 1) {
      const Vertex v = vertex(i), w = vertex(i + 1);
      if (w.x == v.x && w.y == v.y) {
        removeVertex(i + 1);
        continue;
      }
      if (dropCollinear && i > 0 && breaksAt(v.x) == 0) {
        const Vertex p = vertex(i - 1);
        if (pointLineDistance2D(v.x, v.y, p.x, p.y, w.x, w.y) < kCollinearDistance &&
            segmentInsideCorridor(p.x, p.y, w.x, w.y, in_.t, in_.lower, in_.upper, in_.nAll, kCollinearMargin) == 1) {
          removeVertex(i);
          continue;
        }
      }
      ++i;
    }
  }

  // Legs of 10 or more get a middle vertex; without a sample near the middle, the corridor gets one there.
  // The corridor is read afresh: its arrays move when it grows.
  void splitLong() {
    FreeLineCorridor& c = *in_.corridor;
    std::int32_t i = 0;
    while (ok_ && i < count() - 1) {
      const Vertex a = vertex(i), b = vertex(i + 1);
      const std::int32_t atBreak = breaksAt(a.x);
      if (atBreak > 0) {
        i += atBreak >= 2 ? 2 : 1;
        continue;
      }
      if (distance(a, b) < kLongLeg) {
        ++i;
        continue;
      }
      const double mid = 0.5 * (a.x + b.x);
      std::int32_t j = in_.first;
      while (j < c.count && c.param[places(j)] < mid) ++j;
      const bool nearSample =
          j < c.count && c.param[places(j)] < b.x && std::fabs(c.param[places(j)] - mid) <= kMiddleWindow;
      const double x = nearSample ? c.param[places(j)] : mid;
      const double y = b.x != a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : 0.5 * (a.y + b.y);
      insertVertex(i + 1, {x, y});
      if (ok_ && !nearSample) {
        c.eps = kInsertSpacing;
        ok_ = freeLineCorridorInsert(&c, x, y) == 1;
        c.eps = kFitterSpacing;
      }
      i += 2;
    }
  }

  void dumpPolygon() const {
    if (!ok_ || freeFormDebugSwitches().stageDumps == 0) return;
    auto xs = tryAllocArray<double>(places(count()));
    auto ys = tryAllocArray<double>(places(count()));
    if (!xs || !ys) return;  // a dump is not worth failing the build for
    for (std::int32_t k = 0; k < count(); ++k) {
      xs[places(k)] = vertex(k).x;
      ys[places(k)] = vertex(k).y;
    }
    char file[64];
    std::snprintf(file, sizeof file, "%s/ctrlout.bnd", kFreeFormDumpDir);
    fitterDumpHook(file, xs.get(), ys.get(), count(), 0.0, kFreeFormDumpLayer, kFreeFormDumpColour);
  }

  Input in_;
  DoubleBuffer poly_;
  DoubleBuffer breaks_;
  bool ok_ = true;
  double slope_ = 0.0;
  std::int32_t lastCut_ = 0;
  std::int32_t crossings_ = 0;
};

void clearOutputs(std::unique_ptr<double[]>& polygon, std::int32_t& count, std::unique_ptr<double[]>& breaks,
                  std::int32_t& breakCount, std::unique_ptr<double[]>& knots, std::int32_t& knotCount) {
  polygon.reset();
  breaks.reset();
  knots.reset();
  count = breakCount = knotCount = 0;
}

}  // namespace

std::int16_t freeFormBuildPolygon(double tol, double minLeg, const double* startX, const double* startY,
                                  std::int32_t startCount, const double* endX, const double* endY,
                                  std::int32_t endCount, FreeLineCorridor* corridor, const double* ref,
                                  const double* values, const double* lower, const double* upper, std::int32_t nAll,
                                  std::int32_t first, std::int32_t last, std::unique_ptr<double[]>& polygon,
                                  std::int32_t& count, std::unique_ptr<double[]>& breaks, std::int32_t& breakCount,
                                  std::unique_ptr<double[]>& knots, std::int32_t& knotCount,
                                  std::int32_t parameterKnots, std::int32_t cornerFlag) {
  clearOutputs(polygon, count, breaks, breakCount, knots, knotCount);
  if (!corridor || !ref || !values || !lower || !upper || nAll < 2 || first < 0 || last < first ||
      last - first >= nAll || first + nAll > corridor->count || (startCount > 0 && (!startX || !startY)) ||
      (endCount > 0 && (!endX || !endY)))
    return -1;

  PolygonBuilder::Input in{tol,
                           minLeg,
                           startX,
                           startY,
                           std::max(startCount, 0),
                           endX,
                           endY,
                           std::max(endCount, 0),
                           corridor,
                           corridor->param.get() + first,
                           ref,
                           values,
                           lower,
                           upper,
                           nAll,
                           first,
                           last - first + 1,
                           cornerFlag};
  PolygonBuilder builder(in);
  if (!builder.build()) return 0;

  DoubleBuffer& poly = builder.polygon();
  const std::int32_t vertices = static_cast<std::int32_t>(poly.size() / 3);
  auto knotArray = tryAllocArray<double>(places(vertices) + 4);
  std::int32_t knotsMade = 0;
  if (!knotArray || freeSplineKnotsByLegs(poly.data(), vertices, knotArray.get(), knotsMade, parameterKnots) != 1)
    return 0;
  std::unique_ptr<double[]> outPolygon, outBreaks;
  const std::int32_t breaksMade = static_cast<std::int32_t>(builder.breaks().size());
  if (!poly.release(outPolygon) || !builder.breaks().release(outBreaks)) return 0;
  polygon = std::move(outPolygon);
  breaks = std::move(outBreaks);
  knots = std::move(knotArray);
  count = vertices;
  breakCount = breaksMade;
  knotCount = knotsMade;
  return 1;
}

std::int16_t freeFormSplitLongLegs(std::unique_ptr<double[]>& polygon, std::int32_t& count, std::int32_t rangeFirst,
                                   std::int32_t rangeLast, double factor, double floorLength, std::int32_t* runIndices,
                                   std::int32_t runCount, std::unique_ptr<double[]>& knots, std::int32_t& knotCount) {
  if (!polygon || count < 2) return 0;
  const double* p = polygon.get();
  auto leg = [p](std::int32_t i) {
    return std::hypot(p[3 * places(i)] - p[3 * places(i - 1)], p[3 * places(i) + 1] - p[3 * places(i - 1) + 1]);
  };
  double sum = 0.0;
  for (std::int32_t i = std::max(1, rangeFirst); i < std::min(count, rangeLast); ++i) sum += leg(i);
  const double limit = sum / (count - 1) * factor;

  const std::int32_t runs = runIndices ? std::max(runCount, 0) : 0;
  auto runX = tryAllocArray<double>(places(runs) + 1);
  auto split = tryAllocArray<double>(6 * places(count));
  auto mids = tryAllocArray<double>(places(count));
  if (!runX || !split || !mids) return 0;
  // The run indices are moved by the old polygon's x, whatever they became meanwhile.
  for (std::int32_t k = 0; k < runs; ++k) {
    const std::int32_t v = runIndices[k];
    runX[places(k)] = v >= 0 && v < count ? p[3 * places(v)] : -HUGE_VAL;
  }
  std::int32_t made = 0;
  std::int32_t midCount = 0;
  auto put = [&](double x, double y, double z) {
    split[3 * places(made)] = x;
    split[3 * places(made) + 1] = y;
    split[3 * places(made) + 2] = z;
    ++made;
  };
  put(p[0], p[1], p[2]);
  for (std::int32_t i = 1; i < count; ++i) {
    const double* a = p + 3 * places(i - 1);
    const double* b = p + 3 * places(i);
    const double length = leg(i);
    if (rangeFirst <= i && i <= rangeLast && length > limit && length > floorLength) {
      const double mx = 0.5 * (a[0] + b[0]);
      put(mx, 0.5 * (a[1] + b[1]), 0.0);
      mids[places(midCount++)] = mx;
    }
    put(b[0], b[1], b[2]);
  }

  auto newKnots = tryAllocArray<double>(places(made) + 4);
  auto exact = tryAllocArray<double>(3 * places(made));
  if (!newKnots || !exact) return 0;
  std::copy(split.get(), split.get() + 3 * places(made), exact.get());
  for (std::int32_t m = 0; m < midCount; ++m)
    for (std::int32_t k = 0; k < runs; ++k)
      if (runX[places(k)] > mids[places(m)]) ++runIndices[k];
  std::int32_t newKnotCount = 0;
  const std::int16_t r = freeSplineKnotsByLegs(exact.get(), made, newKnots.get(), newKnotCount, 0);
  polygon = std::move(exact);
  count = made;
  knots = std::move(newKnots);
  knotCount = newKnotCount;
  return r;
}

}  // namespace kx
