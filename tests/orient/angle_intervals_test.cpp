/*
 * Tests the angle-interval helpers: in-place merging of interval arrays (full and tail-only),
 * closing of narrow gaps, normalizing angles and adding a wrapped interval, and the 2×2 to 4×4
 * linear solvers. Each one is checked either against hand-built tables of expected output or
 * against a slower reference built in the test (a boolean cover of a grid, a full merge, the dense
 * LU solver). Random cases use fixed seeds, and failure messages carry the seed.
 */
#include "orient/angle_intervals.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "geom/tolerances.h"
#include "nurbs/linear_solve.h"

namespace kx {
namespace {

// One table row: the intervals handed to the merge and the sorted, joined list it must leave in
// front.
struct MergeCase {
  const char* name;
  std::vector<AngleInterval> in;
  std::vector<AngleInterval> out;
};

TEST(AngleIntervals, MergeSortsAndJoinsOverlapsAndTouches) {
  // The rows show that joining happens in start order, not input order. In the last row, sorting
  // puts {0.05, 2.1} between the other two, which chains all three into {0, 2.5}. Ends within
  // 1e-10 of each other join, while a 2e-10 gap is kept. A lone interval comes back untouched even
  // with its start above its end.
  const std::vector<MergeCase> cases = {
      {"single", {{0.5, 0.2}}, {{0.5, 0.2}}},
      {"unsorted disjoint", {{1.0, 2.0}, {-1.0, 0.0}}, {{-1.0, 0.0}, {1.0, 2.0}}},
      {"overlap", {{0.0, 1.0}, {0.5, 2.0}}, {{0.0, 2.0}}},
      {"contained", {{0.0, 3.0}, {1.0, 2.0}}, {{0.0, 3.0}}},
      {"touching exactly", {{0.0, 1.0}, {1.0, 2.0}}, {{0.0, 2.0}}},
      {"touching within 1e-10", {{0.0, 1.0}, {1.0 + 0.9e-10, 2.0}}, {{0.0, 2.0}}},
      {"gap of 2e-10 stays", {{0.0, 1.0}, {1.0 + 2e-10, 2.0}}, {{0.0, 1.0}, {1.0 + 2e-10, 2.0}}},
      {"chain through a late long one", {{2.0, 2.5}, {0.0, 0.1}, {0.05, 2.1}}, {{0.0, 2.5}}},
  };
  for (const MergeCase& c : cases) {
    std::vector<AngleInterval> v = c.in;
    // The merge rewrites the array in place and returns the count; only the first n entries are
    // meaningful afterwards.
    const int n = angleIntervalsMerge(v.data(), static_cast<int>(v.size()));
    ASSERT_EQ(n, static_cast<int>(c.out.size())) << c.name;
    for (int i = 0; i < n; ++i) {
      // Exact equality holds because merged endpoints are copied from inputs, never computed.
      EXPECT_EQ(v[static_cast<std::size_t>(i)].start, c.out[static_cast<std::size_t>(i)].start) << c.name;
      EXPECT_EQ(v[static_cast<std::size_t>(i)].end, c.out[static_cast<std::size_t>(i)].end) << c.name;
    }
  }
}

// A merged list with many unsorted pieces appended (the full-sort path) against a boolean cover of a grid.
TEST(AngleIntervals, MergeOfLongUnsortedTailCoversTheSameAngles) {
  // 300 short pieces over [-3, 3] leave both overlaps and gaps. The seed fixes them so a failure
  // can be replayed.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(-3.0, 3.0), len(0.0, 0.05);
  std::vector<AngleInterval> v;
  for (int i = 0; i < 300; ++i) {
    const double a = pos(rng);
    v.push_back({a, a + len(rng)});
  }
  const std::vector<AngleInterval> raw = v;
  const int n = angleIntervalsMerge(v.data(), static_cast<int>(v.size()));
  // Strictly greater: no two merged pieces may touch or overlap.
  for (int i = 1; i < n; ++i) EXPECT_GT(v[static_cast<std::size_t>(i)].start, v[static_cast<std::size_t>(i) - 1].end);
  // The 1e-3 grid runs just past 3.05, the largest possible end. At each x, membership in the raw
  // pieces must equal membership in the merged ones.
  for (double x = -3.0; x <= 3.1; x += 1e-3) {
    bool inRaw = false, inMerged = false;
    for (const AngleInterval& r : raw) inRaw |= r.start <= x && x <= r.end;
    for (int i = 0; i < n; ++i)
      inMerged |= v[static_cast<std::size_t>(i)].start <= x && x <= v[static_cast<std::size_t>(i)].end;
    ASSERT_EQ(inRaw, inMerged) << "seed 7, x " << x;
  }
}

// Appending to a merged list and merging the tail gives what a full merge gives.
TEST(AngleIntervals, TailMergeMatchesFullMerge) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> pos(-3.0, 3.0), len(0.0, 0.2);
  std::uniform_int_distribution<int> tailLen(0, 6);
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<AngleInterval> v;
    for (int i = 0; i < 12; ++i) {
      const double a = pos(rng);
      v.push_back({a, a + len(rng)});
    }
    const int merged = angleIntervalsMerge(v.data(), static_cast<int>(v.size()));
    // Dropping the leftovers makes the merged prefix exactly `merged` long, so the appended tail
    // starts right after it.
    v.resize(static_cast<std::size_t>(merged));
    for (int i = tailLen(rng); i > 0; --i) {
      const double a = pos(rng);
      v.push_back({a, a + len(rng)});
    }
    std::vector<AngleInterval> full = v;
    // The tail merge may assume the first `merged` entries are already sorted and disjoint; its
    // result must equal a merge of the whole array.
    const int nTail = angleIntervalsMergeTail(v.data(), merged, static_cast<int>(v.size()));
    const int nFull = angleIntervalsMerge(full.data(), static_cast<int>(full.size()));
    ASSERT_EQ(nTail, nFull) << "seed 5, trial " << trial;
    for (std::size_t i = 0; i < static_cast<std::size_t>(nFull); ++i) {
      EXPECT_EQ(v[i].start, full[i].start) << "seed 5, trial " << trial;
      EXPECT_EQ(v[i].end, full[i].end) << "seed 5, trial " << trial;
    }
  }
}

TEST(AngleIntervals, NarrowGapsAreClosed) {
  // Gaps here are 0.01 (from -1.0 to -0.99), 0.5 (from 0 to 0.5) and 0.0199 (from 1.0 to 1.0199).
  // With a width of 0.02, the first and last close and the middle one stays. The ±π ends are not
  // joined across the wrap.
  std::vector<AngleInterval> v = {{-kPi, -1.0}, {-0.99, 0.0}, {0.5, 1.0}, {1.0199, kPi}};
  const int n = angleGapsClose(v.data(), static_cast<int>(v.size()), 0.02, 0.001);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(v[0].start, -kPi);
  EXPECT_EQ(v[0].end, 0.0);  // the gap of 0.01 closed, the gap of 0.5 kept
  EXPECT_EQ(v[1].start, 0.5);
  EXPECT_EQ(v[1].end, kPi);
}

TEST(AngleIntervals, NormalizeAndAdd) {
  // With reference 0 the result lies in [-π, π], and both ends occur: 3π gives π and -3π gives -π.
  // With reference 1 + π, -0.25 moves up a turn to about 6.03.
  EXPECT_DOUBLE_EQ(angleNormalize(3.0 * kPi, 0.0), kPi);
  EXPECT_DOUBLE_EQ(angleNormalize(-3.0 * kPi, 0.0), -kPi);
  EXPECT_DOUBLE_EQ(angleNormalize(0.25 + 4.0 * kPi, 0.0), 0.25);
  EXPECT_NEAR(angleNormalize(-0.25, 1.0 + kPi), -0.25 + kTwoPi, 1e-12);
  struct AddCase {
    const char* name;
    double a, b;
    std::vector<AngleInterval> out;
  };
  // An interval crossing π splits in two. For example, 3.0–3.5 gives [3, π] and [-π, 3.5 - 2π ≈
  // -2.78]. An interval a whole turn off comes back as one piece.
  const std::vector<AddCase> cases = {
      {"inside", -1.0, 1.0, {{-1.0, 1.0}}},
      {"past pi", 3.0, 3.5, {{3.0, kPi}, {-kPi, 3.5 - kTwoPi}}},
      {"shifted by a turn", -1.0 + kTwoPi, 1.0 + kTwoPi, {{-1.0, 1.0}}},
      {"start below -pi", -3.5, -3.0, {{-3.5 + kTwoPi, kPi}, {-kPi, -3.0}}},
  };
  for (const AddCase& c : cases) {
    // At most two pieces come back, so two slots suffice.
    AngleInterval out[2];
    const int n = angleIntervalAdd(c.a, c.b, out);
    ASSERT_EQ(n, static_cast<int>(c.out.size())) << c.name;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(out[i].start, c.out[static_cast<std::size_t>(i)].start, 1e-12) << c.name;
      EXPECT_NEAR(out[i].end, c.out[static_cast<std::size_t>(i)].end, 1e-12) << c.name;
    }
  }
}

// The small solvers against the dense LU solver on random well-conditioned systems.
TEST(AngleIntervals, SmallSolversAgreeWithDenseSolver) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  for (int n = 2; n <= 4; ++n) {
    for (int trial = 0; trial < 200; ++trial) {
      double a[16], b[4], x[4], ref[4];
      for (int i = 0; i < n * n; ++i) a[i] = val(rng);
      for (int i = 0; i < n; ++i) {
        a[i * n + i] += (val(rng) > 0 ? 3.0 : -3.0);  // dominant diagonal of either sign
        b[i] = val(rng);
      }
      // Row pointers into the row-major array with stride n. For n < 4 the unused pointers stay
      // inside the 16 doubles.
      const double* rows[4] = {a, a + n, a + 2 * n, a + 3 * n};
      ASSERT_EQ(solveDenseSystem(n, rows, b, ref), 0);
      // The small solvers return 1 on success, while the dense solver signals success with 0.
      const int ok = n == 2 ? solveLinear2(a, b, x) : n == 3 ? solveLinear3(a, b, x) : solveLinear4(a, b, x);
      ASSERT_EQ(ok, 1) << "seed 11, n " << n << " trial " << trial;
      for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], ref[i], 1e-12) << "seed 11, n " << n << " trial " << trial;
    }
  }
}

TEST(AngleIntervals, SmallSolversRejectEqualRows) {
  // Each matrix repeats its first row as its last (rows 0 and 1 of a2, 0 and 2 of a3, 0 and 3 of
  // a4), so it is singular and every solver must return 0.
  const double a2[4] = {1.0, 2.0, 1.0, 2.0}, b[4] = {1.0, 2.0, 3.0, 4.0};
  const double a3[9] = {1.0, 2.0, 3.0, 0.5, -1.0, 2.0, 1.0, 2.0, 3.0};
  const double a4[16] = {1.0, 2.0, 3.0, 4.0, 0.0, 1.0, -1.0, 2.0, 2.0, 0.0, 1.0, 1.0, 1.0, 2.0, 3.0, 4.0};
  double x[4];
  EXPECT_EQ(solveLinear2(a2, b, x), 0);
  EXPECT_EQ(solveLinear3(a3, b, x), 0);
  EXPECT_EQ(solveLinear4(a4, b, x), 0);
}

}  // namespace
}  // namespace kx
