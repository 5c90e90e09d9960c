#include "collision/drop_cutter.h"

#include <cmath>

#include "geom/segment2d.h"
#include "geom/vec3.h"

namespace kx {

namespace {

enum class Shape { Ball, Flat, Torus };

// Face modes by |n.drop|: below the low threshold the face is steep and not tested, above the
// high one it is level.
constexpr double kFlatFaceLow = 1e-8, kFlatFaceHigh = 0.99999999;
constexpr double kFaceLow = 1e-7, kFaceHigh = 0.9999999;
constexpr double kLocalBestStart = -100000.0;
constexpr double kReachSlack = 1e-7;      // ball and torus: outline that still touches
constexpr double kFlatReachSlack = 1e-8;  // flat edge
constexpr double kFlatLevelEdge = 1e-6;   // |drop.e| of a level edge under a flat cutter
constexpr double kTorusLevelEdge = 1e-5;
constexpr double kOnAxis = 1e-5;       // torus: edge line through the axis in plan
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
  double w[3];
  vec3Sub(q, s.v[0], w);
  const double a = vec3Dot(s.e1, s.e1), b = vec3Dot(s.e1, s.e2), cc = vec3Dot(s.e2, s.e2);
  const double D = a * cc - b * b;
  const double e1w = vec3Dot(s.e1, w), e2w = vec3Dot(s.e2, w);
  const double sp = (cc * e1w - b * e2w) / D;
  const double tp = (a * e2w - b * e1w) / D;
  if (flat)
    return sp >= 0.0 && sp <= 1.0 && tp >= -kInsideSlack && tp <= 1.0 + kInsideSlack && sp + tp <= 1.0 + kInsideSlack;
  return sp >= 0.0 && sp <= 1.0 && tp >= 0.0 && tp <= 1.0 && sp + tp <= 1.0;
}

double meanZ(const TriangleDropState& s) { return (s.v[0][2] + s.v[1][2] + s.v[2][2]) / 3.0; }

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

bool faceFlat(TriangleDropState& s, Local& local, int mode) {
  double q[3];
  if (mode == 2) {
    q[0] = s.p[0];
    q[1] = s.p[1];
    q[2] = meanZ(s);
  } else {
    const double sine = std::sqrt(1.0 - s.c * s.c);
    const double t = -(vec3Dot(s.n, s.p) + s.d) / s.c - s.radius * sine / s.c;
    double centre[3];
    vec3AddScaled(s.p, t, s.drop, centre);
    for (int a = 0; a < 3; ++a) q[a] = centre[a] + s.radius * (s.n[a] - s.c * s.drop[a]) / sine;
  }
  if (!inside(s, q, true)) return false;
  s.contactKind = kContactPoint;
  offer(s, local, q[2], q);
  return true;
}

bool faceTorus(TriangleDropState& s, Local& local, int mode) {
  double q[3];
  double height;
  const double r = s.cornerRadius, R1 = s.ringRadius;
  if (mode == 2) {
    height = -(s.n[0] * s.p[0] + s.n[1] * s.p[1] + s.d) / s.n[2] + r;
    q[0] = s.p[0];
    q[1] = s.p[1];
    q[2] = meanZ(s);
  } else {
    const double sine = std::sqrt(1.0 - s.c * s.c);
    const double t = -(vec3Dot(s.n, s.p) + s.d) / s.c - R1 * sine / s.c - r / s.c;
    double centre[3];
    vec3AddScaled(s.p, t, s.drop, centre);
    for (int a = 0; a < 3; ++a) q[a] = centre[a] + R1 * (s.n[a] - s.c * s.drop[a]) / sine + r * s.n[a];
    height = centre[2];
  }
  if (!inside(s, q, false)) return false;
  s.contactKind = kContactPoint;
  offer(s, local, height, q);
  return true;
}

// Edge geometry shared by the shapes: u across the edge in plan, delta the plan offset of the
// edge's line from the axis, w along the edge's plan direction. False for a vertical edge.
struct EdgeFrame {
  double e[3];
  double u[3];
  double w[3];
  double delta;
};

bool edgeFrame(const TriangleDropState& s, const double* a, const double* b, EdgeFrame& f) {
  vec3Sub(b, a, f.e);
  if (vec3UnitCross(s.drop, f.e, f.u) != 0) return false;
  double pa[3];
  vec3Sub(s.p, a, pa);
  f.delta = std::fabs(vec3Dot(f.u, pa));
  return vec3UnitCross(f.u, s.drop, f.w) == 0;
}

// Parameter of the line's closest approach to the axis in plan.
double closestApproach(const TriangleDropState& s, const double* a, const double* e) {
  double pa[3];
  vec3Sub(s.p, a, pa);
  const double de = vec3Dot(s.drop, e);
  return (vec3Dot(pa, e) - vec3Dot(s.drop, pa) * de) / (vec3Dot(e, e) - de * de);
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
  const double sinT = std::sqrt(1.0 - cosT * cosT);
  double ap[3];
  vec3Sub(a, s.p, ap);
  const double t = -rho * cosT / (L * sinT) - vec3Dot(f.w, ap) / vec3Dot(f.w, f.e);
  if (!(t >= 0.0 && t <= 1.0)) return;
  double q[3];
  pointOnEdge(a, t, f.e, q);
  offer(s, local, a[2] + t * f.e[2] + rho * sinT, q);
}

void edgeFlat(TriangleDropState& s, Local& local, const double* a, const double* b) {
  EdgeFrame f;
  if (!edgeFrame(s, a, b, f)) return;
  const double R = s.radius;
  if (f.delta > R - kFlatReachSlack) return;
  const double s0 = closestApproach(s, a, f.e);
  const double half = std::sqrt(R * R - f.delta * f.delta) / std::fabs(vec3Dot(f.w, f.e));
  const double de = vec3Dot(s.drop, f.e);
  if (std::fabs(de) < kFlatLevelEdge) {
    if (s0 - half > 1.0 || s0 + half < 0.0) return;
    const Segment2D seg{a[0], a[1], b[0], b[1]};
    double nearest[2];
    pointSegmentDistance2D(s.p, seg, nearest);
    const double q[3] = {nearest[0], nearest[1], a[2]};
    s.contactKind = kContactFlat;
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
  s.contactKind = kContactPoint;
  offer(s, local, q[2], q);
}

void edgeTorus(TriangleDropState& s, Local& local, const double* a, const double* b) {
  EdgeFrame f;
  if (!edgeFrame(s, a, b, f)) return;
  const double R1 = s.ringRadius, r = s.cornerRadius;
  if (f.delta > R1 + r - kReachSlack) return;
  const double s0 = closestApproach(s, a, f.e);
  const double L = vec3Length(f.e);
  const double de = vec3Dot(s.drop, f.e);
  double q[3];
  if (std::fabs(de) < kTorusLevelEdge) {
    if (f.delta <= R1) {
      const double half = std::sqrt(R1 * R1 - f.delta * f.delta) / L;
      if (s0 - half > 1.0 || s0 + half < 0.0) return;
      q[0] = s.p[0];
      q[1] = s.p[1];
      q[2] = a[2];
      s.contactKind = kContactFlat;
      offer(s, local, a[2] + r, q);
    } else {
      if (!(s0 >= 0.0 && s0 <= 1.0)) return;
      pointOnEdge(a, s0, f.e, q);
      const double g = f.delta - R1;
      s.contactKind = kContactFlat;
      offer(s, local, a[2] + std::sqrt(r * r - g * g), q);
    }
    return;
  }
  const double cosP = de / L;
  const double sinP = std::sqrt(1.0 - cosP * cosP);
  double t;
  double lift;
  if (f.delta < kOnAxis) {
    const double k = (r * std::fabs(cosP) / sinP + R1 / sinP) / L;
    t = cosP > 0.0 ? s0 - k : s0 + k;
    lift = r * sinP;
  } else {
    double x;
    if (torusSlopePoint(&x, r, R1, f.delta, std::fabs(cosP) / sinP) != 0) return;
    const double shift = x / (L * sinP);
    t = cosP > 0.0 ? s0 - shift : s0 + shift;
    lift = -torusDepth(x, r, R1, f.delta);
  }
  if (!(t >= 0.0 && t <= 1.0)) return;
  pointOnEdge(a, t, f.e, q);
  s.contactKind = kContactPoint;
  offer(s, local, q[2] + lift, q);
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
  const double low = flat ? kFlatFaceLow : kFaceLow, high = flat ? kFlatFaceHigh : kFaceHigh;
  const int mode = s.c < low ? 0 : s.c > high ? 2 : 1;

  Local local;
  std::int32_t result = 0;
  bool face = false;
  if (mode != 0) {
    switch (shape) {
      case Shape::Ball:
        face = faceBall(s, local);
        break;
      case Shape::Flat:
        face = faceFlat(s, local, mode);
        break;
      case Shape::Torus:
        face = faceTorus(s, local, mode);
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
  constexpr double kTiny = 1e-5;
  constexpr double kDegree = 2.0 * 3.14159265358979323846 / 360.0;
  if (cutter->kind == kCutterFlat || (cutter->kind == kCutterTorus && cutter->cornerRadius < kTiny) ||
      cutter->radius < kTiny)
    return 0;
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
  if (std::fabs(std::cos(angle1 * kDegree)) > s) return -1;
  if (angle2 < kTiny) return 1;
  if (std::fabs(std::cos(angle2 * kDegree)) < s) return -1;
  return 1;
}

}  // namespace kx
