/*
 * Tests fitting a piecewise cubic through 3-D points and evaluating it: interpolation, C2 joins,
 * parameter modes, dropped near-duplicate points, closing into a periodic loop, caller-given
 * parameters, the evaluation range, point limits and allocation failure. Each segment stores cubic
 * coefficients per axis in a local variable running from 0 to 1, and jetAt rebuilds value and
 * derivatives from them, rescaled by the segment's parameter interval, as a check on
 * polySplineEvaluate independent of it. The closed fit is compared with a periodic moment-form
 * spline solved here by Gauss-Jordan elimination. Splines are held by a unique pointer whose
 * deleter calls polySplineFree.
 */
#include "nurbs/poly_spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"

namespace kx {
namespace {

struct SplineDeleter {
  void operator()(PolySpline* s) const { polySplineFree(s); }
};
using SplinePtr = std::unique_ptr<PolySpline, SplineDeleter>;

using Points = std::vector<double>;  // x, y, z per point

// Counts whole points as size / 3; mode selects the parameterisation, as ParametersFollowTheMode
// shows.
SplinePtr fit(const Points& p, std::int16_t mode = 1) {
  return SplinePtr(polySplineFitPoints(p.data(), static_cast<int>(p.size() / 3), mode));
}

// Value, first and second derivative with respect to the curve parameter t on segment i at s.
struct Jet {
  double p[3], d1[3], d2[3];
};
// Horner in the local variable, then the chain rule d/dt = (1/h) d/dlocal, so the first derivative
// is divided by h and the second by h squared; on an interval of length 2 a local slope of 4 is 2
// per unit t.
Jet jetAt(const PolySpline& s, int i, double local) {
  const double h = s.parameters[i + 1] - s.parameters[i];
  const PolySplineSegment& seg = s.segments[i];
  const double* c[3] = {seg.x, seg.y, seg.z};
  Jet j;
  for (int a = 0; a < 3; ++a) {
    j.p[a] = c[a][0] + local * (c[a][1] + local * (c[a][2] + local * c[a][3]));
    j.d1[a] = (c[a][1] + local * (2 * c[a][2] + 3 * local * c[a][3])) / h;
    j.d2[a] = (2 * c[a][2] + 6 * local * c[a][3]) / (h * h);
  }
  return j;
}

Points wavyOpen(int n) {
  Points p;
  for (int i = 0; i < n; ++i) {
    // x grows by 0.37 per point while the i % 3 term adds at most 0.1, so x rises strictly with
    // uneven spacing.
    const double t = 0.37 * i + 0.05 * (i % 3);
    p.insert(p.end(), {t, std::sin(t), 0.3 * std::cos(2 * t)});
  }
  return p;
}

// An uneven closed loop; the last point repeats the first.
Points closedLoop(int n) {
  Points p;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * (i + 0.3 * std::sin(i)) / n;
    p.insert(p.end(), {3 * std::cos(a), 2 * std::sin(a), 0.5 * std::sin(2 * a)});
  }
  // Appends a copy of point 0, giving n + 1 points.
  p.insert(p.end(), {p[0], p[1], p[2]});
  return p;
}

TEST(PolySpline, InterpolatesAndIsC2AtInnerKnots) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const Points p = wavyOpen(12);
    SplinePtr s = fit(p, static_cast<std::int16_t>(mode));
    ASSERT_TRUE(s);
    // 12 points give 11 segments.
    ASSERT_EQ(s->segmentCount, 11);
    for (int i = 0; i < 12; ++i) {
      double q[3], d[3];
      ASSERT_EQ(polySplineEvaluate(s.get(), s->parameters[i], q, d), 1);
      // Each data point is hit at its own parameter.
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(q[a], p[3 * i + a], 1e-12);
    }
    for (int i = 1; i < 11; ++i) {
      // End of segment i - 1 against start of segment i: equal first and second t-derivatives make
      // the join C2.
      const Jet left = jetAt(*s, i - 1, 1.0), right = jetAt(*s, i, 0.0);
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(left.d1[a], right.d1[a], 1e-9) << "knot " << i;
        EXPECT_NEAR(left.d2[a], right.d2[a], 1e-8) << "knot " << i;
      }
    }
  }
}

TEST(PolySpline, ParametersFollowTheMode) {
  const Points p = {0, 0, 0, 3, 4, 0, 3, 4, 9};  // chords 5 and 9
  struct Case {
    std::int16_t mode;
    double t1, t2;
  } cases[] = {{0, 1, 2}, {1, 5, 14}, {2, std::sqrt(5.0), std::sqrt(5.0) + 3}, {7, 5, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    SplinePtr s = fit(p, c.mode);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->parameters[0], 0.0);
    EXPECT_NEAR(s->parameters[1], c.t1, 1e-12);
    EXPECT_NEAR(s->parameters[2], c.t2, 1e-12);
    // Every segment is cubic: 4 coefficients.
    for (int i = 0; i < s->segmentCount; ++i) EXPECT_EQ(s->segments[i].coefficientCount, 4);
  }
}

TEST(PolySpline, TwoPointsGiveAStraightSegmentStartingAtRest) {
  const Points p = {1, 2, 3, 4, 6, 3};
  SplinePtr s = fit(p);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->segmentCount, 1);
  // t = 5 is the far end, the chord length sqrt(9 + 16).
  for (double t : {0.0, 1.0, 2.5, 5.0}) {
    double q[3], d[3];
    ASSERT_EQ(polySplineEvaluate(s.get(), t, q, d), 1);
    // On the line through both points: (q - p0) x (p1 - p0) = 0.
    const double u[3] = {q[0] - 1, q[1] - 2, q[2] - 3}, v[3] = {3, 4, 0};
    EXPECT_NEAR(u[1] * v[2] - u[2] * v[1], 0.0, 1e-12);
    EXPECT_NEAR(u[2] * v[0] - u[0] * v[2], 0.0, 1e-12);
    EXPECT_NEAR(u[0] * v[1] - u[1] * v[0], 0.0, 1e-12);
  }
  double q[3], d[3];
  polySplineEvaluate(s.get(), 0.0, q, d);
  EXPECT_NEAR(d[0], 0.0, 1e-12);  // the end row of the first point gives a zero start derivative
  EXPECT_NEAR(d[1], 0.0, 1e-12);
}

TEST(PolySpline, PointsWithin1e5AreDropped) {
  // The middle point is 5e-6 from the first, inside 1e-5, so two points remain: one segment of
  // chord length 1.
  const Points p = {0, 0, 0, 0, 0, 0.000005, 1, 0, 0};
  SplinePtr s = fit(p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->segmentCount, 1);
  EXPECT_NEAR(s->parameters[1], 1.0, 1e-12);
  // Fewer than two points left gives no spline.
  EXPECT_FALSE(fit({1, 1, 1, 1, 1, 1.000005}));  // one point left
  EXPECT_FALSE(fit({1, 1, 1}));
}

TEST(PolySpline, ClosesWhenTheEndsMeetWithEqualEndTangents) {
  Points p = closedLoop(9);
  SplinePtr s = fit(p);
  ASSERT_TRUE(s);
  const int last = s->segmentCount - 1;
  const Jet start = jetAt(*s, 0, 0.0), end = jetAt(*s, last, 1.0);
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(start.p[a], end.p[a], 1e-12);
    EXPECT_NEAR(start.d1[a], end.d1[a], 1e-9);
    EXPECT_NEAR(start.d2[a], end.d2[a], 1e-8);
  }
  // A gap of 2e-6 keeps it open: the end tangents then differ.
  p[p.size() - 1] += 2e-6;
  SplinePtr open = fit(p);
  ASSERT_TRUE(open);
  const Jet s0 = jetAt(*open, 0, 0.0), e0 = jetAt(*open, open->segmentCount - 1, 1.0);
  // Summed x and y tangent differences above 1e-3 show the ends were not joined.
  EXPECT_GT(std::fabs(s0.d1[0] - e0.d1[0]) + std::fabs(s0.d1[1] - e0.d1[1]), 1e-3);
}

// The textbook periodic cubic spline through points with chord-length knots, by its second
// derivatives (moments), solved as a dense system.
struct PeriodicReference {
  std::vector<double> t;               // knots
  std::vector<std::vector<double>> M;  // per axis, moments at the n-1 distinct points
  Points p;
  explicit PeriodicReference(const Points& pts) : p(pts) {
    // m = n - 1 distinct points.
    const int n = static_cast<int>(pts.size() / 3);  // last repeats first
    const int m = n - 1;
    t.assign(n, 0.0);
    for (int i = 1; i < n; ++i)
      t[i] =
          t[i - 1] + std::sqrt(std::pow(pts[3 * i] - pts[3 * i - 3], 2) + std::pow(pts[3 * i + 1] - pts[3 * i - 2], 2) +
                               std::pow(pts[3 * i + 2] - pts[3 * i - 1], 2));
    // ((i % m) + m) % m keeps negative i in range, so h(-1) is the interval closing the loop.
    auto h = [&](int i) { return t[((i % m) + m) % m + 1] - t[((i % m) + m) % m]; };  // interval after i
    M.assign(3, std::vector<double>(m));
    for (int a = 0; a < 3; ++a) {
      auto y = [&](int i) { return pts[3 * (((i % m) + m) % m) + a]; };
      // Augmented m by m + 1 system, right side in column m.
      std::vector<std::vector<double>> A(m, std::vector<double>(m + 1, 0.0));
      for (int i = 0; i < m; ++i) {
        const double hb = h(i - 1), ha = h(i);
        // Added with += because for m = 2 the neighbours before and after are the same point and
        // share a column.
        A[i][((i - 1) % m + m) % m] += hb;
        A[i][i] += 2 * (hb + ha);
        A[i][(i + 1) % m] += ha;
        // Moment equation: h(i-1) M(i-1) + 2 (h(i-1) + h(i)) M(i) + h(i) M(i+1) equals 6 times the
        // change of slope at point i.
        A[i][m] = 6 * ((y(i + 1) - y(i)) / ha - (y(i) - y(i - 1)) / hb);
      }
      for (int k = 0; k < m; ++k) {  // Gauss-Jordan with partial pivoting
        int piv = k;
        for (int r = k + 1; r < m; ++r)
          if (std::fabs(A[r][k]) > std::fabs(A[piv][k])) piv = r;
        std::swap(A[k], A[piv]);
        // Clears column k in every other row, so the matrix ends diagonal and each moment is its
        // right side over the diagonal entry.
        for (int r = 0; r < m; ++r) {
          if (r == k) continue;
          const double f = A[r][k] / A[k][k];
          for (int c = k; c <= m; ++c) A[r][c] -= f * A[k][c];
        }
      }
      for (int i = 0; i < m; ++i) M[a][i] = A[i][m] / A[i][i];
    }
  }
  double eval(int a, double x) const {
    const int m = static_cast<int>(M[a].size());
    int i = 0;
    while (i < m - 1 && x > t[i + 1]) ++i;
    const double h = t[i + 1] - t[i], u = t[i + 1] - x, v = x - t[i];
    const double y0 = p[3 * i + a], y1 = p[3 * (i + 1) + a];
    // The moment after the last point wraps to M[0], since that point repeats the first.
    const double m0 = M[a][i], m1 = M[a][(i + 1) % m];
    // Cubic in moment form, with u and v the distances to the interval ends.
    return (m0 * u * u * u + m1 * v * v * v) / (6 * h) + (y0 / h - m0 * h / 6) * u + (y1 / h - m1 * h / 6) * v;
  }
};

TEST(PolySpline, ClosedSplineIsTheTextbookPeriodicSpline) {
  for (int n : {3, 4, 7, 16}) {
    SCOPED_TRACE("points " + std::to_string(n));
    const Points p = closedLoop(n);
    SplinePtr s = fit(p, 1);
    ASSERT_TRUE(s);
    const PeriodicReference ref(p);
    // The last parameter is the whole chord length, which the reference knots must match.
    const double total = s->parameters[s->segmentCount];
    EXPECT_NEAR(total, ref.t.back(), 1e-12);
    for (int k = 0; k <= 200; ++k) {
      // 201 samples from 0 to the end inclusive.
      const double x = total * k / 200.0;
      double q[3], d[3];
      ASSERT_EQ(polySplineEvaluate(s.get(), x, q, d), 1);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(q[a], ref.eval(a, x), 1e-9) << "t " << x;
    }
  }
}

TEST(PolySpline, FitWithGivenParameters) {
  const Points p = wavyOpen(6);
  const double params[6] = {0, 0.5, 2, 2.5, 4, 7};
  SplinePtr s(polySplineFitParams(p.data(), 6, params, 1e-6));
  ASSERT_TRUE(s);
  for (int i = 0; i < 6; ++i) {
    // Given parameters are kept exactly.
    EXPECT_EQ(s->parameters[i], params[i]);
    double q[3], d[3];
    ASSERT_EQ(polySplineEvaluate(s.get(), params[i], q, d), 1);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(q[a], p[3 * i + a], 1e-12);
  }
  // Closed when the end gap is below the caller's tolerance.
  const Points loop = closedLoop(5);
  std::vector<double> t(6);
  for (int i = 0; i < 6; ++i) t[i] = i;
  // Five loop points plus the repeat; the ends coincide exactly, so even a 1e-9 tolerance closes
  // it.
  SplinePtr c(polySplineFitParams(loop.data(), 6, t.data(), 1e-9));
  ASSERT_TRUE(c);
  // Segment 4 is the last of five.
  const Jet a = jetAt(*c, 0, 0.0), b = jetAt(*c, 4, 1.0);
  EXPECT_NEAR(a.d1[0], b.d1[0], 1e-9);
  // A single point is refused.
  EXPECT_FALSE(SplinePtr(polySplineFitParams(p.data(), 1, params, 1e-6)));
}

TEST(PolySpline, FitRefusesParametersThatGiveNoInterval) {
  // A zero or falling interval (two loops giving one corner) or a NaN would give NaN coefficients.
  const Points p = wavyOpen(4);
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  const struct {
    const char* name;
    double t[4];
  } cases[] = {
      {"repeated", {0, 1, 1, 2}},    {"falling", {0, 2, 1, 3}},    {"nan inside", {0, nan, 2, 3}},
      {"nan first", {nan, 1, 2, 3}}, {"infinite", {0, 1, 2, inf}},
  };
  for (const auto& c : cases) EXPECT_FALSE(SplinePtr(polySplineFitParams(p.data(), 4, c.t, 1e-6))) << c.name;
}

TEST(PolySpline, EvaluationRange) {
  // Chord parameters 0, 1, 3, 5.
  const Points p = {0, 0, 0, 1, 0, 0, 1, 2, 0, 3, 2, 0};  // chords 1, 2, 2
  SplinePtr s = fit(p);
  ASSERT_TRUE(s);
  double q[3], d[3];
  // Values within 1e-5 of either end are accepted: -0.000009 and 5.000009 pass, -0.001 and 5.00002
  // do not. NaN and a null spline give -1.
  EXPECT_EQ(polySplineEvaluate(s.get(), -0.001, q, d), -1);
  EXPECT_EQ(polySplineEvaluate(s.get(), -0.000009, q, d), 1);
  EXPECT_EQ(polySplineEvaluate(s.get(), 5.000009, q, d), 1);
  EXPECT_EQ(polySplineEvaluate(s.get(), 5.00002, q, d), -1);
  EXPECT_EQ(polySplineEvaluate(s.get(), std::nan(""), q, d), -1);
  EXPECT_EQ(polySplineEvaluate(nullptr, 1.0, q, d), -1);
  // At an inner breakpoint the earlier segment answers at s = 1: the derivative is scaled by its
  // interval (1), not by the next one's (2).
  ASSERT_EQ(polySplineEvaluate(s.get(), 1.0, q, d), 1);
  const Jet left = jetAt(*s, 0, 1.0);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(d[a], left.d1[a] * 1.0, 1e-12);
  // Non-zero, so comparing against the earlier segment's scaling means something.
  EXPECT_GT(std::fabs(d[0]) + std::fabs(d[1]), 1e-3);
}

// The segment of the binary search is the first one with t <= t_(i+1) + 1e-5, as a scan finds it.
TEST(PolySpline, SegmentSearchAgreesWithAScan) {
  const Points p = wavyOpen(40);
  SplinePtr s = fit(p);
  ASSERT_TRUE(s);
  std::mt19937 rng(77);
  const double total = s->parameters[s->segmentCount];
  std::uniform_real_distribution<double> u(-0.01, total + 0.01);
  std::vector<double> ts;
  for (int k = 0; k < 500; ++k) ts.push_back(u(rng));
  // Each breakpoint and the point 1e-5 past it sit on a segment boundary or past the end.
  for (int i = 0; i <= s->segmentCount; ++i) ts.insert(ts.end(), {s->parameters[i], s->parameters[i] + 1e-5});
  for (double t : ts) {
    int i = 0;
    while (i < s->segmentCount && !(t <= s->parameters[i + 1] + 1e-5)) ++i;
    double q[3], d[3];
    const int r = polySplineEvaluate(s.get(), t, q, d);
    if (i == s->segmentCount) {
      EXPECT_EQ(r, -1) << "seed 77, t " << t;
      continue;
    }
    const double local = (t - s->parameters[i]) / (s->parameters[i + 1] - s->parameters[i]);
    // Before the first start local goes negative; below -1e-5 in local terms the call must refuse.
    if (local < -1e-5) {
      EXPECT_EQ(r, -1) << "seed 77, t " << t;
      continue;
    }
    ASSERT_EQ(r, 1) << "seed 77, t " << t;
    const Jet j = jetAt(*s, i, local);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(q[a], j.p[a], 1e-12) << "seed 77, t " << t;
  }
}

TEST(PolySpline, CountBeyondSixteenBitsIsRefused) {
  Points p;
  // One point over the limit is refused.
  for (int i = 0; i < kPolySplineMaxPoints + 1; ++i) p.insert(p.end(), {0.01 * i, 0.0, 0.0});
  EXPECT_FALSE(fit(p));
  // Keeps the first kPolySplineMaxPoints points, which fit with one segment fewer than points.
  p.resize(3 * kPolySplineMaxPoints);
  SplinePtr s = fit(p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->segmentCount, kPolySplineMaxPoints - 1);
  std::vector<double> t(kPolySplineMaxPoints + 1);
  EXPECT_FALSE(SplinePtr(polySplineFitParams(p.data(), kPolySplineMaxPoints + 1, t.data(), 1e-6)));
}

TEST(PolySpline, AllocationFailureAtEveryStepGivesNull) {
  // Static so the captureless hook lambda can reach it.
  static int remaining;
  for (const Points& p : {wavyOpen(8), closedLoop(8)}) {
    for (int allowed = 0;; ++allowed) {
      remaining = allowed;
      // Grants exactly allowed allocations and refuses every later one.
      setAllocationHook([](std::size_t) { return remaining-- > 0; });
      // closedLoop(8) holds 9 points (27 values, more than 24); wavyOpen(8) holds 8.
      PolySpline* s = polySplineFitPoints(p.data(), 8 + (p.size() > 24 ? 1 : 0), 1);
      setAllocationHook(nullptr);
      if (s) {  // enough allocations: done (partial ones are released, ASan checks)
        // A fit needs at least 4 allocations.
        EXPECT_GT(allowed, 3);
        polySplineFree(s);
        break;
      }
      // Stops if 100 allocations are still not enough.
      ASSERT_LT(allowed, 100);
    }
  }
  // Freeing null must be accepted.
  polySplineFree(nullptr);
}

}  // namespace
}  // namespace kx
