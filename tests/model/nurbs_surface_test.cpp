/*
 * Checks the kx_SD3_nrb control net through its public calls. makeNet fills a net with unit-weight
 * points and optional stored u knots. The tests then probe knot vectors, span counts, patch boxes,
 * set-up limits, buffer slots, the knot/span parameter maps and the break lists. Break queries
 * hand back an array through an out pointer, which takeBreaks copies and frees. Each test builds
 * its own net, so nothing is shared between them.
 */
#include "model/nurbs_surface.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

struct BreaksDeleter {
  void operator()(std::int32_t* p) const { delete[] p; }
};
using Breaks = std::unique_ptr<std::int32_t[], BreaksDeleter>;

// Ownership is taken first so p is freed on both branches; a zero or negative n yields an empty
// vector without reading p.
std::vector<int> takeBreaks(std::int32_t* p, int n) {
  Breaks owned(p);
  return n > 0 ? std::vector<int>(p, p + n) : std::vector<int>{};
}

// A polynomial net whose point (i, j) is f(i, j), with stored knots when given.
std::unique_ptr<kx_SD3_nrb> makeNet(const DirectionDescriptor& u, const DirectionDescriptor& v,
                                    const std::vector<double>& knotsU,
                                    const std::function<std::array<double, 3>(int, int)>& f) {
  auto s = std::make_unique<kx_SD3_nrb>();
  // Flag 2 goes only with explicit u knots; otherwise the net keeps its generated uniform knots,
  // as the uniformV and six checks show.
  const std::uint32_t flags = knotsU.empty() ? 0u : 2u;
  EXPECT_EQ(s->setUpNet(flags, u, v), 0);
  for (int j = 0; j < v.count; ++j)
    for (int i = 0; i < u.count; ++i) {
      const auto p = f(i, j);
      const double q[4] = {p[0], p[1], p[2], 1};
      EXPECT_EQ(s->setStoredControlPoint(i, j, q), 0);
    }
  for (int k = 0; k < static_cast<int>(knotsU.size()); ++k) s->setKnotU(k, knotsU[static_cast<std::size_t>(k)]);
  return s;
}

TEST(NurbsSurfaceNet, KnotsSpansAndPatchBoxes) {
  // u has 6 cubic points and one empty span: of the knot intervals [0,1], [1,1] and [1,2] the
  // zero-length one is dropped, leaving 6 - 3 - 1 = 2 spans. v has 4 cubic points and so one span.
  const DirectionDescriptor u{6, 3, 0, 0, 1}, v{4, 3, 0, 0, 0};
  auto s = makeNet(u, v, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, [](int i, int j) {
    return std::array<double, 3>{double(i), double(j), double(i * j % 5)};
  });
  std::int32_t spans[2];
  s->getSpanCounts(spans);
  EXPECT_EQ(spans[0], 2);
  EXPECT_EQ(spans[1], 1);
  // With no stored v knots, knotValueV reports a clamped uniform vector of 4 + 3 + 1 = 8 values;
  // index 8 is past its end and gives -1, and there is no stored array to point at.
  const std::vector<double> uniformV = {0, 0, 0, 0, 1, 1, 1, 1};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(s->knotValueV(k), uniformV[static_cast<std::size_t>(k)]);
  EXPECT_EQ(s->knotValueV(8), -1.0);
  EXPECT_EQ(s->knotPointerV(0), nullptr);
  // Span 1 starts at stored knot index 5, the second 1 in the u vector, and 5 minus degree 3 gives
  // its first control column, 2.
  EXPECT_EQ(s->firstControlIndexU(1), 2);

  // Patch (1, 0) covers control columns 2 to 5 only.
  double box[6];
  const std::int32_t patch[2] = {1, 0};
  // The minimum corner goes to box[0..2] and the maximum to box[3..5]; since point (i, j) has x =
  // i and y = j, this patch spans x 2..5 and y 0..3.
  ASSERT_EQ(s->patchBox(patch, BoxRef{box, box + 3}), 0);
  EXPECT_EQ(box[0], 2.0);
  EXPECT_EQ(box[3], 5.0);
  EXPECT_EQ(box[1], 0.0);
  EXPECT_EQ(box[4], 3.0);
  double clamped[6];
  // u index 2, one past the last span, clamps to 1 and v index -1 clamps to 0, so the box matches
  // patch (1, 0); unclamped, the same u index is refused with -2.
  const std::int32_t outside[2] = {spans[0], -1};
  ASSERT_EQ(s->patchBoxClamped(outside, BoxRef{clamped, clamped + 3}), 0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(clamped[k], box[k]);
  const std::int32_t beyond[2] = {2, 0};
  EXPECT_EQ(s->patchBox(beyond, BoxRef{box, box + 3}), -2);

  // Uniform cubic with 6 points: {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}.
  auto w = makeNet(v, DirectionDescriptor{6, 3, 0, 0, 0}, {}, [](int, int) { return std::array<double, 3>{}; });
  const std::vector<double> six = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(w->knotValueV(k), six[static_cast<std::size_t>(k)]);
  EXPECT_EQ(w->knotValueV(10), -1.0);
}

TEST(NurbsSurfaceNet, RationalPatchBoxes) {
  // Flag 1 sets up a rational 2 x 2 linear net; a stored (x, y, z, w) lies at (x/w, y/w, z/w), so
  // pts project to (0,0,0), (1,0,0), (0,3,0) and (2,3,1).
  const DirectionDescriptor d{2, 1, 0, 0, 0};
  kx_SD3_nrb s;
  ASSERT_EQ(s.setUpNet(1, d, d), 0);
  const double pts[4][4] = {{0, 0, 0, 1}, {2, 0, 0, 2}, {0, 3, 0, 1}, {4, 6, 2, 2}};
  for (int k = 0; k < 4; ++k) ASSERT_EQ(s.setStoredControlPoint(k % 2, k / 2, pts[k]), 0);
  double box[6];
  const std::int32_t patch[2] = {0, 0};
  // A rational box is expected to return 1, unlike the 0 of the polynomial case above.
  EXPECT_EQ(s.patchBox(patch, BoxRef{box, box + 3}), 1);
  const double expected[6] = {0, 0, 0, 2, 3, 1};  // of the points divided by their weights
  for (int k = 0; k < 6; ++k) EXPECT_EQ(box[k], expected[k]) << k;
  // A zero weight: the homogeneous box cannot be projected.
  const double zero[4] = {1, 1, 1, 0};
  ASSERT_EQ(s.setStoredControlPoint(1, 0, zero), 0);
  EXPECT_EQ(s.patchBox(patch, BoxRef{box, box + 3}), -1);
}

TEST(NurbsSurfaceNet, SetUpLimitsAndBuffers) {
  struct LimitCase {
    std::string name;
    DirectionDescriptor u, v;
    std::uint32_t flags;
    int dimensions, setUp;
  };
  // Degree 0, degree 33 and an extra count above the degree make setDimensions return 1 and
  // setUpNet -1; the 2000 x 2000 size cap is enforced only by setUpNet, so setDimensions gives 0
  // for both sizes.
  const LimitCase cases[] = {
      {"degree 0", {4, 0, 0, 0, 0}, {4, 3, 0, 0, 0}, 0, 1, -1},
      {"degree 33 in v", {4, 3, 0, 0, 0}, {40, 33, 0, 0, 0}, 0, 1, -1},
      {"extra above the degree", {4, 2, 3, 0, 0}, {4, 3, 0, 0, 0}, 0, 1, -1},
      {"2000 x 2000", {2000, 3, 0, 0, 0}, {2000, 3, 0, 0, 0}, 0, 0, 0},
      {"2001 x 2000", {2001, 3, 0, 0, 0}, {2000, 3, 0, 0, 0}, 0, 0, -1},
  };
  for (const LimitCase& c : cases) {
    kx_SD3_nrb a, b;
    EXPECT_EQ(a.setDimensions(c.flags, c.u, c.v), c.dimensions) << c.name;
    EXPECT_EQ(b.setUpNet(c.flags, c.u, c.v), c.setUp) << c.name;
    EXPECT_EQ(b.getBuffer(1) != nullptr, c.setUp == 0) << c.name;
  }
  const DirectionDescriptor u{3, 2, 1, 1, 0}, v{2, 1, 0, 0, 0};
  kx_SD3_nrb s;
  // Ownership bits set beforehand must survive set-up, while the rational bit follows each call's
  // flags, as the checks after the second set-up show.
  s.stateWord() |= kGeoOwnsTrim | kGeoOwnsContourGraph;
  ASSERT_EQ(s.setUpNet(1, u, v), 0);
  EXPECT_NE(s.getBuffer(0), nullptr);
  ASSERT_EQ(s.setUpNet(0, u, v), 0);
  EXPECT_EQ(s.stateWord() & kGeoRational, 0u);
  EXPECT_EQ(s.stateWord() & (kGeoOwnsTrim | kGeoOwnsContourGraph), kGeoOwnsTrim | kGeoOwnsContourGraph);
  s.stateWord() &= ~(kGeoOwnsTrim | kGeoOwnsContourGraph);
  EXPECT_EQ(s.getBuffer(0), nullptr);
  // Extended indices: extraBefore 1 maps 0 and 1 to stored 0.
  const double q[4] = {7, 8, 9, 1};
  ASSERT_EQ(s.setStoredControlPoint(0, 1, q), 0);
  double p[4];
  ASSERT_EQ(s.controlPoint(0, 1, p), 0);
  EXPECT_EQ(p[0], 7.0);
  ASSERT_EQ(s.controlPoint(1, 1, p), 0);
  EXPECT_EQ(p[0], 7.0);
  // u index 5 and v index 2 (v holds 2 points) fall outside the ranges and are refused.
  EXPECT_EQ(s.controlPoint(5, 0, p), -1);
  EXPECT_EQ(s.controlPoint(0, 2, p), -1);
  double local[2] = {1, 2};
  EXPECT_EQ(s.setBuffer(4, local), -1);  // not taken (ASan would object to freeing it)
  EXPECT_EQ(s.getBuffer(4), nullptr);
  auto* zs = new double[6]{};
  // zs comes from new[] because an accepted buffer is freed by the net, not by the test.
  EXPECT_EQ(s.setBuffer(3, zs), 0);
  EXPECT_EQ(s.getBuffer(3), zs);
  s.releaseBuffers(3);
  EXPECT_EQ(s.getBuffer(1), nullptr);
}

// Knot to span and back returns the input; the scales are reciprocal knot-span lengths.
TEST(NurbsSurfaceNet, ParameterMapsAreInverse) {
  // u has 7 cubic points with knot intervals [0,0.5], [0.5,2], [2,2] and [2,5], so three spans of
  // lengths 0.5, 1.5 and 3. v has 4 quadratic points with uniform knots 0,0,0,1,2,2,2, giving two
  // spans of length 1.
  const DirectionDescriptor u{7, 3, 0, 0, 1}, v{4, 2, 0, 0, 0};
  const std::vector<double> knots = {0, 0, 0, 0, 0.5, 2, 2, 5, 5, 5, 5};  // spans 0.5, 1.5, empty, 3
  auto s = makeNet(u, v, knots, [](int i, int j) { return std::array<double, 3>{double(i), double(j), 0}; });
  std::int32_t spans[2];
  s->getSpanCounts(spans);
  ASSERT_EQ(spans[0], 3);
  const unsigned seed = 41;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> tu(0, 5), tv(0, 2);
  for (int k = 0; k < 200; ++k) {
    const double in[2] = {tu(rng), tv(rng)};
    double span[2], back[2], toSpan[2], toKnot[2];
    // A span parameter is the span index plus the fraction through that span: knot 1.25 lies 0.75
    // into [0.5, 2], giving 1 + 0.75 / 1.5 = 1.5 and a scale of 1 / 1.5.
    ASSERT_EQ(s->knotToSpanParameters(in, 0, span, toSpan), 0);
    ASSERT_EQ(s->spanToKnotParameters(span, 0, back, toKnot), 0);
    EXPECT_NEAR(back[0], in[0], 1e-12) << "seed " << seed << " case " << k;
    EXPECT_NEAR(back[1], in[1], 1e-12) << "seed " << seed << " case " << k;
    const double length = in[0] < 0.5 ? 0.5 : (in[0] < 2 ? 1.5 : 3.0);
    EXPECT_NEAR(toKnot[0], length, 1e-12) << k;
    EXPECT_NEAR(toSpan[0], 1 / length, 1e-12) << k;
    EXPECT_NEAR(toKnot[1], 1.0, 1e-12) << k;
  }
  // Knot 2 ends span 1 and starts span 2: selector 0 maps it into span 2 (length 3), selector 1
  // into the span below (length 1.5).
  const double knot2[2] = {2, 0};
  double out[2], scale[2];
  ASSERT_EQ(s->knotToSpanParameters(knot2, 0, out, scale), 0);
  EXPECT_NEAR(out[0], 2.0, 1e-15);
  EXPECT_NEAR(scale[0], 1 / 3.0, 1e-15);
  ASSERT_EQ(s->knotToSpanParameters(knot2, 1, out, scale), 0);  // the span below
  EXPECT_NEAR(scale[0], 1 / 1.5, 1e-15);
  const double negative[2] = {-1, 0.5};
  EXPECT_EQ(s->spanToKnotParameters(negative, 0, out, nullptr), -1);
}

TEST(NurbsSurfaceNet, ParametricBreaks) {
  struct BreakCase {
    std::string name;
    std::vector<double> knots;
    int count, emptySpans, level;
    int result;
    std::vector<int> breaks;
  };
  // The cases fit this rule: an interior knot is listed when degree minus its multiplicity is
  // below the level. Simple cubic knots have continuity 2 and appear only at level 3; the double
  // knot at 1 has continuity 1 and appears from level 2.
  const BreakCase cases[] = {
      {"uniform level 2", {}, 6, 0, 2, 2, {0, 3}},
      {"uniform level 3", {}, 6, 0, 3, 4, {0, 1, 2, 3}},
      {"uniform level -1", {}, 6, 0, -1, 0, {}},
      {"double knot level 1", {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, 6, 1, 1, 2, {0, 2}},
      {"double knot level 2", {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, 6, 1, 2, 3, {0, 1, 2}},
  };
  for (const BreakCase& c : cases) {
    auto s = makeNet({c.count, 3, 0, 0, c.emptySpans}, {4, 3, 0, 0, 0}, c.knots, [](int i, int j) {
      return std::array<double, 3>{double(i), double(j), 0};
    });
    std::int32_t* out = nullptr;
    const int n = s->getBreaksU(c.level, &out);
    EXPECT_EQ(n, c.result) << c.name;
    EXPECT_EQ(takeBreaks(out, n), c.breaks) << c.name;
  }
  kx_SD3_nrb s;
  // A null out pointer is refused with -1, even on an empty net.
  EXPECT_EQ(s.getBreaksU(2, nullptr), -1);
}

// A cubic Bezier patch in u with 0.5 inserted twice stays smooth there: the geometric breaks
// drop that knot line; bending one control column keeps it.
TEST(NurbsSurfaceNet, GeometricBreaks) {
  const double bez[4][3] = {{0, 0, 0}, {1, 2, 1}, {3, 2, -1}, {4, 0, 0.5}};
  // Knot insertion (twice at 0.5) of the Bezier control points.
  double q[5][3], r[6][3];
  // Each insertion at 0.5 averages neighbours with weight 0.5, as 0.5 sits midway in every knot
  // interval it touches; the second pass turns the 5 points of q into the 6 of r.
  for (int k = 0; k < 3; ++k) {
    q[0][k] = bez[0][k];
    for (int i = 1; i <= 3; ++i) q[i][k] = 0.5 * bez[i - 1][k] + 0.5 * bez[i][k];
    q[4][k] = bez[3][k];
    r[0][k] = q[0][k];
    r[1][k] = q[1][k];
    r[2][k] = 0.5 * q[1][k] + 0.5 * q[2][k];
    r[3][k] = 0.5 * q[2][k] + 0.5 * q[3][k];
    r[4][k] = q[3][k];
    r[5][k] = q[4][k];
  }
  const std::vector<double> knots = {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1};
  // Row j is row 0 shifted by j in z; bending lifts r[3] in row 1 alone, and the level-2 query
  // then reports span boundary 1 as a break.
  for (bool bend : {false, true}) {
    auto s = makeNet({6, 3, 0, 0, 1}, {2, 1, 0, 0, 0}, knots, [&](int i, int j) {
      std::array<double, 3> p = {r[i][0], r[i][1], r[i][2] + j};
      if (bend && i == 3 && j == 1) p[2] += 0.7;
      return p;
    });
    // The row curve is the Bezier curve itself.
    auto row = s->controlRowCurveU(0);
    ASSERT_NE(row, nullptr);
    EvalRequest req;
    for (double t : {0.2, 0.5, 0.9}) {
      // The row curve has two spans of knot length 0.5, so knot t maps to span parameter 2t: t =
      // 0.9 lies 0.8 into [0.5, 1], giving 1.8.
      double spanT = 2 * t;
      req.setParameters(&spanT, 1);
      req.setFlags(0x0002);
      ASSERT_EQ(row->evaluate(req), 0);
      // Cubic Bernstein weights evaluate the original Bezier at t, which the refined row curve
      // must reproduce.
      const double b0 = (1 - t) * (1 - t) * (1 - t), b1 = 3 * t * (1 - t) * (1 - t), b2 = 3 * t * t * (1 - t),
                   b3 = t * t * t;
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(req.result(1, 3)[k], b0 * bez[0][k] + b1 * bez[1][k] + b2 * bez[2][k] + b3 * bez[3][k], 1e-14);
    }
    std::int32_t* out = nullptr;
    const int n = s->getGeometricBreaksU(2, &out, 1e-9, 1e-6);
    const std::vector<int> expected = bend ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 2};
    EXPECT_EQ(n, static_cast<int>(expected.size())) << bend;
    EXPECT_EQ(takeBreaks(out, n), expected) << bend;
  }
  // Two breaks come back as they are; fewer fail.
  auto plain = makeNet({4, 3, 0, 0, 0}, {4, 3, 0, 0, 0}, {}, [](int i, int j) {
    return std::array<double, 3>{double(i), double(j), 0};
  });
  std::int32_t* out = nullptr;
  // A single-span net gives just its two ends.
  int n = plain->getGeometricBreaksU(2, &out, 1e-9, 1e-6);
  EXPECT_EQ(takeBreaks(out, n), (std::vector<int>{0, 1}));
  out = nullptr;
  // A negative level fails with -1 and leaves out untouched.
  EXPECT_EQ(plain->getGeometricBreaksV(-1, &out, 1e-9, 1e-6), -1);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace kx
