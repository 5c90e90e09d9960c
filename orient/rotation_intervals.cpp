#include "orient/rotation_intervals.h"

#include <algorithm>
#include <cmath>

#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

RotationIntervalState& rotationIntervalState() {
  static RotationIntervalState s;
  return s;
}

void resetRotationIntervalState() { rotationIntervalState() = RotationIntervalState{}; }
void setRotationIntervalSearch(std::int32_t on) { rotationIntervalState().rotationIntervalSearchOn = on; }
void setRotationBodyList(int slot, const RotationBody* body) {
  if (slot >= 0 && slot < 3) rotationIntervalState().rotationBodyLists[slot] = body;
}
void setRotationBodyTreeWalk(std::int32_t on) { rotationIntervalState().rotationBodyTreeWalk = on; }

namespace {

// An axis this close to vertical has no usable horizontal tilt axis.
constexpr double kVerticalAxisTol = 1e-12;
// Profile segments shorter than this along the axis are discs, handled by their neighbours' circles.
constexpr double kMinSegmentHeight = 0.001;
// Gaps narrower than this are closed: the caller cannot steer through them.
constexpr double kMinFreeGap = 0.02;
constexpr double kGapCloseOvershoot = 0.001;
// Newton contact solve of an edge against a cone segment.
constexpr double kBodyAngleStepClamp = 0.5;
constexpr int kNewtonSteps = 10;
constexpr double kNewtonResidualTol = 1e-9;
constexpr int kFallbackSamples = 11;

double dot(const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }
void sub(const double* x, const double* y, double* o) {
  o[0] = x[0] - y[0];
  o[1] = x[1] - y[1];
  o[2] = x[2] - y[2];
}
// cos t a + sin t w, and its derivative -sin t a + cos t w.
void tiltedAxis(const TiltFrame& f, double t, double d[3]) {
  const double c = std::cos(t), s = std::sin(t);
  for (int i = 0; i < 3; ++i) d[i] = c * f.a[i] + s * f.w[i];
}
void tiltedRadial(const TiltFrame& f, double t, double e[3]) {
  const double c = std::cos(t), s = std::sin(t);
  for (int i = 0; i < 3; ++i) e[i] = -s * f.a[i] + c * f.w[i];
}

// Edge vectors of a triangle with their Gram matrix, for barycentric coordinates of points in its plane.
struct TrianglePlane {
  const double* p0;
  double e1[3], e2[3];
  double gram[4];
};
TrianglePlane trianglePlane(const double* tri) {
  TrianglePlane tp{};
  tp.p0 = tri;
  sub(tri + 3, tri, tp.e1);
  sub(tri + 6, tri, tp.e2);
  tp.gram[0] = dot(tp.e1, tp.e1);
  tp.gram[1] = tp.gram[2] = dot(tp.e1, tp.e2);
  tp.gram[3] = dot(tp.e2, tp.e2);
  return tp;
}
// Barycentric (s, t) of x's projection onto the plane; false for a degenerate triangle.
bool barycentric(const TrianglePlane& tp, const double* x, double st[2]) {
  double v[3];
  sub(x, tp.p0, v);
  const double b[2] = {dot(v, tp.e1), dot(v, tp.e2)};
  return solveLinear2(tp.gram, b, st) != 0;
}

// Angle between the axis a and the direction from the centre to p.
double axisAngle(const TiltFrame& f, const double* p) {
  double v[3];
  sub(p, f.c, v);
  const double l = std::sqrt(dot(v, v));
  if (l == 0.0) return 0.0;
  return std::acos(std::clamp(dot(v, f.a) / l, -1.0, 1.0));
}

// A tilt at which the contact of the body with the triangle may begin or end.
void pushTilt(std::vector<double>& tilts, double angle) {
  if (std::isfinite(angle)) tilts.push_back(angle);
}

// Tilts at which profile circle (h, r) is tangent to the triangle's plane with the tangent point inside
// the triangle. The circle cuts the plane while (h^2 + r^2) x^2 + 2 D h x + D^2 - r^2 < 0, x the cosine
// between axis and normal, D the plane's signed distance from the centre.
void circlePlaneTangentTilts(const TiltFrame& f, double h, double r, const double* n, const TrianglePlane& tp,
                             std::vector<double>& ev) {
  double cp[3];
  sub(f.c, tp.p0, cp);
  const double dist = dot(n, cp);
  const double r2 = h * h + r * r;
  if (r <= 0.0 || dist * dist > r2) return;
  const double alpha = dot(n, f.a), beta = dot(n, f.w);
  const double rn = std::sqrt(alpha * alpha + beta * beta);
  if (rn == 0.0) return;
  const double phi = std::atan2(beta, alpha);
  const double sq = r * std::sqrt(r2 - dist * dist);
  const double roots[2] = {(-dist * h - sq) / r2, (-dist * h + sq) / r2};
  for (const double x : roots) {
    if (std::fabs(x) > rn) continue;
    const double half = std::acos(std::clamp(x / rn, -1.0, 1.0));
    for (const double t : {phi - half, phi + half}) {
      double d[3];
      tiltedAxis(f, t, d);
      const double xd = dot(n, d);
      const double s2 = 1.0 - xd * xd;
      const double side = dist + h * xd;
      if (s2 <= 1e-24 || side == 0.0) continue;  // circle parallel to the plane: its neighbours decide
      const double k = (side > 0.0 ? -r : r) / std::sqrt(s2);
      double touch[3];
      for (int i = 0; i < 3; ++i) touch[i] = f.c[i] + h * d[i] + k * (n[i] - xd * d[i]);
      double st[2];
      if (!barycentric(tp, touch, st) || st[0] < 0.0 || st[1] < 0.0 || st[0] + st[1] >= 1.0) continue;
      pushTilt(ev, t);
    }
  }
}

// Corner v (from the centre) against the disc of profile point j, which closes segment k from below
// (j == k) or above (j == k + 1). The crossing counts when the triangle lies on the far side of the disc
// from the segment.
void cornerDiscTilts(const TiltFrame& f, const RotationBody& b, int k, int j, const double* v, const double* e1,
                     const double* e2, std::vector<double>& ev) {
  const double hj = b.height[static_cast<std::size_t>(j)], rj = b.radius[static_cast<std::size_t>(j)];
  const double q = dot(v, v);
  if (!(std::fabs(dot(v, f.u)) < rj && hj * hj < q && q < hj * hj + rj * rj)) return;
  const double va = dot(v, f.a), vw = dot(v, f.w);
  const double rho = std::sqrt(va * va + vw * vw);
  if (std::fabs(hj) >= rho) return;
  const double th0 = std::atan2(vw, va), half = std::acos(hj / rho);
  for (const double t : {th0 - half, th0 + half}) {
    double d[3];
    tiltedAxis(f, t, d);
    if (j == k)
      for (double& x : d) x = -x;
    if (dot(e1, d) < 0.0 || dot(e2, d) < 0.0) continue;
    pushTilt(ev, t);
  }
}

// Body point of segment k at (tilt, body angle, height) and the derivatives the contact solve needs.
struct SurfaceEval {
  double p[3];      // c + h d + r (sin phi u + cos phi e)
  double dp[3][3];  // d/dt, d/dphi, d/dh
  double nrm[3];    // outward normal direction: radial - slope d
  double dn[2][3];  // d/dt, d/dphi
};
SurfaceEval bodyProfileFrame(const TiltFrame& f, const RotationBody& b, int k, double t, double phi, double h) {
  SurfaceEval s{};
  const double sl = b.slope[static_cast<std::size_t>(k)], r = sl * h + b.offset[static_cast<std::size_t>(k)];
  double d[3], e[3];
  tiltedAxis(f, t, d);
  tiltedRadial(f, t, e);
  const double sp = std::sin(phi), cp = std::cos(phi);
  for (int i = 0; i < 3; ++i) {
    const double radial = sp * f.u[i] + cp * e[i];
    s.p[i] = f.c[i] + h * d[i] + r * radial;
    s.dp[0][i] = h * e[i] - r * cp * d[i];
    s.dp[1][i] = r * (cp * f.u[i] - sp * e[i]);
    s.dp[2][i] = d[i] + sl * radial;
    s.nrm[i] = radial - sl * d[i];
    s.dn[0][i] = -cp * d[i] - sl * e[i];
    s.dn[1][i] = cp * f.u[i] - sp * e[i];
  }
  return s;
}

struct ContactStart {
  double t, phi, h, s;
};

// Newton steps on (tilt, body angle, height, edge parameter): the body point equals the edge point and
// the surface normal is perpendicular to the edge. Fails when the body angle leaves its half of the circle,
// the edge parameter leaves [0, 1] or the height leaves the segment.
bool edgeContactAngle(const TiltFrame& f, const RotationBody& b, int k, const double* p0, const double* edge,
                      ContactStart x, bool smallest, double* tiltOut) {
  const double hA = b.height[static_cast<std::size_t>(k)], hB = b.height[static_cast<std::size_t>(k) + 1];
  const double hMin = std::min(hA, hB), hMax = std::max(hA, hB);
  int calm = 0;
  for (int step = 0; step < kNewtonSteps; ++step) {
    const SurfaceEval s = bodyProfileFrame(f, b, k, x.t, x.phi, x.h);
    double res[4], jac[16];
    for (int i = 0; i < 3; ++i) {
      res[i] = s.p[i] - (p0[i] + x.s * edge[i]);
      jac[i * 4 + 0] = s.dp[0][i];
      jac[i * 4 + 1] = s.dp[1][i];
      jac[i * 4 + 2] = s.dp[2][i];
      jac[i * 4 + 3] = -edge[i];
    }
    res[3] = dot(s.nrm, edge);
    jac[12] = dot(s.dn[0], edge);
    jac[13] = dot(s.dn[1], edge);
    jac[14] = 0.0;
    jac[15] = 0.0;
    const double worst = std::max({std::fabs(res[0]), std::fabs(res[1]), std::fabs(res[2]), std::fabs(res[3])});
    calm = worst < kNewtonResidualTol ? calm + 1 : 0;
    if (calm >= 2) {
      *tiltOut = x.t;
      return true;
    }
    const double rhs[4] = {-res[0], -res[1], -res[2], -res[3]};
    double dx[4];
    if (!solveLinear4(jac, rhs, dx)) return false;
    x.t += dx[0];
    x.phi += std::clamp(dx[1], -kBodyAngleStepClamp, kBodyAngleStepClamp);
    x.h += dx[2];
    x.s += dx[3];
    const double phi = angleNormalize(x.phi, 0.0);
    if (smallest ? std::fabs(phi) > 0.5 * kPi : std::fabs(phi) < 0.5 * kPi) return false;
    if (x.s < 0.0 || x.s > 1.0 || x.h < hMin || x.h > hMax) return false;
  }
  // The last step may have settled it: accept only a point that now satisfies the equations.
  const SurfaceEval s = bodyProfileFrame(f, b, k, x.t, x.phi, x.h);
  double worst = std::fabs(dot(s.nrm, edge));
  for (int i = 0; i < 3; ++i) worst = std::max(worst, std::fabs(s.p[i] - (p0[i] + x.s * edge[i])));
  if (calm >= 1 && worst < kNewtonResidualTol) {
    *tiltOut = x.t;
    return true;
  }
  return false;
}

// Start of the contact solve at edge parameter s: the cone crossing there, on the branch sought.
bool crossingStart(const TiltFrame& f, const RotationBody& b, int k, const double* p0, const double* edge, double s,
                   bool smallest, ContactStart* out) {
  double p[3], tilts[2], angles[2], h;
  for (int i = 0; i < 3; ++i) p[i] = p0[i] + s * edge[i];
  if (!coneCrossingAngles(f, b, k, p, tilts, angles, &h)) return false;
  const double hA = b.height[static_cast<std::size_t>(k)], hB = b.height[static_cast<std::size_t>(k) + 1];
  if (h < std::min(hA, hB) || h > std::max(hA, hB)) return false;
  *out = smallest ? ContactStart{tilts[0], angles[0], h, s} : ContactStart{tilts[1], angles[1], h, s};
  return true;
}

// The best of kFallbackSamples samples over [s0, s1]: the smallest (or largest) crossing tilt.
bool sampledStart(const TiltFrame& f, const RotationBody& b, int k, const double* p0, const double* edge, double s0,
                  double s1, bool smallest, ContactStart* out) {
  bool found = false;
  for (int i = 0; i < kFallbackSamples; ++i) {
    const double s = s0 + (s1 - s0) * i / (kFallbackSamples - 1);
    ContactStart c{};
    if (!crossingStart(f, b, k, p0, edge, s, smallest, &c)) continue;
    if (!found || (smallest ? c.t < out->t : c.t > out->t)) *out = c;
    found = true;
  }
  return found;
}

// The extreme tilt at which the cone of segment k touches the edge part [sa, sb] (the smallest or the
// largest): a Newton solve from a crossing at an end of the part or, when neither end is
// crossed but the part straddles the tilt plane, from samples; two sampled restarts after failures.
void edgeConeExtremeTilt(const TiltFrame& f, const RotationBody& b, int k, const double* p0, const double* edge,
                         double sa, double sb, bool smallest, std::vector<double>& ev) {
  ContactStart start{};
  bool haveStart =
      crossingStart(f, b, k, p0, edge, sa, smallest, &start) || crossingStart(f, b, k, p0, edge, sb, smallest, &start);
  if (!haveStart) {
    double pa[3], pb[3], va[3], vb[3];
    for (int i = 0; i < 3; ++i) {
      pa[i] = p0[i] + sa * edge[i];
      pb[i] = p0[i] + sb * edge[i];
    }
    sub(pa, f.c, va);
    sub(pb, f.c, vb);
    if (dot(va, f.u) * dot(vb, f.u) > 0.0) return;
    haveStart = sampledStart(f, b, k, p0, edge, sa, sb, smallest, &start);
    if (!haveStart) return;
  }
  double t = 0.0;
  if (edgeContactAngle(f, b, k, p0, edge, start, smallest, &t)) return pushTilt(ev, t);
  ContactStart best{};
  if (!sampledStart(f, b, k, p0, edge, 0.0, 1.0, smallest, &best)) return;
  if (edgeContactAngle(f, b, k, p0, edge, best, smallest, &t)) return pushTilt(ev, t);
  const double span = 1.0 / (kFallbackSamples - 1);
  ContactStart near{};
  if (!sampledStart(f, b, k, p0, edge, std::max(0.0, best.s - span), std::min(1.0, best.s + span), smallest, &near))
    return;
  if (edgeContactAngle(f, b, k, p0, edge, near, smallest, &t)) pushTilt(ev, t);
}

// Edge p0 + s edge, s in [0, 1], against segment k: the parts of the edge inside the shell between the
// spheres through the segment's two profile circles, the tilts at which the body passes their ends and
// the extreme tilts of contact along them.
void edgeSegmentEvents(const TiltFrame& f, const RotationBody& b, int k, const double* p0, const double* edge,
                       std::vector<double>& ev) {
  const auto kk = static_cast<std::size_t>(k);
  const int jLo = b.outerDist2[kk] <= b.outerDist2[kk + 1] ? k : k + 1;
  const int jHi = jLo == k ? k + 1 : k;
  const double r2Lo = b.outerDist2[static_cast<std::size_t>(jLo)], r2Hi = b.outerDist2[static_cast<std::size_t>(jHi)];
  double v0[3];
  sub(p0, f.c, v0);
  const double qa = dot(edge, edge), qb = 2.0 * dot(v0, edge), qc = dot(v0, v0);
  if (qa == 0.0) return;
  // Break points: the edge's ends and the roots of |v0 + s edge|^2 = R^2 of both spheres, with the profile
  // circle each root lies on (-1 for an edge end).
  double bs[6];
  int bj[6];
  int nb = 0;
  bs[nb] = 0.0;
  bj[nb++] = -1;
  for (const int j : {jLo, jHi}) {
    const double r2 = b.outerDist2[static_cast<std::size_t>(j)];
    const double disc = qb * qb - 4.0 * qa * (qc - r2);
    if (disc < 0.0) continue;
    const double sq = std::sqrt(disc);
    for (const double s : {(-qb - sq) / (2.0 * qa), (-qb + sq) / (2.0 * qa)})
      if (s > 0.0 && s < 1.0) {
        bs[nb] = s;
        bj[nb++] = j;
      }
  }
  bs[nb] = 1.0;
  bj[nb++] = -1;
  for (int i = 1; i < nb; ++i)
    for (int m = i; m > 0 && bs[m] < bs[m - 1]; --m) {
      std::swap(bs[m], bs[m - 1]);
      std::swap(bj[m], bj[m - 1]);
    }
  for (int i = 0; i + 1 < nb; ++i) {
    const double sm = 0.5 * (bs[i] + bs[i + 1]);
    const double q = qc + sm * (qb + sm * qa);
    if (bs[i + 1] <= bs[i] || q < r2Lo || q > r2Hi) continue;
    for (const int end : {i, i + 1}) {
      double p[3], tilts[2], angles[2];
      for (int c = 0; c < 3; ++c) p[c] = p0[c] + bs[end] * edge[c];
      const int j = bj[end];
      double h = 0.0;
      // A sphere crossing meets the body on profile circle j; an edge end inside the shell on the cone.
      const int found = j >= 0 ? circleCrossingAngles(f, p, b.height[static_cast<std::size_t>(j)],
                                                      b.radius[static_cast<std::size_t>(j)], tilts, angles)
                               : coneCrossingAngles(f, b, k, p, tilts, angles, &h);
      if (!found) continue;
      pushTilt(ev, tilts[0]);
      pushTilt(ev, tilts[1]);
    }
    edgeConeExtremeTilt(f, b, k, p0, edge, bs[i], bs[i + 1], true, ev);
    edgeConeExtremeTilt(f, b, k, p0, edge, bs[i], bs[i + 1], false, ev);
  }
}

// Square of the radius of the ball about the centre that holds the body at every tilt.
double bodyReach2(const RotationBody& b) {
  double r2 = 0.0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(b.profileCount); ++k) r2 = std::max(r2, b.outerDist2[k]);
  return r2;
}

// The largest radius of the profile (the last one for a body that widens outwards, but a body that
// narrows again must not be cut to its last radius).
double bodyMaxRadius(const RotationBody& b) {
  double r = 0.0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(b.profileCount); ++k) r = std::max(r, b.radius[k]);
  return r;
}

// Squared distance of the centre from segment p q, both given relative to the centre.
double segmentDist2(const double* p, const double* q) {
  double e[3];
  sub(q, p, e);
  const double ee = dot(e, e);
  const double s = ee > 0.0 ? std::clamp(-dot(p, e) / ee, 0.0, 1.0) : 0.0;
  double x[3];
  for (int i = 0; i < 3; ++i) x[i] = p[i] + s * e[i];
  return dot(x, x);
}

// The triangle lies clear of every tilt up to tiltBound either way (cheap tests, no contact computed).
// Also gives the squared distances of the triangle's plane and of the triangle itself from the centre.
bool quickReject(const TiltFrame& f, const RotationBody& b, const double* tri, const double* n, double bound,
                 const double v[3][3], double* planeDist2, double* nearDist2) {
  const auto m = static_cast<std::size_t>(b.profileCount);
  const double rMax = bodyMaxRadius(b), reach2 = bodyReach2(b);
  double lowest = 1e35;
  for (std::size_t k = 0; k < m; ++k)
    lowest = std::min(lowest, b.height[k] * std::cos(bound) - b.radius[k] * std::sin(bound));
  if (dot(v[0], f.a) < lowest && dot(v[1], f.a) < lowest && dot(v[2], f.a) < lowest) return true;
  const double qMax = std::max({dot(v[0], v[0]), dot(v[1], v[1]), dot(v[2], v[2])});
  if (qMax < b.heightSq[0]) return true;
  const double du[3] = {dot(v[0], f.u), dot(v[1], f.u), dot(v[2], f.u)};
  if ((du[0] > rMax && du[1] > rMax && du[2] > rMax) || (du[0] < -rMax && du[1] < -rMax && du[2] < -rMax)) return true;
  // c - p0 = s e1 + t e2 + g n: the distance of the plane and the foot point's barycentric coordinates.
  double e1[3], e2[3], cp[3], x[3];
  sub(tri + 3, tri, e1);
  sub(tri + 6, tri, e2);
  sub(f.c, tri, cp);
  const double mat[9] = {e1[0], e2[0], n[0], e1[1], e2[1], n[1], e1[2], e2[2], n[2]};
  if (!solveLinear3(mat, cp, x)) return true;  // degenerate triangle
  *planeDist2 = x[2] * x[2] * dot(n, n);
  if (*planeDist2 > reach2) return true;
  const bool footOutside = x[0] < 0.0 || x[1] < 0.0 || x[0] + x[1] > 1.0;
  // With the foot outside the triangle its nearest point to the centre lies on an edge.
  *nearDist2 = footOutside ? std::min({segmentDist2(v[0], v[1]), segmentDist2(v[1], v[2]), segmentDist2(v[2], v[0])})
                           : *planeDist2;
  if (*nearDist2 > reach2) return true;
  double qv[3];
  for (int i = 0; i < 3; ++i) qv[i] = tri[i] + x[0] * e1[i] + x[1] * e2[i] - f.c[i];
  if (footOutside || dot(qv, f.a) < 0.0) {
    const double coneBound = b.coneAngle + bound;
    const double* corner[3] = {tri, tri + 3, tri + 6};
    double ang[3];
    for (int i = 0; i < 3; ++i) ang[i] = axisAngle(f, corner[i]);
    if (ang[0] >= coneBound && ang[1] >= coneBound && ang[2] >= coneBound) {
      bool dips = false;
      for (int i = 0; i < 3 && !dips; ++i) {
        const double* p = corner[i];
        const double* q = corner[(i + 1) % 3];
        double near0[3], near1[3];
        for (int c = 0; c < 3; ++c) {
          near0[c] = p[c] + 0.001 * (q[c] - p[c]);
          near1[c] = p[c] + 0.999 * (q[c] - p[c]);
        }
        dips = axisAngle(f, near0) < ang[i] && axisAngle(f, near1) < ang[(i + 1) % 3];
      }
      if (!dips) return true;
    }
  }
  return false;
}

// Does frustum (h0, r0) .. (h1, r1) about the axis d through the centre meet the triangle? Both are
// convex. Either an edge of the triangle meets the frustum, or the frustum's section by the triangle's
// plane lies inside the triangle, and then so does any point of that section.
bool frustumMeetsTriangle(const TiltFrame& f, const double* d, double h0, double r0, double h1, double r1,
                          const double* tri, const double* n, const TrianglePlane& tp) {
  const double sl = (r1 - r0) / (h1 - h0), off = r0 - sl * h0;
  for (int i = 0; i < 3; ++i) {
    double v0[3], e[3];
    sub(tri + 3 * i, f.c, v0);
    sub(tri + 3 * ((i + 1) % 3), tri + 3 * i, e);
    // Clip the edge to the slab h0 <= h <= h1, then look for rho^2 <= (slope h + offset)^2 on the rest.
    const double ha = dot(v0, d), hb = dot(e, d);
    double sa = 0.0, sb = 1.0;
    if (hb != 0.0) {
      const double s0 = (h0 - ha) / hb, s1 = (h1 - ha) / hb;
      sa = std::max(sa, std::min(s0, s1));
      sb = std::min(sb, std::max(s0, s1));
    } else if (ha < h0 || ha > h1) {
      continue;
    }
    if (sa > sb) continue;
    // G(s) = |v|^2 - h^2 - (slope h + offset)^2 as q2 s^2 + q1 s + q0.
    const double rl0 = sl * ha + off, rl1 = sl * hb;
    const double q2 = dot(e, e) - hb * hb - rl1 * rl1;
    const double q1 = 2.0 * (dot(v0, e) - ha * hb - rl0 * rl1);
    const double q0 = dot(v0, v0) - ha * ha - rl0 * rl0;
    const auto g = [&](double s) { return (q2 * s + q1) * s + q0; };
    double best = std::min(g(sa), g(sb));
    if (q2 > 0.0) {
      const double sv = -q1 / (2.0 * q2);
      if (sv > sa && sv < sb) best = std::min(best, g(sv));
    }
    if (best <= 0.0) return true;
  }
  // The frustum's lowest and highest points along n lie on its rims.
  const double nd = dot(n, d);
  double radial[3];
  const double rl = std::sqrt(std::max(0.0, 1.0 - nd * nd));
  for (int i = 0; i < 3; ++i) radial[i] = rl > 0.0 ? (n[i] - nd * d[i]) / rl : 0.0;
  double lowP[3] = {0, 0, 0}, highP[3] = {0, 0, 0}, low = 1e300, high = -1e300;
  for (const auto& [h, r] : {std::pair{h0, r0}, std::pair{h1, r1}})
    for (const double side : {-1.0, 1.0}) {
      double p[3];
      for (int i = 0; i < 3; ++i) p[i] = f.c[i] + h * d[i] + side * r * radial[i];
      const double val = dot(n, p);
      if (val < low) {
        low = val;
        vec3Copy(lowP, p);
      }
      if (val > high) {
        high = val;
        vec3Copy(highP, p);
      }
    }
  const double plane = dot(n, tri);
  if (plane < low || plane > high) return false;
  const double lambda = high > low ? (plane - low) / (high - low) : 0.0;
  double x[3], st[2];
  for (int i = 0; i < 3; ++i) x[i] = lowP[i] + lambda * (highP[i] - lowP[i]);
  return barycentric(tp, x, st) && st[0] >= 0.0 && st[1] >= 0.0 && st[0] + st[1] <= 1.0;
}

bool bodyMeetsTriangle(const TiltFrame& f, const RotationBody& b, double t, const double* tri, const double* n,
                       const TrianglePlane& tp) {
  double d[3];
  tiltedAxis(f, t, d);
  for (int k = 0; k + 1 < b.profileCount; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    if (std::fabs(b.height[kk + 1] - b.height[kk]) < kMinSegmentHeight) continue;
    const bool up = b.height[kk + 1] > b.height[kk];
    const std::size_t lo = up ? kk : kk + 1, hi = up ? kk + 1 : kk;
    if (frustumMeetsTriangle(f, d, b.height[lo], b.radius[lo], b.height[hi], b.radius[hi], tri, n, tp)) return true;
  }
  return false;
}

// Candidate tilts to intervals. The contact can begin or end only at a candidate, so between two
// neighbouring candidates it holds throughout or nowhere: the exact test at the middle decides. This
// replaces a judgement of each crossing's direction, which has no single sign rule where several
// features of the body meet the triangle at once.
// Only tilts within the bound either way are judged: beyond it the quick rejections do not hold, and
// the caller's list blocks everything outside [-bound, bound] already.
void tiltsToIntervals(const TiltFrame& f, const RotationBody& b, const double* tri, const double* n,
                      const TrianglePlane& tp, double tiltBound, std::vector<double>& tilts,
                      std::vector<AngleInterval>& out) {
  if (tilts.empty()) return;
  const double bound = std::min(kPi, std::fabs(tiltBound));
  std::size_t kept = 0;
  for (const double t : tilts) {
    const double x = angleNormalize(t, 0.0);
    if (x > -bound && x < bound) tilts[kept++] = x;
  }
  tilts.resize(kept);
  tilts.push_back(-bound);
  tilts.push_back(bound);
  std::sort(tilts.begin(), tilts.end());
  bool open = false;
  for (std::size_t i = 0; i + 1 < tilts.size(); ++i) {
    const double a = tilts[i], c = tilts[i + 1];
    if (c <= a) continue;
    const bool touching = bodyMeetsTriangle(f, b, 0.5 * (a + c), tri, n, tp);
    if (touching && open) {
      out.back().end = c;
    } else if (touching) {
      out.push_back({a, c});
    }
    open = touching;
  }
}

}  // namespace

int tiltFrameMake(const double centre[3], const double axis[3], TiltFrame* f) {
  const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
  if (!(len > kVerticalAxisTol)) return 0;
  for (int i = 0; i < 3; ++i) {
    f->c[i] = centre[i];
    f->a[i] = axis[i];
  }
  f->u[0] = -axis[1] / len;
  f->u[1] = axis[0] / len;
  f->u[2] = 0.0;
  f->w[0] = f->u[1] * axis[2] - f->u[2] * axis[1];
  f->w[1] = f->u[2] * axis[0] - f->u[0] * axis[2];
  f->w[2] = f->u[0] * axis[1] - f->u[1] * axis[0];
  return 1;
}

int circleCrossingAngles(const TiltFrame& f, const double p[3], double h, double r, double tilts[2],
                         double bodyAngles[2]) {
  double v[3];
  sub(p, f.c, v);
  const double d = dot(v, f.u);
  if (!(r > 0.0) || std::fabs(d / r) > 1.0) return 0;
  const double A = std::asin(d / r);
  const double rho = r * std::cos(A);
  const double delta = std::atan2(rho, h);
  const double th0 = std::atan2(dot(v, f.w), dot(v, f.a));
  tilts[0] = th0 - delta;
  if (tilts[0] < -kPi) tilts[0] += kTwoPi;
  tilts[1] = th0 + delta;
  if (tilts[1] < tilts[0]) tilts[1] += kTwoPi;
  bodyAngles[0] = A;
  bodyAngles[1] = kPi - A;
  return 1;
}

int coneCrossingAngles(const TiltFrame& f, const RotationBody& b, int k, const double p[3], double tilts[2],
                       double bodyAngles[2], double* heightOut) {
  const auto kk = static_cast<std::size_t>(k);
  double v[3];
  sub(p, f.c, v);
  const double d = dot(v, f.u), q = dot(v, v);
  if (!(b.slope[kk] != 0.0 || std::fabs(d) <= b.offset[kk])) return 0;
  const double disc = b.quadS[kk] - (b.quadT[kk] - q) * b.quadP[kk];
  if (disc < 0.0) return 0;
  const double h = (std::sqrt(disc) - b.quadQ[kk]) / b.quadP[kk];
  const double r = b.slope[kk] * h + b.offset[kk];
  if (!(r > 0.0) || std::fabs(d / r) > 1.0) return 0;
  const double A = std::asin(d / r);
  const double delta = std::atan2(r * std::cos(A), h);
  const double th0 = std::atan2(dot(v, f.w), dot(v, f.a));
  tilts[0] = angleNormalize(th0 - delta, 0.0);
  tilts[1] = angleNormalize(th0 + delta, tilts[0]);
  if (tilts[1] < tilts[0]) tilts[1] += kTwoPi;
  bodyAngles[0] = A;
  bodyAngles[1] = kPi - A;
  *heightOut = h;
  return 1;
}

int triangleRotationIntervals(const TiltFrame& f, const RotationBody& b, const double tri[9], const double n[3],
                              double tiltBound, std::vector<double>& ev, std::vector<AngleInterval>& out) {
  out.clear();
  ev.clear();
  const int m = b.profileCount;
  if (m < 2) return 0;
  double v[3][3];
  for (int i = 0; i < 3; ++i) sub(tri + 3 * i, f.c, v[i]);
  double planeDist2 = 0.0, nearDist2 = 0.0;
  if (quickReject(f, b, tri, n, tiltBound, v, &planeDist2, &nearDist2)) return 0;
  const TrianglePlane tp = trianglePlane(tri);
  const double qMax = std::max({dot(v[0], v[0]), dot(v[1], v[1]), dot(v[2], v[2])});
  const double du[3] = {dot(v[0], f.u), dot(v[1], f.u), dot(v[2], f.u)};
  for (int k = 0; k + 1 < m; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    if (std::fabs(b.height[kk + 1] - b.height[kk]) < kMinSegmentHeight) continue;
    // The segment lies within the larger of its two profile spheres and within its larger radius of
    // the tilt plane.
    if (std::max(b.outerDist2[kk], b.outerDist2[kk + 1]) < nearDist2) continue;
    const double rk1 = std::max(b.radius[kk], b.radius[kk + 1]);
    if ((du[0] > rk1 && du[1] > rk1 && du[2] > rk1) || (du[0] < -rk1 && du[1] < -rk1 && du[2] < -rk1)) continue;
    if (b.heightSq[kk] > qMax) continue;
    for (const int j : {k, k + 1})
      circlePlaneTangentTilts(f, b.height[static_cast<std::size_t>(j)], b.radius[static_cast<std::size_t>(j)], n, tp,
                              ev);
    for (int i = 0; i < 3; ++i) {
      double e1[3], e2[3];
      sub(tri + 3 * ((i + 1) % 3), tri + 3 * i, e1);
      sub(tri + 3 * ((i + 2) % 3), tri + 3 * i, e2);
      for (const int j : {k, k + 1}) cornerDiscTilts(f, b, k, j, v[i], e1, e2, ev);
    }
    for (int i = 0; i < 3; ++i) {
      double edge[3];
      sub(tri + 3 * ((i + 1) % 3), tri + 3 * i, edge);
      edgeSegmentEvents(f, b, k, tri + 3 * i, edge, ev);
    }
  }
  tiltsToIntervals(f, b, tri, n, tp, tiltBound, ev, out);
  return 1;
}

namespace {

// The search's list and scratch, one per thread: the search runs inside parallel window searches.
struct RotationScratch {
  std::vector<AngleInterval> list;
  std::vector<AngleInterval> pieces;
  std::vector<double> events;
};
RotationScratch& rotationScratch() {
  thread_local RotationScratch s;
  return s;
}

// Appends one triangle's pieces, merging first when the list is full; false when it stays full.
// The list is merged on entry.
bool appendPieces(AngleInterval* list, int capacity, int* count, const std::vector<AngleInterval>& pieces) {
  int merged = *count;
  for (const AngleInterval& p : pieces) {
    if (*count >= capacity) merged = *count = angleIntervalsMergeTail(list, merged, *count);
    if (*count >= capacity) return false;
    list[(*count)++] = p;
  }
  if (*count > merged) *count = angleIntervalsMergeTail(list, merged, *count);
  return true;
}

struct WalkContext {
  const TiltFrame& f;
  const RotationBody& b;
  AngleInterval* list;
  int capacity;
  int* count;
  RotationScratch& scratch;
  RotationSearchCounts* counts;  // may be null
  double reach2;                 // bodyReach2 of the body
  double rMax;                   // bodyMaxRadius of the body
};

bool triangleInto(WalkContext& w, std::int32_t index) {
  if (index < 0 || w.b.triangles == nullptr || w.b.normals == nullptr) return true;
  const auto i = static_cast<std::size_t>(index);
  // The window need not be symmetric about 0: the bound covers its farther end, so that no tilt of the
  // free part goes unexamined.
  const double bound = std::max(std::fabs(w.list[0].end), std::fabs(w.list[*w.count - 1].start));
  const int examined = triangleRotationIntervals(w.f, w.b, w.b.triangles + 9 * i, w.b.normals + 3 * i, bound,
                                                 w.scratch.events, w.scratch.pieces);
  if (w.counts != nullptr) {
    ++w.counts->reached;
    w.counts->quickRejected += examined == 0;
  }
  return appendPieces(w.list, w.capacity, w.count, w.scratch.pieces);
}

// Skips a node whose eight corners all lie farther than the largest radius from the tilt plane, on one
// side of it, and a node whose box lies beyond the body's reach from the centre (its triangles would give
// nothing); children in order.
bool bodyTreeIntervals(WalkContext& w, const BoxTreeNode* node) {
  if (node == nullptr) return true;
  double gap2 = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    const double g = std::max({0.0, node->box[axis] - w.f.c[axis], w.f.c[axis] - node->box[axis + 3]});
    gap2 += g * g;
  }
  if (gap2 > w.reach2) return true;
  const double rMax = w.rMax;
  int above = 0, below = 0;
  for (int corner = 0; corner < 8; ++corner) {
    double d = 0.0;
    for (int axis = 0; axis < 3; ++axis)
      d += (node->box[(corner >> axis & 1) ? axis + 3 : axis] - w.f.c[axis]) * w.f.u[axis];
    above += d > rMax;
    below += d < -rMax;
  }
  if (above == 8 || below == 8) return true;
  if (node->children.empty()) {
    for (const std::int32_t index : node->indices)
      if (!triangleInto(w, index)) return false;
    return true;
  }
  for (const BoxTreeNode* child : node->children)
    if (!bodyTreeIntervals(w, child)) return false;
  return true;
}

}  // namespace

int rotationBlockedIntervals(const double centre[3], const double axis[3], double lo, double hi, AngleInterval* list,
                             int capacity, int* count, RotationSearchCounts* counts) {
  TiltFrame f{};
  if (!tiltFrameMake(centre, axis, &f) || capacity < 2) return 0;
  list[0] = {-kPi, lo};
  list[1] = {hi, kPi};
  *count = 2;
  const RotationIntervalState& st = rotationIntervalState();
  RotationScratch& scratch = rotationScratch();
  for (const RotationBody* body : st.rotationBodyLists) {
    if (body == nullptr || body->profileCount < 2) continue;
    *count = angleIntervalsMerge(list, *count);  // the appends below keep a merged list merged
    WalkContext w{f, *body, list, capacity, count, scratch, counts, bodyReach2(*body), bodyMaxRadius(*body)};
    if (st.rotationBodyTreeWalk) {
      if (!bodyTreeIntervals(w, body->root)) return 0;
    } else {
      const auto last = std::min<std::int64_t>(body->lastItem, static_cast<std::int64_t>(body->items.size()) - 1);
      for (std::int64_t i = 0; i <= last; ++i)
        if (!triangleInto(w, body->items[static_cast<std::size_t>(i)])) return 0;
    }
    *count = angleIntervalsMerge(list, *count);
  }
  return 1;
}

int rotationCollisionIntervals(const double centre[3], const double axis[3], double lo, double hi, double* outLo,
                               double* outHi) {
  RotationScratch& scratch = rotationScratch();
  scratch.list.resize(kAngleIntervalCapacity);
  AngleInterval* list = scratch.list.data();
  int count = 0;
  if (!rotationBlockedIntervals(centre, axis, lo, hi, list, kAngleIntervalCapacity, &count)) return 0;
  if (count >= 3) count = angleGapsClose(list, count, kMinFreeGap, kGapCloseOvershoot);
  if (count < 2) return 0;
  *outLo = list[0].end;
  *outHi = list[1].start;
  return 1;
}

}  // namespace kx
