// Surfaces and helpers of the closest-point and vertex-projection tests: counting and failing
// NURBS surfaces, a planar grid, trims from polygons, a dense-sampling reference and a grid of
// surface elements.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "geom/box.h"
#include "geom/vec3.h"
#include "model/nurbs_surface.h"
#include "model/spatial_grid.h"
#include "model/surface_element.h"
#include "tests/model/surface_from_record.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx::test {

// Counts its evaluations (snapshots of the request's cache included).
class CountingNurbs : public kx_SD3_nrb {
 public:
  int evaluate(EvalRequest& request) override {
    ++calls;
    return kx_SD3_nrb::evaluate(request);
  }
  int calls = 0;
};

// Counts its evaluations (from any thread) and fails every one after the first failAfter
// (negative: never).
class FailingNurbs : public kx_SD3_nrb {
 public:
  int evaluate(EvalRequest& request) override {
    const int n = ++calls;
    if (failAfter >= 0 && n > failAfter) return -2;
    return kx_SD3_nrb::evaluate(request);
  }
  std::atomic<int> failAfter{-1};
  std::atomic<int> calls{0};
};

// The plane z = 0 as a bilinear n x n grid: x = step u, y = step v.
template <class Surface = kx_SD3_nrb>
std::unique_ptr<Surface> planeGrid(int n, double step) {
  SurfaceRecordNet net = makeNet(2, 2, n + 1, n + 1, 1.0);
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) setPoint(net, i, j, step * i, step * j, 0.0);
  return surfaceFromRecord<Surface>(net);
}

// Attaches the region of the polygons (x, y pairs in span parameters; even-odd).
inline void trimWith(kx_S_D3& s, const std::vector<std::vector<double>>& loops) {
  std::vector<const double*> points;
  std::vector<int> counts;
  for (const auto& l : loops) {
    points.push_back(l.data());
    counts.push_back(static_cast<int>(l.size() / 2));
  }
  int status = 0;
  auto region = trimRegionFromPolygons(points.data(), counts.data(), static_cast<int>(loops.size()), &status);
  ASSERT_NE(region, nullptr);
  s.attachTrimRegion(region.release());
}

// Squared distance from p to the (untrimmed) surface: a dense sampling, its best few samples
// refined by a shrinking pattern search.
inline double densestDistSq(kx_S_D3& s, const double* p, int perSpan = 24) {
  EvalRequest r;
  auto dist = [&](double u, double v) {
    const double uv[2] = {std::clamp(u, 0.0, double(s.spansU)), std::clamp(v, 0.0, double(s.spansV))};
    s.evaluateAt(r, kEvalPoint, 0, uv);
    return pointDistSq3(p, r.result(1, 3));
  };
  const int nu = s.spansU * perSpan, nv = s.spansV * perSpan;
  std::vector<std::pair<double, std::pair<double, double>>> samples;
  for (int a = 0; a <= nu; ++a)
    for (int b = 0; b <= nv; ++b) {
      const double u = double(a) / perSpan, v = double(b) / perSpan;
      samples.push_back({dist(u, v), {u, v}});
    }
  std::partial_sort(samples.begin(), samples.begin() + 6, samples.end());
  double best = samples.front().first;
  for (int k = 0; k < 6; ++k) {
    double u = samples[static_cast<std::size_t>(k)].second.first,
           v = samples[static_cast<std::size_t>(k)].second.second;
    double d = samples[static_cast<std::size_t>(k)].first;
    for (double h = 1.0 / perSpan; h > 1e-10;) {
      bool moved = false;
      for (const auto& step : {std::pair{h, 0.0}, {-h, 0.0}, {0.0, h}, {0.0, -h}, {h, h}, {-h, -h}, {h, -h}, {-h, h}}) {
        const double uu = std::clamp(u + step.first, 0.0, double(s.spansU));
        const double vv = std::clamp(v + step.second, 0.0, double(s.spansV));
        const double dd = dist(uu, vv);
        if (dd < d) {
          d = dd, u = uu, v = vv;
          moved = true;
        }
      }
      if (!moved) h *= 0.5;
    }
    best = std::min(best, d);
  }
  return best;
}

// The surface's elements in a grid, each under its box grown by margin.
struct ElementGrid {
  std::unique_ptr<kxGeoTabReg_3D> grid;
};

inline ElementGrid elementGrid(kx_S_D3& s, double margin) {
  ElementGrid out;
  double box[6];
  std::int32_t count = 0;
  SurfaceElement* list = s.elementList(box, &count);
  if (!list) return out;
  boxInflate(box, box + 3, 3, margin);
  out.grid = std::make_unique<kxGeoTabReg_3D>(10, box);
  out.grid->setOwnedData(list, [](void* l) { surfaceElementListFree(static_cast<SurfaceElement*>(l)); });
  for (SurfaceElement* e = list; e; e = e->next) {
    double b[6];
    std::copy(e->box, e->box + 6, b);
    boxInflate(b, b + 3, 3, margin);
    EXPECT_EQ(out.grid->insertBox(b, nullptr, e), 0);
  }
  return out;
}

}  // namespace kx::test
