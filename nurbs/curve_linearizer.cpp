/*
 * Linearises a rational B-spline curve into a polyline held in parallel per-point arrays
 * (coordinates, normalised parameter, chord deviation, subdivision mark) that every step reads and
 * rewrites. The steps run in order: create the record with fixed capacity, bind a curve and start
 * it with the chord between parameters 0 and 1, add points at discontinuous knots, run refinement
 * passes that split marked segments and re-rate them, then turn the points into an order-2 curve.
 * ratBSplCurveLinearize runs that sequence and frees the record on every return. Evaluation and
 * rating go through function pointers stored in the record, so the refinement code needs no
 * knowledge of the curve.
 */
#include "nurbs/curve_linearizer.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "geom/alloc_hook.h"
#include "geom/vec3.h"
#include "platform/c_locale.h"

namespace kx {
namespace {

// Below this the chord deviation is rounding of the evaluation, not shape.
constexpr double kMinWorkingTolerance = 1e-7;
// Knots this close form one break.
constexpr double kBreakKnotTolerance = 1e-7;
// Ten parts mean nine interior sample points per chord; the ends coincide with the chord and are
// not sampled.
constexpr int kChordSamples = 10;
// Bounds the number of refinement passes even when the tolerance is never reached.
constexpr int kMaxPasses = 20;
// A pass never fills the arrays beyond capacity minus this.
constexpr int kCapacityReserve = 5;
// Caps the per-segment guess; any value this large already fails the capacity check.
constexpr double kMaxSubdivisionGuess = 1e6;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Points to add to a chord: the deviation falls about with the square of the chord length, so
// log2 of the excess plus one pieces close most of it in one pass.
int subdivisionFor(double deviation, double tolerance) {
  // Written negated so that a NaN deviation also yields no points.
  if (!(deviation > tolerance)) return 0;
  // Example: a deviation 8 times the tolerance gives log2(8) + 1 = 4 inserted points, so 5 pieces.
  double s = std::log10(deviation / tolerance) / std::log10(2.0) + 1.0;
  // Also catches an infinite ratio; the guess then fails the capacity check in refinement.
  if (!(s < kMaxSubdivisionGuess)) s = kMaxSubdivisionGuess;
  return static_cast<int>(std::trunc(s));
}

void pointAt(const CurveLinearizer& lin, int i, double* out) {
  out[0] = lin.x[at(i)];
  out[1] = lin.y[at(i)];
  out[2] = lin.z[at(i)];
}

// Evaluates and stores point i at parameter t, deviation 0, not yet rated.
void setNewPoint(CurveLinearizer& lin, int i, double t) {
  double p[3];
  lin.evaluate(&lin, t, p);
  lin.x[at(i)] = p[0];
  lin.y[at(i)] = p[1];
  lin.z[at(i)] = p[2];
  lin.parameter[at(i)] = t;
  lin.segmentDeviation[at(i)] = 0.0;
  // The -1 mark makes the next rating recompute this segment, since rating only skips marks equal
  // to 0.
  lin.subdivision[at(i)] = -1;
}

void movePoint(CurveLinearizer& lin, int from, int to) {
  const std::size_t s = at(from), d = at(to);
  lin.x[d] = lin.x[s];
  lin.y[d] = lin.y[s];
  lin.z[d] = lin.z[s];
  lin.parameter[d] = lin.parameter[s];
  lin.segmentDeviation[d] = lin.segmentDeviation[s];
  lin.subdivision[d] = lin.subdivision[s];
}

double rateSegment(const CurveLinearizer& lin, int i) {
  double p0[3], p1[3];
  pointAt(lin, i, p0);
  pointAt(lin, i + 1, p1);
  return lin.deviation(&lin, lin.parameter[at(i)], p0, lin.parameter[at(i + 1)], p1, kChordSamples);
}

template <class T>
bool tryAssign(std::vector<T>& v, std::size_t n) {
  // allocationAllowed is checked before the vector grows, and a bad_alloc is turned into a false
  // return.
  if (!allocationAllowed(n * sizeof(T))) return false;
  try {
    v.assign(n, T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Normalised parameter of knot value k of a curve.
double normalisedKnot(const RatBSplCurve& c, double k) {
  // Example: a usable domain of 2..6 maps knot 3 to 0.25; a domain of zero length maps every knot
  // to 0.
  const double lo = c.knots[at(c.ord - 1)], hi = c.knots[at(c.noPoints - c.ord)];
  return hi - lo > 0.0 ? (k - lo) / (hi - lo) : 0.0;
}

}  // namespace

void curveLinearizerDestroy(CurveLinearizer* linearizer) {
  if (!linearizer) return;
  // Swapping with an empty vector releases the storage itself, which clear would keep.
  for (std::vector<double>* v :
       {&linearizer->x, &linearizer->y, &linearizer->z, &linearizer->parameter, &linearizer->segmentDeviation})
    std::vector<double>().swap(*v);
  std::vector<int>().swap(linearizer->subdivision);
  linearizer->capacity = 0;
  linearizer->count = 0;
}

void nurbCurveLinearizerDestroy(CurveLinearizer* linearizer) {
  if (!linearizer) return;
  // The curve is not owned, so it is only unbound here, not freed.
  static_cast<NurbCurveLinearizer*>(linearizer)->curve = nullptr;
  curveLinearizerDestroy(linearizer);
}

void curveLinearizerFree(CurveLinearizer* linearizer) {
  if (!linearizer) return;
  // The destroy slot runs the subtype's cleanup before the record is deleted.
  if (linearizer->destroy) linearizer->destroy(linearizer);
  delete linearizer;
}

double curveLinearizerSetTolerance(int index, double value) {
  if (index != 0) return -1e11;
  double& slot = ratBSplState().linearizerTolerance;
  const double previous = slot;
  slot = value;
  return previous;
}

NurbCurveLinearizer* nurbCurveLinearizerCreate(int capacity) {
  // Starting needs two places, for the points at parameters 0 and 1.
  if (capacity < 2) return nullptr;
  NurbCurveLinearizer* lin = tryNew<NurbCurveLinearizer>();
  if (!lin) return nullptr;
  const std::size_t n = at(capacity);
  // A partly built record is released through curveLinearizerFree, so any vectors already sized
  // are freed too.
  if (!tryAssign(lin->x, n) || !tryAssign(lin->y, n) || !tryAssign(lin->z, n) || !tryAssign(lin->parameter, n) ||
      !tryAssign(lin->segmentDeviation, n) || !tryAssign(lin->subdivision, n)) {
    curveLinearizerFree(lin);
    return nullptr;
  }
  lin->capacity = capacity;
  return lin;
}

void nurbLinearizerEvaluate(const CurveLinearizer* linearizer, double t, double* out) {
  // Without a curve the point is the origin, so evaluation never reads through a null pointer.
  RatBSplCurve* curve = linearizer ? static_cast<const NurbCurveLinearizer*>(linearizer)->curve : nullptr;
  if (!curve) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  ratBSplCurvePoint(curve, t, out);
}

double linearizerChordDeviation(const CurveLinearizer* linearizer, double t0, const double* p0, double t1,
                                const double* p1, int parts) {
  double largest = 0.0;
  // A parts value of 1 or less samples nothing and reports 0.
  for (int j = 1; j < parts; ++j) {
    const double s = static_cast<double>(j) / parts;
    double chord[3], onCurve[3];
    vec3LinearCombination(1.0 - s, p0, s, p1, chord);
    // The parameter is interpolated with the same fraction as the chord point, so both samples
    // correspond to one fraction of the segment.
    linearizer->evaluate(linearizer, (1.0 - s) * t0 + s * t1, onCurve);
    const double d = vec3Distance(chord, onCurve);
    if (d > largest) largest = d;
  }
  return largest;
}

int curveLinearizerStart(CurveLinearizer* linearizer, LinearizerEvaluateFn evaluate, LinearizerDeviationFn deviation,
                         double tolerance) {
  if (!linearizer || !evaluate || !deviation || linearizer->capacity < 2) return 0;
  CurveLinearizer& lin = *linearizer;
  lin.evaluate = evaluate;
  lin.deviation = deviation;
  lin.tolerance = tolerance > kMinWorkingTolerance ? tolerance : kMinWorkingTolerance;
  lin.count = 2;
  setNewPoint(lin, 0, 0.0);
  setNewPoint(lin, 1, 1.0);
  lin.segmentDeviation[0] = rateSegment(lin, 0);
  lin.achieved = lin.segmentDeviation[0];
  // A chord already within tolerance gets no points (the logarithm of its ratio may be -inf).
  lin.subdivision[0] = subdivisionFor(lin.achieved, lin.tolerance);
  // The last point starts no segment, so it never asks for points.
  lin.subdivision[1] = 0;
  return 1;
}

int nurbCurveLinearizerSetCurve(NurbCurveLinearizer* linearizer, RatBSplCurve* curve, double tolerance) {
  if (!linearizer || !curve) return 0;
  // A curve of order 2 or less is already piecewise linear, so nothing is started and the point
  // arrays are left as they were.
  if (curve->ord < 3) {
    linearizer->achieved = 0.0;
    return 1;
  }
  linearizer->curve = curve;
  return curveLinearizerStart(linearizer, nurbLinearizerEvaluate, linearizerChordDeviation, tolerance);
}

int nurbCurveLinearizerInsertBreaks(NurbCurveLinearizer* linearizer, double tolerance) {
  if (!linearizer || !linearizer->curve || linearizer->count < 2) return 0;
  NurbCurveLinearizer& lin = *linearizer;
  RatBSplCurve& c = *lin.curve;
  const int p = c.ord, n = c.noPoints;
  const double* k = c.knots.data();
  // Marks the first segment unrated, since any inserted break shortens it.
  lin.subdivision[0] = -1;
  // Walks the interior knots; m counts the knots within 1e-7 of k[i]. Example: order 4 with a
  // triple knot gives m = 3, which reaches p - 1 and is tested.
  for (int i = p; i <= n - p - 1;) {
    int m = 1;
    while (i + m <= n - p - 1 && std::fabs(k[i + m] - k[i]) <= kBreakKnotTolerance) ++m;
    if (m >= p - 1) {
      double pl[3], pr[3], dl[3], dr[3], w = 0.0;
      double* sp = c.scratchPoints.data();
      double* sw = c.scratchWeights.data();
      // Point and derivative are evaluated at the same knot value from the span on its left and
      // the span on its right.
      ratDeBoorPoint(c.points.data(), c.weights.data(), k, p, i - 1, k[i], sp, sw, &w, pl);
      ratDeBoorDeriv(c.points.data(), c.weights.data(), k, p, i - 1, k[i], sp, sw, &w, dl);
      ratDeBoorPoint(c.points.data(), c.weights.data(), k, p, i + m - 1, k[i], sp, sw, &w, pr);
      ratDeBoorDeriv(c.points.data(), c.weights.data(), k, p, i + m - 1, k[i], sp, sw, &w, dr);
      // The negated test also treats NaN distances as a jump.
      if (!(vec3Distance(pl, pr) <= tolerance && vec3Distance(dl, dr) <= tolerance)) {
        if (lin.count >= lin.capacity - kCapacityReserve) return kLinearizerFull;
        // The end point moves up one place so that the break, found in increasing knot order,
        // lands before it and parameters stay increasing.
        movePoint(lin, lin.count - 1, lin.count);
        setNewPoint(lin, lin.count - 1, normalisedKnot(c, k[i]));
        ++lin.count;
      }
    }
    i += m;
  }
  // Start leaves two points, so the difference is the number of breaks added.
  return lin.count - 2;
}

int curveLinearizerRefine(CurveLinearizer* linearizer) {
  if (!linearizer || linearizer->count < 2 || !linearizer->evaluate || !linearizer->deviation) return 0;
  CurveLinearizer& lin = *linearizer;
  // Segments are split in order until one would bring the count to capacity - 5; that one and the
  // rest stay as they are and the pass fails. The new places are found first, then the points are
  // moved up from the end, so a pass costs one sweep over the arrays.
  int total = lin.count, split = lin.count - 1;
  bool failed = false;
  for (int i = 0; i < lin.count - 1; ++i) {
    const int s = lin.subdivision[at(i)];
    if (s <= 0) continue;
    // Example: with capacity 10000, a split fails once total + s reaches 9995.
    if (total + s >= lin.capacity - kCapacityReserve) {
      split = i;
      failed = true;
      break;
    }
    total += s;
  }
  // Walking from the end with dst never below src means no point is overwritten before it is
  // moved.
  int dst = total - 1;
  double nextT = 0.0;
  for (int src = lin.count - 1; src >= 0; --src) {
    const double t0 = lin.parameter[at(src)];
    // Segments from split on keep their points, even when marked.
    const int s = src < split ? lin.subdivision[at(src)] : 0;
    if (s > 0) {
      // Example: s = 3 between parameters 0 and 1 writes points at 0.75, 0.5 and 0.25, filling
      // places downwards.
      for (int j = s; j >= 1; --j) setNewPoint(lin, dst--, t0 + j * (nextT - t0) / (s + 1));
    }
    if (dst != src) movePoint(lin, src, dst);
    --dst;
    // Carries this point's parameter as the far end of the segment before it.
    nextT = t0;
  }
  lin.count = total;
  // After a failed pass the points are in place but not re-rated, so achieved keeps the earlier
  // value.
  if (failed) return 0;
  lin.achieved = 0.0;
  for (int i = 0; i < lin.count - 1; ++i) {
    // Segments marked 0 keep their earlier rating; split and new segments are re-rated.
    if (lin.subdivision[at(i)] != 0) lin.segmentDeviation[at(i)] = rateSegment(lin, i);
    if (lin.segmentDeviation[at(i)] > lin.achieved) lin.achieved = lin.segmentDeviation[at(i)];
  }
  for (int i = 0; i < lin.count - 1; ++i)
    lin.subdivision[at(i)] = subdivisionFor(lin.segmentDeviation[at(i)], lin.tolerance);
  lin.subdivision[at(lin.count - 1)] = 0;
  return 1;
}

RatBSplCurve* curveLinearizerToPolyline(const CurveLinearizer* linearizer) {
  if (!linearizer || linearizer->count < 2) return nullptr;
  const CurveLinearizer& lin = *linearizer;
  const int n = lin.count;
  // n control points of order 2 need n + 2 knots; example n = 3 gives knots 0, 0, 1, 2, 2.
  RatBSplCurve* c = ratBSplCurveAlloc(2, n + 2);
  if (!c) return nullptr;
  c->knots[0] = 0.0;
  for (int i = 0; i < n; ++i) {
    c->knots[at(i + 1)] = i;
    double* p = c->point(i);
    pointAt(lin, i, p);
  }
  c->knots[at(n + 1)] = n - 1;
  for (double& w : c->weights) w = 1.0;
  c->isRational = 0;
  return c;
}

RatBSplCurve* ratBSplCurveLinearize(RatBSplCurve* curve, double tolerance, double* deviation,
                                    std::vector<double>* parameters) {
  if (!curve) return nullptr;
  if (parameters) parameters->clear();
  if (curve->ord < 3) {
    RatBSplCurve* copy = ratBSplCurveCopy(curve);
    if (!copy) return nullptr;
    if (deviation) *deviation = 0.0;
    if (parameters) {
      try {
        for (int i = 0; i < curve->controls(); ++i)
          parameters->push_back(normalisedKnot(*curve, curve->knots[at(i + curve->ord - 1)]));
      } catch (const std::bad_alloc&) {
        ratBSplCurveFree(copy);
        return nullptr;
      }
    }
    return copy;
  }
  // The custom deleter frees the linearizer on each return path below.
  std::unique_ptr<NurbCurveLinearizer, void (*)(NurbCurveLinearizer*)> lin(
      nurbCurveLinearizerCreate(kLinearizerCapacity), [](NurbCurveLinearizer* l) { curveLinearizerFree(l); });
  if (!lin || !nurbCurveLinearizerSetCurve(lin.get(), curve, tolerance)) return nullptr;
  // A full capacity only leaves later breaks out; refinement still runs.
  nurbCurveLinearizerInsertBreaks(lin.get(), tolerance);
  bool failed = false;
  // The negated test keeps refining while the deviation reached is NaN, until the pass limit.
  for (int pass = 0; pass < kMaxPasses && !failed && !(lin->achieved <= tolerance); ++pass)
    failed = curveLinearizerRefine(lin.get()) == 0;
  RatBSplCurve* polyline = curveLinearizerToPolyline(lin.get());
  if (!polyline) return nullptr;
  if (parameters) {
    try {
      // Only the first count entries are used; the arrays are as long as the capacity.
      parameters->assign(lin->parameter.begin(), lin->parameter.begin() + lin->count);
    } catch (const std::bad_alloc&) {
      ratBSplCurveFree(polyline);
      return nullptr;
    }
  }
  if (deviation) *deviation = lin->achieved;
  // A missed tolerance is reported, but the polyline is still returned.
  if (lin->achieved > tolerance) {
    char text[96];
    formatC(text, sizeof text, "%d,%d,%d,%lf,%lf", 4, kRbspFacilityLinearize, 1502, tolerance, lin->achieved);
    geomMessageSend(kRbspFacilityLinearize, text);
  }
  return polyline;
}

}  // namespace kx
