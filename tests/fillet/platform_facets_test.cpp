#include "fillet/platform_facets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "collision/facet_grid.h"
#include "collision/facet_model.h"
#include "collision/facet_order.h"
#include "fillet/meridian.h"
#include "fillet/platform_surface.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "tests/collision/lift_test_models.h"
#include "tests/fillet/contact_fixtures.h"

namespace kx {
namespace {

using testing::ballOf;
using testing::TestModel;

// A record with a ball and the facet tolerance h; no facets.
struct Settings {
  FacetModel m;
  CutterGeometry cutter = ballOf(4.0);
  explicit Settings(double h) {
    facetModelInit(&m, kFacetModelQuads);
    m.cutter = &cutter;
    m.clearance = h;
  }
};

MeridianPtr meridianOf(const std::vector<std::array<double, 2>>& points) {
  MeridianPtr m(new MeridianPolyline);
  m->allocate(static_cast<int>(points.size()));
  for (const auto& p : points) m->points[static_cast<std::size_t>(m->count++)] = p;
  m->updateParams();
  return m;
}

const double* vertex(const FacetModel* f, int i, int v) {
  return f->mesh->items[static_cast<std::size_t>(i)].data() + 3 * v;
}

// Facets in non-increasing order of their top z, each inside its own box, the boxes inside the model's.
void expectSortedAndBoxed(const FacetModel* f) {
  for (int i = 0; i < f->mesh->count; ++i) {
    if (i > 0) {
      EXPECT_GE(triangleTopZ(vertex(f, i - 1, 0)), triangleTopZ(vertex(f, i, 0))) << i;
    }
    for (int v = 0; v < 3; ++v)
      for (int k = 0; k < 3; ++k) {
        const double x = vertex(f, i, v)[k];
        EXPECT_LE(f->facetMin[3 * i + k], x);
        EXPECT_GE(f->facetMax[3 * i + k], x);
        EXPECT_LE(f->boxMin[k], x);
        EXPECT_GE(f->boxMax[k], x);
      }
  }
}

// The angle of a chord whose middle lies h inside the circle of radius r; 2 pi when no chord does.
double sagittaAngle(double r, double h) { return r > h / 2 ? 2.0 * std::acos(1.0 - h / r) : kTwoPi; }

// Each ring of a revolved meridian: every vertex on the circle of its meridian point, the fewest steps of
// the chord angle at the smaller radius that close the circle, sorted, boxed; the model's own record.
TEST(PlatformFacets, RevolvedMeridianRings) {
  const struct Case {
    const char* name;
    std::vector<std::array<double, 2>> meridian;  // (radius, height), from the higher end
    double h;
  } cases[] = {
      {"cylinder r 100", {{100.0, 10.0}, {100.0, -10.0}}, 0.008},
      {"cylinder r 5, coarse", {{5.0, 3.0}, {5.0, 1.0}}, 0.5},
      {"cone and step", {{30.0, 8.0}, {40.0, 2.0}, {40.0, -2.0}, {20.0, -4.0}}, 0.05},
      {"radius at most h / 2: two full turns", {{0.003, 1.0}, {0.003, -1.0}}, 0.008},
      {"radius 0: two full turns", {{0.0, 1.0}, {0.0, -1.0}}, 0.008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s(c.h);
    MeridianPtr m = meridianOf(c.meridian);
    FacetModel* f = meridianRevolveFacets(&s.m, m.get(), 0.0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, kFacetModelTriangles);
    EXPECT_NE(f->cutter, s.m.cutter);
    EXPECT_EQ(f->grid, nullptr);
    int expected = 0;
    for (std::size_t i = 1; i < c.meridian.size(); ++i) {
      const double a = sagittaAngle(std::fmin(c.meridian[i - 1][0], c.meridian[i][0]), c.h);
      int steps = 1;
      while (steps * a <= kTwoPi) ++steps;
      expected += 2 * steps;
    }
    EXPECT_EQ(f->mesh->count, expected);
    for (int i = 0; i < f->mesh->count; ++i)
      for (int v = 0; v < 3; ++v) {
        const double* q = vertex(f, i, v);
        bool onRing = false;
        for (const auto& p : c.meridian)
          onRing |= std::fabs(q[2] - p[1]) < 1e-9 && std::fabs(std::hypot(q[0], q[1]) - p[0]) < 1e-9;
        EXPECT_TRUE(onRing) << i << " " << q[0] << " " << q[1] << " " << q[2];
      }
    expectSortedAndBoxed(f);
    platformFacetModelRelease(f);
  }
}

// A rotational platform about a tilted axis, extended to the local heights -8 .. 9: every vertex at the
// meridian's radius from the axis, the heights along it spanning the range, sorted and boxed in the
// calculation frame.
TEST(PlatformFacets, RotationalPlatformInTheCalculationFrame) {
  PlatformPtr p(platformCreate());
  p->kind = 1;
  const double origin[3] = {3.0, -2.0, 1.0}, dir[3] = {0.0, 0.6, 0.8};
  vec3Copy(p->origin, origin);
  vec3Copy(p->direction, dir);
  ASSERT_EQ(platformSetAxisFrames(p.get()), 1);
  p->meridian = meridianOf({{20.0, 5.0}, {20.0, -5.0}});
  Settings s(0.01);
  FacetModel* f = platformFacets(p.get(), &s.m, 0.0, -8.0, 9.0, 0.0, 0.0);
  ASSERT_NE(f, nullptr);
  double lo = 1e9, hi = -1e9;
  for (int i = 0; i < f->mesh->count; ++i)
    for (int v = 0; v < 3; ++v) {
      double d[3];
      vec3Sub(vertex(f, i, v), origin, d);
      const double along = vec3Dot(d, dir);
      lo = std::fmin(lo, along);
      hi = std::fmax(hi, along);
      double radial[3];
      vec3AddScaled(d, -along, dir, radial);
      EXPECT_NEAR(vec3Length(radial), 20.0, 1e-9);
    }
  EXPECT_NEAR(lo, -8.0, 1e-9);
  EXPECT_NEAR(hi, 9.0, 1e-9);
  expectSortedAndBoxed(f);
  // The record of the platform itself is not extended.
  EXPECT_EQ(p->meridian->point(0)[1], 5.0);
  platformFacetModelFree(p.get(), f);
}

// A planar platform, the 20 x 20 square, extended to z -30 .. 30 and y -25 .. 25: its strip lies in
// the plane and covers the extended parallelogram once (the triangle areas add up to its area), two
// triangles per interval between rulings.
TEST(PlatformFacets, PlanarStripFillsTheExtendedBox) {
  for (const double nz : {0.0, 0.5}) {
    SCOPED_TRACE(nz);
    PlatformPtr p(platformCreate());
    p->kind = 2;
    const double n0[3] = {1.0, 0.0, nz};
    double n[3];
    vec3NormalizeChecked(n0, n);
    vec3Copy(p->direction, n);
    p->origin[0] = 50.0;
    ASSERT_EQ(platformMakePlanarBoundaries(p.get()), 1);
    Settings s(0.008);
    FacetModel* f = platformFacets(p.get(), &s.m, 0.0, -30.0, 30.0, -25.0, 25.0);
    ASSERT_NE(f, nullptr);
    ASSERT_GE(f->mesh->count, 2);
    EXPECT_EQ(f->mesh->count % 2, 0);
    double area = 0.0;
    for (int i = 0; i < f->mesh->count; ++i) {
      double e1[3], e2[3], c[3];
      vec3Sub(vertex(f, i, 1), vertex(f, i, 0), e1);
      vec3Sub(vertex(f, i, 2), vertex(f, i, 0), e2);
      vec3Cross(e1, e2, c);
      area += 0.5 * vec3Length(c);
      for (int v = 0; v < 3; ++v) {
        double d[3];
        vec3Sub(vertex(f, i, v), p->origin, d);
        EXPECT_NEAR(vec3Dot(d, n), 0.0, 1e-9);
      }
    }
    // The y-z shadow is the 50 x 60 rectangle; the plane's area is it over the normal's x.
    EXPECT_NEAR(area, 50.0 * 60.0 / n[0], 1e-6);
    EXPECT_NEAR(f->boxMin[1], -25.0, 1e-9);
    EXPECT_NEAR(f->boxMax[1], 25.0, 1e-9);
    EXPECT_NEAR(f->boxMin[2], -30.0, 1e-9);
    EXPECT_NEAR(f->boxMax[2], 30.0, 1e-9);
    expectSortedAndBoxed(f);
    platformFacetModelRelease(f);
  }
}

// The ruled strip takes the curve with more points as its rulings' base and evaluates the other at its
// parameters; beyond the other's range the ruling keeps its last end.
TEST(PlatformFacets, RuledStripPairsByParameter) {
  const double a[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
  const double b[] = {0, 1, 0, 2, 1, 0};
  PolylinePtr A(polylineFromPoints(a, 4)), B(polylineFromPoints(b, 2));
  Settings s(0.008);
  FacetModel* f = ruledStripFacets(&s.m, B.get(), A.get());
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->mesh->count, 6);
  double area = 0.0;
  for (int i = 0; i < f->mesh->count; ++i) {
    double e1[3], e2[3], c[3];
    vec3Sub(vertex(f, i, 1), vertex(f, i, 0), e1);
    vec3Sub(vertex(f, i, 2), vertex(f, i, 0), e2);
    area += 0.5 * vec3Length(vec3Cross(e1, e2, c));
  }
  // The trapezoid under B (x 0 .. 2 at y 1) and over A (x 0 .. 3 at y 0), B's end held over x 2 .. 3.
  EXPECT_NEAR(area, 2.5, 1e-12);
  platformFacetModelRelease(f);
}

// The twisted ruled hub of one quad, whole and over a band of y as the contact paths ask for it: every facet point
// lies within the model's clearance of the hub (from its tangent plane at the point's y and z: the facets stand off
// the hub far less than it bends there), the facets' y-z shadows add up to the band's area (covered once, no gap), and
// none leaves the band. Regression: the strip was two triangles per quad whatever its twist, 2 off this hub in its
// middle.
TEST(PlatformFacets, TwistedRuledStripWithinTheClearance) {
  const struct {
    const char* name;
    double yLow, yHigh;  // equal: the whole hub
  } cases[] = {{"whole", 0.0, 0.0}, {"band over the blade", -5.0, 12.0}};
  for (const auto& c : cases)
    for (const double h : {0.01, 0.002}) {
      SCOPED_TRACE(std::string(c.name) + " clearance " + std::to_string(h));
      Settings s(h);
      PlatformPtr p = testing::twistedRuledHub();
      FacetModel* f = platformFacets(p.get(), &s.m, 0.0, -testing::kTwistZ, testing::kTwistZ, c.yLow, c.yHigh);
      ASSERT_NE(f, nullptr);
      const bool whole = c.yLow == c.yHigh;
      const double y0 = whole ? -testing::kTwistHalfWidth : c.yLow, y1 = whole ? testing::kTwistHalfWidth : c.yHigh;
      double worst = 0.0, shadow = 0.0;
      for (int i = 0; i < f->mesh->count; ++i) {
        const double *a = vertex(f, i, 0), *b = vertex(f, i, 1), *d = vertex(f, i, 2);
        shadow += 0.5 * std::fabs((b[1] - a[1]) * (d[2] - a[2]) - (b[2] - a[2]) * (d[1] - a[1]));
        constexpr int kSteps = 8;
        for (int u = 0; u <= kSteps; ++u)
          for (int v = 0; u + v <= kSteps; ++v) {
            double q[3];
            for (int k = 0; k < 3; ++k) q[k] = a[k] + (b[k] - a[k]) * u / kSteps + (d[k] - a[k]) * v / kSteps;
            // The hub's tangent plane below q: its x offset times the normal's x.
            const double fy = testing::kTwistSlope * q[2] / (2.0 * testing::kTwistHalfWidth);
            const double fz =
                testing::kTwistSlope * (q[1] + testing::kTwistHalfWidth) / (2.0 * testing::kTwistHalfWidth);
            worst = std::fmax(worst, std::fabs(q[0] - testing::twistedHubX(q[1], q[2])) / std::hypot(1.0, fy, fz));
          }
      }
      EXPECT_LE(worst, h * (1.0 + 1e-6));
      EXPECT_NEAR(shadow, (y1 - y0) * 2.0 * testing::kTwistZ, 1e-6);
      EXPECT_NEAR(f->boxMin[1], y0, 1e-9);
      EXPECT_NEAR(f->boxMax[1], y1, 1e-9);
      expectSortedAndBoxed(f);
      platformFacetModelRelease(f);
    }
}

// The part model a platform model is copied from keeps its facets, boxes, grid and chain through the
// build and the release; a kind-0 platform gives none and its free leaves the model alone.
TEST(PlatformFacets, PartModelUntouchedRegression) {
  for (const bool quads : {false, true}) {
    SCOPED_TRACE(quads ? "quad part" : "triangle part");
    TestModel part = quads ? TestModel(testing::levelSquareQuad(0.0), ballOf(3.0))
                           : TestModel(testing::levelSquareTris(0.0), ballOf(3.0));
    ASSERT_EQ(facetModelBuildGrid(&part.m), 1);
    FacetSubModel* element = new FacetSubModel(testing::subModelOf(part));
    part.m.chain = element;
    const FacetModel before = part.m;
    const std::vector<double> minBefore(part.m.facetMin, part.m.facetMin + 3 * part.count());

    PlatformPtr p(platformCreate());
    p->kind = 1;
    vec3Copy(p->direction, std::array<double, 3>{0.0, 0.0, 1.0}.data());
    ASSERT_EQ(platformSetAxisFrames(p.get()), 1);
    p->meridian = meridianOf({{20.0, 5.0}, {20.0, -5.0}});
    FacetModel* f = platformFacets(p.get(), &part.m, 0.0, -5.0, 5.0, 0.0, 0.0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, kFacetModelTriangles);
    EXPECT_EQ(f->grid, nullptr);
    EXPECT_EQ(f->chain, nullptr);
    EXPECT_EQ(f->quads, nullptr);
    EXPECT_NE(f->facetMin, part.m.facetMin);
    facetModelApplyAllowance(f, 1.0);
    platformFacetModelFree(p.get(), f);

    EXPECT_EQ(part.m.kind, before.kind);
    EXPECT_EQ(part.m.mesh, before.mesh);
    EXPECT_EQ(part.m.quads, before.quads);
    EXPECT_EQ(part.m.grid, before.grid);
    EXPECT_EQ(part.m.chain, element);
    EXPECT_EQ(part.m.facetMin, before.facetMin);
    EXPECT_EQ(part.m.cutter->radius, 3.0);
    EXPECT_EQ(std::vector<double>(part.m.facetMin, part.m.facetMin + 3 * part.count()), minBefore);
    if (!quads) {
      EXPECT_EQ(part.m.mesh->count, 2);
    }

    PlatformPtr none(platformCreate());
    EXPECT_EQ(platformFacets(none.get(), &part.m, 0.0, -5.0, 5.0, 0.0, 0.0), nullptr);
    platformFacetModelFree(none.get(), &part.m);
    EXPECT_EQ(part.m.grid, before.grid);
    facetModelFreeChain(&part.m);
  }
}

}  // namespace
}  // namespace kx
