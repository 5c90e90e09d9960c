/*
 * Exercises the path point list, a growable record of parallel per-point arrays (parameters,
 * code/kind attributes, 3D points, optional axes and flags) with a count, a capacity and a
 * direction sign. The list is created, filled by append or by one of two ordered inserts, then
 * queried, reversed, rotated, trimmed or copied. A process-wide allocation hook, cleared in each
 * fixture's TearDown, fails chosen allocations so creation, growth and copies can be shown to fail
 * without disturbing an existing list. Helpers put each point at x equal to its parameter and
 * store a tag in z, so order can be read back after every operation.
 */
#include "geom/path_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"

namespace kx {
namespace {

// Both fields are narrowed to uint8, so only the low byte of code or kind is stored.
PointAttr attr(int code, int kind) {
  return PointAttr{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(kind)};
}

// Points (i, 0, 0) tagged by their z so that order can be read back.
int add(PathPointList* l, double t, double tag, int kind = 0) {
  // x carries the parameter and z the tag; tags() and several expectations read these coordinates
  // back.
  const double p[3] = {t, 0, tag};
  const double ax[3] = {0, 0, 1};
  // Returns the index the point landed at, or -1 on failure, as the callers compare it directly.
  return pathListAppend(l, t, p, attr(0, kind), ax, 0);
}

std::vector<double> tags(const PathPointList* l) {
  std::vector<double> v;
  // Tags come back in list order, so any reordering by insert, reverse or rotation shows up here.
  for (int i = 0; i < l->count; ++i) v.push_back(l->point(i)[2]);
  return v;
}

std::vector<double> params(const PathPointList* l) {
  // Only the first count entries are taken; slots beyond count up to capacity are ignored.
  return std::vector<double>(l->params.get(), l->params.get() + l->count);
}

// Fails the allocation with the given ordinal (1-based), counting from installation.
int gAllocCount = 0;
// Zero means no failure: the counter is incremented before comparing, so it is at least 1 and
// never matches.
int gFailAt = 0;
// Returns false (refusing the allocation) on exactly the gFailAt-th call after failAt(), and true
// on all others.
bool countingHook(std::size_t) { return ++gAllocCount != gFailAt; }
// Refuses every allocation, for checking that a failed grow or copy leaves the target as it was.
bool refuseAll(std::size_t) { return false; }

class PathListAlloc : public ::testing::Test {
 protected:
  // The hook is global, so it is cleared here to keep a failing test from passing its hook on to
  // later tests.
  void TearDown() override { setAllocationHook(nullptr); }
  // Resets the counter so the ordinal counts from this call, not from earlier allocations in the
  // test.
  void failAt(int n) {
    gAllocCount = 0;
    gFailAt = n;
    setAllocationHook(countingHook);
  }
};

// Each pass fails one of the six allocations in turn; every one must make pathListAlloc return
// null.
TEST_F(PathListAlloc, CreationFailsCleanlyAtEveryStep) {
  // Allocation order: params, attrs, points, axes, flags, then the record.
  for (int step = 1; step <= 6; ++step) {
    failAt(step);
    EXPECT_EQ(pathListAlloc(10, true), nullptr) << "step " << step;
  }
  // Needed before the successful alloc because failAt(6) left the counting hook installed.
  setAllocationHook(nullptr);
  PathListPtr ok(pathListAlloc(10, true));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->hasAxes());
  EXPECT_EQ(ok->capacity, 10);
  EXPECT_EQ(ok->count, 0);
  EXPECT_EQ(ok->direction, 0);
  EXPECT_EQ(ok->reserved, 0);
}

// With the first params allocation refused, create still succeeds, at capacity 4000 for a request
// of 100000.
TEST_F(PathListAlloc, CreateRetriesWithATenth) {
  failAt(1);  // the first params array
  PathListPtr l(pathListCreate(100000, false));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->capacity, 4000);
  setAllocationHook(nullptr);
  // A request for zero points still yields capacity 1.
  PathListPtr small(pathListCreate(0, false));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->capacity, 1);
}

// Starting at capacity 1, appends grow it to 2, 3, 4 and then 6, as the expectations after each
// append trace.
TEST_F(PathListAlloc, GrowthAndFailedGrowthKeepsList) {
  PathListPtr l(pathListAlloc(1, true));
  ASSERT_TRUE(l);
  EXPECT_EQ(add(l.get(), 0, 10), 0);
  EXPECT_EQ(add(l.get(), 1, 11), 1);
  EXPECT_EQ(l->capacity, 2);
  EXPECT_EQ(add(l.get(), 2, 12), 2);
  EXPECT_EQ(l->capacity, 3);
  EXPECT_EQ(add(l.get(), 3, 13), 3);
  EXPECT_EQ(l->capacity, 4);
  add(l.get(), 4, 14);
  EXPECT_EQ(l->capacity, 6);

  add(l.get(), 5, 15);
  // Six points fill capacity 6, so the next insert has to grow, and with every allocation refused
  // it must fail.
  ASSERT_EQ(l->count, l->capacity);
  // The address of point 0 is kept to show afterwards that the arrays were neither replaced nor
  // freed.
  const double* before = l->point(0);
  setAllocationHook(refuseAll);
  const double p[3] = {9, 9, 9};
  // Inserting at 2.5 would land in the middle; returning -1 must leave count, capacity and order
  // untouched.
  EXPECT_EQ(pathListInsertByParam(l.get(), 2.5, p, attr(0, 0), nullptr, 0), -1);
  EXPECT_EQ(l->count, 6);
  EXPECT_EQ(l->capacity, 6);
  EXPECT_EQ(l->point(0), before);  // same arrays
  EXPECT_EQ(tags(l.get()), (std::vector<double>{10, 11, 12, 13, 14, 15}));
}

// Each entry point must accept a null list: inserts and lookup return -1, kind changes return 0,
// and free returns quietly.
TEST(PathList, NullList) {
  const double p[3] = {0, 0, 0};
  EXPECT_EQ(pathListAppend(nullptr, 0, p, attr(0, 0), nullptr, 0), -1);
  EXPECT_EQ(pathListInsertByParam(nullptr, 0, p, attr(0, 0), nullptr, 0), -1);
  EXPECT_EQ(pathListInsertByParamBisect(nullptr, 0, p, attr(0, 0), nullptr, 0), -1);
  EXPECT_EQ(pathListFindParam(nullptr, 0, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(pathListKindChanges(nullptr, 0, 0), 0);
  pathListFree(nullptr);
}

// Selects which insert routine a parameterized case calls.
enum class How { ByParam, Bisect, Append };

// existing lists the parameters appended first, in that order; t is inserted and index is where it
// must land.
struct InsertCase {
  const char* name;
  How how;
  std::vector<double> existing;
  double t;
  int index;
};

// Lets gtest print a case by its name rather than dumping the struct's bytes.
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class PathListInsertion : public ::testing::TestWithParam<InsertCase> {};

TEST_P(PathListInsertion, Position) {
  const InsertCase& c = GetParam();
  // Capacity 4, so the five-point bisect case also grows the list while inserting.
  PathListPtr l(pathListCreate(4, false));
  for (size_t i = 0; i < c.existing.size(); ++i) add(l.get(), c.existing[i], static_cast<double>(i));
  // The inserted point is marked by z = -1, which cannot clash with the tags 0, 1, 2 given to
  // existing points.
  const double p[3] = {0, 0, -1};
  // Starts at -2 so an unhandled How cannot pass for a -1 failure or a valid index.
  int idx = -2;
  switch (c.how) {
    case How::ByParam:
      idx = pathListInsertByParam(l.get(), c.t, p, attr(0, 0), nullptr, 0);
      break;
    case How::Bisect:
      idx = pathListInsertByParamBisect(l.get(), c.t, p, attr(0, 0), nullptr, 0);
      break;
    case How::Append:
      idx = pathListAppend(l.get(), c.t, p, attr(0, 0), nullptr, 0);
      break;
  }
  EXPECT_EQ(idx, c.index) << c.name;
  ASSERT_EQ(l->count, static_cast<int>(c.existing.size()) + 1);
  EXPECT_EQ(l->point(c.index)[2], -1.0) << c.name;
  // The stored parameter must be t itself, not snapped to a neighbour within tolerance.
  EXPECT_EQ(l->params[c.index], c.t) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PathListInsertion,
    ::testing::Values(InsertCase{"equal to last goes before it", How::ByParam, {0, 1, 2}, 2.0, 2},
                      InsertCase{"within tolerance of last goes before it", How::ByParam, {0, 1, 2}, 2.000005, 2},
                      InsertCase{"above last appends", How::ByParam, {0, 1, 2}, 2.5, 3},
                      InsertCase{"middle", How::ByParam, {0, 1, 2}, 1.5, 2},
                      InsertCase{"below first", How::ByParam, {0, 1, 2}, -1, 0},
                      InsertCase{"empty", How::ByParam, {}, 5, 0},
                      InsertCase{"descending middle", How::ByParam, {2, 1, 0}, 1.5, 1},
                      InsertCase{"descending below last", How::ByParam, {2, 1, 0}, -1, 3},
                      InsertCase{"bisect equal to last goes after", How::Bisect, {0, 1, 2}, 2.0, 3},
                      InsertCase{"bisect equal in middle goes after", How::Bisect, {0, 1, 2, 3}, 1.0, 2},
                      InsertCase{"bisect below first gives 1", How::Bisect, {0, 1, 2}, -1, 1},
                      InsertCase{"bisect middle", How::Bisect, {0, 1, 2, 3, 4}, 2.5, 3},
                      InsertCase{"bisect empty", How::Bisect, {}, 3, 0},
                      InsertCase{"bisect descending middle", How::Bisect, {4, 3, 2, 1, 0}, 2.5, 2},
                      InsertCase{"bisect descending below last appends", How::Bisect, {4, 3, 2}, 1, 3},
                      InsertCase{"bisect descending equal to last goes after", How::Bisect, {4, 3, 2}, 2, 3},
                      InsertCase{"bisect one point, equal", How::Bisect, {1}, 1, 1},
                      InsertCase{"append equal goes after", How::Append, {0, 1, 2}, 2.0, 3},
                      InsertCase{"append ignores order", How::Append, {0, 1, 2}, -5, 3}),
    [](const ::testing::TestParamInfo<InsertCase>& param) { return "Case" + std::to_string(param.index); });

// Regression: a point or axis taken from the list itself was read after the arrays had
// grown (freed storage) or after the gap had shifted it (the neighbour's values stored).
TEST(PathList, InsertOfOwnPointAndAxis) {
  struct Case {
    const char* name;
    How how;
    double t;
    // source and index differ in each case, so reading the source's old slot would give a
    // different neighbour's values.
    int source;  // index of the point passed in
    int index;   // where it lands
  } cases[] = {
      {"append while full", How::Append, 9, 1, 3},
      {"by param at the front while full", How::ByParam, -1, 2, 0},
      {"bisect while full", How::Bisect, 0.5, 2, 1},
      {"by param at the front with room", How::ByParam, -1, 2, 0},
  };
  // Capacity 3 leaves the list full after three appends, forcing growth during the insert;
  // capacity 4 leaves one free slot, so only the shift happens.
  for (const Case& c : cases) {
    const bool room = std::string(c.name).find("room") != std::string::npos;
    PathListPtr l(pathListAlloc(room ? 4 : 3, true));
    for (int i = 0; i < 3; ++i) {
      // Point i is (i, 10 + i, 20 + i) with a unit axis along coordinate i, so y, z and the axis
      // component that is 1 all identify the source.
      const double p[3] = {double(i), 10.0 + i, 20.0 + i};
      const double ax[3] = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0};
      pathListAppend(l.get(), i, p, attr(0, 0), ax, 0);
    }
    // These pointers alias the list's own arrays, so the insert must read them before it
    // reallocates or shifts storage.
    const double* p = l->point(c.source);
    const double* ax = l->axis(c.source);
    int idx = -2;
    switch (c.how) {
      case How::ByParam:
        idx = pathListInsertByParam(l.get(), c.t, p, attr(0, 0), ax, 0);
        break;
      case How::Bisect:
        idx = pathListInsertByParamBisect(l.get(), c.t, p, attr(0, 0), ax, 0);
        break;
      case How::Append:
        idx = pathListAppend(l.get(), c.t, p, attr(0, 0), ax, 0);
        break;
    }
    ASSERT_EQ(idx, c.index) << c.name;
    EXPECT_EQ(l->point(idx)[1], 10.0 + c.source) << c.name;
    EXPECT_EQ(l->point(idx)[2], 20.0 + c.source) << c.name;
    // The axis must be the source's unit vector, e.g. source 2 gives (0, 0, 1), so component
    // source reads 1.
    EXPECT_EQ(l->axis(idx)[c.source], 1.0) << c.name;
  }
}

// An append with kind 2 stores code 0 in place of the code 5 passed, yet keeps the given axis and
// flag 7.
TEST(PathList, GapKindClearsCodeAndAxesStored) {
  PathListPtr l(pathListCreate(4, true));
  const double p[3] = {1, 2, 3}, ax[3] = {0, 1, 0};
  ASSERT_EQ(pathListAppend(l.get(), 0, p, attr(5, 2), ax, 7), 0);
  EXPECT_EQ(l->attrs[0].code, 0);
  EXPECT_EQ(l->attrs[0].kind, 2);
  EXPECT_EQ(l->axis(0)[1], 1.0);
  EXPECT_EQ(pathPointFlag(l.get(), 0), 7);
  ASSERT_EQ(pathListAppend(l.get(), 1, p, attr(5, 0), nullptr, 0), 1);
  EXPECT_EQ(l->attrs[1].code, 5);
  // With no axis passed on a list that has axes, the stored axis has z component 1.
  EXPECT_EQ(l->axis(1)[2], 1.0);  // no axis given: the default
}

// Lookup must work on a full list, where count equals capacity.
TEST(PathList, FindParamSearchesFullLists) {
  PathListPtr l(pathListAlloc(4, true));
  for (int i = 0; i < 4; ++i) add(l.get(), i, 10 + i);
  ASSERT_EQ(l->count, l->capacity);  // full: still searched
  double p[3], ax[3];
  int has = -1;
  // 2.000004 is within the 1e-5 tolerance of 2, so index 2 is found, its point copied (z tag 12)
  // and has set to 1 for a list with axes.
  EXPECT_EQ(pathListFindParam(l.get(), 2.000004, p, ax, &has), 2);
  EXPECT_EQ(p[2], 12.0);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(pathListFindParam(l.get(), 3.0, p, ax, &has), 3);  // the successor of the last hit
  EXPECT_EQ(pathListFindParam(l.get(), 0.0, p, ax, &has), 0);  // past the end: from the start
  // 1.5 lies between points and 9.0 beyond them; neither is within tolerance of a parameter, so
  // both give -1.
  EXPECT_EQ(pathListFindParam(l.get(), 1.5, p, ax, &has), -1);
  EXPECT_EQ(pathListFindParam(l.get(), 9.0, p, ax, &has), -1);

  PathListPtr bare(pathListCreate(4, false));
  add(bare.get(), 0, 1);
  EXPECT_EQ(pathListFindParam(bare.get(), 0.0, p, ax, &has), 0);
  // A list without axes reports has = 0.
  EXPECT_EQ(has, 0);
  PathListPtr empty(pathListCreate(4, false));
  EXPECT_EQ(pathListFindParam(empty.get(), 0.0, p, ax, &has), -1);
}

// The last index whose parameter lies within 1e-5 of t, by definition.
int lastWithinTolerance(const std::vector<double>& params, double t) {
  // Linear reference scan: each match overwrites found, so the highest index within 1e-5 of t
  // wins, or -1 if none.
  int found = -1;
  for (int i = 0; i < int(params.size()); ++i)
    if (std::fabs(params[i] - t) < 1e-5) found = i;
  return found;
}

PathListPtr listOfParams(const std::vector<double>& params) {
  // Capacity equals the number of parameters, so every built list is full; tag i is stored in z.
  PathListPtr l(pathListCreate(int(params.size()), false));
  for (std::size_t i = 0; i < params.size(); ++i) add(l.get(), params[i], double(i));
  return l;
}

// Two points within the tolerance of the query: the answer must not depend on which lookup came
// before, on this list or on another one.
TEST(PathList, FindParamDependsOnListAndQueryOnly) {
  // Parameters 1 and 1 + 4e-6 both lie within 1e-5 of t = 1 + 2e-6, and the definition picks the
  // later one, index 2.
  const std::vector<double> close = {0, 1, 1 + 4e-6, 2};
  PathListPtr l = listOfParams(close);
  PathListPtr other = listOfParams({0, 1, 2, 3});
  const double t = 1 + 2e-6;
  EXPECT_EQ(pathListFindParam(l.get(), t, nullptr, nullptr, nullptr), 2);
  // This lookup moves any remembered position elsewhere before the same query is repeated.
  EXPECT_EQ(pathListFindParam(l.get(), 0.0, nullptr, nullptr, nullptr), 0);  // next guess: index 1
  EXPECT_EQ(pathListFindParam(l.get(), t, nullptr, nullptr, nullptr), 2);
  // A lookup on a different list must not change the answer for l.
  EXPECT_EQ(pathListFindParam(other.get(), 0.0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(pathListFindParam(l.get(), t, nullptr, nullptr, nullptr), 2);
  // 1.0 also matches both close parameters (4e-6 apart), so the answer is again index 2, not an
  // exact match at 1.
  EXPECT_EQ(pathListFindParam(l.get(), 1.0, nullptr, nullptr, nullptr), 2);
}

// Descending lists (appended that way, or reversed) are searched like ascending ones.
TEST(PathList, FindParamOnDescendingLists) {
  // Reversing the ascending list must give exactly these parameters, so both lists hold the same
  // data built two ways.
  const std::vector<double> desc = {3, 2, 1 + 4e-6, 1, 0};
  PathListPtr appended = listOfParams(desc);
  PathListPtr reversed = listOfParams({0, 1, 1 + 4e-6, 2, 3});
  pathListReverse(reversed.get());
  ASSERT_EQ(params(reversed.get()), desc);
  for (PathPointList* l : {appended.get(), reversed.get()}) {
    // The queries include exact hits, 2.000009 (9e-6 from 2), a point inside the close pair, 0.5
    // with no match, and 3.1 and -1 outside the range.
    for (double t : {3.0, 2.0, 2.000009, 1 + 2e-6, 1.0, 0.0, 0.5, 3.1, -1.0}) {
      double p[3] = {-1, -1, -1};
      const int want = lastWithinTolerance(desc, t);
      EXPECT_EQ(pathListFindParam(l, t, p, nullptr, nullptr), want) << t;
      if (want >= 0) {
        // x equals the parameter in add(), so the copied point shows which entry was found.
        EXPECT_EQ(p[0], desc[std::size_t(want)]) << t;
      }
    }
  }
}

// Seeded lists with clusters of close parameters, both directions, looked up in sequence and at
// random from several threads at once: every answer is the one the definition gives.
TEST(PathList, FindParamFromManyThreadsAgreesWithTheDefinition) {
  // A fixed seed makes the lists reproducible, and it is printed on failure.
  const unsigned seed = 1313;
  std::mt19937 rng(seed);
  // Gaps of up to 3e-5 often bring neighbours within the 1e-5 tolerance, forming clusters.
  std::uniform_real_distribution<double> gap(0.0, 3e-5);
  std::vector<std::vector<double>> lists;
  for (int k = 0; k < 4; ++k) {
    std::vector<double> v = {0.0};
    // Every seventh step is 1.0, which separates the clusters.
    for (int i = 1; i < 300; ++i) v.push_back(v.back() + (i % 7 == 0 ? 1.0 : gap(rng)));
    // Odd-numbered lists are reversed, giving two ascending and two descending lists.
    if (k % 2) std::reverse(v.begin(), v.end());
    lists.push_back(v);
  }
  std::vector<PathListPtr> made;
  for (const auto& v : lists) made.push_back(listOfParams(v));
  std::vector<double> queries;
  for (const auto& v : lists)
    for (double p : v) queries.push_back(p + gap(rng) - 1.5e-5);
  std::vector<std::thread> threads;
  // Atomic because all eight threads increment it concurrently.
  std::atomic<int> wrong{0};
  for (int th = 0; th < 8; ++th) {
    threads.emplace_back([&, th] {
      // Each thread seeds its own generator so threads pick different lists and queries without
      // sharing state.
      std::mt19937 local(seed + unsigned(th));
      for (int round = 0; round < 4000; ++round) {
        const std::size_t li = local() % lists.size();
        // Half the lookups walk a list in order (the guess hits), half jump.
        const std::size_t qi = round % 2 ? local() % queries.size() : std::size_t(round / 2) % queries.size();
        const double t = queries[qi];
        if (pathListFindParam(made[li].get(), t, nullptr, nullptr, nullptr) != lastWithinTolerance(lists[li], t))
          ++wrong;
      }
    });
  }
  // All threads must finish before the counter is read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0) << "seed " << seed;
}

TEST(PathList, PointAtParam) {
  PathListPtr l(pathListCreate(4, false));
  // Parameters passed are 0; ParamByChord below replaces them with cumulative chord length, |b -
  // a| = sqrt(4 + 16) = sqrt(20) and |c - b| = 6.
  const double a[3] = {0, 0, 0}, b[3] = {2, 4, 0}, c[3] = {2, 4, 6};
  pathListAppend(l.get(), 0, a, attr(0, 0), nullptr, 0);
  pathListAppend(l.get(), 0, b, attr(0, 0), nullptr, 0);
  pathListAppend(l.get(), 0, c, attr(0, 0), nullptr, 0);
  pathListParamByChord(l.get());
  const double len1 = std::sqrt(20.0);
  EXPECT_EQ(params(l.get()), (std::vector<double>{0, len1, len1 + 6}));

  struct Case {
    double t;
    int index;
    double p[3];
  };
  // -2e-5 is outside the tolerance before the start, -0.5e-5 within it; len1 / 2 is midway along a
  // to b giving (1, 2, 0) on segment 0; len1 + 3 is midway along b to c giving (2, 4, 3) on
  // segment 1; the end maps to segment 1 and 2e-5 past it fails.
  const Case cases[] = {
      {-2e-5, -1, {}},          {-0.5e-5, 0, {0, 0, 0}},  {len1 / 2, 0, {1, 2, 0}},
      {len1 + 3, 1, {2, 4, 3}}, {len1 + 6, 1, {2, 4, 6}}, {len1 + 6 + 2e-5, -1, {}},
  };
  for (const Case& k : cases) {
    // Prefilled with 9 so an unwritten output would fail the comparison.
    double out[3] = {9, 9, 9};
    EXPECT_EQ(pathListPointAtParam(l.get(), k.t, out), k.index) << k.t;
    if (k.index < 0) continue;
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(out[j], k.p[j], 1e-12) << k.t;
  }
  // A single point has no segment, yet querying its own parameter returns index 0 and the point.
  PathListPtr one(pathListCreate(1, false));
  pathListAppend(one.get(), 5, c, attr(0, 0), nullptr, 0);
  double out[3];
  EXPECT_EQ(pathListPointAtParam(one.get(), 5, out), 0);
  EXPECT_EQ(out[2], 6.0);
}

// Point 1 has kind 2, and both segments touching it are left out, so x = 0, 1, 2 measure 0; adding
// x = 5 counts 2 to 5, giving 3; clearing the kind restores 1 + 1 + 3 = 5.
TEST(PathList, LengthSkipsGaps) {
  PathListPtr l(pathListCreate(4, false));
  add(l.get(), 0, 0);
  add(l.get(), 1, 0, 2);
  add(l.get(), 2, 0);
  EXPECT_EQ(pathListLength(l.get()), 0.0);
  add(l.get(), 5, 0);
  EXPECT_EQ(pathListLength(l.get()), 3.0);
  l->attrs[1].kind = 0;
  EXPECT_EQ(pathListLength(l.get()), 5.0);
}

TEST(PathList, Reverse) {
  PathListPtr l(pathListCreate(4, true));
  add(l.get(), 0, 10);
  pathListReverse(l.get());
  // Only the direction's sign flips, so 0 stays 0 and 1 becomes -1.
  EXPECT_EQ(l->direction, 0);  // -0 is 0: only the sign is touched
  l->direction = 1;
  pathListReverse(l.get());
  EXPECT_EQ(l->direction, -1);
  EXPECT_EQ(tags(l.get()), (std::vector<double>{10}));
  add(l.get(), 1, 11);
  add(l.get(), 2, 12);
  l->flags[0] = 5;
  // Parameters, points and flags all move together: flag 5 at index 0 ends at index 2, and
  // parameter values keep their own numbers in reversed order.
  pathListReverse(l.get());
  EXPECT_EQ(params(l.get()), (std::vector<double>{2, 1, 0}));
  EXPECT_EQ(tags(l.get()), (std::vector<double>{12, 11, 10}));
  EXPECT_EQ(l->flags[2], 5);
  EXPECT_EQ(l->direction, 1);
}

// Closed lists carry their tag in the code byte: the position decides closure.
std::vector<int> codes(const PathPointList* l) {
  // Reads back the code byte of each point in list order.
  std::vector<int> v;
  for (int i = 0; i < l->count; ++i) v.push_back(l->attrs[i].code);
  return v;
}

TEST(PathList, StartAtClosedAndOpen) {
  PathListPtr closed(pathListCreate(4, true));
  // The last point lies within 0.1 of the first, so this list counts as closed while the open list
  // below does not.
  const double pts[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0.05, 0}};  // last within 0.1 of first
  for (int i = 0; i < 4; ++i) pathListAppend(closed.get(), i, pts[i], attr(i, 0), nullptr, 0);
  // Codes 0, 1, 2, 3 become 1, 2, 3, 1: the duplicate closing point is dropped, the cycle starts
  // at index 1, and the new first point is repeated at the end.
  pathListStartAt(closed.get(), 1);
  EXPECT_EQ(codes(closed.get()), (std::vector<int>{1, 2, 3, 1}));
  // On the cycle 1, 2, 3 starting at index 2 gives 3, 1, 2 plus the closing 3.
  pathListStartAt(closed.get(), 2);  // two more single rotations of the new cycle
  EXPECT_EQ(codes(closed.get()), (std::vector<int>{3, 1, 2, 3}));
  EXPECT_EQ(closed->count, 4);

  PathListPtr open(pathListCreate(4, false));
  for (int i = 0; i < 4; ++i) add(open.get(), i, i);
  // An open list just drops the points before the start, here point 0.
  pathListStartAt(open.get(), 1);
  EXPECT_EQ(tags(open.get()), (std::vector<double>{1, 2, 3}));
  pathListStartAt(open.get(), 0);
  // Neither StartAt(0) nor StartAt(3) on the three remaining points changes the count.
  pathListStartAt(open.get(), 3);
  EXPECT_EQ(open->count, 3);
}

TEST(PathList, StartAtClosedMatchesSingleRotations) {
  // The direct rotation agrees with repeated one-place rotations.
  for (int k = 1; k < 7; ++k) {
    PathListPtr l(pathListCreate(7, true));
    for (int i = 0; i < 7; ++i) {
      // Seven points at steps of 60 degrees make point 6 land on point 0, closing the hexagon.
      const double ang = 2 * kPi * i / 6.0;
      const double p[3] = {std::cos(ang), std::sin(ang), 0};
      pathListAppend(l.get(), i, p, attr(10 + i, 0), nullptr, 0);
    }
    std::vector<int> ref = codes(l.get());
    // One rotation drops the first element and appends the new first, matching the closed-list
    // rule above.
    for (int r = 0; r < k; ++r) {
      std::vector<int> next(ref.begin() + 1, ref.end());
      next.push_back(next.front());
      ref = next;
    }
    pathListStartAt(l.get(), k);
    EXPECT_EQ(codes(l.get()), ref) << k;
    EXPECT_EQ(l->count, 7);
  }
}

TEST(PathList, RemoveRangeAndDropRemoved) {
  PathListPtr l(pathListCreate(8, true));
  // Odd points get kind 3, the removed mark that DropRemoved strips.
  for (int i = 0; i < 6; ++i) add(l.get(), i, i, i % 2 ? 3 : 0);
  l->direction = -1;
  // A range whose first index is past its last removes nothing, so count stays 6.
  pathListRemoveRange(l.get(), 3, 2);
  EXPECT_EQ(l->count, 6);
  PathListPtr copy(pathListCreate(1, true));
  ASSERT_EQ(pathListCopy(copy.get(), l.get()), 1);
  // Compacts out the kind-3 points, keeping parameters paired with points and leaving direction -1
  // alone.
  pathListDropRemoved(l.get());
  EXPECT_EQ(tags(l.get()), (std::vector<double>{0, 2, 4}));
  EXPECT_EQ(params(l.get()), (std::vector<double>{0, 2, 4}));
  EXPECT_EQ(l->direction, -1);
  // Deletes points 1 to 3 inclusive outright, so 0, 4, 5 remain, and point 5 stays even though it
  // carries the removed mark.
  pathListRemoveRange(copy.get(), 1, 3);
  EXPECT_EQ(tags(copy.get()), (std::vector<double>{0, 4, 5}));
}

TEST(PathList, CopyGivesDefaultAxes) {
  PathListPtr src(pathListCreate(2, false));
  add(src.get(), 0, 1);
  add(src.get(), 1, 2, 2);
  src->direction = -1;
  PathListPtr dst(pathListCreate(1, true));
  add(dst.get(), 7, 7);
  // The destination's own point is replaced; with a source lacking axes it gets the default axis
  // (z = 1) and flag 0.
  ASSERT_EQ(pathListCopy(dst.get(), src.get()), 1);
  EXPECT_EQ(tags(dst.get()), (std::vector<double>{1, 2}));
  EXPECT_EQ(dst->direction, -1);
  EXPECT_EQ(dst->axis(1)[2], 1.0);
  EXPECT_EQ(dst->flags[1], 0);
  EXPECT_EQ(dst->attrs[1].kind, 2);
}

// A copy into a list with room for every point and one that must grow on the way store the same: every
// field, a gap's code cleared, the default axis from a list without axes; a list copied onto itself empties.
TEST(PathList, CopyWithRoomEqualsCopyByGrowth) {
  for (const bool srcAxes : {true, false}) {
    SCOPED_TRACE(srcAxes ? "source with axes" : "source without axes");
    PathListPtr src(pathListCreate(8, srcAxes));
    for (int i = 0; i < 6; ++i) {
      // Each point has axis (0.6, 0, 0.8), flag i and kind 2 at i = 2, so each field's origin can
      // be checked after copying.
      const double p[3] = {1.0 * i, 2.0 * i, 3.0 * i}, ax[3] = {0.6, 0.0, 0.8};
      ASSERT_EQ(pathListAppend(src.get(), 0.5 * i, p, attr(10 + i, i == 2 ? 2 : 0), ax, static_cast<std::uint8_t>(i)),
                i);
    }
    src->attrs[2].code = 9;  // set after the append: the copy clears it as an append would
    src->direction = -1;
    // Capacity 16 holds all six points; capacity 1 must grow repeatedly during the copy.
    PathListPtr roomy(pathListCreate(16, true)), tight(pathListCreate(1, true));
    ASSERT_EQ(pathListCopy(roomy.get(), src.get()), 1);
    ASSERT_EQ(pathListCopy(tight.get(), src.get()), 1);
    for (const PathPointList* c : {roomy.get(), tight.get()}) {
      ASSERT_EQ(c->count, 6);
      EXPECT_EQ(c->direction, -1);
      for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c->params[i], 0.5 * i);
        EXPECT_EQ(c->point(i)[1], 2.0 * i);
        EXPECT_EQ(c->attrs[i].kind, i == 2 ? 2 : 0);
        EXPECT_EQ(c->attrs[i].code, i == 2 ? 0 : 10 + i);
        // A source without axes gives the default axis, x = 0 and z = 1, and flags of 0.
        EXPECT_EQ(c->axis(i)[0], srcAxes ? 0.6 : 0.0);
        EXPECT_EQ(c->axis(i)[2], srcAxes ? 0.8 : 1.0);
        EXPECT_EQ(c->flags[i], srcAxes ? i : 0);
      }
    }
    // Copying a list onto itself leaves it empty yet still reports success.
    ASSERT_EQ(pathListCopy(roomy.get(), roomy.get()), 1);
    EXPECT_EQ(roomy->count, 0);
  }
}

TEST(PathList, CopyRange) {
  PathListPtr src(pathListCreate(6, true));
  // Parameters run 10 down to 5 while tags run 0 to 5, so both orders can be told apart.
  for (int i = 0; i < 6; ++i) add(src.get(), 10 - i, i);  // descending 10 .. 5
  src->flags[3] = 9;
  PathListPtr dst(pathListCreate(1, true));
  // The range is inclusive: indices 1 to 4 give four points, and source flag 3 lands at
  // destination index 2.
  ASSERT_EQ(pathListCopyRange(dst.get(), src.get(), 1, 4), 1);
  EXPECT_EQ(tags(dst.get()), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(params(dst.get()), (std::vector<double>{9, 8, 7, 6}));
  EXPECT_EQ(dst->flags[2], 9);
  ASSERT_EQ(pathListCopyRange(dst.get(), src.get(), 3, 2), 1);
  EXPECT_EQ(dst->count, 0);
  // Index 6 is past the last point of a six-point source, so the copy fails.
  EXPECT_EQ(pathListCopyRange(dst.get(), src.get(), 3, 6), -1);

  PathListPtr asc(pathListCreate(4, false));
  for (int i = 0; i < 4; ++i) add(asc.get(), i, i);
  ASSERT_EQ(pathListCopyRange(dst.get(), asc.get(), 0, 3), 1);
  EXPECT_EQ(tags(dst.get()), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(dst->axis(0)[2], 1.0);
}

TEST_F(PathListAlloc, CopyLive) {
  PathListPtr src(pathListCreate(4, false));
  PathListPtr dst(pathListCreate(4, true));
  add(dst.get(), 0, 1);
  // Arguments are source then destination; an empty source leaves the destination with capacity 0,
  // no axes and no points.
  ASSERT_EQ(pathListCopyLive(src.get(), dst.get()), 1);  // empty source
  EXPECT_EQ(dst->capacity, 0);
  EXPECT_EQ(dst->count, 0);
  EXPECT_FALSE(dst->hasAxes());
  // Appends still work at capacity 0, so the list grows from nothing.
  EXPECT_EQ(add(dst.get(), 0, 5), 0);  // still accepts inserts
  EXPECT_EQ(add(dst.get(), 1, 6), 1);

  PathListPtr full(pathListCreate(4, true));
  for (int i = 0; i < 4; ++i) add(full.get(), i, i, i == 2 ? 3 : 0);
  full->direction = 1;
  // Point 2 has the removed mark and is skipped; capacity, axes and direction follow the source.
  ASSERT_EQ(pathListCopyLive(full.get(), dst.get()), 1);
  EXPECT_EQ(tags(dst.get()), (std::vector<double>{0, 1, 3}));
  EXPECT_EQ(dst->capacity, 4);
  EXPECT_TRUE(dst->hasAxes());
  EXPECT_EQ(dst->direction, 1);

  setAllocationHook(refuseAll);
  // With every allocation refused the copy fails and the destination keeps its three points.
  EXPECT_EQ(pathListCopyLive(src.get(), dst.get()), -1);
  EXPECT_EQ(tags(dst.get()), (std::vector<double>{0, 1, 3}));  // untouched
  setAllocationHook(nullptr);
  EXPECT_EQ(pathListCopyLive(src.get(), nullptr), -1);
}

TEST(PathList, Queries) {
  PathListPtr l(pathListCreate(8, true));
  // Kinds 3 and 6 are skipped as neighbours, while 2, 4 and 12 count as live.
  const int kinds[] = {0, 3, 6, 0, 2, 4, 12, 0};
  for (int i = 0; i < 8; ++i) add(l.get(), i, i, kinds[i]);
  int prev = -1, next = -1;
  // From point 3, point 4 (kind 2) is the next neighbour, and points 2 and 1 are passed over back
  // to 0.
  EXPECT_EQ(pathListLiveNeighbours(l.get(), 3, &prev, &next), 0);
  EXPECT_EQ(prev, 0);
  EXPECT_EQ(next, 4);
  prev = next = -1;
  // The last point has no successor, so next stays -1 and the call returns -1.
  EXPECT_EQ(pathListLiveNeighbours(l.get(), 7, &prev, &next), -1);
  EXPECT_EQ(prev, 6);
  EXPECT_EQ(next, -1);
  prev = -1;
  EXPECT_EQ(pathListLiveNeighbours(l.get(), 2, &prev, &next), 0);
  EXPECT_EQ(prev, 0);

  // Compares kinds at the two indices: 0 against 2 and 4 against 12 each count as one change; a
  // kind-3 point, as at index 1, is not compared.
  EXPECT_EQ(pathListKindChanges(l.get(), 3, 4), 1);  // one gap
  EXPECT_EQ(pathListKindChanges(l.get(), 5, 6), 1);  // 4 against 12
  EXPECT_EQ(pathListKindChanges(l.get(), 0, 3), 0);
  EXPECT_EQ(pathListKindChanges(l.get(), 0, 1), 0);  // 3 is not compared
  // Index 8 lies outside the eight points and -1 before them; both give 0.
  EXPECT_EQ(pathListKindChanges(l.get(), 0, 8), 0);
  EXPECT_EQ(pathListKindChanges(l.get(), -1, 0), 0);

  // After point 3 comes a kind-2 point, giving 1; point 4 itself has kind 2 but is followed by
  // kind 4, giving 0; the last point gives 1.
  EXPECT_EQ(pathListGapAfter(l.get(), 3), 1);
  EXPECT_EQ(pathListGapAfter(l.get(), 4), 0);
  EXPECT_EQ(pathListGapAfter(l.get(), 7), 1);

  l->attrs[0].code = '2';
  l->attrs[3].code = '7';
  // Code '2' at point 0 counts as classified, '7' at point 3 does not, nor does '4' on a list
  // without axes.
  EXPECT_EQ(pathPointIsClassified(l.get(), 0), 1);
  EXPECT_EQ(pathPointIsClassified(l.get(), 3), 0);
  PathListPtr bare(pathListCreate(1, false));
  const double p[3] = {0, 0, 0};
  pathListAppend(bare.get(), 0, p, attr('4', 0), nullptr, 0);
  EXPECT_EQ(pathPointIsClassified(bare.get(), 0), 0);
}

}  // namespace
}  // namespace kx
