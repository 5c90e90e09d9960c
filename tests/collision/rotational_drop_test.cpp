#include "collision/rotational_drop.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "collision/facet_nearest.h"
#include "collision/facet_order.h"
#include "collision/radial_grid.h"
#include "geom/tolerances.h"

namespace kx {
namespace {

using Tri = std::array<double, 9>;

double deg(double d) { return d * kPi / 180.0; }

// A triangle model over the given triangles (in this order) with a ball cutter.
struct Model {
  FacetModel model;
  CutterGeometry cutter;
  TriangleMeshPtr mesh;
  Model(const std::vector<Tri>& triangles, double R, double clearance = 0.008) {
    facetModelInit(&model, kFacetModelTriangles);
    cutter.radius = R;
    cutter.cornerRadius = R;
    model.cutter = &cutter;
    model.clearance = clearance;
    mesh.reset(triangleMeshCreate(static_cast<int>(triangles.size())));
    for (const Tri& t : triangles) triangleMeshAppend(mesh.get(), t.data());
    model.mesh = mesh.get();
  }
};

// The ball's centre circle and a sweep along it between two angles (equal angles: a full turn).
struct Ring {
  double rho, z0;
  int sense;
  RotationalSweep sweep(double from, double to) const {
    RotationalSweep s;
    s.start[0] = rho * std::cos(from);
    s.start[1] = rho * std::sin(from);
    s.end[0] = rho * std::cos(to);
    s.end[1] = rho * std::sin(to);
    s.ringRadius = rho;
    s.sense = sense;
    return s;
  }
  void centre(double theta, double* c) const {
    c[0] = rho * std::cos(theta);
    c[1] = rho * std::sin(theta);
    c[2] = z0;
  }
};

// Angle of a point from the x axis, into (-pi, pi].
double angleOf(const double* p) { return std::atan2(p[1], p[0]); }

void expectPoint(const double* got, const double* want, double tol, const std::string& what) {
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], tol) << what << " axis " << a;
}

// A vertical wall y = c wide enough for every foot of these tests, in either winding.
Tri wallY(double c, bool flip) {
  return flip ? Tri{-80, c, -30, 0, c, 60, 80, c, -30} : Tri{-80, c, -30, 80, c, -30, 0, c, 60};
}

TEST(RotationalDrop, WallIsMetAtTheClosedFormAngle) {
  struct Case {
    double rho, R, c;
    int sense;
    bool flip;
  };
  // A ball from theta = 0 meets y = c (y = -c turning the other way) at asin((c - R) / rho).
  for (const Case& k : {Case{20, 5, 12, 1, false}, Case{20, 5, 12, 1, true}, Case{10, 3, 4, -1, false},
                        Case{10, 3, 4, -1, true}, Case{7, 2, 8.5, 1, false}, Case{30, 0.5, 1, -1, true}}) {
    const std::string what = "rho " + std::to_string(k.rho) + " c " + std::to_string(k.c) + " sense " +
                             std::to_string(k.sense) + (k.flip ? " flipped" : "");
    Model m({wallY(k.sense * k.c, k.flip)}, k.R);
    const Ring ring{k.rho, 2.0, k.sense};
    RotationalSweep sweep = ring.sweep(0.0, k.sense * deg(120));
    double out[3];
    ASSERT_EQ(facetModelDropCutter(&m.model, &sweep, ring.z0, nullptr, 0, out), 1) << what;
    const double theta = k.sense * std::asin((k.c - k.R) / k.rho);
    double want[3];
    ring.centre(theta, want);
    expectPoint(out, want, 1e-9, what);
    EXPECT_NEAR(sweep.end[0], want[0], 1e-12) << what;
    EXPECT_NEAR(sweep.end[1], want[1], 1e-12) << what;
    double touched[3];
    dropCutterLastNormal(touched);
    const double foot[3] = {want[0], k.sense * k.c, ring.z0};
    expectPoint(touched, foot, 1e-9, what);
  }
}

struct Expect {
  const char* name;
  std::vector<Tri> triangles;
  double rho, R;
  int sense;
  double from, to;  // sweep angles
  double theta;     // expected contact angle of the centre
};

void runFixture(const Expect& e) {
  Model m(e.triangles, e.R);
  const Ring ring{e.rho, 0.0, e.sense};
  RotationalSweep sweep = ring.sweep(e.from, e.to);
  double out[3];
  ASSERT_EQ(facetModelDropCutter(&m.model, &sweep, 0.0, nullptr, 0, out), 1) << e.name;
  EXPECT_NEAR(std::remainder(angleOf(out) - e.theta, 2 * kPi), 0.0, 1e-9) << e.name;
  EXPECT_EQ(out[2], 0.0) << e.name;
}

// Regressions of the face step, which took the crossing where the ball leaves the face, took n's
// side from the start tangent only, and skipped the edges once the face gave any contact.
TEST(RotationalDrop, FaceCrossingsCountOnlyTowardsTheFace) {
  const double rho = 20, R = 5;
  const std::vector<Expect> cases = {
      // Starts through the wall y = 5, leaves it at 30 degrees: no contact there; it comes back
      // down onto the face from above at 150 degrees.
      {"AwayCrossing", {wallY(5, false)}, rho, R, 1, deg(10), deg(10), kPi - std::asin(10.0 / 20.0)},
      // The wall y = -10 lies behind the start: met from above after half a turn, the side opposite
      // the one the start tangent points away from.
      {"FaceFromTheOtherSide", {wallY(-10, false)}, rho, R, 1, 0.0, 0.0, kPi + std::asin(5.0 / 20.0)},
      // Its vertex (15, 5, 0) is grazed on the way up, long before the face is met from above.
      {"EdgeBeforeItsFace",
       {{15, 5, 0, -30, 5, -20, -30, 5, 20}},
       rho,
       R,
       1,
       deg(-60),
       deg(-60),
       std::atan2(200.0, 600.0) - std::acos(625.0 / std::hypot(600.0, 200.0))},
  };
  for (const Expect& e : cases) runFixture(e);
}

// The vertex (-5, 18, 0) of a wall whose interior the ball would reach only after passing through it.
TEST(RotationalDrop, VertexContactAtTheClosedFormAngle) {
  // |C(theta) - V| = 5: 200 cos - 720 sin = -724.
  const double theta = std::acos(-724.0 / std::hypot(200.0, 720.0)) - std::atan2(720.0, 200.0);
  runFixture({"Vertex", {{-5, 18, 0, -30, 18, -15, -30, 18, 15}}, 20, 5, 1, 0.0, deg(170), theta});
  // Mirrored in y and turning the other way.
  runFixture({"VertexMirrored", {{-5, -18, 0, -30, -18, 15, -30, -18, -15}}, 20, 5, -1, 0.0, deg(-170), -theta});
}

// A ring smaller than the ball: the sample sits at q = 3.5, 2 above the centre plane, so the cosine
// of the contact angle is negative (taking its magnitude put the contact 40 degrees late).
TEST(RotationalDrop, RingSmallerThanTheBall) {
  const double q[3] = {0.0, 3.5, 2.0};
  const double g = (4.0 + 12.25 - (25.0 - 4.0)) / (2.0 * 3.5 * 2.0);
  ASSERT_LT(g, 0.0);
  Model m({{q[0], q[1], q[2], q[0] - 1e-4, q[1] + 3, q[2] + 3, q[0] + 1e-4, q[1] + 3, q[2] + 3}}, 5.0);
  const Ring ring{2.0, 0.0, 1};
  RotationalSweep sweep = ring.sweep(deg(-90), deg(80));
  double out[3];
  ASSERT_EQ(facetModelDropCutter(&m.model, &sweep, 0.0, nullptr, 0, out), 1);
  EXPECT_NEAR(angleOf(out), kPi / 2 - std::acos(g), 1e-9);
}

TEST(RotationalDrop, FreeSweepEndsAtItsEnd) {
  Model m({wallY(-10, false)}, 5.0);
  const Ring ring{20, 3.0, 1};
  RotationalSweep sweep = ring.sweep(0.0, deg(170));  // stops before the wall
  double out[3];
  EXPECT_EQ(facetModelDropCutter(&m.model, &sweep, 3.0, nullptr, 0, out), 0);
  const double end[3] = {20 * std::cos(deg(170)), 20 * std::sin(deg(170)), 3.0};
  expectPoint(out, end, 1e-12, "free");
  // A triangle out of reach of the ring, and no model.
  Model far({{100, 100, 0, 101, 100, 0, 100, 101, 5}}, 5.0);
  sweep = ring.sweep(0.0, 0.0);
  EXPECT_EQ(facetModelDropCutter(&far.model, &sweep, 3.0, nullptr, 0, out), 0);
  EXPECT_EQ(facetModelDropCutter(nullptr, &sweep, 3.0, nullptr, 0, out), 0);
}

// Start = end: the sweep goes all the way round; a shorter one from the same start stays free.
TEST(RotationalDrop, StartEqualToEndIsAFullTurn) {
  Model m({wallY(-10, false)}, 5.0);
  for (const int sense : {1, -1}) {
    const Ring ring{20, 0.0, sense};
    // The wall y = -10 lies 114.48 degrees round from either start, met from above.
    const double from = sense == 1 ? deg(80) : deg(100);
    RotationalSweep sweep = ring.sweep(from, from);
    double out[3];
    ASSERT_EQ(facetModelDropCutter(&m.model, &sweep, 0.0, nullptr, 0, out), 1) << sense;
    const double theta = sense == 1 ? kPi + std::asin(0.25) : -std::asin(0.25);
    EXPECT_NEAR(std::remainder(angleOf(out) - theta, 2 * kPi), 0.0, 1e-9) << sense;
    RotationalSweep shorter = ring.sweep(from, from + sense * deg(110));
    EXPECT_EQ(facetModelDropCutter(&m.model, &shorter, 0.0, nullptr, 0, out), 0) << sense;
  }
}

TEST(RotationalDrop, FirstTriangleInTheSweepsSenseWins) {
  // Walls y = 12 and y = -12 sideways of the start (20, 0): ccw meets y = 12 first, cw y = -12.
  const std::vector<Tri> walls = {wallY(12, false), wallY(-12, true)};
  for (const int sense : {1, -1})
    for (const std::vector<std::int32_t>& order : {std::vector<std::int32_t>{0, 1}, std::vector<std::int32_t>{1, 0}}) {
      Model m(walls, 5.0);
      const Ring ring{20, 0.0, sense};
      RotationalSweep sweep = ring.sweep(0.0, 0.0);
      double out[3];
      ASSERT_EQ(facetModelDropCutter(&m.model, &sweep, 0.0, order.data(), 2, out), 1);
      EXPECT_NEAR(angleOf(out), sense * std::asin(7.0 / 20.0), 1e-9) << sense << " " << order[0];
      double touched[3];
      dropCutterLastNormal(touched);
      EXPECT_NEAR(touched[1], sense * 12.0, 1e-9) << sense << " " << order[0];
    }
}

// Regression: a contact a hair after the start moved the end onto the start, and the next triangle
// took the sweep for a full turn and replaced the contact with a later one.
TEST(RotationalDrop, ContactAtTheStartEndsTheSweep) {
  const double tiny = 1e-8;
  const double c = 20 * std::sin(tiny) + 5.0;
  Model m({wallY(c, false), wallY(-12, false)}, 5.0);
  const Ring ring{20, 0.0, 1};
  RotationalSweep sweep = ring.sweep(0.0, deg(350));
  double out[3];
  ASSERT_EQ(facetModelDropCutter(&m.model, &sweep, 0.0, nullptr, 0, out), 1);
  EXPECT_NEAR(angleOf(out), tiny, 1e-9);
}

// After a contact at about 62 degrees, a wall whose corners all lie round outside the turn left, on
// both sides of it, still crosses it: its face is met at 30 - acos(19 / 20) degrees.
TEST(RotationalDrop, TriangleSpanningTheTurnLeftIsKept) {
  const double p[2] = {24 * std::cos(deg(70)), 24 * std::sin(deg(70))};
  const Tri sliver = {p[0], p[1], -1, p[0], p[1], 50, p[0] - 0.01 * std::sin(deg(70)), p[1] + 0.01 * std::cos(deg(70)),
                      50};
  // The plane x cos 30 + y sin 30 = 24, corners at polar angles 105 and -45 degrees.
  const double r = 24 / std::cos(deg(75));
  const double a[2] = {r * std::cos(deg(105)), r * std::sin(deg(105))},
               b[2] = {r * std::cos(deg(-45)), r * std::sin(deg(-45))};
  const Tri wall = {a[0], a[1], -20, b[0], b[1], -20, a[0], a[1], 40};
  for (const bool both : {false, true}) {
    Model m(both ? std::vector<Tri>{sliver, wall} : std::vector<Tri>{sliver}, 5.0);
    const Ring ring{20, 0.0, 1};
    RotationalSweep sweep = ring.sweep(0.0, 0.0);
    double out[3];
    ASSERT_EQ(facetModelDropCutter(&m.model, &sweep, 0.0, nullptr, 0, out), 1);
    const double want = both ? deg(30) - std::acos(19.0 / 20.0) : deg(70) - std::acos(951.0 / 960.0);
    EXPECT_NEAR(angleOf(out), want, both ? 1e-9 : 1e-3) << both;
  }
}

TEST(RotationalDrop, LevelTriangleIsNeverTouched) {
  for (const double z : {-4.0, 0.0, 2.5}) {
    Model m({{-30, -30, z, 30, -30, z, 0, 30, z}}, 5.0);
    const Ring ring{20, 0.0, 1};
    RotationalSweep sweep = ring.sweep(0.0, 0.0);
    double out[3];
    EXPECT_EQ(facetModelDropCutter(&m.model, &sweep, 0.0, nullptr, 0, out), 0) << z;
  }
}

// The edge step is the half chord of the ball whose sagitta is the clearance, at most 0.5; a clearance
// of 0 still gives a finite sampling.
TEST(RotationalDrop, EdgeStepFollowsClearanceAndRadius) {
  struct Case {
    double R, clearance, step;
  };
  for (const Case& k : {Case{5, 0.008, std::sqrt(9.992 * 0.008)}, Case{100, 0.008, 0.5}, Case{5, 0.0, 1e-3}}) {
    Model m({{100, 100, 0, 101, 100, 0, 100, 101, 5}}, k.R, k.clearance);
    RotationalSweep sweep = Ring{20, 0.0, 1}.sweep(0.0, 1.0);
    double out[3];
    facetModelDropCutter(&m.model, &sweep, 0.0, nullptr, 0, out);
    EXPECT_NEAR(dropCutterWorkspace().step, k.step, 1e-12) << k.R << " " << k.clearance;
  }
  EXPECT_NEAR(std::sqrt(9.992 * 0.008), 0.2827, 1e-4);
}

TEST(RotationalDrop, LastContactPointBeforeAndAfterASweep) {
  dropCutterWorkspace() = DropCutterWorkspace{};
  double p[3] = {7, 7, 7};
  dropCutterLastNormal(p);
  const double zero[3] = {0, 0, 0};
  expectPoint(p, zero, 0.0, "before any contact");
  Model m({wallY(12, false)}, 5.0);
  const Ring ring{20, 0.0, 1};
  RotationalSweep sweep = ring.sweep(0.0, 1.0);
  double out[3];
  ASSERT_EQ(facetModelDropCutter(&m.model, &sweep, 0.0, nullptr, 0, out), 1);
  dropCutterLastNormal(p);
  const double foot[3] = {out[0], 12.0, 0.0};
  expectPoint(p, foot, 1e-9, "after the contact");
  // A free sweep keeps it.
  RotationalSweep away = Ring{20, 0.0, -1}.sweep(0.0, -0.5);
  ASSERT_EQ(facetModelDropCutter(&m.model, &away, 0.0, nullptr, 0, out), 0);
  dropCutterLastNormal(p);
  expectPoint(p, foot, 1e-9, "after a free sweep");
}

// A random triangle about a centre within R + 1 of the ring of radius rho at height z0, its vertices
// offset from the centre by the draws of `offset`.
Tri triangleNearRing(std::mt19937& rng, std::uniform_real_distribution<double>& unit,
                     std::uniform_real_distribution<double>& offset, double rho, double R, double z0) {
  Tri t;
  const double a = 2 * kPi * unit(rng), r = rho + (R + 1) * (2 * unit(rng) - 1);
  const double cx = r * std::cos(a), cy = r * std::sin(a), cz = z0 + (R + 1) * (2 * unit(rng) - 1);
  for (int k = 0; k < 3; ++k) {
    t[static_cast<std::size_t>(3 * k)] = cx + offset(rng);
    t[static_cast<std::size_t>(3 * k + 1)] = cy + offset(rng);
    t[static_cast<std::size_t>(3 * k + 2)] = cz + offset(rng);
  }
  return t;
}

// n random triangles within reach of the ring of radius rho at height z0 for a ball of radius R, highest
// top first as the loaders leave a model.
std::vector<Tri> trianglesNearRing(std::mt19937& rng, int n, double rho, double R, double z0) {
  std::uniform_real_distribution<double> unit(0.0, 1.0), offset(-4.0, 4.0);
  std::vector<Tri> out(static_cast<std::size_t>(n));
  for (Tri& t : out) t = triangleNearRing(rng, unit, offset, rho, R, z0);
  std::stable_sort(out.begin(), out.end(),
                   [](const Tri& a, const Tri& b) { return triangleTopZ(a.data()) > triangleTopZ(b.data()); });
  return out;
}

struct SweepAnswer {
  int hit = 0;
  double centre[3] = {0, 0, 0};
  double point[3] = {0, 0, 0};
  double normal[3] = {0, 0, 0};
  bool operator==(const SweepAnswer& o) const {
    return hit == o.hit && std::equal(centre, centre + 3, o.centre) && std::equal(point, point + 3, o.point) &&
           std::equal(normal, normal + 3, o.normal);
  }
};

// Regression: the single-triangle sweep sampled the edges at whatever step the last drop of the process
// had left, so one drop on a model of clearance 0 changed its answers. It takes the step as an argument
// and agrees with the drop over a model of that one triangle.
TEST(RotationalDrop, SingleTriangleSweepIsTheSameBeforeAndAfterAnotherDrop) {
  const unsigned seed = 6210;
  std::mt19937 rng(seed);
  const double R = 2.0, rho = 20.0, z0 = 1.5, clearance = 0.3;
  const std::vector<Tri> tris = trianglesNearRing(rng, 300, rho, R, z0);
  const double step = dropCutterEdgeStep(R, clearance);
  ASSERT_GT(step, 100 * dropCutterEdgeStep(R, 0.0)) << "the two clearances must sample differently";
  auto sweepOf = [&](int i) {
    const double from = 0.37 * i;
    return Ring{rho, z0, i % 2 == 0 ? 1 : -1}.sweep(from, from);
  };
  auto single = [&](int i, double withStep) {
    const RotationalSweep sweep = sweepOf(i);
    SweepAnswer a;
    RotationalContact c;
    a.hit = sweepBallOnTriangle(tris[static_cast<std::size_t>(i)].data(), &sweep, R, z0, withStep, a.centre, &c);
    std::copy(c.point, c.point + 3, a.point);
    std::copy(c.normal, c.normal + 3, a.normal);
    return a;
  };
  const int n = static_cast<int>(tris.size());
  std::vector<SweepAnswer> before;
  for (int i = 0; i < n; ++i) before.push_back(single(i, step));
  // An unrelated drop through the default workspace on a model of clearance 0.
  Model zero(tris, R, 0.0);
  RotationalSweep other = sweepOf(1);
  double out[3];
  facetModelDropCutter(&zero.model, &other, z0, nullptr, 0, out);
  ASSERT_EQ(dropCutterWorkspace().step, dropCutterEdgeStep(R, 0.0));
  int hits = 0, stepMatters = 0;
  for (int i = 0; i < n; ++i) {
    const std::string what = "seed " + std::to_string(seed) + " triangle " + std::to_string(i);
    const SweepAnswer after = single(i, step);
    EXPECT_TRUE(after == before[static_cast<std::size_t>(i)]) << what;
    stepMatters += !(single(i, dropCutterEdgeStep(R, 0.0)) == after);
    // The drop over a model of this triangle alone, through a workspace of its own.
    Model alone({tris[static_cast<std::size_t>(i)]}, R, clearance);
    RotationalSweep sweep = sweepOf(i);
    DropCutterWorkspace work;
    SweepAnswer byModel;
    byModel.hit = facetModelDropCutter(&alone.model, &sweep, z0, nullptr, 0, byModel.centre, work);
    if (byModel.hit) {
      std::copy(work.last.point, work.last.point + 3, byModel.point);
      std::copy(work.last.normal, work.last.normal + 3, byModel.normal);
    }
    EXPECT_EQ(work.step, step) << what;
    EXPECT_TRUE(byModel == after) << what;
    if (!after.hit) continue;
    ++hits;
    // The normal runs from the touched point to the centre, R away.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(after.point[a] + R * after.normal[a], after.centre[a], 1e-9) << what;
  }
  EXPECT_GT(hits, n / 4);
  EXPECT_GT(stepMatters, 10) << "the fixture shows a step left by another drop";
}

// A sweep that ends just past the contact of an endless one finds the same contact, bit for bit, and one
// that ends just before it finds none there: what the sweep passes over as beyond its end (whole
// triangles, single edge samples) never held an earlier contact. Both senses, contacts on faces and
// edges, rings close to the ball's radius, where a touched point lies far round from the centre.
TEST(RotationalDrop, SweepEndingAtItsContactFindsTheSameContact) {
  const unsigned seed = 6301;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Case {
    double rho, R, clearance;
  };
  const Case cases[] = {{20.0, 2.0, 0.008}, {6.0, 5.0, 0.008}, {20.0, 2.0, 0.3}, {2.5, 2.0, 0.05}};
  const double z0 = 1.5;
  int hits = 0;
  for (const Case& c : cases)
    for (int round = 0; round < 60; ++round) {
      const int sense = round % 2 == 0 ? 1 : -1;
      const Ring ring{c.rho, z0, sense};
      Model m(trianglesNearRing(rng, 6, c.rho, c.R, z0), c.R, c.clearance);
      const double from = 2 * kPi * unit(rng);
      const std::string what = "seed " + std::to_string(seed) + " rho " + std::to_string(c.rho) + " clearance " +
                               std::to_string(c.clearance) + " round " + std::to_string(round);
      RotationalSweep endless = ring.sweep(from, from);
      DropCutterWorkspace work;
      SweepAnswer want;
      want.hit = facetModelDropCutter(&m.model, &endless, z0, nullptr, 0, want.centre, work);
      std::copy(work.last.point, work.last.point + 3, want.point);
      double d;
      sweepAngleFromStart(from, angleOf(want.centre), sense, &d);
      // A contact at the start or within a hair of a full turn leaves no room before or after it.
      if (!want.hit || d < 1e-6 || d > 2 * kPi - 0.1) continue;
      ++hits;
      for (const double past : {1e-2, 1e-5, 1e-9, 1e-11, -1e-9}) {
        RotationalSweep sweep = ring.sweep(from, from + sense * (d + past));
        SweepAnswer got;
        got.hit = facetModelDropCutter(&m.model, &sweep, z0, nullptr, 0, got.centre, work);
        std::copy(work.last.point, work.last.point + 3, got.point);
        if (past > 0)
          EXPECT_TRUE(got == want) << what << " past " << past;
        else
          EXPECT_EQ(got.hit, 0) << what;
      }
    }
  EXPECT_GT(hits, 120);
}

// A vertex just inside the ball's reach at the ring's height (its outer or inner rim) or above the ring (its top),
// with the rest of its triangle out of reach and too steep for the face to be touched: only the vertex
// can be, and it is, in either sense.
TEST(RotationalDrop, VertexJustInsideTheReachIsTouched) {
  const double rho = 20.0, R = 2.0, z0 = 1.5;
  struct Case {
    const char* what;
    Tri t;
  };
  for (const double eps : {1e-3, 1e-5})
    for (const Case& c :
         {Case{"rim", Tri{rho + R - eps, 0, z0, rho + R + 3, -0.5, z0 + 2, rho + R + 3, 0.5, z0 - 2}},
          Case{"inner", Tri{rho - R + eps, 0, z0, rho - R - 3, -0.5, z0 + 2, rho - R - 3, 0.5, z0 - 2}},
          Case{"top", Tri{rho, 0, z0 + R - eps, rho - 0.5, -0.5, z0 + R + 3, rho + 0.5, 0.5, z0 + R + 3}}})
      for (const int sense : {1, -1}) {
        const std::string what =
            std::string(c.what) + " eps " + std::to_string(eps) + " sense " + std::to_string(sense);
        const Ring ring{rho, z0, sense};
        Model m({c.t}, R);
        RotationalSweep sweep = ring.sweep(-sense * 0.5, sense * 0.5);
        double out[3];
        DropCutterWorkspace work;
        ASSERT_EQ(facetModelDropCutter(&m.model, &sweep, z0, nullptr, 0, out, work), 1) << what;
        expectPoint(work.last.point, c.t.data(), 0.0, what);
        EXPECT_NEAR(std::hypot(out[0] - c.t[0], out[1] - c.t[1], out[2] - c.t[2]), R, 1e-9) << what;
        // Reached from the side the sweep comes from.
        EXPECT_LT(sense * angleOf(out), 0.0) << what;
      }
}

// Regression: two threads sweeping models of clearance 0 and 0.3 at once read each other's edge step.
// Each thread passes its own workspace and gets the serial answers.
TEST(RotationalDrop, TwoThreadsOnModelsOfDifferentClearanceGetTheSerialAnswers) {
  const unsigned seed = 6233;
  std::mt19937 rng(seed);
  const double R = 2.0, rho = 20.0, z0 = 1.5;
  const std::vector<Tri> tris = trianglesNearRing(rng, 400, rho, R, z0);
  const Model fine(tris, R, 0.0), coarse(tris, R, 0.3);
  const Model* models[2] = {&fine, &coarse};
  const int sweeps = 40, rounds = 5;
  auto run = [&](const Model& m, int k, DropCutterWorkspace& work) {
    const double from = 0.61 * k;
    RotationalSweep sweep = Ring{rho, z0, k % 2 == 0 ? 1 : -1}.sweep(from, from);
    SweepAnswer a;
    a.hit = facetModelDropCutter(&m.model, &sweep, z0, nullptr, 0, a.centre, work);
    std::copy(work.last.point, work.last.point + 3, a.point);
    std::copy(work.last.normal, work.last.normal + 3, a.normal);
    return a;
  };
  std::vector<SweepAnswer> serial[2];
  for (int m = 0; m < 2; ++m) {
    DropCutterWorkspace work;
    for (int k = 0; k < sweeps; ++k) serial[m].push_back(run(*models[m], k, work));
  }
  int differ = 0;
  for (int k = 0; k < sweeps; ++k)
    differ += !(serial[0][static_cast<std::size_t>(k)] == serial[1][static_cast<std::size_t>(k)]);
  ASSERT_GT(differ, sweeps / 4) << "the two clearances must answer differently";
  std::vector<SweepAnswer> got[2];
  int team = 0;
#pragma omp parallel num_threads(2)
  {
    const int t = omp_get_thread_num();
#pragma omp single
    team = omp_get_num_threads();
    if (t < 2) {
      DropCutterWorkspace work;
      for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < sweeps; ++k) got[t].push_back(run(*models[t], k, work));
    }
  }
  ASSERT_EQ(team, 2);
  for (int m = 0; m < 2; ++m)
    for (int r = 0; r < rounds; ++r)
      for (int k = 0; k < sweeps; ++k)
        EXPECT_TRUE(got[m][static_cast<std::size_t>(r * sweeps + k)] == serial[m][static_cast<std::size_t>(k)])
            << "seed " << seed << " model " << m << " round " << r << " sweep " << k;
}

TEST(RotationalDrop, SweepAngleFromStart) {
  struct Case {
    double a0, a;
    int sense;
    double d;
  };
  const double twoPi = 2 * kPi;
  for (const Case& k : {Case{0, 1, 1, 1}, Case{1, 0, 1, twoPi - 1}, Case{0, 1, -1, twoPi - 1}, Case{0, -1, -1, 1},
                        Case{0, 0, -1, 0}, Case{0, 0, 1, 0}, Case{2, 2 + 1e-6, -1, 1e-6},
                        Case{0.5, 0.5 + 7 * kPi, 1, kPi}, Case{3, -3, 1, twoPi - 6}, Case{0, 1, 0, twoPi - 1}}) {
    double d = -1;
    EXPECT_EQ(sweepAngleFromStart(k.a0, k.a, k.sense, &d), 1);
    EXPECT_NEAR(d, k.d, 1e-12) << k.a0 << " " << k.a << " " << k.sense;
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, twoPi);
  }
}

TEST(RotationalDrop, StartTangentPointsAlongTheSweep) {
  RotationalSweep s;
  s.start[0] = 3;
  s.start[1] = 4;
  double t[3];
  ASSERT_EQ(sweepStartTangent(1, &s, t), 1);
  const double ccw[3] = {-0.8, 0.6, 0}, cw[3] = {0.8, -0.6, 0};
  expectPoint(t, ccw, 1e-15, "sense 1");
  for (const int sense : {-1, 0}) {
    ASSERT_EQ(sweepStartTangent(sense, &s, t), 1);
    expectPoint(t, cw, 1e-15, "sense " + std::to_string(sense));
  }
  s.start[0] = s.start[1] = 0;
  EXPECT_EQ(sweepStartTangent(1, &s, t), 0);
}

// Two routes to one answer: a sweep over the radial grid cell of its start, over the whole mesh, and
// the earliest of the sweeps over each triangle alone.
TEST(RotationalDrop, GridCellWholeMeshAndSingleTrianglesAgree) {
  const unsigned seed = 6107;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0), offset(-2.0, 2.0);
  const double R = 2.0;
  std::vector<Tri> triangles(400);
  for (Tri& t : triangles) {
    const double a = 2 * kPi * unit(rng), r = 8.0 + 24.0 * unit(rng), z = 30.0 * unit(rng);
    for (int k = 0; k < 3; ++k) {
      t[static_cast<std::size_t>(3 * k)] = r * std::cos(a) + offset(rng);
      t[static_cast<std::size_t>(3 * k + 1)] = r * std::sin(a) + offset(rng);
      t[static_cast<std::size_t>(3 * k + 2)] = z + offset(rng);
    }
  }
  // Highest top first, as the loaders leave a model.
  std::stable_sort(triangles.begin(), triangles.end(),
                   [](const Tri& a, const Tri& b) { return triangleTopZ(a.data()) > triangleTopZ(b.data()); });
  Model m(triangles, R);
  RadialBucketGridPtr grid(radialBucketGridCreate(12, 10, 16));
  const double axis[3] = {0, 0, 0};
  ASSERT_EQ(radialBucketGridFill(grid.get(), axis, m.mesh.get(), R), 1);
  int hits = 0;
  for (int round = 0; round < 60; ++round) {
    const Ring ring{10.0 + 20.0 * unit(rng), 2.0 + 26.0 * unit(rng), round % 2 == 0 ? 1 : -1};
    const double from = 2 * kPi * unit(rng);
    const double to = round % 3 == 0 ? from + ring.sense * 2.0 : from;
    const std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round);
    double start[3];
    ring.centre(from, start);
    const IndexCell* cell = radialBucketGridCell(grid.get(), start);
    RotationalSweep byCell = ring.sweep(from, to), byMesh = ring.sweep(from, to);
    double outCell[3], outMesh[3];
    const int hitCell = facetModelDropCutter(&m.model, &byCell, ring.z0, cell->items.get(), cell->count, outCell);
    double touchedCell[3];
    dropCutterLastNormal(touchedCell);
    const int hitMesh = facetModelDropCutter(&m.model, &byMesh, ring.z0, nullptr, 0, outMesh);
    double touchedMesh[3];
    dropCutterLastNormal(touchedMesh);
    ASSERT_EQ(hitCell, hitMesh) << what;
    expectPoint(outCell, outMesh, 0.0, what);
    if (!hitMesh) continue;
    ++hits;
    expectPoint(touchedCell, touchedMesh, 0.0, what);
    // The earliest single-triangle contact.
    double best = 2 * kPi, bestPoint[3] = {0, 0, 0};
    for (std::int32_t i = 0; i < m.mesh->count; ++i) {
      RotationalSweep alone = ring.sweep(from, to);
      double out[3];
      if (!facetModelDropCutter(&m.model, &alone, ring.z0, &i, 1, out)) continue;
      double d;
      sweepAngleFromStart(from, angleOf(out), ring.sense, &d);
      if (d < best) {
        best = d;
        dropCutterLastNormal(bestPoint);
      }
    }
    double d;
    sweepAngleFromStart(from, angleOf(outMesh), ring.sense, &d);
    EXPECT_NEAR(d, best, 1e-9) << what;
    expectPoint(touchedMesh, bestPoint, 1e-6, what);
  }
  EXPECT_GT(hits, 20);
}

// Against brute force: the centre stepped along the circle, its distance to the triangle measured,
// the first step within reach bisected.
TEST(RotationalDrop, AgreesWithBruteForce) {
  const unsigned seed = 6144;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0), offset(-9.0, 9.0);
  const double clearance = 0.008;
  int faceContacts = 0, edgeContacts = 0, free = 0;
  for (int round = 0; round < 240; ++round) {
    const double rho = round % 3 == 0 ? 3.0 : 20.0;
    const double R = round % 2 == 0 ? 5.0 : 2.0;
    const int sense = round % 4 < 2 ? 1 : -1;
    const double z0 = 1.5;
    const Ring ring{rho, z0, sense};
    const double from = 2 * kPi * unit(rng);
    const bool full = round % 5 != 0;
    const double turn = full ? 2 * kPi : 0.3 + 2.5 * unit(rng);
    auto dist = [&](const Tri& t, double d) {
      double c[3], q[3];
      ring.centre(from + sense * d, c);
      return triangleNearestPoint(t.data(), c, q) - R;
    };
    // A triangle near the ring, clear of the ball at the start.
    Tri t;
    do {
      t = triangleNearRing(rng, unit, offset, rho, R, z0);
    } while (dist(t, 0.0) <= 1e-3);
    const std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round);

    constexpr double kStep = 1e-3;
    double first = -1, least = dist(t, 0.0);
    for (double d = kStep, prev = 0.0; d <= turn + kStep; prev = d, d += kStep) {
      const double at = std::min(d, turn);
      const double f = dist(t, at);
      least = std::min(least, f);
      if (f <= 0.0 && first < 0) {
        double lo = prev, hi = at;
        for (int i = 0; i < 60; ++i) {
          const double mid = 0.5 * (lo + hi);
          (dist(t, mid) > 0.0 ? lo : hi) = mid;
        }
        first = hi;
      }
    }

    Model m({t}, R, clearance);
    RotationalSweep sweep = full ? ring.sweep(from, from) : ring.sweep(from, from + sense * turn);
    double out[3];
    const int hit = facetModelDropCutter(&m.model, &sweep, z0, nullptr, 0, out);
    if (!hit) {
      ++free;
      // Free: the ball never reaches deeper than the sampling allows.
      EXPECT_GE(least, -clearance) << what;
      continue;
    }
    ASSERT_EQ(out[2], z0) << what;
    double d;
    sweepAngleFromStart(from, angleOf(out), sense, &d);
    if (full && d > 2 * kPi - 1e-9) d -= 2 * kPi;  // a contact right at the start
    EXPECT_LE(dist(t, d), 1e-9) << what;           // the ball touches there
    EXPECT_GE(dist(t, d), -clearance) << what;
    if (first < 0) {
      EXPECT_GE(dist(t, d), -1e-6) << what;  // a graze between the brute-force steps
      continue;
    }
    EXPECT_GE(d, first - 1e-9) << what;  // never before the first contact
    double touched[3];
    dropCutterLastNormal(touched);
    double q[3];
    triangleNearestPoint(t.data(), touched, q);
    // The touched point lies on the triangle, R from the centre.
    EXPECT_NEAR(std::hypot(q[0] - touched[0], q[1] - touched[1], q[2] - touched[2]), 0.0, 1e-9) << what;
    EXPECT_NEAR(std::hypot(out[0] - touched[0], out[1] - touched[1], out[2] - touched[2]), R, 1e-9) << what;
    // An interior touched point is a face contact: exact.
    double e1[3], e2[3], w[3];
    for (int a = 0; a < 3; ++a) {
      e1[a] = t[static_cast<std::size_t>(3 + a)] - t[static_cast<std::size_t>(a)];
      e2[a] = t[static_cast<std::size_t>(6 + a)] - t[static_cast<std::size_t>(a)];
      w[a] = touched[a] - t[static_cast<std::size_t>(a)];
    }
    const double aa = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2], bb = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2],
                 cc = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
    const double r1 = e1[0] * w[0] + e1[1] * w[1] + e1[2] * w[2], r2 = e2[0] * w[0] + e2[1] * w[1] + e2[2] * w[2];
    const double det = aa * cc - bb * bb;
    const double u = (cc * r1 - bb * r2) / det, v = (aa * r2 - bb * r1) / det;
    if (u > 1e-6 && v > 1e-6 && u + v < 1 - 1e-6) {
      ++faceContacts;
      EXPECT_NEAR(d, first, 1e-9) << what;
    } else {
      ++edgeContacts;
    }
  }
  // The seed exercises every kind.
  EXPECT_GT(faceContacts, 20);
  EXPECT_GT(edgeContacts, 20);
  EXPECT_GT(free, 5);
}

}  // namespace
}  // namespace kx
