// Closed fillet loops round a box blade, known in closed form: at level j a stadium at height z = j
// whose straight sides lie at y = -+(3 + 0.5 z), x from -6 to 6, with half circles about (+-6, 0)
// between them; and the four boundary curves that cross every level on those sides at x = -+5.75, each a
// straight line through the levels (a side of every level lies on one plane, its normal known).
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "fillet/boundary_quad.h"
#include "geom/curve_list.h"
#include "geom/polyline3d.h"
#include "tests/fillet/loop_fixtures.h"

namespace kx::testing {

inline constexpr double kBoxHalf = 6.0;
inline constexpr double kBoundaryX = 5.75;  // between the side points at steps of 0.5

inline double boxLevelRadius(double z) { return 3.0 + 0.5 * z; }

// The stadium of level z: sides sampled at step, the right half circle at rightStep, the rest at step;
// the start turned by shift points (0: at (-6, -r)).
inline std::vector<Pt> boxLevelPoints(double z, double step = 0.5, double rightStep = 0.5, int shift = 0) {
  return stadiumPoints(boxLevelRadius(z), kBoxHalf, step, rightStep, shift, z);
}

// A tool axis leaning outward from the blade, unit.
inline Pt outwardAxis(const Pt& p) {
  const double len = std::hypot(p[1], 0.5);
  return {0.0, p[1] / len, 0.5 / len};
}

// Boundary k along the loops' way round: 0 at the start of the first side (x = -5.75, y < 0), 1 at its
// end, 2 and 3 at the start and end of the second side (y > 0); from z = -1 to z = top.
inline PolylinePtr boxBoundary(int k, double top) {
  const double x = (k == 0 || k == 3) ? -kBoundaryX : kBoundaryX;
  const double s = k < 2 ? -1.0 : 1.0;
  std::vector<double> flat;
  for (const double z : {-1.0, top}) {
    flat.push_back(x);
    flat.push_back(s * boxLevelRadius(z));
    flat.push_back(z);
  }
  return PolylinePtr(polylineFromPoints(flat.data(), 2));
}

inline void boxQuad(BoundaryQuad& quad, double top) {
  for (int k = 0; k < 4; ++k) quad.curves[k] = boxBoundary(k, top);
  quad.flag = 1;
}

// The same curves as a list, in the order given.
inline PolylineListPtr boxBoundaryList(double top, const std::array<int, 4>& order = {0, 1, 2, 3}) {
  PolylineListPtr list;
  PolylineNode* last = nullptr;
  for (const int k : order) {
    auto* node = new PolylineNode;
    node->polyline = boxBoundary(k, top);
    if (last) {
      last->next = node;
    } else {
      list.reset(node);
    }
    last = node;
  }
  return list;
}

// One loop per level z = 0 .. n - 1, outward axes, each entry's value its level.
inline CurveListPtr boxLoops(int n, double step = 0.5, int shift = 0) {
  CurveListPtr loops(curveListCreate(n));
  for (int j = 0; j < n; ++j) {
    PathListPtr loop = closedLoop(boxLevelPoints(j, step, step, shift), outwardAxis);
    curveListInsertCopy(loops.get(), loop.get(), j, static_cast<double>(j), 100 + j);
  }
  return loops;
}

}  // namespace kx::testing
