#include "collision/tool_drive_tri.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "geom/messages.h"
#include "geom/tolerances.h"
#include "tests/alloc_failure.h"
#include "tests/collision/drive_test_base.h"
#include "tests/collision/engine_test_fixtures.h"
#include "tests/collision/lift_test_models.h"
#include "tests/collision/tri_drop_support.h"

namespace kx {
namespace {

using testing::bruteDropHeight;
using testing::cutterOf;
using testing::expectSortedAndApart;
using testing::randomTris;
using testing::TestModel;
using testing::tiltedPlaneTris;
using testing::Tri;
using testing::V3;

class ToolDriveTri : public testing::DriveTest {};

using DriveFixture = testing::DriveFixture<Tri>;

// The differences of the triangle drive's set-up: its own angle rule, the model's step, cutter and the
// settings untouched.
TEST_F(ToolDriveTri, SetupTable) {
  const struct {
    const char* name;
    double tol;
    std::int16_t kind;
    double angle;
  } cases[] = {{"tol_0.004", 0.004, kCutterBall, 2.0},         {"tol_0.0005_floor", 0.0005, kCutterFlat, 0.5},
               {"tol_0.0002_floor", 0.0002, kCutterBall, 0.5}, {"tol_0.009", 0.009, kCutterTorus, 4.5},
               {"tol_0.00999", 0.00999, kCutterBall, 5.0},     {"tol_0.05", 0.05, kCutterFlat, 5.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel tm(testing::levelSquareTris(0.0), cutterOf(c.kind, 3.0, 1.0));
    tm.m.clearance = c.tol;
    tm.m.maxStep = 1.0;
    tm.m.edgeFlag = 1;
    ToolPositionEngine e;
    toolEngineInit(&e);
    toolDriveSetupTri(&tm.m, &e);
    EXPECT_NEAR(e.angle * 180.0 / kPi, c.angle, 1e-12);
    EXPECT_NEAR(e.cosAngle, std::cos(c.angle * kPi / 180.0), 1e-15);
    EXPECT_NEAR(e.cos2Angle, std::cos(2.0 * c.angle * kPi / 180.0), 1e-15);
    EXPECT_EQ(tm.m.maxStep, 1.0);
    EXPECT_EQ(tm.cutter.cornerRadius, 1.0);
    EXPECT_EQ(e.mesh, tm.m.mesh);
    EXPECT_EQ(e.facetCount, tm.m.mesh->count);
    EXPECT_EQ(e.keepFlag, 1);
    EXPECT_EQ(toolEngineSettings().facets, nullptr);
    EXPECT_EQ(toolEngineSettings().facetCount, 0);
  }
  const struct {
    std::int16_t kind;
    double corner, step, factor;
  } factors[] = {{kCutterFlat, 0.0, 1.0, 1.5},
                 {kCutterTorus, 0.5, 1.0, 3.0},
                 {kCutterTorus, 1.0, 1.0, 5.0},
                 {kCutterBall, 3.0, 1.0, 5.0},
                 {kCutterTapered, 0.0, 1.0, 5.0}};
  for (const auto& f : factors) {
    const CutterGeometry c = cutterOf(f.kind, 3.0, f.corner);
    EXPECT_EQ(toolDriveRefineFactorTri(&c, f.step), f.factor) << f.kind << " " << f.corner;
  }
}

// Driven across a plane of tilt a every point rests R / cos a, R tan a or (R - r) tan a + r / cos a above it.
TEST_F(ToolDriveTri, PlanesAtTheClosedFormHeight) { testing::expectPlanesAtTheClosedFormHeight(&tiltedPlaneTris); }

// Over a random mesh (pre-selected facets, no grid) every output point is the highest kernel height over
// every triangle, and the output is the same on 1, 8 and 2 x processors + 1 threads.
TEST_F(ToolDriveTri, RandomMeshAgreesWithBruteForceOnAnyTeam) {
  const std::vector<Tri> tris = randomTris(41, 300);
  testing::expectRandomMeshAgreesWithBruteForceOnAnyTeam(tris, {{-0.5, 1.0}, {5.0, 6.0}, {10.5, 8.7}},
                                                         [&tris](const CutterGeometry& c, double x, double y) {
                                                           bool found = false;
                                                           return bruteDropHeight(tris, c, x, y, &found);
                                                         });
}

// When the drive ends no segment is left that the refinement would split.
TEST_F(ToolDriveTri, RefinementLeavesNothingToRefine) {
  testing::expectRefinementLeavesNothingToRefine(testing::quadHalves(testing::bumpedRamp()), 5.0);
}

// The vertex pass places a vertex where the profile turns by 10 degrees, not where it turns by 8, on a level
// face where nothing else refines. A drive given its own settings follows them, whatever the process-wide
// flag says.
TEST_F(ToolDriveTri, VertexPassPlacesTurningVertices) {
  auto at = [](Point2 from, double headingDeg, double length) {
    const double h = headingDeg * kPi / 180.0;
    return Point2{from[0] + length * std::cos(h), from[1] + length * std::sin(h)};
  };
  const Point2 p0{-20.0, 0.0};
  const Point2 p1 = at(p0, 0.0, 10.37);
  const Point2 p2 = at(p1, 8.0, 10.61);   // turns by 8 degrees at p1
  const Point2 p3 = at(p2, 18.0, 10.23);  // by 10 at p2
  for (const bool own : {false, true})
    for (std::int32_t vertexPass : {1, 0}) {
      SCOPED_TRACE(std::string(own ? "own settings, " : "process-wide, ") + std::to_string(vertexPass));
      DriveFixture f(testing::levelSquareTris(0.0), testing::ballOf(1.0), {p0, p1, p2, p3}, 0.01, 4.0);
      ToolEngineSettings settings = toolEngineSettings();
      settings.vertexPass = vertexPass;
      toolEngineSetMacroFlag(own ? 1 - vertexPass : vertexPass);
      ASSERT_EQ(own ? f.runWith(settings) : f.run(), kDriveDone);
      expectSortedAndApart(*f.out);
      EXPECT_LT(pathListIndexNearParam(f.out.get(), f.profile->params[1], 1e-9), 0);
      EXPECT_EQ(pathListIndexNearParam(f.out.get(), f.profile->params[2], 1e-9) >= 0, vertexPass == 1);
      for (int i = 0; i < f.out->count; ++i) EXPECT_NEAR(f.out->point(i)[2], 1.0, 1e-12);
    }
}

TEST_F(ToolDriveTri, EdgeCases) {
  for (std::int32_t vertexPass : {0, 1}) {  // a profile ending below -1e-5 has no samples; the vertex pass
                                            // still places both end vertices
    DriveFixture f(testing::levelSquareTris(0.0), testing::ballOf(1.0), {{0, 0}, {5, 0}});
    f.profile->paramEnd = -2e-5;
    toolEngineSetMacroFlag(vertexPass);
    EXPECT_EQ(f.run(), kDriveDone);
    ASSERT_EQ(f.out->count, 2 * vertexPass);
    if (vertexPass) {
      EXPECT_EQ(f.out->params[0], f.profile->params[0]);
      EXPECT_EQ(f.out->params[1], f.profile->params[1]);
      EXPECT_EQ(f.out->point(1)[0], 5.0);
    }
  }
  {  // a failing profile evaluation fails the drive
    DriveFixture f(testing::levelSquareTris(0.0), testing::ballOf(1.0), {{0, 0}, {5, 0}});
    f.profile->paramStart = 0.3;
    EXPECT_EQ(f.run(), kDriveFailed);
  }
  {  // tilt mode 2 with a limit above every tilt
    DriveFixture f(tiltedPlaneTris(30.0), testing::ballOf(1.0), {{0, -5}, {0, 5}});
    f.tm.m.tiltMode = 2;
    f.tm.m.tiltLimit = 1.1;
    EXPECT_EQ(f.run(), kDriveFailed);
  }
  {  // tilt mode 1: across a plane tilted across the profile the tilt is cos a; the limit becomes 0.9 of it
    DriveFixture f(tiltedPlaneTris(30.0), testing::ballOf(1.0), {{0, -5}, {0, 5}});
    f.tm.m.tiltMode = 1;
    EXPECT_EQ(f.run(), kDriveDone);
    EXPECT_NEAR(f.tm.m.tiltLimit, 0.9 * std::cos(30.0 * kPi / 180.0), 1e-9);
  }
  {  // without an output list, a profile with heights below the placed cutter fails the height test
    DriveFixture f(testing::levelSquareTris(0.0), testing::ballOf(1.0), {{0, 0}, {5, 0}});
    f.profile->z = std::make_unique<double[]>(2);
    f.profile->z[0] = f.profile->z[1] = 0.5;
    f.tm.m.lowestHeight = 0.5;
    EXPECT_EQ(toolPathAlongProfileTri(&f.tm.m, nullptr), kDriveFailed);
  }
}

// The samples of a profile of length 90 in steps of 0.05 outgrow the sample array's first capacity: a
// refused allocation anywhere fails the drive rather than ending the path early.
TEST_F(ToolDriveTri, RefusedMemoryNeverEndsThePathEarly) {
  testing::expectRefusedMemoryNeverEndsThePathEarly(&tiltedPlaneTris);
}

// A sampling step below 1e-5 or not finite fails the drive instead of driving no path.
TEST_F(ToolDriveTri, SamplingStepBelowTheLimitFails) {
  testing::expectSamplingStepBelowTheLimitFails(testing::levelSquareTris(0.0));
}

// Midpoints of boundary intervals no longer than two steps, at the profile's height there: above the
// resting ball (from t = 5 on) the midpoint is a gap at the profile's height.
TEST_F(ToolDriveTri, BoundaryIntervalsOfTwoStepsGetAMidpointAtTheProfileHeight) {
  const struct {
    double from, to;
    bool placed;
    double height;
    std::uint8_t kind;
  } cases[] = {{3.1, 4.1, true, 1.0, kKindFaceContact}, {3.1, 4.2, false, 0.0, 0}, {6.1, 7.1, true, 1.32, kKindGap}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    DriveFixture f(testing::levelSquareTris(0.0), testing::ballOf(1.0), {{0, 0}, {10, 0}}, 0.01, 0.5);
    f.profile->z = std::make_unique<double[]>(2);
    f.profile->z[0] = 0.0;
    f.profile->z[1] = 2.0;
    ContactBoundary b;
    b.intervals.count = b.intervals.capacity = 1;
    b.intervals.intervals = std::make_unique<ParamInterval[]>(1);
    b.intervals.intervals[0] = {c.from, c.to};
    f.tm.m.boundary = &b;
    toolEngineSetMacroFlag(0);
    ASSERT_EQ(f.run(), kDriveDone);
    const int i = pathListIndexNearParam(f.out.get(), 0.5 * (c.from + c.to), 1e-9);
    EXPECT_EQ(i >= 0, c.placed);
    if (i >= 0) {
      EXPECT_NEAR(f.out->point(i)[2], c.height, 1e-12);
      EXPECT_EQ(f.out->attrs[i].kind, c.kind);
    }
    expectSortedAndApart(*f.out);
    f.tm.m.boundary = nullptr;
  }
}

int stopNow() { return 1; }

// The triangle drive does not poll the host's stop.
TEST_F(ToolDriveTri, HostStopIsNotSeen) {
  DriveFixture f(testing::levelSquareTris(0.0, 200.0), testing::ballOf(1.0), {{-100, 0}, {100, 0}}, 0.008, 0.01);
  setAbortCheck(stopNow);
  EXPECT_EQ(f.run(), kDriveDone);
  EXPECT_GT(f.out->count, 10000);
}

}  // namespace
}  // namespace kx
