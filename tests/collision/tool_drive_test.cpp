#include "collision/tool_drive.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "collision/boundary_contact.h"
#include "collision/drop_cutter.h"
#include "geom/alloc_hook.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "tests/alloc_failure.h"
#include "tests/collision/drive_test_base.h"
#include "tests/collision/engine_test_fixtures.h"
#include "tests/collision/lift_test_models.h"
#include "tests/nurbs/message_capture.h"

namespace kx {
namespace {

using testing::cutterOf;
using testing::expectSortedAndApart;
using testing::Quad;
using testing::randomQuads;
using testing::TestModel;
using testing::tiltedPlaneQuad;
using testing::V3;

class ToolDrive : public testing::DriveTest {};

using DriveFixture = testing::DriveFixture<Quad>;

TEST_F(ToolDrive, SetupTable) {
  const struct {
    const char* name;
    double tol, radius, step;
    std::int16_t kind;
    double expectStep, expectAngle, expectCorner;
  } cases[] = {
      {"tol_0.004_r3", 0.004, 3.0, 1.0, kCutterBall, std::sqrt(0.24), 2.0, 3.0},
      {"tol_0.004_short_step", 0.004, 3.0, 0.3, kCutterBall, 0.3, 2.0, 3.0},
      {"tol_0.004_not_below_0.25", 0.004, 0.5, 1.0, kCutterBall, 0.25, 2.0, 0.5},
      {"tol_0.001_angle_floor", 0.001, 3.0, 1.0, kCutterFlat, std::sqrt(0.24), 1.0, 0.0},
      {"tol_0.005_keeps_angle", 0.005, 3.0, 1.0, kCutterTorus, std::sqrt(0.24), 5.0, 1.0},
      {"tol_0.008_keeps_step", 0.008, 3.0, 1.0, kCutterFlat, 1.0, 5.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel tm(testing::levelSquareQuad(0.0), cutterOf(c.kind, c.radius, 1.0));
    tm.m.clearance = c.tol;
    tm.m.maxStep = c.step;
    tm.m.lowestHeight = -3.0;
    tm.m.highestHeight = 44.0;
    tm.m.edgeFlag = 1;
    ToolPositionEngine e;
    toolEngineInit(&e);
    toolDriveSetup(&tm.m, &e);
    EXPECT_NEAR(tm.m.maxStep, c.expectStep, 1e-15);
    EXPECT_NEAR(e.angle * 180.0 / kPi, c.expectAngle, 1e-12);
    EXPECT_NEAR(e.cosAngle, std::cos(c.expectAngle * kPi / 180.0), 1e-15);
    EXPECT_NEAR(e.cos2Angle, std::cos(2.0 * c.expectAngle * kPi / 180.0), 1e-15);
    EXPECT_EQ(tm.cutter.cornerRadius, c.expectCorner);
    // The model goes into the drive's own engine; the process-wide settings are the set-up's, untouched.
    EXPECT_EQ(e.facets, tm.m.quads);
    EXPECT_EQ(e.facetCount, tm.m.quadCount);
    EXPECT_EQ(e.facetMin, tm.m.facetMin);
    EXPECT_EQ(e.facetMax, tm.m.facetMax);
    EXPECT_EQ(e.lowestHeight, tm.m.lowestHeight);
    EXPECT_EQ(e.highestHeight, tm.m.highestHeight);
    EXPECT_EQ(e.keepFlag, tm.m.edgeFlag);
    EXPECT_EQ(toolEngineSettings().facets, nullptr);
    EXPECT_EQ(toolEngineSettings().facetCount, 0);
    EXPECT_EQ(toolEngineSettings().lowestHeight, kEngineLowestHeight);
  }
}

// What the run's set-up wrote into the process-wide settings is what the next engine starts from, however
// many drives ran in between.
TEST_F(ToolDrive, DriveLeavesTheProcessSettingsAlone) {
  TestModel setup(testing::levelSquareQuad(0.0), testing::ballOf(1.0));
  toolEngineSetPathParams(setup.m.quads, setup.m.quadCount, setup.m.facetMin, setup.m.facetMax, 0, -7.0, 70.0, 0);
  DriveFixture f(tiltedPlaneQuad(20.0), testing::ballOf(2.0), {{-5.0, 0.0}, {5.0, 1.0}});
  f.tm.m.edgeFlag = 1;
  ASSERT_EQ(f.run(), kDriveDone);
  ASSERT_GT(f.out->count, 0);
  const ToolEngineSettings& s = toolEngineSettings();
  EXPECT_EQ(s.facets, setup.m.quads);
  EXPECT_EQ(s.facetCount, setup.m.quadCount);
  EXPECT_EQ(s.facetMin, setup.m.facetMin);
  EXPECT_EQ(s.facetMax, setup.m.facetMax);
  EXPECT_EQ(s.lowestHeight, -7.0);
  EXPECT_EQ(s.highestHeight, 70.0);
  EXPECT_EQ(s.keepFlag, 0);
}

// The jitter is seeded per run: the same jittered drive twice in one process gives the same path.
TEST_F(ToolDrive, JitteredDriveRunsTheSameTwice) {
  auto params = [] {
    DriveFixture f(tiltedPlaneQuad(10.0), testing::ballOf(1.0), {{0.0, 0.0}, {12.0, 0.0}}, 0.01, 2.0);
    f.tm.m.jitterFlag = 1;
    EXPECT_EQ(f.run(), kDriveDone);
    return std::vector<double>(f.out->params.get(), f.out->params.get() + f.out->count);
  };
  const std::vector<double> first = params();
  ASSERT_GT(first.size(), 3u);
  EXPECT_EQ(params(), first);
  EXPECT_EQ(params(), first);
}

// Driven across a plane of tilt a every point rests R / cos a, R tan a or (R - r) tan a + r / cos a above it.
TEST_F(ToolDrive, PlanesAtTheClosedFormHeight) { testing::expectPlanesAtTheClosedFormHeight(&tiltedPlaneQuad); }

// A ball crossing the top edge of a vertical wall: within R of the edge it rests on it.
TEST_F(ToolDrive, VerticalWallIsMetAtItsTopEdge) {
  const std::vector<Quad> wall = {Quad{V3{0, -20, -5}, V3{0, 20, -5}, V3{0, 20, 0}, V3{0, -20, 0}}};
  DriveFixture f(wall, testing::ballOf(1.0), {{-3.0, 0.0}, {3.0, 0.0}});
  ASSERT_EQ(f.run(), kDriveDone);
  int touching = 0;
  for (int i = 0; i < f.out->count; ++i) {
    const double* p = f.out->point(i);
    const double d = std::fabs(p[0]);
    if (d < 1.0 - 1e-6) {
      ++touching;
      EXPECT_NEAR(p[2], std::sqrt(1.0 - d * d), 1e-9) << p[0];
    } else if (d > 1.0 + 1e-6) {
      EXPECT_EQ(f.out->flags[i], 0) << p[0];
    }
  }
  EXPECT_GT(touching, 10);
}

// The brute-force height over every facet; the lowest height where nothing is met.
double bruteHeight(const std::vector<Quad>& quads, const CutterGeometry& c, double x, double y) {
  bool found = false;
  return std::fmax(kEngineLowestHeight, testing::bruteDropHeight(quads, c, x, y, &found));
}

// Over a random mesh every output point is the highest kernel height over every facet, and the output is
// the same on 1, 8 and 2 x processors + 1 threads.
TEST_F(ToolDrive, RandomMeshAgreesWithBruteForceOnAnyTeam) {
  const std::vector<Quad> quads = randomQuads(21, 200);
  testing::expectRandomMeshAgreesWithBruteForceOnAnyTeam(
      quads, {{-0.5, 1.0}, {10.5, 8.7}},
      [&quads](const CutterGeometry& c, double x, double y) { return bruteHeight(quads, c, x, y); });
}

// Without memory for the pre-selection the drive warns and places every point over all facets.
TEST_F(ToolDrive, PreselectionWithoutMemoryScansEveryFacet) {
  const std::vector<Quad> quads = randomQuads(8, 211);  // its index array alone asks for 844 bytes
  const CutterGeometry ball = testing::ballOf(0.7);
  DriveFixture selected(quads, ball, {{-0.5, 1.0}, {10.5, 8.7}}, 0.01, 0.3);
  ASSERT_EQ(selected.run(), kDriveDone);
  test::MessageCapture messages(false);
  setAllocationHook([](std::size_t bytes) { return bytes != 211 * sizeof(std::int32_t); });
  DriveFixture all(quads, ball, {{-0.5, 1.0}, {10.5, 8.7}}, 0.01, 0.3);
  const std::int32_t r = all.run();
  setAllocationHook(nullptr);
  ASSERT_EQ(r, kDriveDone);
  EXPECT_TRUE(messages.has("331,0"));
  ASSERT_EQ(all.out->count, selected.out->count);
  for (int i = 0; i < all.out->count; ++i) {
    EXPECT_EQ(all.out->params[i], selected.out->params[i]);
    EXPECT_EQ(all.out->point(i)[2], selected.out->point(i)[2]);
  }
}

// When the drive ends no segment is left that the refinement would split.
TEST_F(ToolDrive, RefinementLeavesNothingToRefine) {
  testing::expectRefinementLeavesNothingToRefine(testing::bumpedRamp(), 3.0);
}

TEST_F(ToolDrive, EdgeCases) {
  {  // a profile ending below -1e-5 has no samples
    DriveFixture f(testing::levelSquareQuad(0.0), testing::ballOf(1.0), {{0, 0}, {5, 0}});
    f.profile->paramEnd = -2e-5;
    EXPECT_EQ(f.run(), kDriveDone);
    EXPECT_EQ(f.out->count, 0);
  }
  {  // a failing profile evaluation leaves no point behind and fails the drive
    DriveFixture f(testing::levelSquareQuad(0.0), testing::ballOf(1.0), {{0, 0}, {5, 0}});
    f.profile->paramStart = 0.3;
    EXPECT_EQ(f.run(), kDriveFailed);
    EXPECT_EQ(f.out->count, 0);
  }
  {  // without an output list only the sampling pass's checks: a profile with heights fails the height test
    // (placed heights lie above the model's lowest height), one without passes
    DriveFixture f(testing::levelSquareQuad(0.0), testing::ballOf(1.0), {{0, 0}, {5, 0}});
    f.tm.m.lowestHeight = -100.0;
    EXPECT_EQ(toolPathAlongProfileQuad(&f.tm.m, nullptr), kDriveDone);
    f.profile->z = std::make_unique<double[]>(2);
    EXPECT_EQ(toolPathAlongProfileQuad(&f.tm.m, nullptr), kDriveFailed);
  }
  {  // tilt mode 2 with a limit above every tilt
    DriveFixture f(tiltedPlaneQuad(30.0), testing::ballOf(1.0), {{0, -5}, {0, 5}});
    f.tm.m.tiltMode = 2;
    f.tm.m.tiltLimit = 1.1;
    EXPECT_EQ(f.run(), kDriveFailed);
  }
  {  // tilt mode 1: across a plane tilted across the profile the tilt is cos a; the limit becomes 0.9 of it
    DriveFixture f(tiltedPlaneQuad(30.0), testing::ballOf(1.0), {{0, -5}, {0, 5}});
    f.tm.m.tiltMode = 1;
    EXPECT_EQ(f.run(), kDriveDone);
    EXPECT_NEAR(f.tm.m.tiltLimit, 0.9 * std::cos(30.0 * kPi / 180.0), 1e-9);
  }
}

// The samples of a profile of length 90 in steps of 0.05 outgrow the sample array's first capacity: a
// refused allocation anywhere fails the drive rather than ending the path early.
TEST_F(ToolDrive, RefusedMemoryNeverEndsThePathEarly) {
  testing::expectRefusedMemoryNeverEndsThePathEarly(&tiltedPlaneQuad);
}

// A sampling step below 1e-5 or not finite fails the drive instead of driving no path.
TEST_F(ToolDrive, SamplingStepBelowTheLimitFails) {
  testing::expectSamplingStepBelowTheLimitFails(testing::levelSquareQuad(0.0));
}

// A midpoint where the profile cannot be evaluated ends the interval step with a message; the drive goes on.
TEST_F(ToolDrive, UnevaluableIntervalMidpointEndsTheIntervalStep) {
  test::MessageCapture messages(false);
  DriveFixture f(testing::levelSquareQuad(0.0), testing::ballOf(1.0), {{0, 0}, {10, 0}}, 0.01, 0.5);
  ContactBoundary b;
  intervalListAppend(&b.intervals, -1.0, -0.5);
  intervalListAppend(&b.intervals, 3.1, 4.1);
  f.tm.m.boundary = &b;
  toolEngineSetMacroFlag(0);
  EXPECT_EQ(f.run(), kDriveDone);
  f.tm.m.boundary = nullptr;
  EXPECT_TRUE(messages.has("327,0"));
  EXPECT_LT(pathListIndexNearParam(f.out.get(), 3.6, 1e-9), 0);
  EXPECT_GT(f.out->count, 20);
}

TEST_F(ToolDrive, BoundaryIntervalsOfTwoStepsGetAMidpoint) {
  for (const auto& [from, to, expect] : {std::tuple{3.1, 4.1, true}, std::tuple{3.1, 4.2, false}}) {
    DriveFixture f(testing::levelSquareQuad(0.0), testing::ballOf(1.0), {{0, 0}, {10, 0}}, 0.01, 0.5);
    ContactBoundary b;
    b.intervals.count = b.intervals.capacity = 1;
    b.intervals.intervals = std::make_unique<ParamInterval[]>(1);
    b.intervals.intervals[0] = {from, to};
    f.tm.m.boundary = &b;
    toolEngineSetMacroFlag(0);
    ASSERT_EQ(f.run(), kDriveDone);
    EXPECT_EQ(pathListIndexNearParam(f.out.get(), 0.5 * (from + to), 1e-9) >= 0, expect) << to;
    f.tm.m.boundary = nullptr;
  }
}

// On ascending lists the lookup gives what a scan from the start gives: the first point within the
// tolerance, none once a point lies beyond t + tolerance; also for t exactly a tolerance off a point.
TEST(PathListIndexNearParam, AgreesWithAScanFromTheStart) {
  auto scan = [](const PathPointList& l, double t, double tol) {
    for (int i = 0; i < l.count; ++i) {
      if (std::fabs(l.params[i] - t) <= tol) return i;
      if (l.params[i] > t + tol) return -1;
    }
    return -1;
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> gap(0.0, 0.03), pick(-0.1, 3.1);
  for (const int n : {0, 1, 2, 7, 100}) {
    PathListPtr list(pathListCreate(n + 1, true));
    double t = 0.0;
    for (int i = 0; i < n; ++i) {
      t += i % 5 == 3 ? 0.0 : gap(rng);  // some equal parameters
      const double p[3] = {0.0, 0.0, 0.0};
      pathListAppend(list.get(), t, p, PointAttr{}, nullptr, 1);
    }
    for (const double tol : {0.0, 0.01, 0.5}) {
      std::vector<double> queries;
      for (int k = 0; k < 200; ++k) queries.push_back(pick(rng));
      for (int i = 0; i < n; ++i) queries.insert(queries.end(), {list->params[i] - tol, list->params[i] + tol});
      for (const double q : queries) ASSERT_EQ(pathListIndexNearParam(list.get(), q, tol), scan(*list, q, tol)) << n;
    }
  }
  EXPECT_EQ(pathListIndexNearParam(nullptr, 0.0, 1.0), -1);
}

int stopNow() { return 1; }

TEST_F(ToolDrive, HostStopEndsALongDrive) {
  DriveFixture f(testing::levelSquareQuad(0.0, 200.0), testing::ballOf(1.0), {{-100, 0}, {100, 0}}, 0.008, 0.01);
  setAbortCheck(stopNow);
  EXPECT_EQ(f.run(), kDriveStopped);
  // A stop outranks the tilt failures that the thread's later points report.
  for (const int team : {1, 8}) {
    omp_set_num_threads(team);
    DriveFixture tilted(tiltedPlaneQuad(30.0), testing::ballOf(1.0), {{0, -40}, {0, 40}}, 0.008, 0.005);
    tilted.tm.m.tiltMode = 2;
    tilted.tm.m.tiltLimit = 1.1;
    EXPECT_EQ(tilted.run(), kDriveStopped) << team;
  }
}

ContactBoundary squareBoundary(double x0, double y0, double x1, double y1) {
  const Point2 c[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  ContactBoundary b;
  b.segmentCount = 4;
  b.segments = std::make_unique<Segment2D[]>(4);
  for (int i = 0; i < 4; ++i) b.segments[i] = Segment2D{c[i][0], c[i][1], c[(i + 1) % 4][0], c[(i + 1) % 4][1]};
  return b;
}

// A contact curve: the plan line x = at from y -20 to 20 at height z.
void addContactLine(PolylineListPtr& curves, double at, double z) {
  PolylineNode* node = polylineNodeCreate(2);
  ASSERT_NE(node, nullptr);
  const double p0[3] = {at, -20.0, z}, p1[3] = {at, 20.0, z};
  polylineAppendPoint(node->polyline.get(), p0);
  polylineAppendPoint(node->polyline.get(), p1);
  if (!curves) {
    curves.reset(node);
    return;
  }
  PolylineNode* last = curves.get();
  while (last->next) last = last->next;
  last->next = node;
}

int indexOfParam(const PathPointList& out, double t) {
  for (int i = 0; i < out.count; ++i)
    if (std::fabs(out.params[i] - t) < 1e-9) return i;
  return -1;
}

// Where the profile enters and leaves the contact boundary on a contact curve a point is placed exactly
// there, taking the place of the sample within the tolerance; when the parameters cannot be computed the
// drive adds nothing and goes on.
TEST_F(ToolDrive, ContactModePlacesPointsAtTheContactParameters) {
  ContactBoundary square = squareBoundary(0, 0, 10, 10);
  PolylineListPtr curves;
  addContactLine(curves, 0.0, 0.0);
  addContactLine(curves, 10.0, 0.0);
  BoundaryContactData data;
  data.boundary = &square;
  data.curves = curves.get();

  DriveFixture plain(testing::levelSquareQuad(0.0), testing::ballOf(1.0), {{-5, 5}, {15, 5}});
  ASSERT_EQ(plain.run(), kDriveDone);
  ASSERT_GE(indexOfParam(*plain.out, 5.01), 0);

  toolEngineSettings().variants.contactMode = 1;
  toolEngineSettings().variants.contactData = &data;
  DriveFixture f(testing::levelSquareQuad(0.0), testing::ballOf(1.0), {{-5, 5}, {15, 5}});
  ASSERT_EQ(f.run(), kDriveDone);
  expectSortedAndApart(*f.out);
  for (const double t : {5.0, 15.0}) {
    const int k = indexOfParam(*f.out, t);
    ASSERT_GE(k, 0) << t;
    EXPECT_NEAR(f.out->point(k)[0], t - 5.0, 1e-12);
    EXPECT_NEAR(f.out->point(k)[2], 1.0, 1e-12);
    EXPECT_EQ(f.out->flags[k], 1);
  }
  EXPECT_LT(indexOfParam(*f.out, 5.01), 0);  // taken over by the contact points
  EXPECT_LT(indexOfParam(*f.out, 15.01), 0);
  EXPECT_EQ(f.out->count, plain.out->count);

  // With a step below the tolerance several samples lie within it of a contact parameter; the one taken
  // over is the nearest, so the output stays ascending.
  DriveFixture dense(testing::levelSquareQuad(0.0), testing::ballOf(1.0), {{-5, 5}, {15, 5}}, 0.01, 0.004);
  ASSERT_EQ(dense.run(), kDriveDone);
  expectSortedAndApart(*dense.out);
  EXPECT_GE(indexOfParam(*dense.out, 5.0), 0);
  EXPECT_GE(indexOfParam(*dense.out, 15.0), 0);

  test::MessageCapture messages(false);
  ContactBoundary flat;
  flat.segmentCount = 1;
  flat.segments = std::make_unique<Segment2D[]>(1);
  flat.segments[0] = Segment2D{0.0, 0.0, 10.0, 0.0};
  flat.offset = 1.0;
  data.boundary = &flat;
  DriveFixture failed(testing::levelSquareQuad(0.0), testing::ballOf(1.0), {{-5, 5}, {15, 5}});
  ASSERT_EQ(failed.run(), kDriveDone);
  EXPECT_TRUE(messages.has("702,0"));
  ASSERT_EQ(failed.out->count, plain.out->count);
  for (int i = 0; i < plain.out->count; ++i) EXPECT_EQ(failed.out->params[i], plain.out->params[i]);
}

// Samples two apart (a block above the highest height under x = 2.01, level ground under 4.01) miss a pit
// in between; the refinement of the gap-to-point segment finds it, and in the contact mode every refined
// point that sinks into it takes the height of the point beside the gap instead.
TEST_F(ToolDrive, ContactModeLiftsRefinedPointsBesideGaps) {
  const std::vector<Quad> pit = {Quad{V3{-1, -5, 0}, V3{2.2, -5, 0}, V3{2.2, 5, 0}, V3{-1, 5, 0}},
                                 Quad{V3{2.2, -5, -5}, V3{3.8, -5, -5}, V3{3.8, 5, -5}, V3{2.2, 5, -5}},
                                 Quad{V3{3.8, -5, 0}, V3{11, -5, 0}, V3{11, 5, 0}, V3{3.8, 5, 0}},
                                 Quad{V3{1.95, -5, 100}, V3{2.05, -5, 100}, V3{2.05, 5, 100}, V3{1.95, 5, 100}}};
  const CutterGeometry flat = cutterOf(kCutterFlat, 0.1, 0.0);
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    toolEngineSettings().variants.contactMode = mode;
    DriveFixture f(pit, flat, {{0, 0}, {10, 0}}, 0.01, 2.0);
    f.tm.m.highestHeight = 50.0;
    ASSERT_EQ(f.run(), kDriveDone);
    expectSortedAndApart(*f.out);
    const int mid = indexOfParam(*f.out, 3.01);
    ASSERT_GE(mid, 0);
    EXPECT_NEAR(f.out->point(mid)[2], mode ? 0.0 : -5.0, 1e-12);
    int inPit = 0;
    for (int i = 0; i < f.out->count; ++i) {
      const double* p = f.out->point(i);
      if (f.out->attrs[i].kind == kKindGap) continue;
      const double dropped = bruteHeight(pit, flat, p[0], p[1]);
      EXPECT_GE(p[2], dropped - 1e-9) << p[0];
      EXPECT_NEAR(p[2], mode ? 0.0 : dropped, 1e-9) << p[0];
      inPit += dropped < -1.0;
    }
    EXPECT_GT(inPit, 5);
  }
}

// A run of points between a gap (a block above the highest height) and a near-vertical drop (50 down over
// half a step) breaks into gaps in the contact mode.
TEST_F(ToolDrive, ContactModeBreaksTheRunBeforeASteepDrop) {
  const std::vector<Quad> cliff = {Quad{V3{-1, -5, 0}, V3{5.1, -5, 0}, V3{5.1, 5, 0}, V3{-1, 5, 0}},
                                   Quad{V3{5.1, -5, -50}, V3{11, -5, -50}, V3{11, 5, -50}, V3{5.1, 5, -50}},
                                   Quad{V3{2, -5, 100}, V3{2.5, -5, 100}, V3{2.5, 5, 100}, V3{2, 5, 100}}};
  const CutterGeometry flat = cutterOf(kCutterFlat, 0.1, 0.0);
  std::vector<int> usable;
  for (const int mode : {0, 1}) {
    toolEngineSettings().variants.contactMode = mode;
    DriveFixture f(cliff, flat, {{0, 0}, {10, 0}});
    f.tm.m.highestHeight = 50.0;
    ASSERT_EQ(f.run(), kDriveDone);
    int count = 0;
    for (int i = 0; i < f.out->count; ++i) {
      const double x = f.out->point(i)[0];
      if (x > 3.0 && x < 5.0) count += f.out->attrs[i].kind != kKindGap;
      if (x < 1.5 || x > 5.6) {
        EXPECT_NE(f.out->attrs[i].kind, kKindGap) << mode << " " << x;
      }
    }
    usable.push_back(count);
  }
  EXPECT_GT(usable[0], 3);
  EXPECT_EQ(usable[1], 0);
}

// With the hold switch a role-1 sub-model's lifts are marked kind 12 and resolved at the end: between
// each other and beside lower points they become the gaps the plain check pass makes.
TEST_F(ToolDrive, HoldKindsAreResolvedAtTheEnd) {
  TestModel sub(testing::levelSquareQuad(0.005, 3.0), testing::ballOf(1.0));
  FacetSubModel element = testing::subModelOf(sub);
  element.role = 1;
  toolEngineSetCheckOption(1);
  std::vector<std::vector<double>> runs;
  for (const int hold : {0, 1}) {
    toolEngineSettings().variants.holdSwitch = hold;
    DriveFixture f(testing::levelSquareQuad(0.0, 10.0), testing::ballOf(1.0), {{-8, 0}, {8, 0}}, 0.008, 0.5);
    f.tm.m.chain = &element;
    ASSERT_EQ(f.run(), kDriveDone);
    f.tm.m.chain = nullptr;
    std::vector<double> flat;
    int gaps = 0;
    for (int i = 0; i < f.out->count; ++i) {
      EXPECT_NE(f.out->attrs[i].kind, kKindMark12);
      gaps += f.out->attrs[i].kind == kKindGap;
      flat.insert(flat.end(), {f.out->params[i], f.out->point(i)[2], double(f.out->attrs[i].kind)});
    }
    EXPECT_GT(gaps, 10);
    runs.push_back(flat);
  }
  EXPECT_EQ(runs[1], runs[0]);
}

}  // namespace
}  // namespace kx
