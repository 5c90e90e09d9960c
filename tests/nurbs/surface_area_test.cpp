/*
 * Exercises the surface-area computation for trimmed surface records: the whole run and its
 * report, the depth chosen from the tolerance, refused and empty inputs, and shapes whose analytic
 * area is known. It also tests the steps the run is built from: classifying grid patches against
 * trim loops, subdividing them, the refinement decision, the triangle and edge tests, and the
 * bounded patch stack. Small helpers build records from a net plus square trim loops and compute
 * reference areas in parameter space. Process-wide hooks are set only for the duration of a test
 * and cleared before it ends: the allocation hook, the refinement point hook, and the message
 * cycle in the MemoryMessages fixture.
 */
#include "nurbs/surface_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cycle/cycle_record.h"
#include "cycle/message_cycle.h"
#include "geom/alloc_hook.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "nurbs/surface_eval.h"
#include "output/event_channel.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx {
namespace {

// Copies the net and moves the loops in; with the default empty loop list the record is untrimmed.
SurfaceRecord recordOf(const SurfaceRecordNet& net, std::vector<TrimLoop> loops = {}) {
  SurfaceRecord r;
  r.net = net;
  r.loops = std::move(loops);
  return r;
}

// Closed loop through the corners of [u0, u1] x [v0, v1] (scaled by `scale`), counter-clockwise.
TrimLoop squareLoop(double u0, double v0, double u1, double v1, int face, double scale = 1.0) {
  TrimLoop l;
  l.face = face;
  // Points are flat (u, v) pairs: five corners with the first repeated, so the loop is closed and
  // holds ten values.
  l.points = {u0, v0, u1, v0, u1, v1, u0, v1, u0, v0};
  // Both u and v are scaled, so trimmedPlane can give its loops as fractions of the knot range
  // length.
  for (double& x : l.points) x *= scale;
  return l;
}

// Sums the cross products of consecutive (u, v) pairs over the closed loop and takes the absolute
// value, so orientation does not matter. For squareLoop(1, 1, 9, 9) the four edges give 128, and
// the result is 64.
double shoelace(const TrimLoop& loop) {
  double a = 0;
  for (std::size_t k = 0; k + 3 < loop.points.size(); k += 2)
    a += loop.points[k] * loop.points[k + 3] - loop.points[k + 2] * loop.points[k + 1];
  return std::fabs(a) / 2;
}

// Takes corners 0 and 2 as opposite corners of an axis-aligned patch, the order wholePatch and
// squareLoop use, and multiplies the u span by the v span.
double paramArea(const SurfacePatch& p) { return (p.param[2][0] - p.param[0][0]) * (p.param[2][1] - p.param[0][1]); }

// Control points of a flat unit square in z = 0, handed to makeBilinear.
const double kUnitSquare[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

// --- the run ------------------------------------------------------------------------------

TEST(SurfaceArea, UntrimmedUnitSquare) {
  const SurfaceRecord r = recordOf(test::makeBilinear(1.0, kUnitSquare));
  double area = -1, unc = -1;
  SurfaceAreaReport rep;
  // The report is filled alongside the area and uncertainty.
  ASSERT_EQ(surfaceAreaRun(r, 0.01, &area, &unc, &rep), 1);
  EXPECT_EQ(rep.gridU, 22);
  EXPECT_EQ(rep.gridV, 22);
  EXPECT_EQ(rep.rounds, 0);
  // With no loops, every patch lands in class 4 and classes 0 to 3 stay empty.
  EXPECT_EQ(rep.counters.count[4], rep.patches);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rep.counters.count[k], 0);
  // The uncertainty is exactly zero here, not merely small.
  EXPECT_EQ(unc, 0.0);
  EXPECT_NEAR(area, 2.0, 1e-7);  // twice the area; the evaluator keeps 1e-8 inside the domain
  double area2 = -1, unc2 = -1;
  // The plain entry point must reproduce the reported run bit for bit, not just closely.
  EXPECT_EQ(nurbsSurfaceArea(r, 0.01, &area2, &unc2), 1);
  EXPECT_EQ(area2, area);
}

// The depth rises in steps of two as the tolerance shrinks. From the table: 0.6 gives 2, 0.5 and
// 0.1 give 4, 0.05 and 0.01 give 6, 0.005 and 0.001 give 8.
TEST(SurfaceArea, DepthFollowsTheTolerance) {
  struct Case {
    double tol;
    int depth;
  };
  for (const Case& c :
       {Case{0.6, 2}, Case{0.5, 4}, Case{0.1, 4}, Case{0.05, 6}, Case{0.01, 6}, Case{0.005, 8}, Case{0.001, 8}})
    EXPECT_EQ(surfaceAreaDepth(c.tol), c.depth) << c.tol;
}

TEST(SurfaceArea, RefusedInputs) {
  const SurfaceRecord r = recordOf(test::makeBilinear(1.0, kUnitSquare));
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Zero, negative, NaN and infinite tolerances are all refused with -1.
  for (double tol : {0.0, -0.01, nan, inf}) {
    double area = 5, unc = 5;
    EXPECT_EQ(nurbsSurfaceArea(r, tol, &area, &unc), -1) << tol;
  }
  SurfaceRecordNet flat = test::makeBilinear(1.0, kUnitSquare);
  flat.knotsV = {2, 2, 2, 2};  // no knot range in v
  double area = 5, unc = 5;
  // An empty knot range returns 0 and still overwrites both outputs; they were seeded with 5 to
  // show this.
  EXPECT_EQ(nurbsSurfaceArea(recordOf(flat), 0.01, &area, &unc), 0);
  EXPECT_EQ(area, 0.0);
  EXPECT_EQ(unc, 0.0);
}

TEST(SurfaceArea, LoopsEnclosingNothingGiveZero) {
  // The hole covers the whole outer boundary of its face: no grid corner is inside.
  const SurfaceRecord r = recordOf(test::makeBilinear(1.0, kUnitSquare),
                                   {squareLoop(0.2, 0.2, 0.8, 0.8, 0), squareLoop(0.1, 0.1, 0.9, 0.9, 0)});
  double area = 5, unc = 5;
  EXPECT_EQ(nurbsSurfaceArea(r, 0.01, &area, &unc), 0);
  EXPECT_EQ(area, 0.0);
  EXPECT_EQ(unc, 0.0);
}

// One shape with a maker and its reference area, used as a test parameter.
struct AreaCase {
  std::string name;
  std::function<SurfaceRecord()> make;
  double exact;  // twice the analytic area
};
// Lets gtest print a parameter by its name instead of dumping the struct's bytes.
void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class KnownArea : public ::testing::TestWithParam<AreaCase> {};

// The estimate lies within its uncertainty of the analytic figure, plus 2e-3 for the chords.
TEST_P(KnownArea, WithinTheReportedUncertainty) {
  const AreaCase& c = GetParam();
  const SurfaceRecord r = c.make();
  double area = -1, unc = -1;
  SurfaceAreaReport rep;
  // The tolerance is fixed at 0.01 for every shape.
  ASSERT_EQ(surfaceAreaRun(r, 0.01, &area, &unc, &rep), 1);
  EXPECT_GE(unc, 0.0);
  EXPECT_LT(unc, 0.1);
  // The uncertainty is relative: it is multiplied by the estimate. Added to it is a fixed 2e-3 of
  // the exact figure.
  EXPECT_LE(std::fabs(area - c.exact), unc * area + 2e-3 * c.exact) << "area " << area << " uncertainty " << unc;
  // The rounds stopped on the rule or ran out.
  const int boundary = rep.counters.count[1] + rep.counters.count[2] + rep.counters.count[3];
  // Integer division: with 400 class-4 patches and depth 6, the boundary count must fall below 66
  // unless all rounds ran.
  EXPECT_TRUE(rep.rounds == rep.depth || boundary < rep.counters.count[4] / rep.depth) << rep.rounds;
}

SurfaceRecord trimmedPlane(double length) {
  // makePlane: x = 3 u / L, y = 2 v / L; the loops are fractions of L.
  return recordOf(test::makePlane(length),
                  {squareLoop(0.1, 0.1, 0.9, 0.9, 0, length), squareLoop(0.4, 0.4, 0.6, 0.6, 0, length)});
}

SurfaceRecord twoFaces() {
  // A 10 x 10 plane; face 0 is [1, 9]^2 less [3, 7]^2, face 1 is [4, 6]^2 inside that hole.
  SurfaceRecordNet net = test::makeBilinear(10.0, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}});
  return recordOf(net, {squareLoop(1, 1, 9, 9, 0), squareLoop(3, 3, 7, 7, 0), squareLoop(4, 4, 6, 6, 1)});
}

std::vector<AreaCase> areaCases() {
  // The outer loop spans 0.8, which squares to 0.64, and the hole spans 0.2, which squares to
  // 0.04. Times the x and y scales 3 and 2, the area is 3.6, doubled to 7.2. The scale L cancels,
  // so both range variants share this figure.
  const double hole = 2 * 6 * (0.8 * 0.8 - 0.2 * 0.2);  // x and y scales 3 and 2
  // The terms are 64 - 16 + 4 = 52, doubled to 104. Face 1 counts separately even though it sits
  // inside face 0's hole.
  const double faces = 2 * (shoelace(squareLoop(1, 1, 9, 9, 0)) - shoelace(squareLoop(3, 3, 7, 7, 0)) +
                            shoelace(squareLoop(4, 4, 6, 6, 1)));
  return {
      {"QuarterCylinder", [] { return recordOf(test::makeQuarterCylinder(1.0, 1.0, 1.0)); }, kPi},
      {"QuarterCylinderRange200", [] { return recordOf(test::makeQuarterCylinder(1.0, 1.0, 200.0)); }, kPi},
      {"SphereOctant", [] { return recordOf(test::makeSphereOctant(2.0, 1.0)); }, kPi * 4.0},
      {"PlaneWithHole", [] { return trimmedPlane(1.0); }, hole},
      {"PlaneWithHoleRange200", [] { return trimmedPlane(200.0); }, hole},
      {"TwoFaces", twoFaces, faces},
  };
}

// Names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(Shapes, KnownArea, ::testing::ValuesIn(areaCases()),
                         [](const auto& p) { return p.param.name; });

// --- classification and subdivision ------------------------------------------------------------

TEST(PatchClasses, HolesRemovePatchesAndInsideIsNeverRetested) {
  const SurfaceRecord r = trimmedPlane(1.0);
  SurfacePatchSet set;
  // The box spans the trim loops. Its corners come from the outer loop at 0.1 and 0.9, since the
  // hole lies inside it.
  ASSERT_EQ(surfaceTrimParamBox(r, set.lo, set.hi), 1);
  EXPECT_EQ(set.lo[0], 0.1);
  EXPECT_EQ(set.hi[1], 0.9);
  int gu = 0, gv = 0;
  ASSERT_GT(patchSetBuildGrid(r, 20, &set, &gu, &gv), 0);
  PatchClassCounters counters;
  // Classification drops patches and returns the new size. count[0] tallies the dropped ones
  // inside the hole, and counts 1 to 4 tally the kept ones.
  const int kept = patchSetClassify(r, &set.patches, &counters);
  EXPECT_EQ(kept, static_cast<int>(set.patches.size()));
  int sum = 0;
  for (int k = 1; k <= 4; ++k) sum += counters.count[k];
  EXPECT_EQ(sum, kept);
  EXPECT_GT(counters.count[0], 0);  // inside the hole
  EXPECT_GT(counters.count[1] + counters.count[2] + counters.count[3], 0);
  // Strict inequalities: only points properly inside the hole square count.
  auto inHole = [](const double* uv) { return uv[0] > 0.4 && uv[0] < 0.6 && uv[1] > 0.4 && uv[1] < 0.6; };
  for (const SurfacePatch& p : set.patches) {
    EXPECT_NE(p.cls, 0);
    EXPECT_FALSE(inHole(p.param[0]) && inHole(p.param[1]) && inHole(p.param[2]) && inHole(p.param[3]));
  }
  // A class-4 patch keeps its class even where its corners now lie outside.
  SurfacePatch outside = set.patches.front();
  for (auto& uv : outside.param) uv[0] = uv[1] = 0.5;
  outside.cls = 4;
  std::vector<SurfacePatch> one = {outside};
  // The counters are reused without a reset; only the return value and the class are checked. A
  // class-4 patch is kept as is, while the class-2 copy with the same corners is retested and
  // dropped.
  EXPECT_EQ(patchSetClassify(r, &one, &counters), 1);
  EXPECT_EQ(one[0].cls, 4);
  outside.cls = 2;
  one = {outside};
  EXPECT_EQ(patchSetClassify(r, &one, &counters), 0);
}

TEST(PatchClasses, SubdivisionTilesEachPatchInOrder) {
  const SurfaceRecord r = recordOf(test::makeSphereOctant(1.0, 1.0));
  SurfacePatch p;
  const double uv[4][2] = {{0.2, 0.1}, {0.5, 0.1}, {0.5, 0.7}, {0.2, 0.7}};
  for (int k = 0; k < 4; ++k) {
    p.param[k][0] = uv[k][0];
    p.param[k][1] = uv[k][1];
  }
  p.cls = 3;
  p.tag = 7;
  std::vector<SurfacePatch> ps = {p, p};
  // Each of the two patches becomes 3 x 3 = 9 pieces, 18 in all, and each piece carries the
  // parent's class and tag.
  ASSERT_EQ(patchSetSubdivide(r, &ps, 3), 18);
  double total = 0;
  for (const SurfacePatch& s : ps) {
    EXPECT_EQ(s.cls, 3);
    EXPECT_EQ(s.tag, 7);
    total += paramArea(s);
    for (const auto& c : s.corner) EXPECT_NEAR(vec3Length(c), 1.0, 1e-12);  // on the sphere
  }
  // The pieces tile their parents: 2 x 0.3 x 0.6 in parameter area.
  EXPECT_NEAR(total, 2 * 0.3 * 0.6, 1e-12);
  // The v steps are 0.2 and vary fastest, so piece 1 starts at v = 0.1 + 0.2. Piece 3 starts the
  // next u column at u = 0.2 + 0.1.
  EXPECT_NEAR(ps[1].param[0][1], 0.3, 1e-12);  // v inner
  EXPECT_NEAR(ps[3].param[0][0], 0.3, 1e-12);
  setAllocationHook([](std::size_t) { return false; });
  // When every allocation is refused, subdivision fails with -1 and leaves the vector at its
  // earlier 18 entries.
  EXPECT_EQ(patchSetSubdivide(r, &ps, 2), -1);
  setAllocationHook(nullptr);
  EXPECT_EQ(ps.size(), 18u);
}

TEST(PatchClasses, PlanarBilinearAndSortVariant) {
  // Only the flat polynomial bilinear net passes. Curvature, weights or higher degree each fail
  // the test.
  EXPECT_TRUE(surfaceIsPlanarBilinear(test::makeBilinear(1.0, kUnitSquare)));
  EXPECT_FALSE(surfaceIsPlanarBilinear(test::makeSaddle(1.0)));
  SurfaceRecordNet rational = test::makeBilinear(1.0, kUnitSquare);
  test::makeRational(rational);
  EXPECT_FALSE(surfaceIsPlanarBilinear(rational));
  EXPECT_FALSE(surfaceIsPlanarBilinear(test::makeRandomBicubic(1.0)));

  std::vector<SurfacePatch> ps(4);
  const double tops[4] = {1.0, 3.0, 3.0 + 5e-7, 2.0};
  for (int i = 0; i < 4; ++i) {
    ps[static_cast<std::size_t>(i)].corner[2][2] = tops[i];
    ps[static_cast<std::size_t>(i)].tag = i;
  }
  // Sorted by descending z of corner 2: tags 1 and 2 (3.0 and 3.0 + 5e-7), then 3 (2.0), then 0
  // (1.0). Tag 2 stays after tag 1 although it is higher.
  patchSetSortByMaxZ(&ps);
  const int order[4] = {1, 2, 3, 0};  // equal within 1e-6 keep their order
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ps[static_cast<std::size_t>(i)].tag, order[i]);
}

// --- adaptive refinement ------------------------------------------------------------------------

SurfacePatch wholePatch(const SurfaceRecord& r) {
  SurfacePatch p;
  const auto& ku = r.net.knotsU;
  const auto& kv = r.net.knotsV;
  // Corners run (u0, v0), (u1, v0), (u1, v1), (u0, v1) over the full knot range, each evaluated on
  // the surface.
  const double uv[4][2] = {
      {ku.front(), kv.front()}, {ku.back(), kv.front()}, {ku.back(), kv.back()}, {ku.front(), kv.back()}};
  for (int k = 0; k < 4; ++k) {
    p.param[k][0] = uv[k][0];
    p.param[k][1] = uv[k][1];
    surfaceRecordEvalPoint(r, uv[k][0], uv[k][1], p.corner[k]);
  }
  return p;
}

// A global, because the point hook takes a plain function, which cannot capture.
int g_evaluations = 0;
void countEvaluation(double, double) { ++g_evaluations; }

TEST(PatchRefine, DecisionTable) {
  struct Case {
    const char* name;
    std::function<SurfaceRecord()> make;
    double tol;
    int decision;
    bool noEvaluation;
  };
  auto ribbon = [](double range) {
    // 0.001 wide along u over a knot range `range`, 1 long along v.
    SurfaceRecordNet n = test::makeNet(2, 2, 2, 2, 1.0);
    n.knotsU = {0, 0, range, range};
    test::setPoint(n, 0, 0, 0, 0, 0);
    test::setPoint(n, 1, 0, 0.001, 0, 0);
    test::setPoint(n, 0, 1, 0, 1, 0);
    test::setPoint(n, 1, 1, 0.001, 1, 0);
    return recordOf(n);
  };
  const std::vector<Case> cases = {
      {"AllEdgesShort",
       [] {
         return recordOf(test::makeBilinear(1.0, {{0, 0, 0}, {0.001, 0, 0}, {0, 0.001, 0}, {0.001, 0.001, 1e-4}}));
       },
       0.01, 1, true},
      {"FlatQuad", [] { return recordOf(test::makePlane(1.0)); }, 0.01, 1, false},
      {"CylinderCurvedAlongU", [] { return recordOf(test::makeQuarterCylinder(1.0, 1.0, 1.0)); }, 0.01, 2, false},
      {"LongParameterEdges", [=] { return ribbon(1000.0); }, 0.01, 2, false},
      {"ShortParameterEdges", [=] { return ribbon(40.0); }, 0.01, 1, false},
  };
  for (const Case& c : cases) {
    const SurfaceRecord r = c.make();
    const SurfacePatch p = wholePatch(r);
    g_evaluations = 0;
    // The hook is set only around the call and cleared straight after, so later cases and tests
    // count nothing.
    patchRefineState().pointHook = countEvaluation;
    EXPECT_EQ(surfacePatchRefineDecision(p, r, c.tol, kPatchRefineRatio, kPatchRefineEps), c.decision) << c.name;
    patchRefineState().pointHook = nullptr;
    // For AllEdgesShort the decision is reached from the corners alone, with no surface
    // evaluation.
    if (c.noEvaluation) {
      EXPECT_EQ(g_evaluations, 0) << c.name;
    }
  }
}

// A quarter cylinder curved along u is split along u only, down to leaves within tolerance.
TEST(PatchRefine, CylinderSplitsOnlyAlongItsCurvedDirection) {
  const SurfaceRecord r = recordOf(test::makeQuarterCylinder(1.0, 1.0, 1.0));
  std::vector<SurfacePatch> leaves;
  leaves.reserve(8);
  // Returns 0 once every leaf meets the tolerance.
  ASSERT_EQ(surfacePatchRefine(r, wholePatch(r), 0.01, &leaves), 0);
  ASSERT_GT(leaves.size(), 4u);
  double total = 0;
  for (const SurfacePatch& l : leaves) {
    // Every leaf keeps the full v span from 0 to 1, so no split was made along v.
    EXPECT_EQ(l.param[0][1], 0.0);
    EXPECT_EQ(l.param[2][1], 1.0);
    const double chord = vec3Distance(l.corner[0], l.corner[1]);
    EXPECT_LE(1.0 - std::sqrt(1.0 - chord * chord / 4), 0.01);  // sagitta of the leaf's arc
    total += paramArea(l);
  }
  // The leaves tile the unit parameter square exactly.
  EXPECT_NEAR(total, 1.0, 1e-12);
}

TEST(PatchRefine, TrianglesAndTheirShape) {
  const SurfaceRecord plane = recordOf(test::makePlane(1.0));
  const double uv[3][2] = {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}};
  struct Case {
    const char* name;
    double c[3];  // third corner
    int expected;
  };
  // 2r/R is 1 for an equilateral triangle; a flat sliver lies far below 1 / ratio.
  const Case cases[] = {
      {"equilateral", {0.5, std::sqrt(0.75), 0}, 0}, {"right angled", {0, 1, 0}, 0}, {"sliver", {0.5, 0.01, 0}, 2}};
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  for (const Case& c : cases)
    EXPECT_EQ(surfaceTriangleTest(plane, a, b, c.c, uv[0], uv[1], uv[2], 0.01, 2.0, 1e-9), c.expected) << c.name;
  // A triangle whose plane the surface leaves by more than tol.
  const double lifted[3] = {0.5, 0.8, 0.5};
  // The surface is flat, but the lifted corner at z = 0.5 takes the triangle's plane away from it.
  EXPECT_EQ(surfaceTriangleTest(plane, a, b, lifted, uv[0], uv[1], uv[2], 0.01, 2.0, 1e-9), 1);
  const double same[3] = {1, 0, 0};
  // With c equal to b the triangle has no area, and the result is 0.
  EXPECT_EQ(surfaceTriangleTest(plane, a, b, same, uv[0], uv[1], uv[2], 0.01, 2.0, 1e-9), 0);  // degenerate
}

TEST(PatchRefine, EdgeFlatness) {
  struct Case {
    const char* name;
    double m[3];
    int flag;
    double deviation;
  };
  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0};
  // "bent within" deviates 0.005, within tol 0.01, so its flag is 1; "bent" deviates 0.5 and gets
  // 0. "folded back" has the same 0.5 deviation but its midpoint's x of 3 lies beyond b at 2, so
  // its flag is -1.
  const Case cases[] = {{"straight", {1, 0, 0}, 1, 0},
                        {"bent within", {1, 0.005, 0}, 1, 0.005},
                        {"bent", {1, 0.5, 0}, 0, 0.5},
                        {"folded back", {3, 0.5, 0}, -1, 0.5}};
  for (const Case& c : cases) {
    double dev = -1;
    EXPECT_EQ(edgeMidpointFlat(a, c.m, b, 0.01, 1e-9, &dev), c.flag) << c.name;
    EXPECT_NEAR(dev, c.deviation, 1e-12) << c.name;
  }
}

// With no room for both pieces the patch stays whole: the leaves still tile it.
TEST(PatchRefine, FullStackKeepsThePatch) {
  PatchStack stack;
  SurfacePatch p;
  patchStackReset(&stack, p);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(patchStackPush2(&stack, p, p), 0);
  EXPECT_EQ(stack.top, 48);
  // A refused push changes nothing, top included.
  EXPECT_EQ(patchStackPush2(&stack, p, p), -1);
  EXPECT_EQ(stack.top, 48);
  SurfacePatch out;
  // The pop takes top from 48 to 47, so the next push of two lands at 49.
  ASSERT_EQ(patchStackPop(&stack, &out), 0);
  EXPECT_EQ(patchStackPush2(&stack, p, p), 0);  // slots 48 and 49 were free
  EXPECT_EQ(stack.top, 49);
  EXPECT_EQ(patchStackPush2(&stack, p, p), -1);
  while (patchStackPop(&stack, &out) == 0) {
  }
  EXPECT_TRUE(patchStackEmpty(stack));

  const SurfaceRecord r = recordOf(test::makeSphereOctant(1.0, 1.0));
  // The leaves must tile the patch whether the stack holds 3, 4 or the default number of slots.
  for (int slots : {3, 4, kPatchStackSlots}) {
    std::vector<SurfacePatch> leaves;
    // Reserving one slot makes the leaf vector grow during refinement.
    leaves.reserve(1);
    ASSERT_EQ(surfacePatchRefine(r, wholePatch(r), 0.001, &leaves, slots), 0);
    double total = 0;
    for (const SurfacePatch& l : leaves) total += paramArea(l);
    EXPECT_NEAR(total, 1.0, 1e-12) << slots << " slots";
  }
}

std::vector<std::string> g_messages;
// Records each message's text; returning 1 reports the output as handled.
int recordMessage(CycleRecord*, OutputRecord* record) {
  g_messages.push_back(record->value());
  return 1;
}

class MemoryMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    g_messages.clear();
    // The same recorder handles both callbacks of channel 0.
    registerEventChannel(&cycle_, 0, recordMessage, recordMessage, 1);
    messageSetLevel(nullptr, 3);
    messageSetCycle(&cycle_);
  }
  void TearDown() override {
    // Cleared here too, so a failing test cannot leave allocations refused for the tests that
    // follow.
    setAllocationHook(nullptr);
    messageSetCycle(nullptr);
    messageSetLevel(nullptr, 3);
    freeEventChannels(&cycle_);
  }
  bool saw(const std::string& prefix) const {
    // rfind(prefix, 0) == 0 is a starts-with test.
    for (const std::string& m : g_messages)
      if (m.rfind(prefix, 0) == 0) return true;
    return false;
  }
  CycleRecord cycle_;
};

TEST_F(MemoryMessages, FailedGrowthOfTheLeavesReports) {
  const SurfaceRecord r = recordOf(test::makeQuarterCylinder(1.0, 1.0, 1.0));
  std::vector<SurfacePatch> leaves;
  leaves.reserve(1);
  // After the reserved leaf is placed, any growth is refused. The refinement returns -1, keeps the
  // single leaf, and reports messages starting "334" and "335,".
  setAllocationHook([](std::size_t) { return false; });
  EXPECT_EQ(surfacePatchRefine(r, wholePatch(r), 0.01, &leaves), -1);
  setAllocationHook(nullptr);
  EXPECT_EQ(leaves.size(), 1u);
  EXPECT_TRUE(saw("334"));
  EXPECT_TRUE(saw("335,"));
}

// Post-decrement: exactly g_allowed allocations succeed before refusals start.
int g_allowed = 0;

// A long ribbon in parameter space gives far more than 99 leaves per grid patch; the growth of the
// leaf array is refused, and the area fails rather than come out short.
TEST_F(MemoryMessages, FailedGrowthFailsTheArea) {
  SurfaceRecordNet n = test::makeNet(2, 2, 2, 2, 1.0);
  n.knotsU = {0, 0, 4e4, 4e4};
  test::setPoint(n, 0, 0, 0, 0, 0);
  test::setPoint(n, 1, 0, 0.01, 0, 0);
  test::setPoint(n, 0, 1, 0, 2, 0);
  test::setPoint(n, 1, 1, 0.01, 2, 0);
  const SurfaceRecord r = recordOf(n);
  double area = -1, unc = -1;
  ASSERT_EQ(nurbsSurfaceArea(r, 0.2, &area, &unc), 1);
  // The first run is unrestricted, and the 0.01 by 2 ribbon gives twice its area of 0.02.
  EXPECT_NEAR(area, 2 * 0.02, 1e-6);
  g_allowed = 2;  // the grid and the first leaf array
  setAllocationHook([](std::size_t) { return g_allowed-- > 0; });
  // The refused growth surfaces as -1 rather than as a smaller area.
  EXPECT_EQ(nurbsSurfaceArea(r, 0.2, &area, &unc), -1);
  setAllocationHook(nullptr);
  EXPECT_TRUE(saw("334"));
  EXPECT_TRUE(saw("335,"));
}

}  // namespace
}  // namespace kx
