/*
 * Computes how high a tapered cutter's cone section must sit to clear one triangle, and keeps the
 * taper values of the current cutter. dropConeSectionOnTriangle tests the triangle's vertices
 * against the flank, then its edges through coneEdge, then the upper disc as a flat drop, raising
 * the record's best tip height at each step that beats it. The taper values live in one
 * function-local record: taperedConeSetup fills it through taperedConeCompute, and
 * taperedConeParams hands it out for reading. Reads before any setup see the zero defaults.
 */
#include "collision/cone_section.h"

#include <cmath>

#include "collision/drop_cutter.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

constexpr double kConeTol = kGeomTol;

// Constructed on first use and shared by every caller in the process.
TaperedConeParams& taperState() {
  static TaperedConeParams p;
  return p;
}

// Tip height at which the cone surface touches the line of edge A->B, or false.
bool coneEdge(const ConeLiftResult& cone, const double* A, const double* B, double* height, double* point) {
  const double a = cone.lowerRadius, b = cone.upperRadius, c = cone.lowerHeight, d = cone.upperHeight;
  // The axis is vertical through (axisX, axisY), and O is its point at the lower height c.
  const double axis[3] = {0.0, 0.0, 1.0};
  const double O[3] = {cone.axisX, cone.axisY, c};
  double e[3];
  vec3Sub(B, A, e);
  const double len = vec3Length(e);
  // A cylinder (a equal to b) has no flank slope, and a degenerate edge has no direction, so both
  // are refused.
  if (std::fabs(a - b) < kConeTol || len < kConeTol) return false;
  double m[3], u[3], w[3], ao[3];
  vec3Scale(1.0 / len, e, m);
  // u is the unit normal to both the axis and the edge; a nonzero return, as for an edge parallel
  // to the axis, ends the test.
  if (vec3UnitCross(axis, m, u) != 0) return false;
  vec3Sub(A, O, ao);
  // delta is the distance between the axis line and the edge line; u is flipped so that it points
  // from the axis towards the edge.
  double delta = vec3Dot(u, ao);
  if (delta < 0.0) {
    vec3Scale(-1.0, u, u);
    delta = -delta;
  }
  // Only an edge line that passes strictly between the flank's radii can touch the flank.
  if (!(delta >= a + kConeTol && delta <= b - kConeTol)) return false;
  const double k = delta * (d - c) / (b - a);
  if (vec3UnitCross(axis, u, w) != 0) return false;
  const double we = vec3Dot(w, e), ze = vec3Dot(axis, e), wao = vec3Dot(w, ao);
  const double disc = we * we * k * k - ze * ze * delta * delta;
  if (disc < 0.0) return false;
  const double root = std::sqrt(disc);
  const double l1 = (ze * wao + root) / we, l2 = (ze * wao - root) / we;
  // Of the two roots, the larger is kept.
  const double lambda = l1 > l2 ? l1 : l2;
  const double q = we * lambda - ze * wao;
  if (std::fabs(q) < kConeTol) return false;
  const double along = vec3Dot(axis, ao) - lambda + we * k * k / q;
  const double across = delta * delta * ze / q;
  for (int i = 0; i < 3; ++i) point[i] = O[i] + along * axis[i] + across * w[i] + delta * u[i];
  // The touching point must lie no farther than the edge length from either end, which keeps it
  // near the segment, and within the upper radius in plan.
  if (vec3Distance(point, A) > len || vec3Distance(point, B) > len) return false;
  if (std::hypot(point[0] - O[0], point[1] - O[1]) > b) return false;
  *height = a * (d - c) / (b - a) + vec3Dot(axis, ao) - lambda;
  return true;
}

}  // namespace

// Every field is zeroed before last is marked.
void coneLiftResultInit(ConeLiftResult* record) {
  *record = ConeLiftResult{};
  record->last = -1.0;
}

std::int32_t dropConeSectionOnTriangle(FacetContact* fc, double a, double b, double c, double d) {
  // The incoming record is kept for the disc test, which must start from the caller's best height
  // rather than from the heights raised below.
  const FacetContact entry = *fc;
  fc->contactKind = kContactNone;
  ConeLiftResult cone;
  coneLiftResultInit(&cone);
  // Requires a true cone (a below b) and a lower height not above the upper one; otherwise 0 is
  // returned with only the kind reset.
  if (!(a <= b - kConeTol && c <= d + kConeTol)) return 0;
  cone.axisX = fc->position[0];
  cone.axisY = fc->position[1];
  cone.lowerRadius = a;
  cone.upperRadius = b;
  cone.lowerHeight = c;
  cone.upperHeight = d;
  bool raised = false;
  for (const auto& v : fc->vertices) {
    const double delta = std::hypot(v[0] - cone.axisX, v[1] - cone.axisY);
    // Only vertices whose plan distance lies strictly between the flank's radii can rest on the
    // flank.
    if (!(delta >= a + kConeTol && delta <= b - kConeTol)) continue;
    // This is the tip height under the vertex. For example, with a = 1, b = 3, c = 0 and d = 2, a
    // vertex at plan distance 2 and z 5 meets the flank at height 1, so h = 4.
    const double h = v[2] - (c + (d - c) * (delta - a) / (b - a));
    if (h > fc->bestHeight) {
      fc->bestHeight = h;
      vec3Copy(fc->contactPoint, v);
      fc->contactKind = kContactPoint;
      raised = true;
    }
  }
  for (int i = 0; i < 3; ++i) {
    double h, point[3];
    if (!coneEdge(cone, fc->vertices[i], fc->vertices[(i + 1) % 3], &h, point)) continue;
    if (h > fc->bestHeight) {
      fc->bestHeight = h;
      vec3Copy(fc->contactPoint, point);
      fc->contactKind = kContactPoint;
      raised = true;
    }
  }
  double top = fc->vertices[0][2];
  for (const auto& v : fc->vertices) top = v[2] > top ? v[2] : top;
  // The upper disc is tried only when, at the current best tip height, it lies no higher than the
  // triangle's top vertex.
  if (fc->bestHeight + d <= top) {
    FacetContact disc = entry;
    disc.radius = b;
    disc.contactKind = kContactNone;
    // Subtracting d turns the disc's drop height into a tip height; the contact is recorded at the
    // cutter's position, not at the disc's contact point.
    if (dropFlatOnTriangle(&disc) != 0 && disc.bestHeight - d > fc->bestHeight) {
      fc->bestHeight = disc.bestHeight - d;
      vec3Copy(fc->contactPoint, fc->position);
      fc->contactKind = kContactPoint;
      raised = true;
    }
  }
  return raised ? 1 : 0;
}

void taperedConeSetup(const CutterGeometry* cutter) { taperedConeCompute(cutter, &taperState()); }

void taperedConeCompute(const CutterGeometry* cutter, TaperedConeParams* out) {
  TaperedConeParams& p = *out;
  const double alpha = cutter->taperAngle * kPi / 180.0;
  const double R = cutter->radius;
  // The corner radius is the full radius for a ball, the corner radius for a torus, and zero for
  // any other kind.
  const double r = cutter->kind == kCutterBall    ? cutter->radius
                   : cutter->kind == kCutterTorus ? cutter->cornerRadius
                                                  : 0.0;
  p.tapered = cutter->tapered;
  p.angle = cutter->taperAngle;
  p.height = cutter->tipLength;
  // For example, a flat cutter with R = 5, a taper of 10 degrees and a tip length of 20 gives
  // tangentRadius 5, tangentHeight 0, upperRadius 5 + tan(10°)·20 ≈ 8.527 and radiusExcess ≈
  // 3.527.
  p.tangentRadius = (R - r) + r * std::cos(alpha);
  p.tangentHeight = -r * std::sin(alpha);
  p.upperRadius = p.tangentRadius + std::tan(alpha) * (p.height - p.tangentHeight);
  p.heightAgain = p.height;
  p.radiusExcess = p.upperRadius - R;
}

const TaperedConeParams& taperedConeParams() { return taperState(); }

}  // namespace kx
