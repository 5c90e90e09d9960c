#include "model/surface_segment_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "geom/vec3.h"
#include "tests/model/analytic_surfaces.h"

namespace kx {
namespace {

using test::AnalyticSurface;

int evalCurve(kx_CD3_sos& c, EvalRequest& r, std::uint32_t flags, double t) {
  r.setParameters(&t, 1);
  r.setFlags(flags);
  r.setMode(0);
  return c.evaluate(r);
}

struct ChainCase {
  std::string name;
  std::function<AnalyticSurface*()> make;
  double start[2], end[2];
};

// C', C'' and C''' of the segment curve against central differences of the next lower
// derivative of the curve itself: the chain rule, mixed terms included.
TEST(SurfaceSegmentCurve, ChainRuleAgainstCentralDifferences) {
  const ChainCase cases[] = {
      {"cylinder helix", [] { return test::makeCylinder(2.0, 0.7, 1.5); }, {0.3, 0.2}, {2.9, 1.1}},
      {"cylinder circumference", [] { return test::makeCylinder(2.0, 0.7, 1.5); }, {0.5, 0.5}, {3.5, 0.5}},
      {"saddle diagonal", [] { return test::makeSaddle(); }, {0.1, 0.9}, {0.8, 0.2}},
      {"saddle backwards", [] { return test::makeSaddle(); }, {1.0, 0.7}, {0.2, 0.3}},
  };
  const double h = 1e-5;
  for (const ChainCase& c : cases) {
    kx_CD3_sos curve(c.make(), c.start, c.end);
    for (double t : {0.0, 0.37, 0.81}) {
      EvalRequest at, lo, hi;
      ASSERT_EQ(evalCurve(curve, at, 0x07FE, t), 0) << c.name;
      ASSERT_EQ(evalCurve(curve, lo, 0x07FE, t - h), 0) << c.name;
      ASSERT_EQ(evalCurve(curve, hi, 0x07FE, t + h), 0) << c.name;
      for (int order = 1; order <= 3; ++order) {
        for (int k = 0; k < 3; ++k) {
          const double fd = (hi.result(order, 3)[k] - lo.result(order, 3)[k]) / (2 * h);
          EXPECT_NEAR(at.result(order + 1, 3)[k], fd, 1e-6 * (1 + std::fabs(fd)))
              << c.name << " t " << t << " order " << order << " [" << k << "]";
        }
      }
    }
  }
}

// The Frenet frame of a helix on the cylinder and of a circle around it, against closed forms.
TEST(SurfaceSegmentCurve, CurvatureFrameOfHelixAndCircle) {
  const double r = 2.0, k = 0.7, h = 1.5;
  struct FrameCase {
    std::string name;
    double start[2], end[2];
  };
  const FrameCase cases[] = {{"circle", {0.5, 0.5}, {3.5, 0.5}}, {"helix", {0.3, 0.2}, {2.9, 1.1}}};
  for (const FrameCase& c : cases) {
    kx_CD3_sos curve(test::makeCylinder(r, k, h), c.start, c.end);
    const double w = k * (c.end[0] - c.start[0]);  // angular speed
    const double lift = h * (c.end[1] - c.start[1]);
    const double kappa = r * w * w / (r * r * w * w + lift * lift);
    const double tau = lift * w / (r * r * w * w + lift * lift);
    const double t = 0.4;
    double p[3];
    CurveFrame f;
    EXPECT_EQ(curve.curvatureFrame(nullptr, 0, t, p, &f), 0) << c.name;
    EXPECT_NEAR(f.curvature, kappa, 1e-12) << c.name;
    EXPECT_NEAR(f.torsion, tau, 1e-12) << c.name;
    EXPECT_NEAR(f.speed, std::hypot(r * w, lift), 1e-12) << c.name;
    // The principal normal of a helix points straight at the axis.
    const double toAxis[3] = {-p[0] / r, -p[1] / r, 0};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(f.normal[i], toAxis[i], 1e-12) << c.name;
    EXPECT_NEAR(vec3Dot(f.tangent, f.normal), 0, 1e-12) << c.name;
    EXPECT_NEAR(vec3Length(f.binormal), 1, 1e-12) << c.name;
    if (lift == 0) {
      EXPECT_NEAR(std::fabs(f.binormal[2]), 1, 1e-12);  // along the axis
      EXPECT_NEAR(f.curvature, 1 / r, 1e-12);
    }
  }
}

TEST(SurfaceSegmentCurve, CollapsedSegmentAndMissingSurface) {
  const double a[2] = {1.0, 0.5};
  kx_CD3_sos curve(test::makeCylinder(1.0, 1.0, 1.0), a, a);
  EvalRequest r;
  EXPECT_EQ(evalCurve(curve, r, 0x000E, 0.5), 2);  // the surface's 0 plus 2
  EXPECT_EQ(r.statusBlock().flagged & 0x000Cu, 0x000Cu);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.result(2, 3)[i], 0.0);
  EXPECT_NEAR(r.result(1, 3)[0], std::cos(1.0), 1e-15);
  // The normal too is undefined there.
  EXPECT_EQ(evalCurve(curve, r, 0x0003, 0.5), 2);
  EXPECT_TRUE(r.isDegenerate(kEvalNormal));
  EXPECT_EQ(r.statusBlock().general & 0x10u, 0x10u);
  double p[3];
  CurveFrame f;
  EXPECT_EQ(curve.curvatureFrame(nullptr, 0, 0.5, p, &f), 0x007C);
  EXPECT_EQ(f.speed, 0.0);
  EXPECT_EQ(f.torsion, 0.0);
  // No spans: the curve search answers "nothing" at once.
  CurveClosestPoint c;
  const double q[3] = {5, 5, 5};
  EXPECT_EQ(curve.closestPoint(nullptr, q, &c), 1);
  EXPECT_EQ(curve.getSpanCount(), 0);

  kx_CD3_sos empty;
  EXPECT_EQ(evalCurve(empty, r, 0x0002, 0.5), -2);
  EXPECT_EQ(empty.chordDeviation(0, nullptr), -1.0);
  // Fourth derivatives have no chain rule here.
  kx_CD3_sos straight(test::makeSaddle(), a, a);
  EXPECT_EQ(evalCurve(straight, r, 0x0800, 0.5), -2);
}

TEST(SurfaceSegmentCurve, OwnershipOfTheSurface) {
  int destroyed = 0;
  const double a[2] = {0, 0}, b[2] = {1, 1};
  { kx_CD3_sos curve(test::makeSaddle(&destroyed), a, b); }
  EXPECT_EQ(destroyed, 1);  // a curve destroyed with its surface frees it

  // A lent surface survives the curve and stays usable (ASan).
  std::unique_ptr<AnalyticSurface> shared(test::makeSaddle(&destroyed));
  {
    auto* curve = new kx_CD3_sos(nullptr, a, b);
    {
      LentSurface lend(*curve, shared.get());
      EvalRequest r;
      EXPECT_EQ(evalCurve(*curve, r, 0x0002, 0.5), 0);
      EXPECT_EQ(r.result(1, 3)[2], 0.25);
    }
    EXPECT_EQ(curve->surface(), nullptr);
    curve->destroy();
  }
  EXPECT_EQ(destroyed, 1);
  {
    kx_CD3_sos curve(shared.get(), a, b);
    EXPECT_EQ(curve.takeSurface(), shared.get());
  }
  EvalRequest r;
  const double uv[2] = {0.5, 0.5};
  EXPECT_EQ(shared->evaluateAt(r, 0x0002, 0, uv), 0);
  EXPECT_EQ(destroyed, 1);

  // setSurface replaces and frees; releaseSurface frees.
  kx_CD3_sos curve(test::makeSaddle(&destroyed), a, b);
  curve.setSurface(test::makeSaddle(&destroyed));
  EXPECT_EQ(destroyed, 2);
  curve.releaseSurface();
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(curve.surface(), nullptr);
}

// A surface that records the mode it was asked with.
struct ModeSpy : AnalyticSurface {
  using AnalyticSurface::AnalyticSurface;
  std::uint32_t seen = 0xFFFF;
  int evaluate(EvalRequest& r) override {
    seen = r.mode();
    return AnalyticSurface::evaluate(r);
  }
};

TEST(SurfaceSegmentCurve, EvaluateAtUpperEndsUsesTheSpanBelow) {
  auto* spy = new ModeSpy([](double u, double v, test::SurfaceJet& j) { j.v[2][0] = u + v + 1; }, 4, 1, 1, false);
  const double a[2] = {1, 3}, b[2] = {2, 1};
  kx_CD3_sos curve(spy, a, b);
  const double limits[3] = {1.0, 2.0, 3.0};
  EvalRequest r;
  struct ModeCase {
    double t;
    std::uint32_t curveMode, surfaceMode;
  } cases[] = {{0.0, 0x02, 0x02}, {0.5, 0x00, 0x00}, {1.0, 0x11, 0x11}};
  for (const ModeCase& c : cases) {
    curve.evaluateAt(r, 0x0002, c.t, limits);
    EXPECT_EQ(r.mode(), c.curveMode) << c.t;
    EXPECT_EQ(spy->seen, c.surfaceMode) << c.t;
  }
}

struct DeviationCase {
  std::string name;
  std::function<AnalyticSurface*()> make;
  double start[2], end[2];
  int normalMode;
  double expected;
  double split;  // negative: not checked
};

TEST(SurfaceSegmentCurve, ChordDeviation) {
  const double r = 2.0, k = 0.5;
  const double theta = k * 2.0;  // angle of a segment two spans long
  const DeviationCase cases[] = {
      // A flat parallelogram: every image is straight, the Hermite estimate alone says so.
      {"plane diagonal", [] { return test::makePlane(1.0, 2.0); }, {0.5, 0.5}, {3.0, 2.0}, 0, 0.0, -1},
      // The saddle's diagonal is the parabola (t, t, t^2): largest distance 1/sqrt(24) at t = 1/2.
      {"saddle diagonal", [] { return test::makeSaddle(); }, {0, 0}, {1, 1}, 0, 1 / std::sqrt(24.0), 0.5},
      // There the offset (1/12, 1/12, -1/6) lies along the saddle's normal (-1/2, -1/2, 1):
      // measured along the normal it keeps its length.
      {"saddle diagonal, normal mode", [] { return test::makeSaddle(); }, {0, 0}, {1, 1}, 1, 1 / std::sqrt(24.0), 0.5},
      // On the cylinder the arc estimate wins and is the sagitta of the chord.
      {"cylinder arc",
       [=] { return test::makeCylinder(r, k, 1.0); },
       {0.5, 1.0},
       {2.5, 1.0},
       0,
       r * (1 - std::cos(theta / 2)),
       0.5},
      {"cylinder arc, normal mode",
       [=] { return test::makeCylinder(r, k, 1.0); },
       {0.5, 1.0},
       {2.5, 1.0},
       1,
       r * (1 - std::cos(theta / 2)),
       0.5},
      // Along the axis the cylinder is straight.
      {"cylinder ruling", [=] { return test::makeCylinder(r, k, 1.0); }, {1.0, 0.0}, {1.0, 3.0}, 0, 0.0, -1},
  };
  for (const DeviationCase& c : cases) {
    kx_CD3_sos curve(c.make(), c.start, c.end);
    double split = -7;
    EXPECT_NEAR(curve.chordDeviation(c.normalMode, &split), c.expected, 1e-12) << c.name;
    if (c.split >= 0) {
      EXPECT_NEAR(split, c.split, 1e-12) << c.name;
    }
    EXPECT_GE(curve.chordDeviation(c.normalMode, nullptr), 0.0) << c.name;
  }
}

// How many samples the arc estimate takes, from the surface's degree along the segment.
TEST(SurfaceSegmentCurve, ChordDeviationSampleCountByDegree) {
  struct SampleCase {
    std::string name;
    int degreeU, degreeV;
    bool rational;
    double end[2];
    int evaluations;  // 2 Hermite ends + samples
  };
  const SampleCase cases[] = {
      {"cubic along u: Hermite alone", 3, 5, false, {1, 0}, 2}, {"quartic along u", 4, 1, false, {1, 0}, 2 + 5},
      {"degree 6 diagonal", 3, 3, false, {1, 1}, 2 + 5},        {"degree 7 along v", 1, 7, false, {0, 1}, 2 + 9},
      {"rational, degree sum 7", 4, 3, true, {1, 1}, 2 + 9},    {"rational quadratic", 2, 1, true, {1, 0}, 2 + 5},
  };
  for (const SampleCase& c : cases) {
    auto* s = new AnalyticSurface(
        [](double u, double v, test::SurfaceJet& j) {
          const double p[3] = {u, v, u * u * v};
          vec3Copy(j.v[1], p);
          const double su[3] = {1, 0, 2 * u * v}, sv[3] = {0, 1, u * u};
          vec3Copy(j.v[2], su);
          vec3Copy(j.v[3], sv);
        },
        2, c.degreeU, c.degreeV, c.rational);
    const double a[2] = {0, 0};
    kx_CD3_sos curve(s, a, c.end);
    EXPECT_GE(curve.chordDeviation(0, nullptr), 0.0) << c.name;
    EXPECT_EQ(s->calls, c.evaluations) << c.name;
  }
}

}  // namespace
}  // namespace kx
