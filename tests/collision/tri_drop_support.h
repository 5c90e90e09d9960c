// Random triangle meshes and the exact drop height over every triangle, for checking the triangle engine.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "collision/cone_section.h"
#include "collision/drop_cutter.h"
#include "tests/collision/lift_test_models.h"

namespace kx::testing {

// n random triangles above [0, 10] squared, fixed by the seed.
inline std::vector<Tri> randomTris(unsigned seed, int n) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(0.0, 10.0), off(-1.5, 1.5), z(-1.0, 3.0);
  std::vector<Tri> out;
  for (int i = 0; i < n; ++i) {
    const double x = pos(rng), y = pos(rng);
    out.push_back(
        Tri{V3{x, y, z(rng)}, V3{x + off(rng), y + off(rng), z(rng)}, V3{x + off(rng), y + off(rng), z(rng)}});
  }
  return out;
}

// The highest reference height of the cutter's kernel over every triangle: no order, no boxes, no early stop.
// `found` tells whether any triangle gave a contact (the height is -1e9 without one).
inline double bruteDropHeight(const std::vector<Tri>& tris, const CutterGeometry& c, double x, double y, bool* found) {
  double best = -1e9;
  *found = false;
  for (const Tri& t : tris) {
    FacetContact fc;
    for (int v = 0; v < 3; ++v)
      for (int k = 0; k < 3; ++k) fc.vertices[v][k] = t[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)];
    fc.position[0] = x;
    fc.position[1] = y;
    fc.bestHeight = -1e9;
    fc.radius = fc.ringRadius = c.kind == kCutterTorus ? c.radius - c.cornerRadius : c.radius;
    fc.cornerRadius = c.cornerRadius;
    std::int32_t r = 0;
    if (c.kind == kCutterBall) r = dropBallOnTriangle(&fc);
    if (c.kind == kCutterFlat) r = dropFlatOnTriangle(&fc);
    if (c.kind == kCutterTorus) r = dropTorusOnTriangle(&fc);
    if (c.kind == kCutterTapered)
      r = dropConeSectionOnTriangle(&fc, c.radius, c.shaftDiameter / 2.0, c.tipLength, c.tipLength + c.chamferLength);
    if (r > 0) {
      *found = true;
      best = std::fmax(best, fc.bestHeight);
    }
  }
  return best;
}

}  // namespace kx::testing
