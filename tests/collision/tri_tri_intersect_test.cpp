/*
 * Checks triTriIntersect, which gives 1 when two triangles of nine doubles each meet and 0
 * otherwise. A table of hand-made pairs runs in both argument orders, covering shared vertices and
 * edges, coplanar overlap, gaps of 1e-6, and points or segments passed as triangles. Random pairs
 * are then compared with an independent test of edges crossing triangles, and pairs whose crossing
 * parameters lie too near a limit to decide are skipped.
 */
#include "collision/tri_tri_intersect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

struct Pair {
  std::string name;
  std::vector<double> p, q;
  int touch;
};

void PrintTo(const Pair& c, std::ostream* os) { *os << c.name; }

class TriTriTable : public ::testing::TestWithParam<Pair> {};

TEST_P(TriTriTable, ContactAsExpectedInBothOrders) {
  const Pair& c = GetParam();
  // The answer must not depend on which triangle comes first.
  EXPECT_EQ(triTriIntersect(c.p.data(), c.q.data()), c.touch);
  EXPECT_EQ(triTriIntersect(c.q.data(), c.p.data()), c.touch);
}

// The unit right triangle in the plane z = 0, with corners at the origin, (1,0,0) and (0,1,0).
const std::vector<double> kBase = {0, 0, 0, 1, 0, 0, 0, 1, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, TriTriTable,
    ::testing::Values(Pair{"shared_vertex", kBase, {0, 0, 0, -1, 0, 0.5, 0, -1, 0.3}, 1},
                      Pair{"shared_edge", kBase, {0, 0, 0, 1, 0, 0, 0.3, -1, 0.5}, 1},
                      Pair{"parallel_planes_a_micron_apart", kBase, {0, 0, 1e-6, 1, 0, 1e-6, 0, 1, 1e-6}, 0},
                      Pair{"coplanar_a_micron_apart_along_x", kBase, {1 + 1e-6, 0, 0, 2, 0, 0, 2, 1, 0}, 0},
                      Pair{"coplanar_overlapping", kBase, {0.2, 0.2, 0, 1.2, 0.2, 0, 0.2, 1.2, 0}, 1},
                      Pair{"coplanar_contained", kBase, {0.1, 0.1, 0, 0.3, 0.1, 0, 0.1, 0.3, 0}, 1},
                      Pair{"piercing", kBase, {0.2, 0.2, -1, 0.3, 0.2, 1, 0.2, 0.4, 1}, 1},
                      Pair{"vertex_on_face", kBase, {0.2, 0.2, 0, 0.5, 0.2, 1, 0.2, 0.5, 1}, 1},
                      Pair{"above_the_face", kBase, {0.2, 0.2, 0.01, 0.5, 0.2, 1, 0.2, 0.5, 1}, 0},
                      Pair{"point_inside_a_triangle", kBase, {0.2, 0.2, 0, 0.2, 0.2, 0, 0.2, 0.2, 0}, 0},
                      Pair{"point_on_a_vertex", kBase, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
                      Pair{"crossing_segments", {0, 0, 0, 1, 0, 0, 1, 0, 0}, {0.5, -1, 0, 0.5, 1, 0, 0.5, 1, 0}, 0},
                      Pair{"segment_piercing_a_triangle", kBase, {0.2, 0.2, -1, 0.2, 0.2, 1, 0.2, 0.2, 1}, 1},
                      Pair{"segment_beside_a_triangle", kBase, {2, 0.2, -1, 2, 0.2, 1, 2, 0.2, 1}, 0}),
    [](const ::testing::TestParamInfo<Pair>& p) { return p.param.name; });

// Independent test: an edge of one triangle crossing the other (Moller-Trumbore), with the
// smallest distance of any crossing parameter to its limits, so near-touching pairs can be skipped.
bool edgeCrosses(const double* a, const double* b, const double* t, double* margin) {
  double e1[3], e2[3], d[3], s[3], h[3], q[3];
  for (int i = 0; i < 3; ++i) {
    e1[i] = t[3 + i] - t[i];
    e2[i] = t[6 + i] - t[i];
    d[i] = b[i] - a[i];
    s[i] = a[i] - t[i];
  }
  auto cross = [](const double* x, const double* y, double* o) {
    o[0] = x[1] * y[2] - x[2] * y[1];
    o[1] = x[2] * y[0] - x[0] * y[2];
    o[2] = x[0] * y[1] - x[1] * y[0];
  };
  auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  cross(d, e2, h);
  // An edge nearly parallel to the triangle's plane counts as no crossing and leaves margin
  // untouched.
  const double det = dot(e1, h);
  if (std::fabs(det) < 1e-12) return false;
  // u and v are the hit point's barycentric coordinates in t, and w is its position along a to b;
  // a crossing needs all three, and 1 - u - v, in range.
  const double u = dot(s, h) / det;
  cross(s, e1, q);
  const double v = dot(d, q) / det;
  const double w = dot(e2, q) / det;
  *margin = std::min({*margin, std::fabs(u), std::fabs(v), std::fabs(1 - u - v), std::fabs(w), std::fabs(1 - w)});
  return u >= 0 && v >= 0 && u + v <= 1 && w >= 0 && w <= 1;
}

TEST(TriTriIntersect, RandomPairsAgreeWithEdgeCrossings) {
  const unsigned seed = 1234;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coord(0.0, 1.0);
  int touching = 0, checked = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    double p[9], q[9];
    for (double& x : p) x = coord(rng);
    for (double& x : q) x = coord(rng);
    double margin = 1.0;
    bool expect = false;
    // For triangles not in one plane, an intersection segment ends where an edge of one triangle
    // crosses the other, so six edge tests give the expected answer.
    for (int e = 0; e < 3; ++e) {
      expect |= edgeCrosses(p + 3 * e, p + 3 * ((e + 1) % 3), q, &margin);
      expect |= edgeCrosses(q + 3 * e, q + 3 * ((e + 1) % 3), p, &margin);
    }
    // Skips pairs where some parameter lies within 1e-6 of a limit, since rounding could decide
    // either way there.
    if (margin < 1e-6) continue;
    ++checked;
    touching += expect;
    EXPECT_EQ(triTriIntersect(p, q), expect ? 1 : 0) << "seed " << seed << " trial " << trial;
  }
  // At least 15000 of the 20000 trials must be decided, with more than 1000 each of touching and
  // apart.
  EXPECT_GT(checked, 15000);
  EXPECT_GT(touching, 1000);
  EXPECT_LT(touching, checked - 1000);
}

}  // namespace
}  // namespace kx
