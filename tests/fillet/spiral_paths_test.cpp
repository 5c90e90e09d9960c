#include "fillet/spiral_paths.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/vec3.h"
#include "tests/collision/lift_test_models.h"
#include "tests/fillet/contact_fixtures.h"

namespace kx {
namespace {

using testing::ballOf;
using testing::kBall;
using testing::TestModel;

double angleBetween(const double* a, const double* b) { return std::acos(std::fmin(1.0, vec3Dot(a, b))); }

// A point set down on the wall along its axis: the ball's centre at its radius from the wall, moved
// along the axis only. Nearer than the radius it comes out; a point clear of the wall sinks by the radius.
TEST(SpiralPaths, PointRestOnBladeWall) {
  TestModel blade(testing::wallBlade(), ballOf(kBall));
  const struct {
    double y, phi, restY;
  } cases[] = {{0.5, 0.0, kBall}, {3.0, 0.0, kBall}, {0.5, 0.4, kBall}, {3.5, -0.3, kBall}, {9.0, 0.0, 9.0 - kBall}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + " " + std::to_string(c.phi));
    const double axis[3] = {0.0, std::cos(c.phi), std::sin(c.phi)};
    double p[3] = {1.0, c.y, 2.0};
    ASSERT_EQ(pointRestOnBlade(p, axis, &blade.m), 1);
    EXPECT_NEAR(p[1], c.restY, 1e-9);
    EXPECT_EQ(p[0], 1.0);
    // Along the axis: the z change is the y change times the axis's z over its y.
    EXPECT_NEAR(p[2] - 2.0, (p[1] - c.y) * std::tan(c.phi), 1e-9);
  }
  double p[3] = {1.0, 0.5, 2.0};
  const double axis[3] = {0.0, 1.0, 0.0};
  EXPECT_EQ(pointRestOnBlade(p, axis, nullptr), -1);
  EXPECT_EQ(p[1], 0.5);
}

// Passes beside the wall, each off it a little more than the ball's radius and tilted its own way; the
// innermost one shorter (its parameters end at 50 of 60) and with fewer points.
CurveListPtr passes(int n) {
  CurveListPtr paths(curveListCreate(4));
  for (int k = 0; k < n; ++k) {
    const double x1 = k == 0 ? 20.0 : 30.0;
    PathListPtr p = testing::straightPass(k == 0 ? 41 : 61 - 5 * k, -30.0, x1, kBall + 0.3 * k, 5.0 + 3.0 * k, 0.2 * k);
    curveListAppendCopy(paths.get(), p.get());
    curveListSetLastKey(paths.get(), 10 + k);
  }
  return paths;
}

void expectSamePath(const PathPointList* a, const PathPointList* b) {
  ASSERT_EQ(a->count, b->count);
  for (int i = 0; i < a->count; ++i) {
    EXPECT_EQ(std::memcmp(a->point(i), b->point(i), sizeof(double[3])), 0) << i;
    ASSERT_EQ(a->hasAxes(), b->hasAxes());
    if (a->hasAxes()) {
      EXPECT_EQ(std::memcmp(a->axis(i), b->axis(i), sizeof(double[3])), 0) << i;
    }
    EXPECT_EQ(a->params[i], b->params[i]) << i;
  }
}

// Each blended pass starts on its own level and ends on the next inner one; between, every point rests
// at the ball's radius from the wall and its axis has turned by its share of the angle between the two
// levels' axes. Past the shorter inner pass the partner is its end point. The copy appended is the last
// pass as it was; the innermost stays.
TEST(SpiralPaths, PassesFlowIntoTheNextInner) {
  for (const int n : {2, 3}) {
    SCOPED_TRACE(n);
    TestModel blade(testing::wallBlade(), ballOf(kBall));
    CurveListPtr paths = passes(n);
    const CurveListPtr before = passes(n);
    ASSERT_EQ(spiralPathsBuild(paths.get(), &blade.m), 1);
    ASSERT_EQ(paths->count, n + 1);
    expectSamePath(paths->curves[n].get(), before->curves[n - 1].get());
    EXPECT_EQ(paths->keys[n], 10 + n - 1);
    expectSamePath(paths->curves[0].get(), before->curves[0].get());
    for (int k = 1; k < n; ++k) {
      SCOPED_TRACE(k);
      const PathPointList* a = paths->curves[k].get();
      const PathPointList* orig = before->curves[k].get();
      const PathPointList* inner = before->curves[k - 1].get();
      const double L = orig->params[orig->count - 1];
      const double innerEnd = inner->params[inner->count - 1];
      const double innerAngle = 0.2 * (k - 1), angle = 0.2 * k - innerAngle;
      // Start: its own level.
      EXPECT_EQ(std::memcmp(a->point(0), orig->point(0), sizeof(double[3])), 0);
      // End: the inner level's end.
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(a->point(a->count - 1)[j], inner->point(inner->count - 1)[j], 1e-12);
        EXPECT_NEAR(a->axis(a->count - 1)[j], inner->axis(0)[j], 1e-12);
      }
      for (int i = 1; i + 1 < a->count; ++i) {
        const double t = orig->params[i], s = t / L;
        EXPECT_NEAR(a->point(i)[1], kBall, 1e-9) << i;
        // Along x the rest moves nothing; the partner's x is t - 30 within the inner pass, 20 past it.
        const double qx = std::fmin(t, innerEnd) - 30.0;
        EXPECT_NEAR(a->point(i)[0], (1 - s) * orig->point(i)[0] + s * qx, 1e-9) << i;
        EXPECT_NEAR(angleBetween(a->axis(i), orig->axis(i)), s * angle, 1e-9) << i;
        EXPECT_NEAR(angleBetween(a->axis(i), inner->axis(0)), (1 - s) * angle, 1e-9) << i;
      }
    }
  }
}

// The points are independent: one thread and eight give the same records.
TEST(SpiralPaths, SameAtOneAndEightThreads) {
  TestModel blade(testing::wallBlade(), ballOf(kBall));
  const int saved = omp_get_max_threads();
  CurveListPtr one = passes(3), eight = passes(3);
  omp_set_num_threads(1);
  spiralPathsBuild(one.get(), &blade.m);
  omp_set_num_threads(8);
  spiralPathsBuild(eight.get(), &blade.m);
  omp_set_num_threads(saved);
  ASSERT_EQ(one->count, eight->count);
  for (int k = 0; k < one->count; ++k) expectSamePath(one->curves[k].get(), eight->curves[k].get());
}

// The spiral as one loop over every point (its lifts over the facets near each) against the blends one path
// at a time (each lift over every facet of the blade): the same paths to the bit, at one thread and eight. A pass
// without axes stops both at the same path: the passes outside it blended, it and those inside it as they were.
TEST(SpiralPaths, OneLoopEqualsTheBlendsOneByOne) {
  // The wall's face finely faceted: a tilted axis rests the ball on facets off the axis line.
  std::vector<testing::Tri> face;
  for (int i = 0; i < 160; ++i)
    for (int j = 0; j < 80; ++j) {
      const double x0 = -40.0 + 0.5 * i, z0 = -10.0 + 0.5 * j, x1 = x0 + 0.5, z1 = z0 + 0.5;
      face.push_back(testing::Tri{testing::V3{x0, 0.0, z0}, testing::V3{x1, 0.0, z0}, testing::V3{x1, 0.0, z1}});
      face.push_back(testing::Tri{testing::V3{x0, 0.0, z0}, testing::V3{x1, 0.0, z1}, testing::V3{x0, 0.0, z1}});
    }
  TestModel blade(face, ballOf(kBall));
  const int saved = omp_get_max_threads();
  for (const int noAxes : {-1, 2}) {
    for (const int threads : {1, 8}) {
      SCOPED_TRACE("pass without axes " + std::to_string(noAxes) + ", " + std::to_string(threads) + " threads");
      CurveListPtr loop = passes(4), byOne = passes(4);
      if (noAxes >= 0) {
        for (CurveList* list : {loop.get(), byOne.get()}) {
          const PathPointList* withAxes = list->curves[static_cast<std::size_t>(noAxes)].get();
          PathListPtr bare(pathListAlloc(withAxes->count + 1, false));
          for (int i = 0; i < withAxes->count; ++i)
            ASSERT_GE(
                pathListAppend(bare.get(), withAxes->params[i], withAxes->point(i), withAxes->attrs[i], nullptr, 0), 0);
          list->curves[static_cast<std::size_t>(noAxes)] = std::move(bare);
        }
      }
      omp_set_num_threads(threads);
      const int r = spiralPathsBuild(loop.get(), &blade.m);
      const int n = byOne->count;
      ASSERT_EQ(curveListAppendCopy(byOne.get(), byOne->curves[static_cast<std::size_t>(n - 1)].get()), kCurveListOk);
      int expected = 1;
      for (int k = n - 1; k >= 1 && expected == 1; --k)
        if (spiralBlendPath(byOne->curves[static_cast<std::size_t>(k)].get(),
                            byOne->curves[static_cast<std::size_t>(k - 1)].get(), &blade.m) < 0)
          expected = -1;
      omp_set_num_threads(saved);
      EXPECT_EQ(r, expected);
      ASSERT_EQ(loop->count, byOne->count);
      for (int k = 0; k < loop->count; ++k) {
        SCOPED_TRACE(k);
        expectSamePath(loop->curves[static_cast<std::size_t>(k)].get(),
                       byOne->curves[static_cast<std::size_t>(k)].get());
      }
    }
  }
}

}  // namespace
}  // namespace kx
