#include "fillet/iso_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fillet/fillet_state.h"
#include "fillet/platform_surface.h"
#include "geom/mat4.h"
#include "geom/tolerances.h"
#include "tests/fillet/iso_curve_fixtures.h"
#include "tests/fillet/platform_files.h"

namespace kx {
namespace {

using namespace iso_test;

constexpr double kR = 4.0;
// The ball rests on the hub of radius 100 (or the plane x = 100) from outside.
constexpr double kRing = 104.0;
// The meridian and the boundaries run from z = 60 down to -60: z = 60 - t.
constexpr double kTop = 60.0;
// The drop samples edges at a spacing whose sagitta is the clearance (0.008): the ball may reach
// that far into an edge, and a contact there may sit up to half a spacing along it.
constexpr double kReachTol = 0.01;
constexpr double kEdgeAxisTol = 0.07;
constexpr double kMinStep = 0.008;

enum class Shape { kCylinder, kPlane };

struct Box {
  P3 lo, hi;
  P3 closest(const double* p) const {
    return {std::clamp(p[0], lo[0], hi[0]), std::clamp(p[1], lo[1], hi[1]), std::clamp(p[2], lo[2], hi[2])};
  }
  // q (a point of the box) lies inside one face, away from its edges; the face's outer normal in n.
  bool onFaceInterior(const P3& q, double* n) const {
    int onFaces = 0;
    for (int k = 0; k < 3; ++k) {
      n[k] = 0.0;
      if (q[static_cast<std::size_t>(k)] <= lo[static_cast<std::size_t>(k)] + 1e-6) {
        n[k] = -1.0;
        ++onFaces;
      } else if (q[static_cast<std::size_t>(k)] >= hi[static_cast<std::size_t>(k)] - 1e-6) {
        n[k] = 1.0;
        ++onFaces;
      }
    }
    return onFaces == 1;
  }
};

const Box kBox{kBoxLo, kBoxHi};
const Box kMirroredBox{{-kBoxHi[0], kBoxLo[1], kBoxLo[2]}, {-kBoxLo[0], kBoxHi[1], kBoxHi[2]}};

std::vector<Tri> trianglesOf(const Box& b) { return boxTriangles(b.lo, b.hi); }

PlatformPtr platformOf(Shape s) {
  return s == Shape::kCylinder ? cylinderPlatform({{kRing, kTop}, {kRing, -kTop}})
                               : planePlatform(kRing, 50.0, kTop, -kTop);
}

int trace(PathPointList* out, Shape s, const PlatformSurface* p, const Blade& blade, int dir) {
  return s == Shape::kCylinder ? isoCurveTraceRotational(out, p, &blade.model, nullptr, dir)
                               : isoCurveTracePlanar(out, p, &blade.model, dir);
}

// Every point against the box: on its station (circle or ruling), contacts at the ball's radius from
// the box on the side met first with the axis from the touched point to the centre, gaps only where the
// ball cannot reach the box, and the two stations about every change of kind refined to the finest step.
void checkAgainstBox(const PathPointList& l, Shape shape, const Box& box, int dir, bool mirrored,
                     const std::string& what) {
  const double reachZ = box.hi[2] + kR;
  int contacts = 0, gaps = 0;
  for (int i = 0; i < l.count; ++i) {
    const double* p = l.point(i);
    const double* a = l.axis(i);
    const std::string at = what + " point " + std::to_string(i);
    EXPECT_NEAR(p[2], kTop - l.params[i], 1e-9) << at;
    if (shape == Shape::kCylinder)
      EXPECT_NEAR(std::hypot(p[0], p[1]), kRing, 1e-9) << at;
    else
      EXPECT_NEAR(p[0], kRing, 1e-12) << at;
    if (l.attrs[i].kind == kKindGap) {
      ++gaps;
      EXPECT_GT(std::fabs(p[2]), reachZ - kReachTol) << at;
      EXPECT_EQ(a[0], 0.0) << at;
      EXPECT_EQ(a[1], 0.0) << at;
      EXPECT_EQ(a[2], 1.0) << at;
      // The probe's end: the far end of the sweep or of the ruling.
      if (shape == Shape::kPlane) {
        EXPECT_NEAR(p[1], 50.0 * dir, 1e-12) << at;
      } else {
        const double end = mirrored ? kPi - kIsoProbeHalfAngle : kIsoProbeHalfAngle;
        EXPECT_NEAR(std::atan2(p[1], p[0]), dir * end, 1e-9) << at;
      }
      continue;
    }
    ASSERT_EQ(l.attrs[i].kind, kKindNormal) << at;
    ++contacts;
    EXPECT_EQ(l.attrs[i].code, 1) << at;
    const P3 q = box.closest(p);
    const double d = vec3Distance(p, q.data());
    EXPECT_NEAR(d, kR, kReachTol) << at;
    EXPECT_LT(dir * p[1], box.lo[1]) << at << ": the side met first";
    EXPECT_NEAR(vec3Length(a), 1.0, 1e-12) << at;
    double n[3];
    const bool face = box.onFaceInterior(q, n);
    if (!face)
      for (int k = 0; k < 3; ++k) n[k] = (p[k] - q[static_cast<std::size_t>(k)]) / d;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], n[k], face ? 1e-9 : kEdgeAxisTol) << at << " axis " << k;
  }
  EXPECT_GT(contacts, 80) << what;
  EXPECT_GT(gaps, 10) << what;
  int changes = 0;
  for (int i = 1; i < l.count; ++i) {
    if ((l.attrs[i].kind == kKindGap) == (l.attrs[i - 1].kind == kKindGap)) continue;
    ++changes;
    const bool close =
        l.params[i] - l.params[i - 1] < kMinStep + kParamTol || vec3Distance(l.point(i), l.point(i - 1)) < kMinStep;
    EXPECT_TRUE(close) << what << " change at " << i << ": " << l.params[i - 1] << " .. " << l.params[i];
  }
  EXPECT_EQ(changes, 2) << what;
}

class IsoCurveTrace : public ::testing::Test {
 protected:
  void SetUp() override { resetFilletState(); }
  void TearDown() override { resetFilletState(); }
};

TEST_F(IsoCurveTrace, BoxBladeOnCylinderAndPlane) {
  struct Case {
    const char* name;
    Shape shape;
    int dir;
    bool mirrored;
  };
  const Case cases[] = {
      {"CylinderPlus", Shape::kCylinder, 1, false},
      {"CylinderMinus", Shape::kCylinder, -1, false},
      {"CylinderMirroredPlus", Shape::kCylinder, 1, true},
      {"CylinderMirroredMinus", Shape::kCylinder, -1, true},
      {"PlanePlus", Shape::kPlane, 1, false},
      {"PlaneMinus", Shape::kPlane, -1, false},
  };
  for (const Case& c : cases) {
    const Box& box = c.mirrored ? kMirroredBox : kBox;
    Blade blade(trianglesOf(box), kR);
    PlatformPtr p = platformOf(c.shape);
    PathListPtr l = newList();
    ASSERT_EQ(trace(l.get(), c.shape, p.get(), blade, c.dir), 1) << c.name;
    checkAgainstBox(*l, c.shape, box, c.dir, c.mirrored, c.name);
  }
}

// A platform whose local frame is turned and moved: mapped back, the points lie on the station circles
// with the axes of the box's faces, as in the identity frame.
TEST_F(IsoCurveTrace, LocalFrameMapsPointsAndAxes) {
  Blade blade(trianglesOf(kBox), kR);
  PlatformPtr p = platformOf(Shape::kCylinder);
  Mat4 turn, move;
  ASSERT_EQ(mat4Rotation(1, 0.5, turn), 0);
  const double shift[3] = {5.0, -3.0, 7.0};
  mat4Translation(shift, move);
  mat4Multiply(turn, move, p->localToCalc);
  ASSERT_EQ(mat4Invert(p->localToCalc, p->calcToLocal), 0);
  for (const int dir : {1, -1}) {
    PathListPtr l = newList();
    ASSERT_EQ(isoCurveTraceRotational(l.get(), p.get(), &blade.model, nullptr, dir), 1);
    for (int i = 0; i < l->count; ++i) {
      EXPECT_NEAR(vec3Length(l->axis(i)), 1.0, 1e-12) << i;
      double local[3], tip[3], ahead[3];
      vec3AddScaled(l->point(i), 1.0, l->axis(i), tip);
      mat4TransformPoint(l->point(i), p->calcToLocal, local);
      mat4TransformPoint(tip, p->calcToLocal, ahead);
      vec3Copy(l->point(i), local);
      if (l->attrs[i].kind != kKindGap) vec3Sub(ahead, local, l->axis(i));
    }
    checkAgainstBox(*l, Shape::kCylinder, kBox, dir, false, "dir " + std::to_string(dir));
  }
}

// The stations t0, t0 + maxStep, ... end exactly at tEnd; a pair closer than the finest step plus 1e-5 in
// parameter is never split, a wider one about a change of kind is split down to it.
TEST_F(IsoCurveTrace, StationAndSplitRules) {
  struct Case {
    const char* name;
    double zTop, zBottom;
    int expectCount;  // 0: more than two
    std::vector<std::uint8_t> kinds;
  };
  // The ball reaches the box's top edge (z = 40) below z = 44 only.
  const Case cases[] = {
      {"ShortFreeMeridian", 100.0, 99.4, 2, {kKindGap, kKindGap}},
      {"TightChangeNotSplit", 44.004, 43.997, 2, {kKindGap, kKindNormal}},
      {"WideChangeSplit", 44.05, 43.95, 0, {}},
  };
  Blade blade(trianglesOf(kBox), kR);
  for (const Case& c : cases) {
    PlatformPtr p = cylinderPlatform({{kRing, c.zTop}, {kRing, c.zBottom}});
    PathListPtr l = newList();
    ASSERT_EQ(isoCurveTraceRotational(l.get(), p.get(), &blade.model, nullptr, 1), 1) << c.name;
    const double len = c.zTop - c.zBottom;
    if (c.expectCount > 0) {
      ASSERT_EQ(l->count, c.expectCount) << c.name;
      EXPECT_EQ(l->params[0], 0.0) << c.name;
      EXPECT_EQ(l->params[1], p->meridian->params[1]) << c.name;
      EXPECT_NEAR(l->params[1], len, 1e-12) << c.name;
      for (int i = 0; i < l->count; ++i) EXPECT_EQ(l->attrs[i].kind, c.kinds[static_cast<std::size_t>(i)]) << c.name;
      continue;
    }
    ASSERT_GT(l->count, 2) << c.name;
    EXPECT_EQ(l->attrs[0].kind, kKindGap) << c.name;
    EXPECT_EQ(l->attrs[l->count - 1].kind, kKindNormal) << c.name;
    for (int i = 1; i < l->count; ++i)
      if (l->attrs[i].kind != l->attrs[i - 1].kind) {
        EXPECT_LT(l->params[i] - l->params[i - 1], kMinStep + kParamTol) << c.name;
        // The change lies between the two: the ball reaches the edge below z = 44.
        EXPECT_GE(l->point(i - 1)[2], 44.0 - kReachTol) << c.name;
        EXPECT_LE(l->point(i)[2], 44.0) << c.name;
      }
  }
}

// No blade within reach: only gaps, at the probe's end, with the vertical axis.
TEST_F(IsoCurveTrace, NoContactGivesOnlyGaps) {
  const Box far{{95.0, -5.0, 200.0}, {160.0, 5.0, 260.0}};
  Blade blade(trianglesOf(far), kR);
  for (const Shape s : {Shape::kCylinder, Shape::kPlane}) {
    PlatformPtr p = platformOf(s);
    PathListPtr l = newList();
    ASSERT_EQ(trace(l.get(), s, p.get(), blade, 1), 1);
    EXPECT_EQ(l->count, 121);
    for (int i = 0; i < l->count; ++i) {
      EXPECT_EQ(l->attrs[i].kind, kKindGap) << i;
      EXPECT_EQ(l->axis(i)[2], 1.0) << i;
    }
  }
}

// A ruling of two equal points makes the contact search fail (-1): every station is then a gap at the
// ruling's point with the vertical axis, never an unset contact.
TEST_F(IsoCurveTrace, FailedRulingSearchGivesGapsAtTheProbeEnd) {
  Blade blade(trianglesOf(kBox), kR);
  const double a[3] = {kRing, 0.0, 0.0};
  double out[3] = {7.0, 7.0, 7.0}, contact[3];
  EXPECT_EQ(probeContactAlongRuling(a, a, out, &blade.model, contact), -1);
  PlatformPtr p = planePlatform(kRing, 0.0, kTop, -kTop);
  PathListPtr l = newList();
  ASSERT_EQ(isoCurveTracePlanar(l.get(), p.get(), &blade.model, 1), 1);
  ASSERT_EQ(l->count, 121);
  for (int i = 0; i < l->count; ++i) {
    EXPECT_EQ(l->attrs[i].kind, kKindGap) << i;
    EXPECT_NEAR(l->point(i)[0], kRing, 1e-12) << i;
    EXPECT_NEAR(l->point(i)[1], 0.0, 1e-12) << i;
    EXPECT_NEAR(l->point(i)[2], kTop - l->params[i], 1e-9) << i;
    EXPECT_EQ(l->axis(i)[0], 0.0) << i;
    EXPECT_EQ(l->axis(i)[1], 0.0) << i;
    EXPECT_EQ(l->axis(i)[2], 1.0) << i;
  }
}

// What cannot be traced leaves the list empty with -1: a blade whose station step is 0 (it would never
// get past the first station), a list without axes, a platform without meridian or boundaries.
TEST_F(IsoCurveTrace, UntraceableInputIsRefused) {
  Blade still(trianglesOf(kBox), kR, 0.008, 0.0);
  Blade blade(trianglesOf(kBox), kR);
  PlatformPtr cyl = platformOf(Shape::kCylinder);
  PlatformPtr plane = platformOf(Shape::kPlane);
  PathListPtr l = newList();
  const double q[3] = {1, 2, 3};
  pathListAppend(l.get(), 0.0, q, PointAttr{}, nullptr, 0);
  EXPECT_EQ(isoCurveTraceRotational(l.get(), cyl.get(), &still.model, nullptr, 1), -1);
  EXPECT_EQ(l->count, 0);
  EXPECT_EQ(isoCurveTracePlanar(l.get(), plane.get(), &still.model, 1), -1);
  EXPECT_EQ(l->count, 0);
  PathListPtr bare(pathListCreate(10, false));
  EXPECT_EQ(isoCurveTraceRotational(bare.get(), cyl.get(), &blade.model, nullptr, 1), -1);
  PlatformPtr empty(platformCreate());
  EXPECT_EQ(isoCurveTraceRotational(l.get(), empty.get(), &blade.model, nullptr, 1), -1);
  EXPECT_EQ(isoCurveTracePlanar(l.get(), empty.get(), &blade.model, 1), -1);
}

// The probe: a sweep of 2 x 1.0472 about +x (about -x mirrored) toward +y for dir > 0.
TEST(IsoCurveProbe, SetupSweepsAcrossTheBladeSide) {
  for (const int mirror : {0, 1})
    for (const int dir : {1, -1}) {
      RotationalProbe probe;
      const double R = 50.0;
      probeSetupRotational(&probe, &R, dir, mirror);
      const double mid = mirror ? kPi : 0.0;
      const double a0 = std::atan2(probe.start[1], probe.start[0]), a1 = std::atan2(probe.end[1], probe.end[0]);
      EXPECT_NEAR(std::remainder(a0 - (mid - dir * (mirror ? -1 : 1) * kIsoProbeHalfAngle), 2 * kPi), 0.0, 1e-12);
      EXPECT_NEAR(std::remainder(a1 - (mid + dir * (mirror ? -1 : 1) * kIsoProbeHalfAngle), 2 * kPi), 0.0, 1e-12);
      EXPECT_NEAR(std::hypot(probe.start[0], probe.start[1]), R, 1e-12);
      EXPECT_EQ(probe.ringRadius, R);
      EXPECT_EQ(probe.centre[0], 0.0);
      EXPECT_EQ(probe.centre[1], 0.0);
      // Turning in its sense from start, the probe passes the middle before the end: toward +y for dir > 0.
      double d;
      sweepAngleFromStart(a0, mid, probe.sense, &d);
      EXPECT_NEAR(d, kIsoProbeHalfAngle, 1e-12) << mirror << " " << dir;
      const double y = probe.start[1];
      EXPECT_LT(dir * y, 0.0) << mirror << " " << dir;
    }
}

PathListPtr listOf(const std::vector<P3>& pts, const std::vector<std::uint8_t>& kinds) {
  PathListPtr l = newList();
  for (std::size_t i = 0; i < pts.size(); ++i) {
    PointAttr a;
    a.code = 1;
    a.kind = kinds[i];
    pathListAppend(l.get(), static_cast<double>(i), pts[i].data(), a, nullptr, 1);
  }
  return l;
}

TEST(IsoCurveSmoothTurnBack, MidpointOnlyWhereThePathWouldTurnBack) {
  struct Case {
    const char* name;
    std::uint8_t k0, k1;
    P3 p;
    int result;
    P3 after;
  };
  // Points (0, 0, 0) and (2, 0, 0).
  const Case cases[] = {
      {"TurnsBack", kKindNormal, kKindNormal, {3, 1, 0}, 1, {1, 0, 0}},
      {"BeyondTheStart", kKindNormal, kKindNormal, {-1, 0.5, 0}, 1, {1, 0, 0}},
      {"RightAngleKept", kKindNormal, kKindNormal, {1, 1, 0}, 0, {1, 1, 0}},
      {"ForwardKept", kKindNormal, kKindNormal, {1, -0.5, 0}, 0, {1, -0.5, 0}},
      {"KindsDiffer", kKindNormal, kKindGap, {3, 1, 0}, 0, {3, 1, 0}},
      {"OnAPoint", kKindNormal, kKindNormal, {2, 5e-6, 0}, 0, {2, 5e-6, 0}},
  };
  for (const Case& c : cases) {
    PathListPtr l = listOf({{0, 0, 0}, {2, 0, 0}}, {c.k0, c.k1});
    double p[3] = {c.p[0], c.p[1], c.p[2]};
    EXPECT_EQ(isoCurveSmoothTurnBack(l.get(), 1, p), c.result) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], c.after[static_cast<std::size_t>(k)]) << c.name;
  }
}

TEST(IsoCurveDropCoincident, MergesIntoTheFirst) {
  PathListPtr l = listOf({{0, 0, 0}, {0, 0, 5e-6}, {1, 0, 0}, {1, 2e-6, 0}, {2, 0, 0}, {2, 0, 2e-5}},
                         {kKindNormal, kKindGap, kKindNormal, kKindNormal, kKindGap, kKindNormal});
  isoCurveDropCoincident(l.get());
  ASSERT_EQ(l->count, 4);
  const double params[] = {0, 2, 4, 5};
  const std::uint8_t kinds[] = {kKindNormal, kKindNormal, kKindGap, kKindNormal};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(l->params[i], params[i]) << i;
    EXPECT_EQ(l->attrs[i].kind, kinds[i]) << i;
  }
}

// Regression: a ruled hub whose boundaries already span the blade was traced at two stations, its boundary
// parameters still the linearizer's 0..1. Traced straight from the file in each way the file can write it, both
// halves rest the ball on the box at stations about a unit apart, and every order finds the contacts of the first.
TEST_F(IsoCurveTrace, RuledHubSpanningTheBladeInEveryFileOrder) {
  Blade blade(trianglesOf(kBox), kR);
  std::vector<std::vector<P3>> first;  // order 0's contacts, per half
  for (int order = 0; order < 8; ++order) {
    SCOPED_TRACE(::testing::Message() << "order " << order);
    test::SurfaceFile file({test::spanningRuledHub(order)});
    PlatformPtr p(platformFromSurfaceFile(file.path.c_str()));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->kind, 2);
    std::vector<std::vector<P3>> halves;
    for (const int dir : {1, -1}) {
      PathListPtr l = newList();
      ASSERT_EQ(isoCurveTracePlanar(l.get(), p.get(), &blade.model, dir), 1);
      std::vector<P3> contacts;
      for (int i = 0; i < l->count; ++i)
        if (l->attrs[i].kind != kKindGap) {
          const double* q = l->point(i);
          contacts.push_back({q[0], q[1], q[2]});
          const P3 c = kBox.closest(q);
          EXPECT_NEAR(vec3Distance(q, c.data()), kR, kReachTol) << "point " << i;
        }
      // The ball touches the box over its 80 of chord and round its ends: stations a unit apart.
      EXPECT_GT(contacts.size(), 80u) << "dir " << dir;
      halves.push_back(contacts);
    }
    if (order == 0) {
      first = halves;
      continue;
    }
    // The halves may change places with the boundaries; each contact lies on one of the first order's curves. Over
    // the box's ends the level runs along the rulings, where each half ends at the last station that still
    // touches: those ends are left out.
    for (const auto& half : halves)
      for (const P3& q : half) {
        if (std::fabs(q[2]) > kBoxHi[2] + kR - 0.1) continue;
        double nearest = 1e300;
        for (const auto& curve : first)
          for (std::size_t k = 1; k < curve.size(); ++k) {
            double ab[3], aq[3];
            vec3Sub(curve[k].data(), curve[k - 1].data(), ab);
            vec3Sub(q.data(), curve[k - 1].data(), aq);
            const double t = std::clamp(vec3Dot(aq, ab) / std::max(vec3Dot(ab, ab), 1e-300), 0.0, 1.0);
            double at[3];
            vec3AddScaled(curve[k - 1].data(), t, ab, at);
            nearest = std::min(nearest, vec3Distance(q.data(), at));
          }
        // Chords a unit apart round the box's edges (radius 4) sag by 1/32.
        EXPECT_LT(nearest, 0.05) << q[0] << " " << q[1] << " " << q[2];
      }
  }
}

}  // namespace
}  // namespace kx
