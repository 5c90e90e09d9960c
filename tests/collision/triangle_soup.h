// Small random triangles scattered over 100 x 100 with their boxes: the drop kernels' box scan and its
// benchmark run on the same kind of mesh.
#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace kx::testing {

struct TriangleSoup {
  std::vector<double> tri;     // nine per triangle
  std::vector<double> lo, hi;  // three each per triangle
};

// n triangles with centres in [0, 100]^2 x [0, height] and vertices within +-spread of the centre on each
// axis, fixed by the seed.
inline TriangleSoup randomTriangleSoup(int n, unsigned seed, double spread, double height) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(0.0, 100.0), off(-spread, spread), zz(0.0, height);
  TriangleSoup m;
  m.tri.reserve(static_cast<std::size_t>(n) * 9);
  for (int i = 0; i < n; ++i) {
    const double cx = pos(rng), cy = pos(rng), cz = zz(rng);
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    for (int k = 0; k < 3; ++k) {
      const double v[3] = {cx + off(rng), cy + off(rng), cz + off(rng)};
      for (int a = 0; a < 3; ++a) {
        m.tri.push_back(v[a]);
        lo[a] = std::min(lo[a], v[a]);
        hi[a] = std::max(hi[a], v[a]);
      }
    }
    m.lo.insert(m.lo.end(), lo, lo + 3);
    m.hi.insert(m.hi.end(), hi, hi + 3);
  }
  return m;
}

}  // namespace kx::testing
