#include "collision/tool_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "collision/drop_cutter.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "tests/collision/engine_test_fixtures.h"
#include "tests/collision/lift_test_models.h"

namespace kx {
namespace {

using testing::cutterOf;
using testing::itemAt;
using testing::Quad;
using testing::randomQuads;
using testing::subModelOf;
using testing::TestModel;
using testing::tiltedPlaneQuad;
using testing::V3;

class ToolEngine : public testing::EngineTest {};

// The drive's part of a placement: the model's facets and heights into the settings, then a fresh engine.
ToolPositionEngine engineFor(const FacetModel& m, double lowest = kEngineLowestHeight,
                             double highest = kEngineHighestHeight, std::int32_t keep = 0, std::int32_t hitList = 0) {
  toolEngineSetPathParams(m.quads, m.quadCount, m.facetMin, m.facetMax, hitList, lowest, highest, keep);
  ToolPositionEngine e;
  toolEngineInit(&e);
  return e;
}

struct PlaneCase {
  const char* name;
  std::int16_t kind;
  double radius, corner, alphaDeg;
};

// Over a plane of tilt a the reference point rests R / cos a (ball), R tan a (flat) or
// (R - r) tan a + r / cos a (torus) above the plane's height under the axis, touching the plane.
TEST_F(ToolEngine, RestsOnTiltedPlanesAtTheClosedFormHeight) {
  const PlaneCase cases[] = {
      {"ball_level", kCutterBall, 2.0, 2.0, 0.0},   {"ball_20", kCutterBall, 2.0, 2.0, 20.0},
      {"ball_45", kCutterBall, 3.0, 3.0, 45.0},     {"flat_level", kCutterFlat, 2.0, 0.0, 0.0},
      {"flat_45", kCutterFlat, 2.0, 0.0, 45.0},     {"flat_30", kCutterFlat, 1.5, 0.0, 30.0},
      {"torus_level", kCutterTorus, 3.0, 1.0, 0.0}, {"torus_35", kCutterTorus, 3.0, 1.0, 35.0},
  };
  const double x = 1.3, y = -0.7;
  for (const PlaneCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double a = c.alphaDeg * kPi / 180.0;
    TestModel tm(tiltedPlaneQuad(c.alphaDeg), cutterOf(c.kind, c.radius, c.corner));
    ToolPositionEngine e = engineFor(tm.m);
    ProfileWorkItem item = itemAt(x, y);
    ASSERT_EQ(toolPlacePoint(&e, &item, &tm.m), kPlaceDone);
    const double under = x * std::tan(a);
    EXPECT_NEAR(item.position[2], under + testing::planeRise(c.kind, c.radius, c.corner, a), 1e-9);
    EXPECT_EQ(item.flag, 1);
    EXPECT_EQ(item.attrCode, 1);
    EXPECT_EQ(item.attrKind, kKindFaceContact);
    // The contact lies on the plane.
    EXPECT_NEAR(item.contact[2], item.contact[0] * std::tan(a), 1e-9);
    if (c.kind == kCutterBall) {  // straight down the plane's normal from the centre
      EXPECT_NEAR(item.contact[0], x + c.radius * std::sin(a), 1e-9);
      EXPECT_NEAR(item.contact[1], y, 1e-9);
    }
    if (c.kind == kCutterFlat && c.alphaDeg > 0.0) {  // the uphill rim point
      EXPECT_NEAR(item.contact[0], x + c.radius, 1e-9);
      EXPECT_NEAR(item.contact[2], item.position[2], 1e-9);
    }
  }
}

// Three routes to one height: the ordered scan over all facets, over grid cells, and the hit-list scan.
TEST_F(ToolEngine, PlacementEqualsBruteForceOverEveryFacet) {
  const CutterGeometry cutters[] = {cutterOf(kCutterBall, 0.8, 0.8), cutterOf(kCutterFlat, 0.6, 0.0),
                                    cutterOf(kCutterTorus, 1.0, 0.3)};
  for (unsigned seed : {11u, 12u}) {
    const std::vector<Quad> quads = randomQuads(seed, 150);
    for (const CutterGeometry& c : cutters) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " kind " + std::to_string(c.kind));
      TestModel plain(quads, c);
      TestModel gridded(quads, c);
      ASSERT_NO_FATAL_FAILURE(testing::addBucketGrid(gridded, c.radius));
      std::mt19937 rng(seed + 100);
      std::uniform_real_distribution<double> pos(-1.0, 11.0);
      for (int i = 0; i < 120; ++i) {
        const double x = pos(rng), y = pos(rng);
        bool found = false;
        const double expect = testing::bruteDropHeight(quads, c, x, y, &found);
        ToolPositionEngine ordered = engineFor(plain.m);
        ProfileWorkItem a = itemAt(x, y);
        ASSERT_EQ(toolPlacePoint(&ordered, &a, &plain.m), kPlaceDone);
        ProfileWorkItem b = itemAt(x, y);
        ToolPositionEngine cells = engineFor(gridded.m);
        ASSERT_EQ(toolPlacePoint(&cells, &b, &gridded.m), kPlaceDone);
        ToolPositionEngine hits = engineFor(plain.m, kEngineLowestHeight, kEngineHighestHeight, 0, 1);
        ProfileWorkItem h = itemAt(x, y);
        ASSERT_EQ(toolPlacePoint(&hits, &h, &plain.m), kPlaceDone);
        if (!found) {
          EXPECT_EQ(a.position[2], kEngineLowestHeight);
          EXPECT_EQ(a.flag, 0);
        } else {
          EXPECT_NEAR(a.position[2], expect, 1e-9) << "at " << x << ", " << y;
          EXPECT_EQ(a.flag, 1);
        }
        EXPECT_EQ(b.position[2], a.position[2]) << "grid at " << x << ", " << y;
        EXPECT_EQ(h.position[2], a.position[2]) << "hit list at " << x << ", " << y;
        EXPECT_EQ(b.attrKind, a.attrKind);  // same facet order: same face mark
        // The single-point query from above the model finds the same height.
        double p[3] = {x, y, kEngineLowestHeight}, contact[3];
        std::int32_t attr = 0;
        const std::int32_t r = toolPositionAtPoint(&gridded.m, p, contact, &attr);
        EXPECT_EQ(r > 0, found);
        if (found) {
          EXPECT_NEAR(p[2], expect, 1e-9);
        }
      }
    }
  }
}

struct WindowCase {
  const char* name;
  double lowest, highest;
  std::int32_t keep;
  double x;         // 0 over the quad, 100 beside it
  double profileZ;  // a drive profile with this height, or NaN for none
  std::int32_t result, flag, kind;
  double height;
};

// Placement rules on a level quad at z = 0 under a ball of radius 2 (it rests at 2).
TEST_F(ToolEngine, PlacementHeightWindowAndKeepRule) {
  const double nan = std::nan("");
  const WindowCase cases[] = {
      {"rests", kEngineLowestHeight, kEngineHighestHeight, 0, 0.0, nan, kPlaceDone, 1, kKindFaceContact, 2.0},
      {"above_highest_is_gap", -10.0, 1.0, 0, 0.0, nan, kPlaceDone, 1, kKindGap, 2.0},
      // a face contact above the highest height is not reported as one
      {"within_1e-5_of_highest", -10.0, 2.0 - 0.9e-5, 0, 0.0, nan, kPlaceDone, 1, kKindNormal, 2.0},
      {"beyond_1e-5_of_highest", -10.0, 2.0 - 1.1e-5, 0, 0.0, nan, kPlaceDone, 1, kKindGap, 2.0},
      {"no_contact_stays_low", kEngineLowestHeight, kEngineHighestHeight, 0, 100.0, nan, kPlaceDone, 0, kKindNormal,
       kEngineLowestHeight},
      {"no_contact_kept", kEngineLowestHeight, kEngineHighestHeight, 1, 100.0, nan, kPlaceDone, 1, kKindNormal,
       kEngineLowestHeight},
      // the search starts at the lowest height: a lower rest is no contact
      {"rest_below_lowest", 5.0, kEngineHighestHeight, 0, 0.0, nan, kPlaceDone, 0, kKindNormal, 5.0},
      {"below_profile_raised_to_gap", kEngineLowestHeight, kEngineHighestHeight, 0, 0.0, 10.0, kPlaceRejected, 0,
       kKindGap, 10.0},
      {"above_profile_placed", kEngineLowestHeight, kEngineHighestHeight, 0, 0.0, 2.0 + 0.9e-5, kPlaceDone, 1,
       kKindFaceContact, 2.0},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel tm(testing::levelSquareQuad(0.0, 10.0), testing::ballOf(2.0));
    ToolPositionEngine e = engineFor(tm.m, c.lowest, c.highest, c.keep);
    const Point2 pts[2] = {{-20.0, 0.0}, {200.0, 0.0}};
    ProfilePtr profile(profileCreate(pts, 2, 'p'));
    ASSERT_TRUE(profile);
    if (!std::isnan(c.profileZ)) {
      profile->z = std::make_unique<double[]>(2);
      profile->z[0] = profile->z[1] = c.profileZ;
      tm.m.driveProfile = profile.get();
    }
    ProfileWorkItem item = itemAt(c.x, 0.0, c.x + 20.0, std::isnan(c.profileZ) ? 0.0 : c.profileZ);
    EXPECT_EQ(toolPlacePoint(&e, &item, &tm.m), c.result);
    EXPECT_EQ(item.flag, c.flag);
    EXPECT_EQ(item.attrKind, c.kind);
    EXPECT_EQ(item.position[2], c.height);
    if (c.keep) {  // the keep rule: under the axis, one radius below the ball's bottom
      EXPECT_EQ(item.contact[0], c.x);
      EXPECT_EQ(item.contact[2], kEngineLowestHeight - 4.0);
    }
    tm.m.driveProfile = nullptr;
  }
}

// A torus whose flat bottom rests on the apex of a pyramid touches under its axis, not at the apex.
TEST_F(ToolEngine, TorusRestingOnItsFlatPartReportsContactUnderTheAxis) {
  const V3 apex{0.0, 0.0, 1.0};
  const V3 b[4] = {V3{-5, -5, 0}, V3{5, -5, 0}, V3{5, 5, 0}, V3{-5, 5, 0}};
  std::vector<Quad> pyramid;
  for (int i = 0; i < 4; ++i) pyramid.push_back(Quad{apex, b[i], b[(i + 1) % 4], apex});
  TestModel tm(pyramid, cutterOf(kCutterTorus, 3.0, 0.5));
  ToolPositionEngine e = engineFor(tm.m);
  ProfileWorkItem item = itemAt(0.3, 0.2);
  ASSERT_EQ(toolPlacePoint(&e, &item, &tm.m), kPlaceDone);
  EXPECT_NEAR(item.position[2], 1.5, 1e-12);
  EXPECT_EQ(item.contact[0], 0.3);
  EXPECT_EQ(item.contact[1], 0.2);
  EXPECT_NEAR(item.contact[2], 1.0, 1e-12);
}

ContactBoundary squareBoundary(double lo, double hi, std::vector<ParamInterval> intervals) {
  ContactBoundary b;
  const double c[5][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}};
  b.segmentCount = 4;
  b.segments = std::make_unique<Segment2D[]>(4);
  for (int i = 0; i < 4; ++i) b.segments[i] = Segment2D{c[i][0], c[i][1], c[i + 1][0], c[i + 1][1]};
  b.intervals.count = b.intervals.capacity = static_cast<std::int32_t>(intervals.size());
  b.intervals.intervals = std::make_unique<ParamInterval[]>(intervals.size() + 1);
  for (std::size_t i = 0; i < intervals.size(); ++i) b.intervals.intervals[i] = intervals[i];
  return b;
}

// The edge flag places a parameter 1e-5 outside an interval and gaps one further out.
TEST_F(ToolEngine, EdgeFlagPlacesOnlyInsideTheWidenedIntervals) {
  TestModel tm(testing::levelSquareQuad(0.0, 10.0), testing::ballOf(1.0));
  ContactBoundary boundary = squareBoundary(-100.0, 100.0, {{2.0, 5.0}});
  tm.m.boundary = &boundary;
  tm.m.edgeFlag = 1;
  const struct {
    double t;
    std::int32_t result, flag, kind;
  } cases[] = {{3.0, kPlaceDone, 1, kKindFaceContact},
               {5.0 + 0.9e-5, kPlaceDone, 1, kKindFaceContact},
               {2.0 - 0.9e-5, kPlaceDone, 1, kKindFaceContact},
               {5.0 + 2e-5, kPlaceRejected, 0, kKindGap},
               {1.0, kPlaceRejected, 0, kKindGap}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    ToolPositionEngine e = engineFor(tm.m);
    ProfileWorkItem item = itemAt(0.0, 0.0, c.t);
    EXPECT_EQ(toolPlacePoint(&e, &item, &tm.m), c.result);
    EXPECT_EQ(item.flag, c.flag);
    EXPECT_EQ(item.attrKind, c.kind);
  }
  tm.m.boundary = nullptr;
}

// With the check option a role-1 sub-model that lifts the cutter by more than half the tolerance makes a
// gap and still lifts it; without the option it is searched like any sub-model.
TEST_F(ToolEngine, CheckOptionMarksLiftsOfRoleOneSubModels) {
  const struct {
    const char* name;
    std::int32_t check, role, hold;
    double subZ;
    std::int32_t kind;
  } cases[] = {
      {"small_lift_kept", 1, 1, 0, 0.003, kKindFaceContact}, {"large_lift_gap", 1, 1, 0, 0.005, kKindGap},
      {"large_lift_hold_kind", 1, 1, 1, 0.005, kKindMark12}, {"no_check_option", 0, 1, 0, 0.005, kKindNormal},
      {"role_0_in_first_pass", 1, 0, 0, 0.5, kKindNormal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel tm(testing::levelSquareQuad(0.0, 10.0), testing::ballOf(1.0));
    tm.m.clearance = 0.008;
    TestModel sub(testing::levelSquareQuad(c.subZ, 3.0), testing::ballOf(1.0));
    FacetSubModel element = subModelOf(sub);
    element.role = c.role;
    tm.m.chain = &element;
    toolEngineSetCheckOption(c.check);
    toolEngineSettings().variants.holdSwitch = c.hold;
    ToolPositionEngine e = engineFor(tm.m);
    ProfileWorkItem item = itemAt(0.5, 0.5);
    EXPECT_EQ(toolPlacePoint(&e, &item, &tm.m), kPlaceDone);
    EXPECT_NEAR(item.position[2], 1.0 + c.subZ, 1e-12);
    EXPECT_NEAR(item.contact[2], c.subZ, 1e-12);
    EXPECT_EQ(item.attrKind, c.kind);
    EXPECT_EQ(item.flag, 1);
    tm.m.chain = nullptr;
  }
}

TEST_F(ToolEngine, BoundaryTests) {
  const ContactBoundary square = squareBoundary(0.0, 10.0, {{1.0, 2.0}, {4.0, 5.0}});
  ContactBoundary none = squareBoundary(0.0, 10.0, {});
  ContactBoundary unsorted = squareBoundary(0.0, 10.0, {{4.0, 5.0}, {1.0, 2.0}});

  // Parameters.
  const struct {
    const ContactBoundary* b;
    double t;
    std::int32_t in;
  } params[] = {{nullptr, 7.0, 1},          {&none, 1.5, 0},
                {&square, 1.5, 1},          {&square, 2.0 + 0.9e-5, 1},
                {&square, 2.0 + 1.1e-5, 0}, {&square, 4.0 - 0.9e-5, 1},
                {&square, 6.0, 0},          {&square, 0.5, 0},
                {&unsorted, 1.5, 0}};  // stops at 4 > t
  for (const auto& c : params) EXPECT_EQ(boundaryIntervalContains(c.b, c.t), c.in) << "t " << c.t;

  // Points.
  const double inside[2] = {3.0, 4.0}, outside[2] = {12.0, 4.0};
  EXPECT_EQ(boundaryPolygonContains(nullptr, outside), 1);
  EXPECT_NE(boundaryPolygonContains(&square, inside), 0);
  EXPECT_EQ(boundaryPolygonContains(&square, outside), 0);

  // Contacts, along a profile at y = 5 from x = -5 (parameter x + 5).
  const Point2 pts[2] = {{-5.0, 5.0}, {15.0, 5.0}};
  ProfilePtr profile(profileCreate(pts, 2, 'p'));
  ASSERT_TRUE(profile);
  const CutterGeometry flat = cutterOf(kCutterFlat, 1.0, 0.0), torus = cutterOf(kCutterTorus, 2.0, 1.5),
                       ball = testing::ballOf(1.0), sharp = cutterOf(kCutterTorus, 1.0, 1.0);
  const struct {
    const char* name;
    const CutterGeometry* cutter;
    double x, y;
    bool underAxis;
    std::int32_t in;
  } contacts[] = {
      {"off_axis_inside", &ball, 5.0, 5.0, false, 1},          {"off_axis_outside", &ball, 10.5, 5.0, false, 0},
      {"flat_centre_inside", &flat, 5.0, 5.0, true, 1},        {"flat_footprint_ahead_out", &flat, 9.5, 5.0, true, 0},
      {"flat_footprint_across_out", &flat, 5.0, 9.5, true, 0}, {"torus_ring_inside", &torus, 9.4, 5.0, true, 1},
      {"torus_ring_ahead_out", &torus, 9.6, 5.0, true, 0},     {"ball_under_axis", &ball, 5.0, 5.0, true, 0},
      {"torus_without_flat_part", &sharp, 5.0, 5.0, true, 0},  {"beyond_profile_end", &flat, 14.5, 5.0, true, 0},
  };
  for (const auto& c : contacts) {
    const double position[3] = {c.x, c.y, 2.0};
    const double contact[3] = {c.underAxis ? c.x : c.x + 0.5, c.y, c.underAxis ? 2.0 : 1.0};
    EXPECT_EQ(contactInsideBoundary(&square, c.cutter, contact, position, (c.underAxis ? c.x : c.x + 0.5) + 5.0,
                                    profile.get()),
              c.in)
        << c.name;
  }
}

// Boundary mode 1 marks a contact outside the boundary polygon as kind 4.
TEST_F(ToolEngine, BoundaryModeMarksContactsOutside) {
  TestModel tm(tiltedPlaneQuad(20.0), testing::ballOf(1.0));
  ContactBoundary boundary = squareBoundary(-5.0, 5.0, {{0.0, 100.0}});
  tm.m.boundary = &boundary;
  tm.m.boundaryMode = 1;
  for (const auto& [x, result, kind] : {std::tuple{0.0, kPlaceDone, std::int32_t{kKindFaceContact}},
                                        std::tuple{4.9, kPlaceOutside, std::int32_t{kKindMark4}}}) {
    ToolPositionEngine e = engineFor(tm.m);
    ProfileWorkItem item = itemAt(x, 0.0);
    EXPECT_EQ(toolPlacePoint(&e, &item, &tm.m), result) << x;  // the ball touches uphill of its axis
    EXPECT_EQ(item.attrKind, kind) << x;
  }
  tm.m.boundary = nullptr;
}

// Every setting reaches a fresh engine; the counter and the kind-4 switch start at 0.
TEST_F(ToolEngine, InitCopiesEverySetting) {
  const double box[3] = {1, 2, 3};
  const QuadFacet* facets = reinterpret_cast<const QuadFacet*>(box);
  ContactBoundary chain;
  FacetSubModel drop;
  const CutterGeometry sub = cutterOf(kCutterTorus, 4.0, 1.0);
  toolEngineSetPathParams(facets, 7, box, box + 1, 1, -3.0, 44.0, 1);
  toolEngineSetMacroFlag(0);
  toolEngineSetCheckOption(1);
  toolEngineSetCutter(1, &sub);
  toolEngineSetOffset(0.25);
  toolEngineSetTurnedBoxes(box + 2, box);
  ToolEngineSettings& s = toolEngineSettings();
  s.angle = 3.0;
  s.cos2Angle = 0.5;
  s.cosAngle = 0.6;
  s.refineFlag = 0;
  s.variants.angleOverride = 1.5;
  s.variants.subModelTolScale = 2.5;
  s.variants.subModelSwitch[0] = 1;
  s.variants.subModelSwitch[1] = 2;
  s.variants.keepBelow = 1;
  s.variants.skipSampling = 1;
  s.variants.chainedSwitch = 1;
  s.variants.chainedBoundary = &chain;
  s.variants.slopeCheck = 1;
  s.variants.slopeAngle1 = 30.0;
  s.variants.slopeAngle2 = 60.0;
  s.variants.taper = 1;
  s.variants.tangentRadius = 1.1;
  s.variants.upperRadius = 1.2;
  s.variants.tangentHeight = 1.3;
  s.variants.taperHeight = 1.4;
  s.variants.radiusExcess = 1.5;
  s.variants.contactMode = 1;
  s.variants.dropModels = &drop;
  s.variants.holdSwitch = 1;

  ToolPositionEngine e;
  e.callCount = 99;
  e.kind4Switch = 1;
  toolEngineInit(&e);
  const std::vector<std::pair<const char*, bool>> checks = {
      {"facets", e.facets == facets},
      {"count", e.facetCount == 7},
      {"min", e.facetMin == box},
      {"max", e.facetMax == box + 1},
      {"hit list", e.hitListFlag == 1},
      {"lowest", e.lowestHeight == -3.0},
      {"highest", e.highestHeight == 44.0},
      {"keep", e.keepFlag == 1},
      {"vertex pass", e.vertexPass == 0},
      {"check", e.checkOption == 1},
      {"substitute flag", e.substituteFlag == 1},
      {"substitute",
       e.substitute.kind == kCutterTorus && e.substitute.radius == 4.0 && e.substitute.cornerRadius == 1.0},
      {"offset", e.offset == 0.25 && e.offsetFlag == 1},
      {"turned", e.turnedMin == box + 2 && e.turnedMax == box},
      {"angle", e.angle == 3.0 && e.cos2Angle == 0.5 && e.cosAngle == 0.6},
      {"refine", e.refineFlag == 0},
      {"override", e.angleOverride == 1.5},
      {"scale", e.subModelTolScale == 2.5},
      {"sub switches", e.subModelSwitch[0] == 1 && e.subModelSwitch[1] == 2},
      {"keep below", e.keepBelow == 1},
      {"skip sampling", e.skipSampling == 1},
      {"chained", e.chainedSwitch == 1 && e.chainedBoundary == &chain},
      {"slope", e.slopeCheck == 1 && e.slopeAngle1 == 30.0 && e.slopeAngle2 == 60.0},
      {"taper", e.taper == 1 && e.tangentRadius == 1.1 && e.upperRadius == 1.2 && e.tangentHeight == 1.3 &&
                    e.taperHeight == 1.4 && e.radiusExcess == 1.5},
      {"contact mode", e.contactMode == 1},
      {"drop models", e.dropModels == &drop},
      {"hold", e.holdSwitch == 1},
      {"counter zero", e.callCount == 0},
      {"kind-4 zero", e.kind4Switch == 0},
  };
  for (const auto& [name, ok] : checks) EXPECT_TRUE(ok) << name;

  // The offset flag's threshold, and a flag without a cutter keeps the copy.
  toolEngineSetOffset(-0.9e-5);
  EXPECT_EQ(s.offsetFlag, 0);
  toolEngineSetOffset(-1e-5);
  EXPECT_EQ(s.offsetFlag, 1);
  toolEngineSetCutter(0, nullptr);
  EXPECT_EQ(s.substituteFlag, 0);
  EXPECT_EQ(s.substitute.radius, 4.0);
  EXPECT_EQ(toolEngineGetCheckOption(), 1);
}

// A substitute cutter replaces the model's: a flat cutter of radius 2 rests on the level face itself.
TEST_F(ToolEngine, SubstituteCutterReplacesTheModels) {
  TestModel tm(testing::levelSquareQuad(0.0, 10.0), testing::ballOf(2.0));
  const CutterGeometry flat = cutterOf(kCutterFlat, 2.0, 0.0);
  toolEngineSetCutter(1, &flat);
  ToolPositionEngine e = engineFor(tm.m);
  ProfileWorkItem item = itemAt(1.0, 1.0);
  ASSERT_EQ(toolPlacePoint(&e, &item, &tm.m), kPlaceDone);
  EXPECT_EQ(item.position[2], 0.0);
}

int stopNow() { return 1; }

// The host's stop is polled once every 10,000 placements of one engine.
TEST_F(ToolEngine, HostStopIsSeenAfterTenThousandPlacements) {
  TestModel tm(testing::levelSquareQuad(0.0, 10.0), testing::ballOf(1.0));
  setAbortCheck(stopNow);
  ToolPositionEngine e = engineFor(tm.m);
  ProfileWorkItem item = itemAt(0.0, 0.0);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(toolPlacePoint(&e, &item, &tm.m), kPlaceDone) << i;
  EXPECT_EQ(toolPlacePoint(&e, &item, &tm.m), kPlaceStopped);
  EXPECT_EQ(toolPlacePoint(&e, &item, &tm.m), kPlaceDone);  // the count starts again
}

// The slope check (switched on here): a ball on a 60-degree face touches 60 degrees off the vertical
// through its centre; it passes between the limits (second, first) and fails outside them, as a gap or,
// with that switch, as kind 4.
TEST_F(ToolEngine, SlopeCheckRejectsSteepContacts) {
  TestModel tm(tiltedPlaneQuad(60.0), testing::ballOf(1.0));
  ToolEngineSettings& s = toolEngineSettings();
  s.variants.slopeCheck = 1;
  for (const auto& [a1, a2, kind4, kind] :
       {std::tuple{45.0, 0.0, 0, std::int32_t{kKindGap}}, std::tuple{45.0, 0.0, 1, std::int32_t{kKindMark4}},
        std::tuple{70.0, 0.0, 0, std::int32_t{kKindFaceContact}},
        std::tuple{70.0, 55.0, 0, std::int32_t{kKindFaceContact}}, std::tuple{80.0, 65.0, 0, std::int32_t{kKindGap}}}) {
    s.variants.slopeAngle1 = a1;
    s.variants.slopeAngle2 = a2;
    ToolPositionEngine e = engineFor(tm.m);
    e.kind4Switch = kind4;
    ProfileWorkItem item = itemAt(0.0, 0.0);
    toolPlacePoint(&e, &item, &tm.m);
    EXPECT_EQ(item.attrKind, kind) << a2 << " " << kind4;
  }
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Variants switched on through the settings: the drop model searched at the point, the tapered-holder
// cone values, and a chained boundary.
TEST_F(ToolEngine, DropModelRaisesABallAboveItsFacets) {
  TestModel tm(testing::levelSquareQuad(0.0, 10.0), testing::ballOf(1.0));
  for (const auto& [dropZ, height] : {std::pair{3.0, 3.0}, std::pair{0.5, 1.0}}) {
    TestModel drop(testing::levelSquareQuad(dropZ, 2.0), testing::ballOf(0.5));
    FacetSubModel element = subModelOf(drop);
    toolEngineSettings().variants.dropModels = &element;
    for (const double x : {0.0, 5.0}) {  // over the drop model, and beside it
      ToolPositionEngine e = engineFor(tm.m);
      ProfileWorkItem item = itemAt(x, 0.0);
      EXPECT_EQ(toolPlacePoint(&e, &item, &tm.m), kPlaceDone);
      EXPECT_EQ(item.position[2], x == 0.0 ? height : 1.0) << dropZ << " at " << x;
    }
  }
}

// A cone section over a level face rests on its upper disc: the tip lies the section's upper height below
// the face; the tapered-holder mode takes that height from the engine's cone values.
TEST_F(ToolEngine, TaperedHolderModeTakesTheEnginesConeValues) {
  CutterGeometry cone = cutterOf(kCutterTapered, 0.5, 0.0);
  cone.tipLength = 1.0;
  cone.chamferLength = 2.0;
  cone.shaftDiameter = 4.0;
  TestModel tm(testing::levelSquareQuad(0.0, 50.0), cone);
  for (const auto& [taper, tip] : {std::pair{0, -3.0}, std::pair{1, -7.0}}) {
    ToolEngineSettings& s = toolEngineSettings();
    s.variants.taper = taper;
    s.variants.upperRadius = 1.0;
    s.variants.taperHeight = 5.0;
    ToolPositionEngine e = engineFor(tm.m);
    ProfileWorkItem item = itemAt(0.0, 0.0);
    EXPECT_EQ(toolPlacePoint(&e, &item, &tm.m), kPlaceDone);
    EXPECT_NEAR(item.position[2], tip, 1e-12) << taper;
  }
}

TEST_F(ToolEngine, ChainedBoundaryMarksContactsOutsideEveryRecord) {
  TestModel tm(testing::levelSquareQuad(0.0, 10.0), testing::ballOf(1.0));
  ContactBoundary chain = squareBoundary(-1.0, 1.0, {{0.0, 1.0}});
  chain.next = std::make_unique<ContactBoundary>(squareBoundary(4.0, 6.0, {{5.0, 6.0}}));
  ToolEngineSettings& s = toolEngineSettings();
  s.variants.chainedSwitch = 1;
  s.variants.chainedBoundary = &chain;
  const struct {
    double x, t;
    std::int32_t result;
  } cases[] = {{0.0, 0.5, kPlaceDone},
               {5.0, 5.5, kPlaceDone},
               {3.0, 0.5, kPlaceOutside},
               {0.0, 5.5, kPlaceOutside},
               {5.0, 3.0, kPlaceOutside}};
  for (const auto& c : cases) {
    ToolPositionEngine e = engineFor(tm.m);
    ProfileWorkItem item = itemAt(c.x, c.x, c.t);  // on the diagonal
    EXPECT_EQ(toolPlacePoint(&e, &item, &tm.m), c.result) << c.x << " " << c.t;
  }
}

}  // namespace
}  // namespace kx
