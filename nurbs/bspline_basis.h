// B-spline basis functions and their derivatives, knots read through a callback so
// that a caller may keep its knots in any storage. No state outside the arguments:
// the object model evaluates through these from parallel loops.
#pragma once

namespace kx {

// Value of the knot with the given index.
using KnotAccessorFn = double (*)(const void* data, int index);

// Accessor for a plain array of doubles; 0.0 when the array is null.
double knotArrayAccess(const void* data, int index);

// Largest order plus one: the row and column count of the derivative table.
inline constexpr int kBasisTableSize = 33;

// Work record of one basis computation; lives with the caller.
struct BasisWork {
  double right[kBasisTableSize];  // right[j] = knot[i + j + 1] - t
  double left[kBasisTableSize];   // left[j] = t - knot[i - j]
  int steps = 0;                  // order-raising steps done so far (current order - 1)
};

// Order-q basis values on span i (knot[i] <= t < knot[i + 1]): N[r] is the basis
// function starting at knot i - q + 1 + r. With `resume`, raises the values that the
// previous call with the same i, t and work left, one step per order.
// 0 ok; 1 for a null accessor, i < 0, an empty span or q >= 33 (checked in that order).
int bsplineBasisFuns(KnotAccessorFn knot, const void* data, int q, int i, int resume, double t, double* N,
                     BasisWork* work);

// Derivatives 0..nd of the order-k basis functions non-zero on span i: table[d][r] is
// the d-th derivative of the function starting at knot i - k + 1 + r. nd above 32 is
// taken as 32; rows 0..nd are zeroed, rows above the degree stay zero. Reads knots
// i - k + 2 .. i + k - 1. 0 ok; 1 for k < 2, k >= 33, nd < 0, an empty or negative span.
int bsplineBasisDerivs(KnotAccessorFn knot, const void* data, int k, int i, int nd, double t,
                       double (*table)[kBasisTableSize]);
// The same with knotArrayAccess over knots, read inline, and rows 0..nd zeroed only over the
// first k columns (the rest of the table is left as it was): the evaluators' hot path.
int bsplineBasisDerivsArray(const double* knots, int k, int i, int nd, double t, double (*table)[kBasisTableSize]);

}  // namespace kx
