#include "collision/axial_lift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "collision/axial_contact.h"
#include "collision/box_tree.h"
#include "collision/collision_settings.h"
#include "collision/cone_section.h"
#include "collision/link_settings.h"
#include "geom/tolerances.h"
#include "tests/collision/lift_test_models.h"

namespace kx {
namespace {

using testing::ballOf;
using testing::cutterOf;
using testing::Quad;
using testing::TestModel;
using testing::Tri;
using testing::V3;

constexpr double kL = 10.0;
const V3 kDown = {0.0, 0.0, -1.0};

struct Lifted {
  std::int32_t result;
  double lift;
  V3 contact;
};

Lifted lift(const FacetModel* m, const V3& p, const V3& a = kDown, double L = kL,
            const std::vector<std::int32_t>* list = nullptr) {
  Lifted out{0, -1.0, {NAN, NAN, NAN}};
  out.result = modelToolLift(m, list ? list->data() : nullptr, list ? static_cast<std::int32_t>(list->size()) : 0,
                             p.data(), a.data(), L, &out.lift, out.contact.data());
  return out;
}

// Restores the unused switches whatever a test set.
struct SwitchGuard {
  AxialLiftSwitches saved = axialLiftSwitches();
  ~SwitchGuard() { axialLiftSwitches() = saved; }
};

V3 unitTilted(double theta) { return {std::sin(theta), 0.0, std::cos(theta)}; }

TEST(AxialLift, LevelPlaneAgainstIndependentHeights) {
  // A cutter resting on the level plane z = 0 with its axis tilted by theta has its reference point at
  // a known height: the ball's centre at R, the flat bottom's centre at R sin(theta), the torus's
  // corner-circle centre at r + (R - r) sin(theta). The lift up the axis is the height difference
  // over cos(theta).
  struct Case {
    const char* name;
    CutterGeometry cutter;
    double pz;
    double theta;  // tilt of the tool axis from +z
  };
  const Case cases[] = {
      {"BallBuried", ballOf(2.0), -1.0, 0.0},
      {"BallTilted", ballOf(2.0), 0.5, 0.5},
      {"FlatBuried", cutterOf(kCutterFlat, 3.0, 0.0), -0.75, 0.0},
      {"FlatTilted", cutterOf(kCutterFlat, 3.0, 0.0), -0.75, 0.4},
      {"TorusBuried", cutterOf(kCutterTorus, 3.0, 1.0), -0.25, 0.0},
      {"TorusTilted", cutterOf(kCutterTorus, 3.0, 1.0), 0.0, 0.3},
      {"Kind13IsABall", cutterOf(13, 2.0, 2.0), -1.0, 0.0},
  };
  for (const Case& c : cases)
    for (bool quads : {false, true}) {
      TestModel tm = quads ? TestModel(testing::levelSquareQuad(0.0), c.cutter)
                           : TestModel(testing::levelSquareTris(0.0), c.cutter);
      const V3 axis = unitTilted(c.theta);
      const V3 a = {-axis[0], -axis[1], -axis[2]};
      const V3 p = {1.0, 2.0, c.pz};
      const Lifted r = lift(&tm.m, p, a);
      const std::string what = std::string(c.name) + (quads ? " quads" : " triangles");
      ASSERT_EQ(r.result, 1) << what;
      const double R = c.cutter.radius, cr = c.cutter.cornerRadius, s = std::sin(c.theta);
      const double rest = c.cutter.kind == kCutterFlat ? R * s : c.cutter.kind == kCutterTorus ? cr + (R - cr) * s : R;
      EXPECT_NEAR(r.lift, (rest - c.pz) / std::cos(c.theta), 1e-9) << what;
      EXPECT_NEAR(r.contact[2], 0.0, 1e-9) << what;
    }
}

TEST(AxialLift, AcceptanceAtTheTolerance) {
  // A ball of radius 2 over the plane z = 0 must rise by 2 - P.z: a rise of 1e-5 or more counts.
  struct Case {
    const char* name;
    double pz;
    std::int32_t result;
    double lift;
  };
  const Case cases[] = {
      {"Free", 2.5, 0, 0.0},
      {"Touching", 2.0, 0, 0.0},
      {"JustAboveTolerance", 2.0 - 1.0001e-5, 1, 1.0001e-5},
      {"JustBelowTolerance", 2.0 - 0.9999e-5, 0, 0.0},
  };
  for (const Case& c : cases)
    for (bool quads : {false, true}) {
      TestModel tm = quads ? TestModel(testing::levelSquareQuad(0.0), ballOf(2.0))
                           : TestModel(testing::levelSquareTris(0.0), ballOf(2.0));
      const Lifted r = lift(&tm.m, {0.5, 0.5, c.pz});
      EXPECT_EQ(r.result, c.result) << c.name << (quads ? " quads" : " triangles");
      EXPECT_NEAR(r.lift, c.lift, 1e-12) << c.name;
    }
}

TEST(AxialLift, EqualLiftsKeepTheFirstContact) {
  // Two level edges at x = +-1 under a ball of radius 2 lift it equally; the first facet in the
  // model's order keeps its contact point.
  const std::vector<Tri> tris = {Tri{V3{1, -5, 0}, V3{1, 5, 0}, V3{6, 0, -5}},
                                 Tri{V3{-1, -5, 0}, V3{-6, 0, -5}, V3{-1, 5, 0}}};
  for (bool swap : {false, true}) {
    std::vector<Tri> t = tris;
    if (swap) std::swap(t[0], t[1]);
    TestModel tm(t, ballOf(2.0), false);
    const Lifted r = lift(&tm.m, {0.0, 0.0, 0.0});
    ASSERT_EQ(r.result, 1);
    EXPECT_NEAR(r.lift, std::sqrt(3.0), 1e-9);
    EXPECT_NEAR(r.contact[0], swap ? -1.0 : 1.0, 1e-9);
  }
}

// The largest accepted h + L over every triangle, by the solvers alone: no plan box, no early stop.
double bruteLift(const std::vector<Tri>& tris, const CutterGeometry& c, const V3& p, const V3& a, double L) {
  double best = 0.0;
  for (const Tri& t : tris) {
    FacetContact fc;
    for (int v = 0; v < 3; ++v)
      for (int k = 0; k < 3; ++k) fc.vertices[v][k] = t[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)];
    for (int k = 0; k < 3; ++k) {
      fc.position[k] = p[static_cast<std::size_t>(k)] - L * a[static_cast<std::size_t>(k)];
      fc.direction[k] = a[static_cast<std::size_t>(k)];
    }
    fc.bestHeight = -L;
    fc.radius = c.kind == kCutterTorus ? c.radius - c.cornerRadius : c.radius;
    fc.ringRadius = c.radius - c.cornerRadius;
    fc.cornerRadius = c.cornerRadius;
    const std::int16_t r = c.kind == kCutterBall   ? liftBallOnTriangle(&fc)
                           : c.kind == kCutterFlat ? liftFlatOnTriangle(&fc)
                                                   : liftTorusOnTriangle(&fc);
    if (r != 0 && fc.bestHeight + L >= 1e-5) best = std::max(best, fc.bestHeight + L);
  }
  return best;
}

TEST(AxialLift, PlanBoxAndEarlyStopAgreeWithAScanOfEveryFacet) {
  const unsigned seed = 6140;
  std::mt19937 rng(seed);
  const std::vector<Tri> field = testing::wavyField(14, 20.0, 2.0, seed);
  // The same surface as quads: each grid cell's two triangles form one quad.
  std::vector<Quad> quads;
  for (std::size_t i = 0; i + 1 < field.size(); i += 2)
    quads.push_back(Quad{field[i][0], field[i][1], field[i][2], field[i + 1][2]});
  const CutterGeometry cutters[] = {ballOf(2.5), cutterOf(kCutterFlat, 2.0, 0.0), cutterOf(kCutterTorus, 3.0, 1.0)};
  std::uniform_real_distribution<double> xy(2.0, 18.0), z(-3.0, 3.0), tilt(0.0, 1.0471975511965976), turn(0.0, kTwoPi);
  int lifted = 0;
  for (const CutterGeometry& c : cutters) {
    TestModel tri(field, c);
    TestModel quad(quads, c);
    for (int k = 0; k < 150; ++k) {
      const double th = tilt(rng), ph = turn(rng);
      const V3 a = {-std::sin(th) * std::cos(ph), -std::sin(th) * std::sin(ph), -std::cos(th)};
      const V3 p = {xy(rng), xy(rng), z(rng)};
      const double L = 60.0;  // longer than the mesh
      const double expected = bruteLift(field, c, p, a, L);
      const Lifted rt = lift(&tri.m, p, a, L);
      const Lifted rq = lift(&quad.m, p, a, L);
      ASSERT_NEAR(rt.lift, expected, 1e-4) << "seed " << seed << " cutter " << c.kind << " case " << k;
      ASSERT_NEAR(rq.lift, expected, 1e-4) << "seed " << seed << " cutter " << c.kind << " case " << k;
      EXPECT_EQ(rt.result, expected > 0.0 ? 1 : 0);
      if (expected > 0.0) ++lifted;
    }
  }
  EXPECT_GT(lifted, 100);  // the sample must exercise real lifts
}

// A steeply tilted lift's plan window holds many facets far above or below the cutter's path; the triangle
// side passes over them. Triangles strewn through the window, tiny ones just inside the cutter's reach
// from the axis line: the lift must be the solvers' maximum over every triangle, to the last bit.
TEST(AxialLift, TiltedLiftSkipsOnlyFacetsOutOfReach) {
  const unsigned seed = 9127;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), along(0.0, 40.0), tilt(0.3, 1.3), turn(0.0, kTwoPi);
  const CutterGeometry cutters[] = {ballOf(3.0), cutterOf(kCutterFlat, 2.5, 0.0), cutterOf(kCutterTorus, 3.0, 1.0)};
  int lifted = 0;
  for (const CutterGeometry& c : cutters) {
    for (int k = 0; k < 40; ++k) {
      const double th = tilt(rng), ph = turn(rng);
      const V3 axis = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
      const V3 a = {-axis[0], -axis[1], -axis[2]};
      const V3 p = {unit(rng), unit(rng), unit(rng)};
      // A unit direction across the axis, to place triangles at chosen distances from its line.
      const V3 side = {-std::sin(ph), std::cos(ph), 0.0};
      std::vector<Tri> tris;
      for (int j = 0; j < 60; ++j) {
        const double s = along(rng);
        // Tiny ones just inside the reach, where a loose skip would lose them; larger ones beyond it.
        const bool grazing = j % 3 == 0;
        const double d =
            grazing ? c.radius - 1e-4 * std::fabs(unit(rng)) : c.radius * (1.0 + 4.0 * std::fabs(unit(rng)));
        const double up = j % 2 == 0 ? d : -d;
        V3 q;
        for (std::size_t n = 0; n < 3; ++n) q[n] = p[n] + s * axis[n] + up * side[n];
        const double e = grazing ? 2e-5 : 0.2 + 0.3 * std::fabs(unit(rng));
        tris.push_back(Tri{V3{q[0] - e, q[1], q[2]}, V3{q[0] + e, q[1] + e, q[2] + e}, V3{q[0], q[1] - e, q[2] - e}});
      }
      TestModel tm(tris, c);
      const double L = 50.0;
      const Lifted r = lift(&tm.m, p, a, L);
      const double expected = bruteLift(tris, c, p, a, L);
      ASSERT_EQ(r.result, expected > 0.0 ? 1 : 0) << "seed " << seed << " cutter " << c.kind << " case " << k;
      if (expected > 0.0) {
        EXPECT_EQ(r.lift, expected) << "seed " << seed << " cutter " << c.kind << " case " << k;
        ++lifted;
      }
    }
  }
  EXPECT_GT(lifted, 60);  // the sample must exercise real lifts
}

TEST(AxialLift, EarlyStopEndsTheScanInListOrder) {
  // Facet 0 lies low (top at z = -1.5); facet 1 is a level plane at z = 0 that lifts the cutter.
  const std::vector<Tri> tris = {Tri{V3{-50, -50, -1.5}, V3{50, -50, -1.5}, V3{0, 50, -1.5}},
                                 Tri{V3{-50, -50, 0}, V3{50, -50, 0}, V3{0, 50, 0}}};
  struct Case {
    const char* name;
    CutterGeometry cutter;
    std::vector<std::int32_t> order;
    double theta;
    std::int32_t result;
  };
  const Case cases[] = {
      // Ball of radius 1 at P.z = 0.5: the stop lies at -0.5 + 1e-5, above the low facet's top.
      {"BallLowFacetFirst", ballOf(1.0), {0, 1}, 0.0, 0},
      {"BallLiftingFacetFirst", ballOf(1.0), {1, 0}, 0.0, 1},
      // Radius 3 puts the stop at -2.5: the low facet no longer ends the scan.
      {"WideBallSeesBoth", ballOf(3.0), {0, 1}, 0.0, 1},
      // A vertical flat cutter stops at P.z + 1e-5, whatever its radius.
      {"VerticalFlatStopsAtP", cutterOf(kCutterFlat, 3.0, 0.0), {0, 1}, 0.0, 0},
      // Tilted, the flat cutter's stop falls back to P.z - R + 1e-5.
      {"TiltedFlatSeesBoth", cutterOf(kCutterFlat, 3.0, 0.0), {0, 1}, 0.2, 1},
  };
  for (const Case& c : cases) {
    TestModel tm(tris, c.cutter, false);
    const V3 axis = unitTilted(c.theta);
    const V3 a = {-axis[0], -axis[1], -axis[2]};
    const Lifted r = lift(&tm.m, {0.0, 0.0, c.cutter.kind == kCutterFlat ? -0.5 : 0.5}, a, kL, &c.order);
    EXPECT_EQ(r.result, c.result) << c.name;
  }
}

TEST(AxialLift, QuadLiftsLikeItsTwoTriangles) {
  const unsigned seed = 7;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  const CutterGeometry cutters[] = {ballOf(1.5), cutterOf(kCutterFlat, 1.5, 0.0), cutterOf(kCutterTorus, 2.0, 0.5)};
  int lifted = 0;
  for (int k = 0; k < 300; ++k) {
    // A non-planar quad: its diagonal p0-p2 is an edge of both triangles.
    const Quad q = {V3{-2 + 0.3 * u(rng), -2, u(rng)}, V3{2, -2 + 0.3 * u(rng), u(rng)}, V3{2, 2, u(rng)},
                    V3{-2, 2, u(rng)}};
    const CutterGeometry& c = cutters[k % 3];
    TestModel quad(std::vector<Quad>{q}, c);
    TestModel tris(std::vector<Tri>{Tri{q[0], q[1], q[2]}, Tri{q[0], q[2], q[3]}}, c);
    const V3 p = {0.5 * u(rng), 0.5 * u(rng), u(rng)};
    const Lifted a = lift(&quad.m, p);
    const Lifted b = lift(&tris.m, p);
    ASSERT_EQ(a.result, b.result) << "seed " << seed << " case " << k;
    ASSERT_NEAR(a.lift, b.lift, 1e-12) << "seed " << seed << " case " << k;
    lifted += a.result;
  }
  EXPECT_GT(lifted, 50);
}

TEST(AxialLift, TaperedCutterNeverLifts) {
  for (bool quads : {false, true}) {
    const CutterGeometry c = cutterOf(kCutterTapered, 2.0, 2.0);
    TestModel tm = quads ? TestModel(testing::levelSquareQuad(0.0), c) : TestModel(testing::levelSquareTris(0.0), c);
    const Lifted r = lift(&tm.m, {0.0, 0.0, -5.0});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.lift, 0.0);
  }
}

TEST(AxialLift, OverFacetsIsAThresholdAtTheClearance) {
  // Dyadic values keep every height exact: a ball of radius 2 must rise by exactly 2 - P.z.
  const double clearance = 0.0078125;
  struct Case {
    const char* name;
    double pz;
    std::int32_t result;
  };
  const Case cases[] = {
      {"AtClearance", 2.0 - clearance, 1},
      {"JustBelow", 2.0 - clearance + 1.0 / 1048576.0, 0},
      {"Free", 3.0, 0},
  };
  for (const Case& c : cases)
    for (bool quads : {false, true}) {
      TestModel tm = quads ? TestModel(testing::levelSquareQuad(0.0), ballOf(2.0))
                           : TestModel(testing::levelSquareTris(0.0), ballOf(2.0));
      tm.m.clearance = clearance;
      const V3 p = {0.25, 0.5, c.pz};
      V3 contact = {NAN, NAN, NAN};
      EXPECT_EQ(modelToolLiftOverFacets(&tm.m, nullptr, 0, p.data(), kDown.data(), 8.0, contact.data()), c.result)
          << c.name << (quads ? " quads" : " triangles");
      if (c.result) {
        EXPECT_DOUBLE_EQ(contact[0], 0.25);
        EXPECT_DOUBLE_EQ(contact[2], 0.0);
      }
    }
}

TEST(AxialLift, SubModelsLiftWithTheirOwnCutter) {
  // The model itself is free; a chain element holds the plane and a ball of radius 4.
  TestModel tm(testing::levelSquareTris(-100.0), ballOf(1.0));
  TestModel sub(testing::levelSquareTris(0.0), ballOf(1.0));
  FacetSubModel e;
  e.kind = kFacetModelTriangles;
  e.mesh = sub.m.mesh;
  e.facetMin = sub.m.facetMin;
  e.facetMax = sub.m.facetMax;
  e.cutter = ballOf(4.0);
  tm.m.chain = &e;
  const Lifted r = lift(&tm.m, {0.0, 0.0, 1.0});
  EXPECT_EQ(r.result, 1);
  EXPECT_NEAR(r.lift, 3.0, 1e-9);
  V3 contact;
  tm.m.clearance = 2.5;
  EXPECT_EQ(modelToolLiftOverFacets(&tm.m, nullptr, 0, V3{0, 0, 1}.data(), kDown.data(), kL, contact.data()), 1);
  tm.m.chain = nullptr;
}

TEST(AxialLift, UnusedSwitchesEachChangeTheAnswer) {
  // Facet order as given: facet 0 a level plane at z = 0, facet 1 one at z = 1e-5 / 2 higher, facet 2
  // a plane at z = 1.
  const std::vector<Quad> quads = {testing::levelSquareQuad(0.0)[0], testing::levelSquareQuad(0.5e-5)[0],
                                   testing::levelSquareQuad(1.0)[0]};
  const V3 p = {0.0, 0.0, 0.0};  // ball of radius 2: the planes lift it by 2, 2 + 0.5e-5 and 3
  struct Case {
    const char* name;
    void (*set)(AxialLiftSwitches&);
    std::vector<std::int32_t> order;
    double L;
    double liftOff, liftOn;
  };
  const Case cases[] = {
      // Raised early stop: after the lift of 2 the stop rises to 1e-5 and ends the scan at facet 1.
      {"RaisedEarlyStop", [](AxialLiftSwitches& s) { s.raiseEarlyStop = 1; }, {0, 1}, kL, 2.0 + 0.5e-5, 2.0},
      // Height cap: with L = 2.5 facet 2's height 0.5 exceeds 0.1 and takes facet 0's height -0.5.
      {"HeightCap", [](AxialLiftSwitches& s) { s.capHeights = 1; }, {0, 2}, 2.5, 3.0, 2.0},
      {"AllowanceQuad", [](AxialLiftSwitches& s) { s.allowanceQuad = 0.25; }, {0, 2}, kL, 3.0, 2.75},
      // The triangle side's allowance leaves quad models alone.
      {"AllowanceTriangles", [](AxialLiftSwitches& s) { s.allowanceTri = 0.25; }, {0, 2}, kL, 3.0, 3.0},
  };
  for (const Case& c : cases) {
    TestModel tm(quads, ballOf(2.0), false);
    SwitchGuard guard;
    EXPECT_NEAR(lift(&tm.m, p, kDown, c.L, &c.order).lift, c.liftOff, 1e-9) << c.name;
    c.set(axialLiftSwitches());
    EXPECT_NEAR(lift(&tm.m, p, kDown, c.L, &c.order).lift, c.liftOn, 1e-9) << c.name;
  }

  // Box-tree candidates: a built tree whose only leaf holds facet 0 hides the higher planes.
  TestModel tm(quads, ballOf(2.0), false);
  BoxTreeNode leaf;
  leaf.box[0] = leaf.box[1] = leaf.box[2] = -100.0;
  leaf.box[3] = leaf.box[4] = leaf.box[5] = 100.0;
  leaf.indices = {0};
  BoxTree tree;
  tree.root = &leaf;
  tree.built = 1;
  tm.m.boxTree = &tree;
  SwitchGuard guard;
  EXPECT_NEAR(lift(&tm.m, p).lift, 3.0, 1e-9);
  axialLiftSwitches().boxTreeCandidates = 1;
  EXPECT_NEAR(lift(&tm.m, p).lift, 2.0, 1e-9);
  // Triangle models never take the tree.
  TestModel tris(testing::levelSquareTris(1.0), ballOf(2.0));
  tris.m.boxTree = &tree;
  EXPECT_NEAR(lift(&tris.m, p).lift, 3.0, 1e-9);
  // The over-facets override replaces the clearance on the quad side.
  V3 contact;
  tm.m.boxTree = nullptr;
  tm.m.clearance = 5.0;
  EXPECT_EQ(quadModelLiftOverFacets(&tm.m, nullptr, 0, p.data(), kDown.data(), kL, contact.data()), 0);
  axialLiftSwitches().overFacetsThresholdQuad = 2.5;
  EXPECT_EQ(quadModelLiftOverFacets(&tm.m, nullptr, 0, p.data(), kDown.data(), kL, contact.data()), 1);
}

TEST(AxialLift, ConeModeLiftsTheTaperOverAShelf) {
  // A ball of radius 2 with a 10-degree taper up to 20 above its tip. A level shelf from x = 4 outwards,
  // 15 above P, misses the ball but meets the taper where its radius reaches 4.
  CutterGeometry c = ballOf(2.0);
  c.tapered = 1;
  c.taperAngle = 10.0;
  c.tipLength = 20.0;
  const double alpha = 10.0 * kPi / 180.0;
  // The flank touches the ball at the tangent circle and widens by tan(alpha) per unit of height.
  const double rt = 2.0 * std::cos(alpha), ht = -2.0 * std::sin(alpha);
  const double hAt4 = ht + (4.0 - rt) / std::tan(alpha);
  const double shelf = 15.0;
  const std::vector<Quad> quads = {Quad{V3{4, -20, shelf}, V3{30, -20, shelf}, V3{30, 20, shelf}, V3{4, 20, shelf}}};
  TestModel tm(quads, c);
  const V3 p = {0.0, 0.0, 0.0};
  double l = -1.0;
  V3 contact;
  EXPECT_EQ(modelToolLiftWithCone(&tm.m, nullptr, 0, p.data(), kDown.data(), 40.0, 0, &l, contact.data()), 0);
  ASSERT_EQ(modelToolLiftWithCone(&tm.m, nullptr, 0, p.data(), kDown.data(), 40.0, 1, &l, contact.data()), 1);
  EXPECT_NEAR(l, shelf - hAt4, 1e-6);
  EXPECT_NEAR(contact[0], 4.0, 1e-6);
  // The triangle side has no cone section.
  TestModel tris(
      std::vector<Tri>{Tri{quads[0][0], quads[0][1], quads[0][2]}, Tri{quads[0][0], quads[0][2], quads[0][3]}}, c);
  EXPECT_EQ(modelToolLiftWithCone(&tris.m, nullptr, 0, p.data(), kDown.data(), 40.0, 1, &l, contact.data()), 0);

  // Cone mode 0 drops the radial excess that would widen the search.
  taperedConeSetup(&c);
  CompExp5xData_q lifter;
  lifter.setConeMode(1);
  EXPECT_GT(lifter.coneValues()[4], 1.0);
  lifter.setConeMode(0);
  EXPECT_EQ(lifter.coneValues()[4], 0.0);
  EXPECT_EQ(lifter.coneValues()[1], taperedConeParams().upperRadius);
}

TEST(AxialLift, LinkIpolSettings) {
  double v = -1.0;
  EXPECT_EQ(linkGetPathSettings(&v), 0);
  EXPECT_EQ(v, 0.0);
  const LinkIpolSettings before = linkIpolSettings();
  modelSetLinkAngle(kFacetModelTriangles, 90.0, 1);
  EXPECT_EQ(linkIpolSettings().triangles.flag, 1);
  EXPECT_NEAR(linkIpolSettings().triangles.angle, (kPi / 2), 1e-15);
  EXPECT_EQ(linkIpolSettings().quads.flag, before.quads.flag);
  modelSetLinkAngle(kFacetModelQuads, 45.0, 2);
  EXPECT_EQ(linkIpolSettings().quads.flag, 2);
  EXPECT_NEAR(linkIpolSettings().quads.angle, 0.7853981633974483, 1e-15);
  EXPECT_EQ(linkIpolSettings().triangles.flag, 1);
  linkSetIpolCheckT(before.triangles.angle / 0.017453292519943295, before.triangles.flag);
  linkSetIpolCheckQ(before.quads.angle / 0.017453292519943295, before.quads.flag);
}

}  // namespace
}  // namespace kx
