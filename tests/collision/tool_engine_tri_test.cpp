#include "collision/tool_engine_tri.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "collision/facet_grid.h"
#include "collision/tool_drive_tri.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "tests/collision/engine_test_fixtures.h"
#include "tests/collision/lift_test_models.h"
#include "tests/collision/tri_drop_support.h"

namespace kx {
namespace {

using testing::bruteDropHeight;
using testing::cutterOf;
using testing::itemAt;
using testing::planeRise;
using testing::Quad;
using testing::randomQuads;
using testing::randomTris;
using testing::TestModel;
using testing::tiltedPlaneTris;
using testing::Tri;
using testing::V3;

class ToolEngineTri : public testing::EngineTest {};

// The drive's engine for a model whose heights are left open.
ToolPositionEngine engineFor(FacetModel& m, std::int32_t hitList = 0) {
  m.lowestHeight = kEngineLowestHeight;
  m.highestHeight = kEngineHighestHeight;
  m.hitListFlag = hitList;
  ToolPositionEngine e;
  toolEngineInit(&e);
  toolDriveSetupTri(&m, &e);
  return e;
}

// Analytic facets: a tilted plane, one small triangle (the cutter over its interior rests as on its plane,
// beyond its rim on the rim), and the top edge of a vertical wall.
TEST_F(ToolEngineTri, AnalyticFacetsAtTheClosedFormHeight) {
  const struct {
    const char* name;
    std::int16_t kind;
    double radius, corner, alphaDeg;
  } cutters[] = {{"ball_0", kCutterBall, 2.0, 2.0, 0.0},   {"ball_25", kCutterBall, 2.0, 2.0, 25.0},
                 {"flat_0", kCutterFlat, 1.5, 0.0, 0.0},   {"flat_30", kCutterFlat, 1.5, 0.0, 30.0},
                 {"torus_0", kCutterTorus, 3.0, 1.0, 0.0}, {"torus_35", kCutterTorus, 3.0, 1.0, 35.0},
                 {"ball_60", kCutterBall, 1.0, 1.0, 60.0}, {"torus_10", kCutterTorus, 2.0, 0.5, 10.0}};
  for (const auto& c : cutters) {
    SCOPED_TRACE(c.name);
    const double a = c.alphaDeg * kPi / 180.0, k = std::tan(a);
    const CutterGeometry cutter = cutterOf(c.kind, c.radius, c.corner);
    {  // the plane, through the placement and through the single-point query
      TestModel tm(tiltedPlaneTris(c.alphaDeg), cutter);
      ToolPositionEngine e = engineFor(tm.m);
      const double x = 1.3, y = -0.7;
      ProfileWorkItem item = itemAt(x, y);
      ASSERT_EQ(toolPlacePointTri(&e, &item, &tm.m), kPlaceDone);
      EXPECT_NEAR(item.position[2], x * k + planeRise(c.kind, c.radius, c.corner, a), 1e-9);
      EXPECT_NEAR(item.contact[2], item.contact[0] * k, 1e-9);  // on the plane
      EXPECT_EQ(item.flag, 1);
      EXPECT_EQ(item.attrCode, 1);
      double p[3] = {x, y, kEngineLowestHeight}, contact[3];
      std::int32_t attr = 0;
      EXPECT_GT(toolPositionAtPoint(&tm.m, p, contact, &attr), 0);
      EXPECT_NEAR(p[2], item.position[2], 1e-12);
    }
    {  // one triangle of the plane, with a corner far under the cutter's reach: the cutter well inside rests
       // as on the plane; a ball beyond the edge x = 20 rests on that edge
      const Tri t{V3{-20, -20, -20 * k}, V3{20, -20, 20 * k}, V3{20, 20, 20 * k}};
      TestModel tm(std::vector<Tri>{t}, cutter);
      ToolPositionEngine e = engineFor(tm.m);
      ProfileWorkItem inside = itemAt(10.0, 0.0);
      toolPlacePointTri(&e, &inside, &tm.m);
      EXPECT_NEAR(inside.position[2], 10.0 * k + planeRise(c.kind, c.radius, c.corner, a), 1e-9);
      if (c.kind == kCutterBall) {
        const double d = 0.6 * c.radius;  // beyond the edge in plan: the ball touches the edge line
        ProfileWorkItem beyond = itemAt(20.0 + d, 0.0);
        toolPlacePointTri(&e, &beyond, &tm.m);
        EXPECT_NEAR(beyond.position[2], 20.0 * k + std::sqrt(c.radius * c.radius - d * d), 1e-9);
        EXPECT_NEAR(beyond.contact[0], 20.0, 1e-9);
      }
    }
  }
  // The top edge of a vertical wall x = 0, z <= 0: a ball within R of it rests at sqrt(R^2 - d^2), a flat
  // cutter at 0 anywhere within R, beyond R there is no contact.
  const std::vector<Tri> wall = {Tri{V3{0, -20, -5}, V3{0, 20, -5}, V3{0, 20, 0}},
                                 Tri{V3{0, -20, -5}, V3{0, 20, 0}, V3{0, -20, 0}}};
  for (double d : {-1.5, -0.4, 0.0, 0.7, 1.9, 2.1}) {
    SCOPED_TRACE(d);
    TestModel ball(wall, testing::ballOf(2.0));
    TestModel flat(wall, cutterOf(kCutterFlat, 2.0, 0.0));
    ToolPositionEngine eb = engineFor(ball.m), ef = engineFor(flat.m);
    ProfileWorkItem ib = itemAt(d, 3.0), iff = itemAt(d, 3.0);
    toolPlacePointTri(&eb, &ib, &ball.m);
    toolPlacePointTri(&ef, &iff, &flat.m);
    if (std::fabs(d) < 2.0) {
      EXPECT_NEAR(ib.position[2], std::sqrt(4.0 - d * d), 1e-9);
      EXPECT_NEAR(iff.position[2], 0.0, 1e-9);
      EXPECT_EQ(ib.flag, 1);
    } else {
      EXPECT_EQ(ib.position[2], kEngineLowestHeight);
      EXPECT_EQ(ib.flag, 0);
      EXPECT_EQ(iff.flag, 0);
    }
  }
}

// Four routes to one height on a random mesh: the ordered scan over all triangles, over bucket-grid cells,
// the hit-list scan and the single-point query; each equals the brute force over every triangle.
TEST_F(ToolEngineTri, PlacementEqualsBruteForceOverEveryTriangle) {
  const CutterGeometry cutters[] = {testing::ballOf(0.8), cutterOf(kCutterFlat, 0.6, 0.0),
                                    cutterOf(kCutterTorus, 1.0, 0.3)};
  for (unsigned seed : {31u, 32u}) {
    const std::vector<Tri> tris = randomTris(seed, 300);
    for (const CutterGeometry& c : cutters) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " kind " + std::to_string(c.kind));
      TestModel plain(tris, c);
      TestModel gridded(tris, c);
      ASSERT_NO_FATAL_FAILURE(testing::addBucketGrid(gridded, c.radius));
      std::mt19937 rng(seed + 100);
      std::uniform_real_distribution<double> pos(-1.0, 11.0);
      for (int i = 0; i < 100; ++i) {
        const double x = pos(rng), y = pos(rng);
        bool found = false;
        const double expect = bruteDropHeight(tris, c, x, y, &found);
        ToolPositionEngine ordered = engineFor(plain.m), cells = engineFor(gridded.m);
        ProfileWorkItem a = itemAt(x, y), b = itemAt(x, y), h = itemAt(x, y);
        ASSERT_EQ(toolPlacePointTri(&ordered, &a, &plain.m), kPlaceDone);
        ASSERT_EQ(toolPlacePointTri(&cells, &b, &gridded.m), kPlaceDone);
        ToolPositionEngine hits = engineFor(plain.m, 1);
        ASSERT_EQ(toolPlacePointTri(&hits, &h, &plain.m), kPlaceDone);
        plain.m.hitListFlag = 0;
        if (found) {
          EXPECT_NEAR(a.position[2], expect, 1e-9) << "at " << x << ", " << y;
          EXPECT_EQ(a.flag, 1);
        } else {
          EXPECT_EQ(a.position[2], kEngineLowestHeight);
          EXPECT_EQ(a.flag, 0);
        }
        EXPECT_EQ(b.position[2], a.position[2]) << "grid at " << x << ", " << y;
        EXPECT_EQ(h.position[2], a.position[2]) << "hit list at " << x << ", " << y;
        double p[3] = {x, y, kEngineLowestHeight}, contact[3];
        std::int32_t attr = 0;
        EXPECT_EQ(toolPositionAtPoint(&gridded.m, p, contact, &attr) > 0, found);
        if (found) {
          EXPECT_NEAR(p[2], expect, 1e-9);
        }
      }
    }
  }
}

// A tapered cutter reaches out to its upper radius: facets beyond the tip radius but under the cone count.
TEST_F(ToolEngineTri, TaperedCutterMeetsFacetsUnderItsCone) {
  CutterGeometry cone = cutterOf(kCutterTapered, 1.0, 0.0);
  cone.shaftDiameter = 6.0;  // radius 1 at the tip, 3 at 2 above it
  cone.tipLength = 0.0;
  cone.chamferLength = 2.0;
  // A level strip at z = 0 from x = 1.5 outwards: the cone reaches radius 1.5 half a unit above its tip.
  const std::vector<Tri> strip = {Tri{V3{1.5, -10, 0}, V3{10, -10, 0}, V3{10, 10, 0}},
                                  Tri{V3{1.5, -10, 0}, V3{10, 10, 0}, V3{1.5, 10, 0}}};
  TestModel tm(strip, cone);
  ToolPositionEngine e = engineFor(tm.m);
  ProfileWorkItem item = itemAt(0.0, 0.0);
  ASSERT_EQ(toolPlacePointTri(&e, &item, &tm.m), kPlaceDone);
  bool found = false;
  const double expect = bruteDropHeight(strip, cone, 0.0, 0.0, &found);
  ASSERT_TRUE(found);
  EXPECT_NEAR(expect, -0.5, 1e-9);
  EXPECT_NEAR(item.position[2], expect, 1e-12);
  EXPECT_EQ(item.flag, 1);
}

// The quad engine on a quad model and the triangle engine on its halves (0, 1, 2), (0, 2, 3) agree.
TEST_F(ToolEngineTri, QuadModelsTrianglesGiveTheQuadEnginesHeights) {
  std::mt19937 rng(5);
  const std::vector<Quad> quads = randomQuads(rng, 150);
  const std::vector<Tri> tris = testing::quadHalves(quads);
  std::uniform_real_distribution<double> pos(0.0, 10.0);
  const CutterGeometry cutters[] = {testing::ballOf(0.7), cutterOf(kCutterFlat, 0.5, 0.0),
                                    cutterOf(kCutterTorus, 0.9, 0.3)};
  for (const CutterGeometry& c : cutters) {
    SCOPED_TRACE(c.kind);
    TestModel qm(quads, c), tm(tris, c);
    toolEngineSetPathParams(qm.m.quads, qm.m.quadCount, qm.m.facetMin, qm.m.facetMax, 0, kEngineLowestHeight,
                            kEngineHighestHeight, 0);
    ToolPositionEngine qe;
    toolEngineInit(&qe);
    ToolPositionEngine te = engineFor(tm.m);
    for (int i = 0; i < 100; ++i) {
      const double x = pos(rng), y = pos(rng);
      ProfileWorkItem a = itemAt(x, y), b = itemAt(x, y);
      toolPlacePoint(&qe, &a, &qm.m);
      toolPlacePointTri(&te, &b, &tm.m);
      EXPECT_NEAR(b.position[2], a.position[2], 1e-12) << x << ", " << y;
      EXPECT_EQ(b.flag, a.flag);
    }
  }
}

// A wavy height field over [0, 10] squared, side x side squares: as quads, or each split into two triangles.
std::vector<Quad> terrainQuads(int side) {
  auto z = [](double x, double y) { return 0.8 * std::sin(1.3 * x) * std::cos(0.9 * y) + 0.05 * x; };
  const double h = 10.0 / side;
  std::vector<Quad> out;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const double x0 = i * h, y0 = j * h, x1 = x0 + h, y1 = y0 + h;
      out.push_back(Quad{V3{x0, y0, z(x0, y0)}, V3{x1, y0, z(x1, y0)}, V3{x1, y1, z(x1, y1)}, V3{x0, y1, z(x0, y1)}});
    }
  return out;
}

std::vector<Tri> halvesOf(const std::vector<Quad>& quads) {
  std::vector<Tri> out;
  for (const Quad& q : quads) {
    out.push_back(Tri{q[0], q[1], q[2]});
    out.push_back(Tri{q[0], q[2], q[3]});
  }
  return out;
}

// What a contact search reports: its result, the height reached, the contact and the attribute.
struct Search {
  std::int32_t result = 0;
  double z = kEngineLowestHeight;
  double contact[3] = {0.0, 0.0, 0.0};
  std::int32_t attr = 0;
};

// The plain scan: every facet in index order through the engine's own facet contact, nothing culled.
template <class Contact>
Search plainScan(const ToolPositionEngine& e, std::int32_t n, double x, double y, double start, Contact contact) {
  Search s;
  const double position[3] = {x, y, start};
  bool found = false, face = false;
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t r = contact(k, position, &s.z, s.contact, &s.attr);
    face = face || (r == 2 && s.z >= e.lowestHeight && s.z <= e.highestHeight);
    found = found || r > 0;
  }
  s.result = found ? (face ? 2 : 1) : 0;
  return s;
}

void expectSame(const Search& a, const Search& b) {
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.z, b.z);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a.contact[k], b.contact[k]) << k;
  EXPECT_EQ(a.attr, b.attr);
}

// Both engines' searches over a grid cell (sorted candidates, the early stop and the skip of facets whose box
// the cutter cannot rest on above the height reached) give exactly what the plain scan gives: height, contact,
// attribute and result, on a terrain with many equal heights along shared edges and on random triangles.
TEST_F(ToolEngineTri, ContactSearchEqualsThePlainScan) {
  const CutterGeometry cutters[] = {testing::ballOf(0.8), cutterOf(kCutterFlat, 0.6, 0.0),
                                    cutterOf(kCutterTorus, 1.0, 0.3)};
  std::vector<Quad> random;
  for (const Tri& t : randomTris(41, 400)) random.push_back(Quad{t[0], t[1], t[2], t[2]});
  const struct {
    const char* name;
    std::vector<Quad> quads;
  } fields[] = {{"terrain", terrainQuads(24)}, {"random", random}};
  for (const auto& f : fields)
    for (const CutterGeometry& c : cutters) {
      SCOPED_TRACE(std::string(f.name) + " kind " + std::to_string(c.kind));
      TestModel tm(halvesOf(f.quads), c), qm(f.quads, c);
      ASSERT_EQ(facetModelBuildGrid(&tm.m), 1);
      ASSERT_EQ(facetModelBuildGrid(&qm.m), 1);
      ToolPositionEngine te = engineFor(tm.m);
      toolEngineSetPathParams(qm.m.quads, qm.m.quadCount, qm.m.facetMin, qm.m.facetMax, 0, kEngineLowestHeight,
                              kEngineHighestHeight, 0);
      ToolPositionEngine qe;
      toolEngineInit(&qe);
      std::mt19937 rng(77);
      std::uniform_real_distribution<double> pos(-0.5, 10.5);
      int contacts = 0;
      for (int i = 0; i < 300; ++i) {
        const double x = pos(rng), y = pos(rng);
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        for (const TestModel* m : {&tm, &qm}) {
          const bool quads = m == &qm;
          const ToolPositionEngine& e = quads ? qe : te;
          const double start = m->m.boxMax[2] + c.radius;
          const Search plain =
              plainScan(e, m->count(), x, y, start,
                        [&](std::int32_t k, const double* p, double* z, double* contact, std::int32_t* attr) {
                          return quads ? quadFacetContact(&e, &m->m.quads[k], p, &c, z, contact, attr)
                                       : triangleFacetContact(&e, m->m.mesh->items[k].data(), p, &c, z, contact, attr);
                        });
          contacts += plain.result > 0 ? 1 : 0;
          const IndexCell* cell = indexGridCell(m->m.grid, x, y);
          ASSERT_NE(cell, nullptr);
          Search scan;
          double point[3] = {x, y, kEngineLowestHeight};
          scan.result = quads ? toolContactSearchQuad(&e, point, start, &c, cell->items.get(), cell->count,
                                                      scan.contact, &scan.attr)
                              : toolContactSearchTri(&e, point, start, &c, cell->items.get(), cell->count, scan.contact,
                                                     &scan.attr);
          scan.z = point[2];
          SCOPED_TRACE(quads ? "quads" : "triangles");
          expectSame(scan, plain);
        }
      }
      EXPECT_GT(contacts, 500);
    }
}

// A level square of half-width w at height z as a chain element of its own (role given).
struct SubModel {
  TestModel tm;
  FacetSubModel element;
  SubModel(double z, double w, const CutterGeometry& c, std::int32_t role) : tm(testing::levelSquareTris(z, w), c) {
    element.kind = kFacetModelTriangles;
    element.mesh = tm.m.mesh;
    element.facetMin = tm.m.facetMin;
    element.facetMax = tm.m.facetMax;
    for (int k = 0; k < 3; ++k) element.boxMax[k] = tm.m.boxMax[k];
    element.cutter = c;
    element.role = role;
  }
};

// Sub-models: a role-1 element lifting the cutter by more than the whole tolerance makes a gap, a smaller
// lift (0.75 x tol: a gap for the quad engine's check pass) leaves the point valid; every element lifts.
TEST_F(ToolEngineTri, SubModelLiftsAndTheRoleOneTolerance) {
  const double tol = 0.008;
  const struct {
    const char* name;
    std::int32_t role;
    double lift;
    std::int32_t kind;
  } cases[] = {{"role1_0.75_tol_valid", 1, 0.75 * tol, kKindNormal},
               {"role1_1.25_tol_gap", 1, 1.25 * tol, kKindGap},
               {"role0_large_lift", 0, 0.5, kKindNormal}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel tm(testing::levelSquareTris(0.0, 10.0), testing::ballOf(1.0));
    tm.m.clearance = tol;
    SubModel sub(c.lift, 3.0, testing::ballOf(1.0), c.role);
    tm.m.chain = &sub.element;
    toolEngineSetCheckOption(1);  // not used by the triangle engine
    ToolPositionEngine e = engineFor(tm.m);
    ProfileWorkItem item = itemAt(0.5, 0.5);
    EXPECT_EQ(toolPlacePointTri(&e, &item, &tm.m), kPlaceDone);
    EXPECT_NEAR(item.position[2], 1.0 + c.lift, 1e-12);
    EXPECT_NEAR(item.contact[2], c.lift, 1e-12);
    EXPECT_EQ(item.attrKind, c.kind);
    EXPECT_EQ(item.flag, 1);
    tm.m.chain = nullptr;
  }
  // The quad engine's check pass turns the 0.75 x tol lift into a gap: half the tolerance there.
  TestModel qm(testing::levelSquareQuad(0.0, 10.0), testing::ballOf(1.0));
  qm.m.clearance = tol;
  TestModel qsub(testing::levelSquareQuad(0.75 * tol, 3.0), testing::ballOf(1.0));
  FacetSubModel element = testing::subModelOf(qsub);
  element.role = 1;
  qm.m.chain = &element;
  toolEngineSetCheckOption(1);
  toolEngineSetPathParams(qm.m.quads, qm.m.quadCount, qm.m.facetMin, qm.m.facetMax, 0, kEngineLowestHeight,
                          kEngineHighestHeight, 0);
  ToolPositionEngine qe;
  toolEngineInit(&qe);
  ProfileWorkItem item = itemAt(0.5, 0.5);
  toolPlacePoint(&qe, &item, &qm.m);
  EXPECT_EQ(item.attrKind, kKindGap);
  qm.m.chain = nullptr;
}

// Height window: above the highest height the point is a gap and loses its flag (the quad engine keeps it);
// the keep rule.
TEST_F(ToolEngineTri, HeightWindowAndKeepRule) {
  TestModel tm(testing::levelSquareTris(0.0, 10.0), testing::ballOf(2.0));
  ToolPositionEngine e = engineFor(tm.m);
  e.highestHeight = 1.0;
  ProfileWorkItem item = itemAt(0.0, 0.0);
  EXPECT_EQ(toolPlacePointTri(&e, &item, &tm.m), kPlaceDone);
  EXPECT_EQ(item.attrKind, kKindGap);
  EXPECT_EQ(item.flag, 0);
  EXPECT_EQ(item.position[2], 2.0);
  e.highestHeight = kEngineHighestHeight;
  e.lowestHeight = 5.0;  // the search starts at the lowest height: a lower rest is no contact
  ProfileWorkItem low = itemAt(0.0, 0.0);
  EXPECT_EQ(toolPlacePointTri(&e, &low, &tm.m), kPlaceDone);
  EXPECT_EQ(low.position[2], 5.0);
  EXPECT_EQ(low.flag, 0);
  // Beside the model: no contact stays at the lowest height, invalid; with the keep flag (the model's edge
  // flag) it stays valid with a contact under the axis one radius below the ball's bottom.
  for (std::int32_t keep : {0, 1}) {
    tm.m.edgeFlag = keep;
    ToolPositionEngine k = engineFor(tm.m);
    tm.m.edgeFlag = 0;  // the interval test is not wanted here
    ProfileWorkItem beside = itemAt(40.0, 0.0);
    EXPECT_EQ(toolPlacePointTri(&k, &beside, &tm.m), kPlaceDone);
    EXPECT_EQ(beside.position[2], kEngineLowestHeight);
    EXPECT_EQ(beside.flag, keep);
    if (keep) {
      EXPECT_EQ(beside.contact[0], 40.0);
      EXPECT_EQ(beside.contact[2], kEngineLowestHeight - 4.0);
    }
  }
}

// Offset placement on a profile with heights, a ball of radius 2 beside the top edge of a wall (x = 0,
// z <= 0): the cutter rests at sqrt(4 - d^2), the one shrunk by the offset at sqrt((2 - o)^2 - d^2) or
// not at all. The point becomes a gap at the profile height when the shrunk cutter meets nothing, or rests
// at least 1e-5 below the profile height and at least 2 x offset below the placed height.
TEST_F(ToolEngineTri, OffsetPlacementGapRule) {
  const struct {
    const char* name;
    double offset, d, profileZ;
    bool gap;
  } cases[] = {
      {"no_offset", 0.0, 1.5, 0.5, false},
      {"shrunk_meets_nothing", 0.6, 1.5, 0.5, true},
      {"shrunk_above_profile", 0.6, 1.0, 0.5, false},
      {"shrunk_within_2_offsets", 0.6, 1.0, 1.2, false},
      {"shrunk_far_below", 0.2, 1.79, 0.5, true},
      {"shrunk_far_below_but_above_profile", 0.2, 1.79, 0.1, false},
      {"placed_not_above_profile", 0.6, 1.5, 1.4, false},
  };
  const std::vector<Tri> wall = {Tri{V3{0, -20, -5}, V3{0, 20, -5}, V3{0, 20, 0}},
                                 Tri{V3{0, -20, -5}, V3{0, 20, 0}, V3{0, -20, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel tm(wall, testing::ballOf(2.0));
    const Point2 pts[2] = {{-c.d, -10.0}, {-c.d, 10.0}};
    ProfilePtr profile(profileCreate(pts, 2, 'p'));
    profile->z = std::make_unique<double[]>(2);
    profile->z[0] = profile->z[1] = c.profileZ;
    tm.m.driveProfile = profile.get();
    toolEngineSetOffset(c.offset);
    ToolPositionEngine e = engineFor(tm.m);
    ProfileWorkItem item = itemAt(-c.d, 0.0, 10.0, c.profileZ);
    const std::int32_t r = toolPlacePointTri(&e, &item, &tm.m);
    const double placed = std::sqrt(4.0 - c.d * c.d);
    if (c.gap) {
      EXPECT_EQ(r, kPlaceRejected);
      EXPECT_EQ(item.attrKind, kKindGap);
      EXPECT_EQ(item.flag, 0);
      EXPECT_EQ(item.position[2], c.profileZ);
    } else if (placed < c.profileZ) {  // the profile height test alone
      EXPECT_EQ(r, kPlaceRejected);
      EXPECT_EQ(item.position[2], c.profileZ);
    } else {
      EXPECT_EQ(r, kPlaceDone);
      EXPECT_NEAR(item.position[2], placed, 1e-9);
      EXPECT_EQ(item.flag, 1);
    }
    // The model's own cutter is not shrunk by the search.
    EXPECT_EQ(tm.cutter.radius, 2.0);
    tm.m.driveProfile = nullptr;
  }
}

// The offset placement alone: no flag does nothing; the shrunk cutter's height is taken only when it lies
// low enough.
TEST_F(ToolEngineTri, OffsetPlacementResults) {
  TestModel tm(testing::levelSquareTris(0.0, 10.0), testing::ballOf(2.0));
  ToolPositionEngine e = engineFor(tm.m);
  double pos[3] = {0.0, 0.0, 2.0};
  EXPECT_EQ(offsetPlacement(&e, pos, &tm.m, 1.0, -1.0, 3.0, nullptr, 0), 0);  // no offset flag
  e.offsetFlag = 1;
  e.offset = 0.5;
  // The shrunk ball rests at 1.5: not 2 x 0.5 below 2.0.
  EXPECT_EQ(offsetPlacement(&e, pos, &tm.m, 3.0, -1.0, 3.0, nullptr, 0), 0);
  EXPECT_EQ(pos[2], 2.0);
  pos[2] = 2.6;  // now it is, and below the profile height 3
  EXPECT_EQ(offsetPlacement(&e, pos, &tm.m, 3.0, -1.0, 3.0, nullptr, 0), 1);
  EXPECT_NEAR(pos[2], 1.5, 1e-12);
  double beside[3] = {40.0, 0.0, 2.0};  // nothing under the shrunk ball: start low
  EXPECT_EQ(offsetPlacement(&e, beside, &tm.m, 3.0, -1.0, 3.0, nullptr, 0), 1);
  EXPECT_EQ(beside[2], -1.0);
}

// A turn of about 9.9 degrees or more (cosine at most 0.985) places a vertex; the ends always turn.
TEST_F(ToolEngineTri, ProfileVertexTurns) {
  auto bent = [](double turnDeg, double firstLength) {
    const double a = turnDeg * kPi / 180.0;
    auto pts = std::make_unique<Point2[]>(3);
    pts[0] = {-firstLength, 0.0};
    pts[1] = {0.0, 0.0};
    pts[2] = {5.0 * std::cos(a), 5.0 * std::sin(a)};
    ProfilePtr p(profileCreate(pts.get(), 3, 'p'));
    profileAdoptPoints(p.get(), std::move(pts));
    return p;
  };
  const struct {
    double turn, firstLength;
    int vertex;
    std::int32_t expect;
  } cases[] = {{9.8, 5.0, 1, 0},     {10.0, 5.0, 1, 1}, {-10.0, 5.0, 1, 1}, {90.0, 5.0, 1, 1}, {0.0, 5.0, 1, 0},
               {30.0, 0.5e-5, 1, 0}, {0.0, 5.0, 0, 1},  {0.0, 5.0, 2, 1},   {0.0, 5.0, 3, 0},  {0.0, 5.0, -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.turn) + " at " + std::to_string(c.vertex));
    ProfilePtr p = bent(c.turn, c.firstLength);
    EXPECT_EQ(profileVertexTurns(p.get(), c.vertex), c.expect);
  }
}

// The variant that admits level triangles only: a tilted plane gives no contact, a level one does.
TEST_F(ToolEngineTri, LevelOnlyVariantSkipsTiltedTriangles) {
  TestModel tilted(tiltedPlaneTris(10.0), testing::ballOf(1.0));
  TestModel level(testing::levelSquareTris(0.0005), testing::ballOf(1.0));
  for (TestModel* tm : {&tilted, &level}) {
    ToolPositionEngine e = engineFor(tm->m);
    e.levelOnly = 1;
    ProfileWorkItem item = itemAt(0.0, 0.0);
    toolPlacePointTri(&e, &item, &tm->m);
    EXPECT_EQ(item.flag, tm == &level ? 1 : 0);
  }
}

}  // namespace
}  // namespace kx
