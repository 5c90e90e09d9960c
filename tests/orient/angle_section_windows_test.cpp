#include "orient/angle_section_windows.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "geom/path_list.h"
#include "orient/angle_windows.h"
#include "orient/orient_state.h"
#include "tests/orient/angle_rule_checks.h"

namespace kx {
namespace {

using testing::AngleRule;
using testing::AngleRuleScope;

constexpr double kTwoPiHere = 6.283185307179586;

// The recording rule is serial: the parallel C search runs on one thread under it.
class OneThread {
 public:
  OneThread() : saved_(omp_get_max_threads()) { omp_set_num_threads(1); }
  ~OneThread() { omp_set_num_threads(saved_); }
  OneThread(const OneThread&) = delete;
  OneThread& operator=(const OneThread&) = delete;

 private:
  int saved_;
};

// A section along x (point i at x = i, parameter i) whose entries have C value c[i], B value b, B window
// [0, maxTilt].
struct Section {
  PathListPtr section;
  AngleListPtr list;
  Section(const std::vector<double>& c, double b, double maxTilt = 1.0) {
    const int n = static_cast<int>(c.size());
    section.reset(pathListAlloc(n + 4, true));
    for (int i = 0; i < n; ++i) {
      const double p[3] = {static_cast<double>(i), 0.0, 0.0};
      double a[3];
      axisFromAnglesCB(a, c[i], b);
      pathListAppend(section.get(), static_cast<double>(i), p, PointAttr{}, a, 0);
    }
    list.reset(axisAngleListCreate(section.get(), b, maxTilt));
    for (int i = 0; i < n; ++i) {
      list->entries[i].c = c[i];
      list->entries[i].b = b;
      list->entries[i].bLower = 0.0;
      list->entries[i].bUpper = maxTilt;
    }
  }
  AxisAngleEntry& at(int i) { return list->entries[i]; }
  int count() const { return list->count; }
};

int pointIndex(const double* p) { return static_cast<int>(std::lround(p[0])); }

std::vector<double> linearC(int n, double step) {
  std::vector<double> c(n);
  for (int i = 0; i < n; ++i) c[i] = step * i;
  return c;
}

// A list of states only.
AngleListPtr stateList(const std::vector<int>& states) {
  AngleListPtr list(new AxisAngleList);
  list->capacity = list->count = static_cast<int>(states.size());
  list->entries.reset(new AxisAngleEntry[states.size()]);
  for (std::size_t i = 0; i < states.size(); ++i) list->entries[i].windowState = states[i];
  return list;
}

std::vector<int> states(const AxisAngleList& list) {
  std::vector<int> s(list.count);
  for (int i = 0; i < list.count; ++i) s[i] = list.entries[i].windowState;
  return s;
}

// States of n entries: -1 on the given closed ranges, 1 elsewhere.
std::vector<int> failedOn(int n, const std::vector<std::pair<int, int>>& runs) {
  std::vector<int> s(n, 1);
  for (const auto& r : runs)
    for (int i = r.first; i <= r.second; ++i) s[i] = -1;
  return s;
}

TEST(AngleListMarkAroundFailures, Table) {
  struct Case {
    const char* name;
    int n;
    std::vector<std::pair<int, int>> runs, expected;
  };
  const Case cases[] = {
      {"one entry at 50 of 100: nine before it", 100, {{50, 50}}, {{41, 50}}},
      {"runs 15 apart join", 100, {{30, 32}, {47, 48}}, {{21, 48}}},
      {"runs 20 apart stay apart", 100, {{30, 32}, {52, 52}}, {{21, 32}, {52, 52}}},
      {"the start of the list bounds the marks before", 100, {{3, 4}}, {{0, 4}}},
      {"a tail of fewer than 10 entries joins", 100, {{50, 90}}, {{41, 99}}},
      {"a tail of 10 entries stays", 100, {{50, 89}}, {{41, 89}}},
      {"a run ending at 0 marks no tail", 5, {{0, 0}}, {{0, 0}}},
      {"nothing failed", 30, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AngleListPtr list = stateList(failedOn(k.n, k.runs));
    angleListMarkAroundFailures(list.get(), kAngleRepairWidth);
    EXPECT_EQ(states(*list), failedOn(k.n, k.expected));
  }
}

TEST(AngleListNextFailedRun, WalksTheRuns) {
  AngleListPtr list = stateList(failedOn(20, {{2, 4}, {9, 9}, {19, 19}}));
  std::vector<std::pair<int, int>> runs;
  for (int s = 0, e = -1; angleListNextFailedRun(list.get(), &s, &e); s = e + 1) runs.emplace_back(s, e);
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{2, 4}, {9, 9}, {19, 19}}));
}

TEST(AngleListUnwrapC, Table) {
  struct Case {
    const char* name;
    std::vector<double> c;
    std::vector<int> state;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"a turn above comes back", {0.05, kTwoPiHere + 0.1}, {1, 1}, {0.05, 0.1}},
      {"a turn below comes back", {0.05, 0.1 - kTwoPiHere, 0.2}, {1, 1, 1}, {0.05, 0.1, 0.2}},
      {"a failed entry stays and moves no reference", {0.05, 3.0, kTwoPiHere + 0.1}, {1, -1, 1}, {0.05, 3.0, 0.1}},
      {"the course may run past half a turn", {3.0, 3.5, 4.0 - kTwoPiHere}, {1, 1, 1}, {3.0, 3.5, 4.0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Section f(k.c, 0.3);
    for (int i = 0; i < f.count(); ++i) {
      f.at(i).windowState = k.state[i];
      f.at(i).cLower = k.c[i] - 0.01;
      f.at(i).cUpper = k.c[i] + 0.01;
    }
    angleListUnwrapC(f.list.get());
    for (int i = 0; i < f.count(); ++i) {
      EXPECT_NEAR(f.at(i).c, k.expected[i], 1e-12) << i;
      EXPECT_NEAR(f.at(i).cLower, k.expected[i] - 0.01, 1e-12) << i;
      EXPECT_NEAR(f.at(i).cUpper, k.expected[i] + 0.01, 1e-12) << i;
    }
  }
}

TEST(AngleListCheckWindows, Table) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> windows;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"two entries apart: entry 0 only, nothing before it read", {{0.0, 0.2}, {0.5, 0.8}}, {-1, 1}},
      {"overlapping neighbours", {{0.0, 0.5}, {0.4, 0.8}, {0.7, 0.9}}, {1, 1, 1}},
      {"a window apart from both neighbours and them",
       {{0.0, 0.3}, {0.5, 0.6}, {0.1, 0.3}, {0.2, 0.3}},
       {-1, -1, -1, 1}},
      {"one entry", {{0.0, 0.1}}, {1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int n = static_cast<int>(k.windows.size());
    bool apart = false;
    for (int v : k.expected) apart = apart || v == -1;
    // B windows.
    AngleListPtr b = stateList(std::vector<int>(n, 1));
    for (int i = 0; i < n; ++i) {
      b->entries[i].bLower = k.windows[i].first;
      b->entries[i].bUpper = k.windows[i].second;
    }
    EXPECT_EQ(axisAngleListCheckWindows(b.get()), apart ? 0 : 1);
    EXPECT_EQ(states(*b), k.expected);
    // The same as C windows, a turn apart from each other where the unwrapping must bring them back.
    AngleListPtr c = stateList(std::vector<int>(n, 1));
    for (int i = 0; i < n; ++i) {
      const double turn = (i % 2) ? kTwoPiHere : 0.0;
      c->entries[i].cLower = k.windows[i].first + turn;
      c->entries[i].cUpper = k.windows[i].second + turn;
    }
    EXPECT_EQ(angleListCheckCWindows(c.get()), apart ? 0 : 1);
    EXPECT_EQ(states(*c), k.expected);
  }
}

// One blocked entry at 50 of 100: at its own C every B collides, at its neighbours' C values every B is
// free. The marking widens the run to [41, 50], the repair lays C linearly over [31, 60], which frees it.
TEST(AngleWindowsGlobalB, RepairsOneFailedEntryByTurningC) {
  std::vector<double> c = linearC(100, 0.01);
  c[50] = 1.0;
  AngleRule rule;
  rule.code = [](const double* p, double cc, double) {
    return pointIndex(p) == 50 && std::fabs(cc - 1.0) < 0.05 ? -2 : 1;
  };
  AngleRuleScope scope(rule);
  Section f(c, 0.3);
  EXPECT_EQ(angleWindowsGlobalB(f.list.get(), f.section.get(), 0.5, 0.5, 1), 2);
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    const AxisAngleEntry& e = f.at(i);
    // [31, 60] on the line between entries 31 and 60; the rest as it was.
    EXPECT_NEAR(e.c, i >= 31 && i <= 60 ? 0.01 * i : c[i], 1e-12);
    EXPECT_GE(e.b, e.bLower);
    EXPECT_LE(e.b, e.bUpper);
    EXPECT_NE(e.windowState, -1);
    EXPECT_EQ(rule.code(f.section->point(i), e.c, e.b), 1);
  }
  // Without repair the failure stands.
  Section g(c, 0.3);
  EXPECT_EQ(angleWindowsGlobalB(g.list.get(), g.section.get(), 0.5, 0.5, 0), 0);
  EXPECT_EQ(g.at(50).windowState, -1);
}

TEST(AngleWindowsGlobal, AllWindowsFoundGiveOne) {
  OneThread one;
  AngleRule rule;
  rule.code = [](const double*, double, double b) { return b < 0.9 ? 1 : -2; };
  AngleRuleScope scope(rule);
  Section f(linearC(30, 0.02), 0.3);
  EXPECT_EQ(angleWindowsGlobalB(f.list.get(), f.section.get(), 0.5, 0.5, 1), 1);
  EXPECT_EQ(angleWindowsGlobalC(f.list.get(), f.section.get(), 0.5, 0.5, 1), 1);
  for (int i = 0; i < f.count(); ++i) {
    EXPECT_EQ(f.at(i).windowState, 1);
    EXPECT_LT(f.at(i).bUpper, 0.9);
    EXPECT_TRUE(angleInCWindow(f.at(i), f.at(i).c));
  }
}

// The C search of one entry widens from the limits to twice the limits to half a turn either way, and the
// entry fails only when all three do.
TEST(AngleWindowsAllC, WidensBeforeItFails) {
  struct Case {
    const char* name;
    double freeLo, freeHi;  // free C offsets from the entry's C
    int result;
    double reach;  // the largest offset any call tested
    double lim = 0.4;
  };
  const double lim = 0.4;
  const Case cases[] = {
      {"within the limits", 0.3, 0.35, 1, lim},
      {"within twice the limits", 0.6, 0.75, 1, 2 * lim},
      {"within half a turn", 1.0, 1.4, 1, 1.5707963267948966},
      {"nowhere", 9.0, 9.0, 0, 1.5707963267948966},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    OneThread one;
    AngleRule rule;
    const double c0 = 0.2;
    rule.code = [&](const double*, double c, double) { return c - c0 >= k.freeLo && c - c0 <= k.freeHi ? 1 : -2; };
    AngleRuleScope scope(rule);
    Section f({c0}, 0.3);
    EXPECT_EQ(angleWindowsAllC(f.list.get(), f.section.get(), k.lim, k.lim), k.result);
    EXPECT_EQ(f.at(0).windowState, k.result == 1 ? 1 : -1);
    double reach = 0.0;
    // The rule sees C as a direction: offsets are taken about the turn.
    for (const auto& call : rule.calls) reach = std::fmax(reach, std::fabs(std::remainder(call.c - c0, kTwoPiHere)));
    EXPECT_NEAR(reach, k.reach, 1e-9);
    if (k.result == 1) {
      EXPECT_GE(f.at(0).cLower - c0, k.freeLo - 1e-9);
      EXPECT_LE(f.at(0).cUpper - c0, k.freeHi + 1e-9);
    } else {
      // The widest range searched becomes the failed entry's window, for the lift of the C repair.
      EXPECT_NEAR(f.at(0).cLower, c0 - 1.5707963267948966, 1e-12);
      EXPECT_NEAR(f.at(0).cUpper, c0 + 1.5707963267948966, 1e-12);
    }
  }
}

// Wide limits and their doubles search no further than half a turn either way: the same positions as
// limits of exactly half a turn.
TEST(AngleWindowsAllC, WideLimitsSearchHalfATurn) {
  auto calls = [](double lim) {
    OneThread one;
    AngleRule rule;
    rule.code = [](const double*, double, double) { return -2; };
    AngleRuleScope scope(rule);
    Section f({0.2}, 0.3);
    EXPECT_EQ(angleWindowsAllC(f.list.get(), f.section.get(), lim, lim), 0);
    return rule.calls;
  };
  const auto wide = calls(15.0), half = calls(3.141592653589793);
  ASSERT_EQ(wide.size(), half.size());
  for (std::size_t i = 0; i < wide.size(); ++i) EXPECT_NEAR(wide[i].c, half[i].c, 1e-9) << i;
}

// A run of points blocked below a B: the C repair lifts B along the ramp until every entry has a C window.
TEST(AngleWindowsGlobalC, RepairLiftsBAlongTheRamp) {
  struct Case {
    const char* name;
    double need1, need2;  // B needed on [45, 50] and on [51, 55]
    int result;
  };
  const Case cases[] = {
      {"one lift frees the run", 0.5, 0.5, 2},
      {"a later entry needs more: the lift restarts", 0.5, 0.7, 2},
      {"every amplitude but beyond the room fails", 0.5, 5.0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    OneThread one;
    AngleRule rule;
    rule.code = [&](const double* p, double, double b) {
      const int i = pointIndex(p);
      if (i >= 45 && i <= 50) return b >= k.need1 ? 1 : -2;
      if (i >= 51 && i <= 55) return b >= k.need2 ? 1 : -2;
      return 1;
    };
    AngleRuleScope scope(rule);
    Section f(linearC(100, 0.01), 0.3);
    ASSERT_EQ(angleWindowsGlobalC(f.list.get(), f.section.get(), 0.3, 0.3, 1), k.result);
    if (k.result != 2) continue;
    // The run [45, 55] widens to [36, 55]; the ramp spans [26, 65].
    const double top = f.at(50).b - 0.3;
    EXPECT_GE(top, k.need2 - 0.3 - 1e-9);
    double last = 0.0;
    for (int i = 0; i < 100; ++i) {
      SCOPED_TRACE(i);
      const AxisAngleEntry& e = f.at(i);
      const double lift = e.b - 0.3;
      if (i <= 26 || i >= 65) {
        EXPECT_NEAR(lift, 0.0, 1e-12);
      }
      if (i >= 36 && i <= 55) {
        EXPECT_NEAR(lift, top, 1e-12);
      }
      if (i > 26 && i < 36) {
        EXPECT_GE(lift, last - 1e-12);
      }
      if (i > 55 && i < 65) {
        EXPECT_LE(lift, last + 1e-12);
      }
      last = lift;
      EXPECT_GE(e.b, e.bLower);
      EXPECT_LE(e.b, e.bUpper);
      EXPECT_TRUE(angleInCWindow(e, e.c));
      EXPECT_EQ(rule.code(f.section->point(i), e.c, e.b), 1);
    }
  }
}

// The B repair moves C along the run: the B windows narrowed at the old C are searched afresh at the new
// one, so a window wider there is found whole; entries outside the range keep theirs.
TEST(AngleRunRepairBFromC, SearchesTheBWindowsAfreshAtTheNewC) {
  OneThread one;
  AngleRule rule;
  rule.code = [](const double*, double, double b) { return b >= 0.2 && b <= 0.9 ? 1 : -2; };
  AngleRuleScope scope(rule);
  Section f(linearC(40, 0.01), 0.5);
  for (int i = 0; i < 40; ++i) {
    f.at(i).bLower = 0.45;
    f.at(i).bUpper = 0.55;
  }
  ASSERT_EQ(angleRunRepairBFromC(f.list.get(), f.section.get(), 0.3, 0.3, 15, 25, 3), 1);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    if (i >= 5 && i <= 35) {
      EXPECT_NEAR(f.at(i).bLower, 0.2, kAngleBisectTol);
      EXPECT_NEAR(f.at(i).bUpper, 0.9, kAngleBisectTol);
    } else {
      EXPECT_EQ(f.at(i).bLower, 0.45);
      EXPECT_EQ(f.at(i).bUpper, 0.55);
    }
  }
}

// Regression: an entry whose own position is free at the current lift, but whose C window the search
// misses (a free pinhole between its test points), kept the lift unchanged; the pass either restarted
// without end or gave up. The window found about that position holds at the same lift, and the pass
// goes on.
TEST(AngleRunLiftB, AnEntryFreeAtTheSameLiftKeepsItsWindow) {
  OneThread one;
  AngleRule rule;
  rule.code = [](const double* p, double c, double) {
    const int i = pointIndex(p);
    return (i == 28 || i == 32) && std::fabs(c) > 5e-4 ? -2 : 1;
  };
  AngleRuleScope scope(rule);
  Section f(linearC(60, 0.0), 0.3);
  ASSERT_EQ(angleRunLiftB(f.list.get(), f.section.get(), 0.2, 0.1, 25, 35, 3), 1);
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    const AxisAngleEntry& e = f.at(i);
    EXPECT_EQ(e.b, 0.3) << "no lift was needed";
    EXPECT_TRUE(angleInCWindow(e, e.c));
    EXPECT_EQ(rule.code(f.section->point(i), e.c, e.b), 1);
  }
}

TEST(AngleRunEndOffsets, Table) {
  Section f(linearC(40, 0.0), 0.3);
  for (int i = 0; i < 40; ++i) {
    f.at(i).cLower = -0.1;
    f.at(i).cUpper = 0.1;
  }
  f.at(5).c = 0.5;    // outside: middle - C = -0.5
  f.at(35).c = -3.5;  // outside: 3.5, less a turn
  double d0 = 0.0, d1 = 0.0;
  angleRunEndOffsets(f.list.get(), 15, 25, 10, &d0, &d1);
  EXPECT_NEAR(d0, -0.5, 1e-12);
  EXPECT_NEAR(d1, 3.5 - kTwoPiHere, 1e-12);
  angleRunEndOffsets(f.list.get(), 5, 33, 10, &d0, &d1);  // both ends outside the list
  EXPECT_EQ(d0, 0.0);
  EXPECT_EQ(d1, 0.0);
}

// The parallel C search gives the same windows on 1 and 8 threads.
TEST(AngleWindowsAllC, SameWindowsOnOneAndEightThreads) {
  const int n = 400;
  auto run = [&](int threads, std::vector<AxisAngleEntry>& out) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    AssemblyChecks& checks = orientState().checks;
    checks.checkToolAssembly = [](const double p[3], const double a[3], int*) {
      const double c = std::atan2(a[1], a[0]);
      const double x = p[0];
      // Blocked where C comes near a wall turning with x; every tenth point blocked near C 0 too.
      if (std::fabs(c - 0.4 - 0.002 * x) < 0.15) return -2;
      if (static_cast<int>(std::lround(x)) % 10 == 0 && std::fabs(c) < 0.05) return -2;
      return 1;
    };
    Section f(linearC(n, 0.001), 0.3);
    const int r = angleWindowsAllC(f.list.get(), f.section.get(), 0.5, 0.5);
    resetOrientState();
    omp_set_num_threads(saved);
    out.assign(f.list->entries.get(), f.list->entries.get() + n);
    return r;
  };
  std::vector<AxisAngleEntry> one, eight;
  const int r1 = run(1, one), r8 = run(8, eight);
  EXPECT_EQ(r1, r8);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(one[i].windowState, eight[i].windowState);
    EXPECT_EQ(one[i].cLower, eight[i].cLower);
    EXPECT_EQ(one[i].cUpper, eight[i].cUpper);
    EXPECT_EQ(one[i].c, eight[i].c);
  }
}

// The blocked entries of the give-up table, read by a rule that may run on any thread.
std::vector<std::pair<int, int>>& blockedRuns() {
  static std::vector<std::pair<int, int>> runs;
  return runs;
}

// Regression: the give-up counted failures in the order the threads finished them, so 2 threads gave up
// where 1 did not. Too many failed entries abort the C search, fewer leave it to the repair, decided in
// index order: on both sides of the border, at 1, 2, 3 and 8 threads, the answer and the list of one thread.
TEST(AngleWindowsGlobalC, GivesUpByIndexOrderAtEveryThreadCount) {
  struct Case {
    const char* name;
    int n;
    std::vector<std::pair<int, int>> blocked;
    int result;
    int lastSearched;  // entries after it keep state 0
  };
  const Case cases[] = {
      {"150 of 150 blocked: no common windows", 150, {{0, 149}}, 0, 149},
      {"200 failures are not too many", 800, {{0, 199}}, 0, 799},
      {"the 201st failure at entry 200 gives up", 800, {{0, 200}}, -1, 200},
      {"399 failures by entry 798 stay below half its index", 800, {{0, 199}, {600, 798}}, 0, 799},
      {"400 failures by entry 799 exceed half its index", 800, {{0, 199}, {600, 799}}, -1, 799},
      {"400 failures, the last in the middle of a run", 900, {{0, 199}, {600, 899}}, -1, 799},
  };
  const int saved = omp_get_max_threads();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    blockedRuns() = k.blocked;
    orientState().checks.checkToolAssembly = [](const double p[3], const double*, int*) {
      const int i = static_cast<int>(std::lround(p[0]));
      for (const auto& [s, e] : blockedRuns())
        if (i >= s && i <= e) return -2;
      return 1;
    };
    auto run = [&](int threads, std::vector<int>& st) {
      omp_set_num_threads(threads);
      Section f(linearC(k.n, 0.001), 0.3);
      const int r = angleWindowsGlobalC(f.list.get(), f.section.get(), 0.3, 0.3, 0);
      st = states(*f.list);
      return r;
    };
    std::vector<int> serial;
    ASSERT_EQ(run(1, serial), k.result);
    std::vector<int> expected = failedOn(k.n, k.blocked);
    for (int i = k.lastSearched + 1; i < k.n; ++i) expected[i] = 0;
    EXPECT_EQ(serial, expected);
    for (const int threads : {2, 3, 8})
      for (int rep = 0; rep < 5; ++rep) {
        SCOPED_TRACE(threads);
        std::vector<int> got;
        EXPECT_EQ(run(threads, got), k.result);
        EXPECT_EQ(got, serial);
      }
  }
  omp_set_num_threads(saved);
  resetOrientState();
}

TEST(AngleListBandB, ClipsAndResetKeepsTheBand) {
  Section f(linearC(3, 0.1), 0.4);
  angleListBandB(f.list.get(), 1e-6);  // too small: nothing changes
  EXPECT_EQ(f.list->bandFlag, 0);
  EXPECT_EQ(f.at(1).bUpper, 1.0);
  angleListBandB(f.list.get(), 0.1);
  EXPECT_EQ(f.list->bandFlag, 1);
  angleListResetB(f.list.get(), 0.45);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(f.at(i).bLower, 0.3, 1e-12);
    EXPECT_NEAR(f.at(i).bUpper, 0.45, 1e-12);
  }
}

// The selective B strategy lays C between the free anchors around the run; at the list's ends the anchor
// is the end entry at a contact-side C.
TEST(AngleRunRepairBByC, InterpolatesBetweenAnchors) {
  struct Case {
    const char* name;
    std::vector<int> state;
    int s, e;
    int left, right;  // anchors; -1: contact-side at that end
  };
  const Case cases[] = {
      {"anchors beside the failed run", {1, 1, -1, -1, -1, 1, 1}, 2, 4, 1, 5},
      {"the free entries nearest the failed core", {1, 1, 1, -1, 1, 1, 1}, 1, 5, 2, 4},
      {"at the ends: contact-side C", {-1, -1, -1}, 0, 2, -1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AngleRule rule;
    // The entries' own positions are free, so the contact side keeps each end's own C.
    AngleRuleScope scope(rule);
    const int n = static_cast<int>(k.state.size());
    std::vector<double> c(n);
    for (int i = 0; i < n; ++i) c[i] = 0.1 * i * i;
    Section f(c, 0.3);
    for (int i = 0; i < n; ++i) f.at(i).windowState = k.state[i];
    ASSERT_EQ(angleRunRepairBByC(f.list.get(), f.section.get(), k.s, k.e, 0.3, 0.3), 1);
    const int l = k.left < 0 ? 0 : k.left, r = k.right < 0 ? n - 1 : k.right;
    for (int i = 0; i < n; ++i) {
      double want = c[i];
      if (l < r && i >= l && i <= r) want = c[l] + (c[r] - c[l]) * (i - l) / static_cast<double>(r - l);
      EXPECT_NEAR(f.at(i).c, want, 1e-12) << i;
    }
  }
}

TEST(AngleCheckBSteps, TestsTheMiddleOfLargeSteps) {
  AngleRule rule;
  // Only the position halfway between points 1 and 2 collides.
  rule.code = [](const double* p, double, double) { return std::fabs(p[0] - 1.5) < 1e-9 ? -2 : 1; };
  AngleRuleScope scope(rule);
  Section f(linearC(4, 0.0), 0.1);
  f.at(2).b = 0.1 + kAngleBStepCheck;  // a step of 0.345 between 1 and 2, back down to 3
  EXPECT_EQ(angleCheckBSteps(f.list.get(), f.section.get()), 0);
  EXPECT_EQ(f.at(2).windowState, -1);
  EXPECT_EQ(f.at(3).windowState, 0);  // the step back is tested, free
  EXPECT_EQ(rule.calls.size(), 2u);
  f.at(2).b = 0.1 + 0.34;  // below the step: nothing tested
  f.at(2).windowState = 0;
  rule.calls.clear();
  EXPECT_EQ(angleCheckBSteps(f.list.get(), f.section.get()), 1);
  EXPECT_TRUE(rule.calls.empty());
}

TEST(AngleWindowLinkB, RebuildsWindowsApart) {
  AngleRule rule;
  rule.code = testing::freeBIn({{0.0, 0.6}});
  AngleRuleScope scope(rule);
  Section f(linearC(3, 0.0), 0.3, 1.0);
  f.at(1).bLower = 0.35;
  f.at(1).bUpper = 0.36;
  f.at(2).bLower = 0.4;  // apart from entry 1's window: rebuilt about a free B
  f.at(2).bUpper = 0.5;
  EXPECT_EQ(angleWindowLinkB(f.list.get(), f.section.get()), 1);
  // Widened upward to the collision at 0.6.
  EXPECT_NEAR(f.at(2).bUpper, 0.6, kAngleBisectTol);
  EXPECT_LE(f.at(2).bUpper, 0.6);
  rule.code = testing::freeBIn({});
  f.at(2).bLower = 0.9;
  f.at(2).bUpper = 1.0;
  EXPECT_EQ(angleWindowLinkB(f.list.get(), f.section.get()), -1);
}

}  // namespace
}  // namespace kx
