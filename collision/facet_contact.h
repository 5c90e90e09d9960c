// The per-triangle contact record of the drop and axial kernels, and the torus helpers they share.
#pragma once

#include <cstdint>

namespace kx {

// Contact kinds.
inline constexpr std::int32_t kContactNone = 0;
inline constexpr std::int32_t kContactPoint = 1;  // face interior, inclined edge, edge end, torus tube
inline constexpr std::int32_t kContactFlat = 2;   // level edge or vertex under a flat bottom

struct FacetContact {
  double vertices[3][3] = {};
  double position[3] = {};  // the cutter follows the vertical (or approach) line through it
  double bestHeight = 0.0;  // in and out: raised, never lowered
  double contactPoint[3] = {};
  double radius = 0.0;  // ball and flat; the ring radius for a torus
  double ringRadius = 0.0;
  double cornerRadius = 0.0;
  std::int32_t contactKind = kContactNone;  // the caller sets 0 before the call
  double direction[3] = {0.0, 0.0, -1.0};
};

// Depth below the corner-circle plane of the torus surface at the point with offsets x and delta
// from the axis along two perpendicular directions: -sqrt(r^2 - (R1 - sqrt(x^2 + delta^2))^2),
// 0 when the radicand is negative.
double torusDepth(double x, double r, double R1, double delta);

// The offset x (from the closest approach, along the edge's plan direction) at which the torus
// cut by the edge's vertical plane has the slope k >= 0 (rise per plan length), on the tube from
// the flat bottom up to and including the outer rim: the edge line's contact. The tube angle is
// solved to 1e-12 relative; the contact height, stationary there, is then exact to rounding.
// 0 with *x written; kTorusNoSlopePoint for k < 0 or a line beyond the torus (delta >= R1 + r).
inline constexpr std::int32_t kTorusNoSlopePoint = -1;
std::int32_t torusSlopePoint(double* x, double r, double R1, double delta, double k);

}  // namespace kx
