/*
 * Checks the knot-vector helpers against hand-traced cases and, for span search and span
 * coordinates, against seeded random input checked by a linear scan or a round trip. Span search
 * and the coordinate conversions read knots through an accessor callback, while the stepping,
 * checking, multiplicity and break helpers take raw arrays. Span coordinates give each non-empty
 * span of a clamped knot vector one unit of length, and the preferLower flag picks which span owns
 * a value lying on a breakpoint. The memory test installs an allocation hook and resets it to null
 * after each call, so later allocations are not affected.
 */
#include "nurbs/knot_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "geom/alloc_hook.h"

namespace kx {
namespace {

// Accessor handed to the span routines: it returns the address of element index of a double array,
// so plain arrays can serve as knot storage.
const double* arrayAddress(const void* data, int index) { return static_cast<const double*>(data) + index; }

TEST(KnotSpanFind, FindsTheLastValueNotAboveT) {
  const double u[] = {0, 0, 0, 1, 2, 2, 2};
  // result is 0 inside [u[0], u[n-1]], 1 above and -1 below; index is the last position whose
  // value is not above t, e.g. t = 1.5 stops at 3 because u[4] = 2 > 1.5, and t = 2.5 still
  // reports 6.
  struct Case {
    double t;
    int index, result;
  } cases[] = {
      {0.0, 2, 0}, {0.5, 2, 0}, {1.0, 3, 0}, {1.5, 3, 0}, {2.0, 6, 0}, {2.5, 6, 1}, {-1.0, 0, -1},
  };
  for (const Case& c : cases) {
    // Preset to an impossible value so a call that never writes index is caught; every case here,
    // including t below the array, expects a write.
    int index = -7;
    EXPECT_EQ(knotSpanFind(arrayAddress, u, 7, &c.t, &index), c.result) << "t " << c.t;
    EXPECT_EQ(index, c.index) << "t " << c.t;
  }
  int index = -7;
  const double t = 0.0;
  // With zero knots the call returns 2 and sets index to 0.
  EXPECT_EQ(knotSpanFind(arrayAddress, u, 0, &t, &index), 2);
  EXPECT_EQ(index, 0);
  // A first value followed by a larger one is its own span.
  const double v[] = {0, 1, 1, 3};
  EXPECT_EQ(knotSpanFind(arrayAddress, v, 4, &t, &index), 0);
  EXPECT_EQ(index, 0);
  // The last value is matched bitwise: -0.0 is not 0.0 there, but still lies in [0, 0].
  const double w[] = {-1, 0};
  const double negZero = -0.0;
  EXPECT_EQ(knotSpanFind(arrayAddress, w, 2, &negZero, &index), 0);
  EXPECT_EQ(index, 0);
}

TEST(KnotSpanFind, AgreesWithALinearScanOnRandomSortedArrays) {
  // Seeded so a failure repeats; small integers make repeated knot values common.
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> small(0, 6);
  for (int trial = 0; trial < 200; ++trial) {
    // 2 + trial % 15 gives arrays of 2 to 16 knots.
    std::vector<double> u(static_cast<std::size_t>(2 + trial % 15));
    for (double& x : u) x = small(rng);
    std::sort(u.begin(), u.end());
    const int n = static_cast<int>(u.size());
    // t starts 0.25 above the first knot and steps by 0.5 over integer knots, so it always ends in
    // .25 or .75 and never equals a knot; the expected index is then unambiguous. If all knots are
    // equal the loop does not run.
    for (double t = u.front() + 0.25; t < u.back(); t += 0.5) {
      int index = -1;
      ASSERT_EQ(knotSpanFind(arrayAddress, u.data(), n, &t, &index), 0);
      // Keeps the largest j with u[j] <= t, which on a sorted array is the answer the search must
      // give.
      int expect = 0;
      for (int j = 0; j < n; ++j)
        if (u[static_cast<std::size_t>(j)] <= t) expect = j;
      EXPECT_EQ(index, expect) << "trial " << trial << " t " << t;
    }
  }
}

// Knots {0, 0, 0, 1, 1, 3, 3, 3}, degree 2: two non-empty spans [0, 1) and [1, 3).
const double kTwoSpans[] = {0, 0, 0, 1, 1, 3, 3, 3};

TEST(SpanCoordinates, KnotParameterToSpanCoordinate) {
  // s counts each non-empty span as one unit: t = 2 lies halfway through [1, 3), so s = 1 + 0.5 =
  // 1.5 and dsdt = 1 / 2. At the breakpoint t = 1 the flag picks the span whose length scales
  // dsdt: 1 / 2 from [1, 3) when 0, 1 / 1 from [0, 1) when 1. t outside [0, 3] gives s clamped to
  // 0 or 2.
  struct Case {
    double t;
    int preferLower;
    double s, dsdt;
  } cases[] = {
      {2.0, 0, 1.5, 0.5}, {2.0, 1, 1.5, 0.5}, {1.0, 0, 1.0, 0.5}, {1.0, 1, 1.0, 1.0},  {0.5, 1, 0.5, 1.0},
      {3.0, 0, 2.0, 1.0}, {7.0, 1, 2.0, 1.0}, {0.0, 0, 0.0, 1.0}, {-1.0, 0, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    double dsdt = -1;
    EXPECT_DOUBLE_EQ(knotParamToSpanCoord(knotArrayAccess, kTwoSpans, 8, 2, c.t, c.preferLower, &dsdt), c.s)
        << "t " << c.t << " flag " << c.preferLower;
    EXPECT_DOUBLE_EQ(dsdt, c.dsdt) << "t " << c.t << " flag " << c.preferLower;
  }
  // Without a non-empty span the derivative at the start is 0.
  const double flat[] = {1, 1, 1, 1, 1, 1};
  double dsdt = -1;
  EXPECT_EQ(knotParamToSpanCoord(knotArrayAccess, flat, 6, 2, 0.5, 0, &dsdt), 0.0);
  EXPECT_EQ(dsdt, 0.0);
}

TEST(SpanCoordinates, SpanCoordinateToKnotParameter) {
  // The inverse: dtds is the owning span's length, so s = 1.5 maps back to t = 2 with dtds 2, and
  // at s = 1 the flag again selects 2 or 1. s beyond [0, 2], even 1e300, clamps t to 0 or 3.
  struct Case {
    double s;
    int preferLower;
    double t, dtds;
  } cases[] = {
      {1.5, 0, 2.0, 2.0},   {1.5, 1, 2.0, 2.0}, {1.0, 0, 1.0, 2.0}, {1.0, 1, 1.0, 1.0},  {0.0, 1, 0.0, 1.0},
      {0.25, 0, 0.25, 1.0}, {2.0, 0, 3.0, 1.0}, {9.0, 1, 3.0, 1.0}, {-0.5, 0, 0.0, 1.0}, {1e300, 0, 3.0, 1.0},
  };
  for (const Case& c : cases) {
    double dtds = -1;
    EXPECT_DOUBLE_EQ(spanCoordToKnotParam(knotArrayAccess, kTwoSpans, 8, 2, c.s, c.preferLower, &dtds), c.t)
        << "s " << c.s << " flag " << c.preferLower;
    EXPECT_DOUBLE_EQ(dtds, c.dtds) << "s " << c.s << " flag " << c.preferLower;
  }
  // Below 0 the start of the domain takes the first non-empty span's length.
  const double late[] = {2, 2, 2, 2, 6, 7, 7, 7};
  double dtds = -1;
  EXPECT_EQ(spanCoordToKnotParam(knotArrayAccess, late, 8, 2, -3.0, 0, &dtds), 2.0);
  EXPECT_EQ(dtds, 4.0);
}

TEST(SpanCoordinates, RandomRoundTripsAndReciprocalDerivatives) {
  const double u[] = {0, 0, 0, 0, 0.3, 0.3, 1.7, 2.0, 2.0, 2.0, 5.5, 6, 6, 6, 6};
  // Cubic, so the domain runs from u[3] = 0 to u[11] = 6.
  const int n = 15, p = 3;
  double spans = 0;
  // Counts rises inside the domain: u[4], u[6], u[7], u[10] and u[11] give 5 spans, so s is drawn
  // from [0, 5).
  for (int j = p + 1; j <= n - 1 - p; ++j)
    if (u[j] != u[j - 1]) ++spans;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> coord(0.0, spans);
  for (int trial = 0; trial < 500; ++trial) {
    const double s = coord(rng);
    // Alternates the flag so both owners of a breakpoint are exercised there and back.
    const int flag = trial % 2;
    double dtds = 0, dsdt = 0;
    const double t = spanCoordToKnotParam(knotArrayAccess, u, n, p, s, flag, &dtds);
    const double back = knotParamToSpanCoord(knotArrayAccess, u, n, p, t, flag, &dsdt);
    EXPECT_NEAR(back, s, 1e-12) << "s " << s;
    // The two derivatives at one point are reciprocal, so their product is 1.
    EXPECT_NEAR(dsdt * dtds, 1.0, 1e-12) << "s " << s;
    // t must stay inside [u[p], u[n-1-p]].
    EXPECT_GE(t, u[p]);
    EXPECT_LE(t, u[n - 1 - p]);
  }
}

TEST(SpanCoordinates, ParamToSpan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // paramToSpan splits s over 3 unit spans into an index and a fraction: 1.25 gives span 1,
  // fraction 0.25. At the breakpoint s = 2, flag 1 keeps span 1 at fraction 1 while flag 0 moves
  // to span 2 at fraction 0. Out-of-range s and NaN clamp to an end.
  struct Case {
    double s;
    int preferLower, span;
    double fraction;
  } cases[] = {
      {3.0, 0, 2, 1.0}, {-0.5, 0, 0, 0.0},  {2.0, 1, 1, 1.0}, {2.0, 0, 2, 0.0},
      {0.0, 1, 0, 0.0}, {1.25, 1, 1, 0.25}, {7.5, 0, 2, 1.0}, {nan, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    int span = -1;
    double fraction = -1;
    // Compared with EXPECT_EQ, so each fraction must come out exactly.
    paramToSpan(c.s, 3, c.preferLower, &span, &fraction);
    EXPECT_EQ(span, c.span) << "s " << c.s << " flag " << c.preferLower;
    EXPECT_EQ(fraction, c.fraction) << "s " << c.s << " flag " << c.preferLower;
  }
  double uv[2] = {2.0, 0.5};
  const int counts[2] = {3, 1}, flags[2] = {1, 0};
  int spans[2] = {-1, -1};
  // Each direction uses its own count and flag; spans gets the index and uv is overwritten with
  // the fraction: u = 2 with flag 1 becomes span 1, fraction 1, while v = 0.5 over a single span
  // stays 0.5 in span 0.
  EXPECT_EQ(surfaceParamToSpans(uv, counts, flags, spans), 0);
  EXPECT_EQ(spans[0], 1);
  EXPECT_EQ(uv[0], 1.0);
  EXPECT_EQ(spans[1], 0);
  EXPECT_EQ(uv[1], 0.5);
}

TEST(KnotStepDistinct, WalksDistinctValues) {
  const double u[] = {0, 0, 1, 1, 2, 2, 2, 3};
  struct Case {
    // offset is measured from u + from after stepping n distinct values. Zero or positive steps
    // land on the last copy of the target, negative steps on its first: from 0, n = 1 reaches the
    // last 1 at index 3; from 5, n = -1 reaches the first 1 at index 2 (offset -3); n = 0 from 4
    // moves to the last 2 at index 6.
    int from, n, offset;
  } cases[] = {
      {0, 0, 1}, {0, 1, 3}, {0, 2, 6}, {1, 0, 0}, {2, 1, 4}, {4, -1, -2}, {5, -1, -3}, {7, -2, -5}, {4, 0, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(knotStepDistinct(u + c.from, c.n), c.offset) << "from " << c.from << " n " << c.n;
}

TEST(KnotVectorCheck, CountsInteriorRepeatsAndRefusesBadVectors) {
  struct Case {
    std::vector<double> knots;
    // result counts extra copies of interior values (a double interior knot gives 1, a triple 2),
    // or is -1 for a refused vector such as four equal end values with order 3 or values out of
    // order. One knot or none passes with 0.
    int k, result;
  } cases[] = {
      {{0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, 4, 1},
      {{0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, 3, -1},
      {{0, 1, 0.5}, 4, -1},
      {{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, 4, 2},
      {{0, 0, 0, 0, 1, 2, 2, 2, 2}, 4, 0},
      {{3}, 4, 0},
      {{}, 4, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(knotVectorCheck(c.knots.data(), static_cast<int>(c.knots.size()), c.k), c.result)
        << "size " << c.knots.size() << " order " << c.k;
}

TEST(KnotMultiplicities, OnePerDistinctValueThenZero) {
  const double u[] = {0, 0, 0, 0.5, 1, 1};
  int mult[5] = {-1, -1, -1, -1, -1};
  // One multiplicity per distinct value (3, 1, 2), then a 0 end marker; the fifth entry keeps its
  // -1, so nothing is written past the marker.
  knotMultiplicities(u, 6, mult);
  EXPECT_EQ(std::vector<int>(mult, mult + 5), (std::vector<int>{3, 1, 2, 0, -1}));
  int empty[1] = {-1};
  // With no knots only the end marker is written.
  knotMultiplicities(u, 0, empty);
  EXPECT_EQ(empty[0], 0);
}

TEST(KnotBreakIndices, MarksValuesWhereContinuityIsLost) {
  const double u[] = {0, 0, 0, 0, 1, 1, 2, 2, 2, 2};
  // Order 4 with a double knot at 1 leaves C1 there, so asking for continuity 2 or 3 marks it as a
  // break while 1 does not. Results are indices among the distinct values 0, 1, 2; continuity -1
  // lists none.
  struct Case {
    int continuity;
    std::vector<int> breaks;
  } cases[] = {{2, {0, 1, 2}}, {1, {0, 2}}, {-1, {}}, {3, {0, 1, 2}}};
  for (const Case& c : cases) {
    std::unique_ptr<int[]> breaks;
    const int count = knotBreakIndices(u, 10, 4, c.continuity, &breaks);
    ASSERT_EQ(count, static_cast<int>(c.breaks.size())) << "continuity " << c.continuity;
    // Even an empty result must come with an allocated array.
    ASSERT_NE(breaks, nullptr);
    EXPECT_EQ(std::vector<int>(breaks.get(), breaks.get() + count), c.breaks) << "continuity " << c.continuity;
  }
}

TEST(KnotBreakIndices, WithoutMemoryReturnsMinusOneAndNoArray) {
  const double u[] = {0, 0, 1, 2, 2};
  for (int failAt = 0; failAt < 2; ++failAt) {
    // Static locals let the captureless lambda reach the counters.
    static int calls;
    static int failOn;
    calls = 0;
    failOn = failAt;
    // Counts allocations from 0 and refuses the one numbered failOn, so the loop fails the first,
    // then the second.
    setAllocationHook([](std::size_t) { return calls++ != failOn; });
    // Starts with an array in place: on failure the call must leave the pointer null rather than
    // keep it.
    std::unique_ptr<int[]> breaks(new int[1]);
    EXPECT_EQ(knotBreakIndices(u, 5, 2, 0, &breaks), -1) << "allocation " << failAt;
    EXPECT_EQ(breaks, nullptr);
    setAllocationHook(nullptr);
  }
}

}  // namespace
}  // namespace kx
