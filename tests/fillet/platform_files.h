// Exchange files of analytic platform surfaces for the platform tests: nets written from their closed
// forms (circular arcs as rational quadratics), independent of the examples' generator.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "nurbs/surface_record.h"
#include "tests/cycle/scratch_files.h"
#include "tests/facetconv/facet_test_support.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx::test {

inline constexpr double kDeg = 3.14159265358979323846 / 180.0;

// A surface of revolution about z: an arc from angle a0 to a1 (degrees, a1 - a0 < 180, one rational
// quadratic span) swept along a straight generator from (r0, z0) to (r1, z1). Circles run along u
// unless swapped.
inline SurfaceRecordNet revolvedLine(double r0, double z0, double r1, double z1, double a0, double a1,
                                     bool swapped = false) {
  const double half = (a1 - a0) / 2.0 * kDeg, mid = (a0 + a1) / 2.0 * kDeg;
  const double w[3] = {1.0, std::cos(half), 1.0};
  const double ang[3] = {a0 * kDeg, mid, a1 * kDeg};
  const double rs[3] = {1.0, 1.0 / std::cos(half), 1.0};  // the middle point is the tangents' corner
  SurfaceRecordNet n = swapped ? makeNet(2, 3, 2, 3, 1.0) : makeNet(3, 2, 3, 2, 1.0);
  makeRational(n);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 2; ++j) {
      const double r = (j == 0 ? r0 : r1) * rs[k], z = j == 0 ? z0 : z1;
      const int row = swapped ? j : k, col = swapped ? k : j;
      setPoint(n, row, col, r * std::cos(ang[k]), r * std::sin(ang[k]), z);
      n.weights[static_cast<std::size_t>(row * n.countV + col)] = w[k];
    }
  return n;
}

// The sample hub: radius 100 about z over +-40 degrees about +x, z from -60 to 60.
inline SurfaceRecordNet sampleHub() { return revolvedLine(100, -60, 100, 60, -40, 40); }

// The same net with every point mapped (x, y, z) -> f.
template <class F>
SurfaceRecordNet mapped(SurfaceRecordNet n, F f) {
  for (int i = 0; i < n.countU; ++i)
    for (int j = 0; j < n.countV; ++j) {
      double* p = n.point(i, j);
      f(p);
    }
  return n;
}

// Bilinear patch: row 0 from c00 to c01, row 1 from c10 to c11 (the rulings run along u).
inline SurfaceRecordNet patch(const std::vector<double>& c00, const std::vector<double>& c01,
                              const std::vector<double>& c10, const std::vector<double>& c11) {
  return makeBilinear(
      1.0, {{c00[0], c00[1], c00[2]}, {c10[0], c10[1], c10[2]}, {c01[0], c01[1], c01[2]}, {c11[0], c11[1], c11[2]}});
}

// Two boundaries of four Bezier points each joined by straight rulings (boundary[0] at u = 0 as order 0 writes
// it), in the order picked: bit 0 swaps u and v, bit 1 runs the boundaries the other way, bit 2 writes the second
// boundary first.
inline SurfaceRecordNet ruledNet(const double (&boundary)[2][4][3], int order) {
  const bool swapped = (order & 1) != 0, upward = (order & 2) != 0, bFirst = (order & 4) != 0;
  SurfaceRecordNet n = swapped ? makeNet(4, 2, 4, 2, 1.0) : makeNet(2, 4, 2, 4, 1.0);
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < 4; ++k) {
      const double* q = boundary[bFirst ? 1 - side : side][upward ? 3 - k : k];
      setPoint(n, swapped ? k : side, swapped ? side : k, q[0], q[1], q[2]);
    }
  return n;
}

// A ruled hub near x = 104 that spans z = 60 .. -60: straight rulings across y from boundary A (y = -50) to B
// (y = 50), each boundary a cubic along z bowed toward -x (four points on no circle: neither direction of the
// net passes for a circle, and only one is straight). The order picks how the file writes it, as ruledNet.
inline SurfaceRecordNet spanningRuledHub(int order) {
  static constexpr double kBoundary[2][4][3] = {{{104, -50, 60}, {100, -50, 20}, {101, -50, -20}, {104, -50, -60}},
                                                {{108, 50, 60}, {104, 50, 20}, {104, 50, -20}, {106, 50, -60}}};
  return ruledNet(kBoundary, order);
}

// A twisted ruled hub: x = 98 + 0.2 z at y = -85 and x = 96 + 0.3 z + 0.0015 z^2 at y = 85, z from 60 down to -60,
// each boundary the exact cubic Bezier of its polynomial (the quadratic's points degree-elevated).
inline SurfaceRecordNet twistedRuledHub(int order) {
  // Quadratic Bezier points over z = 60 .. -60 of c0 + c1 z + c2 z^2: the ends and the tangents' corner at z = 0.
  const auto cubic = [](double c0, double c1, double c2, double y, double(&out)[4][3]) {
    const double p0 = c0 + 60.0 * c1 + 3600.0 * c2, p2 = c0 - 60.0 * c1 + 3600.0 * c2, p1 = c0 - 3600.0 * c2;
    const double x[4] = {p0, (p0 + 2.0 * p1) / 3.0, (2.0 * p1 + p2) / 3.0, p2};
    for (int k = 0; k < 4; ++k) {
      out[k][0] = x[k];
      out[k][1] = y;
      out[k][2] = 60.0 - 40.0 * k;
    }
  };
  double boundary[2][4][3];
  cubic(98.0, 0.2, 0.0, -85.0, boundary[0]);
  cubic(96.0, 0.3, 0.0015, 85.0, boundary[1]);
  return ruledNet(boundary, order);
}

// A biquadratic bump: curved both ways, neither ruled, planar nor revolved.
inline SurfaceRecordNet bump() {
  SurfaceRecordNet n = makeNet(3, 3, 3, 3, 1.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) setPoint(n, i, j, 10.0 * i, 10.0 * j, (i == 1 && j == 1) ? 8.0 : 0.0);
  return n;
}

// An exchange file of the nets, in order, in a scratch folder that lives as long as the object.
struct SurfaceFile {
  testing::ScratchDir dir;
  std::string path;
  explicit SurfaceFile(const std::vector<SurfaceRecordNet>& nets) {
    std::string text = testing::kExchangeHeader;
    for (const SurfaceRecordNet& n : nets) text += testing::surfaceObject(n);
    path = dir.write("platform.tqd", text);
  }
};

}  // namespace kx::test
