// Evaluation of the B-spline block of a SurfaceRecord from its basis functions, in knot parameters:
// points, first and second derivatives of the (rational) surface, offset points, the fundamental
// forms and principal curvatures; and one point of a rational B-spline curve record.
//
// Every surface evaluator first moves (u, v) 1e-8 inside the domain U[0]..U[nu], V[0]..V[nv] (u low,
// v low, u high, v high). Blocks with an order outside 1..kNurbsMaxOrder, fewer control points than
// the order or arrays too short for their counts (surfaceRecordNetFits), and NaN parameters, are
// refused with kNurbsEvalFailed before any array is read; the values (sorted knots, positive weights) are validated
// once where a record is read (surfaceRecordIsValid), not here. The basis workspace lives on each
// call's stack, so the evaluators are reentrant.
#pragma once

#include <cstdint>

#include "nurbs/surface_record.h"

namespace kx {

// A B-spline curve in knot parameters; the record of one point evaluation.
struct NurbsCurveData {
  std::int32_t order = 0;           // degree + 1
  std::int32_t count = 0;           // control points n
  std::int32_t rational = 0;        // non-zero: weights are read
  const double* knots = nullptr;    // n + order values
  const double* points = nullptr;   // n points x, y, z
  const double* weights = nullptr;  // n values, read when rational
};
using NurbsCurveRecord = NurbsCurveData;

// Results of the basis routines and evaluators. Success is 0 (kNurbsEvalOk) for all but the point
// evaluator, which answers kNurbsPointOk (1): compare against the names, never for truth.
inline constexpr int kNurbsEvalOk = 0;
inline constexpr int kNurbsPointOk = 1;
inline constexpr int kNurbsWeightSmall = 1;  // nurbsSurfaceDerivatives: |W| < 1e-8, all six still written
inline constexpr int kNurbsEvalFailed = -1;
inline constexpr int kNurbsNoSpan = -1;  // nurbsFindSpan
inline constexpr int kFormOk = 1;        // nurbsSurfaceFirstForm, nurbsSurfaceSecondForm
// solveQuadraticHalfB: the number of roots, or one of the two degenerate cases.
inline constexpr int kQuadraticNone = 0;
inline constexpr int kQuadraticOne = 1;
inline constexpr int kQuadraticTwo = 2;
inline constexpr int kQuadraticEvery = -1;           // every x solves it
inline constexpr int kQuadraticNoneDegenerate = -2;  // a = b = 0, c not 0
// surfaceUnitNormal.
inline constexpr int kUnitNormalOk = 1;
inline constexpr int kUnitNormalFailed = -1;

// --- basis routines ---------------------------------------------------------
// Span i with U[i] <= t < U[i + 1], within [order - 1, n - 1]; kNurbsNoSpan for a NaN t or when the bounded
// search finds none (knots that decrease).
int nurbsFindSpan(const double* knots, int n, int order, double t);
// The order non-zero basis values of the span into n_out (first all set to 1.0). kNurbsEvalOk;
// kNurbsEvalFailed for a span
// outside [order - 1, n), an order outside 1..30, or a denominator below 1e-8 (that term counts 0
// and the computation goes on).
int nurbsBasisFuns(const double* knots, int n, int order, int span, double t, double* n_out);
// Rows 0..d of ders: row k holds the k-th derivatives of the span's basis functions (rows above the
// degree are 0). Denominators below 1e-8 count as giving 0; no error. kNurbsEvalOk; kNurbsEvalFailed for a span outside
// [order - 1, n], an order outside 1..30 or d < 0.
int nurbsDersBasisFuns(int span, const double* knots, int n, int order, int d, double (*ders)[kNurbsMaxOrder],
                       double t);

// --- surface evaluators (block, u, v, out) --------------------------------------
// Point S: kNurbsPointOk; kNurbsEvalFailed on a refused block or basis failure. A vanishing W counts as 1 without
// error.
int nurbsSurfaceEval(const SurfaceRecordNet& block, double u, double v, double* out);
// W, Wu, Wv: kNurbsEvalOk; kNurbsEvalFailed when the block is not rational (out 0) or on failure.
int nurbsSurfaceWeight(const SurfaceRecordNet& block, double u, double v, double* out);
int nurbsSurfaceWeightDu(const SurfaceRecordNet& block, double u, double v, double* out);
int nurbsSurfaceWeightDv(const SurfaceRecordNet& block, double u, double v, double* out);
// Su, Sv: kNurbsEvalOk; kNurbsEvalFailed on failure or when |W| < 1e-10 (then computed with W = 1).
int nurbsSurfaceDu(const SurfaceRecordNet& block, double u, double v, double* out);
int nurbsSurfaceDv(const SurfaceRecordNet& block, double u, double v, double* out);
// Second derivatives of the numerator A and of W: kNurbsEvalOk; kNurbsEvalFailed on failure.
int nurbsSurfaceNumeratorDuv(const SurfaceRecordNet& block, double u, double v, double* out, double* wOut);
int nurbsSurfaceNumeratorDuu(const SurfaceRecordNet& block, double u, double v, double* out, double* wOut);
int nurbsSurfaceNumeratorDvv(const SurfaceRecordNet& block, double u, double v, double* out, double* wOut);
// Suv: kNurbsEvalOk; kNurbsEvalFailed on failure or when |W| < 1e-8.
int nurbsSurfaceDuv(const SurfaceRecordNet& block, double u, double v, double* out);
// Suu, Svv: kNurbsEvalOk (|W| < 1e-8 counts as 1); kNurbsEvalFailed on failure.
int nurbsSurfaceDuu(const SurfaceRecordNet& block, double u, double v, double* out);
int nurbsSurfaceDvv(const SurfaceRecordNet& block, double u, double v, double* out);

// The point and its first and second derivatives.
struct SurfaceDerivatives {
  double s[3];
  double su[3];
  double sv[3];
  double suu[3];
  double suv[3];
  double svv[3];
};
// All six from one basis computation and one pass over the span's control points, each bit for
// bit as its own evaluator above gives it: for callers that need them all. kNurbsEvalOk; kNurbsWeightSmall
// for a rational block where |W| < 1e-8 (Suv is then 0, and below 1e-10 Su and Sv are computed with
// W = 1, as their evaluators report with kNurbsEvalFailed); kNurbsEvalFailed on a refused block or basis failure (all
// six 0).
int nurbsSurfaceDerivatives(const SurfaceRecordNet& block, double u, double v, SurfaceDerivatives* out);

// --- geometry built on them -------------------------------------------------------
// point = S + n * distance / |n| with n = Su x Sv; writes |n| and the unnormalised n. kNurbsEvalOk;
// kNurbsEvalFailed when n
// vanishes (then the length is 1).
int nurbsSurfaceOffsetEval(const SurfaceRecordNet& block, double u, double v, double distance, double* point,
                           double* normalLength, double* normal);
// The record's point, offset by its offset distance when it has one. 1 (plain) or 0 (offset) on
// success; negative on failure.
int surfaceRecordEvalPoint(const SurfaceRecord& record, double u, double v, double* point);
// E, F, G on copies of Su, Sv scaled by factor, and their unit normal. E, F, G and normal may be
// null; su and sv are required. kFormOk; the negative code of the first failing derivative.
int nurbsSurfaceFirstForm(const SurfaceRecordNet& block, double u, double v, double* e, double* f, double* g,
                          double* su, double* sv, double* normal, double factor);
// L, M, N against the given unit normal, and N L - M^2, on second derivatives scaled by factor.
// Every output may be null. kFormOk; the negative code of the first failing derivative.
int nurbsSurfaceSecondForm(const SurfaceRecordNet& block, const double* normal, double u, double v, double* l,
                           double* m, double* n, double* lnMinusM2, double factor);
// k1 (larger magnitude) and k2, signed along Su x Sv; both first 0. The code of
// principalCurvaturesFromForms, or the negative code of a failed form.
int nurbsSurfacePrincipalCurvatures(const SurfaceRecordNet& block, double u, double v, double* k1, double* k2);
// Gauss and mean curvature and the principal curvatures from the forms; every output may be null.
// 0 when E G - F^2 < 1e-9 (nothing written); 1 for equal curvatures; else the quadratic's code.
int principalCurvaturesFromForms(double e, double f, double g, double l, double m, double n, double* gauss,
                                 double* mean, double* k1, double* k2);
// Roots of a x^2 + 2 b x + c = 0: kQuadraticTwo; kQuadraticOne (in both); kQuadraticNone (nothing
// written); kQuadraticEvery; kQuadraticNoneDegenerate.
int solveQuadraticHalfB(double a, double b, double c, double* r1, double* r2);
// Unit normal of a x b: kUnitNormalOk (the zero vector when |a x b| < 1e-6); kUnitNormalFailed and
// the zero vector when
// |a x b| < 1e-8.
int surfaceUnitNormal(const double* a, const double* b, double* out);

// Curve point at t (moved 1e-8 inside U[0]..U[n]): kNurbsEvalOk; kNurbsEvalFailed on a refused record, basis failure or
// |W| < 1e-10 (then divided by 1).
int nurbsCurvePoint(const NurbsCurveData& curve, double t, double* out);

}  // namespace kx
