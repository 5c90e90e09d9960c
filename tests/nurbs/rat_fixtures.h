// Rational B-spline records with known geometry, built from their analytic definitions.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "nurbs/rat_bspline.h"
#include "nurbs/surface_record.h"

namespace kx::test {

struct Pt {
  double x, y, z;
};

inline RatBSplCurvePtr makeRatCurve(int ord, const std::vector<double>& knots, const std::vector<Pt>& points,
                                    const std::vector<double>& weights = {}) {
  const int n = static_cast<int>(knots.size());
  RatBSplCurvePtr c(ratBSplCurveAlloc(ord, n));
  if (!c) return c;
  c->knots = knots;
  for (std::size_t i = 0; i < points.size(); ++i) {
    c->points[3 * i] = points[i].x;
    c->points[3 * i + 1] = points[i].y;
    c->points[3 * i + 2] = points[i].z;
    c->weights[i] = weights.empty() ? 1.0 : weights[i];
  }
  c->isRational = weights.empty() ? 0 : 1;
  c->origForm = 1;
  return c;
}

// Control polygon of a circle of radius 1 about the origin in the xy plane, from angle 0 through
// `quarters` quarter turns (1 .. 4), with its weights and clamped quadratic knots on [0, length].
struct CircleNet {
  std::vector<Pt> points;
  std::vector<double> weights;
  std::vector<double> knots;
};

inline CircleNet unitCircleNet(int quarters, double length = 1.0) {
  static const double corner[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  static const double axis[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  const double h = std::sqrt(0.5);
  CircleNet net;
  net.points.push_back({1, 0, 0});
  net.weights.push_back(1.0);
  net.knots = {0, 0, 0};
  for (int q = 0; q < quarters; ++q) {
    net.points.push_back({corner[q][0], corner[q][1], 0});
    net.points.push_back({axis[q + 1][0], axis[q + 1][1], 0});
    net.weights.push_back(h);
    net.weights.push_back(1.0);
    const double k = length * (q + 1) / quarters;
    net.knots.push_back(k);
    net.knots.push_back(k);
  }
  net.knots.pop_back();
  net.knots.push_back(length);
  net.knots.push_back(length);
  return net;
}

// Circle of the given radius and centre in the plane z = centre z.
inline RatBSplCurvePtr makeCircle(int quarters, double radius, Pt centre = {0, 0, 0}, double length = 1.0) {
  CircleNet net = unitCircleNet(quarters, length);
  for (Pt& p : net.points) p = {centre.x + radius * p.x, centre.y + radius * p.y, centre.z};
  return makeRatCurve(3, net.knots, net.points, net.weights);
}

// The record form of a surface-record net (layout 0, as the fillet computation passes it).
inline RatBSplSurfPtr surfFromNet(const SurfaceRecordNet& n) {
  return RatBSplSurfPtr(ratBSplSurfCreate(n.orderU, n.orderV, n.countU + n.orderU, n.countV + n.orderV, n.knotsU.data(),
                                          n.knotsV.data(), n.points.data(), n.isRational() ? n.weights.data() : nullptr,
                                          0, n.periodicU, n.periodicV));
}

// A meridian in the (distance from the z axis, z) plane: control points, weights, order, knots.
struct Meridian {
  std::vector<double> r, z, w;
  int order;
  std::vector<double> knots;
};

// Surface of revolution about the z axis: u runs around the axis (`quarters` quarter turns, so the
// columns are circles), v along the meridian (row 0 is the meridian at angle 0).
inline RatBSplSurfPtr revolve(const Meridian& m, int quarters) {
  const CircleNet c = unitCircleNet(quarters);
  const int ncu = static_cast<int>(c.points.size()), ncv = static_cast<int>(m.r.size());
  std::vector<double> pts, wts;
  for (int i = 0; i < ncu; ++i)
    for (int j = 0; j < ncv; ++j) {
      pts.insert(pts.end(), {c.points[i].x * m.r[j], c.points[i].y * m.r[j], m.z[j]});
      wts.push_back(c.weights[i] * m.w[j]);
    }
  return RatBSplSurfPtr(ratBSplSurfCreate(3, m.order, ncu + 3, ncv + m.order, c.knots.data(), m.knots.data(),
                                          pts.data(), wts.data(), 0, 0, 0));
}

}  // namespace kx::test
