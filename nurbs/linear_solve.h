// Dense LU solver with scaled partial pivoting and iterative refinement, and the
// tridiagonal solver of the spline systems. Matrices are n row pointers of n doubles.
// Reentrant: no state outside the arguments and the calls' own work arrays.
#pragma once

#include <memory>

namespace kx {

// An n x n work matrix in one block, zero-filled, with its row pointers.
struct RowMatrix {
  std::unique_ptr<double[]> values;
  std::unique_ptr<double*[]> rows;
  bool allocate(int n);                        // false when memory cannot be had
  bool copyOf(int n, const double* const* a);  // allocate, then copy a's rows
};

// Solves A x = b. A and b are not changed; x may be b.
// 0 ok; 1 for n < 1, a singular A (a zero row or an exactly zero pivot), or no memory (x unchanged).
int solveDenseSystem(int n, const double* const* a, const double* b, double* x);

// Crout LU decomposition in place (rows are exchanged whole, ties go to the later row);
// pivots[j] gets the row exchanged with row j, *parity +1 or -1.
// 0 ok; 1 for a singular matrix (a row that is entirely zero, or a pivot that is exactly zero after the
// exchange), or no memory.
int luDecompose(double* const* a, int n, int* pivots, double* parity);

// Solves LU x = b in place in b. Returns 0.
int luBackSubstitute(const double* const* lu, int n, const int* pivots, double* b);

// Improves x while the residual sum of squares of A x - b strictly drops. Without lu
// (null) decomposes a copy of A first. 0 ok; 1 when that decomposition fails or no memory.
int luRefine(int n, const double* const* a, const double* const* lu, const int* pivots, const double* b, double* x);

// Thomas algorithm on the tridiagonal system with sub-diagonal a (a[0] not read),
// diagonal b, super-diagonal c (c[n-1] not read): u may be r. Falls back to the dense
// solver on an exactly zero pivot. 0 ok; 1 for n < 1 or no memory; else the dense result (1 for a
// singular system). u is unchanged on failure.
int solveTridiagonal(int n, const double* a, const double* b, const double* c, const double* r, double* u);

}  // namespace kx
