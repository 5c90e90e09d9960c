#include "macro/link_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "macro/path_emitter.h"
#include "tests/alloc_failure.h"
#include "tests/macro/emit_test_support.h"

namespace kx {
namespace {

using test::V3;

// The Bezier cubic by de Casteljau, independent of the power form under test.
V3 bezierAt(const V3& p0, const V3& p1, const V3& p2, const V3& p3, double t) {
  auto lerp = [](const V3& a, const V3& b, double s) {
    return V3{a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), a[2] + s * (b[2] - a[2])};
  };
  const V3 a = lerp(p0, p1, t), b = lerp(p1, p2, t), c = lerp(p2, p3, t);
  const V3 d = lerp(a, b, t), e = lerp(b, c, t);
  return lerp(d, e, t);
}

double pointSegmentDistance(const V3& p, const V3& a, const V3& b) {
  const V3 ab = test::minus(b, a), ap = test::minus(p, a);
  const double l2 = test::dot(ab, ab);
  const double t = l2 > 0.0 ? std::clamp(test::dot(ap, ab) / l2, 0.0, 1.0) : 0.0;
  return test::dist(p, V3{a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]});
}

// Messages captured, the link step length 0 (no limits) unless a test sets it.
class LinkCurveTest : public test::EmitTest {
 protected:
  void SetUp() override {
    test::EmitTest::SetUp();
    messageSetLevel(nullptr, 3 | kMessageVerbose);
    linkCurveSetStepLength(0.0);
  }
  void TearDown() override {
    linkCurveSetStepLength(0.0);
    test::EmitTest::TearDown();
  }
  static std::vector<V3> profilePoints(const Profile& p) {
    std::vector<V3> out;
    for (int i = 0; i < p.count; ++i) out.push_back({p.points[i][0], p.points[i][1], p.z ? p.z[i] : 0.0});
    return out;
  }
  bool saidStackOverflow() const {
    for (const std::string& m : messages())
      if (m.find("Stack Overflow") != std::string::npos) return true;
    return false;
  }
};

// Passes 10 apart, leaving along +x and coming back along -x: the cubic that approximates the half circle
// of radius 5; the polyline follows it within the chord tolerance and has its length.
TEST_F(LinkCurveTest, ParallelPassesGiveTheHalfCircleCubic) {
  const V3 a{0.0, 0.0, 0.0}, aPrev{-1.0, 0.0, 0.0}, b{0.0, 10.0, 0.0}, bNext{-1.0, 10.0, 0.0};
  ProfilePtr profile(linkCurveBuild(a.data(), aPrev.data(), b.data(), bNext.data(), 0));
  ASSERT_NE(profile, nullptr);
  const std::vector<V3> poly = profilePoints(*profile);
  ASSERT_GE(poly.size(), 3u);
  EXPECT_LT(test::dist(poly.front(), a), 1e-12);
  EXPECT_LT(test::dist(poly.back(), b), 1e-12);
  // Control points 4 r / 3 out along the passes' direction of travel.
  const double k = 20.0 / 3.0;
  const V3 p1{k, 0.0, 0.0}, p2{k, 10.0, 0.0};
  double cubicLength = 0.0;
  V3 prev = a;
  for (int s = 1; s <= 20000; ++s) {
    const V3 c = bezierAt(a, p1, p2, b, s / 20000.0);
    cubicLength += test::dist(prev, c);
    prev = c;
    double nearest = 1e300;
    for (std::size_t i = 1; i < poly.size(); ++i)
      nearest = std::min(nearest, pointSegmentDistance(c, poly[i - 1], poly[i]));
    ASSERT_LE(nearest, 0.01 + 1e-9) << "at " << s;
  }
  double length = 0.0;
  for (std::size_t i = 1; i < poly.size(); ++i) length += test::dist(poly[i - 1], poly[i]);
  EXPECT_NEAR(length, cubicLength, 0.01 * cubicLength);
  EXPECT_NEAR(cubicLength, 5.0 * 3.14159265358979323846, 0.02 * 5.0 * 3.14159265358979323846);
  EXPECT_LT(length, 20.0);
  // The middle of the curve lies r beyond the pass ends, as the half circle's does.
  double farthest = 0.0;
  for (const V3& p : poly) farthest = std::max(farthest, p[0]);
  EXPECT_NEAR(farthest, 5.0, 0.01);
}

// Inner control points k from the ends: 4 r / 3 for antiparallel passes and for passes in the same
// direction (the arrival side is turned round), 8 r / (3 sqrt 2) for square ones.
TEST_F(LinkCurveTest, ControlPointDistances) {
  const double r = 5.0;
  const struct {
    const char* name;
    V3 bNext;
    double k;
  } cases[] = {{"antiparallel", {-1.0, 10.0, 0.0}, 4.0 * r / 3.0},
               {"same_direction", {1.0, 10.0, 0.0}, 4.0 * r / 3.0},
               {"square", {0.0, 11.0, 0.0}, 8.0 * r / (3.0 * std::sqrt(2.0))}};
  const V3 a{0.0, 0.0, 0.0}, aPrev{-1.0, 0.0, 0.0}, b{0.0, 10.0, 0.0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PolySplinePtr s(linkCubicBezier(a.data(), aPrev.data(), b.data(), c.bNext.data(), r));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->segmentCount, 1);
    EXPECT_EQ(s->parameters[1], 1.0);
    const PolySplineSegment& seg = s->segments[0];
    // The power form's derivative at the ends is 3 (P1 - P0) and 3 (P3 - P2).
    double d0[3], d1[3];
    polySplineSegmentEval(seg, 0.0, d0);
    const V3 p0{d0[0], d0[1], d0[2]};
    EXPECT_LT(test::dist(p0, a), 1e-12);
    const V3 leave{seg.x[1] / 3.0, seg.y[1] / 3.0, seg.z[1] / 3.0};
    EXPECT_NEAR(test::norm(leave), c.k, 1e-12);
    EXPECT_NEAR(leave[0], c.k, 1e-12) << "leaves along the first pass";
    polySplineSegmentEval(seg, 1.0, d1);
    EXPECT_LT(test::dist(V3{d1[0], d1[1], d1[2]}, b), 1e-12);
    const V3 arrive{(seg.x[1] + 2.0 * seg.x[2] + 3.0 * seg.x[3]) / 3.0,
                    (seg.y[1] + 2.0 * seg.y[2] + 3.0 * seg.y[3]) / 3.0, 0.0};
    EXPECT_NEAR(test::norm(arrive), c.k, 1e-12);
  }
  EXPECT_EQ(linkCubicBezier(a.data(), a.data(), b.data(), cases[0].bNext.data(), r), nullptr) << "no leaving direction";
}

// The step length limits: a chord below 0.01 L and a curve above 6 L are refused; L = 0 limits nothing.
TEST_F(LinkCurveTest, StepLengthLimits) {
  const V3 a{0.0, 0.0, 0.0}, aPrev{-1.0, 0.0, 0.0};
  const V3 nearB{0.0, 0.005, 0.0}, nearBNext{-1.0, 0.005, 0.0};
  const V3 b{0.0, 10.0, 0.0}, bNext{-1.0, 10.0, 0.0};
  const struct {
    double stepLength;
    const V3 *to, *toNext;
    bool built;
  } cases[] = {{1.0, &nearB, &nearBNext, false}, {0.0, &nearB, &nearBNext, true}, {0.4, &nearB, &nearBNext, true},
               {2.0, &b, &bNext, false},         {3.0, &b, &bNext, true},         {0.0, &b, &bNext, true}};
  for (const auto& c : cases) {
    linkCurveSetStepLength(c.stepLength);
    ProfilePtr p(linkCurveBuild(a.data(), aPrev.data(), c.to->data(), c.toNext->data(), 0));
    EXPECT_EQ(p != nullptr, c.built) << "L " << c.stepLength << " chord " << test::dist(a, *c.to);
  }
}

// With the dip the curve's middle point is lowered by the half chord, the ends not at all, in a V.
TEST_F(LinkCurveTest, DipLowersTheMiddleInAV) {
  const V3 a{0.0, 0.0, 2.0}, aPrev{-1.0, 0.0, 2.0}, b{0.0, 10.0, 2.0}, bNext{-1.0, 10.0, 2.0};
  ProfilePtr flat(linkCurveBuild(a.data(), aPrev.data(), b.data(), bNext.data(), 0));
  ProfilePtr dipped(linkCurveBuild(a.data(), aPrev.data(), b.data(), bNext.data(), 1));
  ASSERT_NE(flat, nullptr);
  ASSERT_NE(dipped, nullptr);
  ASSERT_EQ(flat->count, dipped->count);
  const int n = dipped->count, h = (n - 1) / 2;
  ASSERT_GT(h, 0);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(flat->z[i], 2.0);
    EXPECT_EQ(dipped->points[i], flat->points[i]);
    const double depth = flat->z[i] - dipped->z[i];
    const double expected = 5.0 * (i <= h ? i : n - 1 - i) / h;
    EXPECT_NEAR(depth, expected, 1e-12) << i;
  }
  EXPECT_EQ(dipped->z[0], 2.0);
  EXPECT_EQ(dipped->z[n - 1], 2.0);
  EXPECT_NEAR(dipped->z[h], 2.0 - 5.0, 1e-12);
}

TEST_F(LinkCurveTest, FlatnessTable) {
  const struct {
    const char* name;
    V3 a, m, b;
    double tol;
    int flat;
  } cases[] = {{"turns_back", {0, 0, 0}, {1, 0, 0}, {0.5, 0, 0}, 10.0, 0},
               {"collinear", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, 0.0, 1},
               {"distance_equals_tol", {0, 0, 0}, {1, 0.5, 0}, {2, 0, 0}, 0.5, 1},
               {"distance_above_tol", {0, 0, 0}, {1, 0.5001, 0}, {2, 0, 0}, 0.5, 0},
               {"far_in_z", {0, 0, 0}, {1, 0, 3}, {2, 0, 0}, 0.5, 0}};
  for (const auto& c : cases) {
    double d = -1.0;
    EXPECT_EQ(curveFlatnessTest(c.a.data(), c.m.data(), c.b.data(), c.tol, &d), c.flat) << c.name;
  }
  double d = -1.0;
  curveFlatnessTest(cases[2].a.data(), cases[2].m.data(), cases[2].b.data(), 0.5, &d);
  EXPECT_NEAR(d, 0.5, 1e-15) << "the distance of m from the chord";
}

// A half circle of radius 1e6 cannot be flattened to 0.01 in ten halvings: every piece at that depth is
// taken with the warning, and the curve still runs in order from end to end on the cubic.
TEST_F(LinkCurveTest, TooDeepIsAcceptedWithTheWarning) {
  const double r = 1e6;
  const V3 a{0, 0, 0}, aPrev{-1, 0, 0}, b{0, 2 * r, 0}, bNext{-1, 2 * r, 0};
  PolySplinePtr s(linkCubicBezier(a.data(), aPrev.data(), b.data(), bNext.data(), r));
  ASSERT_NE(s, nullptr);
  std::unique_ptr<double[]> pts;
  int n = 0;
  ASSERT_EQ(curve3DApprox(s.get(), 0.01, &pts, &n), 0);
  EXPECT_TRUE(saidStackOverflow());
  ASSERT_GT(n, 1024) << "at least every piece of the tenth halving";
  // y rises monotonically along this cubic: each point's parameter follows from its y, and its x must
  // be the cubic's there.
  const V3 k1{4.0 * r / 3.0, 0, 0}, k2{4.0 * r / 3.0, 2 * r, 0};
  for (int i = 0; i < n; ++i) {
    const V3 p{pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]};
    if (i > 0) {
      ASSERT_GE(p[1], pts[3 * (i - 1) + 1]) << "in order at " << i;
    }
    double lo = 0.0, hi = 1.0;
    for (int it = 0; it < 80; ++it) {
      const double mid = 0.5 * (lo + hi);
      (bezierAt(a, k1, k2, b, mid)[1] < p[1] ? lo : hi) = mid;
    }
    ASSERT_LT(test::dist(p, bezierAt(a, k1, k2, b, lo)), 1e-6 * r) << i;
  }
  EXPECT_EQ(pts[0], 0.0);
  EXPECT_EQ(pts[3 * (n - 1) + 1], 2 * r);
}

TEST_F(LinkCurveTest, NoMemoryIsReported) {
  const V3 a{0, 0, 0}, aPrev{-1, 0, 0}, b{0, 10, 0}, bNext{-1, 10, 0};
  PolySplinePtr s(linkCubicBezier(a.data(), aPrev.data(), b.data(), bNext.data(), 5.0));
  ASSERT_NE(s, nullptr);
  std::unique_ptr<double[]> pts;
  int n = -1;
  {
    test::FailingAllocations fail;
    EXPECT_EQ(curve3DApprox(s.get(), 0.01, &pts, &n), -1);
  }
  EXPECT_EQ(n, 0);
  bool said = false;
  for (const std::string& m : messages()) said = said || m.rfind("2,", 0) == 0;
  EXPECT_TRUE(said);
}

TEST_F(LinkCurveTest, PolylineLengthWithin) {
  const double pts[] = {0, 0, 0, 3, 4, 0, 3, 4, 12};
  double len = 0.0;
  EXPECT_EQ(polylineLengthWithin(pts, 3, 17.0, &len), 0);
  EXPECT_EQ(len, 17.0);
  EXPECT_EQ(polylineLengthWithin(pts, 3, 16.9, &len), -1);
  EXPECT_EQ(polylineLengthWithin(pts, 1, 0.0, &len), 0);
}

}  // namespace
}  // namespace kx
