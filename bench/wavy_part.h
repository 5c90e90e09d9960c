// A wavy height field over 200 x 200 around the origin (heights within 2 of z = 0), prepared as the loaders
// leave a model, kept for the life of the benchmark program: one of 100,000 triangles or fewer, one larger.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>

#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "geom/containers.h"

namespace kx::bench {

inline double wavyHeight(double x, double y) { return 2.0 * std::sin(0.05 * x) * std::cos(0.04 * y); }

// About n triangles over 200 x 200 about the origin, heights from z (the wavy field unless given).
struct Part {
  FacetModel m;
  CutterGeometry cutter;
  explicit Part(int n, double (*z)(double, double) = wavyHeight) {
    facetModelInit(&m, kFacetModelTriangles);
    cutter.kind = kCutterBall;
    cutter.radius = cutter.cornerRadius = 3.0;
    m.cutter = &cutter;
    const int g = std::max(1, static_cast<int>(std::sqrt(n / 2.0)));
    const double h = 200.0 / g;
    m.mesh = triangleMeshCreate(2 * g * g + 2);
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < g; ++j) {
        const double x0 = -100.0 + i * h, y0 = -100.0 + j * h, x1 = x0 + h, y1 = y0 + h;
        const double a[9] = {x0, y0, z(x0, y0), x1, y0, z(x1, y0), x1, y1, z(x1, y1)};
        const double b[9] = {x0, y0, z(x0, y0), x1, y1, z(x1, y1), x0, y1, z(x0, y1)};
        triangleMeshAppend(m.mesh, a);
        triangleMeshAppend(m.mesh, b);
      }
    facetModelPrepare(&m);
  }
  ~Part() { facetModelFreeData(&m); }
};

inline Part& partOf(int n) {
  static std::unique_ptr<Part> small, large;
  std::unique_ptr<Part>& slot = n <= 100000 ? small : large;
  if (!slot) slot = std::make_unique<Part>(n);
  return *slot;
}

}  // namespace kx::bench
