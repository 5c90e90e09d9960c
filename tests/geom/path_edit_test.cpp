/*
 * Checks path point list editing. Each point carries a parameter, a position, an attribute pair
 * (code, kind), a flag and, when the list has axes, an axis. Lists are built with pathListCreate
 * and pathListAppend and then given chord-length parameters before the height filter, insertion at
 * a parameter, densifying and axis lookup are exercised. The fast densify is compared exactly,
 * field by field, with densifyReference, which applies the same rules one pathListInsertByParam
 * call at a time. Allocation failure is forced through the allocation hook.
 */
#include "geom/path_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/vec3.h"
#include "tests/geom/geom_expect.h"

namespace kx {
namespace {

using test::kPi;

PointAttr attr(int code, int kind) {
  // Both values are narrowed to uint8_t, so only 0 to 255 pass through unchanged.
  return PointAttr{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(kind)};
}

// A list of the given points with parameters by chord length, kind and code per point.
PathListPtr makeList(const std::vector<std::array<double, 3>>& pts, const std::vector<int>& kinds = {},
                     const std::vector<int>& codes = {}, bool withAxes = true) {
  // Capacity starts at exactly the point count. Points are appended with parameter 0, no axis and
  // flag 0; pathListParamByChord then sets the parameters, so (0,0,0) and (0,0,2.5) get 0 and 2.5.
  PathListPtr l(pathListCreate(static_cast<int>(pts.size()), withAxes));
  for (size_t i = 0; i < pts.size(); ++i) {
    const int kind = kinds.empty() ? 0 : kinds[i];
    const int code = codes.empty() ? 0 : codes[i];
    pathListAppend(l.get(), 0.0, pts[i].data(), attr(code, kind), nullptr, 0);
  }
  pathListParamByChord(l.get());
  return l;
}

std::vector<int> kindsOf(const PathPointList* l) {
  std::vector<int> v;
  for (int i = 0; i < l->count; ++i) v.push_back(l->attrs[i].kind);
  return v;
}

std::vector<double> zOf(const PathPointList* l) {
  std::vector<double> v;
  for (int i = 0; i < l->count; ++i) v.push_back(l->point(i)[2]);
  return v;
}

// --- height filter ------------------------------------------------------------

struct FilterCase {
  std::string name;
  int mode;
  // x may be left empty, in which case point i sits at x = i.
  std::vector<double> x, z;
  std::vector<int> kinds;
  std::vector<double> zOut;  // empty: heights unchanged
  std::vector<int> kindsOut;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class HeightFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(HeightFilter, KindsAndHeights) {
  const FilterCase& c = GetParam();
  std::vector<std::array<double, 3>> pts;
  for (size_t i = 0; i < c.z.size(); ++i) pts.push_back({c.x.empty() ? double(i) : c.x[i], 0.0, c.z[i]});
  PathListPtr l = makeList(pts, c.kinds);
  // In mode 2, heights become a running maximum, so {0,2,1,3} turns into {0,2,2,3}. In mode 3, a
  // single 0.5 rise marks the point before it kind 2, while the same 0.5 spread over two 0.25
  // steps leaves the kinds alone. Mode 1 changes nothing.
  pathListFilterByHeight(l.get(), c.mode);
  EXPECT_EQ(kindsOf(l.get()), c.kindsOut);
  // Heights are compared exactly, not within a tolerance.
  EXPECT_EQ(zOf(l.get()), c.zOut.empty() ? c.z : c.zOut);
}

// Points are 1 apart along x unless x is given.
INSTANTIATE_TEST_SUITE_P(
    Modes, HeightFilter,
    ::testing::Values(
        FilterCase{"mode2_heights_never_fall", 2, {}, {0, 2, 1, 3}, {0, 0, 0, 0}, {0, 2, 2, 3}, {0, 0, 0, 0}},
        FilterCase{
            "mode2_second_run_becomes_gaps", 2, {}, {0, 1, 0, 5, 4}, {0, 0, 2, 0, 0}, {0, 1, 0, 5, 5}, {0, 0, 2, 2, 2}},
        FilterCase{"mode2_leading_gap_and_removed_skipped",
                   2,
                   {},
                   {0, 0, 0, 0, 0, 0},
                   {2, 3, 0, 0, 2, 0},
                   {},
                   {2, 3, 0, 0, 2, 2}},
        FilterCase{"mode2_without_gap_keeps_kinds", 2, {}, {3, 1}, {0, 0}, {3, 3}, {0, 0}},
        FilterCase{"mode3_isolated_point", 3, {}, {0, 0, 0}, {2, 0, 2}, {}, {2, 2, 2}},
        FilterCase{
            "mode3_small_rise_kept", 3, {}, {0, 0, 0.25, 0.5, 0.5, 0.5}, {0, 0, 0, 0, 0, 0}, {}, {0, 0, 0, 0, 0, 0}},
        FilterCase{"mode3_big_rise_gaps", 3, {}, {0, 0, 1, 2, 2, 2}, {0, 0, 0, 0, 0, 0}, {}, {2, 2, 2, 0, 0, 0}},
        FilterCase{"mode3_rise_at_first_point", 3, {}, {0, 0.5, 0.5, 0.5, 0.5}, {0, 0, 0, 0, 0}, {}, {2, 0, 0, 0, 0}},
        FilterCase{"mode3_short_remnant_between_gaps",
                   3,
                   {0, 1, 2, 2.5, 3, 3.5, 4, 5, 6, 7},
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                   {0, 0, 0, 2, 0, 0, 2, 0, 0, 0},
                   {},
                   {0, 0, 0, 2, 2, 2, 2, 0, 0, 0}},
        FilterCase{"other_mode_changes_nothing", 1, {}, {0, 2, 1}, {0, 2, 0}, {}, {0, 2, 0}}),
    [](const ::testing::TestParamInfo<FilterCase>& p) { return p.param.name; });

// --- insertion at a parameter --------------------------------------------------

TEST(PathListInsertAtParam, Cases) {
  struct Case {
    const char* name;
    std::vector<double> params;
    double t, tol;
    // Result 1 means a point was inserted at index. Result 0 means an existing point lies within
    // tol, and index is that point. Result -1 means t is out of range or the bracketing pair
    // shares a parameter, and index is -1. The "degenerate segment" row gives -1 even though t
    // equals the first parameter exactly.
    int result, index;
  } cases[] = {
      {"interpolated", {0, 1, 2}, 0.5, 1e-3, 1, 1},
      {"within tol after an existing point", {0, 1, 2}, 1.0004, 1e-3, 0, 1},
      {"within tol before an existing point", {0, 1, 2}, 0.9996, 1e-3, 0, 1},
      {"last point", {0, 1, 2}, 2.0, 1e-3, 0, 2},
      {"beyond the end", {0, 1, 2}, 2.5, 1e-3, -1, -1},
      {"before the start", {0, 1, 2}, -0.5, 1e-3, -1, -1},
      {"degenerate segment", {0, 0, 1}, 0.0, 1e-6, -1, -1},
      {"descending", {2, 1, 0}, 1.5, 1e-3, 1, 1},
      {"one point", {0}, 0.0, 1e-3, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capacity 4 is enough for at most three points plus one insertion.
    PathListPtr l(pathListCreate(4, true));
    for (size_t i = 0; i < c.params.size(); ++i) {
      // Points at x = parameter; the first point's kind is 10.
      const double p[3] = {c.params[i], 0, 0};
      pathListAppend(l.get(), c.params[i], p, attr(7, i == 0 ? 10 : 0), nullptr, 0);
    }
    const int before = l->count;
    EXPECT_EQ(pathListInsertAtParam(l.get(), c.t, c.tol), c.result);
    EXPECT_EQ(pathListLastInsertIndex(), c.index);
    // The count grows only on result 1; a match or a rejection leaves it unchanged.
    EXPECT_EQ(l->count, before + (c.result == 1 ? 1 : 0));
    if (c.result == 1) {
      const int i = c.index;
      // The new point's parameter is exactly t, its code is 1 and its flag is 1, which marks it
      // apart from the appended points with code 7.
      EXPECT_EQ(l->params[i], c.t);
      test::expectVec(l->point(i), c.t, 0, 0);
      EXPECT_EQ(l->attrs[i].code, 1);
      EXPECT_EQ(l->attrs[i].kind, 10);  // the first point's kind
      EXPECT_EQ(l->flags[i], 1);
    }
  }
}

// --- densifying ----------------------------------------------------------------

TEST(PathListDensify, SegmentLengths) {
  struct Case {
    const char* name;
    double length, step;
    int result, count;
  } cases[] = {
      {"2.5 at step 1 gives thirds", 2.5, 1.0, 1, 4},
      {"1.000005 at step 1 gives none", 1.000005, 1.0, 1, 2},
      {"3 at step 1 gives quarters", 3.0, 1.0, 1, 5},
      {"negative step gives none", 2.5, -1.0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathListPtr l = makeList({{0, 0, 0}, {0, 0, c.length}});
    EXPECT_EQ(pathListDensify(l.get(), c.step), c.result);
    ASSERT_EQ(l->count, c.count);
    // n is the number of equal pieces the segment is cut into.
    const int n = c.count - 1;
    for (int i = 0; i <= n; ++i) {
      EXPECT_NEAR(l->point(i)[2], c.length * i / n, 1e-12) << i;
      EXPECT_NEAR(l->params[i], c.length * i / n, 1e-12) << i;
      if (i > 0 && i < n) {
        EXPECT_EQ(l->attrs[i].code, 1);
        EXPECT_EQ(l->flags[i], 1);
      }
    }
  }
}

TEST(PathListDensify, TinyStepChangesNothing) {
  PathListPtr l = makeList({{0, 0, 0}, {3, 0, 0}});
  // The parameters are set off chord (5 and 7 instead of 0 and 3) so any rewrite would show; both
  // calls with a step of magnitude 5e-6 must return 0 and leave them.
  l->params[0] = 5.0;
  l->params[1] = 7.0;
  EXPECT_EQ(pathListDensify(l.get(), 0.5e-5), 0);
  EXPECT_EQ(pathListDensifyWithAxes(l.get(), -0.5e-5), 0);
  ASSERT_EQ(l->count, 2);
  EXPECT_EQ(l->params[0], 5.0);
  EXPECT_EQ(l->params[1], 7.0);
}

TEST(PathListDensify, KindsOfNewPoints) {
  struct Case {
    const char* name;
    bool withAxes;
    int kind0, kind1, code0, code1;
    // The plain rows follow densifyReference below. The axes variant differs in two rows: the new
    // point gets kind 0 before kind 11, and it still fills a segment ending in code 11. Length 2
    // at step 1.5 gives int(2 / 1.5) + 1 = 2 pieces, so one new point.
    int added, newKind;
  } cases[] = {
      {"before a protected point", false, 0, 11, 0, 0, 1, 11},
      {"before a protected point, with axes", true, 0, 11, 0, 0, 1, 0},
      {"after a holder hit", false, 10, 0, 0, 0, 1, 10},
      {"protected after a holder hit", false, 10, 11, 0, 0, 1, 11},
      {"gap start", false, 2, 0, 0, 0, 0, 0},
      {"gap end, with axes", true, 0, 2, 0, 0, 0, 0},
      {"end code 11 after another code", false, 0, 0, 5, 11, 0, 0},
      {"end code 11 after another code, with axes", true, 0, 0, 5, 11, 1, 0},
      {"both codes 11", false, 0, 0, 11, 11, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathListPtr l = makeList({{0, 0, 0}, {2, 0, 0}}, {c.kind0, c.kind1}, {c.code0, c.code1});
    const int r = c.withAxes ? pathListDensifyWithAxes(l.get(), 1.5) : pathListDensify(l.get(), 1.5);
    EXPECT_EQ(r, 1);
    ASSERT_EQ(l->count, 2 + c.added);
    if (c.added) {
      EXPECT_EQ(l->attrs[1].kind, c.newKind);
      EXPECT_EQ(l->attrs[1].code, 1);
    }
    // The original second point moves to index added + 1 and keeps its kind.
    EXPECT_EQ(l->attrs[c.added + 1].kind, c.kind1);
  }
}

TEST(PathListDensify, AxesTurnEvenly) {
  // Axes 90 degrees apart over a segment of 3 at step 1 (quarters): new axes at 22.5, 45 and
  // 67.5 degrees.
  PathListPtr l(pathListCreate(2, true));
  const double p0[3] = {0, 0, 0}, p1[3] = {3, 0, 0};
  // The end axes are z and x, 90 degrees apart. The expected axes are unit vectors at i · 22.5
  // degrees, which a straight linear blend would not produce.
  const double a0[3] = {0, 0, 1}, a1[3] = {1, 0, 0};
  pathListAppend(l.get(), 0, p0, attr(0, 0), a0, 0);
  pathListAppend(l.get(), 3, p1, attr(0, 0), a1, 0);
  EXPECT_EQ(pathListDensifyWithAxes(l.get(), 1.0), 1);
  ASSERT_EQ(l->count, 5);
  for (int i = 0; i < 5; ++i) {
    const double angle = kPi / 2 * i / 4;
    test::expectVec(l->axis(i), std::sin(angle), 0, std::cos(angle), 1e-12);
  }
  // Plain densifying leaves placeholders for the caller to blend.
  PathListPtr plain(pathListCreate(2, true));
  pathListAppend(plain.get(), 0, p0, attr(0, 0), a1, 0);
  pathListAppend(plain.get(), 3, p1, attr(0, 0), a1, 0);
  EXPECT_EQ(pathListDensify(plain.get(), 1.0), 1);
  ASSERT_EQ(plain->count, 5);
  // The new point's axis is (0,0,1) even though both end axes are (1,0,0).
  test::expectVec(plain->axis(2), 0, 0, 1);
}

// The densifying rules written out with insertion by parameter, one point at a time.
void densifyReference(PathPointList* l, double step) {
  pathListParamByChord(l);
  for (int i = 1; i < l->count; ++i) {
    const PointAttr a0 = l->attrs[i - 1], a1 = l->attrs[i];
    // Any segment touching a kind 2 point is left alone; kind 10 at either end passes to the new
    // points.
    if (a0.kind == 2 || a1.kind == 2) continue;
    int kind = (a0.kind == 10 || a1.kind == 10) ? 10 : 0;
    if (a1.code == 11 && a0.code != 11) continue;
    if (a1.kind == 11) kind = 11;
    double p0[3], p1[3];
    vec3Copy(p0, l->point(i - 1));
    vec3Copy(p1, l->point(i));
    const double t0 = l->params[i - 1], t1 = l->params[i];
    const double d = vec3Distance(p0, p1);
    // The 1e-5 margin means a segment barely longer than step, such as 1.000005 at step 1, is not
    // split.
    if (d < step + 1e-5) continue;
    const int n = static_cast<int>(d / step) + 1;
    for (int k = 1; k < n; ++k) {
      const double u = k * (d / n) / d;
      double p[3];
      vec3LinearCombination(1 - u, p0, u, p1, p);
      // i follows the newest point, so after the outer ++i the pair becomes (last new point, old
      // end). That pair is d / n long, which is less than step, so it is skipped. For d = 2.5 at
      // step 1: n = 3, u = 1/3 and 2/3.
      i = pathListInsertByParam(l, t0 * (1 - u) + t1 * u, p, attr(1, kind), nullptr, 1);
    }
  }
}

TEST(PathListDensify, MatchesInsertionOnePointAtATime) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    for (double step : {0.3, 1.0, 1.5e-5}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      std::mt19937 rng(seed);
      // The 1.5e-5 step uses lengths under 6e-5, so many segments fall near the step + 1e-5
      // cutoff.
      std::uniform_real_distribution<double> len(0.0, step < 1e-3 ? 6e-5 : 3.0);
      std::uniform_int_distribution<int> pick(0, 9);
      std::vector<std::array<double, 3>> pts;
      std::vector<int> kinds, codes;
      std::array<double, 3> p{0, 0, 0};
      for (int i = 0; i < 60; ++i) {
        pts.push_back(p);
        const int r = pick(rng);
        // Each point has a one-in-ten chance each of kind 2, 10 or 11, or code 11.
        kinds.push_back(r == 0 ? 2 : r == 1 ? 10 : r == 2 ? 11 : 0);
        codes.push_back(r == 3 ? 11 : 0);
        p[0] += len(rng);
        p[1] += len(rng) * 0.5;
      }
      PathListPtr fast = makeList(pts, kinds, codes);
      PathListPtr ref = makeList(pts, kinds, codes);
      EXPECT_EQ(pathListDensify(fast.get(), step), 1);
      densifyReference(ref.get(), step);
      ASSERT_EQ(fast->count, ref->count);
      EXPECT_EQ(fast->capacity, ref->capacity);
      for (int i = 0; i < ref->count; ++i) {
        // Every field is compared with exact equality, so the fast path has to reproduce the
        // reference's arithmetic.
        ASSERT_EQ(fast->params[i], ref->params[i]) << i;
        ASSERT_EQ(fast->attrs[i].kind, ref->attrs[i].kind) << i;
        ASSERT_EQ(fast->attrs[i].code, ref->attrs[i].code) << i;
        ASSERT_EQ(fast->flags[i], ref->flags[i]) << i;
        for (int k = 0; k < 3; ++k) ASSERT_EQ(fast->point(i)[k], ref->point(i)[k]) << i;
      }
    }
  }
}

TEST(PathListDensify, AllocationFailureLeavesTheList) {
  // The list starts at capacity 2 and a length of 10 at step 1 needs new points, so an allocation
  // is attempted; on failure the result is -1 and the count and parameters stay as they were.
  PathListPtr l = makeList({{0, 0, 0}, {10, 0, 0}});
  setAllocationHook([](std::size_t) { return false; });
  EXPECT_EQ(pathListDensify(l.get(), 1.0), -1);
  setAllocationHook(nullptr);
  EXPECT_EQ(l->count, 2);
  EXPECT_EQ(l->params[1], 10.0);
}

// --- point and axis at a parameter ----------------------------------------------

TEST(PathListAxisAtParam, Cases) {
  PathListPtr l(pathListCreate(4, true));
  const double pts[4][3] = {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {4, 0, 0}};
  const double axes[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}};
  // Points 0 and 1 share both position and parameter 0.
  const double params[4] = {0, 0, 2, 4};  // the first two parameters are equal
  for (int i = 0; i < 4; ++i) pathListAppend(l.get(), params[i], pts[i], attr(0, 0), axes[i], 0);
  double p[3], a[3];

  // Halfway between axes 90 degrees apart: 45 degrees from each.
  ASSERT_EQ(pathListAxisAtParam(l.get(), 1.0, p, a), 1);
  test::expectVec(p, 1, 0, 0);
  EXPECT_NEAR(vec3Dot(a, axes[1]), std::cos(kPi / 4), 1e-12);
  EXPECT_NEAR(vec3Dot(a, axes[2]), std::cos(kPi / 4), 1e-12);
  EXPECT_NEAR(vec3Length(a), 1.0, 1e-12);

  // Equal parameters: no division by their difference.
  ASSERT_EQ(pathListAxisAtParam(l.get(), 0.0, p, a), 1);
  EXPECT_TRUE(std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]));
  test::expectVec(a, 1, 0, 0);

  ASSERT_EQ(pathListAxisAtParam(l.get(), 4.0, p, a), 1);
  test::expectVec(a, 0, 0, 1);
  // t = 4 hits the last point exactly, while 4.1 is past the end and returns -1.
  EXPECT_EQ(pathListAxisAtParam(l.get(), 4.1, p, a), -1);

  PathListPtr bare(pathListCreate(2, false));
  pathListAppend(bare.get(), 0, pts[0], attr(0, 0), nullptr, 0);
  // A list created without axes has no axis to return, so the lookup gives -1.
  EXPECT_EQ(pathListAxisAtParam(bare.get(), 0.0, p, a), -1);
}

}  // namespace
}  // namespace kx
