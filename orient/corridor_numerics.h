// The numerical toolkit of the corridor fitters: element-wise operations on double arrays whose count is
// passed with every call, dense and banded products, a tridiagonal and a symmetric pentadiagonal solver,
// and the pieces the interior-point solvers share. Free functions on caller-owned arrays; an operation
// with n < 1 does nothing, and nothing checks its arrays for null unless it says so. Reentrant.
//
// Band of three arrays: one block of 3n doubles, three consecutive n-arrays, in two layouts:
// - tridiagonal: [0, n) the diagonal a(i,i); n+i holds the sub-diagonal a(i,i-1) (n itself is unused);
//   2n+i holds the super-diagonal a(i,i+1) (3n-1 is unused). The symmetric solver reads the first two.
// - symmetric pentadiagonal: d = [0, n) the diagonal, e = [n, 2n) with e(i) = a(i,i+1), f = [2n, 3n) with
//   f(i) = a(i,i+2); e(n-1), f(n-2) and f(n-1) are unused.
//
// These band solvers stop on a small pivot, unlike nurbs/linear_solve.h's solveTridiagonal, which falls
// back to a dense solve: the fitters treat a failed solve as the end of their iteration, so they must
// see it. Neither solver forms a dense matrix.
#pragma once

#include <cstdint>
#include <memory>

namespace kx {

// --- allocation: a fresh array for the caller (null on failure) ------------------------------------
// n doubles, all v. 0; -1 when n < 1 or the allocation fails (x null).
std::int32_t vecNAllocFill(std::int32_t n, std::unique_ptr<double[]>& x, double v);
// An n x n identity, row-major. 0; -1 when n < 1 or the allocation fails.
std::int32_t matNAllocIdentity(std::int32_t n, std::unique_ptr<double[]>& a);
// A band of 3n doubles: the first n all a, the next n all b, the last n all c. 0; -1 as above.
std::int32_t triDiagAllocFill(std::int32_t n, std::unique_ptr<double[]>& band, double a, double b, double c);

// --- element-wise and dense ----------------------------------------------------------------------
void matNIdentity(std::int32_t n, double* a);                                                      // a := identity
void vecNCopy(std::int32_t n, const double* src, double* dst);                                     // dst := src
void vecNScale(std::int32_t n, double a, double* x);                                               // x := a x
void vecNAddScalar(std::int32_t n, double a, double* x);                                           // x(i) += a
void vecNAxpy(std::int32_t n, double a, const double* x, double* y);                               // y += a x
void vecNAddScaledProduct(std::int32_t n, double a, const double* x, const double* y, double* z);  // z += a x y
void vecNScaledProduct(std::int32_t n, double a, const double* x, const double* y, double* z);     // z := a x y
double vecNDot(std::int32_t n, const double* x, const double* y);                                  // 0.0 for n < 1
// y(i) := 1/x(i) in index order. 0; -1 at the first |x(i)| below 1e-16, the entries before it written.
std::int32_t vecNReciprocal(std::int32_t n, const double* x, double* y);
double vecNMinProduct(std::int32_t n, const double* x, const double* y);  // min(1000, smallest x(i) y(i))
double vecNMaxProduct(std::int32_t n, const double* x, const double* y);  // max(-1000, largest x(i) y(i))
// v := the smallest (largest) element; the index of its first occurrence, -1 with v unchanged for n < 1.
std::int32_t vecNArgMin(std::int32_t n, const double* x, double& v);
std::int32_t vecNArgMax(std::int32_t n, const double* x, double& v);
void matNMulVec(std::int32_t n, const double* a, const double* x, double* y);          // y := A x, A dense
void pentaBandMulVec(std::int32_t n, const double* band, const double* x, double* y);  // y := B x

// --- band solvers --------------------------------------------------------------------------------
// General tridiagonal B x = b by elimination without pivoting; x may be b. 0; -1 when a work vector
// cannot be had or a pivot's magnitude is below 1e-16 (x unchanged).
std::int32_t triDiagSolve(std::int32_t n, const double* band, const double* b, double* x);
// Row j of the dense n x n m solves B x = e(j) (the inverse, for a symmetric B). 0; -1 on a failed
// allocation or solve.
std::int32_t triDiagInvert(std::int32_t n, const double* band, double* m);
// Symmetric tridiagonal (diagonal and sub-diagonal of the band) by LDL factorisation; x may be b. 0; -1
// when a work vector cannot be had or a pivot's magnitude is below 1e-16 (x unchanged).
std::int32_t symTriDiagSolve(std::int32_t n, const double* band, const double* b, double* x);

// Root-free Cholesky (L D L transposed) of a symmetric pentadiagonal matrix in place, no pivoting: d gets
// the pivots, e and f the multipliers l(i+1,i) and l(i+2,i); e(n-1), f(n-2), f(n-1) are set to 0 first.
// 0; 1 for n < 3 or a null array; 3 when the first row is all zero; 2 when d(0) is below 1e-15 times its
// row's absolute sum, or a later row is all zero, or a later pivot's magnitude is below 1e-15 times its
// row's absolute sum (the sums of the entries before factorisation).
std::int32_t pentaBandFactor(std::int32_t n, double* d, double* e, double* f);
// Solves in place in b with the factors. 0; 1 for n < 3 or a null array; 2 for a pivot below 1e-15.
std::int32_t pentaBandSubstitute(std::int32_t n, const double* d, const double* e, const double* f, double* b);
// mode 0 factor then substitute, 1 factor, 2 substitute. 1 for n < 3 (nothing touched); 3 for another
// mode; else the code of the step run last.
std::int32_t pentaBandSolveMode(std::int32_t mode, std::int32_t n, double* d, double* e, double* f, double* b);
// x := rhs, then solves on a copy of the band. 0; 1, 2 or 3 as the solver; 1 when the copy cannot be had.
std::int32_t pentaBandSolve(std::int32_t n, const double* band, const double* rhs, double* x);

// --- interior-point pieces ------------------------------------------------------------------------
// With the slack reciprocals r1, r2, multipliers z1, z2 and directions dx, dz1, dz2: alpha := the share
// frac of the step that brings the first slack or multiplier to zero, at most 1 (a full step) and with
// the step's rate capped at -0.5. frac <= 0.1 gives alpha = 1. w1, w2 are the caller's scratch (n each).
// 0; -1 when a multiplier's magnitude is below 1e-16; for n < 2, 0 with alpha unchanged.
std::int32_t boundaryStepLength(std::int32_t n, const double* r1, const double* r2, const double* z1, const double* z2,
                                double* w1, double* w2, const double* dx, const double* dz1, const double* dz2,
                                double frac, double& alpha);
// Moves every x(i) outside [lower(i), upper(i)] back inside by the share frac of the band's width
// (frac 0 puts it on the bound). The number of values moved.
std::int32_t bandPullInside(std::int32_t n, double frac, double* x, const double* lower, const double* upper);
// As bandPullInside; a moved value's multipliers z1(i), z2(i) are reset to 0.5.
std::int32_t corridorPullInside(std::int32_t n, double frac, double* x, double* z1, double* z2, const double* lower,
                                const double* upper);
// Lowers by 0.0001 each value within 1e-5 of its (already processed) predecessor. 1 when any changed.
std::int32_t separateCoincidentValues(double* x, std::int32_t n);

}  // namespace kx
