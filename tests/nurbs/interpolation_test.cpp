/*
 * Tests interpolation of point rows by cubic B-splines, open or periodic, and of surfaces through
 * point grids. Results are checked by evaluating them independently through bsplineBasisDerivs.
 * Rows lays each coordinate out as one array of m rows of n points and hands per-coordinate
 * pointers to the C-style calls. RowResult and GridResult receive the owned knot and control
 * arrays, and GridResult can tell that every output was cleared. Other tests cover periodic knot
 * building and grid transposition. Failure tests check that bad input, coincident points and an
 * allocation hook that fails each allocation in turn return 1 with outputs cleared.
 */
#include "nurbs/interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "nurbs/bspline_basis.h"

namespace kx {
namespace {

using Table = double[kBasisTableSize][kBasisTableSize];
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Span of t in knots of a B-spline of `count` control points and the given degree:
// the last non-empty span whose start is not above t, within the domain.
int spanOf(const double* knots, int count, int degree, double t) {
  // E.g. knots 0, 0, 0, 0, 0.5, 1, 1, 1, 1 with 5 controls and degree 3 give span 3 for t < 0.5
  // and span 4 from 0.5 up to and including 1, so the domain end evaluates on the last real span.
  int span = degree;
  for (int i = degree; i < count; ++i)
    if (knots[i] < knots[i + 1] && knots[i] <= t) span = i;
  return span;
}

// Derivative d (0..2) of one coordinate of the curve at t, on a given span or the one holding t.
double curveAt(const double* knots, const double* ctrl, int count, int degree, double t, int d = 0, int span = -1) {
  if (span < 0) span = spanOf(knots, count, degree, t);
  Table D;
  // Fills D[k][r] with derivative k of the degree + 1 basis functions that are non-zero on the
  // span; these weight controls span - degree to span.
  EXPECT_EQ(bsplineBasisDerivs(knotArrayAccess, knots, degree + 1, span, d, t, D), 0);
  double v = 0;
  for (int r = 0; r <= degree; ++r) v += D[d][r] * ctrl[span - degree + r];
  return v;
}

// One coordinate of a surface of counts[0] x counts[1] control points (first index major).
double surfaceAt(const int* degrees, const int* counts, const std::unique_ptr<double[]>* knots, const double* ctrl,
                 double u, double v) {
  const int su = spanOf(knots[0].get(), counts[0], degrees[0], u);
  const int sv = spanOf(knots[1].get(), counts[1], degrees[1], v);
  Table Du, Dv;
  EXPECT_EQ(bsplineBasisDerivs(knotArrayAccess, knots[0].get(), degrees[0] + 1, su, 0, u, Du), 0);
  EXPECT_EQ(bsplineBasisDerivs(knotArrayAccess, knots[1].get(), degrees[1] + 1, sv, 0, v, Dv), 0);
  double s = 0;
  for (int a = 0; a <= degrees[0]; ++a)
    for (int b = 0; b <= degrees[1]; ++b)
      s += Du[0][a] * Dv[0][b] * ctrl[at(su - degrees[0] + a) * at(counts[1]) + at(sv - degrees[1] + b)];
  return s;
}

// Rows of points in dim coordinate arrays, m rows of n points.
struct Rows {
  int dim, m, n;
  std::vector<std::vector<double>> coords;
  std::vector<const double*> pointers;
  Rows(int d, int rows, int columns)
      : dim(d), m(rows), n(columns), coords(at(d), std::vector<double>(at(rows * columns))) {
    // One pointer per coordinate array; the coordinate vectors are never resized afterwards, so
    // the pointers stay tied to the data.
    for (auto& c : coords) pointers.push_back(c.data());
  }
  double& operator()(int d, int r, int i) { return coords[at(d)][at(r * n + i)]; }
};

// Output of a row interpolation.
struct RowResult {
  int nctrl = -1, degree = -1;
  std::unique_ptr<double[]> knots;
  // Each coordinate holds all rows one after another, nctrl controls per row, and all rows share
  // one knot vector.
  std::unique_ptr<double[]> ctrl[3];
};

RowResult interpolate(Rows& rows, std::vector<int> ends, int method) {
  RowResult out;
  EXPECT_EQ(interpolatePointRows(ends.data(), rows.pointers.data(), rows.dim, rows.m, rows.n, method, &out.nctrl,
                                 &out.degree, &out.knots, out.ctrl),
            0);
  return out;
}

TEST(InterpolatePointRows, CollinearPointsWithChordEnds) {
  for (int method = 0; method < 4; ++method) {
    Rows rows(1, 1, 3);
    rows(0, 0, 0) = 0;
    rows(0, 0, 1) = 1;
    rows(0, 0, 2) = 2;
    RowResult r = interpolate(rows, {0, 0}, method);
    ASSERT_EQ(r.nctrl, 5) << "method " << method;
    EXPECT_EQ(r.degree, 3);
    // These are twice the Greville averages of the knots (0, 1/6, 1/2, 5/6, 1), i.e. the straight
    // line x = 2t. With even spacing, all four methods give the same parameters.
    const double expect[] = {0, 1.0 / 3, 1, 5.0 / 3, 2};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(r.ctrl[0][at(i)], expect[i], 1e-15) << "method " << method << " " << i;
    EXPECT_EQ(std::vector<double>(r.knots.get(), r.knots.get() + 9),
              (std::vector<double>{0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
  }
}

TEST(InterpolatePointRows, UnknownAndGivenDerivativeCodesActAsThreePointTangent) {
  Rows rows(2, 2, 5);
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 5; ++i) {
      rows(0, r, i) = i * i * 0.3 + r;
      rows(1, r, i) = std::sin(i + r);
    }
  const RowResult reference = interpolate(rows, {1, 1}, 1);
  for (std::vector<int> ends : {std::vector<int>{2, 2}, {7, -3}, {2, 1}, {1, 7}}) {
    const RowResult r = interpolate(rows, ends, 1);
    ASSERT_EQ(r.nctrl, reference.nctrl);
    for (int d = 0; d < 2; ++d)
      EXPECT_EQ(std::memcmp(r.ctrl[d].get(), reference.ctrl[d].get(), 2 * 7 * sizeof(double)), 0)
          << ends[0] << ", " << ends[1];
  }
}

TEST(InterpolatePointRows, ShortRowsArePolylines) {
  Rows one(2, 2, 1);
  one(0, 0, 0) = 3;
  one(1, 0, 0) = 4;
  one(0, 1, 0) = 5;
  one(1, 1, 0) = 6;
  for (int method = 0; method < 4; ++method) {
    RowResult r = interpolate(one, {0, 0}, method);
    EXPECT_EQ(r.degree, 1) << "method " << method;
    ASSERT_EQ(r.nctrl, 1);
    EXPECT_EQ(std::vector<double>(r.knots.get(), r.knots.get() + 3), (std::vector<double>{0, 0, 0}));
    // With one point per row the result is degree 1 with one control per row; index 1 is the
    // second row's control.
    EXPECT_EQ(r.ctrl[0][1], 5);
    EXPECT_EQ(r.ctrl[1][0], 4);
  }
  Rows two(1, 1, 2);
  two(0, 0, 0) = 3;
  two(0, 0, 1) = -1;
  // Two points give the straight segment through them, whatever the end code.
  RowResult r = interpolate(two, {3, 3}, 1);
  EXPECT_EQ(r.degree, 1);
  ASSERT_EQ(r.nctrl, 2);
  EXPECT_EQ(std::vector<double>(r.knots.get(), r.knots.get() + 4), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(r.ctrl[0][0], 3);
  EXPECT_EQ(r.ctrl[0][1], -1);
}

TEST(InterpolatePointRows, ThreePointTangentReproducesAParabola) {
  // Equally spaced samples of (s, s^2): a cubic spline with exact end tangents is the parabola.
  Rows rows(2, 1, 6);
  for (int i = 0; i < 6; ++i) {
    const double s = -1.0 + 0.5 * i;
    rows(0, 0, i) = s;
    rows(1, 0, i) = s * s;
  }
  RowResult r = interpolate(rows, {1, 1}, 0);
  ASSERT_EQ(r.nctrl, 8);
  for (int q = 0; q <= 100; ++q) {
    const double t = q / 100.0;
    const double x = curveAt(r.knots.get(), r.ctrl[0].get(), 8, 3, t);
    const double y = curveAt(r.knots.get(), r.ctrl[1].get(), 8, 3, t);
    EXPECT_NEAR(x, -1.0 + 2.5 * t, 1e-13) << t;
    EXPECT_NEAR(y, x * x, 1e-13) << t;
  }
}

// Rows of a wavy 3D curve family with uneven spacing. Closed rows go once round a
// wavy loop, the last point repeating the first.
Rows wavyRows(int m, int n, bool closed, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(0.0, 0.4);
  Rows rows(3, m, n);
  for (int r = 0; r < m; ++r) {
    double a = 0;
    for (int i = 0; i < n; ++i) {
      if (closed) {
        // At i = 0 and i = n - 1 the angle is unperturbed, 0 and 2 pi, so the last point repeats
        // the first. Open rows step a by 0.6 to 1.0 from a fixed seed, so the spacing is uneven
        // but repeatable.
        const double angle = 2 * kPi * i / (n - 1) + (i % (n - 1) == 0 ? 0.0 : 0.15 * std::sin(1.3 * i + r));
        const double radius = 2.0 + 0.3 * r + 0.2 * std::sin(3 * angle);
        rows(0, r, i) = radius * std::cos(angle);
        rows(1, r, i) = radius * std::sin(angle);
        rows(2, r, i) = 0.4 * r + 0.1 * std::cos(2 * angle);
      } else {
        rows(0, r, i) = a * 1.7;
        rows(1, r, i) = std::sin(a) + 0.5 * r;
        rows(2, r, i) = 0.3 * r * r + std::cos(2 * a);
        a += 0.6 + jitter(rng);
      }
    }
  }
  return rows;
}

TEST(InterpolatePointRows, EveryRowPassesThroughItsPoints) {
  for (int method = 0; method < 4; ++method)
    for (int ends = 0; ends < 4; ++ends) {
      Rows rows = wavyRows(3, 7, false, 11u + unsigned(method));
      // The end codes {ends, 3 - ends} cover the four pairings. With 7 points per row the result
      // has 7 + 2 = 9 controls, and point i sits at knot 3 + i.
      RowResult r = interpolate(rows, {ends, 3 - ends}, method);
      ASSERT_EQ(r.nctrl, 9);
      for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 7; ++i)
          for (int d = 0; d < 3; ++d) {
            const double t = r.knots[at(3 + i)];
            EXPECT_NEAR(curveAt(r.knots.get(), r.ctrl[d].get() + row * 9, 9, 3, t), rows(d, row, i), 1e-10)
                << "method " << method << " ends " << ends << " row " << row << " point " << i;
          }
    }
}

TEST(InterpolateClosedPointRows, PeriodicRowIsC2AcrossTheSeam) {
  for (int method = 0; method < 4; ++method) {
    Rows rows = wavyRows(2, 5, true, 3);
    RowResult r;
    ASSERT_EQ(interpolateClosedPointRows(rows.pointers.data(), 3, 2, 5, method, &r.nctrl, &r.degree, &r.knots, r.ctrl),
              0)
        << "method " << method;
    ASSERT_EQ(r.nctrl, 7);
    EXPECT_EQ(r.degree, 3);
    EXPECT_EQ(r.knots[0], 0.0);
    EXPECT_EQ(r.knots[10], 1.0);
    for (int i = 1; i < 11; ++i) EXPECT_LT(r.knots[at(i - 1)], r.knots[at(i)]);
    for (int row = 0; row < 2; ++row)
      for (int d = 0; d < 3; ++d) {
        const double* c = r.ctrl[d].get() + row * 7;
        // The last three controls repeat the first three, which wraps the periodic curve.
        for (int q = 0; q < 3; ++q) EXPECT_EQ(c[4 + q], c[q]);
        for (int i = 0; i < 5; ++i)
          EXPECT_NEAR(curveAt(r.knots.get(), c, 7, 3, r.knots[at(3 + i)], 0, 3 + std::min(i, 3)), rows(d, row, i),
                      1e-10)
              << "method " << method << " point " << i;
        // Seam: the start of span 3 and the end of span 6 agree up to the second derivative.
        for (int order = 0; order <= 2; ++order) {
          const double start = curveAt(r.knots.get(), c, 7, 3, r.knots[3], order, 3);
          const double end = curveAt(r.knots.get(), c, 7, 3, r.knots[7], order, 6);
          EXPECT_NEAR(start, end, 1e-9 * (1 + std::fabs(start))) << "derivative " << order;
        }
      }
  }
  Rows three = wavyRows(1, 3, true, 3);
  RowResult r;
  // Three points per closed row are too few and return 1.
  EXPECT_EQ(interpolateClosedPointRows(three.pointers.data(), 3, 1, 3, 0, &r.nctrl, &r.degree, &r.knots, r.ctrl), 1);
}

TEST(PeriodicKnotsFromParameters, WrapsThreeSpansOnEachSide) {
  const double t[] = {0, 0.1, 0.4, 0.6, 1.0};
  std::unique_ptr<double[]> k = periodicKnotsFromParameters(t, 5);
  ASSERT_NE(k, nullptr);
  // Steps before: 0.4, 0.2, 0.3 (wrapped from the end); after: 0.1, 0.3, 0.2; total 2.0.
  const double expect[] = {0, 0.3, 0.5, 0.9, 1.0, 1.3, 1.5, 1.9, 2.0, 2.3, 2.5};
  // The wrapped steps extend the parameters by three spans on each side. k[10] must come out
  // exactly 1.
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(k[at(i)], expect[i] / 2.5, 1e-15) << i;
  EXPECT_EQ(k[10], 1.0);
  // Fewer than four parameters would read outside them.
  EXPECT_EQ(periodicKnotsFromParameters(t, 3), nullptr);
  EXPECT_EQ(periodicKnotsFromParameters(t, 2), nullptr);
  const double flat[] = {0, 1e-8, 2e-8, 3e-8};
  // Steps of 1e-8 are refused as well.
  EXPECT_EQ(periodicKnotsFromParameters(flat, 4), nullptr);
}

TEST(GridTranspose, InPlaceAndApart) {
  std::vector<double> g = {1, 2, 3, 4, 5, 6};  // 2 x 3
  std::vector<double> apart(6);
  // The transposed 3 x 2 grid goes to the output pointer, which is also returned; the same call
  // must work when output and input coincide.
  EXPECT_EQ(gridTranspose(g.data(), 2, 3, apart.data()), apart.data());
  EXPECT_EQ(apart, (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(gridTranspose(g.data(), 2, 3, g.data()), g.data());
  EXPECT_EQ(g, apart);
}

// Output of a grid interpolation.
struct GridResult {
  int degrees[2] = {-1, -1}, counts[2] = {-1, -1};
  std::unique_ptr<double[]> knots[2];
  std::unique_ptr<double[]> ctrl[3];
  bool cleared() const {
    // A cleared result has zero degrees and counts and no arrays, whatever the outputs held before
    // the call.
    return degrees[0] == 0 && degrees[1] == 0 && counts[0] == 0 && counts[1] == 0 && !knots[0] && !knots[1] &&
           !ctrl[0] && !ctrl[1] && !ctrl[2];
  }
};

int interpolateGrid(bool periodic, Rows& g, std::vector<int> ends, std::vector<int> methods, GridResult* out) {
  // Junk in the outputs must be replaced or cleared.
  out->knots[0].reset(new double[1]);
  out->ctrl[2].reset(new double[1]);
  // ends holds two end codes per direction and methods one parameter method per direction.
  return (periodic ? surfaceInterpolateGridPeriodic : surfaceInterpolateGrid)(g.pointers.data(), g.dim, g.m, g.n,
                                                                              ends.data(), methods.data(), out->degrees,
                                                                              out->counts, out->knots, out->ctrl);
}

// Every data point of the grid lies on the surface; data index c of a direction sits at knot degree + c.
void expectThroughData(const GridResult& s, Rows& g, const std::string& what) {
  for (int r = 0; r < g.m; ++r)
    for (int c = 0; c < g.n; ++c) {
      // Columns run in the first direction (u) and rows in the second (v); data index c sits at
      // knot degree + c.
      const double u = s.knots[0][at(s.degrees[0] + c)];
      const double v = s.knots[1][at(s.degrees[1] + r)];
      for (int d = 0; d < g.dim; ++d)
        EXPECT_NEAR(surfaceAt(s.degrees, s.counts, s.knots, s.ctrl[d].get(), u, v), g(d, r, c), 1e-10)
            << what << " row " << r << " column " << c << " coordinate " << d;
    }
}

TEST(SurfaceInterpolateGrid, PassesThroughNonSquareGrids) {
  struct Case {
    int m, n;
    std::vector<int> ends, methods;
  } cases[] = {
      {4, 7, {0, 1, 1, 0}, {0, 1}}, {7, 4, {1, 1, 0, 0}, {2, 3}}, {3, 5, {3, 3, 1, 1}, {1, 0}},
      {2, 6, {0, 0, 0, 0}, {3, 1}}, {5, 2, {1, 1, 1, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    Rows g = wavyRows(c.m, c.n, false, 17);
    GridResult s;
    const std::string what = std::to_string(c.m) + " x " + std::to_string(c.n);
    ASSERT_EQ(interpolateGrid(false, g, c.ends, c.methods, &s), 0) << what;
    // Directions with at least 3 points gain two controls; shorter ones stay polylines with one
    // control per point.
    EXPECT_EQ(s.counts[0], c.n >= 3 ? c.n + 2 : c.n) << what;
    EXPECT_EQ(s.counts[1], c.m >= 3 ? c.m + 2 : c.m) << what;
    expectThroughData(s, g, what);
  }
}

// Closed rows stacked along z, and the same grid read across (rows closing across the grid).
TEST(SurfaceInterpolateGridPeriodic, ClosedDirections) {
  Rows g = wavyRows(4, 6, true, 5);
  GridResult s;
  // Six closed points per row give 8 controls, and the unclamped first knot marks the periodic
  // direction. The four rows are clamped, 4 + 2 = 6.
  ASSERT_EQ(interpolateGrid(true, g, {3, 3, 0, 1}, {1, 0}, &s), 0);
  EXPECT_EQ(s.counts[0], 8);
  EXPECT_EQ(s.counts[1], 6);
  EXPECT_EQ(s.knots[0][0], 0.0);
  EXPECT_LT(s.knots[0][0], s.knots[0][1]) << "periodic knots are not clamped";
  expectThroughData(s, g, "closed rows");

  // {3, 0, 3, 3}: the first direction clamped with a closed start tangent, the second periodic.
  Rows across(3, 5, 4);
  for (int r = 0; r < 5; ++r)
    for (int i = 0; i < 4; ++i) {
      // Row 4 repeats row 0's angle, so the five rows close across the grid; row 1 is nudged by
      // 0.1 rad to make the spacing uneven.
      const double angle = 2 * kPi * (r % 4) / 4 + 0.1 * (r % 4 == 1);
      across(0, r, i) = (2 + 0.5 * i) * std::cos(angle);
      across(1, r, i) = (2 + 0.5 * i) * std::sin(angle);
      across(2, r, i) = i * i * 0.2;
    }
  GridResult t;
  ASSERT_EQ(interpolateGrid(true, across, {3, 0, 3, 3}, {0, 1}, &t), 0);
  EXPECT_EQ(t.counts[0], 6);
  // Four columns clamped give 6 controls; five closing rows made periodic give 7.
  EXPECT_EQ(t.counts[1], 7);
  EXPECT_EQ(t.knots[0][0], t.knots[0][3]) << "clamped";
  EXPECT_LT(t.knots[1][0], t.knots[1][1]) << "periodic";
  expectThroughData(t, across, "closed columns");
}

TEST(SurfaceInterpolateGridPeriodic, FailuresClearEveryOutput) {
  Rows short3 = wavyRows(4, 3, true, 5);
  GridResult s;
  // Three points are too few for a closed row, so the call fails at once.
  EXPECT_EQ(interpolateGrid(true, short3, {3, 3, 0, 0}, {0, 0}, &s), 1);
  EXPECT_TRUE(s.cleared());
  // The first pass succeeds; three rows are too few to close across them.
  Rows threeRows = wavyRows(3, 6, false, 5);
  GridResult t;
  EXPECT_EQ(interpolateGrid(true, threeRows, {0, 0, 3, 3}, {0, 0}, &t), 1);
  EXPECT_TRUE(t.cleared());
  GridResult u;
  // Method code 5 fails, and the outputs are still cleared.
  EXPECT_EQ(interpolateGrid(false, threeRows, {0, 0, 0, 0}, {0, 5}, &u), 1);
  EXPECT_TRUE(u.cleared());
}

TEST(InterpolatePointRows, CoincidentPointsFailOnlyTheMethodsThatReadChordLengths) {
  Rows same(2, 2, 4);
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 4; ++i) {
      same(0, r, i) = 1.5;
      same(1, r, i) = r == 0 ? 2.0 : i;  // row 0 is one point repeated
    }
  for (int method = 0; method < 4; ++method) {
    RowResult r;
    // The pre-filled knot array must be released on failure, not left behind.
    r.knots.reset(new double[1]);
    const int ends[2] = {1, 1};
    const int result =
        interpolatePointRows(ends, same.pointers.data(), 2, 2, 4, method, &r.nctrl, &r.degree, &r.knots, r.ctrl);
    // Only method 0 copes with a row that is one repeated point, and then row 0's controls
    // collapse onto that point (y = 2).
    EXPECT_EQ(result, method == 0 ? 0 : 1) << "method " << method;
    if (result == 0) {
      for (int c = 0; c < 6; ++c) EXPECT_NEAR(r.ctrl[1][at(c)], 2.0, 1e-12) << c;
      for (int c = 0; c < 6 * 2; ++c) EXPECT_TRUE(std::isfinite(r.ctrl[0][at(c)]));
    } else {
      EXPECT_EQ(r.knots, nullptr);
      EXPECT_EQ(r.ctrl[0], nullptr);
      EXPECT_EQ(r.nctrl, 0);
    }
  }
  // A zero step inside an otherwise fine row: chord lengths repeat a parameter, which makes two rows of
  // the system equal (a singular system); the centripetal step divides by it. Uniform parameters keep the
  // points apart.
  Rows step(1, 1, 5);
  const double x[] = {0, 1, 1, 2, 3};
  for (int i = 0; i < 5; ++i) step(0, 0, i) = x[i];
  for (int method = 0; method < 4; ++method) {
    RowResult r;
    const int ends[2] = {0, 0};
    const int result =
        interpolatePointRows(ends, step.pointers.data(), 1, 1, 5, method, &r.nctrl, &r.degree, &r.knots, r.ctrl);
    EXPECT_EQ(result, method == 0 ? 0 : 1) << "method " << method;
    if (result == 0) {
      ASSERT_EQ(r.nctrl, 7);
      // Method 0 keeps the repeated x = 1 as an ordinary point, and every control stays within the
      // points' range.
      for (int c = 0; c < 7; ++c) EXPECT_LE(std::fabs(r.ctrl[0][at(c)]), 4.0) << c;  // within the points' span
    } else {
      EXPECT_EQ(r.ctrl[0], nullptr) << "method " << method;
      EXPECT_EQ(r.nctrl, 0) << "method " << method;
    }
  }
}

// Fails the allocation with the given index.
int gAllocations = 0;
int gFailAt = -1;
// Counts every allocation made while the hook is set and refuses only the one whose index equals
// gFailAt.
bool failNth(std::size_t) { return gAllocations++ != gFailAt; }

TEST(SurfaceInterpolateGridPeriodic, WithoutMemoryEveryStepFailsCleanly) {
  Rows g = wavyRows(5, 6, true, 9);
  for (const std::vector<int>& ends : {std::vector<int>{3, 3, 1, 1}, {1, 0, 0, 1}}) {
    bool completed = false;
    // Failing allocation 0, 1, 2, ... in turn reaches every allocation step. The loop stops at the
    // first run that makes no more than gFailAt allocations, which means that run never hit the
    // failure and must succeed.
    for (gFailAt = 0; gFailAt < 500 && !completed; ++gFailAt) {
      gAllocations = 0;
      GridResult s;
      setAllocationHook(failNth);
      const int result = interpolateGrid(true, g, ends, {1, 3}, &s);
      // The hook is removed before checking, so the checks' own allocations are neither counted
      // nor failed.
      setAllocationHook(nullptr);
      if (gAllocations <= gFailAt) {
        EXPECT_EQ(result, 0);
        completed = true;
      } else {
        EXPECT_EQ(result, 1) << "allocation " << gFailAt;
        EXPECT_TRUE(s.cleared()) << "allocation " << gFailAt;
      }
    }
    EXPECT_TRUE(completed);
  }
}

}  // namespace
}  // namespace kx
