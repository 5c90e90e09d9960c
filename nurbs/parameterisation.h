// Parameter sequences at which the points of a row or grid are interpolated, and the
// clamped knot vector built from them. Every array returned is new and owned by the
// caller; null means failure (bad counts, no memory, or a sequence that would not be
// finite, such as the centripetal step after a zero step or points that all coincide).
// "Normalised" divides by the last value so that the sequence ends at 1.0; a sequence of
// one value is {0} or the value itself and is never normalised.
#pragma once

#include <memory>

namespace kx {

// 0, 1, .. n - 1; normalised: steps of 1 / (n - 1) accumulated, the last exactly 1.0.
std::unique_ptr<double[]> uniformParameters(int n, int normalise);

// Cumulative distances between consecutive points given as dim arrays of n coordinates.
std::unique_ptr<double[]> chordLengthParameters(const double* const* coords, int dim, int n, int normalise);

// Element-wise average of m rows of n values; normalised: every value times 1 / last.
std::unique_ptr<double[]> averageParameterRows(int n, int m, int normalise, const double* const* rows);

// Steps proportional to the square roots of the steps of p (step i = sqrt(d1 di)).
std::unique_ptr<double[]> centripetalParameters(int n, const double* p, int normalise);

// Centripetal form of the unnormalised average of the rows.
std::unique_ptr<double[]> centripetalOfAverage(int n, int m, int normalise, const double* const* rows);

// Average of the normalised centripetal forms of the rows; fails on a null row.
std::unique_ptr<double[]> averageCentripetalParameters(int n, int m, int normalise, const double* const* rows);

// Method 0 uniform (rows not read), 1 averageParameterRows, 2 centripetalOfAverage,
// 3 averageCentripetalParameters; null for any other method.
std::unique_ptr<double[]> interpolationParameters(int method, int n, int normalise, int m, const double* const* rows);

// k - 1 copies of t[0], the m + 1 parameters, k - 1 copies of t[m]: 2k - 1 + m knots.
// Null for m < 0 or k < 1.
std::unique_ptr<double[]> clampedKnotsFromParameters(int k, int m, const double* t);

}  // namespace kx
