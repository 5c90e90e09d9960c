// Lists of blocked tilt angles (radians, within [-pi, pi]) and the small dense solvers of the contact
// search. No state: the caller owns every array.
#pragma once

namespace kx {

// One blocked range of the tilt angle.
struct AngleInterval {
  double start;
  double end;
};

// Two intervals whose gap is at most this much are one: rounding of the two ends must not open a gap.
inline constexpr double kAngleTouchTol = 1e-10;

// Sorts v[0 .. count-1] by start (equal starts keep their order) and joins every interval that starts at
// most kAngleTouchTol past the end reached so far. Returns the new count. Linear when only a short tail
// is out of order, as after appending one triangle's intervals to a merged list.
int angleIntervalsMerge(AngleInterval* v, int count);

// x shifted by whole turns into [ref - pi, ref + pi].
double angleNormalize(double x, double ref);

// The same for a list whose first `merged` entries are already sorted and disjoint (a merged list with a
// few intervals appended): only the stretch from the first insertion on is visited again.
int angleIntervalsMergeTail(AngleInterval* v, int merged, int count);

// Closes every gap narrower than minGap (the end moves overshoot past the next start) and merges again.
// Returns the new count.
int angleGapsClose(AngleInterval* v, int count, double minGap, double overshoot);

// Appends [a, b] normalised into [-pi, pi], as two pieces when it runs past pi. Returns the number of
// intervals written into out (1 or 2; out has room for two).
int angleIntervalAdd(double a, double b, AngleInterval* out);

// Small dense solvers, row-major a (n x n), solution into x. 1 solved; 0 when the system is singular
// (solveLinear2: a determinant of exactly 0; the others: the reduced system fails).
int solveLinear2(const double a[4], const double b[2], double x[2]);
int solveLinear3(const double a[9], const double b[3], double x[3]);
int solveLinear4(const double a[16], const double b[4], double x[4]);

}  // namespace kx
