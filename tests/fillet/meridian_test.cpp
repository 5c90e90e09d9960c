#include "fillet/meridian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "collision/contour_smooth.h"
#include "geom/polyline3d.h"
#include "geom/tolerances.h"
#include "tests/alloc_failure.h"

namespace kx {
namespace {

using RZ = std::array<double, 2>;

MeridianPtr meridianOf(const std::vector<RZ>& pts) {
  MeridianPtr m(new MeridianPolyline);
  if (!m->allocate(static_cast<int>(pts.size()))) return nullptr;
  for (std::size_t i = 0; i < pts.size(); ++i) m->points[i] = pts[i];
  m->count = static_cast<int>(pts.size());
  m->updateParams();
  return m;
}

PolylinePtr polylineOf(const std::vector<std::array<double, 3>>& pts) {
  std::vector<double> flat;
  for (const auto& p : pts) flat.insert(flat.end(), p.begin(), p.end());
  return PolylinePtr(polylineFromPoints(flat.data(), static_cast<int>(pts.size())));
}

double dist(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// --- construction -----------------------------------------------------------------------------------

// The meridian of a 3D polyline holds each point's distance from the z axis and its height, and starts at
// the higher end whichever end the polyline starts at; parameters are 2D chord lengths.
TEST(MeridianFromPolyline, StartsAtTheHigherEnd) {
  // Radii 5, 6 and 7 at heights 0, 2 and 5, in different directions around the axis.
  const std::vector<std::array<double, 3>> up = {{3, 4, 0}, {0, -6, 2}, {-7, 0, 5}};
  const std::vector<std::array<double, 3>> down = {up[2], up[1], up[0]};
  for (const auto* pts : {&up, &down}) {
    PolylinePtr p = polylineOf(*pts);
    ASSERT_TRUE(p);
    MeridianPtr m(meridianFromPolyline(p.get()));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->count, 3);
    EXPECT_EQ(m->capacity, 3);
    const double expect[3][2] = {{7, 5}, {6, 2}, {5, 0}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(m->point(i)[0], expect[i][0], 1e-12) << i;
      EXPECT_EQ(m->point(i)[1], expect[i][1]) << i;
    }
    EXPECT_EQ(m->params[0], 0.0);
    EXPECT_NEAR(m->params[1], std::sqrt(10.0), 1e-12);
    EXPECT_NEAR(m->params[2], std::sqrt(10.0) + std::sqrt(5.0), 1e-12);
    double at[2];
    EXPECT_EQ(meridianEvaluate(m.get(), m->params[0], at), 0);
    EXPECT_NEAR(at[0], 7.0, 1e-12);
    EXPECT_EQ(at[1], 5.0);
  }
}

// A meridian needs two points: none is built from fewer, and a record with fewer answers -1 without
// reading past its points.
TEST(MeridianFromPolyline, FewerThanTwoPoints) {
  PolylinePtr one = polylineOf({{1, 2, 3}});
  EXPECT_EQ(meridianFromPolyline(one.get()), nullptr);
  EXPECT_EQ(meridianFromPolyline(nullptr), nullptr);
  MeridianPtr m = meridianOf({{4, 4}});
  double out[2] = {-9, -9}, t = -9;
  int seg = 7;
  const double p[3] = {1, 1, 1};
  EXPECT_EQ(meridianEvaluate(m.get(), 0.0, out), -1);
  EXPECT_EQ(out[0], -9.0);
  EXPECT_EQ(meridianClosestPoint(m.get(), p, &t, &seg), -1.0);
  EXPECT_EQ(seg, -1);
  EXPECT_EQ(meridianExtendEnds(m.get(), 1.0), -1);
  EXPECT_EQ(meridianOffset(m.get(), 1.0), nullptr);
}

TEST(MeridianFromPolyline, CopyIsIndependent) {
  MeridianPtr m = meridianOf({{7, 5}, {6, 2}, {5, 0}});
  m->params[2] = 99.0;  // as after the platform's extension: stored parameters are kept as they are
  MeridianPtr c(meridianCopy(m.get()));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->capacity, m->capacity);
  ASSERT_EQ(c->count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c->points[i], m->points[i]);
    EXPECT_EQ(c->params[i], m->params[i]);
  }
  c->points[0][0] = 0.0;
  EXPECT_EQ(m->points[0][0], 7.0);
}

TEST(MeridianFromPolyline, AllocationFailures) {
  PolylinePtr p = polylineOf({{3, 4, 0}, {0, -6, 2}, {-7, 0, 5}});
  MeridianPtr src = meridianOf({{7, 5}, {6, 2}, {5, 0}});
  for (int i = 0;; ++i) {
    test::RefusedAllocation refuse(i);
    MeridianPtr a(meridianFromPolyline(p.get()));
    MeridianPtr b(meridianCopy(src.get()));
    if (!test::RefusedAllocation::reached()) {
      EXPECT_TRUE(a && b);
      break;
    }
    EXPECT_FALSE(a && b) << "allocation " << i;
  }
}

// --- evaluation -------------------------------------------------------------------------------------

// (0, 10) -> (3, 6) -> (3, 0): parameters 0, 5 and 11.
TEST(MeridianEvaluate, PointsAlongAndBeyondTheEnds) {
  MeridianPtr m = meridianOf({{0, 10}, {3, 6}, {3, 0}});
  struct Case {
    double t;
    int segment;
    double r, z;
    double tol;
  };
  const Case cases[] = {
      {-3.0, 0, 0, 10, 0},           // below the start: the first point
      {0.0, 0, 0, 10, 0},            //
      {5e-6, 0, 0, 10, 0},           // within the tolerance of a vertex: the vertex itself
      {2.5, 0, 1.5, 8, 1e-12},       //
      {5.0, 0, 3, 6, 1e-12},         //
      {8.0, 1, 3, 3, 1e-12},         //
      {11.0, 1, 3, 0, 1e-12},        //
      {11.0 + 5e-6, 1, 3, 0, 1e-5},  // within the tolerance above the end: next to the last point
      {11.0 + 2e-5, 1, 3, 0, 0},     // further above: the last point itself
      {1e9, 1, 3, 0, 0},             //
  };
  for (const Case& c : cases) {
    double out[2];
    EXPECT_EQ(meridianEvaluate(m.get(), c.t, out), c.segment) << c.t;
    EXPECT_NEAR(out[0], c.r, c.tol) << c.t;
    EXPECT_NEAR(out[1], c.z, c.tol) << c.t;
  }
}

// --- signed distance --------------------------------------------------------------------------------

// A downward meridian at radius 5 from height 10 to 0, then outwards to radius 9: points on the axis side
// are at a negative distance, points outside at a positive one, each the plain distance in the (r, z)
// plane, whatever their direction around the axis.
TEST(MeridianClosestPoint, SignedDistanceOfADownwardMeridian) {
  MeridianPtr m = meridianOf({{5, 10}, {5, 0}, {9, 0}});
  struct Case {
    const char* name;
    double r, z;
    double distance;
    int segment;
    double t;
  };
  const Case cases[] = {
      {"axis side", 3, 4, -2, 0, 6},
      {"on the axis", 0, 7, -5, 0, 3},
      {"outer side", 8, 4, 3, 0, 6},
      {"above the start", 5, 13, 3, 0, 0},  // past the end of the segment: measured to the vertex
      {"below the floor", 7, -1.5, -1.5, 1, 12},
      {"over the floor", 7.5, 0.25, 0.25, 1, 12.5},
      {"on the meridian", 5, 2, 0, 0, 8},
  };
  for (const Case& c : cases) {
    for (double phi : {0.0, 1.0, 2.5, -2.0}) {
      const double p[3] = {c.r * std::cos(phi), c.r * std::sin(phi), c.z};
      double t = -1;
      int seg = -1;
      EXPECT_NEAR(meridianClosestPoint(m.get(), p, &t, &seg), c.distance, 1e-12) << c.name << " " << phi;
      EXPECT_EQ(seg, c.segment) << c.name;
      EXPECT_NEAR(t, c.t, 1e-12) << c.name;
    }
  }
}

// The distance to a meridian sampled from a circle is the distance to the circle, up to the chords' sag,
// and the sign says inside (the right of a counter-clockwise arc) or outside.
TEST(MeridianClosestPoint, DistanceToASampledArc) {
  const double cr = 10, cz = 5, rad = 4;
  std::vector<RZ> pts;
  const int n = 200;
  for (int i = 0; i <= n; ++i) {
    const double a = -kPi / 2 + kPi * i / n;  // counter-clockwise: bottom to top
    pts.push_back({cr + rad * std::cos(a), cz + rad * std::sin(a)});
  }
  MeridianPtr m = meridianOf(pts);
  const double sag = rad * (1 - std::cos(kPi / n / 2));
  for (double a : {-1.2, -0.3, 0.0, 0.77, 1.4}) {
    for (double d : {-2.5, -0.5, 0.1, 1.0, 3.0}) {
      const double p[3] = {cr + (rad + d) * std::cos(a), 0.0, cz + (rad + d) * std::sin(a)};
      double t;
      int seg;
      // Left of the counter-clockwise arc is its inside.
      EXPECT_NEAR(meridianClosestPoint(m.get(), p, &t, &seg), -d, sag) << a << " " << d;
      EXPECT_NEAR(t, rad * (a + kPi / 2), 2 * kPi * rad / n) << a << " " << d;
    }
  }
}

// Two segments equally near: the earlier one is reported, in either direction of the meridian.
TEST(MeridianClosestPoint, TieGoesToTheEarlierSegment) {
  // L-shaped: down the line r = 2, then out along z = 0; (4, 2) is 2 from both legs.
  const double p[3] = {4, 0, 2};
  double t;
  int seg;
  MeridianPtr down = meridianOf({{2, 10}, {2, 0}, {8, 0}});
  EXPECT_EQ(std::fabs(meridianClosestPoint(down.get(), p, &t, &seg)), 2.0);
  EXPECT_EQ(seg, 0);
  EXPECT_EQ(t, 8.0);  // foot (2, 2)
  MeridianPtr back = meridianOf({{8, 0}, {2, 0}, {2, 10}});
  EXPECT_EQ(std::fabs(meridianClosestPoint(back.get(), p, &t, &seg)), 2.0);
  EXPECT_EQ(seg, 0);
  EXPECT_EQ(t, 4.0);  // foot (4, 0)
}

// --- extension and reversal cut ---------------------------------------------------------------------

TEST(MeridianExtendEnds, BothEndsGrowAlongTheirSegments) {
  for (double d : {0.0, 0.5, 3.0}) {
    MeridianPtr m = meridianOf({{0, 10}, {3, 6}, {3, 0}});
    const int cap = m->capacity;
    ASSERT_EQ(meridianExtendEnds(m.get(), d), 1);
    ASSERT_EQ(m->count, 5);
    EXPECT_EQ(m->capacity, cap + 2);
    const RZ first = {-0.6 * d, 10 + 0.8 * d}, last = {3, -d};
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(m->points[0][k], first[k], 1e-12) << d;
      EXPECT_NEAR(m->points[4][k], last[k], 1e-12) << d;
    }
    EXPECT_EQ(m->points[1], (RZ{0, 10}));
    EXPECT_EQ(m->points[3], (RZ{3, 0}));
    const double params[5] = {0, d, d + 5, d + 11, 2 * d + 11};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(m->params[i], params[i], 1e-12) << d << " " << i;
  }
}

TEST(MeridianExtendEnds, RefusedCasesLeaveTheMeridianUnchanged) {
  const std::vector<std::vector<RZ>> cases = {
      {{1, 1}, {1, 1}, {3, 0}},     // degenerate first segment
      {{1, 1}, {3, 0}, {3, 5e-6}},  // degenerate last segment
  };
  for (const auto& pts : cases) {
    MeridianPtr m = meridianOf(pts);
    EXPECT_EQ(meridianExtendEnds(m.get(), 1.0), -1);
    EXPECT_EQ(m->count, 3);
    EXPECT_EQ(m->capacity, 3);
    EXPECT_EQ(m->points[0], pts[0]);
  }
  MeridianPtr m = meridianOf({{0, 10}, {3, 6}, {3, 0}});
  {
    test::FailingAllocations fail;
    EXPECT_EQ(meridianExtendEnds(m.get(), 1.0), -1);
  }
  EXPECT_EQ(m->count, 3);
  EXPECT_EQ(m->points[0], (RZ{0, 10}));
}

// Only a turn of more than 90 degrees in the second half ends the polyline, at the first such vertex.
TEST(MeridianCutAtReversal, OnlyFoldsInTheSecondHalf) {
  struct Case {
    const char* name;
    std::vector<RZ> pts;
    int result, count;
  };
  const std::vector<Case> cases = {
      {"straight", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}, 0, 8},
      {"fold at vertex 5", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {4, 0.5}, {3, 1}}, 1, 6},
      {"folds at 5 and 6", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {4, 0.5}, {5, 1}}, 1, 6},
      {"fold at vertex 6", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {5.5, 0.1}}, 1, 7},
      {"fold at vertex 2", {{0, 0}, {1, 0}, {2, 0}, {1.5, 1}, {1.5, 2}, {1.5, 3}, {1.5, 4}, {1.5, 5}}, 0, 8},
      {"right angle", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {5, 1}, {5, 2}}, 0, 8},
      {"fold across a point", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {5, 0}, {4, 0.1}}, 0, 8},
  };
  for (const Case& c : cases) {
    MeridianPtr m = meridianOf(c.pts);
    EXPECT_EQ(m->cutAtReversal(), c.result) << c.name;
    EXPECT_EQ(m->count, c.count) << c.name;
  }
}

// --- offset -----------------------------------------------------------------------------------------

struct OffsetCase {
  std::string name;
  std::vector<RZ> pts;
};

std::vector<RZ> arcPoints(int n, double from, double to) {
  std::vector<RZ> pts;
  for (int i = 0; i <= n; ++i) {
    const double a = from + (to - from) * i / n;
    pts.push_back({10 + 4 * std::cos(a), 5 + 4 * std::sin(a)});
  }
  return pts;
}

// The largest turn between consecutive segments, in radians.
double largestTurn(const std::vector<RZ>& pts) {
  double worst = 0.0;
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
    const double a = std::atan2(pts[i][1] - pts[i - 1][1], pts[i][0] - pts[i - 1][0]);
    const double b = std::atan2(pts[i + 1][1] - pts[i][1], pts[i + 1][0] - pts[i][0]);
    worst = std::max(worst, std::fabs(std::remainder(b - a, 2 * kPi)));
  }
  return worst;
}

double signedDistance(const MeridianPolyline& m, const double* rz) {
  const double p[3] = {rz[0], 0.0, rz[1]};
  double t;
  int seg;
  return meridianClosestPoint(&m, p, &t, &seg);
}

// The offset lies on the side the sign of d gives (the side of positive signed distances for d > 0),
// nowhere nearer to the meridian than |d|: its ends at exactly |d|, its vertices at most as far as the mitre
// of the sharpest corner, the middles of its segments no nearer than |d|.
TEST(MeridianOffset, OffsetKeepsTheDistanceOnTheSignedSide) {
  const std::vector<OffsetCase> cases = {
      {"one segment down", {{5, 10}, {5, 0}}},
      {"one slanted segment", {{2, 9}, {6, 1}}},
      {"two segments", {{5, 10}, {5, 4}, {9, 0}}},
      {"straight, many points", {{5, 10}, {5, 8}, {5, 6}, {5, 4}, {5, 2}, {5, 0}}},
      {"arc, counter-clockwise", arcPoints(16, -1.2, 1.2)},
      {"arc, clockwise", arcPoints(16, 2.0, 0.5)},
  };
  constexpr double kTol = 1e-6;
  for (const OffsetCase& c : cases) {
    MeridianPtr m = meridianOf(c.pts);
    const double mitre = 1.0 / std::cos(largestTurn(c.pts) / 2);
    for (double d : {0.5, -0.5, 1.5, -1.0}) {
      SCOPED_TRACE(c.name + ", d = " + std::to_string(d));
      ContourSmoothState smooth;
      MeridianPtr o(meridianOffset(m.get(), d, &smooth));
      ASSERT_TRUE(o);
      ASSERT_GE(o->count, 2);
      EXPECT_NEAR(signedDistance(*m, o->point(0)), d, kTol);
      EXPECT_NEAR(signedDistance(*m, o->point(o->count - 1)), d, kTol);
      EXPECT_EQ(o->params[0], 0.0);
      for (int i = 0; i < o->count; ++i) {
        const double s = signedDistance(*m, o->point(i)) / d;
        EXPECT_GE(s, 1.0 - kTol) << "vertex " << i;
        EXPECT_LE(s, mitre + kTol) << "vertex " << i;
        if (i == 0) continue;
        const double mid[2] = {(o->point(i)[0] + o->point(i - 1)[0]) / 2, (o->point(i)[1] + o->point(i - 1)[1]) / 2};
        EXPECT_GE(signedDistance(*m, mid) / d, 1.0 - kTol) << "segment " << i - 1;
        EXPECT_NEAR(o->params[i] - o->params[i - 1], dist(o->point(i), o->point(i - 1)), 1e-12);
      }
      // Only the smoothing offset, for three segments or more, counts its calls.
      EXPECT_EQ(smooth.callCount, c.pts.size() > 3 ? 2 : 1);
    }
  }
}

// A straight meridian's offset is the parallel line over the same height range.
TEST(MeridianOffset, StraightMeridianMovesParallel) {
  for (const auto& pts : {std::vector<RZ>{{5, 10}, {5, 0}}, std::vector<RZ>{{5, 10}, {5, 5}, {5, 0}},
                          std::vector<RZ>{{5, 10}, {5, 7.5}, {5, 5}, {5, 2.5}, {5, 0}}}) {
    MeridianPtr m = meridianOf(pts);
    MeridianPtr o(meridianOffset(m.get(), 2.0));
    ASSERT_TRUE(o);
    EXPECT_NEAR(o->point(0)[0], 7.0, 1e-9);
    EXPECT_NEAR(o->point(0)[1], 10.0, 1e-9);
    EXPECT_NEAR(o->point(o->count - 1)[0], 7.0, 1e-9);
    EXPECT_NEAR(o->point(o->count - 1)[1], 0.0, 1e-9);
    EXPECT_NEAR(o->params[o->count - 1], 10.0, 1e-9);
  }
}

TEST(MeridianOffset, AllocationFailureGivesNull) {
  MeridianPtr m = meridianOf(arcPoints(8, -1.0, 1.0));
  test::FailingAllocations fail;
  EXPECT_EQ(meridianOffset(m.get(), 0.5), nullptr);
}

}  // namespace
}  // namespace kx
