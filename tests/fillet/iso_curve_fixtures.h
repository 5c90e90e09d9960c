// Fixtures of the level tracing tests: triangle blades (a box, the sample job's blade), platforms built
// directly (a cylinder about z, a plane x = const between two boundary lines), the exact distance from a
// point to a triangle, and a bitwise comparison of traced lists.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/radial_grid.h"
#include "examples/generator/sector_job.h"
#include "fillet/platform_surface.h"
#include "geom/containers.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"

namespace kx::iso_test {

using Tri = std::array<double, 9>;
using P3 = std::array<double, 3>;

// A triangle model with a ball cutter, sorted and boxed as loaded; owns its facets.
struct Blade {
  FacetModel model;
  CutterGeometry cutter;
  std::vector<Tri> tris;
  Blade(const std::vector<Tri>& t, double R, double clearance = 0.008, double maxStep = 1.0) : tris(t) {
    facetModelInit(&model, kFacetModelTriangles);
    cutter.kind = kCutterBall;
    cutter.radius = cutter.cornerRadius = R;
    model.cutter = &cutter;
    model.clearance = clearance;
    model.mesh = triangleMeshCreate(static_cast<int>(t.size()) + 2);
    for (const Tri& x : t) triangleMeshAppend(model.mesh, x.data());
    facetModelPrepare(&model);
    model.maxStep = maxStep;
  }
  Blade(const Blade&) = delete;
  Blade& operator=(const Blade&) = delete;
  ~Blade() { facetModelFreeData(&model); }

  // A radial grid of the facets about the z axis, margin the ball's radius.
  RadialBucketGridPtr grid(int columns = 50, int rows = 50) const {
    RadialBucketGridPtr g(radialBucketGridCreate(columns, rows, 100));
    const double axis[3] = {0.0, 0.0, 0.0};
    radialBucketGridFill(g.get(), axis, model.mesh, cutter.radius);
    return g;
  }
};

// The box lo..hi as twelve triangles.
inline std::vector<Tri> boxTriangles(const P3& lo, const P3& hi) {
  auto c = [&](int i) { return P3{(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]}; };
  const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  std::vector<Tri> out;
  for (const auto& f : faces)
    for (const auto& t : {std::array<int, 3>{f[0], f[1], f[2]}, std::array<int, 3>{f[0], f[2], f[3]}}) {
      Tri x;
      for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) x[static_cast<std::size_t>(3 * v + k)] = c(t[static_cast<std::size_t>(v)])[k];
      out.push_back(x);
    }
  return out;
}

// The box blade of the analytic tests: along +x from inside the hub, 10 thick in y, 80 long in z.
inline constexpr P3 kBoxLo{95.0, -5.0, -40.0};
inline constexpr P3 kBoxHi{160.0, 5.0, 40.0};

// The nearest point of the box to p.
inline P3 boxClosest(const double* p) {
  return {std::clamp(p[0], kBoxLo[0], kBoxHi[0]), std::clamp(p[1], kBoxLo[1], kBoxHi[1]),
          std::clamp(p[2], kBoxLo[2], kBoxHi[2])};
}

// The sample job's blade, each sheet triangulated on an n x n grid of its knot range.
inline std::vector<Tri> sampleBladeTriangles(int n) {
  return sector_job::sheetGridTriangles(sector_job::bladeSheets(), n);
}

// A rotational platform about the local z axis whose meridian runs through the (r, z) points.
inline PlatformPtr cylinderPlatform(const std::vector<std::array<double, 2>>& rz) {
  PlatformPtr p(platformCreate());
  p->kind = 1;
  p->meridian.reset(new MeridianPolyline);
  p->meridian->allocate(static_cast<int>(rz.size()));
  for (const auto& q : rz) {
    p->meridian->point(p->meridian->count)[0] = q[0];
    p->meridian->point(p->meridian->count)[1] = q[1];
    ++p->meridian->count;
  }
  p->meridian->updateParams();
  return p;
}

// A planar platform x = x0 between the boundary lines y = -w (A) and y = +w (B), both from z = zTop
// down to zBottom.
inline PlatformPtr planePlatform(double x0, double w, double zTop, double zBottom) {
  PlatformPtr p(platformCreate());
  p->kind = 2;
  const double a[6] = {x0, -w, zTop, x0, -w, zBottom}, b[6] = {x0, w, zTop, x0, w, zBottom};
  p->boundaryA.reset(polylineFromPoints(a, 2));
  p->boundaryB.reset(polylineFromPoints(b, 2));
  return p;
}

inline PathListPtr newList() { return PathListPtr(pathListCreate(100, true)); }

// Two lists equal to the bit.
inline void expectSameList(const PathPointList& a, const PathPointList& b, const std::string& what) {
  ASSERT_EQ(a.count, b.count) << what;
  for (int i = 0; i < a.count; ++i) {
    EXPECT_EQ(std::memcmp(a.point(i), b.point(i), sizeof(double) * 3), 0) << what << " point " << i;
    EXPECT_EQ(std::memcmp(a.axis(i), b.axis(i), sizeof(double) * 3), 0) << what << " axis " << i;
    EXPECT_EQ(std::memcmp(&a.params[i], &b.params[i], sizeof(double)), 0) << what << " param " << i;
    EXPECT_EQ(a.attrs[i].kind, b.attrs[i].kind) << what << " kind " << i;
    EXPECT_EQ(a.attrs[i].code, b.attrs[i].code) << what << " code " << i;
    EXPECT_EQ(a.flags[i], b.flags[i]) << what << " flag " << i;
  }
}

// The nearest point of the triangle to p (regions of the vertices, edges and face in turn).
inline P3 triangleClosest(const double* p, const Tri& t) {
  const double* a = &t[0];
  const double* b = &t[3];
  const double* c = &t[6];
  double ab[3], ac[3], ap[3];
  vec3Sub(b, a, ab);
  vec3Sub(c, a, ac);
  vec3Sub(p, a, ap);
  auto mix = [&](double v, double w) {
    return P3{a[0] + v * ab[0] + w * ac[0], a[1] + v * ab[1] + w * ac[1], a[2] + v * ab[2] + w * ac[2]};
  };
  const double d1 = vec3Dot(ab, ap), d2 = vec3Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return mix(0, 0);
  double bp[3];
  vec3Sub(p, b, bp);
  const double d3 = vec3Dot(ab, bp), d4 = vec3Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return mix(1, 0);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return mix(d1 / (d1 - d3), 0);
  double cp[3];
  vec3Sub(p, c, cp);
  const double d5 = vec3Dot(ab, cp), d6 = vec3Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return mix(0, 1);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return mix(0, d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return P3{b[0] + w * (c[0] - b[0]), b[1] + w * (c[1] - b[1]), b[2] + w * (c[2] - b[2])};
  }
  const double den = 1.0 / (va + vb + vc);
  return mix(vb * den, vc * den);
}

// The smallest distance from p to the triangles.
inline double meshDistance(const double* p, const std::vector<Tri>& tris) {
  double best = 1e300;
  for (const Tri& t : tris) {
    const P3 q = triangleClosest(p, t);
    best = std::min(best, vec3Distance(p, q.data()));
  }
  return best;
}

}  // namespace kx::iso_test
