// The records of the free-form corridor fitter: its cubic spline over the corridor plane (x the corridor
// parameter, y the value, z carried as 0) and the control polygon the spline is built on. Both own their
// arrays and live for one fit; nothing here is shared between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nurbs/surface_eval.h"

namespace kx {

// A B-spline in the corridor plane. The arrays belong to the record; `view()` lends them to the curve
// evaluation, which reads them and keeps nothing.
struct FreeSplineRecord {
  std::int32_t order = 0;             // degree + 1 (4 for the fitter's cubic)
  std::int32_t count = 0;             // control points
  std::int32_t rational = 0;          // non-zero once the weight iteration has set weights
  std::unique_ptr<double[]> knots;    // count + order values
  std::unique_ptr<double[]> points;   // count points x, y, z
  std::unique_ptr<double[]> weights;  // count values, read only when rational

  NurbsCurveRecord view() const {
    NurbsCurveRecord c;
    c.order = order;
    c.count = count;
    c.rational = rational;
    c.knots = knots.get();
    c.points = points.get();
    c.weights = weights.get();
    return c;
  }
};

// The control polygon of a fit with what belongs to it. Breaks come in pairs: the parameters of the two
// close vertices placed around each turning point of the values; the two index lists hold, per break,
// the vertex and the corridor sample at that parameter.
struct FreeFormPolygon {
  std::vector<double> points;             // x, y, 0 per vertex, x ascending
  std::vector<double> knots;              // the clamped cubic knots, vertex count + 4
  std::vector<double> breaks;             // break parameters
  std::vector<std::int32_t> breakVertex;  // per break: the vertex at that parameter
  std::vector<std::int32_t> breakSample;  // per break: the sample of the working corridor at it

  std::int32_t count() const { return static_cast<std::int32_t>(points.size() / 3); }
  std::int32_t breakCount() const { return static_cast<std::int32_t>(breaks.size()); }
};

}  // namespace kx
