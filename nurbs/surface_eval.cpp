/*
 * Evaluates a NURBS surface block (point, first and second derivatives, weights, the two
 * fundamental forms and principal curvatures), and also a NURBS curve point. Each block evaluation
 * goes through prepare. prepare refuses a block whose arrays do not fit its counts, refuses NaN
 * parameters, and clamps u and v 1e-8 inside the knot domain. surfaceSums then finds each
 * direction's span and basis rows and accumulates weighted control-point sums A and weight sums W
 * for every derivative pair up to the requested depth. The public functions turn those sums into
 * results: they copy them for a polynomial block, or apply the quotient rule for a rational one.
 * All work arrays live on the stack, sized by kNurbsMaxOrder.
 */
#include "nurbs/surface_eval.h"

#include <cmath>
#include <cstddef>

#include "geom/vec3.h"

namespace kx {
namespace {

// A parameter on or past a domain end is moved this far inside, so evaluation never sits exactly
// on the end knot.
constexpr double kDomainInset = 1e-8;
// Knot differences below this count as repeated knots. nurbsBasisFuns reports them as a failure,
// while the derivative routine turns their reciprocal into 0.
constexpr double kSmallDenominator = 1e-8;
// Points and first derivatives fall back to W = 1 below this weight sum. Second derivatives use
// the larger threshold below it.
constexpr double kSmallWeight = 1e-10;
constexpr double kSmallWeightSecond = 1e-8;
// Enough halvings for any int range; a search that needs more has decreasing knots.
constexpr int kSpanSearchSteps = 64;

// Derivative depth of the sums. DerivRows holds basis rows 0..2 of one direction.
constexpr int kMaxDeriv = 2;
using DerivRows = double[kMaxDeriv + 1][kNurbsMaxOrder];

// A negative d also gives 0. For example, d = 0 at a repeated knot makes that term vanish instead
// of dividing by zero.
double reciprocalOrZero(double d) { return d >= kSmallDenominator ? 1.0 / d : 0.0; }

bool orderFits(int order) { return order >= 1 && order <= kNurbsMaxOrder; }

// The arrays a block's counts promise must exist before any of them is read: orders and counts come
// from outside files. The values were validated where the record was read.
bool blockUsable(const SurfaceRecordNet& b) { return surfaceRecordNetFits(b, kNurbsMaxOrder); }

// Moves a parameter inside [lo, hi]; false for NaN.
bool clampParam(double& t, double lo, double hi) {
  // An infinity is not rejected here; it is clamped, so +inf becomes hi - 1e-8.
  if (std::isnan(t)) return false;
  if (t <= lo) t = lo + kDomainInset;
  if (t >= hi) t = hi - kDomainInset;
  return true;
}

bool clampSurfaceParams(const SurfaceRecordNet& b, double& u, double& v) {
  if (std::isnan(u) || std::isnan(v)) return false;
  // The domain of a direction is knots[0]..knots[count], so the knot vectors must hold at least
  // count + 1 entries, which blockUsable checks first.
  const double u0 = b.knotsU[0], u1 = b.knotsU[static_cast<std::size_t>(b.countU)];
  const double v0 = b.knotsV[0], v1 = b.knotsV[static_cast<std::size_t>(b.countV)];
  if (u <= u0) u = u0 + kDomainInset;
  if (v <= v0) v = v0 + kDomainInset;
  if (u >= u1) u = u1 - kDomainInset;
  if (v >= v1) v = v1 - kDomainInset;
  return true;
}

// Basis rows 0..d of one direction: values from nurbsBasisFuns (its failure counts), derivatives from
// nurbsDersBasisFuns.
int directionRows(const double* knots, int n, int order, double t, int d, int* span, DerivRows& rows) {
  *span = nurbsFindSpan(knots, n, order, t);
  // A negative span means a NaN parameter or a span search that ran out of halvings.
  if (*span < 0) return kNurbsEvalFailed;
  // Row 0 always comes from nurbsBasisFuns, because it reports repeated-knot denominators as
  // failures. The derivative routine only zeroes them.
  if (nurbsBasisFuns(knots, n, order, *span, t, rows[0]) < 0) return kNurbsEvalFailed;
  if (d > 0) {
    DerivRows ders;
    // Row 0 of ders is discarded; only rows 1..d are copied over.
    if (nurbsDersBasisFuns(*span, knots, n, order, d, ders, t) < 0) return kNurbsEvalFailed;
    for (int k = 1; k <= d; ++k)
      for (int j = 0; j < order; ++j) rows[k][j] = ders[k][j];
  }
  return kNurbsEvalOk;
}

// Weighted point sums A[a][b] and weight sums W[a][b] of the a-th u- and b-th v-derivatives,
// a <= du, b <= dv. Parameters must already be clamped.
struct SurfaceSums {
  // Zero-initialised because surfaceSums only adds into it, so each evaluation needs a fresh
  // SurfaceSums.
  double a[kMaxDeriv + 1][kMaxDeriv + 1][3] = {};
  double w[kMaxDeriv + 1][kMaxDeriv + 1] = {};
};

// A[a][b] = sum of N_i^(a) M_j^(b) w_ij P_ij, and W[a][b] is the same without P. For a polynomial
// block w = 1, so W[0][0] is the sum of the basis values.
int surfaceSums(const SurfaceRecordNet& b, double u, double v, int du, int dv, SurfaceSums& s) {
  DerivRows nu, nv;
  int spanU = 0, spanV = 0;
  if (directionRows(b.knotsU.data(), b.countU, b.orderU, u, du, &spanU, nu) < 0) return kNurbsEvalFailed;
  if (directionRows(b.knotsV.data(), b.countV, b.orderV, v, dv, &spanV, nv) < 0) return kNurbsEvalFailed;
  const bool rational = b.isRational();
  // The first control point of each span. For example, orderU 4 and spanU 5 give i0 = 2, so rows
  // 2..5 are used.
  const int i0 = spanU - b.orderU + 1, j0 = spanV - b.orderV + 1;
  for (int i = 0; i < b.orderU; ++i) {
    for (int j = 0; j < b.orderV; ++j) {
      const double* p = b.point(i0 + i, j0 + j);
      const double wij = rational ? b.weight(i0 + i, j0 + j) : 1.0;
      for (int ka = 0; ka <= du; ++ka) {
        for (int kb = 0; kb <= dv; ++kb) {
          const double c = nu[ka][i] * nv[kb][j] * wij;
          s.a[ka][kb][0] += c * p[0];
          s.a[ka][kb][1] += c * p[1];
          s.a[ka][kb][2] += c * p[2];
          s.w[ka][kb] += c;
        }
      }
    }
  }
  return kNurbsEvalOk;
}

// Prepares an evaluation: refuses unusable blocks and NaN parameters, clamps, sums.
int prepare(const SurfaceRecordNet& b, double& u, double& v, int du, int dv, SurfaceSums& s) {
  if (!blockUsable(b) || !clampSurfaceParams(b, u, v)) return kNurbsEvalFailed;
  return surfaceSums(b, u, v, du, dv, s);
}

void zero3(double* out) { out[0] = out[1] = out[2] = 0.0; }

// S with W replaced by 1 when it vanishes.
double safeWeight(double w) { return std::fabs(w) < kSmallWeight ? 1.0 : w; }

// S = A00 / W00, dividing by 1 when |W00| < 1e-10.
void rationalPoint(const SurfaceSums& s, double* sOut) { vec3Scale(1.0 / safeWeight(s.w[0][0]), s.a[0][0], sOut); }

// First derivative (a, b) = (1, 0) or (0, 1) of the rational surface; false when |W| < 1e-10.
bool rationalFirst(const SurfaceSums& s, int a, int b, double* out) {
  double pt[3];
  rationalPoint(s, pt);
  const double w = safeWeight(s.w[0][0]);
  // Quotient rule: S_a = (A_a - S W_a) / W. The output is written even when the weight is too
  // small; only the return value reports it.
  for (int c = 0; c < 3; ++c) out[c] = (s.a[a][b][c] - pt[c] * s.w[a][b]) / w;
  return std::fabs(s.w[0][0]) >= kSmallWeight;
}

int firstDerivative(const SurfaceRecordNet& b, double u, double v, int a, int bb, double* out) {
  // Zeroed first so that a refused block leaves a zero vector.
  zero3(out);
  SurfaceSums s;
  if (prepare(b, u, v, a, bb, s) < 0) return kNurbsEvalFailed;
  // Without weights the sums are already the derivatives.
  if (!b.isRational()) {
    vec3Copy(out, s.a[a][bb]);
    return kNurbsEvalOk;
  }
  return rationalFirst(s, a, bb, out) ? kNurbsEvalOk : kNurbsEvalFailed;
}

int weightSum(const SurfaceRecordNet& b, double u, double v, int a, int bb, double* out) {
  *out = 0.0;
  // Weight sums are offered only for rational blocks; a polynomial block gets -1 and 0.
  if (!blockUsable(b) || !b.isRational()) return kNurbsEvalFailed;
  SurfaceSums s;
  if (prepare(b, u, v, a, bb, s) < 0) return kNurbsEvalFailed;
  *out = s.w[a][bb];
  return kNurbsEvalOk;
}

// Returns the raw homogeneous numerator A and its weight sum W without dividing, for polynomial
// blocks as well.
int numeratorSecond(const SurfaceRecordNet& b, double u, double v, int a, int bb, double* out, double* wOut) {
  zero3(out);
  if (wOut) *wOut = 0.0;
  SurfaceSums s;
  if (prepare(b, u, v, a, bb, s) < 0) return kNurbsEvalFailed;
  vec3Copy(out, s.a[a][bb]);
  if (wOut) *wOut = s.w[a][bb];
  return kNurbsEvalOk;
}

// The point from sums of any depth.
void pointFromSums(const SurfaceSums& s, bool rational, double* out) {
  if (rational)
    rationalPoint(s, out);
  else
    vec3Copy(out, s.a[0][0]);
}

// Su (dir 0) or Sv (dir 1) from sums of depth 1 or more: false when |W| < 1e-10 (then computed
// with W = 1).
bool firstFromSums(const SurfaceSums& s, bool rational, int dir, double* out) {
  const int a = dir == 0 ? 1 : 0, bb = dir == 0 ? 0 : 1;
  if (!rational) {
    vec3Copy(out, s.a[a][bb]);
    return true;
  }
  return rationalFirst(s, a, bb, out);
}

// Suu (dir 0) or Svv (dir 1) from sums of depth 2 in that direction.
void pureSecondFromSums(const SurfaceSums& s, bool rational, int dir, double* out) {
  const int a = dir == 0 ? 2 : 0, bb = dir == 0 ? 0 : 2;
  if (!rational) {
    vec3Copy(out, s.a[a][bb]);
    return;
  }
  const int a1 = dir == 0 ? 1 : 0, b1 = dir == 0 ? 0 : 1;
  double pt[3], d1[3];
  rationalPoint(s, pt);
  rationalFirst(s, a1, b1, d1);
  // Second derivatives use the 1e-8 threshold, while the point and Su/Sv inside still use 1e-10.
  // The formula is S_aa = (A_aa - 2 W_a S_a - W_aa S) / W.
  const double w = std::fabs(s.w[0][0]) < kSmallWeightSecond ? 1.0 : s.w[0][0];
  const double w1 = s.w[a1][b1], w2 = s.w[a][bb];
  for (int c = 0; c < 3; ++c) out[c] = (s.a[a][bb][c] - 2.0 * w1 * d1[c] - w2 * pt[c]) / w;
}

// Suv from sums of depth 1 in both directions: false (out untouched) when |W| < 1e-8.
bool mixedFromSums(const SurfaceSums& s, bool rational, double* out) {
  if (!rational) {
    vec3Copy(out, s.a[1][1]);
    return true;
  }
  // The caller's zeroed output stays as it was.
  if (std::fabs(s.w[0][0]) < kSmallWeightSecond) return false;
  double pt[3], su[3], sv[3];
  rationalPoint(s, pt);
  rationalFirst(s, 1, 0, su);
  rationalFirst(s, 0, 1, sv);
  for (int c = 0; c < 3; ++c)
    out[c] = (s.a[1][1][c] - s.w[1][1] * pt[c] - s.w[1][0] * sv[c] - s.w[0][1] * su[c]) / s.w[0][0];
  return true;
}

// Suu (dir 0) or Svv (dir 1).
int pureSecond(const SurfaceRecordNet& b, double u, double v, int dir, double* out) {
  zero3(out);
  SurfaceSums s;
  // Sums of depth 2 are requested only in the direction asked for.
  const int a = dir == 0 ? 2 : 0, bb = dir == 0 ? 0 : 2;
  if (prepare(b, u, v, a, bb, s) < 0) return kNurbsEvalFailed;
  pureSecondFromSums(s, b.isRational(), dir, out);
  return kNurbsEvalOk;
}

// E, F, G and the unit normal on copies of Su, Sv scaled by factor.
void firstFormOf(const double* su, const double* sv, double factor, double* e, double* f, double* g, double* normal) {
  // E, F and G scale by factor squared. The thresholds inside surfaceUnitNormal apply to |Su x Sv|
  // times factor squared; with 0.1 they act like 1e-6 and 1e-4 on the unscaled cross product.
  double a[3], b[3];
  vec3Scale(factor, su, a);
  vec3Scale(factor, sv, b);
  if (e) *e = vec3Dot(a, a);
  if (f) *f = vec3Dot(a, b);
  if (g) *g = vec3Dot(b, b);
  if (normal) surfaceUnitNormal(a, b, normal);
}

// L, M, N and N L - M^2 against the unit normal, on second derivatives scaled by factor.
void secondFormOf(const double* suuIn, const double* suvIn, const double* svvIn, const double* normal, double factor,
                  double* l, double* m, double* n, double* lnMinusM2) {
  double suu[3], suv[3], svv[3];
  vec3Scale(factor, suuIn, suu);
  vec3Scale(factor, suvIn, suv);
  vec3Scale(factor, svvIn, svv);
  // The second derivatives are scaled once and the dot product once more, so L, M and N scale by
  // factor squared like E, F and G. The principal curvatures therefore come out unchanged by
  // factor.
  const double lv = vec3Dot(suu, normal) * factor;
  const double mv = vec3Dot(suv, normal) * factor;
  const double nv = vec3Dot(svv, normal) * factor;
  if (l) *l = lv;
  if (m) *m = mv;
  if (n) *n = nv;
  if (lnMinusM2) *lnMinusM2 = nv * lv - mv * mv;
}

}  // namespace

// Returns the j in [order - 1, n - 1] with knots[j] <= t < knots[j + 1]. For order 3, knots
// {0,0,0,1,2,2,2} and n = 4, t = 1.5 gives lo 2, hi 4, mid 3, so the result is 3.
int nurbsFindSpan(const double* knots, int n, int order, double t) {
  if (std::isnan(t)) return kNurbsNoSpan;
  // Any t at or past the domain end maps to the last span, and any t below knots[order] maps to
  // the first.
  if (t >= knots[n]) return n - 1;
  if (t < knots[order]) return order - 1;
  int lo = order - 1, hi = n;
  for (int step = 0; step < kSpanSearchSteps; ++step) {
    const int mid = lo + (hi - lo) / 2;
    if (knots[mid] <= t && t < knots[mid + 1]) return mid;
    if (t < knots[mid])
      hi = mid;
    else
      lo = mid;
  }
  return kNurbsNoSpan;
}

// Cox-de Boor triangle for the order nonzero basis values at t.
int nurbsBasisFuns(const double* knots, int n, int order, int span, double t, double* nOut) {
  const int count = order < kNurbsMaxOrder ? order : kNurbsMaxOrder;
  // Prefilled with 1 so that the output is defined even when the arguments are refused.
  for (int j = 0; j < count; ++j) nOut[j] = 1.0;
  // A span below order - 1 would read knots before the vector.
  if (!orderFits(order) || span < order - 1 || span >= n) return kNurbsEvalFailed;
  if (order < 2) {
    nOut[0] = 1.0;
    return kNurbsEvalOk;
  }
  double left[kNurbsMaxOrder], right[kNurbsMaxOrder];
  int result = kNurbsEvalOk;
  for (int j = 1; j < order; ++j) {
    left[j] = t - knots[span + 1 - j];
    right[j] = knots[span + j] - t;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      // d = knots[span + r + 1] - knots[span + 1 - j + r], which is zero when the support of that
      // term collapses. Such a term then contributes nothing, but the call still reports failure.
      const double d = right[r + 1] + left[j - r];
      double temp = 0.0;
      if (std::fabs(d) < kSmallDenominator)
        result = kNurbsEvalFailed;
      else
        temp = nOut[r] / d;
      nOut[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    nOut[j] = saved;
  }
  return result;
}

int nurbsDersBasisFuns(int span, const double* knots, int n, int order, int d, double (*ders)[kNurbsMaxOrder],
                       double t) {
  // This routine accepts span == n, unlike nurbsBasisFuns.
  if (!orderFits(order) || d < 0 || span < order - 1 || span > n) return kNurbsEvalFailed;
  const int p = order - 1;
  double ndu[kNurbsMaxOrder][kNurbsMaxOrder];
  double left[kNurbsMaxOrder], right[kNurbsMaxOrder];
  // ndu keeps basis values in its upper triangle and knot differences in its lower one; the
  // derivative loop reads both.
  ndu[0][0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = t - knots[span + 1 - j];
    right[j] = knots[span + j] - t;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      ndu[j][r] = right[r + 1] + left[j - r];
      const double temp = ndu[r][j - 1] * reciprocalOrZero(ndu[j][r]);
      ndu[r][j] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    ndu[j][j] = saved;
  }
  for (int j = 0; j <= p; ++j) ders[0][j] = ndu[j][p];
  for (int k = 1; k <= d; ++k)
    for (int j = 0; j <= p; ++j) ders[k][j] = 0.0;
  // Rows above top stay zero.
  const int top = d < p ? d : p;  // derivatives above the degree vanish
  // a holds two rows of coefficients, swapped through s1 and s2 at each level k.
  double a[2][kNurbsMaxOrder];
  for (int r = 0; r <= p; ++r) {
    int s1 = 0, s2 = 1;
    a[0][0] = 1.0;
    for (int k = 1; k <= top; ++k) {
      double dd = 0.0;
      const int rk = r - k, pk = p - k;
      if (r >= k) {
        a[s2][0] = a[s1][0] * reciprocalOrZero(ndu[pk + 1][rk]);
        dd = a[s2][0] * ndu[rk][pk];
      }
      // j1 and j2 limit j to the coefficients that exist for basis r at level k.
      const int j1 = rk >= -1 ? 1 : -rk;
      const int j2 = r - 1 <= pk ? k - 1 : p - r;
      for (int j = j1; j <= j2; ++j) {
        a[s2][j] = (a[s1][j] - a[s1][j - 1]) * reciprocalOrZero(ndu[pk + 1][rk + j]);
        dd += a[s2][j] * ndu[rk + j][pk];
      }
      if (r <= pk) {
        a[s2][k] = -a[s1][k - 1] * reciprocalOrZero(ndu[pk + 1][r]);
        dd += a[s2][k] * ndu[r][pk];
      }
      ders[k][r] = dd;
      const int sw = s1;
      s1 = s2;
      s2 = sw;
    }
  }
  // Row k is multiplied by p!/(p-k)!. For p = 3, row 1 is multiplied by 3 and row 2 by 6.
  double factor = p;
  for (int k = 1; k <= top; ++k) {
    for (int j = 0; j <= p; ++j) ders[k][j] *= factor;
    factor *= p - k;
  }
  return kNurbsEvalOk;
}

int nurbsSurfaceEval(const SurfaceRecordNet& block, double u, double v, double* out) {
  zero3(out);
  SurfaceSums s;
  if (prepare(block, u, v, 0, 0, s) < 0) return kNurbsEvalFailed;
  pointFromSums(s, block.isRational(), out);
  return kNurbsPointOk;
}

int nurbsSurfaceDerivatives(const SurfaceRecordNet& block, double u, double v, SurfaceDerivatives* out) {
  // All six are zeroed so that a refused block yields zeros.
  for (double* d : {out->s, out->su, out->sv, out->suu, out->suv, out->svv}) zero3(d);
  SurfaceSums s;
  if (prepare(block, u, v, 2, 2, s) < 0) return kNurbsEvalFailed;
  const bool rational = block.isRational();
  pointFromSums(s, rational, out->s);
  bool ok = firstFromSums(s, rational, 0, out->su);
  // Every output is still computed. A small weight is reported as kNurbsWeightSmall rather than
  // -1, and Suv then stays zero.
  ok = firstFromSums(s, rational, 1, out->sv) && ok;
  pureSecondFromSums(s, rational, 0, out->suu);
  ok = mixedFromSums(s, rational, out->suv) && ok;
  pureSecondFromSums(s, rational, 1, out->svv);
  return ok ? kNurbsEvalOk : kNurbsWeightSmall;
}

int nurbsSurfaceWeight(const SurfaceRecordNet& block, double u, double v, double* out) {
  return weightSum(block, u, v, 0, 0, out);
}
int nurbsSurfaceWeightDu(const SurfaceRecordNet& block, double u, double v, double* out) {
  return weightSum(block, u, v, 1, 0, out);
}
int nurbsSurfaceWeightDv(const SurfaceRecordNet& block, double u, double v, double* out) {
  return weightSum(block, u, v, 0, 1, out);
}

int nurbsSurfaceDu(const SurfaceRecordNet& block, double u, double v, double* out) {
  return firstDerivative(block, u, v, 1, 0, out);
}
int nurbsSurfaceDv(const SurfaceRecordNet& block, double u, double v, double* out) {
  return firstDerivative(block, u, v, 0, 1, out);
}

int nurbsSurfaceNumeratorDuv(const SurfaceRecordNet& block, double u, double v, double* out, double* wOut) {
  return numeratorSecond(block, u, v, 1, 1, out, wOut);
}
int nurbsSurfaceNumeratorDuu(const SurfaceRecordNet& block, double u, double v, double* out, double* wOut) {
  return numeratorSecond(block, u, v, 2, 0, out, wOut);
}
int nurbsSurfaceNumeratorDvv(const SurfaceRecordNet& block, double u, double v, double* out, double* wOut) {
  return numeratorSecond(block, u, v, 0, 2, out, wOut);
}

int nurbsSurfaceDuv(const SurfaceRecordNet& block, double u, double v, double* out) {
  zero3(out);
  SurfaceSums s;
  if (prepare(block, u, v, 1, 1, s) < 0) return kNurbsEvalFailed;
  // Unlike nurbsSurfaceDerivatives, a small weight here gives -1.
  return mixedFromSums(s, block.isRational(), out) ? kNurbsEvalOk : kNurbsEvalFailed;
}

int nurbsSurfaceDuu(const SurfaceRecordNet& block, double u, double v, double* out) {
  return pureSecond(block, u, v, 0, out);
}
int nurbsSurfaceDvv(const SurfaceRecordNet& block, double u, double v, double* out) {
  return pureSecond(block, u, v, 1, out);
}

// point = S + distance * N / |N| with N = Su x Sv, and normalLength = |N|. For example, Su
// (1,0,0), Sv (0,3,0) and distance 2 give N (0,0,3) and point S + (0,0,2). A refused block leaves
// S, Su and Sv zero, so the result is -1 with the point at the origin.
int nurbsSurfaceOffsetEval(const SurfaceRecordNet& block, double u, double v, double distance, double* point,
                           double* normalLength, double* normal) {
  // S, Su and Sv from one set of sums, each as nurbsSurfaceEval, Du and Dv give it.
  double s[3] = {0.0, 0.0, 0.0}, su[3] = {0.0, 0.0, 0.0}, sv[3] = {0.0, 0.0, 0.0};
  SurfaceSums sums;
  if (prepare(block, u, v, 1, 1, sums) >= 0) {
    const bool rational = block.isRational();
    pointFromSums(sums, rational, s);
    firstFromSums(sums, rational, 0, su);
    firstFromSums(sums, rational, 1, sv);
  }
  crossProduct3(su, sv, normal);
  const double nn = vec3Dot(normal, normal);
  int result = kNurbsEvalOk;
  double len = 1.0;
  if (nn > 0.0)
    len = std::sqrt(nn);
  else
    result = kNurbsEvalFailed;
  vec3AddScaled(s, distance / len, normal, point);
  *normalLength = len;
  return result;
}

int surfaceRecordEvalPoint(const SurfaceRecord& record, double u, double v, double* point) {
  // A record without an offset skips the derivatives.
  if (record.hasOffset == 0) return nurbsSurfaceEval(record.net, u, v, point);
  double len = 0.0, normal[3];
  return nurbsSurfaceOffsetEval(record.net, u, v, record.offset, point, &len, normal);
}

// su and sv must be valid buffers, because Du and Dv write them unconditionally. Each of the two
// derivatives runs its own pass over the sums.
int nurbsSurfaceFirstForm(const SurfaceRecordNet& block, double u, double v, double* e, double* f, double* g,
                          double* su, double* sv, double* normal, double factor) {
  if (e) *e = 0.0;
  if (f) *f = 0.0;
  if (g) *g = 0.0;
  int rc = nurbsSurfaceDu(block, u, v, su);
  if (rc < 0) return rc;
  rc = nurbsSurfaceDv(block, u, v, sv);
  if (rc < 0) return rc;
  firstFormOf(su, sv, factor, e, f, g, normal);
  return kFormOk;
}

// The caller supplies the unit normal, and it should come from the first form with the same
// factor. Each second derivative takes a separate pass.
int nurbsSurfaceSecondForm(const SurfaceRecordNet& block, const double* normal, double u, double v, double* l,
                           double* m, double* n, double* lnMinusM2, double factor) {
  if (l) *l = 0.0;
  if (m) *m = 0.0;
  if (n) *n = 0.0;
  if (lnMinusM2) *lnMinusM2 = 0.0;
  double suu[3], suv[3], svv[3];
  int rc = nurbsSurfaceDuu(block, u, v, suu);
  if (rc < 0) return rc;
  rc = nurbsSurfaceDuv(block, u, v, suv);
  if (rc < 0) return rc;
  rc = nurbsSurfaceDvv(block, u, v, svv);
  if (rc < 0) return rc;
  secondFormOf(suu, suv, svv, normal, factor, l, m, n, lnMinusM2);
  return kFormOk;
}

int nurbsSurfacePrincipalCurvatures(const SurfaceRecordNet& block, double u, double v, double* k1, double* k2) {
  if (k1) *k1 = 0.0;
  if (k2) *k2 = 0.0;
  // The factor cancels in the curvatures, but the det threshold then acts on the unscaled E G -
  // F^2 below 1e-5. A normal zeroed by the unit-normal bands also gives L = M = N = 0.
  constexpr double kFactor = 0.1;
  // One set of sums for both forms. Any failure of theirs (a refused block, or |W| < 1e-8 where
  // Suv or the tangents fail) is -1; without a first form there is no normal for the second.
  SurfaceDerivatives d;
  // nurbsSurfaceDerivatives computes both forms from one set of sums.
  if (nurbsSurfaceDerivatives(block, u, v, &d) != kNurbsEvalOk) return kNurbsEvalFailed;
  double e = 0.0, f = 0.0, g = 0.0, normal[3];
  firstFormOf(d.su, d.sv, kFactor, &e, &f, &g, normal);
  double l = 0.0, m = 0.0, n = 0.0;
  secondFormOf(d.suu, d.suv, d.svv, normal, kFactor, &l, &m, &n, nullptr);
  return principalCurvaturesFromForms(e, f, g, l, m, n, nullptr, nullptr, k1, k2);
}

// K = (LN - M^2)/det and H = (LG + NE - 2MF)/(2 det). The principal curvatures are the roots of
// k^2 - 2Hk + K = 0. With det < 1e-9 the result is 0, and k1, k2, K and H are left unwritten.
int principalCurvaturesFromForms(double e, double f, double g, double l, double m, double n, double* gauss,
                                 double* mean, double* k1, double* k2) {
  const double det = e * g - f * f;
  if (det < 1e-9) return 0;
  const double k = (l * n - m * m) / det;
  const double h = (l * g + n * e - 2.0 * m * f) * 0.5 / det;
  double r1 = h, r2 = h;
  int result = 1;
  // Near an umbilic both curvatures are H. For example, E = G = 1, F = 0, L = N = 0.5 and M = 0
  // give K = 0.25 and H = 0.5, so k1 = k2 = 0.5.
  if (std::fabs(h * h - k) >= 1e-10) result = solveQuadraticHalfB(1.0, -h, k, &r1, &r2);
  if (gauss) *gauss = k;
  if (mean) *mean = h;
  // k1 and k2 are written only when the solver reports at least one root.
  if (result >= 1) {
    if (k1) *k1 = r1;
    if (k2) *k2 = r2;
  }
  return result;
}

// Solves a x^2 + 2 b x + c = 0, with discriminant b^2 - a c. For a = 1, b = -3, c = 5 the
// discriminant is 4, so q = 5, r1 = 5 and r2 = 1.
int solveQuadraticHalfB(double a, double b, double c, double* r1, double* r2) {
  constexpr double kTiny = 1e-15;
  // A vanishing a leaves 2 b x + c = 0.
  if (std::fabs(a) < kTiny) {
    if (std::fabs(b) >= kTiny) {
      *r1 = *r2 = -c / (2.0 * b);
      return kQuadraticOne;
    }
    return std::fabs(c) >= kTiny ? kQuadraticNoneDegenerate : kQuadraticEvery;
  }
  const double disc = b * b - a * c;
  if (disc < 0.0) return kQuadraticNone;
  if (std::fabs(disc) >= kTiny) {
    // The root away from cancellation first; the other from the product of the roots.
    const double q = b > 0.0 ? -b - std::sqrt(disc) : std::sqrt(disc) - b;
    *r1 = q / a;
    *r2 = c / q;
    return kQuadraticTwo;
  }
  *r1 = *r2 = std::fabs(b) >= std::fabs(a) ? -c / b : -b / a;
  return kQuadraticOne;
}

int surfaceUnitNormal(const double* a, const double* b, double* out) {
  double c[3];
  crossProduct3(a, b, c);
  const double len = vec3Length(c);
  // Below 1e-8 the normal is zero and the call fails. Between 1e-8 and 1e-6 it is zero but
  // reported as success.
  if (len < 1e-8) {
    zero3(out);
    return kUnitNormalFailed;
  }
  if (len < 1e-6) {
    zero3(out);
    return kUnitNormalOk;
  }
  vec3Scale(1.0 / len, c, out);
  return kUnitNormalOk;
}

int nurbsCurvePoint(const NurbsCurveData& curve, double t, double* out) {
  zero3(out);
  const int k = curve.order, n = curve.count;
  // points is a flat xyz array and weights has one entry per point; both need count entries.
  if (!orderFits(k) || n < k || !curve.knots || !curve.points || (curve.rational && !curve.weights))
    return kNurbsEvalFailed;
  if (!clampParam(t, curve.knots[0], curve.knots[n])) return kNurbsEvalFailed;
  const int span = nurbsFindSpan(curve.knots, n, k, t);
  double basis[kNurbsMaxOrder];
  if (span < 0 || nurbsBasisFuns(curve.knots, n, k, span, t, basis) < 0) return kNurbsEvalFailed;
  double w = 0.0;
  for (int i = 0; i < k; ++i) {
    const int idx = span - k + 1 + i;
    const double wi = curve.rational ? curve.weights[idx] : 1.0;
    // Accumulates into out, which is why out is zeroed at the start.
    vec3AddScaled(out, basis[i] * wi, curve.points + 3 * idx, out);
    w += basis[i] * wi;
  }
  if (!curve.rational) return kNurbsEvalOk;
  int result = kNurbsEvalOk;
  // With a vanishing weight the unnormalised sum is returned together with a failure code.
  if (std::fabs(w) < kSmallWeight) {
    w = 1.0;
    result = kNurbsEvalFailed;
  }
  vec3Scale(1.0 / w, out, out);
  return result;
}

}  // namespace kx
