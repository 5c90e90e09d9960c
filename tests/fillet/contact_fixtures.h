// Blade, platform and path fixtures of the spiral, contact and platform facet tests: a box whose face y = 0 is the
// blade wall, a twisted ruled hub across it, and straight passes along x beside the wall with their own tool axes.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "fillet/platform_surface.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"
#include "tests/collision/lift_test_models.h"

namespace kx::testing {

constexpr double kBall = 2.0;  // the blade cutter's radius

// The twelve triangles of the box between lo and hi.
inline std::vector<Tri> boxTris(const V3& lo, const V3& hi) {
  auto c = [&](int i) { return V3{(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]}; };
  const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  std::vector<Tri> out;
  for (const auto& f : faces) {
    out.push_back(Tri{c(f[0]), c(f[1]), c(f[2])});
    out.push_back(Tri{c(f[0]), c(f[2]), c(f[3])});
  }
  return out;
}

// The blade: a slab behind the wall y = 0, far larger than the passes.
inline std::vector<Tri> wallBlade() { return boxTris({-100.0, -20.0, -100.0}, {100.0, 0.0, 100.0}); }

// A pass of n points from x = x0 to x1 at (y, z), its parameter x - x0 plus t0, every axis the unit
// (0, cos phi, sin phi).
inline PathListPtr straightPass(int n, double x0, double x1, double y, double z, double phi, double t0 = 0.0) {
  PathListPtr p(pathListCreate(n, true));
  const double axis[3] = {0.0, std::cos(phi), std::sin(phi)};
  for (int i = 0; i < n; ++i) {
    const double x = x0 + (x1 - x0) * i / (n - 1);
    const double q[3] = {x, y, z};
    pathListAppend(p.get(), t0 + x - x0, q, PointAttr{}, axis, 0);
  }
  return p;
}

// The twisted ruled hub: straight rulings across y from x = 0 at y = -kTwistHalfWidth to x = kTwistSlope z at
// y = +kTwistHalfWidth, z from -kTwistZ to kTwistZ; its material lies toward -x. Each boundary is one straight
// segment, so one quad spans the whole hub, twisted by 2 kTwistSlope kTwistZ.
constexpr double kTwistHalfWidth = 85.0;
constexpr double kTwistSlope = 0.2;
constexpr double kTwistZ = 20.0;

inline double twistedHubX(double y, double z) {
  return (y + kTwistHalfWidth) / (2.0 * kTwistHalfWidth) * kTwistSlope * z;
}

// The hub as a ruled platform: boundary A at -y, B at +y, both with the parameter z + kTwistZ, so that the rulings
// join points of equal z.
inline PlatformPtr twistedRuledHub() {
  PlatformPtr p(platformCreate());
  p->kind = 2;
  const double a[] = {0.0, -kTwistHalfWidth, -kTwistZ, 0.0, -kTwistHalfWidth, kTwistZ};
  const double b[] = {-kTwistSlope * kTwistZ, kTwistHalfWidth, -kTwistZ,
                      kTwistSlope * kTwistZ,  kTwistHalfWidth, kTwistZ};
  p->boundaryA.reset(polylineFromPoints(a, 2));
  p->boundaryB.reset(polylineFromPoints(b, 2));
  for (Polyline3D* c : {p->boundaryA.get(), p->boundaryB.get()}) {
    c->params[0] = 0.0;
    c->params[1] = 2.0 * kTwistZ;
  }
  return p;
}

// The hub over y0 .. y1 and z0 .. z1 moved by dx along x, on a grid of square cells of the given size: a cell's
// triangles stand off the hub by a quarter of its twist, kTwistSlope cell^2 / (2 kTwistHalfWidth) (below 1e-5 for
// cells of 0.1).
inline std::vector<Tri> twistedHubGrid(double y0, double y1, double z0, double z1, double cell, double dx = 0.0) {
  const int ny = static_cast<int>(std::ceil((y1 - y0) / cell)), nz = static_cast<int>(std::ceil((z1 - z0) / cell));
  const auto at = [&](int i, int j) {
    const double y = y0 + (y1 - y0) * i / ny, z = z0 + (z1 - z0) * j / nz;
    return V3{twistedHubX(y, z) + dx, y, z};
  };
  std::vector<Tri> out;
  for (int i = 0; i < ny; ++i)
    for (int j = 0; j < nz; ++j) {
      out.push_back(Tri{at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      out.push_back(Tri{at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return out;
}

}  // namespace kx::testing
