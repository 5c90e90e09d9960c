#include "fillet/spline_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "geom/polyline3d.h"
#include "geom/vec3.h"
#include "nurbs/poly_spline.h"

namespace kx {
namespace {

struct SplineCurveDeleter {
  void operator()(SplineCurve* c) const { splineCurveFree(c); }
};
using SplineCurvePtr = std::unique_ptr<SplineCurve, SplineCurveDeleter>;

PolylinePtr polylineOf(const std::vector<double>& xyz) {
  return PolylinePtr(polylineFromPoints(xyz.data(), static_cast<int>(xyz.size() / 3)));
}

bool isOrigin(const double* p) { return p[0] == 0.0 && p[1] == 0.0 && p[2] == 0.0; }

// Five corners with chords 1, 1, 1, 2: the parameters 0, 1, 2, 3, 5 fall on the steps of 50 (0.1 each).
const std::vector<double> kCorners = {3, 1, 1, 4, 1, 1, 4, 2, 1, 4, 2, 2, 4, 4, 2};

TEST(SplineCurveResample, FiftyStepsRunThroughTheCornersFromFirstToLast) {
  PolylinePtr p = polylineOf(kCorners);
  ASSERT_EQ(p->params[4], 5.0);
  SplineCurvePtr c(splineCurveFromPolyline(p.get()));
  ASSERT_TRUE(c && c->spline);
  PolylinePtr out(polylineCreate(4));
  ASSERT_EQ(splineCurveResample(out.get(), c.get(), 50), 1);
  ASSERT_EQ(out->count, 51);
  // The spline interpolates: the samples at the corners' parameters are the corners.
  const int atCorner[5] = {0, 10, 20, 30, 50};
  for (int k = 0; k < 5; ++k)
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(out->point(atCorner[k])[a], kCorners[3 * k + a], 1e-9) << k;
  // The refilled polyline carries its own chord lengths.
  for (int i = 1; i < out->count; ++i)
    EXPECT_NEAR(out->params[i] - out->params[i - 1], vec3Distance(out->point(i - 1), out->point(i)), 1e-12);
}

TEST(SplineCurveFromPolyline, CoincidentEndsGiveAClosedSpline) {
  // A square loop: the closed spline has one tangent where it meets itself, the open one does not.
  const std::vector<double> loop = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 0, 0, 0};
  std::vector<double> open = loop;
  open[12] = 0.5;  // the last point moved off the first
  for (const bool closed : {true, false}) {
    PolylinePtr p = polylineOf(closed ? loop : open);
    SplineCurvePtr c(splineCurveFromPolyline(p.get()));
    ASSERT_TRUE(c && c->spline);
    double p0[3], d0[3], p1[3], d1[3];
    ASSERT_EQ(splineCurveEvaluate(c.get(), c->t0, p0, d0), 1);
    ASSERT_EQ(splineCurveEvaluate(c.get(), c->t1, p1, d1), 1);
    EXPECT_NEAR(vec3Length(d0), 1.0, 1e-12);
    if (closed)
      EXPECT_NEAR(vec3Dot(d0, d1), 1.0, 1e-9);
    else
      EXPECT_LT(vec3Dot(d0, d1), 0.999);
  }
}

TEST(SplineCurveFromPolyline, RepeatedPointsAreLeftOutNotFittedAsZeroIntervals) {
  // Two loops giving one corner repeat a point (and its parameter) in a boundary.
  std::vector<double> pts = {0, 0, 0, 1, 0, 0, 1, 0, 0, 2, 1, 0, 2, 1, 0, 3, 3, 0};
  PolylinePtr p = polylineOf(pts);
  SplineCurvePtr c(splineCurveFromPolyline(p.get()));
  ASSERT_TRUE(c && c->spline);
  EXPECT_EQ(c->spline->segmentCount, 3);
  PolylinePtr out(polylineCreate(1));
  ASSERT_EQ(splineCurveResample(out.get(), c.get(), 50), 1);
  ASSERT_EQ(out->count, 51);
  for (int i = 0; i < out->count; ++i)
    for (int a = 0; a < 3; ++a) ASSERT_TRUE(std::isfinite(out->point(i)[a])) << i;
}

TEST(SplineCurveResample, PointsThatCannotBeEvaluatedAreSkippedNeverSetToTheOrigin) {
  PolylinePtr p = polylineOf(kCorners);
  SplineCurvePtr c(splineCurveFromPolyline(p.get()));
  ASSERT_TRUE(c && c->spline);
  c->t1 += 5.0;  // the second half of the steps lies beyond the spline
  PolylinePtr out(polylineCreate(1));
  ASSERT_EQ(splineCurveResample(out.get(), c.get(), 50), 1);
  EXPECT_EQ(out->count, 26);
  for (int i = 0; i < out->count; ++i) EXPECT_FALSE(isOrigin(out->point(i))) << i;
  double q[3] = {9, 9, 9}, d[3] = {9, 9, 9};
  EXPECT_LT(splineCurveEvaluate(c.get(), c->t1, q, d), 0);
  EXPECT_TRUE(isOrigin(q) && isOrigin(d));
}

TEST(SplineCurveResample, SmallAndDegenerateCounts) {
  PolylinePtr p = polylineOf(kCorners);
  SplineCurvePtr c(splineCurveFromPolyline(p.get()));
  PolylinePtr out(polylineCreate(1));
  // n = 0: the single point at the start.
  ASSERT_EQ(splineCurveResample(out.get(), c.get(), 0), 1);
  ASSERT_EQ(out->count, 1);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(out->point(0)[a], kCorners[static_cast<std::size_t>(a)], 1e-12);
  // n = 1: both ends.
  ASSERT_EQ(splineCurveResample(out.get(), c.get(), 1), 1);
  ASSERT_EQ(out->count, 2);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(out->point(1)[a], kCorners[static_cast<std::size_t>(12 + a)], 1e-12);
  // n < 0: nothing asked for.
  ASSERT_EQ(splineCurveResample(out.get(), c.get(), -1), 1);
  EXPECT_EQ(out->count, 0);
}

TEST(SplineCurveResample, ABoundaryWithoutASplineFailsCleanly) {
  // One corner (one level), or a single repeated one: no spline, every evaluation fails.
  const std::vector<std::vector<double>> cases = {{1, 2, 3}, {1, 2, 3, 1, 2, 3}};
  for (const auto& pts : cases) {
    PolylinePtr p = polylineOf(pts);
    SplineCurvePtr c(splineCurveFromPolyline(p.get()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->spline, nullptr);
    PolylinePtr out(polylineCreate(1));
    EXPECT_EQ(splineCurveResample(out.get(), c.get(), 50), -1);
    EXPECT_EQ(out->count, 0);
    EXPECT_EQ(splineCurveResample(out.get(), c.get(), 0), -1);
    double q[3], d[3];
    EXPECT_LT(splineCurveEvaluate(c.get(), 0.0, q, d), 0);
  }
  PolylinePtr empty(polylineCreate(1));
  SplineCurvePtr c(splineCurveFromPolyline(empty.get()));
  ASSERT_TRUE(c);
  PolylinePtr out(polylineCreate(1));
  EXPECT_EQ(splineCurveResample(out.get(), c.get(), 50), -1);
}

}  // namespace
}  // namespace kx
