#include "freeform/free_spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "tests/alloc_failure.h"

namespace kx {
namespace {

using Vec = std::vector<double>;

Vec polygon(const std::vector<std::pair<double, double>>& xy) {
  Vec p;
  for (const auto& [x, y] : xy) p.insert(p.end(), {x, y, 0.0});
  return p;
}

std::int32_t count(const Vec& p) { return static_cast<std::int32_t>(p.size() / 3); }

// A cubic over the polygon with its knots by leg lengths, as the fitter builds it.
FreeSplineRecord cubicOver(const Vec& poly) {
  FreeSplineRecord s;
  EXPECT_EQ(freeSplineFromPolygon(poly.data(), count(poly), 3, s), 0);
  std::int32_t knotCount = 0;
  EXPECT_EQ(freeSplineKnotsByLegs(poly.data(), count(poly), s.knots.get(), knotCount, 0), 1);
  EXPECT_EQ(knotCount, count(poly) + 4);
  return s;
}

struct Polyline {
  std::unique_ptr<double[]> points;
  std::int32_t count = -9;
  const double* at(std::int32_t k) const { return points.get() + 3 * k; }
};

Vec curvePoint(const FreeSplineRecord& s, double t) {
  Vec p(3);
  EXPECT_EQ(nurbsCurvePoint(s.view(), t, p.data()), 0);
  return p;
}

// --- records and knots ----------------------------------------------------------------------------------

TEST(FreeSplineRecords, UniformKnotsAreClampedAtZeroAndTheCount) {
  std::unique_ptr<double[]> knots;
  ASSERT_EQ(freeSplineUniformKnots(4, 10, knots), 0);  // 6 points of order 4
  EXPECT_EQ(Vec(knots.get(), knots.get() + 10), (Vec{0, 0, 0, 0, 3, 4, 6, 6, 6, 6}));
  ASSERT_EQ(freeSplineUniformKnots(2, 5, knots), 0);  // 3 points of order 2
  EXPECT_EQ(Vec(knots.get(), knots.get() + 5), (Vec{0, 0, 1, 3, 3}));

  knots.reset();
  EXPECT_EQ(freeSplineUniformKnots(0, 4, knots), -1);
  EXPECT_EQ(freeSplineUniformKnots(4, 3, knots), -1);
  EXPECT_EQ(knots, nullptr);
  test::FailingAllocations failing;
  EXPECT_EQ(freeSplineUniformKnots(4, 10, knots), -1);
}

TEST(FreeSplineRecords, FromPolygonCopiesThePointsAndLeavesTheRecordAloneOnFailure) {
  Vec poly = polygon({{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 0}});
  FreeSplineRecord s;
  ASSERT_EQ(freeSplineFromPolygon(poly.data(), 5, 3, s), 0);
  EXPECT_EQ(s.order, 4);
  EXPECT_EQ(s.count, 5);
  EXPECT_EQ(s.rational, 0);
  EXPECT_EQ(s.weights, nullptr);
  EXPECT_EQ(Vec(s.knots.get(), s.knots.get() + 9), (Vec{0, 0, 0, 0, 3, 5, 5, 5, 5}));
  const Vec copy = poly;
  poly[4] = 99.0;  // the record owns its points
  EXPECT_EQ(Vec(s.points.get(), s.points.get() + 15), copy);

  const double* before = s.points.get();
  EXPECT_EQ(freeSplineFromPolygon(nullptr, 5, 3, s), -1);
  EXPECT_EQ(freeSplineFromPolygon(poly.data(), 1, 3, s), -1);
  EXPECT_EQ(freeSplineFromPolygon(poly.data(), 5, 0, s), -1);
  for (int refused = 0; refused < 2; ++refused) {
    test::RefusedAllocation refuse(refused);
    EXPECT_EQ(freeSplineFromPolygon(poly.data(), 5, 3, s), -1) << refused;
  }
  EXPECT_EQ(s.points.get(), before);
  EXPECT_EQ(s.count, 5);
}

TEST(FreeSplineRecords, KnotsByLegsSumThreeLegsPerKnot) {
  // Legs of length 5, 4 and 3 (x differences 3, 0 and 3).
  const Vec four = polygon({{0, 0}, {3, 4}, {3, 8}, {6, 8}});
  Vec knots(8, -1.0);
  std::int32_t knotCount = 0;
  ASSERT_EQ(freeSplineKnotsByLegs(four.data(), 4, knots.data(), knotCount, 0), 1);
  EXPECT_EQ(knotCount, 8);
  EXPECT_EQ(knots, (Vec{0, 0, 0, 0, 12, 12, 12, 12}));
  ASSERT_EQ(freeSplineKnotsByLegs(four.data(), 4, knots.data(), knotCount, 1), 1);
  EXPECT_EQ(knots, (Vec{0, 0, 0, 0, 6, 6, 6, 6}));

  // Six points with legs 1, 2, 3, 4, 5 along x: knot j adds legs j-3, j-2 and j-1.
  const Vec six = polygon({{0, 0}, {1, 0}, {3, 0}, {6, 0}, {10, 0}, {15, 0}});
  FreeFormPolygon record;
  record.points = six;
  ASSERT_EQ(freeSplineKnotsByLegs(record, 0), 1);
  EXPECT_EQ(record.knots, (Vec{0, 0, 0, 0, 6, 15, 27, 27, 27, 27}));

  EXPECT_EQ(freeSplineKnotsByLegs(four.data(), 4, nullptr, knotCount, 0), 0);
}

// --- flatness test --------------------------------------------------------------------------------------

TEST(FreeSplineFlatness, ChordDeviationMeasuresTheMiddlePointFromTheChord) {
  const struct {
    const char* name;
    Vec p0, p1, p2;
    double tol;
    int flat;
    double deviation;
  } cases[] = {
      {"within the tolerance", {0, 0, 0}, {1, 0.05, 0}, {2, 0, 0}, 0.1, 1, 0.05},
      {"beyond the tolerance", {0, 0, 0}, {1, 0.2, 0}, {2, 0, 0}, 0.1, 0, 0.2},
      {"on the tolerance", {0, 0, 0}, {1, 0.25, 0}, {2, 0, 0}, 0.25, 1, 0.25},
      {"measured in space", {0, 0, 0}, {1, 0, 0.3}, {2, 0, 0}, 0.5, 1, 0.3},
      {"off-centre middle point", {0, 0, 0}, {3, 1, 0}, {4, 0, 0}, 2.0, 1, 1.0},
      {"collinear", {0, 0, 0}, {1, 1, 1}, {3, 3, 3}, 1e-9, 1, 0.0},
      {"the second leg turns back", {0, 0, 0}, {2, 0.001, 0}, {1, 0, 0}, 10.0, 0, 0.0},
  };
  for (const auto& c : cases) {
    double deviation = -1.0;
    EXPECT_EQ(chordDeviation3(c.p0.data(), c.p1.data(), c.p2.data(), c.tol, deviation), c.flat) << c.name;
    EXPECT_NEAR(deviation, c.deviation, 1e-12) << c.name;
  }
}

// --- linearisation --------------------------------------------------------------------------------------

TEST(FreeSplineLinearize, AStraightCubicGivesOnePointPerSpanPlusTheStart) {
  // Collinear control points on y = 2x + 1, unevenly spaced.
  const Vec poly = polygon({{0, 1}, {0.5, 2}, {2, 5}, {3, 7}, {5, 11}, {6, 13}, {8, 17}});
  FreeSplineRecord s = cubicOver(poly);
  Polyline out;
  ASSERT_EQ(freeSplineLinearize(s, 0.001, out.points, out.count), 1);
  ASSERT_EQ(out.count, 1 + (7 - 3));  // spans of a clamped cubic: count - degree
  for (std::int32_t k = 0; k < out.count; ++k) {
    EXPECT_NEAR(out.at(k)[1], 2.0 * out.at(k)[0] + 1.0, 1e-12) << k;
    // Each point is the curve at a knot (the start and the span ends).
    const Vec p = curvePoint(s, s.knots[3 + k]);
    EXPECT_NEAR(out.at(k)[0], p[0], 1e-12) << k;
  }
  // A clamped curve starts and ends on its end control points.
  EXPECT_NEAR(out.at(0)[0], 0.0, 1e-7);
  EXPECT_NEAR(out.at(out.count - 1)[0], 8.0, 1e-7);
}

// The parameter at which the curve's x reaches x (x grows with the parameter on these curves).
double paramAtX(const FreeSplineRecord& s, double x) {
  double lo = s.knots[3], hi = s.knots[s.count];
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (curvePoint(s, mid)[0] < x ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

double distanceToSegment(const double* a, const double* b, const Vec& p) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  double u = ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / (dx * dx + dy * dy);
  u = std::fmax(0.0, std::fmin(1.0, u));
  return std::hypot(p[0] - a[0] - u * dx, p[1] - a[1] - u * dy);
}

TEST(FreeSplineLinearize, ChordsOfAConvexCubicKeepTheTolerance) {
  // A concave control polygon (slopes 3, 1, 0.5, -1.5, -3): the curve has no inflection.
  const Vec poly = polygon({{0, 0}, {1, 3}, {2, 4}, {3, 4.5}, {4, 3}, {5, 0}});
  FreeSplineRecord s = cubicOver(poly);
  for (double tol : {0.05, 0.01, 0.001}) {
    Polyline out;
    ASSERT_EQ(freeSplineLinearize(s, tol, out.points, out.count), 1) << tol;
    ASSERT_GE(out.count, 4) << tol;
    for (std::int32_t k = 1; k < out.count; ++k) {
      const double* a = out.at(k - 1);
      const double* b = out.at(k);
      ASSERT_LT(a[0], b[0]) << tol << " " << k;
      // The rule: the curve at the chord's middle parameter lies within tol of the chord.
      const double tm = 0.5 * (paramAtX(s, a[0]) + paramAtX(s, b[0]));
      EXPECT_LE(distanceToSegment(a, b, curvePoint(s, tm)), tol + 1e-9) << tol << " " << k;
    }
    // Dense evaluation: the whole curve lies within twice the tolerance of the polyline.
    std::int32_t seg = 1;
    const double t0 = s.knots[3], t1 = s.knots[s.count];
    for (int i = 0; i <= 4000; ++i) {
      const Vec p = curvePoint(s, t0 + (t1 - t0) * i / 4000.0);
      while (seg < out.count - 1 && out.at(seg)[0] < p[0]) ++seg;
      EXPECT_LE(distanceToSegment(out.at(seg - 1), out.at(seg), p), 2.0 * tol) << tol << " " << i;
    }
  }
}

TEST(FreeSplineLinearize, TheRangeFormCoversTheSpansOfItsControlPoints) {
  const Vec poly = polygon({{0, 0}, {1, 2}, {2, 3}, {3, 2.5}, {4, 4}, {5, 3}, {6, 1}, {7, 0}});
  FreeSplineRecord s = cubicOver(poly);
  for (auto [i0, i1] : {std::pair{0, 2}, std::pair{1, 3}, std::pair{2, 6}, std::pair{3, 8}}) {
    Polyline out;
    ASSERT_EQ(freeSplineLinearizeRange(s, 0.001, i0, i1, out.points, out.count), 1) << i0 << " " << i1;
    const Vec first = curvePoint(s, s.knots[i0 + 3]), last = curvePoint(s, s.knots[i1 + 3]);
    EXPECT_EQ(out.at(0)[0], first[0]) << i0 << " " << i1;
    EXPECT_EQ(out.at(0)[1], first[1]) << i0 << " " << i1;
    EXPECT_EQ(out.at(out.count - 1)[0], last[0]) << i0 << " " << i1;
    EXPECT_EQ(out.at(out.count - 1)[1], last[1]) << i0 << " " << i1;
  }
  // All control points: the whole curve, point for point.
  Polyline whole, all;
  ASSERT_EQ(freeSplineLinearize(s, 0.001, whole.points, whole.count), 1);
  ASSERT_EQ(freeSplineLinearizeRange(s, 0.001, 0, s.count, all.points, all.count), 1);
  ASSERT_EQ(all.count, whole.count);
  EXPECT_EQ(Vec(all.at(0), all.at(all.count)), Vec(whole.at(0), whole.at(whole.count)));
}

TEST(FreeSplineLinearize, BadArgumentsGiveMinusOne) {
  const Vec poly = polygon({{0, 0}, {1, 2}, {2, 3}, {3, 2.5}, {4, 4}});
  const struct {
    const char* name;
    double tol;
    std::int32_t order, count, i0, i1;
  } cases[] = {
      {"tolerance below 1e-6", 9e-7, 4, 5, 0, 5},
      {"tolerance NaN", std::numeric_limits<double>::quiet_NaN(), 4, 5, 0, 5},
      {"one control point", 0.01, 4, 1, 0, 1},
      {"order 1", 0.01, 1, 5, 0, 5},
      {"range start below 0", 0.01, 4, 5, -1, 3},
      {"range end past the count", 0.01, 4, 5, 0, 6},
      {"range start past the count", 0.01, 4, 5, 6, 6},
  };
  for (const auto& c : cases) {
    FreeSplineRecord s = cubicOver(poly);
    s.order = c.order;
    s.count = c.count;
    const bool rangeOnly = c.i0 != 0 || c.i1 != 5;
    Polyline out;
    out.points = std::make_unique<double[]>(3);
    if (!rangeOnly) {
      EXPECT_EQ(freeSplineLinearize(s, c.tol, out.points, out.count), -1) << c.name;
      EXPECT_EQ(out.points, nullptr) << c.name;
      EXPECT_EQ(out.count, 0) << c.name;
    }
    EXPECT_EQ(freeSplineLinearizeRange(s, c.tol, c.i0, c.i1, out.points, out.count), -1) << c.name;
    EXPECT_EQ(out.count, 0) << c.name;
  }
  FreeSplineRecord empty;
  Polyline out;
  EXPECT_EQ(freeSplineLinearize(empty, 0.01, out.points, out.count), -1);
}

// Regression: a piece whose evaluation failed stayed on the stack for the next pass, and a failure that
// repeats kept the loop running forever. The call now ends with -1 and the points written so far.
TEST(FreeSplineLinearize, AFailingEvaluationEndsTheLinearisation) {
  const Vec poly = polygon({{0, 0}, {1, 2}, {2, 3}, {3, 2.5}, {4, 4}, {5, 3}, {6, 1}, {7, 0}});
  FreeSplineRecord s = cubicOver(poly);
  // Zero weights on the last four control points: the rational curve's denominator vanishes on the
  // last span, while the first spans evaluate.
  s.rational = 1;
  s.weights.reset(new double[8]{1, 1, 1, 1, 0, 0, 0, 0});
  Polyline out;
  EXPECT_EQ(freeSplineLinearize(s, 0.01, out.points, out.count), -1);
  ASSERT_GE(out.count, 2);
  for (std::int32_t k = 1; k < out.count; ++k) EXPECT_LT(out.at(k - 1)[0], out.at(k)[0]) << k;

  Polyline range;
  EXPECT_EQ(freeSplineLinearizeRange(s, 0.01, 2, 8, range.points, range.count), -1);
  // The first span of the range already fails: nothing is accepted.
  s.weights.reset(new double[8]{0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(freeSplineLinearizeRange(s, 0.01, 0, 8, range.points, range.count), -1);
  EXPECT_EQ(range.count, 0);
}

TEST(FreeSplineLinearize, AFailedGrowthKeepsThePointsWritten) {
  // One bent span at a fine tolerance needs far more than the first 20 points per control point.
  const Vec poly = polygon({{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}});
  FreeSplineRecord s = cubicOver(poly);
  Polyline reference;
  ASSERT_EQ(freeSplineLinearize(s, 1e-6, reference.points, reference.count), 1);
  {
    test::RefusedAllocation refuse(1);  // the first growth
    Polyline out;
    EXPECT_EQ(freeSplineLinearize(s, 1e-6, out.points, out.count), -1);
    ASSERT_EQ(out.count, 80);
    EXPECT_EQ(Vec(out.at(0), out.at(80)), Vec(reference.at(0), reference.at(80)));
  }
  {
    test::FailingAllocations failing;
    Polyline out;
    EXPECT_EQ(freeSplineLinearizeRange(s, 0.1, 0, 4, out.points, out.count), -1);
    EXPECT_EQ(out.count, 0);
  }
}

}  // namespace
}  // namespace kx
