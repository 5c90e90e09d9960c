#include "fillet/contact_paths.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "collision/facet_nearest.h"
#include "fillet/fillet_state.h"
#include "fillet/platform_facets.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"
#include "tests/collision/brute_force_check.h"
#include "tests/collision/lift_test_models.h"
#include "tests/fillet/contact_fixtures.h"

namespace kx {
namespace {

using testing::ballOf;
using testing::boxTris;
using testing::kBall;
using testing::TestModel;

constexpr double kContactBall = 1.5;   // the contact model's cutter
constexpr double kPlatformBall = 3.0;  // the platform model's cutter
constexpr double kPlateX = 7.5;        // the contact plate's face, toward +x
const double kX[3] = {1.0, 0.0, 0.0};
const double kWallAxis[3] = {0.0, 1.0, 0.0};

// The search mode and the contact settings are process-wide: back to their start values.
class ContactPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFilletState();
    filletState().contactReach = 10.0;
  }
  void TearDown() override {
    resetFilletState();
    meshDistanceSetMode(0);
  }
  TestModel blade_{testing::wallBlade(), ballOf(kBall)};
  // A plate below x = kPlateX.
  TestModel plate_{boxTris({kPlateX - 5.0, -50.0, -50.0}, {kPlateX, 50.0, 50.0}), ballOf(kContactBall)};
};

// A square outline in the y-z plane.
PolylinePtr squareGuide(double y0, double y1, double z0, double z1) {
  const double pts[] = {0, y0, z0, 0, y1, z0, 0, y1, z1, 0, y0, z1, 0, y0, z0};
  return PolylinePtr(polylineFromPoints(pts, 5));
}

TEST_F(ContactPaths, GuideOutline) {
  PolylinePtr guide = squareGuide(-10.0, 10.0, -5.0, 5.0);
  Segment2ListPtr segs(guideSegmentsYZ(guide.get()));
  ASSERT_NE(segs, nullptr);
  EXPECT_EQ(segs->count, 4);
  const struct {
    double y, z;
    int inside;
  } cases[] = {{0, 0, 1}, {9.9, -4.9, 1}, {10.1, 0, 0}, {0, 5.1, 0}, {-30, 0, 0}};
  for (const auto& c : cases) {
    const double p[3] = {123.0, c.y, c.z};
    EXPECT_EQ(pointInsideGuide(segs.get(), p), c.inside) << c.y << " " << c.z;
  }
  const double p[3] = {0, 0, 0};
  EXPECT_EQ(pointInsideGuide(nullptr, p), 0);
  Segment2ListPtr none(guideSegmentsYZ(nullptr));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(pointInsideGuide(none.get(), p), 0);
}

// The shift of one point beside the wall toward the plate: the largest one that keeps the contact ball
// off the plate, x - kPlateX - its radius, within the bisection's 0.001 and never beyond; a floor inside
// the guide's outline, or anywhere when the guide draws no outline, stops the platform ball first, where
// it comes within its radius of the floor's edge. Points that the plate already lifts by more than 0.1,
// or that the whole reach leaves free, stay.
TEST_F(ContactPaths, OffsetFindAgainstAnalyticShifts) {
  meshDistanceSetMode(1);
  // The floor z = 0 for x up to xp; points at z = 1 meet it within the platform ball when x < xp + sqrt 8.
  const double xp = 6.672;
  TestModel floor(boxTris({-40.0, -30.0, -1.0}, {xp, 30.0, 0.0}), ballOf(kPlatformBall));
  PolylinePtr around = squareGuide(-10.0, 10.0, -5.0, 5.0), away = squareGuide(20.0, 30.0, -5.0, 5.0);
  const double far[3] = {0.0, 25.0, 0.0};
  PolylinePtr point(polylineFromPoints(far, 1));
  Segment2ListPtr inside(guideSegmentsYZ(around.get())), outside(guideSegmentsYZ(away.get())),
      noOutline(guideSegmentsYZ(point.get()));
  const double floorShift = kPlateX + kContactBall + 1.0 - xp - std::sqrt(8.0);
  const double sideAngle = 1.2;
  double turned[3] = {std::sin(sideAngle), std::cos(sideAngle), 0.0};
  const struct Case {
    const char* name;
    double x;
    const Segment2List* guide;
    int result;
    double shift;  // the free shift; 0 with p unchanged for result 0
  } cases[] = {
      {"plate, floor outside the guide", kPlateX + kContactBall + 1.0, outside.get(), 1, 1.0},
      {"floor inside the guide", kPlateX + kContactBall + 1.0, inside.get(), 1, floorShift},
      {"floor, no guide", kPlateX + kContactBall + 1.0, nullptr, 1, floorShift},
      {"floor, a guide of one point far off", kPlateX + kContactBall + 1.0, noOutline.get(), 1, floorShift},
      {"plate nearer than 0.1 of lift", kPlateX + kContactBall - 0.5, nullptr, 0, 0.0},
      {"whole reach free", kPlateX + kContactBall + 5.0, nullptr, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double p[3] = {c.x, kBall, 1.0};
    double shift = -1.0;
    EXPECT_EQ(contactOffsetFind(p, kX, kWallAxis, turned, &blade_.m, &plate_.m, &floor.m, c.guide, &shift), c.result);
    if (c.result == 0) {
      EXPECT_EQ(shift, 0.0);
      EXPECT_EQ(p[0], c.x);
      continue;
    }
    EXPECT_LE(shift, c.shift);
    EXPECT_GT(shift, c.shift - 0.001);
    EXPECT_NEAR(p[0], c.x - shift, 1e-12);
    EXPECT_NEAR(p[1], kBall, 1e-9);
    EXPECT_NEAR(p[2], 1.0, 1e-12);
  }
  // A blade the point cannot rest on: the search fails and the point stays (regression).
  double p[3] = {kPlateX + kContactBall + 1.0, kBall, 1.0};
  double shift = -1.0;
  EXPECT_EQ(contactOffsetFind(p, kX, kWallAxis, turned, nullptr, &plate_.m, nullptr, nullptr, &shift), -1);
  EXPECT_EQ(p[0], kPlateX + kContactBall + 1.0);
  EXPECT_EQ(shift, 0.0);
}

// Regression: a profile of one point on the hub beside the blade (all a job that only picks the blade's side has)
// drew no outline, so the hub never stopped the push, and the innermost pass, resting on hub and wall, went into
// the hub wherever the point did not stop it first. Every point must keep the ball on or off the hub, the plane
// x = 0, and on the wall.
TEST_F(ContactPaths, OnePointProfileKeepsTheBallOutOfTheHub) {
  TestModel hub(boxTris({-5.0, -20.0, -50.0}, {0.0, 50.0, 50.0}), ballOf(kBall));
  const double at[3] = {0.0, 3.0, 0.0};
  const testing::V3 c{at[0], at[1], at[2]};
  TestModel point({testing::Tri{c, c, c}}, ballOf(kBall));
  PolylinePtr guide(polylineFromPoints(at, 1));
  CurveListPtr paths(curveListCreate(2));
  PathListPtr first(pathListCreate(41, true));
  for (int i = 0; i <= 40; ++i) {
    const double q[3] = {kBall, kBall, -10.0 + 0.5 * i};
    pathListAppend(first.get(), 0.5 * i, q, PointAttr{}, kWallAxis, 0);
  }
  curveListAppendCopy(paths.get(), first.get());
  ASSERT_EQ(
      contactPathsBuild(paths.get(), guide.get(), &blade_.m, &point.m, &hub.m, std::hypot(at[1], at[2]), 1, 0, 1.2), 1);
  const PathPointList& pushed = *paths->curves[0];
  ASSERT_EQ(pushed.count, 41);
  for (int i = 0; i < pushed.count; ++i) {
    EXPECT_GT(pushed.point(i)[0], kBall - 0.001) << "point " << i << " in the hub";
    EXPECT_NEAR(pushed.point(i)[1], kBall, 1e-9) << i;
  }
}

// A contact pass over the twisted ruled hub, the hub's facets made as the driver makes them (over the blade's side,
// within their clearance): every point of the innermost pass, pushed along -x from 1 beyond the platform ball's
// reach, stops where that ball touches the hub, measured against the hub itself: its centre kPlatformBall from it
// within the facets' clearance and the bisection's step, and still on the wall. The contact model, the hub moved
// 0.85 toward the pass, would stop the push only past that place. Regression: the strip's two triangles per quad
// sagged up to 2 off this hub, so the ball went into it or stopped short of it.
TEST_F(ContactPaths, PushTouchesTheTwistedRuledHub) {
  constexpr double kClearance = 0.002;
  FacetModel settings;
  facetModelInit(&settings, kFacetModelTriangles);
  CutterGeometry platformBall = ballOf(kPlatformBall);
  settings.cutter = &platformBall;
  settings.clearance = kClearance;
  PlatformPtr hub = testing::twistedRuledHub();
  FacetModel* platform = platformFacets(hub.get(), &settings, 0.0, -testing::kTwistZ, testing::kTwistZ, -5.0, 12.0);
  ASSERT_NE(platform, nullptr);
  TestModel contact(testing::twistedHubGrid(-5.0, 12.0, -testing::kTwistZ, testing::kTwistZ, 1.0, 0.85),
                    ballOf(kContactBall));
  PathListPtr first(pathListCreate(31, true));
  for (int i = 0; i <= 30; ++i) {
    const double z = -15.0 + i;
    const double q[3] = {testing::twistedHubX(kBall, z) + kPlatformBall + 1.0, kBall, z};
    pathListAppend(first.get(), i, q, PointAttr{}, kWallAxis, 0);
  }
  CurveListPtr paths(curveListCreate(1));
  curveListAppendCopy(paths.get(), first.get());
  const int built = contactPathsBuild(paths.get(), nullptr, &blade_.m, &contact.m, platform, 10.0, 1, 0, 1.2);
  platformFacetModelRelease(platform);
  ASSERT_EQ(built, 1);
  std::vector<Triangle9> truth;
  for (const testing::Tri& t : testing::twistedHubGrid(-2.0, 6.0, -testing::kTwistZ, testing::kTwistZ, 0.1))
    truth.push_back({t[0][0], t[0][1], t[0][2], t[1][0], t[1][1], t[1][2], t[2][0], t[2][1], t[2][2]});
  const PathPointList& pushed = *paths->curves[0];
  for (int i = 0; i < pushed.count; ++i) {
    const double* c = pushed.point(i);
    const double d = testing::nearestTriangleDistance(truth, c, 2.0 * kPlatformBall);
    EXPECT_GE(d, kPlatformBall - kClearance - 1e-5) << "into the hub at point " << i;
    EXPECT_LE(d, kPlatformBall + kClearance + 0.001 + 1e-5) << "short of the hub at point " << i;
    EXPECT_NEAR(c[1], kBall, 1e-9) << "off the wall at point " << i;
  }
}

// A path's shift is c's shift interpolated at its parameter (the nearer end's past c's range), times the
// share, along -x for side +1 and +x for side -1; every point then rests on the wall.
TEST_F(ContactPaths, PathShiftInterpolatesC) {
  PathListPtr c = testing::straightPass(5, 0.0, 40.0, kBall, 0.0, 0.0);
  for (int i = 0; i < c->count; ++i) c->axes[i] = {0.01 * c->params[i], 0.0, 0.0};
  for (const int side : {1, -1}) {
    SCOPED_TRACE(side);
    filletState().contactSide = side;
    // Along z at x = 3, parameters 0 .. 50, off the wall by 0.5.
    PathListPtr path(pathListCreate(11, true));
    for (int i = 0; i <= 10; ++i) {
      const double q[3] = {3.0, kBall + 0.5, 5.0 * i};
      pathListAppend(path.get(), 5.0 * i, q, PointAttr{}, kWallAxis, 0);
    }
    ASSERT_EQ(contactPathShift(path.get(), c.get(), 0.5, &blade_.m), 1);
    for (int i = 0; i <= 10; ++i) {
      const double t = 5.0 * i;
      EXPECT_NEAR(path->point(i)[0], 3.0 - side * 0.5 * 0.01 * std::fmin(t, 40.0), 1e-12) << i;
      EXPECT_NEAR(path->point(i)[1], kBall, 1e-9) << i;
      EXPECT_EQ(path->point(i)[2], 5.0 * i);
    }
  }
}

// Five passes along z beside the wall, the innermost 1 from the plate's free place, one entry pass: the
// innermost moves by the free shift, passes 1 and 2 by 2/3 and 1/3 of it, pass 3 only rests on the wall,
// the entry pass is not touched. The contact settings stay set, the search mode does not; one thread and
// eight agree.
TEST_F(ContactPaths, SharesFallToTheEntryPasses) {
  auto build = [&](int threads) {
    CurveListPtr paths(curveListCreate(8));
    for (int k = 0; k < 5; ++k) {
      PathListPtr p(pathListCreate(21, true));
      for (int i = 0; i <= 20; ++i) {
        const double q[3] = {kPlateX + kContactBall + 1.0 + k, kBall + 0.5, -10.0 + i};
        pathListAppend(p.get(), i, q, PointAttr{}, kWallAxis, 0);
      }
      curveListAppendCopy(paths.get(), p.get());
    }
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    EXPECT_EQ(contactPathsBuild(paths.get(), nullptr, &blade_.m, &plate_.m, nullptr, 10.0, 1, 1, 1.2), 1);
    omp_set_num_threads(saved);
    return paths;
  };
  CurveListPtr one = build(1), eight = build(8);
  // Regression: the build left the nearest-point search in its own mode for every later search.
  EXPECT_EQ(meshDistanceMode(), 0);
  EXPECT_EQ(filletState().contactSide, 1);
  EXPECT_EQ(filletState().contactReach, 10.0);
  const double shift = kPlateX + kContactBall + 1.0 - one->curves[0]->point(0)[0];
  EXPECT_LE(shift, 1.0);
  EXPECT_GT(shift, 1.0 - 0.001);
  const double shares[5] = {1.0, 2.0 / 3, 1.0 / 3, 0.0, 0.0};
  for (int k = 0; k < 5; ++k)
    for (int i = 0; i <= 20; ++i) {
      const double* q = one->curves[k]->point(i);
      EXPECT_NEAR(q[0], kPlateX + kContactBall + 1.0 + k - shares[k] * shift, 1e-12) << k << " " << i;
      // Every moved pass rests on the wall; the entry pass keeps its place off it.
      EXPECT_NEAR(q[1], k < 4 ? kBall : kBall + 0.5, k < 4 ? 1e-9 : 0.0) << k << " " << i;
      EXPECT_EQ(std::memcmp(q, eight->curves[k]->point(i), sizeof(double[3])), 0) << k << " " << i;
    }
}

}  // namespace
}  // namespace kx
