#include "collision/rotational_drop.h"

#include <algorithm>
#include <cmath>

#include "collision/engine_scan.h"
#include "collision/facet_order.h"
#include "geom/barycentric.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// The largest edge step (also the workspace's before any drop): coarser sampling would let the ball
// reach deeper into an edge than any clearance a job sets.
constexpr double kMaxEdgeStep = 0.5;
// The finest edge step: keeps the sample count of an edge finite for a clearance of 0 (a 1e-3 chord
// is a 1e-7 sagitta on a 5 mm ball, far below machining accuracy).
constexpr double kMinEdgeStep = 1e-3;
// Start and end closer than this in x and y: the sweep is a full turn.
constexpr double kSameEndTol = kGeomTol;
// A turn below this counts as no turn for the other sense (stays 0 rather than becoming 2 pi).
constexpr double kZeroTurn = kAngleTol;
// Added to the ball's angular reach against rounding of the angles.
constexpr double kReachMargin = 1e-9;
// Added to the arc of a sweep before a touch angle is compared with it without the angle itself; and
// how far below a half turn that arc must stay for the comparison by its cosine to keep that margin.
constexpr double kArcMargin = 1e-6;
constexpr double kArcEndMargin = 1e-3;
// The reach of the ball about the ring, widened by this share before the samples of an edge are narrowed
// to a run by it; and the samples kept beyond either end of that run.
constexpr double kReachWidening = 1e-6;
constexpr int kRunMarginSamples = 2;
// An edge shorter than this across the axis (or along it) is not narrowed by that bound.
constexpr double kMinEdgeExtent = 1e-6;
// A squared cosine above this is beyond 1 whatever the rounding of its terms.
constexpr double kClearlyBeyond = 1.0 + 1e-9;
// The inner bound only where it lies this share of rho inside the ring: closer, its widening would
// shrink toward the rounding of the bound.
constexpr double kMinInnerShare = 0.01;
// At most this many samples per edge; an edge would have to be kilometres long to reach it.
constexpr double kMaxEdgeSamples = 1e9;

bool isFiniteTriangle(const double* t) {
  for (int k = 0; k < 9; ++k)
    if (!std::isfinite(t[k])) return false;
  return true;
}

// The triangle cannot come within R of the ring of centres.
bool isOutOfReach(const double* t, double rho, double R, double z0) {
  const double zLo = std::min({t[2], t[5], t[8]}), zHi = std::max({t[2], t[5], t[8]});
  if (zLo > z0 + R || zHi < z0 - R) return true;
  const double reach = rho + R;
  for (int axis = 0; axis < 2; ++axis) {
    const double lo = std::min({t[axis], t[axis + 3], t[axis + 6]});
    const double hi = std::max({t[axis], t[axis + 3], t[axis + 6]});
    if (lo > reach || hi < -reach) return true;
  }
  // The farthest point of a triangle from the axis is a vertex.
  const double inner = rho - R;
  if (inner <= 0.0) return false;
  const double far2 = std::max({t[0] * t[0] + t[1] * t[1], t[3] * t[3] + t[4] * t[4], t[6] * t[6] + t[7] * t[7]});
  return far2 < inner * inner;
}

struct Ring {
  double rho;
  double z0;
  double R;
  std::int32_t sense;  // 1 or -1
  double a0;           // angle of the start
  double reach;        // asin(R / rho): how far round the ball covers from its centre; -1 for rho <= R
};

// The wedge about the axis that the ball can touch before the turn left is done: from its reach
// behind the start to its reach beyond the turn (seen from the axis the ball covers at most
// asin(R / rho) to either side of its centre). Kept for one turn, made again when a contact shortens it.
struct TurnWedge {
  double turn = -1.0;          // the turn it was made for
  bool bounded = false;        // false: the wedge is the whole plane
  double mid[2] = {0.0, 0.0};  // unit direction of its middle
  double cosHalf = 0.0;
  // The arc of the centre's turn, widened on either end by the turn that still counts as none behind
  // the start and a margin far above the rounding of a touch angle.
  bool arcBounded = false;
  double cosArcHalf = 0.0;

  void update(const Ring& ring, double t) {
    if (t == turn) return;
    turn = t;
    const double half = 0.5 * t + ring.reach + kReachMargin;
    bounded = ring.reach >= 0.0 && half < kPi;
    const double mu = ring.a0 + ring.sense * 0.5 * t;
    mid[0] = std::cos(mu);
    mid[1] = std::sin(mu);
    cosHalf = std::cos(half);
    const double arc = 0.5 * t + kZeroTurn + kArcMargin;
    arcBounded = arc < kPi - kArcEndMargin;
    cosArcHalf = std::cos(arc);
  }
  // The centre at the unit direction u lies off the arc: a touch there comes after the turn.
  bool missesArc(double ux, double uy) const { return arcBounded && mid[0] * ux + mid[1] * uy < cosArcHalf; }

  // A triangle whose vertices all lie outside the wedge and on one side of its middle line lies
  // wholly outside it: such a triangle keeps clear of the axis and spans the arc between them.
  bool misses(const double* t) const {
    if (!bounded) return false;
    int side = 0;
    for (int k = 0; k < 3; ++k) {
      const double x = t[3 * k], y = t[3 * k + 1];
      const double c = mid[0] * y - mid[1] * x;
      const int s = c > 0.0 ? 1 : (c < 0.0 ? -1 : 0);
      if (s == 0 || (side != 0 && s != side)) return false;
      side = s;
      // Outside: its angle from the middle beyond half, cos(angle) < cosHalf.
      const double d = mid[0] * x + mid[1] * y;
      const double dd = d * d, rr = (x * x + y * y) * cosHalf * cosHalf;
      const bool outside = cosHalf >= 0.0 ? (d < 0.0 || dd < rr) : (d < 0.0 && dd > rr);
      if (!outside) return false;
    }
    return true;
  }
};

// The earliest contact so far of one sweep.
struct SweepContact {
  explicit SweepContact(double turn) : best(turn) {}
  double best;  // turn from the start; only contacts strictly before it count
  bool found = false;
  double theta = 0.0;
  double point[3] = {0.0, 0.0, 0.0};
  TurnWedge wedge;

  void offer(double a0, double theta1, std::int32_t sense, const double* q) {
    double d;
    sweepAngleFromStart(a0, theta1, sense, &d);
    if (!(d < best)) return;
    best = d;
    found = true;
    theta = theta1;
    vec3Copy(point, q);
  }
};

// Contacts of the face interior. The centre touches the face where the circle crosses one of the two
// planes at distance R; a crossing counts only where the centre moves towards the face (at the other
// one the ball is already through it) and the foot of the centre lies in the triangle.
void sweepFace(const double* t, const Ring& ring, SweepContact& contact) {
  double e1[3], e2[3], N[3];
  vec3Sub(t + 3, t, e1);
  vec3Sub(t + 6, t, e2);
  crossProduct3(e1, e2, N);
  const double NN = vec3Dot(N, N);
  if (!(NN > 0.0)) return;
  const double len = std::sqrt(NN);
  const double n[3] = {N[0] / len, N[1] / len, N[2] / len};
  // n.C(theta) = rho * A * cos(theta - phi) + n.z * z0
  const double h = std::hypot(n[0], n[1]);
  const double A = ring.rho * h;
  if (!(A > 0.0)) return;
  // The centre's direction at each crossing is looked at first without the angles: most lie off the arc
  // of the turn left, and only the others take them.
  const double cosPhi = n[0] / h, sinPhi = n[1] / h;
  double phi = 0.0;
  bool havePhi = false;
  const double nV0 = vec3Dot(n, t);
  for (const double side : {1.0, -1.0}) {
    const double m = (nV0 + side * ring.R - n[2] * ring.z0) / A;
    if (!(std::fabs(m) <= 1.0)) continue;
    const double sinAlpha = std::sqrt((1.0 - m) * (1.0 + m));
    double alpha = 0.0;
    bool haveAlpha = false;
    for (const double way : {1.0, -1.0}) {
      if (contact.wedge.missesArc(cosPhi * m - way * sinPhi * sinAlpha, sinPhi * m + way * cosPhi * sinAlpha)) continue;
      if (!havePhi) phi = std::atan2(n[1], n[0]);
      if (!haveAlpha) alpha = std::acos(m);
      havePhi = haveAlpha = true;
      const double theta = way > 0.0 ? phi + alpha : phi - alpha;
      const double c = std::cos(theta), s = std::sin(theta);
      // Rate of the centre's distance along n as the sweep goes on.
      const double rate = ring.sense * (-n[0] * s + n[1] * c);
      if (side * rate > 0.0) continue;
      const double centre[3] = {ring.rho * c, ring.rho * s, ring.z0};
      double q[3];
      vec3AddScaled(centre, -side * ring.R, n, q);
      if (isInsideTriangle(triangleWeights(t, e1, e2, q))) contact.offer(ring.a0, theta, ring.sense, q);
    }
  }
}

// Narrows the samples j of an edge (a + j / samples * ab) to a run holding every one that can come
// within R of the ring: within R of its height and between rho - R and rho + R from the axis, each
// bound widened by kReachWidening of its size and the run by kRunMarginSamples on either end, far above
// the rounding of a sample or of the bounds. An edge too short across or along z keeps that bound open.
void samplesWithinReach(const double* a, const double* ab, double samples, const Ring& ring, int* first, int* last) {
  double lo = -kMaxEdgeSamples, hi = 2.0 * kMaxEdgeSamples;
  const auto narrow = [&](double s0, double s1) {
    lo = std::max(lo, std::min(s0, s1) * samples);
    hi = std::min(hi, std::max(s0, s1) * samples);
  };
  // The height: a linear bound.
  const double zReach = ring.R * (1.0 + kReachWidening);
  if (std::fabs(ab[2]) > kMinEdgeExtent) narrow((ring.z0 - zReach - a[2]) / ab[2], (ring.z0 + zReach - a[2]) / ab[2]);
  // The distance from the axis: |p + s d|^2 <= (rho + R)^2, a quadratic in s.
  const double qa = ab[0] * ab[0] + ab[1] * ab[1];
  if (qa > kMinEdgeExtent * kMinEdgeExtent) {
    const double reach = (ring.rho + ring.R) * (1.0 + kReachWidening);
    const double qb = 2.0 * (a[0] * ab[0] + a[1] * ab[1]);
    const double qc = a[0] * a[0] + a[1] * a[1] - reach * reach;
    const double disc = qb * qb - 4.0 * qa * qc;
    if (!(disc >= 0.0)) {
      *last = *first - 1;  // the whole edge stays beyond the reach
      return;
    }
    const double root = std::sqrt(disc);
    narrow((-qb - root) / (2.0 * qa), (-qb + root) / (2.0 * qa));
    // And at least rho - R from it: the run inside that circle is cut off where it takes an end.
    const double inner = (ring.rho - ring.R) * (1.0 - kReachWidening);
    const double innerDisc = qb * qb - 4.0 * qa * (a[0] * a[0] + a[1] * a[1] - inner * inner);
    if (ring.rho - ring.R > kMinInnerShare * ring.rho && innerDisc > 0.0) {
      const double innerRoot = std::sqrt(innerDisc);
      const double in0 = (-qb - innerRoot) / (2.0 * qa) * samples, in1 = (-qb + innerRoot) / (2.0 * qa) * samples;
      if (in0 <= lo) lo = std::max(lo, in1);
      if (in1 >= hi) hi = std::min(hi, in0);
    }
  }
  if (!(lo <= hi)) {
    *last = *first - 1;
    return;
  }
  if (lo > -kMaxEdgeSamples) *first = std::max(*first, static_cast<int>(std::floor(lo)) - kRunMarginSamples);
  if (hi < 2.0 * kMaxEdgeSamples) *last = std::min(*last, static_cast<int>(std::ceil(hi)) + kRunMarginSamples);
}

// Contacts of samples along the edges, the start vertex of each edge included.
void sweepEdges(const double* t, const Ring& ring, double step, SweepContact& contact) {
  const double rho2 = ring.rho * ring.rho, R2 = ring.R * ring.R;
  for (int k = 0; k < 3; ++k) {
    const double* a = t + 3 * k;
    const double* b = t + 3 * ((k + 1) % 3);
    double ab[3];
    vec3Sub(b, a, ab);
    const double samples = std::min(std::floor(vec3Length(ab) / step) + 1.0, kMaxEdgeSamples);
    const int count = static_cast<int>(samples);
    int first = 0, last = count - 1;
    samplesWithinReach(a, ab, samples, ring, &first, &last);
    for (int j = first; j <= last; ++j) {
      double q[3];
      vec3AddScaled(a, j / samples, ab, q);
      const double dz = q[2] - ring.z0;
      if (std::fabs(dz) > ring.R) continue;
      const double q2 = q[0] * q[0] + q[1] * q[1];
      if (!(q2 > 0.0)) continue;  // on the axis: always at the same distance from the ball
      // cos of the angle between the centre and the sample when they are R apart; beyond -1 the
      // sample is inside the ball all round, beyond 1 out of its reach. Most are clearly beyond either:
      // told by the squares, without the root and the quotient.
      const double num = rho2 + q2 - (R2 - dz * dz);
      if (num * num > kClearlyBeyond * (4.0 * q2 * rho2)) continue;
      const double qr = std::sqrt(q2);
      const double g = num / (2.0 * qr * ring.rho);
      if (!(std::fabs(g) <= 1.0)) continue;
      // The centre's direction at the touch, turned from the sample's by acos(g) against the sense: most
      // samples touch only past the turn left, and this spares them the angles.
      const double sinTurn = std::sqrt((1.0 - g) * (1.0 + g));
      const double cx = q[0] / qr, cy = q[1] / qr;
      if (contact.wedge.missesArc(cx * g + ring.sense * cy * sinTurn, cy * g - ring.sense * cx * sinTurn)) continue;
      const double theta = std::atan2(q[1], q[0]) - ring.sense * std::acos(g);
      contact.offer(ring.a0, theta, ring.sense, q);
    }
  }
}

// The turn from the sweep's start to its end in its sense; 2 pi when they coincide.
double sweepTurn(const RotationalSweep& sweep, std::int32_t sense) {
  if (std::fabs(sweep.start[0] - sweep.end[0]) < kSameEndTol && std::fabs(sweep.start[1] - sweep.end[1]) < kSameEndTol)
    return kTwoPi;
  double turn = 0.0;
  orientedAngle2D(sweep.start, sweep.centre, sweep.end, sense, &turn);
  return turn;
}

Ring ringOf(const RotationalSweep& sweep, double R, double z0) {
  const double rho = sweep.ringRadius;
  const double reach = rho > R && R > 0.0 ? std::asin(R / rho) : -1.0;
  return {rho, z0, R, sweep.sense >= 1 ? 1 : -1, std::atan2(sweep.start[1], sweep.start[0]), reach};
}

// Offers the triangle's contacts before found.best to found: true when one was taken.
bool ballMeetsTriangle(const double* t, const Ring& ring, double step, SweepContact& found) {
  if (!(ring.rho > 0.0) || !(ring.R > 0.0) || !std::isfinite(ring.z0) || !isFiniteTriangle(t)) return false;
  if (isOutOfReach(t, ring.rho, ring.R, ring.z0)) return false;
  if (t[5] == t[2] && t[8] == t[2]) return false;  // level: no crossing of its own
  found.wedge.update(ring, found.best);
  if (found.wedge.misses(t)) return false;
  const double before = found.best;
  sweepFace(t, ring, found);
  sweepEdges(t, ring, step, found);
  return found.best < before;
}

// The contact record of a ball centred at centre touching the facet at point: the normal points from
// the point to the centre (they lie R apart when touching; a zero gap leaves the normal zero).
void contactAt(const double* centre, const double* point, RotationalContact& c) {
  vec3Copy(c.point, point);
  double d[3];
  vec3Sub(centre, point, d);
  const double len = vec3Length(d);
  const double scale = len > 0.0 ? 1.0 / len : 0.0;
  for (int k = 0; k < 3; ++k) c.normal[k] = d[k] * scale;
}

}  // namespace

DropCutterWorkspace& dropCutterWorkspace() {
  // The default of single-thread callers; written by the drops that use it.
  static DropCutterWorkspace w;
  return w;
}

double dropCutterEdgeStep(double R, double clearance) {
  // The half chord of the ball whose sagitta is the clearance.
  const double chord = std::sqrt(std::max((2.0 * R - clearance) * clearance, 0.0));
  return std::max(std::min(chord, kMaxEdgeStep), kMinEdgeStep);
}

std::int32_t sweepAngleFromStart(double a0, double a, std::int32_t sense, double* d) {
  double turn = std::fmod(a - a0, kTwoPi);
  if (turn < 0.0) turn += kTwoPi;
  if (turn >= kTwoPi) turn = 0.0;  // a tiny negative turn rounds up to 2 pi
  if (sense < 1 && !(std::fabs(turn) < kZeroTurn)) turn = kTwoPi - turn;
  *d = turn;
  return 1;
}

std::int32_t sweepStartTangent(std::int32_t sense, const RotationalSweep* sweep, double* out) {
  const double x = sweep->start[0], y = sweep->start[1];
  const double r = std::hypot(x, y);
  if (!(r > 0.0)) return 0;
  const double s = sense >= 1 ? 1.0 : -1.0;
  out[0] = -s * y / r;
  out[1] = s * x / r;
  out[2] = 0.0;
  return 1;
}

std::int32_t sweepBallOnTriangle(const double* triangle, const RotationalSweep* sweep, double R, double z0, double step,
                                 double* position, RotationalContact* contact) {
  position[0] = sweep->end[0];
  position[1] = sweep->end[1];
  position[2] = z0;
  const Ring ring = ringOf(*sweep, R, z0);
  SweepContact found{sweepTurn(*sweep, ring.sense)};
  if (!(step > 0.0) || !ballMeetsTriangle(triangle, ring, step, found)) return 0;
  position[0] = ring.rho * std::cos(found.theta);
  position[1] = ring.rho * std::sin(found.theta);
  if (contact) contactAt(position, found.point, *contact);
  return 1;
}

std::int32_t facetModelDropCutter(const FacetModel* model, RotationalSweep* sweep, double z0,
                                  const std::int32_t* indices, std::int32_t count, double* out,
                                  DropCutterWorkspace& work) {
  if (!sweep || !out) return 0;
  out[0] = sweep->end[0];
  out[1] = sweep->end[1];
  out[2] = z0;
  if (!model || !model->cutter || model->kind != kFacetModelTriangles || !model->mesh) return 0;
  const TriangleMesh& mesh = *model->mesh;
  const double R = model->cutter->radius;
  const double step = dropCutterEdgeStep(R, model->clearance);
  work.step = step;
  const double zStop = z0 - R;  // the ball's lowest point; contacts keep the height
  const Ring ring = ringOf(*sweep, R, z0);
  // The turn left is carried from contact to contact rather than measured again from the shortened
  // end: a contact right at the start would put the end on the start, which reads as a full turn.
  SweepContact found{sweepTurn(*sweep, ring.sense)};
  auto triangle = [&](std::int32_t i) { return mesh.items[static_cast<std::size_t>(i)].data(); };
  // Sorted by falling top: no triangle after one below the ball reaches it.
  auto below = [&](std::int32_t i) { return triangleTopZ(triangle(i)) < zStop; };
  auto visit = [&](std::int32_t i) {
    if (ballMeetsTriangle(triangle(i), ring, step, found)) {
      sweep->end[0] = ring.rho * std::cos(found.theta);
      sweep->end[1] = ring.rho * std::sin(found.theta);
    }
    return true;
  };
  engine_scan::scanCandidates({indices, count, mesh.count}, engine_scan::ScanOrder::kTopFirst, below,
                              engine_scan::everywhere, visit);
  if (!found.found) return 0;
  out[0] = sweep->end[0];
  out[1] = sweep->end[1];
  contactAt(out, found.point, work.last);
  return 1;
}

std::int32_t facetModelDropCutter(const FacetModel* model, RotationalSweep* sweep, double z0,
                                  const std::int32_t* indices, std::int32_t count, double* out) {
  return facetModelDropCutter(model, sweep, z0, indices, count, out, dropCutterWorkspace());
}

void dropCutterLastNormal(const DropCutterWorkspace& work, double* out) { vec3Copy(out, work.last.point); }

void dropCutterLastNormal(double* out) { dropCutterLastNormal(dropCutterWorkspace(), out); }

}  // namespace kx
