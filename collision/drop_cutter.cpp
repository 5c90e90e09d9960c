#include "collision/drop_cutter.h"

#include <cmath>

#include "geom/barycentric.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

enum class Shape { Ball, Flat, Torus };

// Faces with |n.drop| below these are steep and left to their edges.
constexpr double kFlatFaceLow = 1e-8;
constexpr double kFaceLow = 1e-7;
constexpr double kLocalBestStart = -100000.0;
constexpr double kReachSlack = 1e-7;      // ball and torus: outline that still touches
constexpr double kFlatReachSlack = 1e-8;  // flat edge
// Edges with |drop.e| below these report the level contact kind; their height is exact anyway.
constexpr double kFlatLevelEdge = 1e-6;
constexpr double kTorusLevelEdge = kGeomTol;
constexpr double kInsideSlack = 1e-8;  // flat cutter's inside test

struct Local {
  double best = kLocalBestStart;
  bool found = false;
};

void offer(TriangleDropState& s, Local& local, double height, const double* point) {
  local.found = true;
  if (height > local.best) {
    local.best = height;
    vec3Copy(s.contactPoint, point);
  }
}

double horizontalDistance(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

bool inside(const TriangleDropState& s, const double* q, bool flat) {
  return isInsideTriangle(triangleWeights(s.v[0], s.e1, s.e2, q), flat ? kInsideSlack : 0.0);
}

// Face tests: true with the local best set when the contact lies inside the triangle.
bool faceBall(TriangleDropState& s, Local& local) {
  const double t = -(vec3Dot(s.n, s.p) + s.d + s.radius) / s.c;
  double centre[3], q[3];
  vec3AddScaled(s.p, t, s.drop, centre);
  vec3AddScaled(centre, s.radius, s.n, q);
  if (!inside(s, q, false)) return false;
  offer(s, local, centre[2], q);
  return true;
}

// Height of the plane under the position, along the drop (c > 0).
double planeDrop(const TriangleDropState& s) { return -(vec3Dot(s.n, s.p) + s.d) / s.c; }

// Plan sine of the face tilt, from the normal's own plan part: sqrt(1 - c^2) loses half the
// digits on a nearly level face.
double planSine(const TriangleDropState& s) { return std::sqrt(s.n[0] * s.n[0] + s.n[1] * s.n[1]); }

// The flat bottom rests on the plane's highest point under its disc: the rim point uphill, at
// the plane height plus radius * tan(tilt). Only an exactly level face leaves the point free;
// then it is taken under the axis.
bool faceFlat(TriangleDropState& s, Local& local) {
  const double sine = planSine(s);
  double q[3];
  vec3AddScaled(s.p, planeDrop(s) - s.radius * sine / s.c, s.drop, q);
  if (sine > 0.0)
    for (int a = 0; a < 2; ++a) q[a] += s.radius * s.n[a] / sine;
  if (!inside(s, q, true)) return false;
  s.contactKind = kContactPoint;
  offer(s, local, q[2], q);
  return true;
}

// The torus rests by its ring's uphill point: the corner-circle plane at the plane height plus
// ring radius * tan(tilt) plus corner radius / cos(tilt).
bool faceTorus(TriangleDropState& s, Local& local) {
  const double r = s.cornerRadius, R1 = s.ringRadius;
  const double sine = planSine(s);
  double centre[3], q[3];
  vec3AddScaled(s.p, planeDrop(s) - R1 * sine / s.c - r / s.c, s.drop, centre);
  vec3AddScaled(centre, r, s.n, q);
  if (sine > 0.0)
    for (int a = 0; a < 2; ++a) q[a] += R1 * s.n[a] / sine;
  if (!inside(s, q, false)) return false;
  s.contactKind = kContactPoint;
  offer(s, local, centre[2], q);
  return true;
}

// Edge geometry shared by the shapes: u across the edge in plan, delta the plan offset of the
// edge's line from the axis, w along the edge's plan direction, plan the edge's plan length and s0
// the parameter of the line's closest approach to the axis in plan. All taken from the plan
// directions, never as differences of 3D products: on a steep edge those lose the plan part.
// False for a vertical edge.
struct EdgeFrame {
  double e[3];
  double u[3];
  double w[3];
  double delta;
  double plan;
  double s0;
};

bool edgeFrame(const TriangleDropState& s, const double* a, const double* b, EdgeFrame& f) {
  vec3Sub(b, a, f.e);
  if (vec3UnitCross(s.drop, f.e, f.u) != 0) return false;
  double pa[3];
  vec3Sub(s.p, a, pa);
  f.delta = std::fabs(vec3Dot(f.u, pa));
  if (vec3UnitCross(f.u, s.drop, f.w) != 0) return false;
  f.plan = vec3Dot(f.w, f.e);
  if (!(f.plan > 0.0)) return false;
  f.s0 = vec3Dot(f.w, pa) / f.plan;
  return true;
}

void pointOnEdge(const double* a, double t, const double* e, double* out) { vec3AddScaled(a, t, e, out); }

void edgeBall(TriangleDropState& s, Local& local, const double* a, const double* b) {
  EdgeFrame f;
  if (!edgeFrame(s, a, b, f)) return;
  const double R = s.radius;
  if (f.delta > R - kReachSlack) return;
  const double rho = std::sqrt(R * R - f.delta * f.delta);
  const double L = vec3Length(f.e);
  const double cosT = vec3Dot(s.drop, f.e) / L;
  const double sinT = f.plan / L;
  const double t = f.s0 - rho * cosT / f.plan;
  if (!(t >= 0.0 && t <= 1.0)) return;
  double q[3];
  pointOnEdge(a, t, f.e, q);
  offer(s, local, a[2] + t * f.e[2] + rho * sinT, q);
}

// A level edge (no rise at all) touches the disc along its whole chord; a rising one at the
// chord's upper end or the edge's upper end point. Edges within kFlatLevelEdge of level keep
// the level contact kind.
void edgeFlat(TriangleDropState& s, Local& local, const double* a, const double* b) {
  EdgeFrame f;
  if (!edgeFrame(s, a, b, f)) return;
  const double R = s.radius;
  if (f.delta > R - kFlatReachSlack) return;
  const double s0 = f.s0;
  const double half = std::sqrt(R * R - f.delta * f.delta) / f.plan;
  const double de = vec3Dot(s.drop, f.e);
  const std::int32_t kind = std::fabs(de) < kFlatLevelEdge ? kContactFlat : kContactPoint;
  if (de == 0.0) {
    if (s0 - half > 1.0 || s0 + half < 0.0) return;
    const Segment2D seg{a[0], a[1], b[0], b[1]};
    double nearest[2];
    pointSegmentDistance2D(s.p, seg, nearest);
    const double q[3] = {nearest[0], nearest[1], a[2]};
    s.contactKind = kind;
    offer(s, local, a[2], q);
    return;
  }
  const double sigma = de > 0.0 ? 1.0 : -1.0;
  const double t = s0 - sigma * half;
  double q[3];
  if (t >= 0.0 && t <= 1.0) {
    pointOnEdge(a, t, f.e, q);
  } else {
    const double* end = nullptr;
    if (de > 0.0 && t < 0.0)
      end = a;
    else if (de < 0.0 && t > 1.0)
      end = b;
    if (!end) return;
    const double dx = end[0] - s.p[0], dy = end[1] - s.p[1];
    if (!(dx * dx + dy * dy < R * R)) return;
    vec3Copy(q, end);
  }
  s.contactKind = kind;
  offer(s, local, q[2], q);
}

// A level edge rests the flat bottom (or the tube) on its chord; any rise moves the contact
// to the tube's point of that slope, found by the slope search; past the edge's ends the end
// points decide. Edges within kTorusLevelEdge of level keep the level contact kind.
void edgeTorus(TriangleDropState& s, Local& local, const double* a, const double* b) {
  EdgeFrame f;
  if (!edgeFrame(s, a, b, f)) return;
  const double R1 = s.ringRadius, r = s.cornerRadius;
  if (f.delta > R1 + r - kReachSlack) return;
  const double s0 = f.s0;
  const double de = vec3Dot(s.drop, f.e);
  const std::int32_t kind = std::fabs(de) < kTorusLevelEdge ? kContactFlat : kContactPoint;
  double q[3];
  if (de == 0.0) {
    if (f.delta <= R1) {
      const double half = std::sqrt(R1 * R1 - f.delta * f.delta) / f.plan;
      if (s0 - half > 1.0 || s0 + half < 0.0) return;
      q[0] = s.p[0];
      q[1] = s.p[1];
      q[2] = a[2];
      s.contactKind = kind;
      offer(s, local, a[2] + r, q);
    } else {
      if (!(s0 >= 0.0 && s0 <= 1.0)) return;
      pointOnEdge(a, s0, f.e, q);
      const double g = f.delta - R1;
      s.contactKind = kind;
      offer(s, local, a[2] + std::sqrt(r * r - g * g), q);
    }
    return;
  }
  double x;
  if (torusSlopePoint(&x, r, R1, f.delta, std::fabs(de) / f.plan) != 0) return;
  const double shift = x / f.plan;
  const double t = de > 0.0 ? s0 - shift : s0 + shift;
  if (!(t >= 0.0 && t <= 1.0)) return;
  pointOnEdge(a, t, f.e, q);
  s.contactKind = kind;
  offer(s, local, q[2] - torusDepth(x, r, R1, f.delta), q);
}

void vertexBall(TriangleDropState& s, Local& local, const double* v) {
  const double delta = horizontalDistance(v, s.p);
  if (delta > s.radius - kReachSlack) return;
  offer(s, local, v[2] + std::sqrt(s.radius * s.radius - delta * delta), v);
}

void vertexTorus(TriangleDropState& s, Local& local, const double* v) {
  const double delta = horizontalDistance(v, s.p);
  const double R1 = s.ringRadius, r = s.cornerRadius;
  if (delta > R1 + r - kReachSlack) return;
  if (delta <= R1) {
    s.contactKind = kContactFlat;
    offer(s, local, v[2] + r, v);
  } else {
    const double g = delta - R1;
    s.contactKind = kContactPoint;
    offer(s, local, v[2] + std::sqrt(r * r - g * g), v);
  }
}

std::int32_t dropOnTriangle(FacetContact* fc, Shape shape) {
  TriangleDropState s;
  for (int k = 0; k < 3; ++k) vec3Copy(s.v[k], fc->vertices[k]);
  vec3Copy(s.p, fc->position);
  s.drop[0] = 0.0;
  s.drop[1] = 0.0;
  s.drop[2] = -1.0;
  s.radius = fc->radius;
  s.ringRadius = fc->ringRadius;
  s.cornerRadius = fc->cornerRadius;
  s.contactKind = kContactNone;
  s.contactPoint[0] = s.contactPoint[1] = s.contactPoint[2] = 0.0;
  vec3Sub(s.v[1], s.v[0], s.e1);
  vec3Sub(s.v[2], s.v[0], s.e2);
  s.d = 0.0;
  if (vec3UnitCross(s.e1, s.e2, s.n) != 0) {
    s.c = 0.0;
  } else {
    s.c = vec3Dot(s.n, s.drop);
    if (s.c < 0.0) vec3Scale(-1.0, s.n, s.n);
    s.c = std::fabs(s.c);
    s.d = -vec3Dot(s.n, s.v[0]);
  }

  const bool flat = shape == Shape::Flat;
  const double low = flat ? kFlatFaceLow : kFaceLow;

  Local local;
  std::int32_t result = 0;
  bool face = false;
  if (s.c >= low) {
    switch (shape) {
      case Shape::Ball:
        face = faceBall(s, local);
        break;
      case Shape::Flat:
        face = faceFlat(s, local);
        break;
      case Shape::Torus:
        face = faceTorus(s, local);
        break;
    }
  }
  if (face) {
    result = 2;
  } else {
    switch (shape) {
      case Shape::Ball:
        edgeBall(s, local, s.v[0], s.v[1]);
        edgeBall(s, local, s.v[0], s.v[2]);
        edgeBall(s, local, s.v[1], s.v[2]);
        for (const auto& v : s.v) vertexBall(s, local, v);
        break;
      case Shape::Flat:
        edgeFlat(s, local, s.v[0], s.v[1]);
        edgeFlat(s, local, s.v[1], s.v[2]);
        edgeFlat(s, local, s.v[2], s.v[0]);
        break;
      case Shape::Torus:
        edgeTorus(s, local, s.v[0], s.v[1]);
        edgeTorus(s, local, s.v[0], s.v[2]);
        edgeTorus(s, local, s.v[1], s.v[2]);
        for (const auto& v : s.v) vertexTorus(s, local, v);
        break;
    }
    result = local.found ? 1 : 0;
  }
  if (result == 0) return 0;
  if (shape == Shape::Ball ? !(local.best > fc->bestHeight) : local.best < fc->bestHeight) return 0;
  fc->bestHeight = local.best;
  vec3Copy(fc->contactPoint, s.contactPoint);
  if (shape != Shape::Ball) fc->contactKind = s.contactKind;
  return result;
}

}  // namespace

std::int32_t dropBallOnTriangle(FacetContact* contact) { return dropOnTriangle(contact, Shape::Ball); }
std::int32_t dropFlatOnTriangle(FacetContact* contact) { return dropOnTriangle(contact, Shape::Flat); }
std::int32_t dropTorusOnTriangle(FacetContact* contact) { return dropOnTriangle(contact, Shape::Torus); }

std::int32_t contactSlopeCheck(const CutterGeometry* cutter, const double* p1, const double* p2, double angle1,
                               double angle2) {
  constexpr double kTiny = kGeomTol;
  constexpr double kDegree = 2.0 * kPi / 360.0;
  if (cutter->kind == kCutterFlat || (cutter->kind == kCutterTorus && cutter->cornerRadius < kTiny) ||
      cutter->radius < kTiny)
    return kSlopeNotChecked;
  double length;
  if (cutter->kind == kCutterBall) {
    length = vec3Distance(p1, p2);
  } else {
    const double plan = horizontalDistance(p1, p2);
    if (plan >= kTiny) {
      const double step = (cutter->radius - cutter->cornerRadius) / plan;
      const double moved[3] = {p1[0] + step * (p2[0] - p1[0]), p1[1] + step * (p2[1] - p1[1]), p1[2]};
      length = vec3Distance(p2, moved);
    } else {
      length = cutter->cornerRadius;
    }
  }
  const double s = std::fabs(p1[2] - p2[2]) / length;
  if (std::fabs(std::cos(angle1 * kDegree)) > s) return kSlopeOutside;
  if (angle2 < kTiny) return kSlopeWithin;
  if (std::fabs(std::cos(angle2 * kDegree)) < s) return kSlopeOutside;
  return kSlopeWithin;
}

}  // namespace kx
