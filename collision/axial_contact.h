// Contact of a ball, flat or torus cutter with one triangle along any approach direction: the
// cutter's reference point moves on B + s A and the solvers give the height h = -s at which it first
// touches, coming from far back against A.
#pragma once

#include <cstdint>

#include "collision/facet_contact.h"

namespace kx {

// The solvers' work record, built on the stack for each triangle.
struct AxialContactState {
  double v[3][3];
  double e1[3];
  double e2[3];
  double n[3];  // unit normal, turned so that n.A >= 0
  double d;     // plane offset: -n.V0
  double a[3];  // approach direction
  double b[3];  // base point
  double radius;
  double ringRadius;
  double cornerRadius;
  double c;  // |n.A|; 0 for a degenerate triangle
  std::int32_t contactKind;
  double contactPoint[3];
};

// The record holds the triangle, B (position), A (direction, unit) and the radii (ball and flat:
// radius; torus: ringRadius and cornerRadius). Each: 0 when the cutter does not touch the triangle or
// the triangle does not beat the record's best height; 2 when the face interior gave the contact, 1
// an edge or a vertex. On a non-zero result the best height and contact point (flat and torus: the
// kind too) are updated. The ball takes only a strictly higher height; flat and torus an equal one.
std::int16_t liftBallOnTriangle(FacetContact* contact);
std::int16_t liftFlatOnTriangle(FacetContact* contact);
std::int16_t liftTorusOnTriangle(FacetContact* contact);

}  // namespace kx
