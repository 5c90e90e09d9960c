// Single triangles against exact contact heights worked out here, independently of the kernels'
// formulas: each feature (face plane, edge line, vertex) is maximised on its own by a search over
// the cutter's outline. Steep edges and nearly level faces are where the kernels used to gouge.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "collision/drop_cutter.h"
#include "geom/tolerances.h"

namespace kx {
namespace {

enum class Shape { Ball, Flat, Torus };

constexpr double kRadius = 3.0;
constexpr double kCorner = 1.0;   // torus corner radius: ring radius 2
constexpr double kEqual = 1e-9;   // the kernels meet the exact height to this
constexpr double kRound = 1e-11;  // rounding of heights near 10 on 1000:1 slopes
constexpr double kNone = -std::numeric_limits<double>::infinity();

const char* shapeName(Shape s) { return s == Shape::Ball ? "Ball" : s == Shape::Flat ? "Flat" : "Torus"; }

// Height of the cutter's lower outline below its reference point (ball centre, flat bottom,
// torus corner-circle plane) at plan radius rho <= kRadius.
double outlineDepth(Shape s, double rho) {
  rho = std::min(rho, kRadius);
  switch (s) {
    case Shape::Ball:
      return -std::sqrt((kRadius - rho) * (kRadius + rho));
    case Shape::Flat:
      return 0.0;
    case Shape::Torus: {
      const double ring = kRadius - kCorner;
      if (rho <= ring) return -kCorner;
      const double g = rho - ring;
      return -std::sqrt((kCorner - g) * (kCorner + g));
    }
  }
  return 0.0;
}

// Reference height at which the cutter over p touches the point q; none beyond its radius.
double touchHeight(Shape s, const double* p, const double* q) {
  const double rho = std::hypot(q[0] - p[0], q[1] - p[1]);
  return rho <= kRadius ? q[2] - outlineDepth(s, rho) : kNone;
}

// The maximum of a concave function on [lo, hi], by ternary search down to rounding. Plateaus
// are fine: with equal values a maximum lies between the two probes.
template <class F>
double concaveMax(F f, double lo, double hi, double* arg = nullptr) {
  for (int i = 0; i < 300; ++i) {
    const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
    const double f1 = f(m1), f2 = f(m2);
    if (f1 <= f2) lo = m1;
    if (f1 >= f2) hi = m2;
  }
  const double mid = 0.5 * (lo + hi);
  if (arg) *arg = mid;
  return f(mid);
}

struct Triangle {
  double v[3][3];
};

// Highest touch along the segment a-b, over its part under the cutter's disc.
double edgeReference(Shape s, const double* p, const double* a, const double* b) {
  const double ex = b[0] - a[0], ey = b[1] - a[1], ax = a[0] - p[0], ay = a[1] - p[1];
  const double qa = ex * ex + ey * ey;
  double lo = 0.0, hi = 1.0;
  if (qa > 0.0) {  // |a + t e - p|^2 <= R^2 in plan
    const double qb = ax * ex + ay * ey, qc = ax * ax + ay * ay - kRadius * kRadius;
    const double disc = qb * qb - qa * qc;
    if (disc < 0.0) return kNone;
    const double root = std::sqrt(disc);
    lo = std::max(lo, (-qb - root) / qa);
    hi = std::min(hi, (-qb + root) / qa);
    if (lo > hi) return kNone;
  } else if (ax * ax + ay * ay > kRadius * kRadius) {
    return kNone;
  }
  auto at = [&](double t) {
    const double q[3] = {a[0] + t * ex, a[1] + t * ey, a[2] + t * (b[2] - a[2])};
    return touchHeight(s, p, q);
  };
  return std::max({concaveMax(at, lo, hi), at(lo), at(hi)});
}

// Highest touch on the triangle's plane when its point lies inside the triangle: along the
// uphill direction from the axis, the outline's best plan radius.
double faceReference(Shape s, const double* p, const Triangle& t) {
  const double* v0 = t.v[0];
  const double e1[3] = {t.v[1][0] - v0[0], t.v[1][1] - v0[1], t.v[1][2] - v0[2]};
  const double e2[3] = {t.v[2][0] - v0[0], t.v[2][1] - v0[1], t.v[2][2] - v0[2]};
  const double det = e1[0] * e2[1] - e1[1] * e2[0];
  if (det == 0.0) return kNone;  // vertical face: its edges decide
  // z = z(p) + g . (q - p) over the plane.
  const double gx = (e1[2] * e2[1] - e2[2] * e1[1]) / det, gy = (e2[2] * e1[0] - e1[2] * e2[0]) / det;
  const double zp = v0[2] + gx * (p[0] - v0[0]) + gy * (p[1] - v0[1]);
  const double slope = std::hypot(gx, gy);
  double rho = 0.0;
  const double best = concaveMax([&](double x) { return zp + slope * x - outlineDepth(s, x); }, 0.0, kRadius, &rho);
  if (slope == 0.0) rho = 0.0;  // level: the touch is as high anywhere under the bottom
  const double q[2] = {p[0] + (slope > 0.0 ? rho * gx / slope : 0.0), p[1] + (slope > 0.0 ? rho * gy / slope : 0.0)};
  // Barycentric test in plan.
  const double wx = q[0] - v0[0], wy = q[1] - v0[1];
  const double u = (wx * e2[1] - wy * e2[0]) / det, w = (e1[0] * wy - e1[1] * wx) / det;
  constexpr double kIn = 1e-9;  // well inside: on the border the edges give the same height
  if (u < kIn || w < kIn || u + w > 1.0 - kIn) return kNone;
  return best;
}

// The exact drop height: the face's touch when inside, else the best of the edges and vertices
// (the touch height is concave over the triangle, so its maximum is on one of them).
double referenceHeight(Shape s, const double* p, const Triangle& t) {
  double best = faceReference(s, p, t);
  for (int k = 0; k < 3; ++k) {
    best = std::max(best, edgeReference(s, p, t.v[k], t.v[(k + 1) % 3]));
    best = std::max(best, touchHeight(s, p, t.v[k]));
  }
  return best;
}

std::int32_t dropOn(Shape s, const Triangle& t, const double* p, double* height) {
  FacetContact c;
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < 3; ++a) c.vertices[k][a] = t.v[k][a];
  c.position[0] = p[0];
  c.position[1] = p[1];
  c.bestHeight = -1e9;
  c.radius = s == Shape::Torus ? kRadius - kCorner : kRadius;
  c.ringRadius = kRadius - kCorner;
  c.cornerRadius = kCorner;
  std::int32_t result = 0;
  switch (s) {
    case Shape::Ball:
      result = dropBallOnTriangle(&c);
      break;
    case Shape::Flat:
      result = dropFlatOnTriangle(&c);
      break;
    case Shape::Torus:
      result = dropTorusOnTriangle(&c);
      break;
  }
  *height = c.bestHeight;
  return result;
}

// Turns the plan about the origin so that no case leans on axis-parallel edges.
void turn(double angle, double* q) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double x = q[0];
  q[0] = c * x - s * q[1];
  q[1] = s * x + c * q[1];
}

struct Case {
  std::string name;
  Triangle tri;
  std::vector<std::array<double, 2>> queries;
};

// Edge (0,0,0)-(10 cos a, 0, 10 sin a) of a face leaning the same way; queries beside the edge,
// within the flat bottom's reach and over the torus tube.
Case steepEdge(double degrees) {
  const double a = degrees * kPi / 180.0;
  const double run = degrees == 90.0 ? 0.0 : 10.0 * std::cos(a);
  Case c{"edge" + std::to_string(degrees), {{{0, 0, 0}, {run, 0, 10.0 * std::sin(a)}, {0, -5, 0}}}, {}};
  for (double y : {0.5, 1.5, 2.2, 2.5, 2.9}) {
    for (double x : {-2.9, -1.5, -0.5, 0.5 * run, run + 0.7}) c.queries.push_back({x, y});
    // The disc's rim just past the edge's middle: the torus rests near its outer rim there.
    c.queries.push_back({0.5 * run - std::sqrt(kRadius * kRadius - y * y) + 1e-3, y});
  }
  return c;
}

// The plane z = tan(tilt) (0.6 x + 0.8 y) over a right triangle of the given size; queries
// inside, near the borders on both sides and beyond a corner.
Case tiltedFace(double tilt, double size) {
  const double m = std::tan(tilt);
  auto z = [&](double x, double y) { return m * (0.6 * x + 0.8 * y); };
  Case c{"face" + std::to_string(tilt) + "x" + std::to_string(size),
         {{{0, 0, 0}, {size, 0, z(size, 0)}, {0, size, z(0, size)}}},
         {}};
  for (auto f : std::vector<std::array<double, 2>>{
           {0.95, 0.02}, {0.5, 0.2}, {0.3, 0.3}, {0.5, -0.01}, {-0.01, 0.5}, {0.6, 0.41}, {0.2, 0.01}})
    c.queries.push_back({f[0] * size, f[1] * size});
  for (auto d : std::vector<std::array<double, 2>>{{-1.0, -1.0}, {-0.5, 1.0}, {1.0, -2.0}})
    c.queries.push_back({d[0], d[1]});
  return c;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (double deg : {30.0, 60.0, 85.0, 89.0, 89.9, 90.0}) all.push_back(steepEdge(deg));
  for (double tilt : {0.0, 1e-6, 1e-4, 1e-2}) {
    all.push_back(tiltedFace(tilt, 100.0));
    all.push_back(tiltedFace(tilt, 5.0));  // edges within the level-edge thresholds
  }
  // The smallest cases that read low: a 1000:1 edge lost past the tube's rim, and nearly level
  // faces read at the mean vertex z (flat) or without the ring's rise (torus).
  all.push_back({"rimEdge", {{{0, 0, 0}, {0.01, 0, 10}, {0, -5, 0}}}, {{-1.24, 2.73}}});
  all.push_back({"levelFlat", {{{0, 0, 0}, {100, 0, 0.01}, {0, 100, 0}}}, {{95, 2}}});
  all.push_back({"levelTorus", {{{0, 0, 0}, {100, 0, 0.04}, {0, 100, 0}}}, {{50, 20}}});
  return all;
}

TEST(DropExact, SingleTrianglesMeetTheExactHeight) {
  for (const Case& base : cases()) {
    for (double angle : {0.0, 0.7}) {
      Case c = base;
      for (auto& v : c.tri.v) turn(angle, v);
      for (auto& q : c.queries) {
        double p[3] = {q[0], q[1], 0.0};
        turn(angle, p);
        for (Shape s : {Shape::Ball, Shape::Flat, Shape::Torus}) {
          SCOPED_TRACE(c.name + " turned " + std::to_string(angle) + " at (" + std::to_string(q[0]) + ", " +
                       std::to_string(q[1]) + ") " + shapeName(s));
          const double ref = referenceHeight(s, p, c.tri);
          double height = 0.0;
          const std::int32_t result = dropOn(s, c.tri, p, &height);
          if (ref == kNone) {
            EXPECT_EQ(result, 0);
            continue;
          }
          ASSERT_NE(result, 0);
          EXPECT_GE(height, ref - kRound);  // never below: a lower height gouges
          EXPECT_NEAR(height, ref, kEqual);
        }
      }
    }
  }
}

// The reference itself on the 1000:1 edge: the torus rests near the tube's rim, where the edge
// has climbed to about 3.82 (tip 2.825), far above the vertex (0,0,0) alone.
TEST(DropExact, RimEdgeReferenceIsTheEdgeClimb) {
  const Triangle t{{{0, 0, 0}, {0.01, 0, 10}, {0, -5, 0}}};
  const double p[2] = {-1.24, 2.73};
  const double ref = referenceHeight(Shape::Torus, p, t);
  EXPECT_NEAR(ref - kCorner, 2.825, 1e-3);
  // The rim alone touches where the edge leaves the disc: at least that high.
  const double reach = std::sqrt(kRadius * kRadius - p[1] * p[1]) + p[0];
  EXPECT_GE(ref, 1000.0 * reach);
}

}  // namespace
}  // namespace kx
