/*
 * Evaluates and manages rational B-spline surfaces and curves: allocating and copying them,
 * swapping u and v, extracting net rows and columns, finding points, first derivatives and
 * normals, and dumping them as text. Each evaluation maps a normalised parameter onto the knot
 * domain, finds its span with widening slack, and runs de Boor on weight-multiplied points. A
 * surface point runs de Boor along v for each row the u span touches, storing the results in
 * scratch buffer 0, then once along u over those results; the v derivative does the same with
 * columns. Evaluation writes the object's scratch arrays, which is why it takes a non-const
 * surface or curve. Messages pass through the facility in the process-wide state, and a call
 * returns the severity (1 or 2) of the last counted message, or 0.
 */
#include "nurbs/rat_bspline.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#include "geom/alloc_hook.h"
#include "geom/vec3.h"
#include "nurbs/surface_eval.h"
#include "platform/c_locale.h"

namespace kx {
namespace {

// Normalised parameters this far outside [0, 1] are rounding, not a request to wrap or clamp.
constexpr double kParamLow = -1e-7;
constexpr double kParamHigh = 1.0000001;
// Knot steps and weights below this are empty spans and vanishing denominators.
constexpr double kTinyKnotStep = 1e-12;
constexpr double kTinyWeight = 1e-12;
// The span search widens its slack by tens from the first value while it stays below the last.
constexpr double kSpanEpsFirst = 1e-9;
// With the first slack these give seven passes: 1e-9, 1e-8, up to 1e-3; the next value, 1e-2,
// exceeds 0.005.
constexpr double kSpanEpsLast = 0.005;
// Normals shorter than this are left unnormalised.
constexpr double kNormalMinLength = 1e-10;
// The v derivative's column evaluation refuses orders from this on.
constexpr int kDerivVOrderLimit = 30;
// A dump line: six doubles of up to 317 characters each in "%lf" and their labels.
constexpr std::size_t kDumpLineSize = 4096;

// Sends the message; the severity it counts for in the caller's result: 1 or 2, else 0.
int rbspMessage(int severity, int facility, int number) {
  // Three ints with their commas take at most 35 characters.
  char text[64];
  formatC(text, sizeof text, "%d,%d,%d", severity, facility, number);
  geomMessageSend(facility, text);
  // Other severities, such as the 5 that de Boor sends for a vanishing weight, still go out but do
  // not count.
  return severity == 1 || severity == 2 ? severity : 0;
}

// The result of a call that sent several messages: the last one of severity 1 or 2 wins.
void noteSeverity(int* result, int severity) {
  if (severity != 0) *result = severity;
}

template <class T>
bool tryAssign(std::vector<T>& v, std::size_t n) {
  if (n > std::numeric_limits<std::size_t>::max() / sizeof(T) || !allocationAllowed(n * sizeof(T))) return false;
  try {
    v.assign(n, T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Sizes that leave every span of the de Boor scheme inside the arrays.
bool sizesUsable(int ord, int noPoints) { return ord >= 1 && noPoints >= 2 * ord; }

// Parameters are normalised: p in [0, 1] maps linearly onto [knots[ord - 1], knots[noPoints -
// ord]]. For ord 3 and noPoints 8, p = 0.25 gives 0.75 * knots[2] + 0.25 * knots[5].
double knotParameter(double p, bool periodic, const std::vector<double>& knots, int ord, int noPoints) {
  // Only values beyond the rounding band are changed: periodic ones wrap (1.3 gives 0.3, -0.2
  // gives 0.8), others clamp to 0 or 1. Values inside the band stay as they are.
  if (p < kParamLow || p > kParamHigh) {
    if (periodic)
      p -= std::floor(p);
    else
      p = p < 0.0 ? 0.0 : 1.0;
  }
  const std::size_t lo = static_cast<std::size_t>(ord - 1), hi = static_cast<std::size_t>(noPoints - ord);
  return (1.0 - p) * knots[lo] + p * knots[hi];
}

int spanOrFallback(const std::vector<double>& knots, int noPoints, int ord, double t, int facility, int number,
                   int* severity) {
  // A negative result means no span was found, even with the widest slack.
  const int span = knotSpanTolerant(knots.data(), noPoints, ord, t);
  if (span >= 0) return span;
  noteSeverity(severity, rbspMessage(2, facility, number));
  // The fallback is the first usable span, so evaluation still goes ahead after the severity 2
  // message.
  return ord - 1;
}

// De Boor on homogeneous points; the control points and weights of index i sit at i * pointStride
// and i * weightStride, so rows and columns of a net are read in place.
void deBoorPoint(const double* points, std::size_t pointStride, const double* weights, std::size_t weightStride,
                 const double* knots, int ord, int span, double t, double* hp, double* hw, double* weightOut,
                 double* out) {
  // Zeroing first leaves the origin as the result when the order is below 2 or the weight
  // vanishes.
  out[0] = out[1] = out[2] = 0.0;
  if (ord < 2) {
    *weightOut = 0.0;
    return;
  }
  // The ord controls first .. span feed the span: ord 4 at span 5 reads controls 2 .. 5. hp needs
  // 3 * ord entries and hw needs ord.
  const int first = span - ord + 1;
  for (int r = 0; r < ord; ++r) {
    const std::size_t idx = static_cast<std::size_t>(first + r);
    const double w = weights[idx * weightStride];
    const double* p = points + idx * pointStride;
    for (int c = 0; c < 3; ++c) hp[3 * r + c] = p[c] * w;
    hw[r] = w;
  }
  // j descends so that hp[j - 1] still holds the previous level's value when row j is blended.
  for (int r = 1; r < ord; ++r)
    for (int j = ord - 1; j >= r; --j) {
      const int i = first + j;
      const double den = knots[i + ord - r] - knots[i];
      // An empty knot interval gives a = 0, so the left point passes through unchanged instead of
      // dividing by zero.
      const double a = den < kTinyKnotStep ? 0.0 : (t - knots[i]) / den;
      for (int c = 0; c < 3; ++c) hp[3 * j + c] = (1.0 - a) * hp[3 * (j - 1) + c] + a * hp[3 * j + c];
      hw[j] = (1.0 - a) * hw[j - 1] + a * hw[j];
    }
  const double w = hw[ord - 1];
  *weightOut = w;
  // The severity 5 message is not counted, so callers see this case only through a zero weight and
  // a zero point.
  if (std::fabs(w) < kTinyWeight) {
    rbspMessage(5, kRbspFacilityCurve, 8829);
    return;
  }
  for (int c = 0; c < 3; ++c) out[c] = hp[3 * (ord - 1) + c] / w;
}

// C' = (A' - w' C) / w from the basis derivatives of the span.
void deBoorDeriv(const double* points, std::size_t pointStride, const double* weights, std::size_t weightStride,
                 const double* knots, int ord, int span, double t, double* hp, double* hw, double* weightOut,
                 double* out) {
  double c[3];
  // The point and weight of the curve (C and w) come first, because the quotient rule below needs
  // both.
  deBoorPoint(points, pointStride, weights, weightStride, knots, ord, span, t, hp, hw, weightOut, c);
  out[0] = out[1] = out[2] = 0.0;
  const double w = *weightOut;
  // The basis-derivative table has a fixed size of kNurbsMaxOrder, so larger orders give a zero
  // derivative. The result is with respect to the knot parameter, not the normalised one.
  if (ord < 2 || ord > kNurbsMaxOrder || std::fabs(w) < kTinyWeight) return;
  double ders[2][kNurbsMaxOrder];
  if (nurbsDersBasisFuns(span, knots, span + 1, ord, 1, ders, t) != 0) return;
  double a1[3] = {0.0, 0.0, 0.0};
  double w1 = 0.0;
  const int first = span - ord + 1;
  for (int r = 0; r < ord; ++r) {
    const std::size_t idx = static_cast<std::size_t>(first + r);
    // Each term is w_r N'_r; summing them gives w' and A' (the derivative of the weighted points).
    const double wr = weights[idx * weightStride] * ders[1][r];
    const double* p = points + idx * pointStride;
    for (int k = 0; k < 3; ++k) a1[k] += wr * p[k];
    w1 += wr;
  }
  for (int k = 0; k < 3; ++k) out[k] = (a1[k] - w1 * c[k]) / w;
}

// Form 2 is what ratBSplSurfCreate records for a periodic direction, so either that or the flag
// enables wrapping.
bool periodicU(const RatBSplSurf& s) { return s.periodicu != 0 || s.origFormu == 2; }
bool periodicV(const RatBSplSurf& s) { return s.periodicv != 0 || s.origFormv == 2; }

using DeBoorKernel = void (*)(const double*, std::size_t, const double*, std::size_t, const double*, int, int, double,
                              double*, double*, double*, double*);

// The rows su - ordu + 1 .. su evaluated along v at V into scratch 0, indexed by row, then the kernel (point or
// first derivative) along u over those rows; msgU and msgV name the fallback sites of the two spans.
int alongRowsThenU(RatBSplSurf& s, double u, double v, int msgU, int msgV, DeBoorKernel kernel, double* out) {
  int severity = 0;
  const double tu = knotParameter(u, periodicU(s), s.knotsu, s.ordu, s.noPointsu);
  const double tv = knotParameter(v, periodicV(s), s.knotsv, s.ordv, s.noPointsv);
  const int su = spanOrFallback(s.knotsu, s.noPointsu, s.ordu, tu, kRbspFacilitySurface, msgU, &severity);
  const int sv = spanOrFallback(s.knotsv, s.noPointsv, s.ordv, tv, kRbspFacilitySurface, msgV, &severity);
  // Scratch 0 is indexed by the row number itself, not by its offset within the span. It holds as
  // many entries as the longer direction, which covers any row up to su.
  double* rowPoints = s.scratchPoints[0].data();
  double* rowWeights = s.scratchWeights[0].data();
  // Each row gives a point and its row weight. The kernel along u multiplies them back together,
  // which keeps the rational tensor product exact.
  for (int i = su - s.ordu + 1; i <= su; ++i)
    deBoorPoint(s.point(i, 0), 3, &s.weights[s.entry(i, 0)], 1, s.knotsv.data(), s.ordv, sv, tv,
                s.scratchPoints[1].data(), s.scratchWeights[1].data(), &rowWeights[i], &rowPoints[3 * i]);
  double w = 0.0;
  // Scratch 1 serves as de Boor work for the row stage and then for this stage; the rows are
  // finished before it is reused.
  kernel(rowPoints, 3, rowWeights, 1, s.knotsu.data(), s.ordu, su, tu, s.scratchPoints[1].data(),
         s.scratchWeights[1].data(), &w, out);
  // Only the two span fallbacks can set the result; messages from de Boor itself are not counted.
  return severity;
}

}  // namespace

RatBSplState& ratBSplState() {
  // A single instance for the process, created on first use.
  static RatBSplState state;
  return state;
}

double ratBSplSetTolerance(int index, double value) {
  // Only slots 0 .. 3 exist. A bad index stores nothing and returns -1e11; otherwise the previous
  // value is returned.
  if (index < 0 || index > 3) return -1e11;
  double& slot = ratBSplState().tolerance[index];
  const double previous = slot;
  slot = value;
  return previous;
}

void geomMessageSend(int facility, const char* text) {
  const GeomMessageFacility* f = ratBSplState().facility;
  // Without a facility or a send function the message is dropped.
  if (f && f->send) f->send(facility, text);
}

// Smart pointers free through ratBSplSurfFree and ratBSplCurveFree, so the destroy hook still
// runs.
void RatBSplSurfDeleter::operator()(RatBSplSurf* s) const { ratBSplSurfFree(s); }
void RatBSplCurveDeleter::operator()(RatBSplCurve* c) const { ratBSplCurveFree(c); }

// --- surfaces -------------------------------------------------------------------------------

void ratBSplSurfInit(RatBSplSurf* surface) {
  // Resetting to a default object releases every array and clears all sizes and flags.
  if (surface) *surface = RatBSplSurf{};
}

void ratBSplSurfDestroy(RatBSplSurf* surface) { ratBSplSurfInit(surface); }

void ratBSplSurfFree(RatBSplSurf* surface) {
  if (!surface) return;
  // The hook runs before deletion, while the object is still whole.
  if (surface->destroy) surface->destroy(surface);
  delete surface;
}

// Sizes are checked first: each direction needs at least twice its order in entries. For example,
// ordu 3, noPointsu 8, ordv 2 and noPointsv 5 give 40 entries, 120 point doubles, and scratch
// buffers of 24 doubles and 10 weights.
RatBSplSurf* ratBSplSurfAlloc(int ordu, int ordv, int noPointsu, int noPointsv) {
  if (!sizesUsable(ordu, noPointsu) || !sizesUsable(ordv, noPointsv)) return nullptr;
  RatBSplSurfPtr s(tryNew<RatBSplSurf>());
  if (!s) return nullptr;
  const std::size_t entries = static_cast<std::size_t>(noPointsu) * static_cast<std::size_t>(noPointsv);
  const std::size_t most = static_cast<std::size_t>(noPointsu > noPointsv ? noPointsu : noPointsv);
  // This bound keeps 3 * entries from overflowing.
  if (entries > std::numeric_limits<std::size_t>::max() / 3) return nullptr;
  bool ok = tryAssign(s->points, 3 * entries) && tryAssign(s->weights, entries) &&
            tryAssign(s->knotsu, static_cast<std::size_t>(noPointsu)) &&
            tryAssign(s->knotsv, static_cast<std::size_t>(noPointsv));
  for (int k = 0; ok && k < 2; ++k)
    ok = tryAssign(s->scratchPoints[k], 3 * most) && tryAssign(s->scratchWeights[k], most + 2);
  // Returning here lets the smart pointer free the partly filled object.
  if (!ok) return nullptr;
  s->ordu = ordu;
  s->ordv = ordv;
  s->noPointsu = noPointsu;
  s->noPointsv = noPointsv;
  return s.release();
}

RatBSplSurf* ratBSplSurfCreate(int ordu, int ordv, int noPointsu, int noPointsv, const double* knotsu,
                               const double* knotsv, const double* points, const double* weights, int layout,
                               int periodicu, int periodicv) {
  if (!knotsu || !knotsv || !points) return nullptr;
  RatBSplSurf* s = ratBSplSurfAlloc(ordu, ordv, noPointsu, noPointsv);
  if (!s) return nullptr;
  for (int i = 0; i < noPointsu; ++i) s->knotsu[static_cast<std::size_t>(i)] = knotsu[i];
  for (int j = 0; j < noPointsv; ++j) s->knotsv[static_cast<std::size_t>(j)] = knotsv[j];
  const int ncu = s->controlsU(), ncv = s->controlsV();
  for (int i = 0; i < ncu; ++i)
    for (int j = 0; j < ncv; ++j) {
      // In layout 0 each control index i owns a block of ncv points; any other layout puts j
      // first.
      const std::size_t src = layout == 0 ? static_cast<std::size_t>(i) * static_cast<std::size_t>(ncv) + j
                                          : static_cast<std::size_t>(j) * static_cast<std::size_t>(ncu) + i;
      vec3Copy(s->point(i, j), &points[3 * src]);
      // Without weights every weight is 1 and the surface is marked non-rational.
      s->weights[s->entry(i, j)] = weights ? weights[src] : 1.0;
    }
  s->isRational = weights ? 1 : 0;
  // Periodicity given here is recorded only as form 2; the periodicu and periodicv flags keep
  // their defaults.
  s->origFormu = periodicu ? 2 : 1;
  s->origFormv = periodicv ? 2 : 1;
  return s;
}

RatBSplSurf* ratBSplSurfSwapUV(const RatBSplSurf* surface) {
  if (!surface) return nullptr;
  const RatBSplSurf& a = *surface;
  RatBSplSurf* b = ratBSplSurfAlloc(a.ordv, a.ordu, a.noPointsv, a.noPointsu);
  if (!b) return nullptr;
  // The whole entry range is transposed, so entry (i, j) of the input becomes (j, i) of the
  // result.
  for (int i = 0; i < a.noPointsu; ++i)
    for (int j = 0; j < a.noPointsv; ++j) {
      vec3Copy(b->point(j, i), a.point(i, j));
      b->weights[b->entry(j, i)] = a.weights[a.entry(i, j)];
    }
  // Whole-vector assignment replaces the zero knots that ratBSplSurfAlloc made, keeping their
  // length.
  b->knotsu = a.knotsv;
  b->knotsv = a.knotsu;
  b->periodicu = a.periodicv;
  b->periodicv = a.periodicu;
  b->origFormu = a.origFormv;
  b->origFormv = a.origFormu;
  b->periodu = a.periodv;
  b->knotRangeu = a.knotRangev;
  b->multPtsu = a.multPtsv;
  b->periodv = a.periodu;
  b->knotRangev = a.knotRangeu;
  b->multPtsv = a.multPtsu;
  b->isRational = a.isRational;
  b->isOffsetSurf = a.isOffsetSurf;
  b->offset = a.offset;
  return b;
}

namespace {

// A curve of one row (alongV) or column of the net, over the full entry range.
RatBSplCurve* netCurve(const RatBSplSurf* s, int index, bool alongV) {
  if (!s) return nullptr;
  const int controls = alongV ? s->controlsU() : s->controlsV();
  // The index is checked against the control count, but the curve copies every entry along the
  // other direction.
  if (index < 0 || index >= controls) return nullptr;
  const int ord = alongV ? s->ordv : s->ordu;
  const int n = alongV ? s->noPointsv : s->noPointsu;
  RatBSplCurve* c = ratBSplCurveAlloc(ord, n);
  if (!c) return nullptr;
  c->knots = alongV ? s->knotsv : s->knotsu;
  for (int k = 0; k < n; ++k) {
    const int i = alongV ? index : k, j = alongV ? k : index;
    vec3Copy(c->point(k), s->point(i, j));
    c->weights[static_cast<std::size_t>(k)] = s->weights[s->entry(i, j)];
  }
  c->isRational = s->isRational;
  // The curve is always marked open, whatever the surface's periodicity.
  c->isClosed = 0;
  c->isPeriodic = alongV ? s->periodicv : s->periodicu;
  c->origForm = alongV ? s->origFormv : s->origFormu;
  return c;
}

}  // namespace

RatBSplCurve* ratBSplSurfRowCurve(const RatBSplSurf* surface, int i) { return netCurve(surface, i, true); }

RatBSplCurve* ratBSplSurfColumnCurve(const RatBSplSurf* surface, int j) { return netCurve(surface, j, false); }

int ratBSplSurfPoint(RatBSplSurf* surface, double u, double v, double* out) {
  // Each evaluation site passes its own pair of message numbers, so a fallback message identifies
  // the call and the direction.
  return alongRowsThenU(*surface, u, v, 4537, 4547, deBoorPoint, out);
}

int ratBSplSurfDerivU(RatBSplSurf* surface, double u, double v, double* out) {
  return alongRowsThenU(*surface, u, v, 5059, 5069, deBoorDeriv, out);
}

int ratBSplSurfDerivV(RatBSplSurf* surface, double u, double v, double* out) {
  RatBSplSurf& s = *surface;
  out[0] = out[1] = out[2] = 0.0;
  int severity = 0;
  const double tu = knotParameter(u, periodicU(s), s.knotsu, s.ordu, s.noPointsu);
  const double tv = knotParameter(v, periodicV(s), s.knotsv, s.ordv, s.noPointsv);
  const int su = spanOrFallback(s.knotsu, s.noPointsu, s.ordu, tu, kRbspFacilitySurface, 5229, &severity);
  const int sv = spanOrFallback(s.knotsv, s.noPointsv, s.ordv, tv, kRbspFacilitySurface, 5239, &severity);
  // The spans and their fallback messages come first; orders of 30 or more then give a zero
  // derivative with a severity 2 message.
  if (s.ordu >= kDerivVOrderLimit || s.ordv >= kDerivVOrderLimit) {
    noteSeverity(&severity, rbspMessage(2, kRbspFacilitySurface, 5204));
    return severity;
  }
  double* colPoints = s.scratchPoints[0].data();
  double* colWeights = s.scratchWeights[0].data();
  // Stepping noPointsv entries moves from point(i, j) to point(i + 1, j), so each column is read
  // in place.
  const std::size_t stride = static_cast<std::size_t>(s.noPointsv);
  for (int j = sv - s.ordv + 1; j <= sv; ++j)
    deBoorPoint(s.point(0, j), 3 * stride, &s.weights[s.entry(0, j)], stride, s.knotsu.data(), s.ordu, su, tu,
                s.scratchPoints[1].data(), s.scratchWeights[1].data(), &colWeights[j], &colPoints[3 * j]);
  double w = 0.0;
  // Only the v direction is differentiated. The column results are points along u, so this is d/dv
  // of the surface.
  deBoorDeriv(colPoints, 3, colWeights, 1, s.knotsv.data(), s.ordv, sv, tv, s.scratchPoints[1].data(),
              s.scratchWeights[1].data(), &w, out);
  return severity;
}

int ratBSplSurfNormal(RatBSplSurf* surface, double u, double v, double* out) {
  double su[3], sv[3];
  int severity = 0;
  noteSeverity(&severity, ratBSplSurfDerivU(surface, u, v, su));
  noteSeverity(&severity, ratBSplSurfDerivV(surface, u, v, sv));
  // With parallel derivatives the cross product is near zero and is returned without normalising.
  vec3Cross(su, sv, out);
  const double len = vec3Length(out);
  if (len > kNormalMinLength) vec3Scale(1.0 / len, out, out);
  return severity;
}

// After the scalars comes one block per u index: each entry with its point, weight and v knot,
// then that index's u knot on a line of its own.
void ratBSplSurfDump(const RatBSplSurf& s, std::FILE* out) {
  // Every line in the C locale; a line of the widest doubles fits.
  char line[kDumpLineSize];
  std::fputs("RatBSplSurf::print() :\n", out);
  formatC(line, sizeof line, "ordu : %d\nordv : %d\nnoPointsu : %d\nnoPointsv : %d\n", s.ordu, s.ordv, s.noPointsu,
          s.noPointsv);
  std::fputs(line, out);
  formatC(line, sizeof line, "periodicu : %d\nperiodicv : %d\norigFormu : %d\norigFormv : %d\n", s.periodicu,
          s.periodicv, s.origFormu, s.origFormv);
  std::fputs(line, out);
  formatC(line, sizeof line, "isOffsetSurf : %d\noffset : %lf\nnrmOri : %d\n", s.isOffsetSurf, s.offset,
          static_cast<int>(s.nrmOri));
  std::fputs(line, out);
  for (int i = 0; i < s.noPointsu; ++i) {
    for (int j = 0; j < s.noPointsv; ++j) {
      const double* p = s.point(i, j);
      formatC(line, sizeof line, "[%d][%d] : (%lf,%lf,%lf), %lf, %lf\n", i, j, p[0], p[1], p[2],
              s.weights[s.entry(i, j)], s.knotsv[static_cast<std::size_t>(j)]);
      std::fputs(line, out);
    }
    formatC(line, sizeof line, "%lf\n", s.knotsu[static_cast<std::size_t>(i)]);
    std::fputs(line, out);
  }
}

void ratBSplSurfPrint(const RatBSplSurf* surface) {
  if (surface) ratBSplSurfDump(*surface, stdout);
}

// --- curves ---------------------------------------------------------------------------------

void ratBSplCurveInit(RatBSplCurve* curve) {
  if (curve) *curve = RatBSplCurve{};
}

void ratBSplCurveDestroy(RatBSplCurve* curve) { ratBSplCurveInit(curve); }

void ratBSplCurveFree(RatBSplCurve* curve) {
  if (!curve) return;
  if (curve->destroy) curve->destroy(curve);
  delete curve;
}

RatBSplCurve* ratBSplCurveAlloc(int ord, int noPoints) {
  if (!sizesUsable(ord, noPoints)) return nullptr;
  RatBSplCurvePtr c(tryNew<RatBSplCurve>());
  if (!c) {
    // Message 590 reports a failed object allocation and 564 failed arrays. Unusable sizes return
    // null with no message.
    rbspMessage(1, kRbspFacilityCurve, 590);
    return nullptr;
  }
  const std::size_t n = static_cast<std::size_t>(noPoints);
  if (!tryAssign(c->points, 3 * n) || !tryAssign(c->weights, n) || !tryAssign(c->knots, n) ||
      !tryAssign(c->scratchPoints, 3 * n + 6) || !tryAssign(c->scratchWeights, n + 2)) {
    rbspMessage(1, kRbspFacilityCurve, 564);
    return nullptr;
  }
  c->ord = ord;
  c->noPoints = noPoints;
  return c.release();
}

RatBSplCurve* ratBSplCurveCopy(const RatBSplCurve* curve) {
  if (!curve) return nullptr;
  RatBSplCurve* c = ratBSplCurveAlloc(curve->ord, curve->noPoints);
  if (!c) {
    // This adds 2647 to whatever message ratBSplCurveAlloc sent; unusable sizes give only 2647.
    rbspMessage(1, kRbspFacilityCurve, 2647);
    return nullptr;
  }
  // Equal sizes: the assignments copy without allocating.
  c->points = curve->points;
  c->weights = curve->weights;
  c->knots = curve->knots;
  c->period = curve->period;
  c->knotRange = curve->knotRange;
  c->multPts = curve->multPts;
  c->isRational = curve->isRational;
  c->isClosed = curve->isClosed;
  c->isPeriodic = curve->isPeriodic;
  c->origForm = curve->origForm;
  return c;
}

int ratBSplCurvePoint(RatBSplCurve* curve, double t, double* out) {
  RatBSplCurve& c = *curve;
  const bool periodic = c.isPeriodic != 0 || c.origForm == 2;
  const double tk = knotParameter(t, periodic, c.knots, c.ord, c.noPoints);
  int severity = 0;
  // Only the span fallback is counted in the result.
  const int span = spanOrFallback(c.knots, c.noPoints, c.ord, tk, kRbspFacilityCurve, 2310, &severity);
  double w = 0.0;
  deBoorPoint(c.points.data(), 3, c.weights.data(), 1, c.knots.data(), c.ord, span, tk, c.scratchPoints.data(),
              c.scratchWeights.data(), &w, out);
  return severity;
}

void ratBSplCurveDump(const RatBSplCurve& c, std::FILE* out) {
  char line[kDumpLineSize];  // every line in the C locale
  std::fputs("RatBSplCurve::print() :\n", out);
  formatC(line, sizeof line, "ord : %d\nnoPoints : %d\nperiod : %d\nknotRange : %lf\nmultPts : %d\n", c.ord, c.noPoints,
          c.period, c.knotRange, c.multPts);
  std::fputs(line, out);
  formatC(line, sizeof line, "isRational : %d\nisClosed : %d\nisPeriodic : %d\norigForm : %d\n", c.isRational,
          c.isClosed, c.isPeriodic, c.origForm);
  std::fputs(line, out);
  for (int i = 0; i < c.noPoints; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const double* p = c.point(i);
    // The last column is the step to the next knot, with 0 for the last entry.
    const double step = i + 1 < c.noPoints ? c.knots[k + 1] - c.knots[k] : 0.0;
    formatC(line, sizeof line, "[%d] : (%lf,%lf,%lf), %lf, %lf, %lf\n", i, p[0], p[1], p[2], c.weights[k], c.knots[k],
            step);
    std::fputs(line, out);
  }
}

void ratBSplCurvePrint(const RatBSplCurve* curve) {
  if (!curve) return;
  // The dump is appended to this file in the working directory; if the file cannot be opened,
  // nothing is written.
  std::FILE* f = std::fopen("rbsptmp.out", "a");
  if (!f) return;
  ratBSplCurveDump(*curve, f);
  std::fclose(f);
}

// --- kernels --------------------------------------------------------------------------------

void ratDeBoorPoint(const double* points, const double* weights, const double* knots, int ord, int span, double t,
                    double* scratchPoints, double* scratchWeights, double* weightOut, double* out) {
  deBoorPoint(points, 3, weights, 1, knots, ord, span, t, scratchPoints, scratchWeights, weightOut, out);
}

void ratDeBoorDeriv(const double* points, const double* weights, const double* knots, int ord, int span, double t,
                    double* scratchPoints, double* scratchWeights, double* weightOut, double* out) {
  deBoorDeriv(points, 3, weights, 1, knots, ord, span, t, scratchPoints, scratchWeights, weightOut, out);
}

int knotSpanTolerant(const double* knots, int noPoints, int ord, double t) {
  // The first pass uses the strictest slack; wider slack is tried only when no span matched at
  // all.
  for (double eps = kSpanEpsFirst; eps <= kSpanEpsLast; eps *= 10.0)
    for (int i = ord - 1; i < noPoints - ord; ++i) {
      if (knots[i + 1] - knots[i] < kTinyKnotStep) continue;
      // The lowest matching span wins. In that example t = 1 falls in span 2 because 1 < 1 + 1e-9.
      // The end value t = 3 reaches span 4 only thanks to the slack.
      if (knots[i] - eps <= t && t < knots[i + 1] + eps) return i;
    }
  return kNoKnotSpan;
}

}  // namespace kx
