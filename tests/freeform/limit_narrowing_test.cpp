#include "freeform/limit_narrowing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "orient/corridor_fit_state.h"
#include "tests/alloc_failure.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::int32_t count(const Vec& v) { return static_cast<std::int32_t>(v.size()); }
std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

Vec grid(int n, double step) {
  Vec t;
  for (int i = 0; i < n; ++i) t.push_back(i * step);
  return t;
}

// One call of the narrowing on the first-call path, with its outputs.
struct Narrowing {
  Vec p, lw, uw, y;
  Vec kept;
  std::int32_t flag = 0;
  double winLower = 0.0, winUpper = 0.0, winLevel = 0.0;
  double offsetScale = 0.1;
  double mindist = 100.0;

  std::int16_t run(FreeFormRunList* list = nullptr) {
    kept = Vec(p.size(), kNaN);
    return freeFormNarrowLimits(p.data(), lw.data(), uw.data(), y.data(), nullptr, nullptr, nullptr, kept.data(), flag,
                                count(p), winUpper, winLower, winLevel, 0, 0.05, offsetScale, mindist, list);
  }
};

// A flat corridor 0 .. 4 on a grid of 0.25, the values on its midline but along `side`'s limit over
// first .. last.
Narrowing flatRun(std::int32_t side, std::int32_t first, std::int32_t last, double mindist) {
  Narrowing c;
  c.p = grid(121, 0.25);
  c.lw = Vec(c.p.size(), 0.0);
  c.uw = Vec(c.p.size(), 4.0);
  c.y = Vec(c.p.size(), 2.0);
  for (std::int32_t i = first; i <= last; ++i) c.y[at(i)] = side == 1 ? 0.0 : 4.0;
  c.mindist = mindist;
  return c;
}

std::set<std::int32_t> moved(const Vec& now, const Vec& entry) {
  std::set<std::int32_t> s;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != entry[i]) s.insert(static_cast<std::int32_t>(i));
  return s;
}

std::string listed(const std::set<std::int32_t>& s) {
  std::string out;
  for (std::int32_t i : s) out += std::to_string(i) + " ";
  return out;
}

// A wide corridor is shrunk by 0.15 of the width cap 10, a narrow one by 0.1 of its width, on both sides.
TEST(FreeFormPrepareLimits, ShrinksTheFirstCorridorByTheScale) {
  struct Case {
    double width;
    double scale;  // as the end conditions derive it: min(width, 10)
    double shrink;
  };
  for (const Case& k : {Case{30.0, 10.0, 1.5}, Case{4.0, 4.0, 0.4}, Case{0.5, 0.5, 0.05}}) {
    SCOPED_TRACE(k.width);
    const Vec p = grid(21, 1.0);
    CorridorPtr w(freeLineCorridorCreate(count(p)));
    Vec l1(p.size(), 0.0), u1(p.size(), k.width), y1(p.size(), k.width / 2.0);
    for (std::size_t i = 0; i < p.size(); ++i) {
      w->param[i] = p[i];
      w->lower[i] = 0.0;
      w->upper[i] = k.width;
      w->value[i] = k.width / 2.0;
    }
    Vec lw(p.size()), uw(p.size()), kept(p.size()), spare(p.size(), 0.0);
    FreeFormLevelWindows windows;
    freeFormPrepareLimits(*w, 0, count(p) - 1, k.scale, 100.0, windows, 0.5, l1.data(), u1.data(), y1.data(), lw.data(),
                          uw.data(), kept.data(), spare.data());
    for (std::size_t i = 0; i < p.size(); ++i) {
      EXPECT_NEAR(l1[i], k.shrink, 1e-12) << i;
      EXPECT_NEAR(u1[i], k.width - k.shrink, 1e-12) << i;
    }
  }
}

// Values that never come near a limit give no run: the limits become the start window when both end
// values lie strictly inside it (pushed apart to the margin when closer), else they stay; the kept values
// are the midpoints either way.
TEST(FreeFormNarrowLimits, WithoutRunsFallsBackToTheWindow) {
  struct Case {
    const char* name;
    double winLower, winUpper;
    double lower, upper;  // expected
  };
  const Case cases[] = {
      {"ends inside", 2.0, 8.0, 2.0, 8.0},
      {"ends above", 6.0, 8.0, 0.0, 10.0},
      {"ends on the window's edge", 5.0, 8.0, 0.0, 10.0},
      {"window narrower than the margin", 4.99, 5.01, 4.94, 5.06},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Narrowing c;
    c.p = grid(11, 1.0);
    c.lw = Vec(c.p.size(), 0.0);
    c.uw = Vec(c.p.size(), 10.0);
    c.y = Vec(c.p.size(), 5.0);
    c.winLower = k.winLower;
    c.winUpper = k.winUpper;
    ASSERT_EQ(c.run(), 1);
    EXPECT_EQ(c.flag, 2);
    for (std::size_t i = 0; i < c.p.size(); ++i) {
      EXPECT_NEAR(c.lw[i], k.lower, 1e-12) << i;
      EXPECT_NEAR(c.uw[i], k.upper, 1e-12) << i;
      EXPECT_NEAR(c.kept[i], (k.lower + k.upper) / 2.0, 1e-12) << i;
    }
  }
}

// Where the values run along a limit, the touched limit moves inwards to 0.1 of the gap (4) beyond them:
// in a run shorter than 1.0 at its middle sample only; in a longer one at its first sample, then at the
// first sample Mindist or more beyond the last shifted one, and at its last sample when the next would lie
// beyond it; of a stretch of consecutive shifted samples only the last keeps its shift.
TEST(FreeFormNarrowLimits, ShiftsTheTouchedLimitAtSpacedSamplesOfARun) {
  struct Case {
    const char* name;
    std::int32_t first, last;
    double mindist;
    std::set<std::int32_t> shifted;
  };
  // Grid step 0.25: samples 20 .. 60 span 10.0, and 4.0 is 16 samples.
  const Case cases[] = {
      {"short run", 20, 23, 100.0, {21}},          {"short run of two", 20, 21, 100.0, {20}},
      {"long run", 20, 60, 4.0, {20, 36, 52, 60}}, {"long run, far Mindist", 20, 60, 100.0, {20, 60}},
      {"dense shifts", 20, 30, 0.1, {30}},
  };
  for (std::int32_t side : {1, 2}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (side == 1 ? ", lower" : ", upper"));
      Narrowing c = flatRun(side, k.first, k.last, k.mindist);
      const Vec lo = c.lw, uo = c.uw;
      ASSERT_EQ(c.run(), 1);
      EXPECT_EQ(c.flag, 1);
      const Vec& touched = side == 1 ? c.lw : c.uw;
      const Vec& other = side == 1 ? c.uw : c.lw;
      EXPECT_EQ(moved(other, side == 1 ? uo : lo), std::set<std::int32_t>{});
      const std::set<std::int32_t> got = moved(touched, side == 1 ? lo : uo);
      EXPECT_EQ(got, k.shifted) << listed(got);
      for (std::int32_t i : got) EXPECT_NEAR(touched[at(i)], side == 1 ? 0.4 : 3.6, 1e-12) << i;
      // The kept values lie inside the narrowed corridor, away from the touched limit.
      for (std::int32_t i = k.first; i <= k.last; ++i) {
        const double mid = (c.lw[at(i)] + c.uw[at(i)]) / 2.0;
        EXPECT_TRUE(side == 1 ? c.kept[at(i)] > mid : c.kept[at(i)] < mid) << i;
        EXPECT_LE(c.kept[at(i)], c.uw[at(i)]);
        EXPECT_GE(c.kept[at(i)], c.lw[at(i)]);
      }
    }
  }
}

// Along a limit steeper than the 0.7 sine (averaged over five following samples and divided by six) a
// long run is also shifted at samples more than 5.0 apart; a flatter limit only at the run's ends.
TEST(FreeFormNarrowLimits, ShiftsASteepLimitEveryFiveUnits) {
  struct Case {
    double slope;
    std::set<std::int32_t> shifted;
  };
  // Grid step 0.25, run 20 .. 100 (parameter 5 .. 25): the steep start moves at 10.25, 15.5 and 20.75.
  const Case cases[] = {{2.0, {20, 41, 62, 83, 100}}, {1.5, {20, 100}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.slope);
    Narrowing c;
    c.p = grid(121, 0.25);
    for (double t : c.p) {
      c.lw.push_back(k.slope * t);
      c.uw.push_back(k.slope * t + 4.0);
      c.y.push_back(k.slope * t + 2.0);
    }
    for (std::int32_t i = 20; i <= 100; ++i) c.y[at(i)] = c.lw[at(i)];
    const Vec lo = c.lw;
    ASSERT_EQ(c.run(), 1);
    const std::set<std::int32_t> got = moved(c.lw, lo);
    EXPECT_EQ(got, k.shifted) << listed(got);
    for (std::int32_t i : got) EXPECT_NEAR(c.lw[at(i)] - lo[at(i)], 0.4, 1e-9) << i;
  }
}

// A run that starts at the last sample has no end entry: with same-side runs joined, values along the
// upper limit up to the last sample leave only a lone start after the complete lower run. The narrowing
// reads complete pairs only, never the list's unwritten entries (here poisoned).
TEST(FreeFormNarrowLimits, LoneLastRunStartIsNoRun) {
  Narrowing c = flatRun(1, 20, 23, 100.0);
  for (std::int32_t i = 100; i < count(c.p); ++i) c.y[at(i)] = 4.0;
  const Vec uo = c.uw;
  FreeFormRunList list;
  ASSERT_TRUE(list.reserve(count(c.p)));
  for (std::int32_t i = 0; i < list.room; ++i) {
    list.idx[at(i)] = 1 << 29;
    list.kind[at(i)] = 2;
    list.gap[at(i)] = kNaN;
  }
  ASSERT_EQ(c.run(&list), 1);
  ASSERT_EQ(list.count, 3);  // lower start and end, then the upper run's lone start
  EXPECT_EQ(list.runs(), 1);
  for (std::size_t i = 0; i < c.p.size(); ++i) {
    EXPECT_TRUE(std::isfinite(c.lw[i]) && std::isfinite(c.uw[i]) && std::isfinite(c.kept[i])) << i;
    EXPECT_EQ(c.uw[i], uo[i]) << i;
  }
  EXPECT_EQ(moved(c.lw, Vec(c.p.size(), 0.0)), (std::set<std::int32_t>{21}));
}

TEST(FreeFormNarrowLimits, NoMemoryLeavesTheLimits) {
  Narrowing c = flatRun(1, 20, 30, 100.0);
  const Vec lo = c.lw, uo = c.uw;
  {
    test::FailingAllocations failing;
    EXPECT_EQ(c.run(), 0);
  }
  EXPECT_EQ(c.lw, lo);
  EXPECT_EQ(c.uw, uo);
}

// The preparation's inputs: a corridor w (only its parameters and values are read), the shrunk limits'
// sources l1, u1 and the provisional values y1.
struct Preparation {
  Vec p, l1, u1, y1;
  double ys = 0.0, ye = 0.0;
  double scale = 10.0;
  double offsetScale = 0.5;
  FreeFormLevelWindows windows;
  // outputs
  Vec lw, uw, kept, spare, out;
  Vec shrunkLower, shrunkUpper;

  std::int16_t run() {
    const std::int32_t n = count(p);
    CorridorPtr w(freeLineCorridorCreate(n));
    for (std::int32_t i = 0; i < n; ++i) {
      w->param[i] = p[at(i)];
      w->lower[i] = kNaN;  // not read
      w->upper[i] = kNaN;
      w->value[i] = kNaN;  // only the ends are read
    }
    w->value[0] = ys;
    w->value[n - 1] = ye;
    y1.front() = ys;
    y1.back() = ye;
    lw = uw = kept = Vec(p.size(), 0.0);
    spare = Vec(p.size(), 0.0);
    const std::int16_t r = freeFormPrepareLimits(*w, 0, n - 1, scale, 100.0, windows, offsetScale, l1.data(), u1.data(),
                                                 y1.data(), lw.data(), uw.data(), kept.data(), spare.data());
    out.assign(w->value.get(), w->value.get() + n);
    return r;
  }
};

// A straight corridor 0 .. 10, limits crossing (6 over 4) at sample 10: the first fit fails there.
Preparation crossedAtTen() {
  Preparation c;
  c.p = grid(21, 1.0);
  c.l1 = Vec(c.p.size(), 0.0);
  c.u1 = Vec(c.p.size(), 10.0);
  c.l1[10] = 6.0;
  c.u1[10] = 4.0;
  c.y1 = Vec(c.p.size(), 5.0);
  c.ys = c.ye = 5.0;
  c.scale = 4.0;
  return c;
}

// A band 0.125 wide rising with slope 2 over 0 .. 30, the values from its lower limit at the start to
// its upper one at the end: the first fit's straight line runs along the lower limit over the first
// part, so the narrowing shifts the steep lower limit there.
Preparation steepBand(double offsetScale) {
  Preparation c;
  c.p = grid(121, 0.25);
  for (double t : c.p) {
    c.l1.push_back(2.0 * t);
    c.u1.push_back(2.0 * t + 0.125);
  }
  c.y1 = Vec(c.p.size(), 0.0);
  c.scale = 0.125;
  // On the shrunk limits (moved in by 0.0125).
  c.ys = c.l1.front() + 0.0125;
  c.ye = c.u1.back() - 0.0125;
  c.offsetScale = offsetScale;
  return c;
}

void expectInsideNarrowed(const Preparation& c) {
  for (std::size_t i = 1; i + 1 < c.p.size(); ++i) {
    EXPECT_GE(c.out[i], c.lw[i] - 1e-9) << i;
    EXPECT_LE(c.out[i], c.uw[i] + 1e-9) << i;
  }
}

// The decision over the first fit (of the provisional values in the shrunk corridor) and the second (of
// w's values in the narrowed one): only the second succeeding is success; only the first, or neither,
// failure; both, a second narrowing and a last fit, whose result decides.
TEST(FreeFormPrepareLimits, DecidesByBothFits) {
  {
    SCOPED_TRACE("first fails, the window's limits fit");
    Preparation c = crossedAtTen();
    c.windows.lower[0] = 2.0;
    c.windows.upper[0] = 8.0;
    EXPECT_EQ(c.run(), 1);
    for (std::size_t i = 0; i < c.p.size(); ++i) {
      EXPECT_EQ(c.lw[i], 2.0) << i;  // no second narrowing moved them
      EXPECT_EQ(c.uw[i], 8.0) << i;
    }
    expectInsideNarrowed(c);
  }
  {
    SCOPED_TRACE("both fail: the window does not hold the end values");
    Preparation c = crossedAtTen();
    c.windows.lower[0] = 6.0;
    c.windows.upper[0] = 8.0;
    EXPECT_EQ(c.run(), 0);
  }
  {
    SCOPED_TRACE("first fits, the steep shifts cross the narrowed limits");
    // An offset scale of 2 moves the steep lower limit past the upper one.
    Preparation c = steepBand(2.0);
    EXPECT_EQ(c.run(), 0);
    bool crossed = false;
    for (std::size_t i = 0; i < c.p.size(); ++i) crossed = crossed || c.lw[i] > c.uw[i];
    EXPECT_TRUE(crossed);
  }
  {
    SCOPED_TRACE("both fit: narrowed again, fitted inside");
    Preparation c = steepBand(0.5);
    EXPECT_EQ(c.run(), 1);
    expectInsideNarrowed(c);
    bool narrowed = false;
    for (std::size_t i = 0; i < c.p.size(); ++i) {
      // Only moved inwards from the shrunk limits.
      EXPECT_GE(c.lw[i], c.l1[i] - 1e-12) << i;
      EXPECT_LE(c.uw[i], c.u1[i] + 1e-12) << i;
      narrowed = narrowed || c.lw[i] > c.l1[i];
    }
    EXPECT_TRUE(narrowed);
  }
}

// The length fit's preset and dump switch are clear after the preparation, whichever way it ends.
TEST(FreeFormPrepareLimits, LeavesThePresetClear) {
  for (double offsetScale : {0.5, 2.0}) {
    SCOPED_TRACE(offsetScale);
    resetCorridorFitState();
    double stale[1] = {0.0};
    corridorMinLengthFitSetPreset(stale);
    corridorFitState().lengthFitDump = 1;
    Preparation c = steepBand(offsetScale);
    c.run();
    EXPECT_EQ(corridorFitState().lengthFitPreset, nullptr);
    EXPECT_EQ(corridorFitState().lengthFitDump, 0);
  }
  resetCorridorFitState();
}

}  // namespace
}  // namespace kx
