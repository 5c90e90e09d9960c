#include "nurbs/surface_deboor.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "geom/messages.h"
#include "geom/vec3.h"
#include "nurbs/surface_deboor_internal.h"

namespace kx {
namespace deboor {
namespace {

// Non-periodic parameters are kept this far inside the domain.
constexpr double kDomainInset = 1e-8;
// Knot differences of the blending factor below this count as an empty span.
constexpr double kSmallAlphaSpan = 1e-8;
// A blended weight below this gives the coordinate 0 instead of a division by (almost) zero. A
// weight, not a length: no relation to kGeomTol.
constexpr double kSmallBlendWeight = 1e-5;
// Knot differences of the derivative points, and weights of the rational derivative, below this count 0.
constexpr double kSmallDerivativeSpan = 1e-6;
constexpr double kSmallDerivativeWeight = 1e-6;
// |Su x Sv| below this has no usable normal.
constexpr double kMinNormalLength = 1e-6;
// The derivatives take the span of t + this: a parameter just below a knot counts as on it.
constexpr double kDerivativeSpanShift = 1e-8;

// Start grid: inset of the samples from the trim box (knot units).
constexpr double kGridInset = 0.01;
// The parameter box of the iteration is the knot range widened by this share of its length.
constexpr double kBoxWidening = 0.01;
// Convergence on the sum of the coordinate differences: close enough outright, or settled (change
// below kSettled) within kSettleBand, which is where targets off the surface end.
constexpr double kConverged = 0.001;
constexpr double kSettleBand = 0.09;
constexpr double kSettled = 0.0001;
constexpr int kMaxSteps = 1000;
// A tangent shorter than this would make the parameter step non-finite.
constexpr double kMinTangentLength = 1e-12;
// A converged point this close to the trim loop in u or v is still accepted.
constexpr double kTrimSlack = 0.01;

constexpr int kTraceLevel = 3;
constexpr const char* kRowIndexText = "U : Indexbereich verletzt";
constexpr const char* kColumnIndexText = "V : Indexbereich verletzt";

// Traces go out only in verbose mode; checking first keeps the formatting out of the hot loops.
void trace(const char* text, double value) {
  if ((messageLevel() & kMessageVerbose) == 0) return;
  messageFormatDouble(kTraceLevel, text, value);
}

// Counts and arrays only; the values were validated where the record was read.
bool blockUsable(const SurfaceRecordNet& b) { return surfaceRecordNetFits(b, kDeBoorOrderLimit - 1); }

int wrapParam(double* t, const double* knots, int n, bool periodic) {
  if (std::isnan(*t)) return kDeBoorFailed;
  const double lo = knots[0], hi = knots[n];
  if (!periodic) {
    if (*t <= lo) *t = lo + kDomainInset;
    if (*t >= hi) *t = hi - kDomainInset;
    return kParamWrapped;
  }
  // The period is the domain's length, so domains that do not start at 0 wrap onto themselves.
  const double period = hi - lo, offset = *t - lo;
  if (!(period > 0.0) || !std::isfinite(period) || !std::isfinite(offset)) return kDeBoorFailed;
  double w = std::fmod(offset, period);
  if (w < 0.0) w += period;
  *t = lo + w;
  if (*t >= hi) *t = lo;  // rounding of a tiny negative remainder
  return kParamWrapped;
}

// Largest j in [order - 1, n - 1] with U[j] <= t + 1e-8.
int derivativeSpan(const double* knots, int n, int order, double t) {
  int j = order;
  while (j < n && !(t + kDerivativeSpanShift < knots[j])) ++j;
  return j - 1;
}

// Largest j from order - 1 with U[j] <= t, kept below n for a t that rounds onto the domain end.
int pointSpan(const double* knots, int n, int order, double t) {
  int j = order;
  while (j < n + order && !(t < knots[j])) ++j;
  return j - 1 < n - 1 ? j - 1 : n - 1;
}

void copyN(double* dst, const double* src, int n) {
  for (int k = 0; k < n; ++k) dst[k] = src[k];
}

// Evaluates the curve through the gathered points g (element k: control point span - k) at t and
// stores it as curve point k of w.r.
void deBoorScalar3(double* x, double* y, double* z, const double* knots, int n, int p, double t, int span);

// Room for the factors of one triangle of the highest degree: p (p + 1) / 2.
constexpr int kTriangleAlphas = (kDeBoorOrderLimit - 1) * kDeBoorOrderLimit / 2;

// The factors of the degree-p triangle at t as the runs take them (level r = 1 .. p, then m = 0 ..
// p - r), for the runs of several lines over the same knots and span: false in verbose mode, where
// each run computes and traces its own.
bool triangleAlphas(const double* knots, int n, int p, double t, int span, double* alpha) {
  if ((messageLevel() & kMessageVerbose) != 0) return false;
  int i = 0;
  for (int r = 1; r <= p; ++r)
    for (int m = 0; m <= p - r; ++m) alpha[i++] = get_alpha2(knots, n, p, t, span - m, r);
  return true;
}

// deBoorScalar3 with the factors given: the same operations on each coordinate.
void deBoorScalar3Alphas(double* x, double* y, double* z, int p, const double* alpha) {
  int i = 0;
  for (int r = 1; r <= p; ++r)
    for (int m = 0; m <= p - r; ++m) {
      const double a = alpha[i++];
      x[m] = (1.0 - a) * x[m + 1] + a * x[m];
      y[m] = (1.0 - a) * y[m + 1] + a * y[m];
      z[m] = (1.0 - a) * z[m + 1] + a * z[m];
    }
}

// alpha (may be null): the triangle's factors for a polynomial net.
void evalGathered(DeBoorWork& w, bool rational, const double* knots, int n, int deg, double t, int span, int k,
                  const double* alpha) {
  const int count = deg + 1;
  if (rational) {
    double* coords[3] = {w.gx, w.gy, w.gz};
    for (double* c : coords) {
      copyN(w.wcopy, w.gw, count);
      deBoorRational(c, w.wcopy, knots, n, deg, t, span);
    }
    copyN(w.wcopy, w.gw, count);
    deBoorScalar(w.wcopy, knots, n, deg, t, span);
    w.rw[k] = w.wcopy[0];
  } else {
    if (alpha)
      deBoorScalar3Alphas(w.gx, w.gy, w.gz, deg, alpha);
    else
      deBoorScalar3(w.gx, w.gy, w.gz, knots, n, deg, t, span);
    w.rw[k] = 1.0;
  }
  w.rx[k] = w.gx[0];
  w.ry[k] = w.gy[0];
  w.rz[k] = w.gz[0];
}

void clearGathered(DeBoorWork& w, int count) {
  for (int k = 0; k < count; ++k) w.gx[k] = w.gy[k] = w.gz[k] = 0.0, w.gw[k] = 1.0;
}

void gatherPoint(DeBoorWork& w, const SurfaceRecordNet& b, bool rational, int row, int col, int k) {
  const double* p = b.point(row, col);
  w.gx[k] = p[0];
  w.gy[k] = p[1];
  w.gz[k] = p[2];
  w.gw[k] = rational ? b.weight(row, col) : 1.0;
}

// The curves of the span's rows (along v, at v) or columns (along u, at u) into w.r, element k for
// row spanU - k or column spanV - k. An index outside the net is traced and its curve left 0.
void lineCurves(DeBoorWork& w, const SurfaceRecordNet& b, bool rational, bool rows, int spanU, int spanV, double u,
                double v) {
  const int outerDeg = rows ? b.orderU - 1 : b.orderV - 1, innerDeg = rows ? b.orderV - 1 : b.orderU - 1;
  const int outerSpan = rows ? spanU : spanV, innerSpan = rows ? spanV : spanU;
  const int outerCount = rows ? b.countU : b.countV, innerCount = rows ? b.countV : b.countU;
  const char* const outerText = rows ? kRowIndexText : kColumnIndexText;
  const char* const innerText = rows ? kColumnIndexText : kRowIndexText;
  const double* innerKnots = rows ? b.knotsV.data() : b.knotsU.data();
  const double innerT = rows ? v : u;
  double alphas[kTriangleAlphas];
  const bool shared =
      !rational && outerDeg > 0 && triangleAlphas(innerKnots, innerCount, innerDeg, innerT, innerSpan, alphas);
  for (int k = 0; k <= outerDeg; ++k) {
    const int line = outerSpan - k;
    w.rx[k] = w.ry[k] = w.rz[k] = 0.0;
    w.rw[k] = 1.0;
    if (line < 0 || line >= outerCount) {
      trace(outerText, 0.0);
      continue;
    }
    clearGathered(w, innerDeg + 1);
    for (int l = 0; l <= innerDeg; ++l) {
      const int other = innerSpan - l;
      if (other < 0 || other >= innerCount) {
        trace(innerText, 0.0);
        continue;
      }
      gatherPoint(w, b, rational, rows ? line : other, rows ? other : line, l);
    }
    evalGathered(w, rational, innerKnots, innerCount, innerDeg, innerT, innerSpan, k, shared ? alphas : nullptr);
  }
}

// Reciprocal of the knot difference of derivative point k, 0 for an empty span; traced on request.
double derivativeFactor(const double* knots, int p, int span, int k, bool traced) {
  const double diff = knots[span + p - k] - knots[span - k];
  if (std::fabs(diff) < kSmallDerivativeSpan) {
    if (traced) trace("W : gewicht null", 0.0);
    return 0.0;
  }
  const double c = 1.0 / diff;
  if (traced) trace("W : gewicht : %lf", c);
  return c;
}

// The first derivative at t of the degree-p curve through the points in w.r (element k: control
// point span - k), with their weights when rational.
void curveDerivative(DeBoorWork& w, bool rational, const double* knots, int n, int p, double t, int span, bool traced,
                     double* out) {
  out[0] = out[1] = out[2] = 0.0;
  if (p < 1) return;
  const double scale = static_cast<double>(p);
  if (!rational) {
    for (int k = 0; k < p; ++k) {
      const double c = derivativeFactor(knots, p, span, k, false);
      w.hx[k] = (w.rx[k] - w.rx[k + 1]) * c;
      w.hy[k] = (w.ry[k] - w.ry[k + 1]) * c;
      w.hz[k] = (w.rz[k] - w.rz[k + 1]) * c;
    }
    deBoorScalar3(w.hx, w.hy, w.hz, knots, n, p - 1, t, span);
    out[0] = scale * w.hx[0];
    out[1] = scale * w.hy[0];
    out[2] = scale * w.hz[0];
    return;
  }
  // Homogeneous points (W Q, W) into g, their derivative points into h.
  for (int k = 0; k <= p; ++k) {
    w.gx[k] = w.rw[k] * w.rx[k];
    w.gy[k] = w.rw[k] * w.ry[k];
    w.gz[k] = w.rw[k] * w.rz[k];
    w.gw[k] = w.rw[k];
  }
  for (int k = 0; k < p; ++k) {
    const double c = derivativeFactor(knots, p, span, k, traced);
    w.hx[k] = (w.gx[k] - w.gx[k + 1]) * c;
    w.hy[k] = (w.gy[k] - w.gy[k + 1]) * c;
    w.hz[k] = (w.gz[k] - w.gz[k + 1]) * c;
    w.hw[k] = (w.gw[k] - w.gw[k + 1]) * c;
  }
  double* values[4] = {w.gx, w.gy, w.gz, w.gw};
  double* derivs[4] = {w.hx, w.hy, w.hz, w.hw};
  for (double* a : values) deBoorScalar(a, knots, n, p, t, span);
  for (double* d : derivs) deBoorScalar(d, knots, n, p - 1, t, span);
  const double weight = w.gw[0], weightDeriv = scale * w.hw[0];
  double inv = 0.0;
  if (std::fabs(weight) < kSmallDerivativeWeight) {
    if (traced) trace("W : gewicht null", 0.0);
  } else {
    inv = 1.0 / weight;
  }
  if (traced) trace("W : gewicht : %lf", inv);
  const double a[3] = {w.gx[0], w.gy[0], w.gz[0]};
  const double da[3] = {scale * w.hx[0], scale * w.hy[0], scale * w.hz[0]};
  for (int c = 0; c < 3; ++c) out[c] = (da[c] - (weightDeriv * inv) * a[c]) * inv;
}

}  // namespace

int periodicParamWrap(const SurfaceRecordNet& block, double* u, double* v) {
  if (wrapParam(u, block.knotsU.data(), block.countU, block.periodicU != 0) < 0) return kDeBoorFailed;
  return wrapParam(v, block.knotsV.data(), block.countV, block.periodicV != 0);
}

double get_alpha2(const double* knots, int n, int p, double t, int i, int r) {
  if (i < 0) {
    trace("*** F1 : get_alpha2", 0.0);
    return 0.0;
  }
  if (p + i + 1 < r) {
    trace("*** F2 : get_alpha2", 0.0);
    return 0.0;
  }
  if (i > n + p) {
    trace("*** F3 : get_alpha2", 0.0);
    return 0.0;
  }
  const double a = knots[i];
  const double b = i - r + 1 > n ? knots[n + p - 1] : knots[i + p - r + 1];
  return std::fabs(b - a) < kSmallAlphaSpan ? 0.0 : (t - a) / (b - a);
}

// Element m + 1 is read before it is overwritten on the same level, so m runs upwards.
void deBoorScalar(double* values, const double* knots, int n, int p, double t, int span) {
  for (int r = 1; r <= p; ++r)
    for (int m = 0; m <= p - r; ++m) {
      const double alpha = get_alpha2(knots, n, p, t, span - m, r);
      values[m] = (1.0 - alpha) * values[m + 1] + alpha * values[m];
    }
}

namespace {

// deBoorScalar over the three coordinates at once: each factor is worked out once for all three, every
// coordinate gets the very operations of its own run. In verbose mode the three runs one after the
// other, so that the traces of bad indices keep their order.
void deBoorScalar3(double* x, double* y, double* z, const double* knots, int n, int p, double t, int span) {
  if ((messageLevel() & kMessageVerbose) != 0) {
    for (double* values : {x, y, z}) deBoorScalar(values, knots, n, p, t, span);
    return;
  }
  for (int r = 1; r <= p; ++r)
    for (int m = 0; m <= p - r; ++m) {
      const double alpha = get_alpha2(knots, n, p, t, span - m, r);
      x[m] = (1.0 - alpha) * x[m + 1] + alpha * x[m];
      y[m] = (1.0 - alpha) * y[m + 1] + alpha * y[m];
      z[m] = (1.0 - alpha) * z[m + 1] + alpha * z[m];
    }
}

}  // namespace

void deBoorRational(double* coords, double* weights, const double* knots, int n, int p, double t, int span) {
  for (int r = 1; r <= p; ++r)
    for (int m = 0; m <= p - r; ++m) {
      const double alpha = get_alpha2(knots, n, p, t, span - m, r);
      const double a = alpha * weights[m], b = (1.0 - alpha) * weights[m + 1];
      const double blended = a + b;
      if (std::fabs(blended) < kSmallBlendWeight) {
        coords[m] = 0.0;
        trace("De Boor Gewicht null!", 0.0);
      } else {
        coords[m] = (a * coords[m] + b * coords[m + 1]) / blended;
      }
      weights[m] = blended;
    }
}

int deBoorSurfaceEval(DeBoorWork& w, const SurfaceRecordNet& b, double u, double v, double* su, double* sv,
                      double* normal) {
  if (!blockUsable(b)) return kDeBoorFailed;
  if (periodicParamWrap(b, &u, &v) < 0) return kDeBoorFailed;
  const int nu = b.countU, nv = b.countV, p = b.orderU - 1, q = b.orderV - 1;
  const double* knotsU = b.knotsU.data();
  const double* knotsV = b.knotsV.data();
  const int spanU = derivativeSpan(knotsU, nu, b.orderU, u);
  const int spanV = derivativeSpan(knotsV, nv, b.orderV, v);
  const bool rational = b.isRational();
  double du[3] = {0.0, 0.0, 0.0}, dv[3] = {0.0, 0.0, 0.0};

  if (su || normal) {
    lineCurves(w, b, rational, true, spanU, spanV, u, v);
    curveDerivative(w, rational, knotsU, nu, p, u, spanU, true, du);
  }
  if (sv || normal) {
    // The v derivative's guards stay silent.
    lineCurves(w, b, rational, false, spanU, spanV, u, v);
    curveDerivative(w, rational, knotsV, nv, q, v, spanV, false, dv);
  }

  if (su) vec3Copy(su, du);
  if (sv) vec3Copy(sv, dv);
  if (normal) {
    double n[3];
    crossProduct3(du, dv, n);
    const double len = vec3Length(n);
    if (len < kMinNormalLength)
      normal[0] = normal[1] = normal[2] = 0.0;
    else
      vec3Scale(1.0 / len, n, normal);
  }
  return kDeBoorOk;
}

int deBoorSurfacePointEval(DeBoorWork& w, const SurfaceRecordNet& b, double u, double v, double* point) {
  if (!blockUsable(b)) return kDeBoorFailed;
  if (periodicParamWrap(b, &u, &v) < 0) return kDeBoorFailed;
  const int nu = b.countU, nv = b.countV, p = b.orderU - 1, q = b.orderV - 1;
  const double* knotsU = b.knotsU.data();
  const double* knotsV = b.knotsV.data();
  const int spanU = pointSpan(knotsU, nu, b.orderU, u);
  const int spanV = pointSpan(knotsV, nv, b.orderV, v);
  const bool rational = b.isRational();
  double alphas[kTriangleAlphas];
  const bool shared = !rational && p > 0 && triangleAlphas(knotsV, nv, q, v, spanV, alphas);
  for (int k = 0; k <= p; ++k) {
    for (int l = 0; l <= q; ++l) gatherPoint(w, b, rational, spanU - k, spanV - l, l);
    evalGathered(w, rational, knotsV, nv, q, v, spanV, k, shared ? alphas : nullptr);
  }
  if (rational) {
    for (double* c : {w.rx, w.ry, w.rz}) {
      copyN(w.wcopy, w.rw, p + 1);
      deBoorRational(c, w.wcopy, knotsU, nu, p, u, spanU);
    }
  } else {
    deBoorScalar3(w.rx, w.ry, w.rz, knotsU, nu, p, u, spanU);
  }
  point[0] = w.rx[0];
  point[1] = w.ry[0];
  point[2] = w.rz[0];
  return kDeBoorOk;
}

int surfaceProjectStartGrid(DeBoorWork& w, const SurfaceRecord& record, const double* target, SurfaceProjection* result,
                            ProjectionMode mode) {
  const SurfaceRecordNet& b = record.net;
  if (!blockUsable(b)) return kDeBoorFailed;
  double uMin, uMax, vMin, vMax;
  if (record.loops.empty() || record.loops[0].pointCount() == 0) {
    // No trim box: the knot domain.
    uMin = b.knotsU[0];
    uMax = b.knotsU[static_cast<std::size_t>(b.countU)];
    vMin = b.knotsV[0];
    vMax = b.knotsV[static_cast<std::size_t>(b.countV)];
  } else {
    uMin = vMin = DBL_MAX;
    uMax = vMax = -DBL_MAX;
    const TrimLoop& loop = record.loops[0];
    for (std::int32_t k = 0; k < loop.pointCount(); ++k) {
      const double pu = loop.points[2 * static_cast<std::size_t>(k)];
      const double pv = loop.points[2 * static_cast<std::size_t>(k) + 1];
      uMin = std::fmin(uMin, pu);
      uMax = std::fmax(uMax, pu);
      vMin = std::fmin(vMin, pv);
      vMax = std::fmax(vMax, pv);
    }
  }
  const int density = mode == ProjectionMode::kDenseSearch ? 3 : 1;
  const int countU = (b.countU + b.orderU) * density, countV = (b.countV + b.orderV) * density;
  const double a = uMin + kGridInset, c = vMin + kGridInset;
  const double du = (uMax - kGridInset - a) / (countU - 1), dv = (vMax - kGridInset - c) / (countV - 1);
  double best = DBL_MAX;
  bool found = false;
  for (int i = 0; i < countU; ++i)
    for (int j = 0; j < countV; ++j) {
      const double pu = a + i * du, pv = c + j * dv;
      double p[3];
      if (deBoorSurfacePointEval(w, b, pu, pv, p) < 0) return kDeBoorFailed;
      const double d = distance3D(p, target);
      if (d < best) {
        best = d;
        found = true;
        *result = SurfaceProjection{pu, pv, p[0], p[1], p[2]};
      }
    }
  return found ? kDeBoorOk : kDeBoorFailed;
}

int surfaceProjectIterate(DeBoorWork& w, const SurfaceRecord* record, const SurfaceProjection* start,
                          const double* target, SurfaceProjection* result, ProjectionMode mode) {
  w.steps = 0;
  if (!record || !target || !result) return kProjectionNotFound;
  if (!std::isfinite(target[0]) || !std::isfinite(target[1]) || !std::isfinite(target[2])) return kProjectionNotFound;
  const SurfaceRecordNet& b = record->net;
  // A net that cannot be evaluated fails the start grid, or else the first step.
  if (!blockUsable(b)) return start ? kProjectionNotFound : kProjectionFailed;
  SurfaceProjection s;
  if (start) {
    s = *start;
  } else {
    const int grid = surfaceProjectStartGrid(w, *record, target, &s, mode);
    if (grid <= 0) return grid;
  }

  const double u0 = b.knotsU[0], uLast = b.knotsU[static_cast<std::size_t>(b.countU + b.orderU - 1)];
  const double v0 = b.knotsV[0], vLast = b.knotsV[static_cast<std::size_t>(b.countV + b.orderV - 1)];
  const double uLow = u0 - kBoxWidening * (uLast - u0), uHigh = uLast + kBoxWidening * (uLast - u0);
  const double vLow = v0 - kBoxWidening * (vLast - v0), vHigh = vLast + kBoxWidening * (vLast - v0);
  // The domain the evaluators clamp to.
  const double uEnd = b.knotsU[static_cast<std::size_t>(b.countU)];
  const double vEnd = b.knotsV[static_cast<std::size_t>(b.countV)];

  double u = s.u, v = s.v;
  double p[3] = {s.x, s.y, s.z};
  double previous = 0.0;
  bool hasPrevious = false, converged = false;
  while (!converged && w.steps < kMaxSteps) {
    if (checkAbort() != 0) return kProjectionFailed;
    double su[3], sv[3], n[3];
    if (deBoorSurfaceEval(w, b, u, v, su, sv, n) < 0) return kProjectionNotFound;
    // Foot of the target on the tangent plane through p.
    double off[3], q[3];
    vec3Sub(p, target, off);
    vec3AddScaled(target, vec3Dot(off, n), n, q);
    const double lenU = vec3Length(su), lenV = vec3Length(sv);
    if (!(lenU >= kMinTangentLength) || !(lenV >= kMinTangentLength)) return kProjectionNotFound;
    double line[6];
    vec3Copy(line, p);
    vec3AddScaled(p, 1.0, sv, line + 3);
    const double stepU = pointLineDistance(q, line) / lenU;
    vec3AddScaled(p, 1.0, su, line + 3);
    const double stepV = pointLineDistance(q, line) / lenV;
    if (!std::isfinite(stepU) || !std::isfinite(stepV)) return kProjectionNotFound;
    // The nearest of the four signed steps; a later candidate wins only when strictly nearer.
    static constexpr double kSigns[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    double bestDist = DBL_MAX, bestU = 0.0, bestV = 0.0;
    for (const auto& sg : kSigns) {
      double cand[3];
      vec3LinearCombination(sg[0] * stepU, su, sg[1] * stepV, sv, cand);
      vec3AddScaled(cand, 1.0, p, cand);
      const double d = distance3D(cand, q);
      if (d < bestDist) {
        bestDist = d;
        bestU = sg[0] * stepU;
        bestV = sg[1] * stepV;
      }
    }
    u += bestU;
    v += bestV;
    if (b.periodicU == 0 && (u < uLow || u > uHigh)) return kProjectionNotFound;
    if (b.periodicV == 0 && (v < vLow || v > vHigh)) return kProjectionNotFound;
    // The evaluators clamp to the domain, so an iterate beyond it would settle there on the
    // clamped point with parameters outside: it is held on the domain instead.
    if (b.periodicU == 0) u = std::fmin(std::fmax(u, u0), uEnd);
    if (b.periodicV == 0) v = std::fmin(std::fmax(v, v0), vEnd);
    if (deBoorSurfacePointEval(w, b, u, v, p) < 0) return kProjectionNotFound;
    const double dist = std::fabs(p[0] - target[0]) + std::fabs(p[1] - target[1]) + std::fabs(p[2] - target[2]);
    converged = dist < kConverged || (dist < kSettleBand && hasPrevious && std::fabs(dist - previous) < kSettled);
    previous = dist;
    hasPrevious = true;
    ++w.steps;
  }
  if (!converged) return kProjectionNotFound;

  *result = SurfaceProjection{u, v, p[0], p[1], p[2]};
  if (mode == ProjectionMode::kDenseSearch) return kProjectionFound;
  const double probes[5][2] = {
      {u, v}, {u + kTrimSlack, v}, {u - kTrimSlack, v}, {u, v + kTrimSlack}, {u, v - kTrimSlack}};
  for (const auto& probe : probes)
    if (trimLoopContainsPoint(probe[0], probe[1], *record)) return kProjectionFound;
  return kProjectionNotFound;
}

int trimLoopContainsPoint(double u, double v, const SurfaceRecord& record) {
  if (record.loops.size() != 1) return 0;
  const TrimLoop& loop = record.loops[0];
  const std::int32_t n = loop.pointCount();
  if (n < 3) return 0;
  const double* pts = loop.points.data();
  const double* a = pts + 2 * static_cast<std::size_t>(n - 1);
  bool flagA = a[1] >= v, inside = false;
  for (std::int32_t k = 0; k < n; ++k) {
    const double* c = pts + 2 * static_cast<std::size_t>(k);
    const bool flagC = c[1] >= v;
    // Crossing test without a division: compare the two products instead of the crossing's u.
    if (flagA != flagC && (((c[1] - v) * (a[0] - c[0]) >= (c[0] - u) * (a[1] - c[1])) == flagC)) inside = !inside;
    a = c;
    flagA = flagC;
  }
  return inside ? 1 : 0;
}

}  // namespace deboor

int nurbsSurfaceTangentsNormal(const SurfaceRecordNet& block, double u, double v, double* su, double* sv,
                               double* normal) {
  deboor::DeBoorWork work;
  return deboor::deBoorSurfaceEval(work, block, u, v, su, sv, normal);
}

int nurbsSurfacePoint(const SurfaceRecordNet& block, double u, double v, double* point) {
  deboor::DeBoorWork work;
  return deboor::deBoorSurfacePointEval(work, block, u, v, point);
}

int nurbsSurfaceProjectPoint(const SurfaceRecord* record, const SurfaceProjection* start, const double* target,
                             SurfaceProjection* result, ProjectionMode mode) {
  deboor::DeBoorWork work;
  return deboor::surfaceProjectIterate(work, record, start, target, result, mode);
}

}  // namespace kx
