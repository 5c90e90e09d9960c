// Small faceted models for the lift and refinement tests: triangles or quads given as corner lists,
// boxed and (by default) sorted by top z as the loaders leave them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/facet_order.h"
#include "geom/alloc_hook.h"
#include "geom/containers.h"

namespace kx::testing {

using V3 = std::array<double, 3>;
using Tri = std::array<V3, 3>;
using Quad = std::array<V3, 4>;

inline CutterGeometry cutterOf(std::int16_t kind, double radius, double corner) {
  CutterGeometry c;
  c.kind = kind;
  c.radius = radius;
  c.cornerRadius = corner;
  return c;
}

inline CutterGeometry ballOf(double radius) { return cutterOf(kCutterBall, radius, radius); }

// Owns its facets and cutter. `sorted` false keeps the given order (boxes are still made), so that a
// test can address facets by their position.
struct TestModel {
  FacetModel m;
  CutterGeometry cutter;

  TestModel(const std::vector<Tri>& tris, const CutterGeometry& c, bool sorted = true) : cutter(c) {
    facetModelInit(&m, kFacetModelTriangles);
    m.cutter = &cutter;
    m.mesh = triangleMeshCreate(static_cast<int>(tris.size()) + 2);
    for (const Tri& t : tris) {
      double d[9];
      for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) d[3 * v + k] = t[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)];
      triangleMeshAppend(m.mesh, d);
    }
    finish(sorted);
  }

  TestModel(const std::vector<Quad>& quads, const CutterGeometry& c, bool sorted = true) : cutter(c) {
    facetModelInit(&m, kFacetModelQuads);
    m.cutter = &cutter;
    m.quadCount = static_cast<std::int32_t>(quads.size());
    m.quads = tryAllocArrayZeroed<QuadFacet>(quads.size() + 1).release();
    for (std::size_t i = 0; i < quads.size(); ++i)
      for (int k = 0; k < 4; ++k) quadFacetSetCorner(m.quads[i], k, quads[i][static_cast<std::size_t>(k)].data());
    finish(sorted);
  }

  TestModel(const TestModel&) = delete;
  TestModel& operator=(const TestModel&) = delete;
  ~TestModel() { facetModelFreeData(&m); }

  std::int32_t count() const { return m.kind == kFacetModelTriangles ? m.mesh->count : m.quadCount; }

 private:
  void finish(bool sorted) {
    if (sorted) {
      facetModelPrepare(&m);
      return;
    }
    const std::size_t n = static_cast<std::size_t>(count());
    m.facetMin = tryAllocArray<double>(3 * n + 3).release();
    m.facetMax = tryAllocArray<double>(3 * n + 3).release();
    if (m.kind == kFacetModelTriangles)
      triangleBoxes(m.mesh->items.get(), count(), m.facetMin, m.facetMax);
    else
      quadFacetBoxes(m.quads, count(), m.facetMin, m.facetMax);
  }
};

// A sub-model element searching the facets of a test model with its cutter (role 0).
inline FacetSubModel subModelOf(const TestModel& tm) {
  FacetSubModel element;
  element.quads = tm.m.quads;
  element.quadCount = tm.m.quadCount;
  element.facetMin = tm.m.facetMin;
  element.facetMax = tm.m.facetMax;
  for (int k = 0; k < 3; ++k) element.boxMax[k] = tm.m.boxMax[k];
  element.cutter = tm.cutter;
  return element;
}

// A level square of half-width w at height z as two triangles or one quad.
inline std::vector<Tri> levelSquareTris(double z, double w = 50.0) {
  return {Tri{V3{-w, -w, z}, V3{w, -w, z}, V3{w, w, z}}, Tri{V3{-w, -w, z}, V3{w, w, z}, V3{-w, w, z}}};
}
inline std::vector<Quad> levelSquareQuad(double z, double w = 50.0) {
  return {Quad{V3{-w, -w, z}, V3{w, -w, z}, V3{w, w, z}, V3{-w, w, z}}};
}

// A blade-like height field: a wavy surface over [0, size] squared on an n x n grid, as triangles.
inline std::vector<Tri> wavyField(int n, double size, double amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  const double h = size / n;
  std::vector<double> z(static_cast<std::size_t>((n + 1) * (n + 1)));
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j)
      z[static_cast<std::size_t>(i * (n + 1) + j)] =
          amplitude * (std::sin(0.7 * i * h) * std::cos(0.45 * j * h) + jitter(rng));
  auto at = [&](int i, int j) { return V3{i * h, j * h, z[static_cast<std::size_t>(i * (n + 1) + j)]}; };
  std::vector<Tri> out;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      out.push_back(Tri{at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      out.push_back(Tri{at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return out;
}

}  // namespace kx::testing
