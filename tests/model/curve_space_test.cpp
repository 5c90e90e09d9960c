#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "model/geo_object.h"

namespace kx {
namespace {

// A quarter circle of radius R in three spans of 30 degrees: C(s) = R (cos a s, sin a s, 0).
// result codes of evaluate and spanBox can be forced to test how failures pass through.
class ArcCurve : public kx_C_D3 {
 public:
  static constexpr double R = 2.0;
  static constexpr double a = kPi / 6;
  ArcCurve() { spanCount = 3; }

  int evaluate(EvalRequest& request) override {
    ++calls;
    if (evaluateResult < 0) return evaluateResult;
    request.clearResults();
    const double s = request.parameters()[0];
    const double c = std::cos(a * s), n = std::sin(a * s);
    const double v[4][3] = {{R * c, R * n, 0},
                            {-R * a * n, R * a * c, 0},
                            {-R * a * a * c, -R * a * a * n, 0},
                            {R * a * a * a * n, -R * a * a * a * c, 0}};
    for (int k = 0; k < 4; ++k) vec3Copy(request.result(k + 1, 3), v[k]);
    if (evaluateResult > 0) request.statusBlock().flagged |= 0x000C;
    return evaluateResult;
  }
  // The arc piece of a span lies in the first quadrant, monotone in x and y: its end points
  // span its box.
  int spanBox(int span, BoxRef box) override {
    if (boxResult != 0) return boxResult;
    const double x0 = R * std::cos(a * (span + 1)), x1 = R * std::cos(a * span);
    const double y0 = R * std::sin(a * span), y1 = R * std::sin(a * (span + 1));
    const double lo[3] = {x0, y0, 0}, hi[3] = {x1, y1, 0};
    vec3Copy(box.min, lo);
    vec3Copy(box.max, hi);
    return 0;
  }

  int evaluateResult = 0;
  int boxResult = 0;
  int calls = 0;
};

// A point at 1.5 times the radius in the direction of curve parameter s, lifted by 0.5: its
// foot is C(s). (At twice the radius the first-order step would overshoot by exactly the error
// and oscillate about the foot.)
void pointOutside(double s, double* q) {
  q[0] = 1.5 * ArcCurve::R * std::cos(ArcCurve::a * s);
  q[1] = 1.5 * ArcCurve::R * std::sin(ArcCurve::a * s);
  q[2] = 0.5;
}
constexpr double kFootDistSq = 0.25 * ArcCurve::R * ArcCurve::R + 0.25;

TEST(CurveInSpace, ClosestPointFindsTheFootInItsSpan) {
  ArcCurve curve;
  for (double s : {0.3, 1.5, 2.5, 2.93}) {
    double q[3];
    pointOutside(s, q);
    CurveClosestPoint c;
    ASSERT_EQ(curve.closestPoint(nullptr, q, &c), 0) << s;
    // The search stops once its step is below 1e-6 in space.
    EXPECT_NEAR(c.parameter, s, 1e-5) << s;
    EXPECT_NEAR(c.distSq, kFootDistSq, 1e-10) << s;
    // The derivative at the foot is perpendicular to the way to the query point.
    double d[3];
    vec3Sub(q, c.point, d);
    EXPECT_NEAR(vec3Dot(d, c.derivative), 0, 1e-6 * vec3Length(c.derivative)) << s;
    EXPECT_NEAR(vec3Length(c.derivative), ArcCurve::R * ArcCurve::a, 1e-12) << s;
  }
}

TEST(CurveInSpace, ClosestPointBoundsAndEnds) {
  ArcCurve curve;
  double q[3];
  pointOutside(2.5, q);
  double box[6];
  ASSERT_EQ(curve.spanBox(2, BoxRef{box, box + 3}), 0);
  double boxDistSq = 0;
  for (int k = 0; k < 3; ++k) {
    const double e = q[k] < box[k] ? box[k] - q[k] : (q[k] > box[3 + k] ? q[k] - box[3 + k] : 0);
    boxDistSq += e * e;
  }
  struct BoundCase {
    std::string name;
    double bound;
    int expected;
  } cases[] = {
      {"bound above the distance", kFootDistSq + 0.05, 0},
      // The foot is within the box distance but beyond the bound: the span is searched, the
      // foot refused.
      {"bound between box and foot", 0.5 * (boxDistSq + kFootDistSq), 1},
      {"bound below the box distance", 0.5 * boxDistSq, 1},
  };
  for (const BoundCase& c : cases) {
    curve.calls = 0;
    CurveClosestPoint r;
    EXPECT_EQ(curve.closestPoint(&c.bound, q, &r), c.expected) << c.name;
    if (c.expected == 0) {
      EXPECT_NEAR(r.parameter, 2.5, 1e-5) << c.name;
    }
  }
  // Below the box distance of span 2 the span is skipped without evaluation; spans 0 and 1 are
  // farther still, so nothing is evaluated at all.
  curve.calls = 0;
  CurveClosestPoint r;
  const double skip = 0.5 * boxDistSq;
  EXPECT_EQ(curve.closestPoint(&skip, q, &r), 1);
  EXPECT_EQ(curve.calls, 0);

  // Beyond the end the nearest point is the end point: no interior foot.
  const double beyond[3] = {-1.0, 5.0, 0.0};
  EXPECT_EQ(curve.closestPoint(nullptr, beyond, &r), 1);
  double at[3];
  CurveClosestPoint span;
  EvalRequest request;
  EXPECT_EQ(curve.spanClosestPoint(request, nullptr, 2, nullptr, beyond, &span), 2);
  EXPECT_EQ(span.parameter, 3.0);
  pointOutside(0.0, at);
  at[1] = -3.0;  // below the start
  EXPECT_EQ(curve.spanClosestPoint(request, nullptr, 0, nullptr, at, &span), 1);
  EXPECT_EQ(span.parameter, 0.0);
}

TEST(CurveInSpace, FailuresPassThrough) {
  double q[3];
  pointOutside(1.5, q);
  const double bound = 100;
  struct FailCase {
    std::string name;
    int evaluateResult, boxResult;
    const double* bound;
    int expected;
  } cases[] = {
      {"failed evaluation", -2, 0, nullptr, -2},
      {"degenerate derivative", 1, 0, nullptr, -1},
      {"failed span box", 0, -2, &bound, -2},
      {"box not needed without a bound", 0, -2, nullptr, 0},
  };
  for (const FailCase& c : cases) {
    ArcCurve curve;
    curve.evaluateResult = c.evaluateResult;
    curve.boxResult = c.boxResult;
    CurveClosestPoint r;
    EXPECT_EQ(curve.closestPoint(c.bound, q, &r), c.expected) << c.name;
  }
  ArcCurve failing;
  failing.evaluateResult = -2;
  double p[3];
  CurveFrame f;
  EXPECT_EQ(failing.curvatureFrame(nullptr, 0, 1.0, p, &f), -1);
}

// From the centre every curve point is a foot point: Newton stops where it starts, so the start
// value shows; one outside [0, 1] starts at the middle.
TEST(CurveInSpace, NewtonStartValue) {
  ArcCurve curve;
  const double centre[3] = {0, 0, 0};
  struct StartCase {
    std::string name;
    const double* start;
    double expected;
  };
  const double inside = 0.2, above = 5.0, below = -1.0, one = 1.0;
  const StartCase cases[] = {{"given", &inside, 1.2},
                             {"above the span", &above, 1.5},
                             {"below the span", &below, 1.5},
                             {"none", nullptr, 1.5},
                             {"at the end", &one, 2.0}};
  for (const StartCase& c : cases) {
    EvalRequest r;
    CurveClosestPoint out;
    EXPECT_EQ(curve.newtonOnSpan(r, nullptr, 1, c.start, centre, &out), 0) << c.name;
    EXPECT_DOUBLE_EQ(out.parameter, c.expected) << c.name;
    EXPECT_NEAR(out.distSq, ArcCurve::R * ArcCurve::R, 1e-12) << c.name;
  }
  // Converged beyond the bound.
  EvalRequest r;
  CurveClosestPoint out;
  const double tight = 1.0;
  EXPECT_EQ(curve.newtonOnSpan(r, &tight, 1, nullptr, centre, &out), 2);
}

TEST(CurveInSpace, CurvatureFrameOfTheArc) {
  ArcCurve curve;
  double p[3];
  CurveFrame f;
  EvalRequest shared;
  ASSERT_EQ(curve.curvatureFrame(&shared, 0, 1.7, p, &f), 0);
  EXPECT_NEAR(f.curvature, 1 / ArcCurve::R, 1e-12);
  EXPECT_NEAR(f.torsion, 0, 1e-12);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.normal[k], -p[k] / ArcCurve::R, 1e-12);
  EXPECT_NEAR(f.binormal[2], 1, 1e-12);  // counter-clockwise about +z
}

}  // namespace
}  // namespace kx
