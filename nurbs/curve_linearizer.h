// Turns a rational B-spline curve into a polyline whose chords stay within a tolerance of the curve:
// start from the chord between the ends, add the parameters of corner knots, then split every chord
// whose deviation is too large into about log2(deviation / tolerance) + 1 more pieces per pass.
#pragma once

#include <vector>

#include "nurbs/rat_bspline.h"

namespace kx {

struct CurveLinearizer;

// Point of the curve at a normalised parameter.
using LinearizerEvaluateFn = void (*)(const CurveLinearizer* linearizer, double t, double* out);
// Largest distance between the chord p0 .. p1 and the curve between t0 and t1, sampled in `parts`.
using LinearizerDeviationFn = double (*)(const CurveLinearizer* linearizer, double t0, const double* p0, double t1,
                                         const double* p1, int parts);
using LinearizerDestroyFn = void (*)(CurveLinearizer* linearizer);

void curveLinearizerDestroy(CurveLinearizer* linearizer);
void nurbCurveLinearizerDestroy(CurveLinearizer* linearizer);

// Points in parameter order; segment i runs from point i to point i + 1.
struct CurveLinearizer {
  const char* className = "CurveLinearizer";
  LinearizerEvaluateFn evaluate = nullptr;
  LinearizerDeviationFn deviation = nullptr;
  double tolerance = 0.001;  // the working tolerance once started
  int capacity = 0;          // places in each array
  int count = 0;             // points in use
  std::vector<double> x, y, z;
  std::vector<double> parameter;         // normalised curve parameter, increasing
  std::vector<double> segmentDeviation;  // of the chord from point i to i + 1
  // Per segment: points to insert in the next pass (> 0), 0 within tolerance, -1 new and not rated.
  std::vector<int> subdivision;
  double achieved = 0.0;  // largest segment deviation after the last rating
  LinearizerDestroyFn destroy = curveLinearizerDestroy;

  CurveLinearizer() = default;
  CurveLinearizer(const CurveLinearizer&) = delete;
  CurveLinearizer& operator=(const CurveLinearizer&) = delete;
  virtual ~CurveLinearizer() = default;
};

// The linearizer of a RatBSplCurve. The curve it evaluates belongs to it (bound by
// nurbCurveLinearizerSetCurve, not owned), so two linearizers never read each other's curve.
struct NurbCurveLinearizer : CurveLinearizer {
  RatBSplCurve* curve = nullptr;
  NurbCurveLinearizer() {
    className = "NurbCurveLinearizer";
    destroy = nurbCurveLinearizerDestroy;
  }
};

// Capacity of the linearizer that ratBSplCurveLinearize uses.
inline constexpr int kLinearizerCapacity = 10000;

// The polyline of a curve as an order-2 RatBSplCurve with knots 0, 0, 1, ..., n - 1, n - 1: the knot
// of point i is i, so the curve's own parameters are lost. `parameters` (null: not wanted) receives
// them: the normalised curve parameter of each point, increasing from 0 to 1, for callers that join
// points of two curves at equal parameters. Writes the deviation reached (null allowed) whether or
// not the tolerance was met; not meeting it sends (4, 10003, 1502) with the tolerance and the
// deviation. A curve of order below 3 comes back as a copy with deviation 0. Null for a missing
// curve or lacking memory. The caller frees the result with ratBSplCurveFree.
RatBSplCurve* ratBSplCurveLinearize(RatBSplCurve* curve, double tolerance, double* deviation,
                                    std::vector<double>* parameters = nullptr);

// The allowance on a fitted circle's swept angle (process-wide, 1e-6 until set). Index 0: stores the
// value and returns the previous one; another index: -1e11, nothing changed.
double curveLinearizerSetTolerance(int index, double value);

// Null when memory is lacking or the capacity holds fewer than 2 points.
NurbCurveLinearizer* nurbCurveLinearizerCreate(int capacity);
// Binds a curve of order 3 or more and starts; a lower order only sets the deviation reached to 0.
// 1 ok, 0 for a missing argument or a failed start.
int nurbCurveLinearizerSetCurve(NurbCurveLinearizer* linearizer, RatBSplCurve* curve, double tolerance);
// Two points at parameters 0 and 1 and the rating of their chord; working tolerance max(tolerance,
// 1e-7). 1 ok, 0 for a missing argument or no arrays.
int curveLinearizerStart(CurveLinearizer* linearizer, LinearizerEvaluateFn evaluate, LinearizerDeviationFn deviation,
                         double tolerance);
// Adds a point at every knot of multiplicity order - 1 or more where the curve's point or first
// derivative jumps by more than the tolerance. The number of inserted points; kLinearizerFull when
// the capacity ran out; 0 without a curve.
inline constexpr int kLinearizerFull = -1;
int nurbCurveLinearizerInsertBreaks(NurbCurveLinearizer* linearizer, double tolerance);
// One pass: splits the segments marked for it, rates the changed segments. 1 ok; 0 when the pass
// would fill the capacity up to 5 places (then it stops at once).
int curveLinearizerRefine(CurveLinearizer* linearizer);
// Order-2 curve through the points, or null for fewer than 2 points or lacking memory.
RatBSplCurve* curveLinearizerToPolyline(const CurveLinearizer* linearizer);
// Destroy slot, then the record; null allowed.
void curveLinearizerFree(CurveLinearizer* linearizer);

void nurbLinearizerEvaluate(const CurveLinearizer* linearizer, double t, double* out);
double linearizerChordDeviation(const CurveLinearizer* linearizer, double t0, const double* p0, double t1,
                                const double* p1, int parts);

}  // namespace kx
