#include "freeform/tangent_runs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "freeform/end_conditions.h"
#include "freeform/freeform_debug.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
using Dir = std::optional<std::array<double, 2>>;

const double kR2 = std::sqrt(0.5);

// A unit direction, as the end conditions hand it on.
Dir dir(double p, double v) {
  std::array<double, 2> a{p, v};
  unitVector2(a.data(), a.data());
  return a;
}

Vec grid(int n, double step) {
  Vec t;
  for (int i = 0; i < n; ++i) t.push_back(i * step);
  return t;
}

Vec constant(int n, double v) { return Vec(static_cast<std::size_t>(n), v); }

// Values start at `fill`, well away from anything a run writes, so that untouched samples show.
CorridorPtr corridor(const Vec& t, const Vec& lower, const Vec& upper, double fill = -7.0) {
  const auto n = static_cast<std::int32_t>(t.size());
  CorridorPtr c(freeLineCorridorCreate(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    c->param[i] = t[k];
    c->lower[i] = lower[k];
    c->upper[i] = upper[k];
    c->value[i] = fill;
  }
  return c;
}

// The stage's arguments: margins d 0.25 and x 0.5 unless a case says otherwise.
struct Call {
  Call(double ys_, Dir sdir_, double ye_, Dir edir_, double d_ = 0.25)
      : ys(ys_), sdir(sdir_), ye(ye_), edir(edir_), d(d_) {}
  double ys;
  Dir sdir;
  double ye;
  Dir edir;
  double d;
  double x = 0.5;
  std::int32_t first = 0;
};

struct Outcome {
  std::int16_t result = -9;
  std::int32_t last = 0;
  FreeFormRuns runs;
  FreeFormLevelWindows windows;
};

// The fitter's entry has written the end values into the corridor before the stage runs.
Outcome runStage(FreeLineCorridor& w, const Call& c) {
  Outcome o;
  o.last = w.count - 1;
  w.value[c.first] = c.ys;
  w.value[o.last] = c.ye;
  o.result = freeFormTangentRuns(w, c.ys, c.sdir ? c.sdir->data() : nullptr, c.sdir.has_value(), c.ye,
                                 c.edir ? c.edir->data() : nullptr, c.edir.has_value(), c.d, c.x, c.first, o.last,
                                 o.runs, o.windows);
  return o;
}

double runLength(const FreeLineCorridor& w, std::int32_t a, std::int32_t b) {
  return std::hypot(w.param[b] - w.param[a], w.value[b] - w.value[a]);
}

// --- no directions, level windows -----------------------------------------------------------------------

TEST(FreeFormTangentRuns, WithoutDirectionsTheFreeIntervalIsTheWholeRange) {
  CorridorPtr w = corridor(grid(5, 1.0), constant(5, 0), constant(5, 10), 5.0);
  const Outcome o = runStage(*w, Call{2.0, {}, 8.0, {}});
  ASSERT_EQ(o.result, 1);
  EXPECT_EQ(o.runs.i0, 0);
  EXPECT_EQ(o.runs.i1, 4);
  EXPECT_EQ(o.runs.yFirst, 2.0);
  EXPECT_EQ(o.runs.yLast, 8.0);
  EXPECT_FALSE(o.runs.changed);
  EXPECT_EQ(o.last, 4);
  ASSERT_EQ(w->count, 5);
  const Vec expected{2, 5, 5, 5, 8};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w->value[i], expected[static_cast<std::size_t>(i)]) << i;
}

TEST(FreeFormTangentRuns, LevelWindowsCloseWhereTheBandPinchesOrSettleByTheDirection) {
  // With margin 0.5, from the start: lower + 0.5 rises to 2.5 at sample 1, upper - 0.5 falls to 5.5 at
  // sample 2, and lower + 0.5 = 6.5 at sample 3 closes the band; the upper bound's last change came first,
  // so the level is the upper bound. From the end the lower bound rises first (sample 3) and the upper
  // bound closes the band at sample 2: the level is the lower bound.
  const Vec pinchLower{0, 2, 0, 6, 0}, pinchUpper{10, 10, 6, 10, 10};
  // Rising limits that close the band from the start with the upper bound falling last.
  const Vec lateLower{0, 0, 2, 2, 2}, lateUpper{10, 6, 10, 1.4, 10};
  const Vec open0 = constant(5, 0), open10 = constant(5, 10);
  const Dir steepDown = dir(0.005, -1), steepUp = dir(0.005, 1), steepUpBack = dir(-0.005, 1);
  const struct {
    const char* name;
    Vec lower, upper;
    double ys;
    Dir sdir;
    double ye;
    Dir edir;
    std::int32_t closing[2];
    double level[2], low[2], high[2];
  } cases[] = {
      {"a pinch from either end", pinchLower, pinchUpper, 5, {}, 5, {}, {3, 2}, {5.5, 6.5}, {6.5, 6.5}, {5.5, 5.5}},
      {"the upper bound falls last", lateLower, lateUpper, 5, {}, 5, {}, {3, 3}, {2.5, 2.5}, {2.5, 2.5}, {0.9, 0.9}},
      {"open: the midpoint", open0, open10, 5, {}, 5, {}, {0, 4}, {5, 5}, {0.5, 0.5}, {9.5, 9.5}},
      {"open: falling from above, rising from below",
       open0,
       open10,
       9.8,
       steepDown,
       0.2,
       steepUpBack,
       {0, 4},
       {9.5, 0.5},
       {0.5, 0.5},
       {9.5, 9.5}},
      {"open: rising from above, falling from below",
       open0,
       open10,
       9.8,
       steepUp,
       0.2,
       dir(-0.005, -1),
       {0, 4},
       {5, 5},
       {0.5, 0.5},
       {9.5, 9.5}},
      {"open: an end value inside the band",
       open0,
       open10,
       5,
       steepDown,
       5,
       steepUpBack,
       {0, 4},
       {5, 5},
       {0.5, 0.5},
       {9.5, 9.5}},
  };
  for (const auto& c : cases) {
    CorridorPtr w = corridor(grid(5, 1.0), c.lower, c.upper);
    const Outcome o = runStage(*w, Call{c.ys, c.sdir, c.ye, c.edir});
    for (int end = 0; end < 2; ++end) {
      SCOPED_TRACE(end == 0 ? "start window" : "end window");
      EXPECT_EQ(o.windows.closing[end], c.closing[end]) << c.name;
      EXPECT_DOUBLE_EQ(o.windows.level[end], c.level[end]) << c.name;
      EXPECT_DOUBLE_EQ(o.windows.lower[end], c.low[end]) << c.name;
      EXPECT_DOUBLE_EQ(o.windows.upper[end], c.high[end]) << c.name;
    }
  }
}

// --- the start line -------------------------------------------------------------------------------------

TEST(FreeFormTangentRuns, AStartLineLeavingAtTheBottomStopsWithTheMarginAndIsShaped) {
  // The line y = 5 - t falls until it passes below a raised lower limit; the windows lie 0.5 inside the
  // limits, so a falling run aims at the raised limit + 0.5.
  const Vec raised3{0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3};
  const Vec deep{-10, -10, -10, -10, -10, -10, -10, -10, 4.5, 4.5, 4.5};
  const struct {
    const char* name;
    Vec lower;
    double d;
    std::int32_t exit;  // the last sample the line keeps the margin at
    bool inserted;      // the run ends between samples
    double runEnd;      // where the run ends
  } cases[] = {
      // Sample 5 lies on the limit, sample 4 keeps 1 > 0.25. The run stops at the window's 3.5, at t = 1.5.
      {"the run reaches the window", raised3, 0.25, 4, true, 1.5},
      // With the margin 1.5 sample 4 is too close as well; the run is the same.
      {"a wider margin steps back further", raised3, 1.5, 3, true, 1.5},
      // The window's 5.0 lies level with the start: the run to the exit (7, -2) changes the value by 7 and
      // is cut to a change of 5, ending on sample 5.
      {"a run changing the value by more than 5 is cut", deep, 0.25, 7, false, 5.0},
  };
  for (const auto& c : cases) {
    CorridorPtr w = corridor(grid(11, 1.0), c.lower, constant(11, 10));
    const Outcome o = runStage(*w, Call{5.0, dir(1, -1), 5.0, {}, c.d});
    ASSERT_EQ(o.result, c.inserted ? 2 : 1) << c.name;
    EXPECT_EQ(o.runs.changed, c.inserted) << c.name;
    ASSERT_EQ(w->count, 11 + (c.inserted ? 1 : 0)) << c.name;
    EXPECT_EQ(o.last, w->count - 1) << c.name;
    // The line's own values y = ys + (t - t_s) dv/dp from s to the exit; the samples after it untouched.
    const std::int32_t exit = c.exit + (c.inserted ? 1 : 0);
    for (std::int32_t i = 0; i <= exit; ++i) EXPECT_DOUBLE_EQ(w->value[i], 5.0 - w->param[i]) << c.name << " " << i;
    EXPECT_EQ(w->value[exit + 1], -7.0) << c.name;
    EXPECT_DOUBLE_EQ(w->param[o.runs.i0], c.runEnd) << c.name;
    EXPECT_EQ(w->flag[o.runs.i0], c.inserted ? 1 : 0) << c.name;
    EXPECT_DOUBLE_EQ(o.runs.yFirst, 5.0 - c.runEnd) << c.name;
    EXPECT_EQ(o.runs.i1, o.last) << c.name;
    EXPECT_EQ(o.runs.yLast, 5.0) << c.name;
    EXPECT_EQ(w->value[o.last], 5.0) << c.name;
  }
}

TEST(FreeFormTangentRuns, ARunEndingOnASampleMovesThatSampleOntoTheRun) {
  // y = 5 - 2t exits at t = 2.1 and aims at the window's 1.5 (the raised limit 1 + 0.5): the run ends at
  // t = 1.75, 7e-7 after sample 2. That sample becomes the run end; no sample is added.
  const double near = 1.75 - 7e-7;
  CorridorPtr w = corridor({0, 1, near, 2.1, 3}, {0, 0, 0, 0, 1}, constant(5, 10));
  const Outcome o = runStage(*w, Call{5.0, dir(1, -2), 8.0, {}});
  ASSERT_EQ(o.result, 2);
  EXPECT_TRUE(o.runs.changed);
  ASSERT_EQ(w->count, 5);
  EXPECT_EQ(o.runs.i0, 2);
  EXPECT_NEAR(w->value[2], 5.0 - 2.0 * near, 1e-12);
  EXPECT_NEAR(o.runs.yFirst, 5.0 - 2.0 * near, 1e-12);
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(w->flag[i], 0) << i;
}

TEST(FreeFormTangentRuns, AStartLineThatNeverLeavesTakesHalfTheWayToTheEndValue) {
  // y = 5 + 0.1 t stays inside; the exit is the last sample with the end value 6, and the run without a
  // reachable target is half the chord to it: its end at t = 2, between samples, becomes a sample.
  CorridorPtr w = corridor({0, 1, 2.5, 4}, constant(4, 0), constant(4, 10));
  const Outcome o = runStage(*w, Call{5.0, dir(1, 0.1), 6.0, {}});
  ASSERT_EQ(o.result, 2);
  ASSERT_EQ(w->count, 5);
  EXPECT_EQ(o.last, 4);
  EXPECT_EQ(o.runs.i0, 2);
  EXPECT_DOUBLE_EQ(w->param[2], 2.0);
  EXPECT_EQ(w->flag[2], 1);
  EXPECT_DOUBLE_EQ(o.runs.yFirst, 5.2);
  EXPECT_DOUBLE_EQ(w->value[2], 5.2);
  EXPECT_DOUBLE_EQ(w->value[3], 5.25);  // the line's value at t = 2.5
  EXPECT_EQ(w->value[4], 6.0);
}

TEST(FreeFormTangentRuns, LevelRunsLongerThanTenAreCutToFive) {
  // A level line from 5 leaves at t = 12 (grid 0.75) or t = 15 (grid 1) where the lower limit rises to 6.
  const struct {
    const char* name;
    double step;
    int n, raisedFrom;
    bool inserted;
  } cases[] = {
      // The cut end t = 5 lies 0.25 before sample 7 and 0.5 after sample 6: it becomes a sample.
      {"between samples", 0.75, 21, 16, true},
      // It falls on sample 5.
      {"on a sample", 1.0, 21, 15, false},
  };
  for (const auto& c : cases) {
    Vec lower = constant(c.n, 0);
    for (int i = c.raisedFrom; i < c.n; ++i) lower[static_cast<std::size_t>(i)] = 6;
    CorridorPtr w = corridor(grid(c.n, c.step), lower, constant(c.n, 10));
    const Outcome o = runStage(*w, Call{5.0, dir(1, 0), 8.0, {}});
    ASSERT_EQ(o.result, c.inserted ? 2 : 1) << c.name;
    EXPECT_EQ(w->count, c.n + (c.inserted ? 1 : 0)) << c.name;
    EXPECT_NEAR(w->param[o.runs.i0], 5.0, 1e-12) << c.name;
    EXPECT_EQ(w->flag[o.runs.i0], c.inserted ? 1 : 0) << c.name;
    EXPECT_EQ(o.runs.yFirst, 5.0) << c.name;
    for (std::int32_t i = 0; i <= o.runs.i0; ++i) EXPECT_EQ(w->value[i], 5.0) << c.name << " " << i;
  }
}

// A level line from 15 never leaves the corridor 0 .. 30 and aims at the end value 20: the run is the chord
// to (29, 20) cut to 5 in parameter, which ends on sample 5 (24 from the end) with a value 0.86 off the
// line. That sample is the run end: no second sample with its parameter is added, which would leave the
// later fits no slope between the two.
TEST(FreeFormTangentRuns, ARunEndOnASampleAddsNoSecondSampleThere) {
  for (bool fromEnd : {false, true}) {
    SCOPED_TRACE(fromEnd ? "end" : "start");
    CorridorPtr w = corridor(grid(30, 1.0), constant(30, 0), constant(30, 30));
    const Call call = fromEnd ? Call{20.0, {}, 15.0, dir(-1, 0)} : Call{15.0, dir(1, 0), 20.0, {}};
    const Outcome o = runStage(*w, call);
    ASSERT_GT(o.result, 0);
    EXPECT_EQ(w->count, 30);
    for (std::int32_t i = 1; i < w->count; ++i) EXPECT_GT(w->param[i], w->param[i - 1]) << i;
    if (fromEnd) {
      EXPECT_EQ(o.runs.i1, 24);
      EXPECT_EQ(w->value[24], 15.0);
    } else {
      EXPECT_EQ(o.runs.i0, 5);
      EXPECT_EQ(w->value[5], 15.0);
    }
  }
}

TEST(FreeFormTangentRuns, FailuresOfTheRuns) {
  const Vec open0 = constant(5, 0), open10 = constant(5, 10);
  const struct {
    const char* name;
    Vec t;
    double ys;
    Dir sdir;
    double ye;
    Dir edir;
  } cases[] = {
      {"a start value above its limits", grid(5, 1), 11.0, dir(1, -1), 5.0, {}},
      {"a start value below its limits", grid(5, 1), -0.5, dir(1, 1), 5.0, {}},
      {"an end value outside its limits", grid(5, 1), 5.0, {}, 10.5, dir(-1, -1)},
      // y = 0.5 - t keeps the margin 0.25 last at t = 0.2: a run 0.28 long.
      {"a start run shorter than 0.35", grid(8, 0.1), 0.5, dir(1, -1), 5.0, {}},
      // Mirrored at the end.
      {"an end run shorter than 0.35", {-0.7, -0.6, -0.5, -0.4, -0.3, -0.2, -0.1, 0}, 5.0, {}, 0.5, dir(-1, -1)},
  };
  for (const auto& c : cases) {
    const auto n = static_cast<int>(c.t.size());
    CorridorPtr w = corridor(c.t, constant(n, 0), constant(n, 10));
    const Outcome o = runStage(*w, Call{c.ys, c.sdir, c.ye, c.edir});
    EXPECT_EQ(o.result, 0) << c.name;
    EXPECT_EQ(w->count, n) << c.name;
  }
  // A direction flagged as given but missing.
  CorridorPtr w = corridor(grid(5, 1), open0, open10);
  std::int32_t last = 4;
  FreeFormRuns runs;
  FreeFormLevelWindows windows;
  EXPECT_EQ(freeFormTangentRuns(*w, 5, nullptr, true, 5, nullptr, false, 0.25, 0.5, 0, last, runs, windows), 0);
  EXPECT_EQ(freeFormTangentRuns(*w, 5, nullptr, false, 5, nullptr, false, 0.25, 0.5, 0, last, runs, windows), 1);
  last = 5;
  EXPECT_EQ(freeFormTangentRuns(*w, 5, nullptr, false, 5, nullptr, false, 0.25, 0.5, 0, last, runs, windows), 0);
}

TEST(FreeFormTangentRuns, AWindowReachesBackToAnEndWhoseRunStopsShortOfIt) {
  // Lines at 45 degrees across a corridor 0 .. 10 whose far part narrows the window: each run is cut to a
  // value change of 5 and ends 5 from its end value, short of (or inside) the window.
  const Vec open0 = constant(11, 0), open10 = constant(11, 10);
  const Vec lowTail{10, 10, 10, 10, 10, 10, 10, 10, 6, 6, 6}, lowHead{6, 6, 6, 10, 10, 10, 10, 10, 10, 10, 10};
  const Vec highTail{0, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7}, highHead{7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0};
  const Vec midTail{0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4};
  const struct {
    const char* name;
    Vec lower, upper;
    double ys;
    Dir sdir;
    double ye;
    Dir edir;
    double low, high;  // the window of the end with the direction
  } cases[] = {
      {"falling from 9 to 4 into a window below 5.5", open0, lowTail, 9, dir(1, -1), 3, {}, 0.5, 9.1},
      {"rising from 1 to 6 short of a window above 7.5", highTail, open10, 1, dir(1, 1), 8, {}, 0.9, 9.5},
      {"rising from 1 to 6 into a window above 4.5", midTail, open10, 1, dir(1, 1), 8, {}, 4.5, 9.5},
      {"at the end, falling back into the window", open0, lowHead, 3, {}, 9, dir(-1, -1), 0.5, 9.1},
      {"at the end, rising back short of the window", highHead, open10, 8, {}, 1, dir(-1, 1), 0.9, 9.5},
  };
  for (const auto& c : cases) {
    CorridorPtr w = corridor(grid(11, 1.0), c.lower, c.upper);
    const Outcome o = runStage(*w, Call{c.ys, c.sdir, c.ye, c.edir});
    ASSERT_EQ(o.result, 1) << c.name;
    const int end = c.edir ? 1 : 0;
    const std::int32_t k = end ? o.runs.i1 : o.runs.i0;
    EXPECT_EQ(w->param[k], 5.0) << c.name;
    EXPECT_EQ(w->value[k], end ? c.ye - 5 * (c.ye > 5 ? 1 : -1) : c.ys - 5 * (c.ys > 5 ? 1 : -1)) << c.name;
    EXPECT_DOUBLE_EQ(o.windows.lower[end], c.low) << c.name;
    EXPECT_DOUBLE_EQ(o.windows.upper[end], c.high) << c.name;
  }
}

// --- starts and ends that stay at their sample ----------------------------------------------------------

TEST(FreeFormTangentRuns, SteepDirectionsStepNearlyVertically) {
  // Corridor 0 .. 10, margin 0.25, windows 0.5 .. 9.5 (never closing): a rising step aims at 9.5, a
  // falling one at 0.5, when that lies 0.35 to 5 away; else the limit less the margin, the limit itself
  // for a step below 1, and never more than 5. The step spans |dv| |dp/dv| in parameter, at most 0.005 and
  // at most half the first interval.
  const double ratio = 0.005;  // |dp/dv| of the steepest direction
  const struct {
    const char* name;
    Vec t;
    double ys;
    Dir sdir;
    double ye;
    Dir edir;
    double stepParam, stepValue;
  } cases[] = {
      {"rising to the window", grid(5, 1), 6.0, dir(0.005, 1), 5, {}, 0.005, 9.5},
      {"rising far: five at most", grid(5, 1), 2.0, dir(0.005, 1), 5, {}, 0.005, 7.0},
      {"rising near the limit: to the limit", grid(5, 1), 9.3, dir(0.005, 1), 5, {}, 0.7 * ratio, 10.0},
      {"falling to the window", grid(5, 1), 4.0, dir(0.005, -1), 5, {}, 0.005, 0.5},
      {"falling far: five at most", grid(5, 1), 8.0, dir(0.005, -1), 5, {}, 0.005, 3.0},
      {"falling near the limit: to the limit", grid(5, 1), 0.7, dir(0.005, -1), 5, {}, 0.7 * ratio, 0.0},
      {"a short first interval halves it", {0, 0.004, 1, 2, 3}, 6.0, dir(0.005, 1), 5, {}, 0.002, 9.5},
      // Walked, but the line leaves at once: a component up to 0.05 still steps (0.5 * 0.03 capped).
      {"a line that leaves at once", grid(5, 1), 9.5, dir(0.03, 1), 5, {}, 0.005, 10.0},
      {"at the end, rising backward", grid(5, 1), 5, {}, 6.0, dir(-0.005, 1), 4 - 0.005, 9.5},
      {"at the end, falling backward far", grid(5, 1), 5, {}, 8.0, dir(-0.005, -1), 4 - 0.005, 3.0},
  };
  for (const auto& c : cases) {
    CorridorPtr w = corridor(c.t, constant(5, 0), constant(5, 10));
    const Outcome o = runStage(*w, Call{c.ys, c.sdir, c.ye, c.edir});
    ASSERT_EQ(o.result, 2) << c.name;
    ASSERT_EQ(w->count, 6) << c.name;
    EXPECT_EQ(o.last, 5) << c.name;
    const bool atEnd = c.edir.has_value();
    const std::int32_t k = atEnd ? 4 : 1;
    EXPECT_NEAR(w->param[k], c.stepParam, 1e-12) << c.name;
    EXPECT_EQ(w->value[k], c.stepValue) << c.name;
    EXPECT_EQ(w->flag[k], 1) << c.name;
    EXPECT_EQ(atEnd ? o.runs.i1 : o.runs.i0, k) << c.name;
    EXPECT_EQ(atEnd ? o.runs.yLast : o.runs.yFirst, c.stepValue) << c.name;
    EXPECT_EQ(w->value[0], c.ys) << c.name;
    EXPECT_EQ(w->value[5], c.ye) << c.name;
  }
}

TEST(FreeFormTangentRuns, FlatterStartsStuckAtTheirSampleMeetTheOffsetLimit) {
  const Dir down2 = dir(1, -2);
  const struct {
    const char* name;
    Vec t, lower;
    double ys;
    Dir sdir;
    double ye;
    Dir edir;
    bool ok;
    double hitParam, hitValue;  // where the line meets the limit moved in by the margin 0.25
  } cases[] = {
      // y = 2 - 2t leaves below 0 before t = 2 and meets 0.25 at t = 0.875.
      {"the line meets the offset limit", {0, 2, 4, 6}, {0, 0, 0, 0}, 2, down2, 5, {}, true, 0.875, 0.25},
      // The offset limit at t = 0 lies 102 below the start value and is held at 5 below it: the line meets
      // -3 + 1.625 t at t = 5 / 3.625.
      {"the offset limit held within 5 of the start",
       {0, 2, 4, 6},
       {-100, 0, 0, 0},
       2,
       down2,
       5,
       {},
       true,
       5 / 3.625,
       2 - 10 / 3.625},
      // The mirror at the end: y = 2 + 2 (t - 6) meets 0.25 at t = 5.125.
      {"the end line meets the offset limit", {0, 2, 4, 6}, {0, 0, 0, 0}, 5, {}, 2, dir(-1, -2), true, 5.125, 0.25},
      // y = 0.26 - 0.0005 t runs within the margin at t = 25 and passes below the raised limit at t = 50; it
      // would meet its nearly parallel offset limit 20 along, inside the first interval, but too flatly.
      {"nearly parallel to the offset limit", {0, 25, 50, 75}, {0, 0, 5, 5}, 0.26, dir(1, -0.0005), 5, {}, false, 0, 0},
      // y = 0.5 - t meets 0.25 only 0.35 along the line.
      {"meeting it too close", {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, 0.5, dir(1, -1), 5, {}, false, 0, 0},
      // The level line 0.1 never keeps the margin before the raised limit: it starts outside the offset.
      {"starting beyond the offset limit", {0, 1, 2, 3}, {0, 0, 1, 1}, 0.1, dir(1, 0), 5, {}, false, 0, 0},
      // The runs overlap (the start line exits at 1, the level end line never leaves) and the free
      // interval moves to sample 0, where y = 3 - t/2 meets 0.25 only past the first interval.
      {"meeting it beyond the first interval", {0, 1, 2, 3}, {0, 0, 5, 0}, 3, dir(1, -0.5), 6, dir(-1, 0), false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto n = static_cast<int>(c.t.size());
    CorridorPtr w = corridor(c.t, c.lower, constant(n, 10));
    const Outcome o = runStage(*w, Call{c.ys, c.sdir, c.ye, c.edir});
    if (!c.ok) {
      EXPECT_EQ(o.result, 0) << c.name;
      EXPECT_EQ(w->count, n) << c.name;
      continue;
    }
    ASSERT_EQ(o.result, 2) << c.name;
    ASSERT_EQ(w->count, n + 1) << c.name;
    const bool atEnd = c.edir.has_value();
    const std::int32_t k = atEnd ? n - 1 : 1;
    EXPECT_NEAR(w->param[k], c.hitParam, 1e-12) << c.name;
    EXPECT_NEAR(w->value[k], c.hitValue, 1e-12) << c.name;
    EXPECT_EQ(w->flag[k], 1) << c.name;
    EXPECT_EQ(atEnd ? o.runs.i1 : o.runs.i0, k) << c.name;
    EXPECT_NEAR(atEnd ? o.runs.yLast : o.runs.yFirst, c.hitValue, 1e-12) << c.name;
  }
}

// --- both runs ------------------------------------------------------------------------------------------

// A corridor symmetric about t = 5 with mirrored end conditions: the line from (0, 1) rising at 45 degrees
// and the one back from (10, 1) meet at (5, 6).
struct Tent {
  Vec t = grid(11, 1.0);
  Vec lower = constant(11, 0), upper = constant(11, 10);
  Call call{1.0, dir(1, 1), 1.0, dir(-1, 1)};
};

TEST(FreeFormTangentRuns, OverlappingRunsMeetInTheMiddleAndMirrorEachOther) {
  Tent tent;
  CorridorPtr w = corridor(tent.t, tent.lower, tent.upper);
  const Outcome o = runStage(*w, tent.call);
  ASSERT_EQ(o.result, 2);
  // Each run, aimed at the window's 9.5 beyond its line's exit, is held to length 5 and ends in a sample.
  ASSERT_EQ(w->count, 13);
  EXPECT_EQ(o.last, 12);
  std::vector<std::int32_t> added;
  for (std::int32_t i = 0; i < w->count; ++i)
    if (w->flag[i]) added.push_back(i);
  ASSERT_EQ(added.size(), 2u);
  const std::int32_t a = added[0], b = added[1];
  EXPECT_NEAR(runLength(*w, 0, a), 5.0, 1e-12);
  EXPECT_NEAR(runLength(*w, b, 12), 5.0, 1e-12);
  EXPECT_NEAR(w->param[a] + w->param[b], 10.0, 1e-12);
  EXPECT_NEAR(w->value[a], w->value[b], 1e-12);
  // Between them the two lines meet at the top of the tent, each side keeping its own line.
  for (std::int32_t i = a; i <= b; ++i) {
    const double t = w->param[i];
    EXPECT_NEAR(w->value[i], 1.0 + std::min(t, 10.0 - t), 1e-12) << i;
  }
  EXPECT_EQ(o.runs.i0, a);
  EXPECT_LT(o.runs.i0, o.runs.i1);
  EXPECT_LE(o.runs.i1, b);
  EXPECT_EQ(o.runs.yFirst, w->value[o.runs.i0]);
  EXPECT_EQ(o.runs.yLast, w->value[o.runs.i1]);
  EXPECT_EQ(w->value[0], 1.0);
  EXPECT_EQ(w->value[12], 1.0);
}

TEST(FreeFormTangentRuns, ALaterFirstIndexShiftsTheSameRuns) {
  struct Setup {
    const char* name;
    Vec t, lower, upper;
    Call call;
  };
  const Tent tent;
  const std::vector<Setup> setups = {
      {"overlapping runs", tent.t, tent.lower, tent.upper, tent.call},
      {"a start line leaving at the bottom",
       grid(11, 1),
       {0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3},
       constant(11, 10),
       Call{5, dir(1, -1), 5, {}}},
      {"windows closing from both ends", grid(5, 1), {0, 2, 0, 6, 0}, {10, 10, 6, 10, 10}, Call{5, {}, 5, {}}},
      {"steep steps", grid(5, 1), constant(5, 0), constant(5, 10), Call{6, dir(0.005, 1), 8, dir(-0.005, -1)}},
  };
  for (const auto& s : setups) {
    CorridorPtr base = corridor(s.t, s.lower, s.upper);
    const Outcome o = runStage(*base, s.call);
    // Two samples in front, narrow and crossing the later runs' values: nothing may read them.
    Vec t{s.t.front() - 2, s.t.front() - 1}, lower{-1, -1}, upper{-0.5, -0.5};
    t.insert(t.end(), s.t.begin(), s.t.end());
    lower.insert(lower.end(), s.lower.begin(), s.lower.end());
    upper.insert(upper.end(), s.upper.begin(), s.upper.end());
    CorridorPtr shifted = corridor(t, lower, upper);
    Call call = s.call;
    call.first = 2;
    const Outcome p = runStage(*shifted, call);

    ASSERT_EQ(p.result, o.result) << s.name;
    ASSERT_GT(o.result, 0) << s.name;
    EXPECT_EQ(p.last, o.last + 2) << s.name;
    EXPECT_EQ(p.runs.i0, o.runs.i0 + 2) << s.name;
    EXPECT_EQ(p.runs.i1, o.runs.i1 + 2) << s.name;
    EXPECT_EQ(p.runs.yFirst, o.runs.yFirst) << s.name;
    EXPECT_EQ(p.runs.yLast, o.runs.yLast) << s.name;
    for (int end = 0; end < 2; ++end) {
      EXPECT_EQ(p.windows.closing[end], o.windows.closing[end] + 2) << s.name;
      EXPECT_EQ(p.windows.level[end], o.windows.level[end]) << s.name;
      EXPECT_EQ(p.windows.lower[end], o.windows.lower[end]) << s.name;
      EXPECT_EQ(p.windows.upper[end], o.windows.upper[end]) << s.name;
    }
    ASSERT_EQ(shifted->count, base->count + 2) << s.name;
    for (std::int32_t i = 0; i < base->count; ++i) {
      EXPECT_EQ(shifted->param[i + 2], base->param[i]) << s.name << " " << i;
      EXPECT_EQ(shifted->value[i + 2], base->value[i]) << s.name << " " << i;
      EXPECT_EQ(shifted->lower[i + 2], base->lower[i]) << s.name << " " << i;
      EXPECT_EQ(shifted->upper[i + 2], base->upper[i]) << s.name << " " << i;
      EXPECT_EQ(shifted->flag[i + 2], base->flag[i]) << s.name << " " << i;
    }
    EXPECT_EQ(shifted->value[0], -7.0) << s.name;
    EXPECT_EQ(shifted->value[1], -7.0) << s.name;
  }
}

// --- debug mode -----------------------------------------------------------------------------------------

namespace fs = std::filesystem;

// Runs a test from a scratch folder of its own with an "out" folder in it, the debug switches on.
class StageDumps : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kxffrunsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "out");
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    freeFormDebugSwitches() = FreeFormDebugSwitches{};
    fs::current_path(previous_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_, previous_;
};

TEST_F(StageDumps, ChangeNothingAndMarkAFailedRun) {
  const fs::path marker = fs::path("out") / "minlen_fail.bnd";
  Tent tent;
  for (int dumps = 0; dumps < 2; ++dumps) {
    freeFormDebugSwitches().stageDumps = dumps;
    CorridorPtr w = corridor(tent.t, tent.lower, tent.upper);
    const Outcome o = runStage(*w, tent.call);
    EXPECT_EQ(o.result, 2) << dumps;
    EXPECT_EQ(w->count, 13) << dumps;
    EXPECT_FALSE(fs::exists(marker)) << dumps;
  }
  // A start run 0.28 long fails; only with the dumps on it leaves the marker.
  for (int dumps = 0; dumps < 2; ++dumps) {
    freeFormDebugSwitches().stageDumps = dumps;
    CorridorPtr w = corridor(grid(8, 0.1), constant(8, 0), constant(8, 10));
    EXPECT_EQ(runStage(*w, Call{0.5, dir(1, -1), 5, {}}).result, 0) << dumps;
    EXPECT_EQ(fs::exists(marker), dumps == 1) << dumps;
  }
}

}  // namespace
}  // namespace kx
