#include "collision/axial_contact.h"

#include <cmath>

#include "geom/barycentric.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// Face classes by |n.A|: below the low bound the face runs along the axis and is not tested, above
// the high one it is perpendicular to it.
constexpr double kFaceAlong = 1e-7, kFaceAcross = 0.9999999;
constexpr double kLocalBestStart = -1000000.0;
constexpr double kReachSlack = 1e-7;  // an outline this close to an edge or vertex still touches
constexpr double kFlatLevelEdge = 1e-6;
constexpr double kTorusLevelEdge = kGeomTol;
constexpr double kOnAxis = kGeomTol;  // torus: the edge's line crosses the axis

enum class Shape { Ball, Flat, Torus };

struct Local {
  double best = kLocalBestStart;
  bool found = false;
};

// A contact of an edge or a vertex: reported always, kept only when strictly higher.
void offer(AxialContactState& s, Local& local, double height, const double* point, std::int32_t kind) {
  local.found = true;
  if (!(height > local.best)) return;
  local.best = height;
  vec3Copy(s.contactPoint, point);
  s.contactKind = kind;
}

bool inside(const AxialContactState& s, const double* q) {
  return isInsideTriangle(triangleWeights(s.v[0], s.e1, s.e2, q));
}

// Position s at which the axis line B + s A meets the face's plane.
double planePosition(const AxialContactState& s) { return -(vec3Dot(s.n, s.b) + s.d) / s.c; }

// A.(B - Q): the height of the point Q measured against A from B.
double heightOf(const AxialContactState& s, const double* q) {
  double bq[3];
  vec3Sub(s.b, q, bq);
  return vec3Dot(s.a, bq);
}

// The axis point at the level of p.
void axisPointAt(const AxialContactState& s, const double* p, double* out) {
  vec3AddScaled(s.b, -heightOf(s, p), s.a, out);
}

// ---- faces: true with the local best set when the contact lies inside the triangle

bool faceBall(AxialContactState& s, Local& local) {
  const double pos = -(vec3Dot(s.n, s.b) + s.d + s.radius) / s.c;
  double q[3];
  vec3AddScaled(s.b, pos, s.a, q);
  vec3AddScaled(q, s.radius, s.n, q);
  if (!inside(s, q)) return false;
  local.best = -pos;
  vec3Copy(s.contactPoint, q);
  return true;
}

bool faceFlat(AxialContactState& s, Local& local, int faceClass) {
  double q[3];
  if (faceClass == 2) {
    axisPointAt(s, s.v[0], q);
  } else {
    const double sine = std::sqrt(1.0 - s.c * s.c);
    const double pos = planePosition(s) - s.radius * sine / s.c - s.radius * s.c / sine;
    vec3AddScaled(s.b, pos, s.a, q);
    vec3AddScaled(q, s.radius / sine, s.n, q);
  }
  s.contactKind = kContactPoint;
  vec3Copy(s.contactPoint, q);
  if (!inside(s, q)) return false;
  local.best = heightOf(s, q);
  return true;
}

bool faceTorus(AxialContactState& s, Local& local, int faceClass) {
  const double R1 = s.ringRadius, r = s.cornerRadius;
  double q[3];
  double height;
  if (faceClass == 2) {
    axisPointAt(s, s.v[0], q);
    height = r - planePosition(s);
  } else {
    const double sine = std::sqrt(1.0 - s.c * s.c);
    const double pos = planePosition(s) - R1 / (sine * s.c) - r / s.c;
    vec3AddScaled(s.b, pos, s.a, q);
    vec3AddScaled(q, R1 / sine + r, s.n, q);
    height = -(pos + R1 * s.c / sine);
  }
  s.contactKind = kContactPoint;
  vec3Copy(s.contactPoint, q);
  if (!inside(s, q)) return false;
  local.best = height;
  return true;
}

// ---- edges

// Edge pa -> pb seen from the axis: u across both, delta the signed offset of the edge's line from
// the axis line, s0 the edge parameter of the lines' closest approach (left unset when not asked
// for: the ball never reads it). False for an edge along A.
struct EdgeFrame {
  double e[3];
  double u[3];
  double delta;
  double s0;
  double ae;  // A.e
};

bool edgeFrame(const AxialContactState& s, const double* pa, const double* pb, EdgeFrame& f, bool closest = true) {
  vec3Sub(pb, pa, f.e);
  if (vec3UnitCross(s.a, f.e, f.u) != 0) return false;
  double w0[3];
  vec3Sub(s.b, pa, w0);
  f.delta = vec3Dot(f.u, w0);
  f.ae = vec3Dot(s.a, f.e);
  if (!closest) return true;
  const double aw = vec3Dot(s.a, w0);
  f.s0 = (vec3Dot(w0, f.e) - aw * f.ae) / (vec3Dot(f.e, f.e) - f.ae * f.ae);
  return true;
}

// Squared distance of p from the axis line.
double axisDistanceSq(const AxialContactState& s, const double* p) {
  double bp[3];
  vec3Sub(p, s.b, bp);
  const double along = vec3Dot(s.a, bp);
  return vec3Dot(bp, bp) - along * along;
}

// The frame of edge pa-pb when the edge passes within the radius of the axis, with m = u x a, the unit
// direction across the axis in the plane of the axis and the edge; false when out of reach or degenerate.
bool edgeInReach(const AxialContactState& s, const double* pa, const double* pb, EdgeFrame& f, double* m,
                 bool closest) {
  if (!edgeFrame(s, pa, pb, f, closest)) return false;
  if (std::fabs(f.delta) > s.radius - kReachSlack) return false;
  return vec3UnitCross(f.u, s.a, m) == 0;
}

void edgeBall(AxialContactState& s, Local& local, const double* pa, const double* pb) {
  EdgeFrame f;
  double m[3];
  if (!edgeInReach(s, pa, pb, f, m, false)) return;
  const double R = s.radius;
  const double len = vec3Length(f.e);
  const double cosT = f.ae / len;
  const double sinT = safeSqrt(1.0 - cosT * cosT);
  const double rho = safeSqrt(R * R - f.delta * f.delta);
  double bpa[3];
  vec3Sub(pa, s.b, bpa);
  const double lambda = -rho * cosT / (len * sinT) - vec3Dot(m, bpa) / vec3Dot(m, f.e);
  if (!(lambda >= 0.0 && lambda <= 1.0)) return;
  double q[3];
  vec3AddScaled(pa, lambda, f.e, q);
  offer(s, local, heightOf(s, q) + rho * sinT, q, kContactPoint);
}

void edgeFlat(AxialContactState& s, Local& local, const double* pa, const double* pb) {
  EdgeFrame f;
  double m[3];
  if (!edgeInReach(s, pa, pb, f, m, true)) return;
  const double R = s.radius;
  const double half = std::sqrt(R * R - f.delta * f.delta) / std::fabs(vec3Dot(m, f.e));
  double q[3];
  if (std::fabs(f.ae) < kFlatLevelEdge) {
    if (f.s0 - half > 1.0 || f.s0 + half < 0.0) return;
    axisPointAt(s, pa, q);
    offer(s, local, heightOf(s, pa), q, kContactFlat);
    return;
  }
  const double t = f.s0 - (f.ae > 0.0 ? 1.0 : -1.0) * half;
  if (t >= 0.0 && t <= 1.0) {
    vec3AddScaled(pa, t, f.e, q);
    offer(s, local, heightOf(s, q), q, kContactPoint);
    return;
  }
  // Beyond the edge: only its higher end can touch, and only inside the disc's circle.
  const double* end = f.ae > 0.0 && t < 0.0 ? pa : f.ae < 0.0 && t > 1.0 ? pb : nullptr;
  if (!end || !(axisDistanceSq(s, end) < R * R)) return;
  offer(s, local, heightOf(s, end), end, kContactPoint);
}

void edgeTorus(AxialContactState& s, Local& local, const double* pa, const double* pb) {
  EdgeFrame f;
  if (!edgeFrame(s, pa, pb, f)) return;
  const double R1 = s.ringRadius, r = s.cornerRadius;
  const double delta = std::fabs(f.delta);
  if (delta > R1 + r - kReachSlack) return;
  const double len = vec3Length(f.e);
  double q[3];
  if (std::fabs(f.ae) < kTorusLevelEdge) {
    if (delta > R1) {
      if (!(f.s0 >= 0.0 && f.s0 <= 1.0)) return;
      vec3AddScaled(pa, f.s0, f.e, q);
      const double g = delta - R1;
      offer(s, local, heightOf(s, pa) + std::sqrt(r * r - g * g), q, kContactFlat);
    } else {
      const double half = std::sqrt(R1 * R1 - delta * delta) / len;
      if (f.s0 - half > 1.0 || f.s0 + half < 0.0) return;
      axisPointAt(s, pa, q);
      offer(s, local, heightOf(s, pa) + r, q, kContactFlat);
    }
    return;
  }
  const double cosP = f.ae / len;
  const double sinP = std::sqrt(1.0 - cosP * cosP);
  double t, lift;
  if (delta < kOnAxis) {
    const double k = (R1 / sinP + r * std::fabs(cosP) / sinP) / len;
    t = cosP > 0.0 ? f.s0 - k : f.s0 + k;
    lift = r * sinP;
  } else {
    double x;
    if (torusSlopePoint(&x, r, R1, delta, std::fabs(cosP) / sinP) != 0) return;
    const double shift = x / (len * sinP);
    t = cosP > 0.0 ? f.s0 - shift : f.s0 + shift;
    lift = -torusDepth(x, r, R1, delta);
  }
  if (!(t >= 0.0 && t <= 1.0)) return;
  vec3AddScaled(pa, t, f.e, q);
  offer(s, local, heightOf(s, q) + lift, q, kContactPoint);
}

// ---- vertices

void vertexBall(AxialContactState& s, Local& local, const double* v) {
  const double rho = safeSqrt(axisDistanceSq(s, v));
  if (rho > s.radius - kReachSlack) return;
  offer(s, local, heightOf(s, v) + safeSqrt(s.radius * s.radius - rho * rho), v, kContactPoint);
}

void vertexTorus(AxialContactState& s, Local& local, const double* v) {
  const double R1 = s.ringRadius, r = s.cornerRadius;
  const double rho = safeSqrt(axisDistanceSq(s, v));
  if (rho > R1 + r - kReachSlack) return;
  if (rho <= R1) {
    offer(s, local, heightOf(s, v) + r, v, kContactFlat);
  } else {
    const double g = rho - R1;
    offer(s, local, heightOf(s, v) + std::sqrt(r * r - g * g), v, kContactPoint);
  }
}

std::int16_t liftOnTriangle(FacetContact* fc, Shape shape) {
  AxialContactState s;
  for (int k = 0; k < 3; ++k) vec3Copy(s.v[k], fc->vertices[k]);
  vec3Copy(s.a, fc->direction);
  vec3Copy(s.b, fc->position);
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
    s.c = vec3Dot(s.n, s.a);
    if (s.c < 0.0) vec3Scale(-1.0, s.n, s.n);
    s.c = std::fabs(s.c);
    s.d = -vec3Dot(s.n, s.v[0]);
  }
  const int faceClass = s.c < kFaceAlong ? 0 : s.c > kFaceAcross ? 2 : 1;

  Local local;
  bool face = false;
  if (faceClass != 0) {
    switch (shape) {
      case Shape::Ball:
        face = faceBall(s, local);
        break;
      case Shape::Flat:
        face = faceFlat(s, local, faceClass);
        break;
      case Shape::Torus:
        face = faceTorus(s, local, faceClass);
        break;
    }
  }
  std::int16_t result = 2;
  if (!face) {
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
    if (!local.found) return 0;
    result = 1;
  }
  if (shape == Shape::Ball ? !(local.best > fc->bestHeight) : local.best < fc->bestHeight) return 0;
  fc->bestHeight = local.best;
  vec3Copy(fc->contactPoint, s.contactPoint);
  if (shape != Shape::Ball) fc->contactKind = s.contactKind;
  return result;
}

}  // namespace

std::int16_t liftBallOnTriangle(FacetContact* contact) { return liftOnTriangle(contact, Shape::Ball); }
std::int16_t liftFlatOnTriangle(FacetContact* contact) { return liftOnTriangle(contact, Shape::Flat); }
std::int16_t liftTorusOnTriangle(FacetContact* contact) { return liftOnTriangle(contact, Shape::Torus); }

}  // namespace kx
