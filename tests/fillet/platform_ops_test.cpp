#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fillet/plane_axis.h"
#include "fillet/platform_surface.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "tests/alloc_failure.h"
#include "tests/fillet/platform_files.h"

namespace kx {
namespace {

using test::SurfaceFile;

// A rotational platform about the axis through origin along dir whose meridian runs through the
// (r, h) points, built as the classification builds it (world = calc).
PlatformPtr rotational(const double origin[3], const double dir[3], const std::vector<std::array<double, 2>>& rh) {
  PlatformPtr p(platformCreate());
  p->kind = 1;
  vec3Copy(p->origin, origin);
  vec3Copy(p->direction, dir);
  if (platformSetAxisFrames(p.get()) != 1) return nullptr;
  PolylinePtr poly(polylineCreate(static_cast<int>(rh.size())));
  for (const auto& q : rh) {
    const double local[3] = {q[0], 0.0, q[1]};
    double calc[3];
    mat4TransformPoint(local, p->localToCalc, calc);
    polylineAppendPoint(poly.get(), calc);
  }
  if (platformSetMeridian(p.get(), poly.get()) != 1) return nullptr;
  return p;
}

PlatformPtr planar(const double origin[3], const double normal[3]) {
  PlatformPtr p(platformCreate());
  p->kind = 2;
  vec3Copy(p->origin, origin);
  vec3Copy(p->direction, normal);
  if (platformMakePlanarBoundaries(p.get()) != 1) return nullptr;
  return p;
}

const double kZ[3] = {0, 0, 1};
const double kO[3] = {0, 0, 0};

// Points of a polyline, for comparisons.
std::vector<std::array<double, 3>> pointsOf(const Polyline3D* c) {
  std::vector<std::array<double, 3>> out;
  for (int i = 0; i < c->count; ++i) out.push_back({c->point(i)[0], c->point(i)[1], c->point(i)[2]});
  return out;
}

// The distance of (r, h) from the line through (r0, h0) and (r1, h1), positive on the left of its
// direction (r the first axis).
double signedLineDistance(const double* q, const double* a, const double* b) {
  const double dr = b[0] - a[0], dh = b[1] - a[1], len = std::hypot(dr, dh);
  return (dr * (q[1] - a[1]) - dh * (q[0] - a[0])) / len;
}

class PlatformOps : public ::testing::Test {
 protected:
  void SetUp() override { resetWorkFrames(); }
  void TearDown() override { resetWorkFrames(); }
};

// --- offset -----------------------------------------------------------------------------------------

// A distance under 1e-5 changes nothing; a record of kind 0 cannot be offset, extended, transformed
// or blended.
TEST_F(PlatformOps, TinyOffsetAndKindZero) {
  PlatformPtr hub = rotational(kO, kZ, {{100, 120}, {100, 0}});
  const double n[3] = {1, 0, 0}, o[3] = {100, 0, 0};
  PlatformPtr plane = planar(o, n);
  ASSERT_TRUE(hub && plane);
  const std::vector<std::array<double, 3>> a0 = pointsOf(plane->boundaryA.get());
  EXPECT_EQ(platformOffset(hub.get(), 9e-6), 1);
  EXPECT_EQ(platformOffset(plane.get(), -9e-6), 1);
  EXPECT_EQ(hub->meridian->point(0)[0], 100.0);
  EXPECT_EQ(pointsOf(plane->boundaryA.get()), a0);

  PlatformPtr none(platformCreate());
  Mat4 id;
  mat4Identity(id);
  const Plane pl{0.0, {0, 0, 0}, {1, 0, 0}};
  EXPECT_EQ(platformOffset(none.get(), 1.0), -1);
  EXPECT_EQ(platformExtend(none.get(), -1, 1, -1, 1), -1);
  EXPECT_EQ(platformTransform(none.get(), &id), -1);
  EXPECT_EQ(platformBlendToPlane(none.get(), &pl, 0.5), -1);
  EXPECT_EQ(none->kind, 0);
}

// A rotational platform's meridian moves by d along its normal: every point of the offset meridian
// lies at the signed distance d from the original generator (a cylinder and a cone).
TEST_F(PlatformOps, RotationalOffsetMovesTheMeridianAlongItsNormal) {
  const std::vector<std::vector<std::array<double, 2>>> meridians = {{{100, 120}, {100, 0}}, {{40, 60}, {100, 0}}};
  for (const auto& rh : meridians)
    for (double d : {2.5, -4.0}) {
      PlatformPtr p = rotational(kO, kZ, rh);
      ASSERT_TRUE(p);
      ASSERT_EQ(platformOffset(p.get(), d), 1) << d;
      const MeridianPolyline& m = *p->meridian;
      ASSERT_GE(m.count, 2);
      for (int i = 0; i < m.count; ++i)
        EXPECT_NEAR(signedLineDistance(m.point(i), rh[0].data(), rh[1].data()), d, 1e-9) << i << " " << d;
      // The offset ends are the ends moved square to the generator.
      const double len = std::hypot(rh[1][0] - rh[0][0], rh[1][1] - rh[0][1]);
      EXPECT_NEAR(m.params[m.count - 1], len, 1e-9);
    }
}

// A planar platform moves both boundaries by d along its normal.
TEST_F(PlatformOps, PlanarOffsetMovesBothBoundariesAlongTheNormal) {
  const double n[3] = {std::sqrt(0.5), 0, std::sqrt(0.5)}, o[3] = {50, 0, 0};
  for (double d : {3.0, -1.5}) {
    PlatformPtr p = planar(o, n);
    ASSERT_TRUE(p);
    const auto a0 = pointsOf(p->boundaryA.get()), b0 = pointsOf(p->boundaryB.get());
    ASSERT_EQ(platformOffset(p.get(), d), 1);
    const auto a1 = pointsOf(p->boundaryA.get()), b1 = pointsOf(p->boundaryB.get());
    ASSERT_EQ(a1.size(), a0.size());
    ASSERT_EQ(b1.size(), b0.size());
    for (std::size_t i = 0; i < a0.size(); ++i)
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(a1[i][k], a0[i][k] + d * n[k], 1e-12) << d;
        EXPECT_NEAR(b1[i][k], b0[i][k] + d * n[k], 1e-12) << d;
      }
  }
}

// Boundaries that meet, or a boundary with a repeated point, give no offset; the record keeps its curves.
TEST_F(PlatformOps, RuledOffsetThatCannotBeFormedLeavesTheRecord) {
  PlatformPtr p(platformCreate());
  p->kind = 2;
  const double a[9] = {0, 0, 10, 0, 0, 0, 0, 0, -10};
  const double b[9] = {0, 0, 10, 10, 0, 0, 10, 0, 0};  // meets A at the top, repeats its last point
  p->boundaryA = PolylinePtr(polylineFromPoints(a, 3));
  p->boundaryB = PolylinePtr(polylineFromPoints(b, 3));
  ASSERT_EQ(polylineMatchParams(p->boundaryA.get(), p->boundaryB.get()), 1);
  const auto a0 = pointsOf(p->boundaryA.get()), b0 = pointsOf(p->boundaryB.get());
  EXPECT_EQ(platformOffset(p.get(), 1.0), -1);
  EXPECT_EQ(pointsOf(p->boundaryA.get()), a0);
  EXPECT_EQ(pointsOf(p->boundaryB.get()), b0);
}

// The twisted ruled hub of the platform files: x = 98 + 0.2 z at y = -85 to x = 96 + 0.3 z + 0.0015 z^2 at y = 85.
double twistedHubX(double y, double z) {
  const double f = (y + 85.0) / 170.0;
  return (1.0 - f) * (98.0 + 0.2 * z) + f * (96.0 + (0.3 + 0.0015 * z) * z);
}

// The distance of q from the twisted hub: the closest of a fine grid about q, then Newton steps on (y, z).
double twistedHubDistance(const double q[3]) {
  double y = q[1], z = q[2];
  for (int it = 0; it < 50; ++it) {
    // The gradient of the squared distance from S(y, z) = (x(y, z), y, z), by central differences.
    const auto f = [&](double yy, double zz) {
      const double dx = twistedHubX(yy, zz) - q[0], dy = yy - q[1], dz = zz - q[2];
      return dx * dx + dy * dy + dz * dz;
    };
    const double h = 1e-4;
    const double gy = (f(y + h, z) - f(y - h, z)) / (2 * h), gz = (f(y, z + h) - f(y, z - h)) / (2 * h);
    const double hyy = (f(y + h, z) - 2 * f(y, z) + f(y - h, z)) / (h * h);
    const double hzz = (f(y, z + h) - 2 * f(y, z) + f(y, z - h)) / (h * h);
    const double hyz = (f(y + h, z + h) - f(y + h, z - h) - f(y - h, z + h) + f(y - h, z - h)) / (4 * h * h);
    const double det = hyy * hzz - hyz * hyz;
    if (std::fabs(det) < 1e-12) break;
    y -= (hzz * gy - hyz * gz) / det;
    z -= (hyy * gz - hyz * gy) / det;
  }
  const double dx = twistedHubX(y, z) - q[0], dy = y - q[1], dz = z - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A ruled platform's offset moves its boundaries along their normals and joins them by straight lines: on a twisted
// hub those lines sag off the true offset between far boundaries. Shortened to the blade's width first, the
// rulings keep to the surface, and their offset keeps to the true offset: within the boundaries' linearisation over
// y = -20 .. 20, where the full width sags by more than a job's usual precision.
TEST_F(PlatformOps, NarrowedTwistedRulingsStayOnTheTrueOffset) {
  SurfaceFile file({test::twistedRuledHub(0)});
  PlatformPtr p(platformFromSurfaceFile(file.path.c_str()));
  ASSERT_TRUE(p);
  constexpr double kD = 4.0;
  // The largest error of the rulings' points from the surface at distance d, over the heights of the hub.
  const auto worst = [](const PlatformSurface& q, double d) {
    double out = 0.0;
    const Polyline3D* a = q.boundaryA.get();
    const Polyline3D* b = q.boundaryB.get();
    for (int i = 0; i <= 20; ++i) {
      const double t = a->params[0] + i / 20.0 * (a->params[a->count - 1] - a->params[0]);
      double pa[3], pb[3];
      EXPECT_GE(polylineEvaluate(a, t, pa), 0);
      EXPECT_GE(polylineEvaluate(b, t, pb), 0);
      for (int k = 0; k <= 8; ++k) {
        double m[3];
        vec3LinearCombination(1.0 - k / 8.0, pa, k / 8.0, pb, m);
        out = std::max(out, std::fabs(twistedHubDistance(m) - d));
      }
    }
    return out;
  };
  PlatformPtr wide(platformCopy(p.get()));
  ASSERT_EQ(platformOffset(wide.get(), kD), 1);
  EXPECT_GT(worst(*wide, kD), 0.01);

  PlatformPtr narrow(platformCopy(p.get()));
  ASSERT_EQ(platformNarrow(narrow.get(), -20.0, 20.0), 1);
  // The same surface, from y = -20 to 20, as far as the linearised boundaries follow it.
  EXPECT_LT(worst(*narrow, 0.0), 0.001);
  for (const Polyline3D* c : {narrow->boundaryA.get(), narrow->boundaryB.get()}) {
    const double y = c == narrow->boundaryA.get() ? -20.0 : 20.0;
    for (int i = 0; i < c->count; ++i) EXPECT_NEAR(c->point(i)[1], y, 1e-9) << i;
    EXPECT_NEAR(c->point(0)[2], 60.0, 1e-9);
    EXPECT_NEAR(c->point(c->count - 1)[2], -60.0, 1e-9);
  }
  ASSERT_EQ(platformOffset(narrow.get(), kD), 1);
  EXPECT_LT(worst(*narrow, kD), 0.002);

  // A range wider than the rulings leaves them as they are; an empty one, or rulings that do not rise in y, change
  // nothing and say so.
  PlatformPtr same(platformCopy(p.get()));
  EXPECT_EQ(platformNarrow(same.get(), -100.0, 100.0), 1);
  EXPECT_EQ(pointsOf(same->boundaryA.get()), pointsOf(p->boundaryA.get()));
  EXPECT_EQ(pointsOf(same->boundaryB.get()), pointsOf(p->boundaryB.get()));
  EXPECT_EQ(platformNarrow(same.get(), 5.0, 5.0), -1);
  std::swap(same->boundaryA, same->boundaryB);
  EXPECT_EQ(platformNarrow(same.get(), -20.0, 20.0), -1);
  EXPECT_EQ(pointsOf(same->boundaryA.get()), pointsOf(p->boundaryB.get()));
}

// --- extension --------------------------------------------------------------------------------------

// A rotational meridian reaches zLow and zHigh along its end directions; ends already beyond stay.
TEST_F(PlatformOps, RotationalExtensionFollowsTheEndDirections) {
  PlatformPtr p = rotational(kO, kZ, {{40, 60}, {70, 30}, {100, 0}});
  ASSERT_TRUE(p);
  ASSERT_EQ(platformExtend(p.get(), -20, 90, 0, 0), 1);
  const MeridianPolyline& m = *p->meridian;
  ASSERT_EQ(m.count, 3);
  EXPECT_NEAR(m.point(0)[1], 90.0, 1e-12);
  EXPECT_NEAR(m.point(0)[0], 10.0, 1e-12);  // r = 100 - h on this cone
  EXPECT_NEAR(m.point(2)[1], -20.0, 1e-12);
  EXPECT_NEAR(m.point(2)[0], 120.0, 1e-12);
  EXPECT_EQ(m.point(1)[0], 70.0);
  PlatformPtr inside = rotational(kO, kZ, {{40, 60}, {100, 0}});
  ASSERT_EQ(platformExtend(inside.get(), 10, 50, 0, 0), 1);
  EXPECT_EQ(inside->meridian->point(0)[1], 60.0);
  EXPECT_EQ(inside->meridian->point(1)[1], 0.0);
}

// An end segment without height component cannot reach a height: -1, nothing moved.
TEST_F(PlatformOps, HorizontalEndSegmentIsRefused) {
  PlatformPtr p = rotational(kO, kZ, {{40, 60}, {100, 0}, {130, 0}});
  ASSERT_TRUE(p);
  EXPECT_EQ(platformExtend(p.get(), -20, 90, 0, 0), -1);
  EXPECT_EQ(p->meridian->point(0)[1], 60.0);
  EXPECT_EQ(p->meridian->point(2)[0], 130.0);
}

// The planar square grows to the height range along the plane and to the y range across it.
TEST_F(PlatformOps, PlanarSquareGrowsToTheRanges) {
  struct Case {
    double origin[3], normal[3];
  };
  const Case cases[] = {{{100, 0, 0}, {1, 0, 0}}, {{50, 0, 0}, {std::sqrt(0.5), 0, std::sqrt(0.5)}}};
  for (const Case& c : cases) {
    PlatformPtr p = planar(c.origin, c.normal);
    ASSERT_TRUE(p);
    ASSERT_EQ(platformExtend(p.get(), -30, 25, -40, 35), 1);
    const Polyline3D* a = p->boundaryA.get();
    const Polyline3D* b = p->boundaryB.get();
    for (const Polyline3D* s : {a, b}) {
      ASSERT_EQ(s->count, 4);
      EXPECT_NEAR(s->point(0)[2], 25.0, 1e-9);
      EXPECT_NEAR(s->point(3)[2], -30.0, 1e-9);
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(vec3Dot(s->point(i), c.normal), vec3Dot(c.origin, c.normal), 1e-9) << "on the plane";
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(a->point(i)[1], -40.0, 1e-9) << i;
      EXPECT_NEAR(b->point(i)[1], 35.0, 1e-9) << i;
    }
    EXPECT_EQ(b->params[3], a->params[3]);
  }
}

// --- transform and blend ----------------------------------------------------------------------------

Mat4 someMotion() {
  Mat4 rx, rz, t, a, m;
  mat4Rotation(1, 0.3, rx);
  mat4Rotation(0, 0.7, rz);
  const double shift[3] = {5, -7, 11};
  mat4Translation(shift, t);
  mat4Multiply(rx, rz, a);
  mat4Multiply(a, t, m);
  return m;
}

// The meridian point (r, h) of a rotational platform in the calculation frame.
void surfacePoint(const PlatformSurface& p, double r, double h, double out[3]) {
  const double local[3] = {r, 0, h};
  mat4TransformPoint(local, p.localToCalc, out);
}

// A motion carries the surface with it (a surface point moved lies on the moved surface), and its
// inverse gives back origin, direction, meridian and boundaries.
TEST_F(PlatformOps, TransformAndItsInverse) {
  const Mat4 m = someMotion();
  Mat4 inv;
  ASSERT_EQ(mat4Invert(m, inv), 0);

  const double o[3] = {1, 2, -60};
  PlatformPtr hub = rotational(o, kZ, {{100, 120}, {90, 60}, {100, 0}});
  ASSERT_TRUE(hub);
  PlatformPtr before(platformCopy(hub.get()));
  double probe[3];
  surfacePoint(*hub, 95.0, 30.0, probe);
  ASSERT_EQ(platformTransform(hub.get(), &m), 1);
  double moved[3];
  mat4TransformPoint(probe, m, moved);
  double local[3], t;
  mat4TransformPoint(moved, hub->calcToLocal, local);
  EXPECT_NEAR(meridianClosestPoint(hub->meridian.get(), local, &t, nullptr), 0.0, 1e-9);
  double dirMoved[3];
  Mat4 rot = m;
  rot.at(3, 0) = rot.at(3, 1) = rot.at(3, 2) = 0.0;
  mat4TransformPoint(kZ, rot, dirMoved);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(hub->direction[k], dirMoved[k], 1e-12);

  ASSERT_EQ(platformTransform(hub.get(), &inv), 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(hub->origin[k], before->origin[k], 1e-9);
    EXPECT_NEAR(hub->direction[k], before->direction[k], 1e-9);
  }
  ASSERT_EQ(hub->meridian->count, before->meridian->count);
  for (int i = 0; i < hub->meridian->count; ++i)
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(hub->meridian->point(i)[k], before->meridian->point(i)[k], 1e-9) << i;

  SurfaceFile file({test::patch({-10, -10, 5}, {-10, 10, -5}, {10, -10, -5}, {10, 10, 5})});
  PlatformPtr ruled(platformFromSurfaceFile(file.path.c_str()));
  ASSERT_TRUE(ruled);
  PlatformPtr r0(platformCopy(ruled.get()));
  ASSERT_EQ(platformTransform(ruled.get(), &m), 1);
  ASSERT_EQ(platformTransform(ruled.get(), &inv), 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ruled->origin[k], r0->origin[k]);
    EXPECT_EQ(ruled->direction[k], r0->direction[k]);
  }
  for (auto [now, was] : {std::pair{ruled->boundaryA.get(), r0->boundaryA.get()},
                          std::pair{ruled->boundaryB.get(), r0->boundaryB.get()}}) {
    ASSERT_EQ(now->count, was->count);
    for (int i = 0; i < now->count; ++i) EXPECT_LT(vec3Distance(now->point(i), was->point(i)), 1e-9) << i;
  }
}

// An axis turned onto the x axis has no frame: -1, and the record must be discarded.
TEST_F(PlatformOps, TransformOntoTheXAxisFails) {
  PlatformPtr hub = rotational(kO, kZ, {{100, 120}, {100, 0}});
  Mat4 r;
  mat4Rotation(2, -std::acos(-1.0) / 2.0, r);  // +z onto +x
  EXPECT_EQ(platformTransform(hub.get(), &r), -1);
}

// Weight 0 moves nothing; weight 1 puts every boundary point on the plane.
TEST_F(PlatformOps, RuledBlendWeights) {
  SurfaceFile file({test::patch({-10, -10, 5}, {-10, 10, -5}, {10, -10, -5}, {10, 10, 5})});
  const Plane plane{0.0, {0, 0, 20}, {0, std::sqrt(0.5), std::sqrt(0.5)}};
  PlatformPtr p(platformFromSurfaceFile(file.path.c_str()));
  ASSERT_TRUE(p);
  const auto a0 = pointsOf(p->boundaryA.get()), b0 = pointsOf(p->boundaryB.get());
  ASSERT_EQ(platformBlendToPlane(p.get(), &plane, 0.0), 1);
  EXPECT_EQ(pointsOf(p->boundaryA.get()), a0);
  EXPECT_EQ(pointsOf(p->boundaryB.get()), b0);
  ASSERT_EQ(platformBlendToPlane(p.get(), &plane, 1.0), 1);
  for (const Polyline3D* c : {p->boundaryA.get(), p->boundaryB.get()})
    for (int i = 0; i < c->count; ++i) {
      double w[3];
      vec3Sub(c->point(i), plane.point, w);
      EXPECT_NEAR(vec3Dot(w, plane.normal), 0.0, 1e-12) << i;
    }
}

// A rotational blend moves the axis by 1000 w along x away from the blended profile; weight 0 leaves
// origin and meridian, weight 1 toward a plane x = c gives the radius from the far axis. The profile blended is the
// one on the plane's side of the axis: a plane on the axis's other side gives the mirror image of the blend, not
// the profile opposite it drawn across the axis.
TEST_F(PlatformOps, RotationalBlendMovesTheAxisAwayFromTheProfile) {
  struct Case {
    const char* name;
    double planeX, weight, originX, radius;
  };
  const Case cases[] = {{"weight_0", 200, 0.0, 0.0, 100.0},
                        {"half_toward_x_200", 200, 0.5, -500.0, 650.0},
                        {"onto_x_200", 200, 1.0, -1000.0, 1200.0},
                        {"onto_x_minus_50", -50, 1.0, 1000.0, 1050.0},
                        {"half_toward_x_minus_200", -200, 0.5, 500.0, 650.0},
                        {"quarter_toward_x_minus_200", -200, 0.25, 250.0, 375.0}};
  for (const Case& c : cases) {
    PlatformPtr hub = rotational(kO, kZ, {{100, 120}, {100, 0}});
    const Plane plane{c.planeX, {c.planeX, 0, 0}, {1, 0, 0}};
    ASSERT_EQ(platformBlendToPlane(hub.get(), &plane, c.weight), 1) << c.name;
    EXPECT_NEAR(hub->origin[0], c.originX, 1e-9) << c.name;
    const MeridianPolyline& m = *hub->meridian;
    ASSERT_EQ(m.count, 2) << c.name;
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(m.point(i)[0], c.radius, 1e-9) << c.name;
    EXPECT_NEAR(m.point(0)[1], 120.0, 1e-9) << c.name;
  }
}

// --- regression: ruled boundaries of unequal length ------------------------------------------------

// A twisted bilinear patch between straight lines 30 (A) and 20 (B) long. Each operation that
// remeasures the curves must leave B on A's parameter range; after a motion every ruling through a
// point of A ends where the patch's own ruling (equal fractions along both lines) does.
TEST_F(PlatformOps, UnequalBoundariesStayPaired) {
  const std::vector<double> a0 = {0, 9, 12}, a1 = {0, -9, -12}, b0 = {10, 0, 10}, b1 = {10, 0, -10};
  SurfaceFile file({test::patch(a0, a1, b0, b1)});
  auto spansA = [](const PlatformSurface& p) {
    const Polyline3D* a = p.boundaryA.get();
    const Polyline3D* b = p.boundaryB.get();
    EXPECT_NEAR(b->params[0], a->params[0], 1e-12);
    EXPECT_NEAR(b->params[b->count - 1], a->params[a->count - 1], 1e-12);
    double q[3];
    EXPECT_GE(polylineEvaluate(b, a->params[a->count - 1], q), 0) << "B evaluated at A's end";
  };

  PlatformPtr p(platformFromSurfaceFile(file.path.c_str()));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->kind, 2);
  PlatformPtr extended(platformCopy(p.get()));
  ASSERT_EQ(platformExtend(extended.get(), -20, 20, -15, 15), 1);
  spansA(*extended);

  PlatformPtr moved(platformCopy(p.get()));
  const Mat4 m = someMotion();
  ASSERT_EQ(platformTransform(moved.get(), &m), 1);
  spansA(*moved);
  double ma0[3], ma1[3], mb0[3], mb1[3];
  mat4TransformPoint(a0.data(), m, ma0);
  mat4TransformPoint(a1.data(), m, ma1);
  mat4TransformPoint(b0.data(), m, mb0);
  mat4TransformPoint(b1.data(), m, mb1);
  const Polyline3D* a = moved->boundaryA.get();
  const double first = a->params[0], span = a->params[a->count - 1] - first;
  for (int k = 0; k <= 10; ++k) {
    const double t = first + span * k / 10.0;
    double pa[3], pb[3], expectA[3], expectB[3];
    ASSERT_GE(polylineEvaluate(a, t, pa), 0) << k;
    ASSERT_GE(polylineEvaluate(moved->boundaryB.get(), t, pb), 0) << k;
    const double s = vec3Distance(pa, ma0) / vec3Distance(ma1, ma0);
    vec3LinearCombination(1.0 - s, ma0, s, ma1, expectA);
    vec3LinearCombination(1.0 - s, mb0, s, mb1, expectB);
    EXPECT_LT(vec3Distance(pa, expectA), 1e-9) << k;
    EXPECT_LT(vec3Distance(pb, expectB), 1e-9) << k;
  }

  PlatformPtr blended(platformCopy(p.get()));
  const Plane plane{0.0, {0, 0, 0}, {1, 0, 0}};
  ASSERT_EQ(platformBlendToPlane(blended.get(), &plane, 0.5), 1);
  spansA(*blended);
}

// --- regression: ruled boundaries written bottom up ------------------------------------------------

// The extension took each boundary's first point for its top: written from the bottom up, the hub grew at the
// wrong ends. In every order the file may use, the extended boundaries reach from zLow to zHigh: the longer of
// the two extensions goes to both curves, and the widening slides the points along the rulings a little.
TEST_F(PlatformOps, RuledExtensionReachesBothHeightsInEveryFileOrder) {
  for (int order = 0; order < 8; ++order) {
    SCOPED_TRACE(::testing::Message() << "order " << order);
    SurfaceFile file({test::spanningRuledHub(order)});
    PlatformPtr p(platformFromSurfaceFile(file.path.c_str()));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->kind, 2);
    // Chord-length parameters: A spans its own length (about 120 along z), B the same range.
    const Polyline3D* a0 = p->boundaryA.get();
    EXPECT_GT(a0->params[a0->count - 1] - a0->params[0], 120.0);
    EXPECT_NEAR(p->boundaryB->params[0], a0->params[0], 1e-12);
    EXPECT_NEAR(p->boundaryB->params[p->boundaryB->count - 1], a0->params[a0->count - 1], 1e-12);
    ASSERT_EQ(platformExtend(p.get(), -75.0, 72.0, -60.0, 60.0), 1);
    for (const Polyline3D* c : {p->boundaryA.get(), p->boundaryB.get()}) {
      double lo = 1e300, hi = -1e300;
      for (int i = 0; i < c->count; ++i) lo = std::min(lo, c->point(i)[2]), hi = std::max(hi, c->point(i)[2]);
      EXPECT_NEAR(lo, -75.0, 0.05);
      EXPECT_NEAR(hi, 72.0, 0.05);
    }
  }
}

// --- memory -----------------------------------------------------------------------------------------

// The points of both kinds of record, for comparisons.
std::vector<std::array<double, 3>> shapeOf(const PlatformSurface& p) {
  std::vector<std::array<double, 3>> out;
  if (p.meridian)
    for (int i = 0; i < p.meridian->count; ++i) out.push_back({p.meridian->point(i)[0], p.meridian->point(i)[1], 0});
  for (const Polyline3D* c : {p.boundaryA.get(), p.boundaryB.get()})
    if (c) {
      const auto pts = pointsOf(c);
      out.insert(out.end(), pts.begin(), pts.end());
    }
  return out;
}

// Every allocation refused in turn: an offset or extension either succeeds or fails with the record as
// it was; a copy, a classification, a motion or a blend fails cleanly (the sanitizer sees any leak).
TEST_F(PlatformOps, RefusedAllocations) {
  SurfaceFile file({test::patch({0, 9, 12}, {0, -9, -12}, {10, 0, 10}, {10, 0, -10})});
  PlatformPtr ruled(platformFromSurfaceFile(file.path.c_str()));
  PlatformPtr hub = rotational(kO, kZ, {{40, 60}, {70, 30}, {80, 15}, {100, 0}});
  ASSERT_TRUE(ruled && hub);
  const Mat4 m = someMotion();
  const Plane plane{0.0, {0, 0, 0}, {1, 0, 0}};
  for (const PlatformSurface* base : {ruled.get(), hub.get()}) {
    const auto before = shapeOf(*base);
    for (int op = 0; op < 4; ++op)
      for (int i = 0;; ++i) {
        PlatformPtr work(platformCopy(base));
        ASSERT_TRUE(work);
        int r = 0;
        bool reached = false;
        {
          test::RefusedAllocation refuse(i);
          switch (op) {
            case 0:
              r = platformOffset(work.get(), 1.5);
              break;
            case 1:
              r = platformExtend(work.get(), -30, 30, -20, 20);
              break;
            case 2:
              r = platformTransform(work.get(), &m);
              break;
            default:
              r = platformBlendToPlane(work.get(), &plane, 0.5);
              break;
          }
          reached = test::RefusedAllocation::reached();
        }
        EXPECT_TRUE(r == 1 || r == -1) << op << " " << i;
        if (r == -1 && op < 2) {
          EXPECT_EQ(shapeOf(*work), before) << op << " " << i;
        }
        if (!reached) {
          EXPECT_EQ(r, 1) << op;
          break;
        }
      }
    for (int i = 0;; ++i) {
      test::RefusedAllocation refuse(i);
      PlatformPtr c(platformCopy(base));
      if (!test::RefusedAllocation::reached()) {
        EXPECT_TRUE(c);
        break;
      }
      EXPECT_FALSE(c) << i;
    }
  }
  for (int i = 0;; ++i) {
    test::RefusedAllocation refuse(i);
    PlatformPtr p(platformFromSurfaceFile(file.path.c_str()));
    if (!test::RefusedAllocation::reached()) {
      EXPECT_TRUE(p);
      break;
    }
  }
}

}  // namespace
}  // namespace kx
