// The point-in-triangle test by barycentric weights, shared by the contact kernels and the nearest point.
#pragma once

#include "geom/vec3.h"

namespace kx {

// Weights of a point's foot on the plane of a triangle: foot = v0 + u e1 + v e2.
struct TriangleWeights {
  double u;
  double v;
};

// The weights of q against the triangle v0, v0 + e1, v0 + e2 (least squares over the edge vectors, so a
// point off the plane gives its foot's weights). A degenerate triangle divides by zero: the weights are
// then not finite and no inside test accepts them.
inline TriangleWeights triangleWeights(const double* v0, const double* e1, const double* e2, const double* q) {
  double w[3];
  vec3Sub(q, v0, w);
  const double aa = vec3Dot(e1, e1), ab = vec3Dot(e1, e2), bb = vec3Dot(e2, e2);
  const double det = aa * bb - ab * ab;
  const double e1w = vec3Dot(e1, w), e2w = vec3Dot(e2, w);
  return {(bb * e1w - ab * e2w) / det, (aa * e2w - ab * e1w) / det};
}

// Whether the weights lie in the closed triangle. slack widens the sides v = 0, v = 1 and u + v = 1 (not
// u = 0 and u = 1): the flat cutter's face test admits contacts that rounding puts just across them.
inline bool isInsideTriangle(const TriangleWeights& w, double slack = 0.0) {
  return w.u >= 0.0 && w.u <= 1.0 && w.v >= -slack && w.v <= 1.0 + slack && w.u + w.v <= 1.0 + slack;
}

}  // namespace kx
