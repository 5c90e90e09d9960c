/*
 * Tests the merge of per-thread path lists into one output list, checked against a table and
 * against a reference built by a stable sort of the union. It also tests the per-thread list table
 * sized to the running team, profile parameter sampling with its seeded jitter, and the small
 * status and work-item helpers. Each point is built from a parameter and an x value that
 * identifies it, so a merge check can tell which of two near-equal points was kept.
 */
#include "collision/parallel_work.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "geom/containers.h"

namespace kx {
namespace {

struct Pt {
  double t;
  double x;  // identifies the point
};

// Capacity is one more than the points given; y and z are zero and each point has default
// attributes.
PathListPtr listOf(const std::vector<Pt>& pts, bool axes = true) {
  PathListPtr l(pathListCreate(static_cast<int>(pts.size()) + 1, axes));
  for (const Pt& p : pts) {
    const double xyz[3] = {p.x, 0.0, 0.0};
    pathListAppend(l.get(), p.t, xyz, PointAttr{}, nullptr, 0);
  }
  return l;
}

std::vector<Pt> contents(const PathPointList& l) {
  std::vector<Pt> out;
  for (int i = 0; i < l.count; ++i) out.push_back({l.params[i], l.point(i)[0]});
  return out;
}

// Inner vector i fills list i of the table, which is the list of thread number i.
ThreadPathListsPtr threadsOf(const std::vector<std::vector<Pt>>& perThread) {
  ThreadPathListsPtr t(threadPathListsCreate(static_cast<std::int32_t>(perThread.size())));
  for (std::size_t i = 0; i < perThread.size(); ++i)
    for (const Pt& p : perThread[i]) {
      const double xyz[3] = {p.x, 0.0, 0.0};
      pathListAppend(t->lists[i].get(), p.t, xyz, PointAttr{}, nullptr, 0);
    }
  return t;
}

std::string show(const std::vector<Pt>& v) {
  std::string s;
  for (const Pt& p : v) s += "(" + std::to_string(p.t) + "," + std::to_string(p.x) + ")";
  return s;
}

// Read from the cases: where parameters are equal, the lowest thread wins, and a thread's point
// wins over the output's. Where they differ by less than the tolerance, the smaller parameter
// wins: in EveryNewPointADuplicate, 2.0 from the output beats 2.0 + 1e-6 from the thread. The
// result is 1 only when the output grew, so NewPointReplacesOld replaces a point and still returns
// 0.
TEST(MergeThreadPaths, Table) {
  struct Case {
    const char* name;
    std::vector<std::vector<Pt>> threads;
    std::vector<Pt> output;
    double tol;
    std::int32_t result;
    std::vector<Pt> expected;
  };
  const Case cases[] = {
      {"CloserThanToleranceMerge", {{{1.0, 10}}, {{1.0 + 1e-5, 20}}}, {}, 2e-5, 1, {{1.0, 10}}},
      {"FartherThanToleranceStay", {{{1.0, 10}}, {{1.0 + 3e-5, 20}}}, {}, 2e-5, 1, {{1.0, 10}, {1.0 + 3e-5, 20}}},
      {"LowerThreadWinsATie", {{{2.0, 10}}, {{2.0, 20}}, {{2.0, 30}}}, {{1.0, 1}}, 2e-5, 1, {{1.0, 1}, {2.0, 10}}},
      {"NewPointReplacesOld", {{{2.0, 10}}}, {{1.0, 1}, {2.0, 2}, {3.0, 3}}, 1e-5, 0, {{1.0, 1}, {2.0, 10}, {3.0, 3}}},
      {"InterleavedAscending",
       {{{1.5, 15}, {3.5, 35}}, {{0.5, 5}}},
       {{1.0, 1}, {2.0, 2}, {3.0, 3}},
       1e-5,
       1,
       {{0.5, 5}, {1.0, 1}, {1.5, 15}, {2.0, 2}, {3.0, 3}, {3.5, 35}}},
      {"DescendingOutput",
       {{{2.5, 25}}, {{0.5, 5}}},
       {{3.0, 3}, {2.0, 2}, {1.0, 1}},
       1e-5,
       1,
       {{3.0, 3}, {2.5, 25}, {2.0, 2}, {1.0, 1}, {0.5, 5}}},
      {"EveryNewPointADuplicate",
       {{{1.0, 10}, {2.0 + 1e-6, 20}}},
       {{1.0, 1}, {2.0, 2}},
       1e-5,
       0,
       {{1.0, 10}, {2.0, 2}}},
      {"AllThreadListsEmpty", {{}, {}}, {{2.0, 2}, {1.0, 1}}, 1e-5, 0, {{2.0, 2}, {1.0, 1}}},
      {"EmptyOutputTakesAscending", {{{3.0, 3}}, {{1.0, 1}}}, {}, 1e-5, 1, {{1.0, 1}, {3.0, 3}}},
  };
  for (const Case& c : cases) {
    ThreadPathListsPtr t = threadsOf(c.threads);
    PathListPtr out = listOf(c.output);
    EXPECT_EQ(mergeThreadPaths(t.get(), out.get(), c.tol), c.result) << c.name;
    const std::vector<Pt> got = contents(*out);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name << " got " << show(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
      // EXPECT_DOUBLE_EQ allows a few ulps on the parameter, while the identifying x must match
      // exactly.
      EXPECT_DOUBLE_EQ(got[i].t, c.expected[i].t) << c.name << " " << i;
      EXPECT_EQ(got[i].x, c.expected[i].x) << c.name << " " << i;
    }
  }
}

TEST(MergeThreadPaths, EqualsAStableSortOfTheUnionDeduplicated) {
  const unsigned seed = 6162;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> len(0, 12), grid(0, 400);
  const double tol = 2e-5;
  for (int round = 0; round < 200; ++round) {
    // Rounds cycle through 1 to 5 thread lists.
    const int k = 1 + round % 5;
    std::vector<std::vector<Pt>> threads(static_cast<std::size_t>(k));
    std::vector<Pt> output;
    // id counts up across every list of a round, so each point's x is unique and only the
    // parameters can tie.
    double id = 0.0;
    // Parameters on a grid of 1e-5 so that ties and near-ties occur.
    auto sortedList = [&](std::vector<Pt>& v) {
      const int n = len(rng);
      // Parameters lie in [0, 0.004] on a 1e-5 grid. With a tolerance of 2e-5, points one step
      // apart merge.
      for (int i = 0; i < n; ++i) v.push_back({grid(rng) * 1e-5, ++id});
      std::stable_sort(v.begin(), v.end(), [](const Pt& a, const Pt& b) { return a.t < b.t; });
    };
    for (auto& t : threads) sortedList(t);
    sortedList(output);
    // The reference: the union in list order (threads, then the output), stably sorted, each point kept
    // unless within the tolerance of the last kept one.
    std::vector<Pt> all;
    for (const auto& t : threads) all.insert(all.end(), t.begin(), t.end());
    all.insert(all.end(), output.begin(), output.end());
    std::stable_sort(all.begin(), all.end(), [](const Pt& a, const Pt& b) { return a.t < b.t; });
    std::vector<Pt> expected;
    // Each point is compared with the last one kept, not the last one seen: at 0, 1 and 3 grid
    // steps, the first is kept, the second dropped and the third kept.
    for (const Pt& p : all)
      if (expected.empty() || std::fabs(p.t - expected.back().t) >= tol) expected.push_back(p);
    bool anyNew = false;
    for (const auto& t : threads) anyNew = anyNew || !t.empty();
    // With no new points the output is expected exactly as given, not sorted or deduplicated, as
    // in the AllThreadListsEmpty case.
    if (!anyNew) expected = output;
    // A single-point output decides no direction: keep the test on ascending data.
    ThreadPathListsPtr tl = threadsOf(threads);
    // The axes flag alternates between rounds, so lists made both ways are merged.
    PathListPtr out = listOf(output, round % 2 == 0);
    const std::int32_t before = out->count;
    const std::int32_t r = mergeThreadPaths(tl.get(), out.get(), tol);
    const std::vector<Pt> got = contents(*out);
    ASSERT_EQ(got.size(), expected.size()) << "seed " << seed << " round " << round;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].x, expected[i].x) << "seed " << seed << " round " << round << " at " << i;
      ASSERT_EQ(got[i].t, expected[i].t);
    }
    // The return value is 1 exactly when the merge changed the number of points.
    EXPECT_EQ(r, out->count == before ? 0 : 1);
  }
}

TEST(ThreadPathLists, SizedForTheTeamThatRuns) {
  // More threads than processors: the lists follow the team, and every thread writes only its own.
  const int saved = omp_get_max_threads();
  // Asks for more threads than processors, at least 3.
  omp_set_num_threads(2 * omp_get_num_procs() + 1);
  // The size must follow the requested team, not the processor count.
  const int n = parallelTeamSize();
  EXPECT_EQ(n, 2 * omp_get_num_procs() + 1);
  ThreadPathListsPtr t(threadPathListsCreate(n));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->count, n);
  int failures = 0;
#pragma omp parallel for num_threads(n) schedule(static) reduction(+ : failures)
  for (int i = 0; i < 4000; ++i) {
    PathPointList* l = threadPathListAt(t.get(), omp_get_thread_num());
    const double p[3] = {static_cast<double>(i), 0.0, 0.0};
    // A missing list or a negative append result counts as a failure.
    if (!l || pathListAppend(l, i, p, PointAttr{}, nullptr, 0) < 0) ++failures;
  }
  omp_set_num_threads(saved);
  EXPECT_EQ(failures, 0);
  PathListPtr out(pathListCreate(10, true));
  // Parameters 1 apart are far outside the tolerance, so all 4000 survive, in order 0 to 3999,
  // into an output that must grow from capacity 10.
  EXPECT_EQ(mergeThreadPaths(t.get(), out.get(), 1e-5), 1);
  ASSERT_EQ(out->count, 4000);
  for (int i = 0; i < out->count; ++i) ASSERT_EQ(out->params[i], i);
  // A thread number beyond the table has no list.
  EXPECT_EQ(threadPathListAt(t.get(), n), nullptr);
  EXPECT_EQ(threadPathListAt(t.get(), -1), nullptr);
  // Reset empties every list but leaves each with room for at least 1000 points.
  threadPathListsReset(t.get());
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(t->lists[i]->count, 0);
    EXPECT_GE(t->lists[i]->capacity, 1000);
  }
}

TEST(SampleProfileParameters, StepsAndEnds) {
  const Point2 pts[2] = {{0.0, 0.0}, {10.0, 0.0}};
  ProfilePtr profile(profileCreate(pts, 2, 'p'));
  ASSERT_NE(profile, nullptr);
  const double a = 0.25, b = 1.0, e = 1e-5;

  std::unique_ptr<DoubleArray, void (*)(DoubleArray*)> s(doubleArrayCreate(2), plainListFree<DoubleArray>);
  ASSERT_EQ(sampleProfileParameters(s.get(), profile.get(), a, b, 0), 1);
  ASSERT_GE(s->count, 5);
  EXPECT_EQ(s->items[0], 0.0);
  EXPECT_DOUBLE_EQ(s->items[1], a);
  EXPECT_DOUBLE_EQ(s->items[2], a + b);
  EXPECT_NEAR(s->items[s->count - 2], 10.0 - a - e, 1e-12);
  EXPECT_NEAR(s->items[s->count - 1], 10.0 - e, 1e-12);
  for (int i = 1; i < s->count; ++i) EXPECT_GE(s->items[i] - s->items[i - 1], a - 1e-12);

  // End 0: the single sample 0; an end below -1e-5: none.
  struct EndCase {
    double end;
    int count;
  };
  // An end of 0 gives the single sample 0; an end of -2e-5 gives none. Both calls still return 1.
  for (const EndCase& c : {EndCase{0.0, 1}, EndCase{-2e-5, 0}}) {
    profile->paramEnd = c.end;
    std::unique_ptr<DoubleArray, void (*)(DoubleArray*)> one(doubleArrayCreate(0), plainListFree<DoubleArray>);
    EXPECT_EQ(sampleProfileParameters(one.get(), profile.get(), a, b, 0), 1);
    ASSERT_EQ(one->count, c.count) << c.end;
    if (c.count) {
      EXPECT_EQ(one->items[0], 0.0);
    }
  }
  // Steps that cannot advance are refused.
  profile->paramEnd = 10.0;
  std::unique_ptr<DoubleArray, void (*)(DoubleArray*)> bad(doubleArrayCreate(4), plainListFree<DoubleArray>);
  // A zero first step or a NaN second step returns -1.
  EXPECT_EQ(sampleProfileParameters(bad.get(), profile.get(), 0.0, b, 0), -1);
  EXPECT_EQ(sampleProfileParameters(bad.get(), profile.get(), a, std::numeric_limits<double>::quiet_NaN(), 0), -1);
}

// The generator is the familiar linear congruence: from seed 1 it gives 41, 18467, 6334, 26500.
TEST(SampleProfileParameters, JitterGeneratorSequence) {
  JitterGenerator g = jitterGeneratorFor(1, 0);
  const std::int32_t first[4] = {jitterRandom(&g), jitterRandom(&g), jitterRandom(&g), jitterRandom(&g)};
  EXPECT_EQ(first[0], 41);
  EXPECT_EQ(first[1], 18467);
  EXPECT_EQ(first[2], 6334);
  EXPECT_EQ(first[3], 26500);
  // Items of one run start from different states.
  std::set<std::uint32_t> states;
  // Items 0 to 63 of one run must give 64 different starting states.
  for (std::uint32_t item = 0; item < 64; ++item) states.insert(jitterGeneratorFor(kJitterRunSeed, item).state);
  EXPECT_EQ(states.size(), 64u);
}

// A job run twice in one process samples the same, and an item samples the same whatever thread takes it,
// at 1 and at 8 threads: the jitter depends on the run and the item only.
TEST(SampleProfileParameters, JitterIsSeededPerRunAndItem) {
  const Point2 pts[2] = {{0.0, 0.0}, {50.0, 0.0}};
  ProfilePtr profile(profileCreate(pts, 2, 'p'));
  ASSERT_NE(profile, nullptr);
  const double a = 0.5, b = 2.0;
  constexpr int kItems = 40;
  using Samples = std::vector<double>;
  auto sample = [&](std::uint32_t item) {
    std::unique_ptr<DoubleArray, void (*)(DoubleArray*)> s(doubleArrayCreate(8), plainListFree<DoubleArray>);
    // The call passes 1 and the item number; a failed call gives an empty sample list, which then
    // fails the comparisons.
    if (!s || sampleProfileParameters(s.get(), profile.get(), a, b, 1, item) != 1) return Samples{};
    return Samples(s->items.get(), s->items.get() + s->count);
  };
  // One job: every item on a team of the given size.
  auto job = [&](int threads) {
    // Each item writes only its own slot, so threads share nothing but the read-only profile.
    std::vector<Samples> out(kItems);
#pragma omp parallel for schedule(dynamic) num_threads(threads)
    for (int i = 0; i < kItems; ++i) out[static_cast<std::size_t>(i)] = sample(static_cast<std::uint32_t>(i));
    return out;
  };
  const std::vector<Samples> serial = job(1);
  EXPECT_EQ(job(1), serial) << "a second run in the same process";
  EXPECT_EQ(job(8), serial) << "8 threads";
  EXPECT_EQ(job(8), serial) << "8 threads again";
  std::set<double> steps;
  for (const Samples& s : serial) {
    ASSERT_GE(s.size(), 3u);
    // The gap after the first step is the jittered one and must lie in [a, b]; more than one
    // distinct gap across the 40 items shows the items draw different values.
    const double jittered = s[2] - s[1];
    EXPECT_GE(jittered, a);
    EXPECT_LE(jittered, b);
    steps.insert(jittered);
  }
  EXPECT_GT(steps.size(), 1u) << "the items draw different steps";
}

TEST(ParallelWorkArrays, StatusAndItems) {
  std::unique_ptr<IntArray, void (*)(IntArray*)> st(intArrayCreate(5), plainListFree<IntArray>);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->count, 0);
  // Read from the checks: an empty array or an array of 1s gives 1, an entry of -2 gives -2, and
  // an array of 7s gives 1.
  EXPECT_EQ(threadStatus(st.get()), 1);
  // The fill sets count to the capacity of 5.
  intArrayFill(st.get(), 1);
  EXPECT_EQ(st->count, 5);
  EXPECT_EQ(threadStatus(st.get()), 1);
  st->items[3] = -2;
  EXPECT_EQ(threadStatus(st.get()), -2);
  intArrayFill(st.get(), 7);
  EXPECT_EQ(threadStatus(st.get()), 1);

  std::int32_t cands[2] = {4, 9};
  const double plan[2] = {1.5, -2.5};
  // The item keeps the caller's candidates pointer rather than a copy, and starts with a zero
  // contact and attrKind 0; cands outlives the item.
  ProfileWorkItem* w = workItemCreate(plan, 3.0, 0.75, cands, 2);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->plan[1], -2.5);
  EXPECT_EQ(w->candidates, cands);
  EXPECT_EQ(w->contact[0], 0.0);
  EXPECT_EQ(w->attrKind, 0);
  workItemFree(w);
}

}  // namespace
}  // namespace kx
