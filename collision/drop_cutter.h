// Vertical drop of a ball, flat or torus cutter onto one triangle: the height of the cutter's
// reference point at first touch, kept as the highest over the triangles of one placement.
#pragma once

#include <cstdint>

#include "collision/cutter_geometry.h"
#include "collision/facet_contact.h"

namespace kx {

// The kernels' work record, built on the stack for each triangle.
struct TriangleDropState {
  double v[3][3];
  double e1[3];
  double e2[3];
  double n[3];  // unit normal, turned along the drop
  double d;     // plane offset: -n.V0
  double drop[3];
  double p[3];
  double radius;
  double ringRadius;
  double cornerRadius;
  double c;  // |n.drop|; 0 for a degenerate triangle
  std::int32_t contactKind;
  double contactPoint[3];
};

// Each: 0 no contact or no rise of the best height; 2 the face interior gave it, 1 an edge or a
// vertex. On a non-zero result the best height and contact point (flat and torus: the kind too)
// are updated. The ball takes only a strictly higher height; flat and torus take an equal one.
std::int32_t dropBallOnTriangle(FacetContact* contact);
std::int32_t dropFlatOnTriangle(FacetContact* contact);
std::int32_t dropTorusOnTriangle(FacetContact* contact);

// Whether the direction from the cutter position p1 to its contact point p2 lies between the
// angles (degrees): kSlopeNotChecked (flat cutter, no corner), kSlopeWithin, kSlopeOutside.
inline constexpr std::int32_t kSlopeNotChecked = 0;
inline constexpr std::int32_t kSlopeWithin = 1;
inline constexpr std::int32_t kSlopeOutside = -1;
std::int32_t contactSlopeCheck(const CutterGeometry* cutter, const double* p1, const double* p2, double angle1,
                               double angle2);

}  // namespace kx
