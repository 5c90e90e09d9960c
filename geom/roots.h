// Closed-form polynomial roots, a division guarded against overflow, and a
// non-recursive quicksort of pointers.
#pragma once

namespace kx {

// Roots go to re[] and im[] (three entries for the cubic, two for the quadratic).
// flag 2: the last two filled entries are a complex conjugate pair; 0: all real.
// The result is the number of distinct roots; a multiple root is repeated.
int solveCubic(double a, double b, double c, double d, double* re, double* im, int* flag);
int cubicSolveMonic(double a, double b, double c, double* re, double* im, int* flag);
int quadraticSolve(double a, double b, double c, double* re, double* im, int* flag);

// out = num / den, or null when the quotient cannot be formed safely.
double* safeDivide(double num, double den, double* out);

// Receives the addresses of two items (pointers to the pointers), like qsort.
using PtrCompare = int (*)(const void*, const void*);
void quickSortPtrs(void** items, int n, PtrCompare compare);

}  // namespace kx
