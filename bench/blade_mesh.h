// A generated blade-like triangle model for the lift benchmarks: hub-like waves over 100 x 100 mm
// with a steep blade ridge along x = 50, sorted and boxed as the loaders leave a model.
#pragma once

#include <cmath>

#include "collision/facet_loader.h"
#include "collision/facet_model.h"

namespace kx::bench {

inline double bladeSurface(double x, double y) {
  const double u = (x - 50.0) / 3.0;
  return 12.0 * std::exp(-u * u) + 1.5 * std::sin(0.21 * x) * std::cos(0.17 * y);
}

struct BladeMesh {
  FacetModel model;
  CutterGeometry cutter;
  explicit BladeMesh(int triangles) {
    constexpr double kSize = 100.0;
    facetModelInit(&model, kFacetModelTriangles);
    model.cutter = &cutter;
    const int n = static_cast<int>(std::lround(std::sqrt(triangles / 2.0)));
    model.mesh = triangleMeshCreate(2 * n * n);
    const double h = kSize / n;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double x0 = i * h, y0 = j * h, x1 = x0 + h, y1 = y0 + h;
        const double a[3] = {x0, y0, bladeSurface(x0, y0)}, b[3] = {x1, y0, bladeSurface(x1, y0)},
                     c[3] = {x1, y1, bladeSurface(x1, y1)}, d[3] = {x0, y1, bladeSurface(x0, y1)};
        const double t1[9] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
        const double t2[9] = {a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]};
        triangleMeshAppend(model.mesh, t1);
        triangleMeshAppend(model.mesh, t2);
      }
    facetModelPrepare(&model);
  }
  BladeMesh(const BladeMesh&) = delete;
  BladeMesh& operator=(const BladeMesh&) = delete;
  ~BladeMesh() { facetModelFreeData(&model); }
};

}  // namespace kx::bench
