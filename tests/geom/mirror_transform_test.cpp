/*
 * Checks the process-wide mirror transform. mirrorTransformCreate installs a transform from one or
 * two planes, each given as a point and a normal, where a zero normal means no plane. mirrorPoint
 * and unmirrorPoint apply and undo it, returning 0 when none is installed. mirrorOrientation
 * reports -1 for one reflection and 1 otherwise. The local reflect function is the reference
 * formula the random test compares against. Because the transform is shared state, every test
 * relies on the fixture to free it.
 */
#include "geom/mirror_transform.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "geom/alloc_hook.h"
#include "geom/vec3.h"
#include "tests/geom/geom_expect.h"

namespace kx {
namespace {

using test::expectVec;

// Passed as both point and normal of an absent plane; a zero normal falls below the normal
// tolerance tested further down.
const double kNone[3] = {0, 0, 0};

class MirrorTest : public ::testing::Test {
 protected:
  // Frees the global transform and removes any failing allocation hook, so later tests start from
  // no transform.
  void TearDown() override {
    mirrorTransformFree();
    setAllocationHook(nullptr);
  }
};

// p - 2 ((p - P).n / n.n) n: the reflection in the plane through P with normal n.
void reflect(const double* P, const double* n, double* p) {
  double d[3];
  vec3Sub(p, P, d);
  // Dividing by n·n lets n have any length. For P = (5,0,0), n = (1,0,0) and p = (7,2,3): d =
  // (2,2,3), k = 4, and p becomes (3,2,3).
  const double k = 2.0 * vec3Dot(d, n) / vec3Dot(n, n);
  vec3AddScaled(p, -k, n, p);
}

TEST_F(MirrorTest, WithoutATransformNothingIsMirrored) {
  double p[3] = {7, 2, 3};
  EXPECT_EQ(mirrorPoint(p), 0);
  EXPECT_EQ(unmirrorPoint(p), 0);
  // Tolerance 0.0: with nothing installed the point must come back bit-for-bit unchanged.
  expectVec(p, 7, 2, 3, 0.0);
  EXPECT_EQ(mirrorOrientation(), 1);
  mirrorSetFlag(4, 1);
  for (int i = 0; i <= 6; ++i) EXPECT_EQ(mirrorFlag(i), 0) << i;
}

TEST_F(MirrorTest, PlaneXEqualsFiveMirrorsAndBack) {
  const double P[3] = {5, 0, 0}, n[3] = {1, 0, 0};
  ASSERT_NE(mirrorTransformCreate(P, n, kNone, kNone), nullptr);
  double p[3] = {7, 2, 3};
  EXPECT_EQ(mirrorPoint(p), 1);
  expectVec(p, 3, 2, 3);
  EXPECT_EQ(unmirrorPoint(p), 1);
  expectVec(p, 7, 2, 3);
  EXPECT_EQ(mirrorOrientation(), -1);
  // Creating sets flags 1 through 5; 0 and 6 lie outside that range and stay 0.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(mirrorFlag(i), 1) << i;
  EXPECT_EQ(mirrorFlag(0), 0);
  EXPECT_EQ(mirrorFlag(6), 0);
  // Readers switch flags for a nested read; indices outside 1..5 change nothing.
  mirrorSetFlag(5, 0);
  mirrorSetFlag(6, 1);
  EXPECT_EQ(mirrorFlag(5), 0);
  EXPECT_EQ(mirrorFlag(6), 0);
  // The direction matrix reflects in the parallel plane through the origin.
  double v[3] = {2, 1, 1};
  // The vector matrix has no translation, so (2,1,1) only flips its x to give (-2,1,1).
  mat4TransformPoint(v, mirrorTransform()->vectorMatrix(), v);
  expectVec(v, -2, 1, 1);
}

TEST_F(MirrorTest, SamePlaneTwiceCancels) {
  const double P[3] = {1, -2, 4}, n[3] = {0.3, 0.4, -1.2};
  // Two reflections in the same plane compose to the identity, yet points are still reported as
  // mirrored and flag 1 is set.
  ASSERT_NE(mirrorTransformCreate(P, n, P, n), nullptr);
  double p[3] = {9, 8, -7};
  EXPECT_EQ(mirrorPoint(p), 1);
  expectVec(p, 9, 8, -7, 1e-12);
  EXPECT_EQ(mirrorOrientation(), 1);
  EXPECT_EQ(mirrorFlag(1), 1);
}

TEST_F(MirrorTest, NormalBelowTheToleranceIsNoPlane) {
  struct Case {
    const char* name;
    double n[3];
    int given;
  } cases[] = {{"1e-5 in z", {0, 0, 1e-5}, 1},
               {"9e-6 in z", {0, 0, 9e-6}, 0},
               {"-1e-5 in x", {-1e-5, 0, 0}, 1},
               {"9e-6 in all", {9e-6, -9e-6, 9e-6}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mat4 pm, vm;
    EXPECT_EQ(mirrorMatricesFromPlane(kNone, c.n, pm, vm), c.given);
    // The return value is not checked; only orientation and flag 2 show whether a plane was taken.
    mirrorTransformCreate(kNone, c.n, kNone, kNone);
    EXPECT_EQ(mirrorOrientation(), c.given ? -1 : 1);
    EXPECT_EQ(mirrorFlag(2), c.given);
  }
}

TEST_F(MirrorTest, RandomPlanesAgreeWithTheReflectionFormula) {
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE("seed 4711, trial " + std::to_string(trial));
    const double P1[3] = {u(rng), u(rng), u(rng)}, n1[3] = {u(rng), u(rng), u(rng)};
    const double P2[3] = {u(rng), u(rng), u(rng)}, n2[3] = {u(rng), u(rng), u(rng)};
    const bool two = trial % 2 == 1;
    ASSERT_NE(mirrorTransformCreate(P1, n1, two ? P2 : kNone, two ? n2 : kNone), nullptr);
    // Odd trials use two planes, for an even count of reflections and orientation 1; even trials
    // use one plane and expect -1.
    EXPECT_EQ(mirrorOrientation(), two ? 1 : -1);
    const double p[3] = {u(rng), u(rng), u(rng)};
    double expect[3] = {p[0], p[1], p[2]}, got[3] = {p[0], p[1], p[2]};
    reflect(P1, n1, expect);
    // The expectation applies plane 1 then plane 2, the same order in which they are passed to
    // create.
    if (two) reflect(P2, n2, expect);
    mirrorPoint(got);
    expectVec(got, expect[0], expect[1], expect[2], 1e-9);
    unmirrorPoint(got);
    expectVec(got, p[0], p[1], p[2], 1e-9);
    // Directions: the same reflections through the origin.
    double v[3] = {p[0], p[1], p[2]}, ev[3] = {p[0], p[1], p[2]};
    reflect(kNone, n1, ev);
    if (two) reflect(kNone, n2, ev);
    mat4TransformPoint(v, mirrorTransform()->vectorMatrix(), v);
    expectVec(v, ev[0], ev[1], ev[2], 1e-9);
    mat4TransformPoint(v, mirrorTransform()->vectorInverse(), v);
    expectVec(v, p[0], p[1], p[2], 1e-9);
  }
}

TEST_F(MirrorTest, CreateReplacesAndFreeClears) {
  const double P[3] = {5, 0, 0}, n[3] = {1, 0, 0}, m[3] = {0, 1, 0};
  mirrorTransformCreate(P, n, kNone, kNone);
  // The second call replaces the first, so (7,2,3) reflects only in y = 0, giving (7,-2,3), not
  // also in x = 5.
  mirrorTransformCreate(kNone, m, kNone, kNone);
  double p[3] = {7, 2, 3};
  mirrorPoint(p);
  expectVec(p, 7, -2, 3);
  mirrorTransformFree();
  EXPECT_EQ(mirrorTransform(), nullptr);
  EXPECT_EQ(mirrorPoint(p), 0);
}

TEST_F(MirrorTest, OutOfMemoryLeavesNoTransform) {
  const double P[3] = {5, 0, 0}, n[3] = {1, 0, 0};
  mirrorTransformCreate(P, n, kNone, kNone);
  // The hook fails every allocation; the expectations below show that the earlier transform is
  // gone as well, not kept.
  setAllocationHook([](std::size_t) { return false; });
  EXPECT_EQ(mirrorTransformCreate(P, n, kNone, kNone), nullptr);
  EXPECT_EQ(mirrorTransform(), nullptr);
  EXPECT_EQ(mirrorOrientation(), 1);
}

}  // namespace
}  // namespace kx
