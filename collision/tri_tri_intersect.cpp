/*
 * Tests two triangles for contact by separating axes. Degenerate triangles are dismissed first.
 * Both triangles are then shifted by p's first vertex and projected onto seventeen axes: the two
 * face normals, the nine edge-by-edge cross products and each triangle's three in-plane edge
 * normals. Any axis with disjoint projections rules contact out.
 */
#include "collision/tri_tri_intersect.h"

#include <algorithm>
#include <cmath>

#include "geom/vec3.h"

namespace kx {

namespace {

bool verticesCoincide(const double* a, const double* b) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(a[i] - b[i]) < kTriTriCoincident)) return false;
  return true;
}

bool hasCoincidentPair(const double* t) {
  return verticesCoincide(t, t + 3) || verticesCoincide(t, t + 6) || verticesCoincide(t + 3, t + 6);
}

// 1 when the projections of the two triangles onto the axis are disjoint; touching
// intervals and a zero axis do not separate.
int triProjectionOverlap(const double* axis, const double* p, const double* q) {
  const double p0 = vec3Dot(axis, p), p1 = vec3Dot(axis, p + 3), p2 = vec3Dot(axis, p + 6);
  const double q0 = vec3Dot(axis, q), q1 = vec3Dot(axis, q + 3), q2 = vec3Dot(axis, q + 6);
  const double minP = std::min({p0, p1, p2}), maxP = std::max({p0, p1, p2});
  const double minQ = std::min({q0, q1, q2}), maxQ = std::max({q0, q1, q2});
  return (minP > maxQ || minQ > maxP) ? 1 : 0;
}

}  // namespace

int triTriIntersect(const double p[9], const double q[9]) {
  if (verticesCoincide(p, p + 3) && verticesCoincide(p, p + 6)) return 0;
  if (verticesCoincide(q, q + 3) && verticesCoincide(q, q + 6)) return 0;
  if (hasCoincidentPair(p) && hasCoincidentPair(q)) return 0;

  // Relative to p1, so that the projections stay small.
  double P[9], Q[9];
  for (int v = 0; v < 3; ++v) {
    vec3Sub(p + 3 * v, p, P + 3 * v);
    vec3Sub(q + 3 * v, p, Q + 3 * v);
  }
  double e[3][3], f[3][3];
  for (int i = 0; i < 3; ++i) {
    vec3Sub(P + 3 * ((i + 1) % 3), P + 3 * i, e[i]);
    vec3Sub(Q + 3 * ((i + 1) % 3), Q + 3 * i, f[i]);
  }
  double n[3], m[3], axis[3];
  vec3Cross(e[0], e[1], n);
  vec3Cross(f[0], f[1], m);
  // When a triangle's vertices are collinear, its normal is zero and cannot separate, so only the
  // cross-product axes that follow decide.
  if (triProjectionOverlap(n, P, Q) || triProjectionOverlap(m, P, Q)) return 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (triProjectionOverlap(vec3Cross(e[i], f[j], axis), P, Q)) return 0;
  for (int i = 0; i < 3; ++i)
    if (triProjectionOverlap(vec3Cross(e[i], n, axis), P, Q)) return 0;
  for (int j = 0; j < 3; ++j)
    if (triProjectionOverlap(vec3Cross(f[j], m, axis), P, Q)) return 0;
  // No axis separated the triangles, so they touch or overlap.
  return 1;
}

}  // namespace kx
