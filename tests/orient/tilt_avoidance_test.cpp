#include "orient/tilt_avoidance.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "geom/containers.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "orient/holder_check.h"
#include "orient/orient_state.h"
#include "settings/run_settings.h"
#include "tests/alloc_failure.h"
#include "tests/nurbs/message_capture.h"

namespace kx {
namespace {

// A wall in the plane x = w, facing -x: two triangles over y in [-100, 100], z in [zlo, zhi].
struct Wall {
  FacetModel m;
  CutterGeometry cutter;
  std::vector<std::vector<double>> triangles;
  explicit Wall(double w = 0.0, double zlo = -10.0, double zhi = 200.0, std::int16_t cutterKind = kCutterBall) {
    facetModelInit(&m, kFacetModelTriangles);
    cutter.kind = cutterKind;
    cutter.radius = cutter.cornerRadius = 3.0;
    m.cutter = &cutter;
    m.mesh = triangleMeshCreate(2);
    const double a[9] = {w, -100.0, zlo, w, 100.0, zlo, w, 100.0, zhi};
    const double b[9] = {w, -100.0, zlo, w, 100.0, zhi, w, -100.0, zhi};
    triangleMeshAppend(m.mesh, a);
    triangleMeshAppend(m.mesh, b);
    triangles = {std::vector<double>(a, a + 9), std::vector<double>(b, b + 9)};
    facetModelPrepare(&m);
  }
  ~Wall() { facetModelFreeData(&m); }
  Wall(const Wall&) = delete;
  Wall& operator=(const Wall&) = delete;
};

// A ball of radius 3 on a shank of diameter 6 up to 30, then holder sections of radius 10 (to 40) and
// 15 (to 60).
ToolDescription wallTool() {
  ToolDescription t;
  t.radius = t.cornerRadius = 3.0;
  t.tipLength = 10.0;
  t.shaftDiameter = 6.0;
  t.holderStart = 30.0;
  t.section1Top = 40.0;
  t.section1Diameter = 20.0;
  t.section2Top = 60.0;
  t.section2Diameter = 30.0;
  t.section3Diameter = t.section4Diameter = 30.0;
  return t;
}

// The axis leaning by `tilt` away from the wall (toward -x), turned by `azimuth` about the vertical.
void awayAxis(double tilt, double* a, double azimuth = 0.0) {
  a[0] = -std::sin(tilt) * std::cos(azimuth);
  a[1] = -std::sin(tilt) * std::sin(azimuth);
  a[2] = std::cos(tilt);
}

// Smallest tilt away from a wall d in front of the tool point at which a section of radius R from
// height h0 up no longer reaches the wall: d + h0 sin t = R cos t.
double freeTilt(double d, double h0, double R) {
  const double len = std::hypot(h0, R);
  return std::atan2(R, h0) + std::asin(-d / len);
}

// The lift counts a reach of less than the model's clearance (0.008 along the axis) as free: near the
// free tilt of the wall tool that is a tilt below 5e-5.
constexpr double kClearanceTilt = 1e-4;

// For the wall tool at d = 5 the section of radius 15 from 40 frees last.
double wallToolFreeTilt(double d) { return std::max(freeTilt(d, 30.0, 10.0), freeTilt(d, 40.0, 15.0)); }

// Brute force: samples of the solid segments (the shank from 0, the sections from their start up to the
// top of the tool), each shrunk by `tol`, that lie beyond a triangle's plane (on the far side from the
// tool point) and project into the triangle.
bool bruteForceTouches(const std::vector<std::vector<double>>& tris, const ToolDescription& t, const double* p,
                       const double* a, double tol) {
  struct Seg {
    double h0, R;
  } segs[] = {{0.0, 0.5 * t.shaftDiameter},
              {t.holderStart, 0.5 * t.section1Diameter},
              {t.section1Top, 0.5 * t.section2Diameter}};
  const double top = t.section2Top;
  double u[3], v[3];
  {
    const double ref[3] = {std::fabs(a[0]) < 0.9 ? 1.0 : 0.0, std::fabs(a[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    u[0] = a[1] * ref[2] - a[2] * ref[1];
    u[1] = a[2] * ref[0] - a[0] * ref[2];
    u[2] = a[0] * ref[1] - a[1] * ref[0];
    const double l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& x : u) x /= l;
    v[0] = a[1] * u[2] - a[2] * u[1];
    v[1] = a[2] * u[0] - a[0] * u[2];
    v[2] = a[0] * u[1] - a[1] * u[0];
  }
  for (const auto& tri : tris) {
    const double* A = tri.data();
    const double* B = A + 3;
    const double* C = A + 6;
    double e1[3], e2[3], n[3];
    for (int k = 0; k < 3; ++k) {
      e1[k] = B[k] - A[k];
      e2[k] = C[k] - A[k];
    }
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    auto side = [&](const double* q) { return (q[0] - A[0]) * n[0] + (q[1] - A[1]) * n[1] + (q[2] - A[2]) * n[2]; };
    const double pSide = side(p);
    for (const Seg& s : segs) {
      for (double h = s.h0 + tol; h <= top - tol; h += 0.25) {
        for (double r = 0.0; r <= s.R - tol; r += std::max(0.25, (s.R - tol) / 8.0)) {
          for (int k = 0; k < 72; ++k) {
            const double phi = k * 2.0 * std::numbers::pi / 72.0;
            double q[3];
            for (int c = 0; c < 3; ++c) q[c] = p[c] + h * a[c] + r * (std::cos(phi) * u[c] + std::sin(phi) * v[c]);
            if (side(q) * pSide >= 0.0) continue;
            // Barycentric test of the projection (the wall's triangles are vertical, n has no z).
            double w[3];
            for (int c = 0; c < 3; ++c) w[c] = q[c] - A[c];
            const double d00 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
            const double d01 = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
            const double d11 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
            const double d20 = w[0] * e1[0] + w[1] * e1[1] + w[2] * e1[2];
            const double d21 = w[0] * e2[0] + w[1] * e2[1] + w[2] * e2[2];
            const double den = d00 * d11 - d01 * d01;
            const double bv = (d11 * d20 - d01 * d21) / den;
            const double bw = (d00 * d21 - d01 * d20) / den;
            if (bv >= 0.0 && bw >= 0.0 && bv + bw <= 1.0) return true;
          }
        }
      }
    }
  }
  return false;
}

// Points at (-d, y_i, 0) along the wall.
PathListPtr wallPath(const std::vector<double>& tilts, double d = 5.0) {
  const int n = static_cast<int>(tilts.size());
  PathListPtr l(pathListCreate(n, true));
  for (int i = 0; i < n; ++i) {
    const double p[3] = {-d, -20.0 + 4.0 * i, 0.0};
    double a[3];
    awayAxis(tilts[static_cast<std::size_t>(i)], a);
    pathListAppend(l.get(), i, p, PointAttr{}, a, 0);
  }
  return l;
}

int countPrefix(const std::vector<std::string>& texts, const std::string& prefix) {
  return static_cast<int>(
      std::count_if(texts.begin(), texts.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

int stopAlways() { return 1; }

class TiltAvoidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetOrientState();
    settings_.collisionCheck = 1;
    settings_.avoidCollision = 1;
    settings_.tiltMax = 1.0;
    settings_.tool = wallTool();
  }
  void TearDown() override {
    setAbortCheck(nullptr);
    resetOrientState();
  }
  FiveAxisSettings settings_;
  Wall wall_;
};

// One touching point (index 3, tilt 0.1) among free ones (tilt 0.6), through every branch.
TEST_F(TiltAvoidTest, PathTable) {
  const double tStar = wallToolFreeTilt(5.0);
  ASSERT_GT(tStar, 0.15);
  ASSERT_LT(tStar, 0.35);
  struct Case {
    const char* name;
    int collisionCheck, avoid;
    double tiltMax;
    bool gapMode, abort;
    int result, count;
    bool gapAt3;
    bool tiltedAt3;
    std::vector<const char*> messages;  // id prefixes, each exactly once
  } cases[] = {
      {"collision check off", 0, 1, 1.0, false, false, 0, 6, false, false, {}},
      {"avoid off cuts silently", 1, 0, 1.0, false, false, -2, 3, false, false, {}},
      {"avoid off, gap mode", 1, 0, 1.0, true, false, 0, 6, true, false, {}},
      {"avoid on tilts away", 1, 1, 1.0, false, false, 1, 6, false, true, {"6011,"}},
      {"no free tilt cuts", 1, 1, 0.15, false, false, -2, 3, false, false, {"6011,", "6012,"}},
      {"no free tilt, gap mode", 1, 1, 0.15, true, false, 0, 6, true, false, {"6011,", "6007,"}},
      {"host stop during the bisection", 1, 1, 1.0, false, true, -2, 3, false, false, {"6011,", "6012,"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetOrientState();
    settings_.collisionCheck = static_cast<std::int16_t>(c.collisionCheck);
    settings_.avoidCollision = static_cast<std::int16_t>(c.avoid);
    settings_.tiltMax = c.tiltMax;
    orientState().holder.tilt.gapMode = c.gapMode ? 1 : 0;
    setAbortCheck(c.abort ? stopAlways : nullptr);
    PathListPtr path = wallPath({0.6, 0.6, 0.6, 0.1, 0.6, 0.6});
    PathListPtr before = wallPath({0.6, 0.6, 0.6, 0.1, 0.6, 0.6});
    test::MessageCapture messages;
    EXPECT_EQ(tiltAvoidPath(path.get(), &wall_.m, &settings_), c.result);
    EXPECT_EQ(path->count, c.count);
    EXPECT_EQ(path->attrs[3].kind == kKindGap, c.gapAt3);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(path->point(i)[k], before->point(i)[k]);
      if (i == 3 && c.tiltedAt3) continue;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(path->axis(i)[k], before->axis(i)[k]);
    }
    if (c.tiltedAt3) {
      const double* a = path->axis(3);
      const double t = std::acos(a[2]);
      EXPECT_GE(t, tStar - kClearanceTilt) << "free side";
      EXPECT_LE(t, tStar + 0.001);
      EXPECT_NEAR(a[1], 0.0, 1e-12) << "the azimuth stays";
      EXPECT_LT(a[0], 0.0);
    }
    const std::vector<std::string> texts = messages.texts();
    EXPECT_EQ(texts.size(), c.messages.size());
    for (const char* id : c.messages) EXPECT_EQ(countPrefix(texts, id), 1) << id;
  }
}

// Without memory for the work copy no position can be tested: the path ends before its first point that
// is not a gap, with the no-memory message.
TEST_F(TiltAvoidTest, NoMemoryCutsBeforeTheFirstTestedPoint) {
  PathListPtr path = wallPath({0.6, 0.6, 0.6});
  path->attrs[0].kind = kKindGap;
  test::MessageCapture messages;
  {
    test::FailingAllocations failing;
    EXPECT_EQ(tiltAvoidPath(path.get(), &wall_.m, &settings_), -2);
  }
  EXPECT_EQ(path->count, 1);
  EXPECT_EQ(countPrefix(messages.texts(), "334,"), 1);
}

// The try message goes out once per process, however many points try.
TEST_F(TiltAvoidTest, TryMessageOnce) {
  test::MessageCapture messages;
  for (int round = 0; round < 2; ++round) {
    PathListPtr path = wallPath({0.1, 0.05, 0.12});
    EXPECT_EQ(tiltAvoidPath(path.get(), &wall_.m, &settings_), 1);
  }
  EXPECT_EQ(countPrefix(messages.texts(), "6011,"), 1);
}

// The tilt found lies within 0.001 of the analytic free tilt, on the free side, for walls at several
// distances and axes at several azimuths (the wall sees the tilt's component across it).
TEST_F(TiltAvoidTest, SearchFindsTheAnalyticFreeTilt) {
  for (double d : {4.0, 5.0, 7.0}) {
    for (double t0 : {0.01, 0.05, 0.12}) {
      SCOPED_TRACE("d " + std::to_string(d) + " t0 " + std::to_string(t0));
      const double tStar = wallToolFreeTilt(d);
      TiltAvoidWork work;
      ASSERT_EQ(work.init(&wall_.m), 1);
      const double p[3] = {-d, 0.0, 0.0};
      double a[3];
      awayAxis(t0, a);
      double change = 0.0;
      EXPECT_EQ(tiltAvoidSearchTilt(work, settings_.tool, 0.0, p, a, 2, 1.0, &change), 2);
      const double t = std::acos(a[2]);
      EXPECT_GE(t, tStar - kClearanceTilt);
      EXPECT_LE(t, tStar + 0.001);
      EXPECT_NEAR(change, t - t0, 1e-9);
      EXPECT_NEAR(a[1], 0.0, 1e-12);
    }
  }
}

// An axis leaning into the wall: tilting further only touches more, so the search turns to the vertical
// side and stops at the free axis nearest the given one.
TEST_F(TiltAvoidTest, SearchTurnsToTheVerticalSide) {
  for (int side : {1, 2}) {
    SCOPED_TRACE(side);
    TiltAvoidWork work;
    // A wall below the top of the holder: what lies above the tool's top along the axis meets nothing.
    Wall low(0.0, -10.0, 50.0);
    ASSERT_EQ(work.init(&low.m), 1);
    const double p[3] = {-20.0, 0.0, 0.0};
    double a[3];
    awayAxis(-0.3, a);  // toward the wall
    const double given[3] = {a[0], a[1], a[2]};
    double change = 0.0;
    EXPECT_EQ(tiltAvoidSearchTilt(work, settings_.tool, 0.0, p, a, side, 1.0, &change), 1);
    EXPECT_LT(change, 0.0);
    const double t = std::acos(a[2]);
    EXPECT_LT(t, 0.3);
    EXPECT_GT(a[0], 0.0) << "still leaning toward the wall";
    EXPECT_FALSE(bruteForceTouches(low.triangles, settings_.tool, p, a, 0.01));
    double further[3];
    const double tf = t + 0.002;
    further[0] = std::sin(tf);
    further[1] = 0.0;
    further[2] = std::cos(tf);
    EXPECT_TRUE(bruteForceTouches(low.triangles, settings_.tool, p, further, 0.0)) << "nearest free axis";
    EXPECT_NEAR(std::acos(given[2]) - t, -change, 1e-9);
  }
}

struct SegmentCase {
  const char* name;
  double wallX, zlo, zhi;
  int code;
  void (*adjust)(ToolDescription&, TiltAvoidModes&, double& firstDiameter);
};

// A stepped tool: ball 2, taper to 15 (20 degrees, radius 3.82 at its top), shank radius 4 to 30,
// sections of radius 6, 8, 10, 12 of height 10 each.
ToolDescription steppedTool() {
  ToolDescription t;
  t.radius = t.cornerRadius = 2.0;
  t.tipLength = 10.0;
  t.chamferLength = 5.0;
  t.taperAngle = 20.0;
  t.shaftDiameter = 8.0;
  t.holderStart = 30.0;
  t.section1Top = 40.0;
  t.section1Diameter = 12.0;
  t.section2Top = 50.0;
  t.section2Diameter = 16.0;
  t.section3Top = 60.0;
  t.section3Diameter = 20.0;
  t.section4Top = 70.0;
  t.section4Diameter = 24.0;
  return t;
}

void noChange(ToolDescription&, TiltAvoidModes&, double&) {}

// Upright tool at the origin, a wall piece at x = wallX over [zlo, zhi] that only one segment reaches.
TEST(TiltAvoidSegments, EachSegmentGivesItsCode) {
  const SegmentCase cases[] = {
      {"first cylinder", 0.5, 1.0, 5.0, 1, [](ToolDescription&, TiltAvoidModes&, double& d) { d = 2.0; }},
      {"taper", 3.0, 12.0, 14.9, 8, noChange},
      {"shank", 3.9, 20.0, 25.0, 2, noChange},
      {"holder section 1", 5.0, 32.0, 38.0, 3, noChange},
      {"holder section 2", 7.0, 42.0, 48.0, 4, noChange},
      {"holder section 3", 9.0, 52.0, 58.0, 1, noChange},
      {"holder section 4", 11.0, 62.0, 68.0, 6, noChange},
      {"beyond every segment", 13.0, 0.0, 100.0, 0, noChange},
      {"shank from the tool point", 3.9, 3.0, 8.0, 2, noChange},
      {"shank from its start in the segment mode", 3.9, 3.0, 8.0, 0,
       [](ToolDescription&, TiltAvoidModes& m, double&) { m.segmentMode = 1; }},
      {"shank from its start after the first cylinder", 3.9, 3.0, 8.0, 0,
       [](ToolDescription&, TiltAvoidModes&, double& d) { d = 0.5; }},
      {"shank test off", 3.9, 20.0, 25.0, 0, [](ToolDescription&, TiltAvoidModes& m, double&) { m.shankTest = 0; }},
      {"section 3 without height is skipped", 9.0, 52.0, 58.0, 6,
       [](ToolDescription& t, TiltAvoidModes&, double&) { t.section3Top = t.section2Top; }},
      {"taper without angle is skipped", 3.0, 12.0, 14.9, 2,
       [](ToolDescription& t, TiltAvoidModes&, double&) { t.taperAngle = 0.0; }},
      {"upper only skips the shank", 3.9, 20.0, 25.0, 0,
       [](ToolDescription&, TiltAvoidModes& m, double&) { m.upperOnly = 1; }},
      {"upper only tests section 4", 11.0, 62.0, 68.0, 6,
       [](ToolDescription&, TiltAvoidModes& m, double&) { m.upperOnly = 1; }},
  };
  for (const SegmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetOrientState();
    ToolDescription tool = steppedTool();
    double firstDiameter = 0.0;
    c.adjust(tool, orientState().holder.tilt, firstDiameter);
    Wall wall(c.wallX, c.zlo, c.zhi);
    TiltAvoidWork work;
    ASSERT_EQ(work.init(&wall.m), 1);
    const double p[3] = {0.0, 0.0, 0.0};
    const double down[3] = {0.0, 0.0, -1.0};
    EXPECT_EQ(tiltAvoidSegmentsTouch(work, tool, firstDiameter, p, down), c.code);
    EXPECT_EQ(wall.m.cutter->kind, kCutterBall) << "the caller's model keeps its cutter";
    EXPECT_EQ(wall.m.cutter->radius, 3.0);
  }
  resetOrientState();
}

// A kind-14 cutter of the lift model raises the shank's start by the offset.
TEST(TiltAvoidSegments, Kind14OffsetRaisesTheShank) {
  resetOrientState();
  orientState().holder.tilt.segmentMode = 1;  // the shank starts at 15
  const double p[3] = {0.0, 0.0, 0.0};
  const double down[3] = {0.0, 0.0, -1.0};
  for (double offset : {0.0, 5.0}) {
    SCOPED_TRACE(offset);
    orientState().holder.tilt.kind14Offset = offset;
    Wall wall(3.9, 16.0, 19.0, 14);
    TiltAvoidWork work;
    ASSERT_EQ(work.init(&wall.m), 1);
    EXPECT_EQ(tiltAvoidSegmentsTouch(work, steppedTool(), 0.0, p, down), offset > 0.0 ? 0 : 2);
  }
  resetOrientState();
}

// The shift mode: a point that no tilt frees slides from the shift curve back to the last free place,
// which for the wall tool's upright-leaning axis lies where the section of radius 15 just clears.
TEST_F(TiltAvoidTest, ShiftSlidesBackToTheLastFreePlace) {
  PathListPtr curve(pathListCreate(1, false));
  const double far[3] = {-30.0, 0.0, 0.0};
  pathListAppend(curve.get(), 0, far, PointAttr{}, nullptr, 0);
  orientState().holder.tilt.shiftMode = 1;
  orientState().holder.tilt.shiftCurve = curve.get();
  settings_.tiltMax = 0.15;
  PathListPtr path = wallPath({0.6, 0.1, 0.6});
  path->point(1)[1] = 0.0;
  EXPECT_EQ(tiltAvoidPath(path.get(), &wall_.m, &settings_), 1);
  EXPECT_EQ(path->count, 3);
  const double t = 0.1;
  const double xStar = -std::max(15.0 * std::cos(t) - 40.0 * std::sin(t), 10.0 * std::cos(t) - 30.0 * std::sin(t));
  EXPECT_NEAR(path->point(1)[0], xStar, 0.001);
  EXPECT_NEAR(path->point(1)[1], 0.0, 1e-12);
  EXPECT_NEAR(path->point(1)[2], 0.0, 1e-12);
  EXPECT_NEAR(std::acos(path->axis(1)[2]), t, 1e-12) << "the axis stays";
}

// Along the wall, with the avoid flag and the gap mode off and on: every point left (not a gap) is free
// by a brute-force test of its final axis, and the holder check in its tilt mode gives the same path
// at 1 and at 8 threads.
TEST_F(TiltAvoidTest, PathAlongTheWallEndsFreeByBruteForce) {
  std::vector<double> tilts, dists;
  for (int i = 0; i < 24; ++i) {
    tilts.push_back(0.02 + 0.6 * std::fabs(std::sin(0.7 * i)));
    dists.push_back(4.0 + 3.0 * std::fabs(std::cos(0.4 * i)));
  }
  dists[9] = dists[17] = 2.5;  // the shank reaches the wall at every tilt
  for (int gapMode : {0, 1}) {
    SCOPED_TRACE(gapMode);
    resetOrientState();
    orientState().holder.tilt.gapMode = gapMode;
    settings_.tiltMax = 0.3;  // some points cannot be freed
    auto build = [&] {
      PathListPtr l = wallPath(tilts);
      for (int i = 0; i < l->count; ++i) l->point(i)[0] = -dists[static_cast<std::size_t>(i)];
      l->attrs[5].kind = kKindGap;
      return l;
    };
    PathListPtr path = build();
    const int r = tiltAvoidPath(path.get(), &wall_.m, &settings_);
    EXPECT_GE(path->count, 5);
    int freed = 0;
    for (int i = 0; i < path->count; ++i) {
      if (path->attrs[i].kind == kKindGap) continue;
      SCOPED_TRACE(i);
      EXPECT_FALSE(bruteForceTouches(wall_.triangles, settings_.tool, path->point(i), path->axis(i), 0.01));
      freed += std::acos(path->axis(i)[2]) > tilts[static_cast<std::size_t>(i)] + 1e-9;
    }
    EXPECT_GT(freed, 0);
    if (gapMode) {
      EXPECT_EQ(path->count, 24);
      EXPECT_EQ(r, 1);
    } else {
      EXPECT_EQ(r, -2);
      EXPECT_LT(path->count, 24);
    }
    FiveAxisSettings s = settings_;
    orientState().holder.tiltAvoid = 1;
    orientState().holder.tiltAvoidLift = &wall_.m;
    std::vector<PathListPtr> runs;
    for (int threads : {1, 8}) {
      omp_set_num_threads(threads);
      runs.push_back(build());
      EXPECT_EQ(holderCheckPath(&s, runs.back().get(), 0), r);
    }
    omp_set_num_threads(8);
    for (const PathListPtr& run : runs) {
      ASSERT_EQ(run->count, path->count);
      for (int i = 0; i < path->count; ++i) {
        EXPECT_EQ(run->attrs[i].kind, path->attrs[i].kind);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(run->axis(i)[k], path->axis(i)[k]);
      }
    }
  }
}

}  // namespace
}  // namespace kx
