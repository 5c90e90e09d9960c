#include "region/segment_class.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "geom/vec3.h"
#include "tests/region/region_fixture.h"

namespace kx {
namespace {

bool sameBits(double a, double b) { return doubleBitsEqual(a, b) == 1; }

struct ClassCase {
  const char* name;
  double a[2], b[2];
  std::uint32_t cls;
};

const ClassCase kClassCases[] = {
    {"Rising", {0, 0}, {1, 2}, 4},
    {"Falling", {0, 2}, {1, 0}, 8},
    {"Horizontal", {-1, 3}, {2, 3}, 16},
    {"Vertical", {0, 0}, {0, 1}, 32},
    {"Point", {5, 5}, {5, 5}, 48},
    {"RisingReversed", {1, 1}, {0, 0}, 68},
    {"FallingReversed", {1, 0}, {0, 2}, 72},
    {"HorizontalReversed", {2, 3}, {-1, 3}, 80},
    {"VerticalReversed", {0, 1}, {0, 0}, 96},
    {"TinyRiseIsNotHorizontal", {0, 0}, {1, 1e-300}, 4},
    {"SignedZerosAreEqual", {0.0, 0.0}, {-0.0, -0.0}, 48},
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class DirectionClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(DirectionClass, ByExactComparison) {
  const ClassCase& c = GetParam();
  EXPECT_EQ(segmentDirectionClass(c.a, c.b), c.cls);
  // Reversing a segment toggles exactly bit 64, except for a point.
  if (c.cls != 48) {
    EXPECT_EQ(segmentDirectionClass(c.b, c.a), c.cls ^ 64u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectionClass, ::testing::ValuesIn(kClassCases),
                         [](const ::testing::TestParamInfo<ClassCase>& p) { return std::string(p.param.name); });

TEST(SegmentYAtX, EndsAreReturnedBitForBit) {
  const double y0 = 0.1 + 0.2;  // a value no interpolation would reproduce
  const double p[2] = {1.0 / 3.0, y0}, q[2] = {7.0, -2.5};
  double y = 0;
  ASSERT_EQ(segmentYAtX(p, q, &p[0], &y), kValueWritten);
  EXPECT_TRUE(sameBits(y, y0));
  ASSERT_EQ(segmentYAtX(p, q, &q[0], &y), kValueWritten);
  EXPECT_TRUE(sameBits(y, -2.5));
  // Also on a vertical segment: the end match comes first.
  const double v0[2] = {3, 0}, v1[2] = {3, 5};
  ASSERT_EQ(segmentYAtX(v0, v1, &v0[0], &y), kValueWritten);
  EXPECT_EQ(y, 0.0);
  // -0.0 does not match an end at +0.0 by bits and goes on to the arithmetic.
  const double a[2] = {0.0, 1.0}, b[2] = {2.0, 3.0};
  const double negZero = -0.0;
  y = 99;
  ASSERT_EQ(segmentYAtX(a, b, &negZero, &y), kValueWritten);
  EXPECT_EQ(y, 1.0);
  const double va[2] = {0.0, 0.0}, vb[2] = {0.0, 4.0};
  y = 99;
  EXPECT_EQ(segmentYAtX(va, vb, &negZero, &y), kValueParallel);  // vertical, no end matched
  EXPECT_EQ(y, 99.0);
}

TEST(SegmentYAtX, WeightsClampAndExtrapolation) {
  const double p[2] = {0, 0}, q[2] = {10, 1};
  const struct { double x, y; } cases[] = {{5, 0.5}, {2, 0.2}, {8, 0.8}, {12, 1.2}, {-10, -1.0}};
  for (const auto& c : cases) {
    double y;
    ASSERT_EQ(segmentYAtX(p, q, &c.x, &y), kValueWritten);
    EXPECT_NEAR(y, c.y, 1e-15) << "x = " << c.x;
  }
  // Equal y bits: the y is copied, no arithmetic.
  const double h0[2] = {0, 0.3}, h1[2] = {4, 0.3};
  const double x = 1.7;
  double y;
  ASSERT_EQ(segmentYAtX(h0, h1, &x, &y), kValueWritten);
  EXPECT_TRUE(sameBits(y, 0.3));
  // Inside the span the result never leaves the y range, whatever the rounding.
  const double s0[2] = {0.1, 1e-17}, s1[2] = {0.7, 2e-17};
  for (double t = 0.1000001; t < 0.7; t += 0.0123) {
    ASSERT_EQ(segmentYAtX(s0, s1, &t, &y), kValueWritten);
    EXPECT_GE(y, 1e-17);
    EXPECT_LE(y, 2e-17);
  }
  // x at y mirrors it.
  const double yq = 0.25;
  double xo;
  ASSERT_EQ(segmentXAtY(p, q, &yq, &xo), kValueWritten);
  EXPECT_NEAR(xo, 2.5, 1e-14);
  EXPECT_EQ(segmentXAtY(h0, h1, &yq, &xo), kValueParallel);  // horizontal
}

TEST(SegmentYAtX, CheckedOnAxisParallelSegments) {
  const double v0[2] = {3, 0}, v1[2] = {3, 5};
  const double on = 3.0, right = 4.0, left = 2.0;
  double y = 42;
  EXPECT_EQ(segmentYAtXChecked(v0, v1, &right, &y), kCheckedOffLine);
  EXPECT_EQ(segmentYAtXChecked(v0, v1, &left, &y), kCheckedOffLine);
  // x on the line at the end's bits is an end match; one with other bits is not.
  EXPECT_EQ(segmentYAtXChecked(v0, v1, &on, &y), kCheckedWritten);
  const double onNegZeroLine[2] = {0.0, 0.0}, other[2] = {0.0, 1.0};
  const double negZero = -0.0;
  y = 42;
  EXPECT_EQ(segmentYAtXChecked(onNegZeroLine, other, &negZero, &y), kCheckedOnLine);
  EXPECT_EQ(y, 42.0);  // not written
  const double h0[2] = {0, 2}, h1[2] = {5, 2};
  const double above = 3, level = 2;
  double x = 42;
  EXPECT_EQ(segmentXAtYChecked(h0, h1, &above, &x), kCheckedOffLine);
  EXPECT_EQ(segmentXAtYChecked(h0, h1, &level, &x), kCheckedWritten);  // end match on y gives h0's x
  EXPECT_EQ(x, 0.0);
}

TEST(CrossingOverInterval, CrossingParallelCoincident) {
  const double a0[2] = {0, 0}, a1[2] = {4, 4}, b0[2] = {0, 4}, b1[2] = {4, 0};
  const double x1 = 0, x2 = 4;
  const double* const range[2] = {&x1, &x2};
  double x;
  ASSERT_EQ(crossingOverXInterval(a0, a1, b0, b1, range, &x), kCrossingPoint);
  EXPECT_EQ(x, 2.0);
  // Parallel and apart.
  const double c0[2] = {0, 1}, c1[2] = {4, 5};
  EXPECT_EQ(crossingOverXInterval(a0, a1, c0, c1, range, &x), kCrossingNone);
  // Coincident: the difference at x1 is +0.0, so x1 itself is the answer.
  const double d0[2] = {0, 0}, d1[2] = {4, 4};
  ASSERT_EQ(crossingOverXInterval(a0, a1, d0, d1, range, &x), kCrossingPoint);
  EXPECT_TRUE(sameBits(x, x1));
  // Coincident with differences that are -0.0 at both ends: -1.
  const double e0[2] = {0, -0.0}, e1[2] = {4, -0.0};
  const double f0[2] = {0, 0.0}, f1[2] = {4, 0.0};
  EXPECT_EQ(crossingOverXInterval(f0, f1, e0, e1, range, &x), kCrossingOverlap);
  // A sample that fails (vertical segment without an end match) gives -2.
  const double v0[2] = {1, 0}, v1[2] = {1, 3};
  EXPECT_EQ(crossingOverXInterval(a0, a1, v0, v1, range, &x), kCrossingFailed);
  // The y mirror.
  double y;
  const double y1 = 0, y2 = 4;
  const double* const yr[2] = {&y1, &y2};
  ASSERT_EQ(crossingOverYInterval(a0, a1, b0, b1, yr, &y), kCrossingPoint);
  EXPECT_EQ(y, 2.0);
}

TEST(SlopedPairCrossing, CrossingsInTheBox) {
  const double a0[2] = {0, 0}, a1[2] = {4, 4}, b0[2] = {0, 4}, b1[2] = {4, 0};
  const double lo = 0, hi = 4;
  const CoordRefBox box = test::refBox(&lo, &lo, &hi, &hi);
  double out[2];
  ASSERT_EQ(slopedPairCrossing(a0, a1, b0, b1, box, out), kCrossingPoint);
  EXPECT_EQ(out[0], 2.0);
  EXPECT_EQ(out[1], 2.0);
  // A steep pair goes through the y mode first and gives the same point.
  const double s0[2] = {1, 0}, s1[2] = {3, 100}, t0[2] = {3, 0}, t1[2] = {1, 100};
  const double ylo = 0, yhi = 100;
  const CoordRefBox tall = test::refBox(&s0[0], &ylo, &t0[0], &yhi);
  ASSERT_EQ(slopedPairCrossing(s0, s1, t0, t1, tall, out), kCrossingPoint);
  EXPECT_NEAR(out[0], 2.0, 1e-14);
  EXPECT_NEAR(out[1], 50.0, 1e-12);
  // Collinear overlapping segments: the difference at the interval's first end is +0.0.
  const double c0[2] = {1, 1}, c1[2] = {3, 3};
  const double one = 1, three = 3;
  const CoordRefBox common = test::refBox(&one, &one, &three, &three);
  ASSERT_EQ(slopedPairCrossing(a0, a1, c0, c1, common, out), kCrossingPoint);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 1.0);
  // Parallel: no crossing in either mode.
  const double p0[2] = {0, 1}, p1[2] = {4, 5};
  EXPECT_EQ(slopedPairCrossing(a0, a1, p0, p1, box, out), kCrossingNone);
}

TEST(SegmentPairCrossing, AxisParallelPairsWithoutArithmetic) {
  // Values whose bits would not survive any arithmetic: the point is copied from the inputs.
  const double xv = 0.1 + 0.2, yh = 1.0 / 3.0;
  const double h0[2] = {-5, yh}, h1[2] = {5, yh};
  const double v0[2] = {xv, -7}, v1[2] = {xv, 7};
  const CoordRefBox box = test::refBox(&xv, &yh, &xv, &yh);
  double out[2] = {0, 0};
  ASSERT_EQ(segmentPairCrossing(h0, h1, v0, v1, box, out), kCrossingPoint);
  EXPECT_TRUE(sameBits(out[0], xv));
  EXPECT_TRUE(sameBits(out[1], yh));
  out[0] = out[1] = 0;
  ASSERT_EQ(segmentPairCrossing(v1, v0, h1, h0, box, out), kCrossingPoint);
  EXPECT_TRUE(sameBits(out[0], xv));
  EXPECT_TRUE(sameBits(out[1], yh));
  // Two horizontals: on one line -1, else 0; two verticals alike.
  const double g0[2] = {0, yh}, g1[2] = {1, yh}, k0[2] = {0, 2}, k1[2] = {1, 2};
  EXPECT_EQ(segmentPairCrossing(h0, h1, g0, g1, box, out), kCrossingOverlap);
  EXPECT_EQ(segmentPairCrossing(h0, h1, k0, k1, box, out), kCrossingNone);
  const double u0[2] = {xv, 0}, u1[2] = {xv, 1}, w0[2] = {2, 0}, w1[2] = {2, 1};
  EXPECT_EQ(segmentPairCrossing(v0, v1, u0, u1, box, out), kCrossingOverlap);
  EXPECT_EQ(segmentPairCrossing(v0, v1, w0, w1, box, out), kCrossingNone);
  // Sloped against horizontal: the point carries the horizontal's y bits.
  const double s0[2] = {-1, -1}, s1[2] = {1, 1};
  const double lo = -1, hi = 1;
  const CoordRefBox sq = test::refBox(&lo, &yh, &hi, &yh);
  ASSERT_EQ(segmentPairCrossing(s0, s1, h0, h1, sq, out), kCrossingPoint);
  EXPECT_TRUE(sameBits(out[1], yh));
  EXPECT_NEAR(out[0], yh, 1e-15);
}

TEST(PointBoxCode, BitsAndMask) {
  const double lo[2] = {0, 0}, hi[2] = {2, 1};
  const CoordRefBox box = test::refBox(&lo[0], &lo[1], &hi[0], &hi[1]);
  const struct {
    double p[2];
    int onBounds;
    std::uint32_t code;
  } cases[] = {{{1, 0.5}, 1, 0},
               {{-1, 0.5}, 1, kPosXBelow},
               {{3, 0.5}, 1, kPosXAbove},
               {{1, -1}, 1, kPosYBelow},
               {{1, 2}, 1, kPosYAbove},
               {{-1, 2}, 1, kPosXBelow | kPosYAbove},
               {{0, 0.5}, 1, kPosOnXMin},
               {{2, 1}, 1, kPosOnXMax | kPosOnYMax},
               {{2, 1}, 0, 0},
               {{0, 0}, 1, kPosOnXMin | kPosOnYMin},
               {{-1, 0}, 1, kPosXBelow | kPosOnYMin}};
  for (const auto& c : cases) {
    EXPECT_EQ(pointBoxCode(box, c.onBounds, c.p), c.code) << c.p[0] << "," << c.p[1] << " on=" << c.onBounds;
  }
  // A degenerate box: both on-bound bits of the axis.
  const double x = 5, y0 = 0, y1 = 3;
  const CoordRefBox flat = test::refBox(&x, &y0, &x, &y1);
  const double p[2] = {5, 1};
  EXPECT_EQ(pointBoxCode(flat, 1, p), kPosOnXMin | kPosOnXMax);
  const double in1[2] = {1, 1}, out1[2] = {3, 0}, in2[2] = {0, 0}, out2[2] = {1, -0.5};
  EXPECT_EQ(pointsInBoxMask(in1, out1, in2, out2, box), 1 | 4);
}

TEST(SegmentBoxesOverlap, PointersIntoTheInputs) {
  const double p0[2] = {0, 3}, p1[2] = {2, 1}, p2[2] = {1, 0}, p3[2] = {5, 2};
  CoordRefBox a, b, common;
  ASSERT_EQ(segmentBoxesOverlap(p0, p1, p2, p3, &a, &b, &common), 1);
  EXPECT_EQ(a.v[0], &p0[0]);
  EXPECT_EQ(a.v[1], &p1[1]);
  EXPECT_EQ(a.v[3], &p0[1]);
  EXPECT_EQ(common.v[0], &p2[0]);  // B's minimum is strictly larger
  EXPECT_EQ(common.v[1], &p1[1]);
  EXPECT_EQ(common.v[2], &p1[0]);
  EXPECT_EQ(common.v[3], &p3[1]);
  // Touching boxes overlap; a tie takes A's bound.
  const double q0[2] = {2, 1}, q1[2] = {3, 4};
  ASSERT_EQ(segmentBoxesOverlap(p0, p1, q0, q1, &a, &b, &common), 1);
  EXPECT_EQ(common.v[0], &q0[0]);
  EXPECT_EQ(common.v[2], &p1[0]);
  const double r0[2] = {2.5, 0}, r1[2] = {3, 4};
  EXPECT_EQ(segmentBoxesOverlap(p0, p1, r0, r1, &a, &b, &common), 0);
}

TEST(SegmentSideAtPoint, SidesAndTolerance) {
  const double p[2] = {0, 0}, q[2] = {4, 2};
  const std::uint32_t rising = 4;
  const struct {
    double t[2];
    double tol;
    int side;
  } cases[] = {
      {{2, 5}, 0, 1},                          // the segment passes below t
      {{2, -3}, 0, -1},                        // it lies above t
      {{2, 1.5}, 0, 1},                        // inside the y span, above the line
      {{2, 0.5}, 0, -1},                       // below the line
      {{2, 1}, 0, 0},                          // on the line
      {{2, 1.001}, 0.01, 0}, {{9, 0}, 0, -1},  // t at the height of the lower end: not decided by the span
      {{-9, 2}, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(segmentSideAtPoint(p, q, rising, c.tol, c.t), c.side) << c.t[0] << "," << c.t[1];
  }
  // A horizontal segment at t's height gives 0 wherever t lies along x.
  const double h0[2] = {0, 1}, h1[2] = {1, 1}, far[2] = {100, 1};
  EXPECT_EQ(segmentSideAtPoint(h0, h1, 16, 0, far), kSideOn);
}

TEST(SegmentVerticalOffset, AxisParallelAndSloped) {
  const double v0[2] = {1, 2}, v1[2] = {1, 5};
  const double below[2] = {1, 0}, inside[2] = {1, 3}, above[2] = {1, 7};
  int failed = 5;
  EXPECT_EQ(segmentVerticalOffset(v0, v1, 32, below, &failed), -2.0);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(segmentVerticalOffset(v0, v1, 32, inside, &failed), 0.0);
  EXPECT_EQ(segmentVerticalOffset(v1, v0, 96, above, &failed), 2.0);
  const double s0[2] = {0, 0}, s1[2] = {4, 2}, t[2] = {2, 3};
  EXPECT_EQ(segmentVerticalOffset(s0, s1, 4, t, &failed), 2.0);
  // A sloped class on a vertical segment cannot be evaluated.
  const double vv[2] = {1, 9};
  const double tt[2] = {1.0000001, 3};
  EXPECT_EQ(segmentVerticalOffset(v0, vv, 4, tt, &failed), 0.0);
  EXPECT_EQ(failed, 1);
}

}  // namespace
}  // namespace kx
