/*
 * Fits a free-form cubic spline through a corridor range and merges its polyline into the
 * corridor. FreeFormFit works on a copy of the corridor. prepare sets the end conditions, scale,
 * tangent runs, work arrays, and the narrowed and aligned limits. buildPolygon derives the control
 * polygon, corrects its ends and refines bends. passes then tries up to eight times to build a
 * spline from that polygon and its knots, check the spline's polyline against the copy and
 * otherwise iterate weights, splitting long legs between tries. The caller's corridor is merged
 * into only at the end, after a pass is accepted. The entry points dispatch on mode, catch
 * allocation failure and rename the marker dump; installFreeFormFitter registers FreeLineFillet2.
 */
#include "freeform/freeform_fitter.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "freeform/control_polygon.h"
#include "freeform/end_alignment.h"
#include "freeform/end_conditions.h"
#include "freeform/free_spline.h"
#include "freeform/freeform_debug.h"
#include "freeform/limit_narrowing.h"
#include "freeform/polygon_correction.h"
#include "freeform/polyline_check.h"
#include "freeform/tangent_runs.h"
#include "freeform/weight_iteration.h"
#include "geom/alloc_hook.h"
#include "orient/corridor_arrays.h"
#include "orient/corridor_fit.h"
#include "orient/orient_state.h"
#include "platform/platform.h"

namespace kx {

namespace {

// Returned by the mode-1 fillet when a two-sample corridor has an end value outside its limits.
constexpr std::int16_t kTwoSampleFailed = 0;
// End values nearer to a limit than this share of the smallest width leave the runs no margin.
constexpr double kMinCloseness = 0.0001;
// The polygon builder: the slope change that makes a vertex, and the shortest leg as a share of the scale.
constexpr double kPolygonTol = 0.15;
constexpr double kShortestLegShare = 0.1;
// Bends sharper than this sine get a vertex beside the section.
constexpr double kBendLimit = 0.15;
// The polygon is merged into the working copy sample for sample, then the copy's spacing is restored.
constexpr double kPolygonMergeEps = 1e-6;
// The copy's spacing after the polygon merge. buildPolygon sets this value in place of the one the
// copy had before.
constexpr double kWorkEps = 0.05;
// The spline's polyline goes into the caller's corridor a little denser than its spacing.
constexpr double kFinalMergeShare = 0.75;
// Passes of spline, check and weights; legs are split by the relaxation factor after a failed pass.
constexpr std::int32_t kPasses = 8;
constexpr double kRelaxation = 0.75;
constexpr double kLegFloor = 1.0;
constexpr std::int32_t kDegree = 3;
constexpr std::int32_t kOrder = kDegree + 1;
// The direction segments of the dumps are this many times the unit direction long.
constexpr double kDirectionDump = 10.0;

std::size_t places(std::int32_t n) { return static_cast<std::size_t>(n); }

std::string dumpPath(const char* name) { return std::string(kFreeFormDumpDir) + "/" + name; }

// The z of every dump is 0, with the common layer and colour. allbnds.bnd is always written with
// append 1, so each stage adds to it.
void dump(const char* name, const double* x, const double* y, std::int32_t n, std::int32_t append = 0) {
  fitterDumpHook(dumpPath(name).c_str(), x, y, n, 0.0, kFreeFormDumpLayer, kFreeFormDumpColour, append);
}

// Points (x, y, z) split into their x and y for a dump; a dump that cannot be prepared is skipped.
void dumpPoints(const char* name, const double* points, std::int32_t n, std::int32_t append = 0) {
  // Both arrays are requested before the null check; any missing array drops the dump silently.
  auto xs = tryAllocArray<double>(places(n));
  auto ys = tryAllocArray<double>(places(n));
  if (!points || !xs || !ys) return;
  for (std::int32_t i = 0; i < n; ++i) {
    xs[places(i)] = points[3 * places(i)];
    ys[places(i)] = points[3 * places(i) + 1];
  }
  dump(name, xs.get(), ys.get(), n, append);
}

// Opens and closes the file only to create it. Mode "w" empties an existing file, while "a" keeps
// its content.
void touchFile(const std::string& path, const char* mode) {
  if (std::FILE* f = std::fopen(path.c_str(), mode)) std::fclose(f);
}

// Either switch asks for the end-of-fit marker, even with stage dumps off.
bool markerSwitch() {
  const FreeFormDebugSwitches& d = freeFormDebugSwitches();
  return d.stageDumps != 0 || d.resultMarker != 0;
}

// Polyline points (x, y, z) as fitted points of a corridor merge.
std::unique_ptr<CorridorFitPoint[]> fitPoints(const double* points, std::int32_t n) {
  // At least one entry is requested, so the allocation size is never 0.
  auto out = tryAllocArray<CorridorFitPoint>(places(std::max(n, 1)));
  if (!out) return out;
  for (std::int32_t i = 0; i < n; ++i)
    out[places(i)] = {points[3 * places(i)], points[3 * places(i) + 1], points[3 * places(i) + 2]};
  return out;
}

// The working copy of a corridor; null when no memory.
CorridorPtr workingCopy(const FreeLineCorridor& c) {
  // The copy gets the original's capacity so that samples added later find the same room. Only the
  // first count entries of each array are copied.
  CorridorPtr w(freeLineCorridorCreate(c.capacity));
  if (!w) return w;
  const std::int32_t n = c.count;
  w->count = n;
  w->eps = c.eps;
  w->inserted = c.inserted;
  std::copy_n(c.param.get(), n, w->param.get());
  std::copy_n(c.lower.get(), n, w->lower.get());
  std::copy_n(c.upper.get(), n, w->upper.get());
  std::copy_n(c.value.get(), n, w->value.get());
  std::copy_n(c.flag.get(), n, w->flag.get());
  return w;
}

// The first sample at or after parameter t (the last one when none is).
std::int32_t sampleAt(const FreeLineCorridor& w, double t) {
  // Example: parameters 0 1 2 3 give 2 for t 1.5, 0 for t -1 and 3 for t 5.
  std::int32_t i = 0;
  while (i < w.count - 1 && w.param[places(i)] < t) ++i;
  return i;
}

// The work arrays of a fit, one entry per sample of the working copy after its end runs.
struct WorkArrays {
  std::unique_ptr<double[]> y1, y2, l1, u1, lw, uw, kept, spare;
  // Stops at the first failed allocation. The arrays already allocated remain and are freed with
  // the fit.
  bool allocate(std::int32_t n) {
    for (auto* a : {&y1, &y2, &l1, &u1, &lw, &uw, &kept, &spare}) {
      *a = tryAllocArrayZeroed<double>(places(n));
      if (!*a) return false;
    }
    return true;
  }
};

// The spline of one pass and its polyline.
struct Pass {
  FreeSplineRecord spline;
  std::unique_ptr<double[]> samples;
  std::int32_t sampleCount = 0;
};

// Builds the pass's spline over the polygon with the polygon's knots. false when no memory.
bool buildSpline(const double* polygon, std::int32_t count, const double* knots, std::int32_t knotCount,
                 FreeSplineRecord& spline) {
  // freeSplineFromPolygon gives uniform knots. The first kOrder of them stay, and the remaining
  // count are replaced from index kOrder by the polygon's knots. A knot array shorter than count +
  // kOrder fails after the record was already built.
  if (freeSplineFromPolygon(polygon, count, kDegree, spline) != 0) return false;
  if (knotCount < count + kOrder) return false;
  std::copy(knots + kOrder, knots + count + kOrder, spline.knots.get() + kOrder);
  return true;
}

// One fit of one corridor range. first_, last_ and runs_ follow the copy as it gains samples. The
// polygon, knots, breaks and index arrays from buildPolygon feed every pass.
class FreeFormFit {
 public:
  // The directions are copied so the end conditions can turn and normalise them in place without
  // changing the caller's vectors.
  FreeFormFit(FreeLineCorridor& corridor, double ys, const double* svec, double ye, const double* evec, double eps,
              double mindist, FreeFormFitProbe* probe)
      : corridor_(corridor), ys_(ys), ye_(ye), eps_(eps), mindist_(mindist), probe_(probe) {
    hasStart_ = svec != nullptr;
    hasEnd_ = evec != nullptr;
    if (svec) std::copy_n(svec, 2, svec_);
    if (evec) std::copy_n(evec, 2, evec_);
    dumps_ = freeFormDebugSwitches().stageDumps != 0;
  }

  std::int16_t run(std::int32_t firstIndex, std::int32_t lastIndex) {
    first_ = firstIndex;
    last_ = lastIndex;
    // The copy is made and the old dumps are removed before the range check, so a bad range still
    // clears the dumps.
    w_ = workingCopy(corridor_);
    if (!w_) return 0;
    if (dumps_) freeFormRemoveDumps();
    // Requires 0 <= first < last < count of the copy, which means at least two samples.
    if (w_->count < 2 || first_ < 0 || last_ >= w_->count || last_ <= first_) return 0;
    if (!prepare()) return 0;
    if (!buildPolygon()) return 0;
    Pass accepted;
    if (!passes(accepted)) {
      if (dumps_) touchFile(dumpPath("fit_fail.bnd"), "w");
      return 0;
    }
    // The pass's own polyline was taken before any weights were set, so the accepted spline is
    // linearised again.
    const bool linearized = freeSplineLinearize(accepted.spline, eps_, accepted.samples, accepted.sampleCount) == 1;
    if (linearized) snapEnds(accepted);
    // The probe receives the spline even when this linearisation failed. The merge after the move
    // uses only the samples.
    if (probe_) probe_->spline = std::move(accepted.spline);
    if (!linearized) return 0;
    return mergeIntoCorridor(accepted);
  }

 private:
  // Null when no direction was given, so the stages see its absence rather than the zero vector
  // the member holds.
  double* sdir() { return hasStart_ ? svec_ : nullptr; }
  double* edir() { return hasEnd_ ? evec_ : nullptr; }
  FreeLineCorridor& w() { return *w_; }

  // End conditions, end runs, provisional values, limits and alignment.
  bool prepare() {
    FreeLineCorridor& c = w();
    if (dumps_) {
      dump("pout_check0.bnd", c.param.get(), c.value.get(), c.count);
      dump("pout_checklow0.bnd", c.param.get(), c.lower.get(), c.count);
      dump("pout_checkup0.bnd", c.param.get(), c.upper.get(), c.count);
    }
    // Turns and normalises svec_ and evec_ in place and fills scale_. A direction too short to
    // normalise, or a bad range, ends the fit.
    if (freeFormEndConditions(c.lower.get(), c.upper.get(), first_, last_, c.count, ys_, ye_, scale_, sdir(), edir()) !=
        1)
      return false;
    // The negated comparisons also reject NaN.
    if (!(scale_.scale > 0.0) || !(scale_.closeness >= kMinCloseness)) return false;
    // Example: a corridor 12 wide gives scale 10, marginScale 5, step 0.3 and closeness 1, so x =
    // 0.75 and d = 0.3. A corridor 0.5 wide gives 0.5, 0.5, 0.1 and 1, so x = d = 0.025.
    const double x = scale_.marginScale * scale_.closeness * scale_.step * 0.5;
    const double d = std::min(x, scale_.step);
    // freeFormTangentRuns receives the runs preset to the whole range. The end values set below
    // are read from the runs as it leaves them.
    runs_.i0 = first_;
    runs_.i1 = last_;
    if (freeFormTangentRuns(c, ys_, sdir(), hasStart_, ye_, edir(), hasEnd_, d, x, first_, last_, runs_, windows_) == 0)
      return false;
    if (dumps_) dumpDirections();

    const std::int32_t n = c.count;
    if (!work_.allocate(n)) return false;
    std::copy_n(c.value.get(), n, work_.y1.get());
    std::copy_n(c.value.get(), n, work_.y2.get());
    for (double* y : {work_.y1.get(), work_.y2.get()}) {
      y[places(runs_.i0)] = runs_.yFirst;
      y[places(runs_.i1)] = runs_.yLast;
    }
    std::copy_n(c.lower.get(), n, work_.l1.get());
    std::copy_n(c.upper.get(), n, work_.u1.get());
    // Works on l1, u1 and y1 (copies of the copy's limits and values) with half the closeness,
    // together with the zeroed arrays lw, uw, kept and spare.
    if (freeFormPrepareLimits(c, first_, last_, scale_.scale, mindist_, windows_, scale_.closeness * 0.5,
                              work_.l1.get(), work_.u1.get(), work_.y1.get(), work_.lw.get(), work_.uw.get(),
                              work_.kept.get(), work_.spare.get()) != 1)
      return false;
    if (freeFormAlignEndLimits(c, first_, last_, ys_, sdir(), hasStart_, ye_, edir(), hasEnd_, work_.l1.get(),
                               work_.u1.get(), work_.lw.get(), work_.uw.get(), runs_, work_.y1.get(),
                               work_.y2.get()) != 1)
      return false;
    if (dumps_) {
      dump("pout1.bnd", c.param.get(), work_.y1.get(), n);
      dump("pout2.bnd", c.param.get(), c.value.get(), n);
      dump("allbnds.bnd", c.param.get(), work_.y1.get(), n, 1);
      dump("allbnds.bnd", c.param.get(), c.value.get(), n, 1);
    }
    return true;
  }

  void dumpDirections() {
    const FreeLineCorridor& c = w();
    auto segment = [&](const char* name, std::int32_t at, const double* dir) {
      // A segment kDirectionDump times the unit direction long, drawn from the sample's point,
      // both alone and into allbnds.bnd.
      const double x[2] = {c.param[places(at)], c.param[places(at)] + kDirectionDump * dir[0]};
      const double y[2] = {c.value[places(at)], c.value[places(at)] + kDirectionDump * dir[1]};
      dump(name, x, y, 2);
      dump("allbnds.bnd", x, y, 2, 1);
    };
    if (hasStart_) segment("startvec.bnd", first_, svec_);
    if (hasEnd_) segment("endvec.bnd", last_, evec_);
  }

  // The control polygon along the values, corrected at its ends, merged into the working copy and refined
  // at its bends. false when no polygon could be built.
  bool buildPolygon() {
    FreeLineCorridor& c = w();
    // Each given direction hands the builder two points: the samples at first_ and i0, or at i1
    // and last_. A count of 0 marks a missing direction.
    double startX[2] = {0.0, 0.0}, startY[2] = {0.0, 0.0}, endX[2] = {0.0, 0.0}, endY[2] = {0.0, 0.0};
    const std::int32_t startCount = hasStart_ ? 2 : 0, endCount = hasEnd_ ? 2 : 0;
    if (hasStart_) {
      startX[0] = c.param[places(first_)];
      startX[1] = c.param[places(runs_.i0)];
      startY[0] = c.value[places(first_)];
      startY[1] = c.value[places(runs_.i0)];
    }
    if (hasEnd_) {
      endX[0] = c.param[places(runs_.i1)];
      endX[1] = c.param[places(last_)];
      endY[0] = c.value[places(runs_.i1)];
      endY[1] = c.value[places(last_)];
    }
    if (dumps_) dump("ym.bnd", c.param.get(), c.value.get(), c.count);
    const std::int32_t i0 = runs_.i0;
    // The run ends' parameters are kept before the builder, which is given the copy, so the
    // indices can be found again by parameter.
    const double atI0 = c.param[places(runs_.i0)], atI1 = c.param[places(runs_.i1)];
    // The builder sees the arrays from i0 on, last_ - i0 + 1 samples. It fills the polygon, breaks
    // and knots members; the tolerance and the shortest leg govern where vertices go.
    const std::int16_t built = freeFormBuildPolygon(
        kPolygonTol, scale_.scale * kShortestLegShare, startX, startY, startCount, endX, endY, endCount, &c,
        work_.y1.get() + i0, c.value.get() + i0, c.lower.get() + i0, c.upper.get() + i0, last_ - i0 + 1, i0, runs_.i1,
        polygon_, count_, breaks_, breakCount_, knots_, knotCount_, 0, 0);
    // The builder's result is not consulted beyond the polygon it leaves: without one nothing can be fitted.
    if (built == 0 || !polygon_ || count_ < 2) return false;
    // Samples the builder added move the free interval's indices and the last sample.
    runs_.i0 = sampleAt(c, atI0);
    runs_.i1 = sampleAt(c, atI1);
    last_ = c.count - 1;
    if (dumps_) {
      dumpPoints("splineall.bnd", polygon_.get(), count_, 1);
      dumpPoints("ctrlout.bnd", polygon_.get(), count_);
    }

    std::int32_t changed = 0;
    const std::int32_t freeRange[2] = {runs_.i0, runs_.i1};
    // When changed is set, the code below treats the copy as grown: i0 moves past the start's
    // added sample and last_ is read again from the count.
    freeFormCorrectEnds(&c, svec_, hasStart_ ? 1 : 0, evec_, hasEnd_ ? 1 : 0, first_, last_, freeRange, polygon_,
                        count_, knots_, knotCount_, breaks_.get(), breakCount_, changed);
    if (changed) {
      // The start's correction adds its sample before i0.
      if (hasStart_) ++runs_.i0;
      last_ = c.count - 1;
    }

    if (breakCount_ > 0) {
      auto points = fitPoints(polygon_.get(), count_);
      if (!points) return false;
      // Only a polygon with breaks is merged into the copy. The merge starts at the free interval,
      // but never at sample 0.
      c.eps = kPolygonMergeEps;
      freeLineCorridorMerge(&c, std::max(runs_.i0, 1), points.get(), count_);
      c.eps = kWorkEps;
      last_ = c.count - 1;
      if (dumps_) dump("ym.bnd", c.param.get(), c.value.get(), c.count);
    }
    // Produces vertexIndex_ and sampleIndex_. Every pass's weight iteration reads both, and the
    // leg split reads vertexIndex_.
    freeFormRefineBends(c.param.get(), c.count, breaks_.get(), breakCount_, kBendLimit, polygon_, count_, knots_,
                        knotCount_, vertexIndex_, sampleIndex_);
    return true;
  }

  // The passes: spline, polyline, check, weights; legs split after a failed pass. true with the accepted
  // spline.
  bool passes(Pass& accepted) {
    double relaxation = 1.0;
    for (std::int32_t pass = 1; pass <= kPasses; ++pass) {
      if (probe_) ++probe_->passes;
      Pass p;
      // The range is reset to the inner vertices each pass. tryPass hands it to the weight
      // iteration, and the split below uses it as tryPass left it.
      std::int32_t range[2] = {1, count_ - 1};
      if (tryPass(p, range)) {
        accepted = std::move(p);
        return true;
      }
      // No split after the last pass, since no pass follows it.
      if (pass == kPasses) break;
      freeFormSplitLongLegs(polygon_, count_, range[0], range[1], relaxation, kLegFloor, vertexIndex_.get(),
                            breakCount_, knots_, knotCount_);
      // Example: the splits after passes 1, 2 and 3 use 1.0, 0.75 and 0.5625. Every later split
      // uses 1.0 again.
      relaxation = pass <= 2 ? relaxation * kRelaxation : 1.0;
      if (dumps_) {
        char name[48];
        std::snprintf(name, sizeof name, "ctrlout_corrected_%d.bnd", static_cast<int>(pass));
        dumpPoints(name, polygon_.get(), count_);
      }
    }
    return false;
  }

  bool tryPass(Pass& p, std::int32_t (&range)[2]) {
    FreeLineCorridor& c = w();
    if (!buildSpline(polygon_.get(), count_, knots_.get(), knotCount_, p.spline)) return false;
    // A linearisation that fails fails the pass.
    if (freeSplineLinearize(p.spline, eps_, p.samples, p.sampleCount) != 1) return false;
    if (dumps_) {
      dumpPoints("splineorig.bnd", p.samples.get(), p.sampleCount);
      dump("ya.bnd", c.param.get(), c.lower.get(), c.count);
      dump("ye.bnd", c.param.get(), c.upper.get(), c.count);
    }
    // A probe can force every check to fail so that the splitting and the pass count can be
    // observed. The spline and polyline are still built first.
    const bool forced = probe_ && probe_->failPassChecks;
    if (forced) return false;
    // A check result of 1 over all samples of the copy accepts the spline as it is, not rational.
    if (corridorCheckPolyline(c, p.samples.get(), p.sampleCount, 0, c.count - 1) == 1) return true;
    // Otherwise the spline becomes rational with all weights 1, which is still the same curve, and
    // the weight iteration's result decides the pass.
    p.spline.weights = tryAllocArray<double>(places(count_));
    if (!p.spline.weights) return false;
    std::fill_n(p.spline.weights.get(), count_, 1.0);
    p.spline.rational = 1;
    return freeFormWeightIteration(c, p.spline, polygon_.get(), vertexIndex_.get(), sampleIndex_.get(), breakCount_,
                                   eps_, sdir(), range) == 1;
  }

  // The clamped spline begins and ends on its end control points, but its evaluation there rounds: an end
  // a little short of the corridor's last parameter would enter the merge as a new sample in place of the
  // corridor's last one.
  static void snapEnds(Pass& p) {
    // Only x and y are copied; the end points keep their evaluated z.
    const FreeSplineRecord& s = p.spline;
    if (p.sampleCount < 2 || s.count < 2) return;
    double* first = p.samples.get();
    double* last = first + 3 * places(p.sampleCount - 1);
    const double* a = s.points.get();
    const double* b = a + 3 * places(s.count - 1);
    first[0] = a[0];
    first[1] = a[1];
    last[0] = b[0];
    last[1] = b[1];
  }

  std::int16_t mergeIntoCorridor(const Pass& accepted) {
    if (dumps_) {
      dumpPoints("splinesel.bnd", accepted.samples.get(), accepted.sampleCount);
      freeLineCorridorWriteLog(&corridor_, dumpPath("Par1").c_str(), "w+", 1, 0, 0);
    }
    auto points = fitPoints(accepted.samples.get(), accepted.sampleCount);
    if (!points) return 0;
    // The merge runs at 0.75 of the corridor's spacing (0.15 for 0.2). The spacing is restored
    // whatever the merge returns.
    const double eps = corridor_.eps;
    corridor_.eps = kFinalMergeShare * eps;
    const int r = freeLineCorridorMerge(&corridor_, 0, points.get(), accepted.sampleCount);
    corridor_.eps = eps;
    // A merge result of 0 fails the fit; any other result is returned as it is, with dumps only
    // for 1.
    if (r == 0) return 0;
    if (r == 1) dumpMerged();
    return static_cast<std::int16_t>(r);
  }

  void dumpMerged() {
    const FreeFormDebugSwitches& d = freeFormDebugSwitches();
    const FreeLineCorridor& c = corridor_;
    if (d.loopDumps[0] || d.loopDumps[1] || d.loopDumps[2]) {
      dump("sllinerloopa.bnd", c.param.get(), c.value.get(), c.count);
      dump("sllinerloopall.bnd", c.param.get(), c.value.get(), c.count, 1);
    }
    if (d.stageDumps || d.loopDumps[2]) {
      freeLineCorridorWriteLog(&c, dumpPath("Par2").c_str(), "w+", 1, 1, 0);
      freeLineCorridorWriteLog(&c, dumpPath("Par3").c_str(), "w+", 1, 0, 1);
      dump("splineerg.bnd", c.param.get(), c.value.get(), c.count);
      dump("allbnds.bnd", c.param.get(), c.value.get(), c.count, 1);
    }
  }

  // The caller's corridor, which the fit merges into only at the end.
  FreeLineCorridor& corridor_;
  double ys_, ye_, eps_, mindist_;
  FreeFormFitProbe* probe_;
  bool hasStart_ = false, hasEnd_ = false, dumps_ = false;
  double svec_[2] = {0.0, 0.0}, evec_[2] = {0.0, 0.0};
  std::int32_t first_ = 0, last_ = 0;
  // The working copy that every stage reads and grows.
  CorridorPtr w_;
  FreeFormScale scale_;
  FreeFormRuns runs_;
  FreeFormLevelWindows windows_;
  WorkArrays work_;
  // The control points (three doubles each, count_ of them), breaks and knots from buildPolygon.
  // The end correction and the leg split edit them between passes.
  std::unique_ptr<double[]> polygon_, breaks_, knots_;
  std::int32_t count_ = 0, breakCount_ = 0, knotCount_ = 0;
  std::unique_ptr<std::int32_t[]> vertexIndex_, sampleIndex_;
};

}  // namespace

// Deletes the stage dumps from the dump directory. spline.bnd is removed from the working
// directory instead.
void freeFormRemoveDumps() {
  static const char* const kDumps[] = {"convergence.bnd",   "minlen_fail.bnd",
                                       "fit_fail.bnd",      "startbnd.bnd",
                                       "splineall.bnd",     "splineerg.bnd",
                                       "splineorig.bnd",    "splinesel.bnd",
                                       "allbnds.bnd",       "allbnds_ok.bnd",
                                       "startvec.bnd",      "endvec.bnd",
                                       "poutsv.bnd",        "poutcut.bnd",
                                       "pout_inside.bnd",   "poutcut_inside.bnd",
                                       "pouts_outside.bnd", "pouts_outside_corrected.bnd",
                                       "plower1.bnd",       "plower2.bnd",
                                       "plower3.bnd",       "pupper1.bnd",
                                       "pupper2.bnd",       "pupper3.bnd",
                                       "pupper_inside.bnd", "plower_inside.bnd",
                                       "pout1.bnd",         "pout1_corrected.bnd",
                                       "pout2.bnd",         "pout_prop.bnd",
                                       "ctrlout.bnd",       "ctrlout_corrected.bnd"};
  for (const char* name : kDumps) platform::removeFile(dumpPath(name).c_str());
  platform::removeFile("spline.bnd");
  for (const char* name : {"pout_inters1.bnd", "pout_inters2.bnd", "pout_inters3.bnd"})
    platform::removeFile(dumpPath(name).c_str());
}

// A null corridor returns 0 without a marker. An allocation failure anywhere in the fit gives 0
// but still reaches the marker step.
std::int16_t freeLineFitFreeForm(FreeLineCorridor* corridor, double ys, const double* svec, double ye,
                                 const double* evec, std::int32_t firstIndex, std::int32_t lastIndex, double eps,
                                 double mindist, FreeFormFitProbe* probe) {
  if (!corridor) return 0;
  std::int16_t r = 0;
  try {
    FreeFormFit fit(*corridor, ys, svec, ye, evec, eps, mindist, probe);
    r = fit.run(firstIndex, lastIndex);
  } catch (const std::bad_alloc&) {
    r = 0;
  }
  // With a marker switch on, allbnds.bnd is renamed after the result: positive means ok, anything
  // else means fail.
  if (markerSwitch()) {
    const std::string from = dumpPath("allbnds.bnd");
    platform::renameFile(from.c_str(), dumpPath(r > 0 ? "allbnds_ok.bnd" : "allbnds_fail.bnd").c_str());
  }
  return r;
}

// Mode 0 goes straight to the plain corridor fit. Other modes first need a non-negative smallest
// width (crossing limits give kCorridorFitCrossing), and only mode 1 goes on.
std::int16_t freeLineFillet2Run(FreeLineCorridor* corridor, std::uint16_t mode, double ys, const double* svec,
                                double ye, const double* evec, double eps, double mindist, FreeFormFitProbe* probe) {
  if (!corridor || corridor->count < 2) return -1;
  FreeLineCorridor& c = *corridor;
  const std::int32_t n = c.count;
  if (mode == 0) return freeLineFitCorridor(c.param.get(), c.lower.get(), c.upper.get(), c.value.get(), n);
  double width = 0.0;
  corridorMinWidth(c.lower.get(), c.upper.get(), n, width);
  if (width < 0.0) return kCorridorFitCrossing;
  if (mode != 1) return 0;
  // The end values are written into the caller's corridor before fitting and stay there when the
  // fit fails.
  c.value[0] = ys;
  c.value[places(n - 1)] = ye;
  // Two samples leave nothing to fit, so the result is just whether both end values lie within
  // their limits.
  if (n == 2) {
    const bool inside = c.lower[0] <= ys && ys <= c.upper[0] && c.lower[1] <= ye && ye <= c.upper[1];
    if (inside && markerSwitch()) touchFile(dumpPath("allbnds_ok.bnd"), "a");
    return inside ? kFreeFormFitDone : kTwoSampleFailed;
  }
  // Any positive result of the free-form fit becomes kFreeFormFitDone; zero or negative becomes 0.
  return freeLineFitFreeForm(corridor, ys, svec, ye, evec, 0, n - 1, eps, mindist, probe) > 0 ? kFreeFormFitDone : 0;
}

// The run with the probe left at its default. A null or one-sample corridor gives 0 here, where
// the run itself gives -1.
std::int16_t FreeLineFillet2(FreeLineCorridor* corridor, std::uint16_t mode, double ys, const double* svec, double ye,
                             const double* evec, double eps, double mindist) {
  if (!corridor || corridor->count < 2) return 0;
  return freeLineFillet2Run(corridor, mode, ys, svec, ye, evec, eps, mindist);
}

// After this, the free-form fitter hook calls FreeLineFillet2.
void installFreeFormFitter() { setFreeFormFitter(&FreeLineFillet2); }

}  // namespace kx
