#include "collision/cone_clearance.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/collision/axis_contact_support.h"

namespace kx {
namespace {

using V3 = std::array<double, 3>;

FacetContact contactOn(const V3 (&tri)[3], const V3& b = {0, 0, 0}, const V3& a = {0, 0, -1}) {
  FacetContact c = testing::contactOnAxis(tri, b, a);
  c.bestHeight = -1000.0;
  return c;
}

constexpr double r0 = 1.0, r1 = 3.0, h0 = 0.5, h1 = 4.5;

TEST(ConeSectionTriangle, FlankVerticesEdgesAndCaps) {
  // The section's flank runs from (r0, h0) to (r1, h1): its height at radius rho, by the line.
  auto flank = [](double rho) { return h1 - (h1 - h0) * (r1 - rho) / (r1 - r0); };
  struct Case {
    const char* name;
    V3 tri[3];
    int caps;
    double expected;  // the tool point's height; NAN: no lift
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      // A vertex on the axis 5 below B meets the flat part of the section at h0.
      {"VertexOnAxis", {{0, 0, -5}, {10, 0, -50}, {0, 10, -50}}, 0, -5.0 - h0},
      // A vertex level with B at radius r1 - 1e-5 still counts; a little farther out it does not.
      {"VertexAtOuterRadius", {{r1 - 1e-5, 0, 0}, {r1 + 5, 0, -50}, {r1 + 5, 1, -50}}, 0, -flank(r1 - 1e-5)},
      {"VertexBeyondOuterRadius", {{r1 - 0.9e-5, 0, 0}, {r1 + 5, 0, -50}, {r1 + 5, 1, -50}}, 0, nan},
      // An edge crossing under the section: its point nearest the axis, here on the axis.
      {"EdgeUnderAxis", {{-6, 0, -2}, {6, 0, -2}, {0, 9, -40}}, 0, -2.0 - h0},
      // Caps on a level plane 3 below B: the lower disc sits on it, the upper one only alone.
      {"LevelPlaneBothCaps", {{-50, -50, -3}, {50, -50, -3}, {0, 80, -3}}, kConeBothCaps, -3.0 - h0},
      {"LevelPlaneUpperCapOnly", {{-50, -50, -3}, {50, -50, -3}, {0, 80, -3}}, kConeUpperCap, -3.0 - h1},
      {"LevelPlaneNoCaps", {{-50, -50, -3}, {50, -50, -3}, {0, 80, -3}}, 0, nan},
  };
  for (const Case& c : cases) {
    FacetContact fc = contactOn(c.tri);
    const int r = coneSectionTriangleLift(&fc, r0, r1, h0, h1, c.caps);
    EXPECT_EQ(r, std::isnan(c.expected) ? 0 : 1) << c.name;
    if (!std::isnan(c.expected)) {
      EXPECT_NEAR(fc.bestHeight, c.expected, 1e-9) << c.name;
    }
  }
}

TEST(ConeSectionTriangle, CylinderStillHasItsCaps) {
  // r0 = r1: no flank, but the discs at h0 and h1 rest on the plane.
  const V3 plane[3] = {{-50, -50, -3}, {50, -50, -3}, {0, 80, -3}};
  struct Case {
    const char* name;
    double radius0, radius1, height0, height1;
    int caps;
    double expected;  // NaN: nothing
  };
  const double kNoLift = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"Cylinder", 2.0, 2.0, h0, h1, kConeBothCaps, -3.0 - h0},
      {"CylinderUpperCap", 2.0, 2.0, h0, h1, kConeUpperCap, -3.0 - h1},
      {"WithinSlack", 2.0 + 0.5e-5, 2.0, h0, h1, kConeBothCaps, -3.0 - h0},
      {"WiderBelow", 2.5, 2.0, h0, h1, kConeBothCaps, kNoLift},
      {"UpsideDown", 1.0, 2.0, h1, h0, kConeBothCaps, kNoLift},
  };
  for (const Case& c : cases) {
    FacetContact fc = contactOn(plane);
    const int r = c.caps == kConeBothCaps
                      ? coneSectionFacetLift(&fc, c.radius0, c.radius1, c.height0, c.height1)
                      : coneSectionTriangleLift(&fc, c.radius0, c.radius1, c.height0, c.height1, c.caps);
    EXPECT_EQ(r, std::isnan(c.expected) ? 0 : 1) << c.name;
    if (!std::isnan(c.expected)) {
      EXPECT_NEAR(fc.bestHeight, c.expected, 1e-9) << c.name;
    }
  }
}

// A level square of two quads at z = 0 around the origin.
struct PlaneModel {
  FacetModel m;
  QuadFacet quads[2];
  double fmin[6], fmax[6];
  CutterGeometry cutter;
  explicit PlaneModel(double clearance) {
    facetModelInit(&m, kFacetModelQuads);
    const double c[5][3] = {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}, {5, 15, 0}};
    const int corners[2][4] = {{0, 1, 2, 3}, {3, 2, 4, 4}};
    for (int q = 0; q < 2; ++q) {
      quads[q].attribute = 0;
      for (int k = 0; k < 4; ++k) quadFacetSetCorner(quads[q], k, c[corners[q][k]]);
    }
    const double lo[6] = {-5, -5, 0, -5, 5, 0}, hi[6] = {5, 5, 0, 5, 15, 0};
    std::copy(lo, lo + 6, fmin);
    std::copy(hi, hi + 6, fmax);
    m.quads = quads;
    m.quadCount = 2;
    m.facetMin = fmin;
    m.facetMax = fmax;
    m.cutter = &cutter;
    m.clearance = clearance;
  }
};

TEST(ConeSectionModel, ReachAlongTheAxisAgainstTheClearance) {
  struct Case {
    const char* name;
    double radius0, radius1, height0, height1;
    double toolZ;  // the tool point above the plane at z = 0
    int expected;
  };
  // The lower disc touches the plane with the tool point at -h0; a point below it reaches in by the
  // difference. The clearance 0.1 counts along the axis: times (h1 - h0) / (r1 - r0) = 2 on a flank.
  const Case cases[] = {
      {"ClearOfThePlane", r0, r1, h0, h1, -0.45, 0},
      {"ReachBelowScaledClearance", r0, r1, h0, h1, -0.65, 0},
      {"ReachBeyondScaledClearance", r0, r1, h0, h1, -0.75, 1},
      {"LevelSectionPlainClearance", r0, r1, h0, h0, -0.55, 0},
      {"LevelSectionBeyondPlain", r0, r1, h0, h0, -0.65, 1},
      {"CylinderPlainClearance", 2.0, 2.0, h0, h1, -0.65, 1},
  };
  PlaneModel plane(0.1);
  const double dir[3] = {0, 0, -1};
  for (const Case& c : cases) {
    const double p[3] = {0.5, -0.5, c.toolZ};
    EXPECT_EQ(coneSectionModelLift(&plane.m, p, dir, 10.0, c.radius0, c.radius1, c.height0, c.height1), c.expected)
        << c.name;
    EXPECT_EQ(coneSectionCheckModel(&plane.m, p, dir, 10.0, 0.0, nullptr, kConeBothCaps, c.radius0, c.radius1,
                                    c.height0, c.height1),
              c.expected)
        << c.name;
  }
  // Beside the model nothing is tested.
  const double away[3] = {40, 40, -5};
  EXPECT_EQ(coneSectionModelLift(&plane.m, away, dir, 10.0, r0, r1, h0, h1), 0);
}

TEST(ConeSectionModel, CapSelectionStaysWithItsCheck) {
  PlaneModel plane(0.005);
  const double dir[3] = {0, 0, -1};
  // A cylinder of radius 2 whose lower disc lies 0.5 below the plane and its upper one far above.
  const double p[3] = {0, 0, -1.0};
  ASSERT_EQ(coneSectionCheckModel(&plane.m, p, dir, 10.0, 0.0, nullptr, kConeUpperCap, 2, 2, h0, h1), 0);
  ASSERT_EQ(coneSectionModelLift(&plane.m, p, dir, 10.0, 2, 2, h0, h1), 1);
  constexpr int kRounds = 400;
  std::vector<int> got(2 * kRounds, -1);
#pragma omp parallel for num_threads(8) schedule(dynamic, 1)
  for (int i = 0; i < 2 * kRounds; ++i)
    got[static_cast<std::size_t>(i)] =
        i % 2 ? coneSectionModelLift(&plane.m, p, dir, 10.0, 2, 2, h0, h1)
              : coneSectionCheckModel(&plane.m, p, dir, 10.0, 0.0, nullptr, kConeUpperCap, 2, 2, h0, h1);
  for (int i = 0; i < 2 * kRounds; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i % 2) << i;
}

}  // namespace
}  // namespace kx
