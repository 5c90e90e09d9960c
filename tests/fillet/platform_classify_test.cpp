#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fillet/plane_axis.h"
#include "fillet/platform_surface.h"
#include "fillet/platform_tests.h"
#include "geom/mirror_transform.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "nurbs/rat_bspline.h"
#include "tests/fillet/platform_files.h"
#include "tests/nurbs/message_capture.h"

namespace kx {
namespace {

using test::SurfaceFile;
using V = std::vector<double>;

// The work frames at their load-time state (world = calc) for every test, and after it.
class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override { resetWorkFrames(); }
  void TearDown() override {
    resetWorkFrames();
    mirrorTransformFree();
  }
};

// --- the shape tests --------------------------------------------------------------------------------

// The converted record is the surface of the net: points of the sample hub, in either parameter order,
// lie on the cylinder at the height the straight generator gives.
TEST_F(PlatformFiles, RecordToSurfaceKeepsTheNet) {
  for (bool swapped : {false, true}) {
    SurfaceRecord rec;
    rec.net = test::revolvedLine(100, -60, 100, 60, -40, 40, swapped);
    RatBSplSurfPtr s(surfaceRecordToRatBSpl(&rec));
    ASSERT_TRUE(s) << swapped;
    for (double a : {0.0, 0.3, 0.7, 1.0})
      for (double b : {0.0, 0.25, 1.0}) {
        double p[3];
        ratBSplSurfPoint(s.get(), a, b, p);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 100.0, 1e-9) << swapped << " " << a << " " << b;
        EXPECT_NEAR(p[2], -60.0 + 120.0 * (swapped ? a : b), 1e-9) << swapped << " " << a << " " << b;
      }
  }
  SurfaceRecord broken;
  broken.net = test::sampleHub();
  broken.net.weights[1] = -1.0;
  EXPECT_EQ(surfaceRecordToRatBSpl(&broken), nullptr);
  EXPECT_EQ(surfaceRecordToRatBSpl(nullptr), nullptr);
}

// A cylinder is rotational with a straight generator parallel to the axis at the radius; a bump is no
// shape at all, and a file that cannot be read is refused by every test without touching the outputs.
TEST_F(PlatformFiles, ShapeTestsOnCylinderBumpAndMissingFile) {
  SurfaceFile cylinder({test::revolvedLine(50, 0, 50, 30, 0, 90)});
  PolylinePtr profile(polylineCreate(10));
  double point[3], dir[3];
  ASSERT_EQ(platformTestRotational(cylinder.path.c_str(), profile.get(), point, dir), 1);
  EXPECT_NEAR(std::fabs(dir[2]), 1.0, 1e-9);
  EXPECT_NEAR(std::hypot(point[0], point[1]), 0.0, 1e-9);
  ASSERT_GE(profile->count, 2);
  for (int i = 0; i < profile->count; ++i) {
    EXPECT_NEAR(std::hypot(profile->point(i)[0], profile->point(i)[1]), 50.0, 1e-9) << i;
    if (i > 0) {
      EXPECT_NEAR(profile->params[i], profile->params[i - 1] + 30.0 / (profile->count - 1), 1e-9);
    }
  }

  SurfaceFile other({test::bump()});
  const std::string missing = cylinder.dir.path.string() + "/none.tqd";
  for (const std::string& file : {other.path, missing}) {
    PolylinePtr p(polylineCreate(10)), a(polylineCreate(10)), b(polylineCreate(10));
    double q[3] = {7, 7, 7}, n[3] = {7, 7, 7};
    EXPECT_EQ(platformTestRotational(file.c_str(), p.get(), q, n), -1) << file;
    EXPECT_EQ(platformTestPlanar(file.c_str(), q, n), -1) << file;
    EXPECT_EQ(platformTestRuled(file.c_str(), a.get(), b.get()), -1) << file;
    EXPECT_EQ(q[0], 7.0);
    EXPECT_EQ(n[2], 7.0);
  }
}

// Boundaries linearised into different numbers of points are paired by curve parameter: between a
// parabola (many points) and a straight line (two), every point of the parabola sits at its own
// parameter and the line, looked up there, gives the ruling's other end.
TEST_F(PlatformFiles, RuledBoundariesArePairedByCurveParameter) {
  SurfaceRecordNet n = test::makeNet(2, 3, 2, 3, 1.0);
  const double arc[3][3] = {{0, 0, 0}, {20, 0, 40}, {40, 0, 0}};     // row 0: a quadratic Bezier arc
  const double line[3][3] = {{0, 30, 5}, {20, 30, 5}, {40, 30, 5}};  // row 1: a straight line, linear in t
  for (int j = 0; j < 3; ++j) {
    test::setPoint(n, 0, j, arc[j][0], arc[j][1], arc[j][2]);
    test::setPoint(n, 1, j, line[j][0], line[j][1], line[j][2]);
  }
  SurfaceFile file({n});
  PolylinePtr a(polylineCreate(10)), b(polylineCreate(10));
  ASSERT_EQ(platformTestRuled(file.path.c_str(), a.get(), b.get()), 1);
  ASSERT_GT(a->count, 4) << "the arc needs more than its ends";
  EXPECT_EQ(b->count, 2);
  for (int i = 0; i < a->count; ++i) {
    const double t = a->params[i];
    // The Bezier arc at t: x = 40 t, z = 80 t (1 - t).
    EXPECT_NEAR(a->point(i)[0], 40.0 * t, 1e-9) << i;
    EXPECT_NEAR(a->point(i)[2], 80.0 * t * (1.0 - t), 1e-9) << i;
    double q[3];
    ASSERT_GE(polylineEvaluate(b.get(), t, q), 0) << i;
    EXPECT_NEAR(q[0], 40.0 * t, 1e-9) << i;
  }
  EXPECT_EQ(a->params[0], 0.0);
  EXPECT_EQ(a->params[a->count - 1], 1.0);
}

// --- classification ---------------------------------------------------------------------------------

struct ClassifyCase {
  const char* name;
  std::vector<SurfaceRecordNet> nets;
  int kind;  // -1: refused (null)
  std::vector<std::string> messages;
  V origin;     // expected, when given
  V direction;  // expected up to sign for kind 1, exactly for kind 2
};

void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }

class Classify : public PlatformFiles, public ::testing::WithParamInterface<ClassifyCase> {};

SurfaceRecordNet cylinderAboutX() {
  return test::mapped(test::revolvedLine(30, -20, 30, 20, -40, 40), [](double* p) {
    const double x = p[0], y = p[1], z = p[2];
    p[0] = z;
    p[1] = x;
    p[2] = y;
  });
}

// A flat annulus about the x axis in the plane x = 100, radii 20 to 40 over +-40 degrees: a plane, though its
// circles turn about their common normal too.
SurfaceRecordNet discAboutX() {
  return test::mapped(test::revolvedLine(20, 0, 40, 0, -40, 40), [](double* p) {
    const double x = p[0], y = p[1];
    p[0] = 100.0;
    p[1] = x;
    p[2] = y;
  });
}

// z = x y / 20 over [-10, 10]^2: twisted, its rulings straight lines of x and of y.
SurfaceRecordNet hyperbolicParaboloid() {
  return test::patch({-10, -10, 5}, {-10, 10, -5}, {10, -10, -5}, {10, 10, 5});
}

std::vector<ClassifyCase> classifyCases() {
  return {
      {"cylinder_about_z", {test::revolvedLine(50, 0, 50, 30, 0, 90)}, 1, {"5801,0"}, {0, 0, 0}, {0, 0, 1}},
      {"cylinder_uv_swapped", {test::revolvedLine(50, 0, 50, 30, 0, 90, true)}, 1, {"5801,0"}, {0, 0, 0}, {0, 0, 1}},
      {"cone", {test::revolvedLine(100, 10, 40, 70, -30, 30)}, 1, {"5801,0"}, {0, 0, 10}, {0, 0, 1}},
      {"sample_hub", {test::sampleHub()}, 1, {"5801,0"}, {0, 0, -60}, {0, 0, 1}},
      {"plane_x_100",
       {test::patch({100, -20, -30}, {100, 20, -30}, {100, -20, 30}, {100, 20, 30})},
       2,
       {"5805,0"},
       {100, 0, 0},
       {1, 0, 0}},
      // x + z = 50, its net oriented so that the surface normal points to -x.
      {"plane_negative_normal_x",
       {test::patch({40, 5, 10}, {40, -5, 10}, {60, 5, -10}, {60, -5, -10})},
       2,
       {"5805,0"},
       {50, 0, 0},
       {std::sqrt(0.5), 0, std::sqrt(0.5)}},
      {"plane_without_x_normal", {test::patch({0, 5, 0}, {10, 5, 0}, {0, 5, 10}, {10, 5, 10})}, -1, {"5805,0"}, {}, {}},
      {"cylinder_about_x", {cylinderAboutX()}, -1, {"5801,0"}, {}, {}},
      {"disc_about_x", {discAboutX()}, 2, {"5805,0"}, {100, 0, 0}, {1, 0, 0}},
      // Its normal along z: no planar platform, and none of revolution either.
      {"disc_about_z", {test::revolvedLine(20, 5, 40, 5, -40, 40)}, -1, {"5805,0"}, {}, {}},
      {"hyperbolic_paraboloid", {hyperbolicParaboloid()}, 2, {"5806,0"}, {0, 0, 0}, {0, 0, 1}},
      {"bump", {test::bump()}, -1, {}, {}, {}},
      {"two_surfaces_plane_first",
       {test::patch({100, -20, -30}, {100, 20, -30}, {100, -20, 30}, {100, 20, 30}), test::sampleHub()},
       2,
       {"5805,0"},
       {100, 0, 0},
       {1, 0, 0}},
      {"two_surfaces_hub_first",
       {test::sampleHub(), test::patch({100, -20, -30}, {100, 20, -30}, {100, -20, 30}, {100, 20, 30})},
       1,
       {"5801,0"},
       {0, 0, -60},
       {0, 0, 1}},
  };
}

// Kind, report and placement of each surface; for kind 2 the boundaries span one parameter range and
// every point lies on the surface the net describes.
TEST_P(Classify, KindMessageAndPlacement) {
  const ClassifyCase& c = GetParam();
  SurfaceFile file(c.nets);
  test::MessageCapture messages(false);
  PlatformPtr p(platformFromSurfaceFile(file.path.c_str()));
  EXPECT_EQ(messages.texts(), c.messages);
  if (c.kind < 0) {
    EXPECT_EQ(p, nullptr);
    return;
  }
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, c.kind);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->origin[k], c.origin[static_cast<std::size_t>(k)], 1e-9) << k;
  const double sign = c.kind == 1 && vec3Dot(p->direction, c.direction.data()) < 0 ? -1.0 : 1.0;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->direction[k], sign * c.direction[static_cast<std::size_t>(k)], 1e-9) << k;
  if (c.kind == 1) {
    EXPECT_TRUE(p->meridian);
    EXPECT_FALSE(p->boundaryA);
    return;
  }
  ASSERT_TRUE(p->boundaryA && p->boundaryB);
  EXPECT_FALSE(p->meridian);
  const Polyline3D* a = p->boundaryA.get();
  const Polyline3D* b = p->boundaryB.get();
  EXPECT_EQ(b->params[0], a->params[0]);
  EXPECT_EQ(b->params[b->count - 1], a->params[a->count - 1]);
  // Every point of both curves lies on the net's surface: the plane, or z = x y / 20.
  for (const Polyline3D* poly : {a, b})
    for (int i = 0; i < poly->count; ++i) {
      const double* q = poly->point(i);
      if (std::string(c.name) == "hyperbolic_paraboloid")
        EXPECT_NEAR(q[2], q[0] * q[1] / 20.0, 1e-9) << i;
      else
        EXPECT_NEAR(vec3Dot(q, p->direction) - vec3Dot(p->origin, p->direction), 0.0, 1e-9) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Classify, ::testing::ValuesIn(classifyCases()),
                         [](const ::testing::TestParamInfo<ClassifyCase>& i) { return std::string(i.param.name); });

// A planar platform is the 20 x 20 square about its origin in the plane, its sides the two boundaries.
TEST_F(PlatformFiles, PlanarPlatformIsTheSquareAboutItsOrigin) {
  SurfaceFile file({test::patch({40, 5, 10}, {40, -5, 10}, {60, 5, -10}, {60, -5, -10})});
  double point[3], normal[3];
  ASSERT_EQ(platformTestPlanar(file.path.c_str(), point, normal), 1);
  EXPECT_LT(normal[0], 0.0) << "the net's own normal points to -x";
  PlatformPtr p(platformFromSurfaceFile(file.path.c_str()));
  ASSERT_TRUE(p);
  EXPECT_GT(p->direction[0], 0.0);
  const Polyline3D* a = p->boundaryA.get();
  const Polyline3D* b = p->boundaryB.get();
  ASSERT_EQ(a->count, 2);
  ASSERT_EQ(b->count, 2);
  const double* corners[4] = {a->point(0), a->point(1), b->point(1), b->point(0)};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(vec3Distance(corners[k], corners[(k + 1) % 4]), 20.0, 1e-9) << k;
    EXPECT_NEAR(vec3Distance(corners[k], p->origin), std::sqrt(200.0), 1e-9) << k;
  }
  // The sides A and B run the same way, y the across direction (the plane holds the y axis).
  EXPECT_NEAR(a->point(0)[1], -10.0, 1e-9);
  EXPECT_NEAR(b->point(0)[1], 10.0, 1e-9);
}

// The ruled platform's origin is the middle of its middle ruling: for a bilinear patch the mean of the
// corners.
TEST_F(PlatformFiles, RuledOriginIsTheMiddleOfTheMiddleRuling) {
  SurfaceFile file({test::patch({0, 0, 10}, {0, 0, -10}, {12, 8, 14}, {12, -4, -2})});
  PlatformPtr p(platformFromSurfaceFile(file.path.c_str()));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->kind, 2);
  const double mean[3] = {6.0, 1.0, 3.0};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->origin[k], mean[k], 1e-9) << k;
}

// Straight rulings from an arc about z at z = 0 to an arc of another radius about a centre off the z axis at
// z = 30, its circles in their planes z = const: its centres lie on a line leaning from z, and the circles are not
// square to that line. No surface of revolution: the rulings make it ruled, the two arcs its boundaries, whichever
// way the file writes it.
SurfaceRecordNet obliqueCone(bool swappedAndReversed) {
  const double half = 40.0 * test::kDeg, w[3] = {1.0, std::cos(half), 1.0};
  const double ang[3] = {-half, 0.0, half}, far[3] = {1.0, 1.0 / std::cos(half), 1.0};
  const double centre[2][3] = {{0, 0, 0}, {4, 3, 30}}, radius[2] = {50, 40};
  SurfaceRecordNet n = swappedAndReversed ? test::makeNet(2, 3, 2, 3, 1.0) : test::makeNet(3, 2, 3, 2, 1.0);
  test::makeRational(n);
  for (int k = 0; k < 3; ++k)
    for (int side = 0; side < 2; ++side) {
      const double r = radius[side] * far[k];
      const int a = swappedAndReversed ? 2 - k : k, b = swappedAndReversed ? 1 - side : side;
      const int row = swappedAndReversed ? b : a, col = swappedAndReversed ? a : b;
      test::setPoint(n, row, col, centre[side][0] + r * std::cos(ang[k]), centre[side][1] + r * std::sin(ang[k]),
                     centre[side][2]);
      n.weights[static_cast<std::size_t>(row * n.countV + col)] = w[k];
    }
  return n;
}

TEST_F(PlatformFiles, ObliqueConeIsRuledBetweenItsArcs) {
  for (const bool other : {false, true}) {
    SCOPED_TRACE(other ? "u and v exchanged, both reversed" : "as built");
    SurfaceFile file({obliqueCone(other)});
    test::MessageCapture messages(false);
    PlatformPtr p(platformFromSurfaceFile(file.path.c_str()));
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"5806,0"});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, 2);
    ASSERT_TRUE(p->boundaryA && p->boundaryB);
    // Each boundary lies on one arc: on its plane and at its radius from its centre.
    for (const Polyline3D* b : {p->boundaryA.get(), p->boundaryB.get()}) {
      ASSERT_GT(b->count, 2);
      const int side = b->point(0)[2] > 15.0 ? 1 : 0;
      const double cx = side ? 4.0 : 0.0, cy = side ? 3.0 : 0.0, r = side ? 40.0 : 50.0, z = side ? 30.0 : 0.0;
      for (int i = 0; i < b->count; ++i) {
        EXPECT_NEAR(b->point(i)[2], z, 1e-9) << i;
        EXPECT_NEAR(std::hypot(b->point(i)[0] - cx, b->point(i)[1] - cy), r, 1e-9) << i;
      }
    }
    EXPECT_NE(p->boundaryA->point(0)[2] > 15.0, p->boundaryB->point(0)[2] > 15.0) << "one boundary on each arc";
  }
}

// A ruled platform takes one orientation whatever order its file is written in: the first boundary at -y, both
// running down from z = 60, the offset toward +x, as the planar platform's square. Each net's eight orders give
// the same boundaries, offset the same way.
TEST_F(PlatformFiles, RuledPlatformIsOrientedAlikeInEveryOrder) {
  struct Net {
    const char* name;
    SurfaceRecordNet (*make)(int);
  };
  for (const Net net : {Net{"twisted", test::twistedRuledHub}, Net{"bowed", test::spanningRuledHub}}) {
    PlatformPtr first;
    for (int order = 0; order < 8; ++order) {
      SCOPED_TRACE(::testing::Message() << net.name << ", order " << order);
      SurfaceFile file({net.make(order)});
      test::MessageCapture messages(false);
      PlatformPtr p(platformFromSurfaceFile(file.path.c_str()));
      ASSERT_TRUE(p);
      ASSERT_EQ(p->kind, 2);
      const Polyline3D* a = p->boundaryA.get();
      const Polyline3D* b = p->boundaryB.get();
      EXPECT_LT(a->point(0)[1], 0.0);
      EXPECT_GT(b->point(0)[1], 0.0);
      EXPECT_NEAR(a->point(0)[2], 60.0, 1e-9);
      EXPECT_NEAR(b->point(0)[2], 60.0, 1e-9);
      EXPECT_NEAR(a->point(a->count - 1)[2], -60.0, 1e-9);
      EXPECT_NEAR(b->point(b->count - 1)[2], -60.0, 1e-9);
      // The offset of 2 moves both boundaries by 2 toward +x: the surfaces lean less than 60 degrees from x = const.
      PlatformPtr moved(platformCopy(p.get()));
      ASSERT_EQ(platformOffset(moved.get(), 2.0), 1);
      for (const bool onA : {true, false}) {
        const Polyline3D* was = onA ? a : b;
        const Polyline3D* now = onA ? moved->boundaryA.get() : moved->boundaryB.get();
        for (int i = 0; i < was->count; ++i) {
          EXPECT_GT(now->point(i)[0] - was->point(i)[0], 1.0) << i;
          EXPECT_NEAR(vec3Distance(now->point(i), was->point(i)), 2.0, 1e-9) << i;
        }
      }
      if (order == 0) {
        first = std::move(moved);
        continue;
      }
      // The same rulings as order 0's: the boundaries' points at equal parameters agree.
      for (const bool onA : {true, false}) {
        const Polyline3D* ref = onA ? first->boundaryA.get() : first->boundaryB.get();
        const Polyline3D* now = onA ? moved->boundaryA.get() : moved->boundaryB.get();
        for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
          double q0[3], q1[3];
          const double t0 = ref->params[0] + f * (ref->params[ref->count - 1] - ref->params[0]);
          const double t1 = now->params[0] + f * (now->params[now->count - 1] - now->params[0]);
          ASSERT_GE(polylineEvaluate(ref, t0, q0), 0);
          ASSERT_GE(polylineEvaluate(now, t1, q1), 0);
          EXPECT_LT(vec3Distance(q0, q1), 0.01) << f;
        }
      }
    }
  }
  // The planar square already has that orientation: the orientation leaves it as it is.
  SurfaceFile planar({test::patch({100, -20, -30}, {100, 20, -30}, {100, -20, 30}, {100, 20, 30})});
  PlatformPtr plane(platformFromSurfaceFile(planar.path.c_str()));
  ASSERT_TRUE(plane);
  PlatformPtr oriented(platformCopy(plane.get()));
  ASSERT_EQ(platformOrientRuled(oriented.get()), 1);
  for (const bool onA : {true, false}) {
    const Polyline3D* was = onA ? plane->boundaryA.get() : plane->boundaryB.get();
    const Polyline3D* now = onA ? oriented->boundaryA.get() : oriented->boundaryB.get();
    ASSERT_EQ(now->count, was->count);
    for (int i = 0; i < was->count; ++i) {
      EXPECT_EQ(now->params[i], was->params[i]);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(now->point(i)[k], was->point(i)[k]);
    }
  }
}

// A mirror job reads its platform reflected: its boundaries are those of the plain run on the surface reflected by
// hand, A for A and B for B. A swap for the mirror's orientation on top would turn the travel round the blade back.
TEST_F(PlatformFiles, MirroredPlatformIsTheMirrorImagesPlatform) {
  struct Case {
    const char* name;
    double normal[3];  // of the plane through (0, 500, 0)
    bool second;       // and a second plane, z = 0
  };
  const Case cases[] = {{"AcrossY", {0, 1, 0}, false}, {"AcrossZ", {0, 0, 1}, false}, {"TwoPlanes", {0, 1, 0}, true}};
  using Corners = std::vector<std::vector<double>>;
  const Corners ruledCorners = {{0, 0, 10}, {0, 0, -10}, {12, 8, 14}, {12, -4, -2}};
  const Corners planarCorners = {{100, -20, -30}, {100, 20, -30}, {100, -20, 30}, {100, 20, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reflect = [&c](std::vector<double> p) {
      if (c.normal[1] != 0.0) p[1] = 1000.0 - p[1];
      if (c.normal[2] != 0.0) p[2] = -p[2];
      if (c.second) p[2] = -p[2];
      return p;
    };
    const auto patchOf = [](const Corners& q) { return test::patch(q[0], q[1], q[2], q[3]); };
    Corners ruledImage, planarImage;
    for (std::size_t k = 0; k < 4; ++k) {
      ruledImage.push_back(reflect(ruledCorners[k]));
      planarImage.push_back(reflect(planarCorners[k]));
    }
    SurfaceFile ruled({patchOf(ruledCorners)}), planar({patchOf(planarCorners)});
    SurfaceFile ruledMirrored({patchOf(ruledImage)}), planarMirrored({patchOf(planarImage)});
    PlatformPtr plainRuled(platformFromSurfaceFile(ruledMirrored.path.c_str()));
    PlatformPtr plainPlanar(platformFromSurfaceFile(planarMirrored.path.c_str()));
    ASSERT_TRUE(plainRuled && plainPlanar);
    const double point[3] = {0, 500, 0}, zPlane[3] = {0, 0, 1}, none[3] = {0, 0, 0};
    ASSERT_TRUE(mirrorTransformCreate(point, c.normal, none, c.second ? zPlane : none));
    ASSERT_EQ(mirrorOrientation(), c.second ? 1 : -1);
    PlatformPtr mirroredRuled(platformFromSurfaceFile(ruled.path.c_str()));
    PlatformPtr mirroredPlanar(platformFromSurfaceFile(planar.path.c_str()));
    mirrorTransformFree();
    ASSERT_TRUE(mirroredRuled && mirroredPlanar);
    for (auto [plain, mirrored] :
         {std::pair{plainRuled.get(), mirroredRuled.get()}, std::pair{plainPlanar.get(), mirroredPlanar.get()}})
      for (auto [want, got] : {std::pair{plain->boundaryA.get(), mirrored->boundaryA.get()},
                               std::pair{plain->boundaryB.get(), mirrored->boundaryB.get()}}) {
        ASSERT_EQ(got->count, want->count);
        for (int i = 0; i < want->count; ++i) EXPECT_LT(vec3Distance(got->point(i), want->point(i)), 1e-9) << i;
      }
  }
}

// --- frames of a rotational platform ----------------------------------------------------------------

// localToCalc and calcToLocal are inverse; local z is the axis, local x the part of +X normal to it,
// and the frame is right-handed. An axis along x has no such frame.
TEST(PlatformAxisFrames, AxisIsLocalZAndXFollowsPlusX) {
  const double dirs[][3] = {{0, 0, 1}, {0, 0, -1}, {1.0 / 3, 2.0 / 3, 2.0 / 3}, {-0.6, 0.8, 0}, {0, -1, 0}};
  for (const auto& d : dirs) {
    PlatformSurface p;
    p.kind = 1;
    const double o[3] = {3, -4, 5};
    vec3Copy(p.origin, o);
    vec3Copy(p.direction, d);
    ASSERT_EQ(platformSetAxisFrames(&p), 1);
    Mat4 product;
    mat4Multiply(p.localToCalc, p.calcToLocal, product);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.at(r, c), r == c ? 1.0 : 0.0, 1e-12) << r << c;
    const double lz[3] = {0, 0, 1}, lx[3] = {1, 0, 0}, ly[3] = {0, 1, 0}, lo[3] = {0, 0, 0};
    double z[3], x[3], y[3], at[3];
    mat4TransformPoint(lo, p.localToCalc, at);
    mat4TransformPoint(lz, p.localToCalc, z);
    mat4TransformPoint(lx, p.localToCalc, x);
    mat4TransformPoint(ly, p.localToCalc, y);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(at[k], o[k], 1e-12);
      z[k] -= o[k];
      x[k] -= o[k];
      y[k] -= o[k];
      EXPECT_NEAR(z[k], d[k], 1e-12);
    }
    // +X with its axial part removed, made unit.
    double px[3] = {1.0 - d[0] * d[0], -d[0] * d[1], -d[0] * d[2]};
    const double len = vec3Length(px);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(x[k], px[k] / len, 1e-12) << k;
    double xy[3];
    vec3Cross(x, y, xy);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(xy[k], z[k], 1e-12) << k;
  }
  PlatformSurface along;
  const double dx[3] = {-1, 0, 0};
  vec3Copy(along.direction, dx);
  EXPECT_EQ(platformSetAxisFrames(&along), -1);
}

// The sample hub's meridian is the radius 100 over local heights 120 down to 0, in any tool frame: a
// shifted one moves the origin, not the meridian.
TEST_F(PlatformFiles, SampleHubMeridian) {
  SurfaceFile file({test::sampleHub()});
  for (double shift : {0.0, 25.0}) {
    const double o[3] = {0, 0, shift}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    setToolFrame(o, x, y, z);
    setNcFrame(o, x, y, z);
    ASSERT_EQ(updateFrameMatrices(), 1);
    PlatformPtr p(platformFromSurfaceFile(file.path.c_str()));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->kind, 1);
    EXPECT_NEAR(p->origin[2], -60.0 - shift, 1e-9);
    const MeridianPolyline& m = *p->meridian;
    ASSERT_GE(m.count, 2);
    EXPECT_NEAR(m.point(0)[1], 120.0, 1e-9);
    EXPECT_NEAR(m.point(m.count - 1)[1], 0.0, 1e-9);
    for (int i = 0; i < m.count; ++i) EXPECT_NEAR(m.point(i)[0], 100.0, 1e-9) << i;
  }
}

}  // namespace
}  // namespace kx
