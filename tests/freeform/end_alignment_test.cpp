#include "freeform/end_alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace kx {
namespace {

using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

std::array<double, 2> unit(double x, double y) {
  const double l = std::hypot(x, y);
  return {x / l, y / l};
}

// The stage's inputs over a corridor with parameters p: w's values `out`, the shrunk (l1, u1) and narrowed
// (lw, uw) limits, the provisional values y1 and y2, and the free interval.
struct Alignment {
  Vec p, out, l1, u1, lw, uw, y1, y2;
  std::int32_t i0 = 0, i1 = 0;
  bool hasStart = false, hasEnd = false;
  std::array<double, 2> svec{1.0, 0.0}, evec{-1.0, 0.0};
  FreeFormRuns runs;

  std::int32_t n() const { return static_cast<std::int32_t>(p.size()); }

  std::int16_t run(FreeFormRunList* list = nullptr) {
    CorridorPtr w(freeLineCorridorCreate(n()));
    for (std::int32_t i = 0; i < n(); ++i) {
      w->param[i] = p[at(i)];
      w->lower[i] = l1[at(i)];
      w->upper[i] = u1[at(i)];
      w->value[i] = out[at(i)];
    }
    runs = FreeFormRuns{};
    runs.i0 = i0;
    runs.i1 = i1;
    const std::int16_t r =
        freeFormAlignEndLimits(*w, 0, n() - 1, out.front(), svec.data(), hasStart, out.back(), evec.data(), hasEnd,
                               l1.data(), u1.data(), lw.data(), uw.data(), runs, y1.data(), y2.data(), list);
    out.assign(w->value.get(), w->value.get() + n());
    return r;
  }

  // The same corridor seen from its end: parameters mirrored, the start's direction now the end's.
  Alignment mirrored() const {
    Alignment m = *this;
    const double last = p.back();
    for (std::int32_t i = 0; i < n(); ++i) m.p[at(i)] = last - p[at(n() - 1 - i)];
    for (Vec* v : {&m.out, &m.l1, &m.u1, &m.lw, &m.uw, &m.y1, &m.y2}) std::reverse(v->begin(), v->end());
    m.i0 = n() - 1 - i1;
    m.i1 = n() - 1 - i0;
    m.hasStart = hasEnd;
    m.hasEnd = hasStart;
    m.svec = {-evec[0], evec[1]};
    m.evec = {-svec[0], svec[1]};
    return m;
  }
  std::int32_t mirror(std::int32_t i) const { return n() - 1 - i; }
};

Vec grid(int n) {
  Vec t;
  for (int i = 0; i < n; ++i) t.push_back(i);
  return t;
}

// Same side: over 0 .. 12 the provisional values take the start line (5, 5.5, 6) up to i0 = 2 and end at
// 9 (i1 = 12), so their fit inside 0 .. 10 is the line 6 + 0.3 (p - 2); w's values rise more steeply (0.8)
// to 8.2 at 4 and fall by 0.6 after, crossing that line between 5 and 6. The start direction is level:
// both first legs turn left from it.
Alignment sameSideStart() {
  Alignment a;
  a.p = grid(13);
  for (double t : a.p) {
    a.out.push_back(t <= 4.0 ? 5.0 + 0.8 * t : 8.2 - 0.6 * (t - 4.0));
    a.y1.push_back(5.0 + 0.5 * t);
  }
  a.l1 = Vec(a.p.size(), -1.0);
  a.u1 = Vec(a.p.size(), 11.0);
  a.lw = Vec(a.p.size(), 0.0);
  a.uw = Vec(a.p.size(), 10.0);
  a.y2 = Vec(a.p.size(), kNaN);  // the fit starts from the midline
  a.y2[0] = 5.0;
  a.y2[1] = 5.5;
  a.y2[2] = 6.0;
  a.y2[12] = 9.0;
  a.i0 = 2;
  a.i1 = 12;
  a.hasStart = true;
  return a;
}

double line(double t) { return 6.0 + 0.3 * (t - 2.0); }

TEST(FreeFormAlignEndLimits, WithoutDirectionsChangesNothing) {
  Alignment a = sameSideStart();
  a.hasStart = false;
  const Alignment before = a;
  EXPECT_EQ(a.run(), 1);
  EXPECT_EQ(a.out, before.out);
  EXPECT_EQ(a.lw, before.lw);
  EXPECT_EQ(a.uw, before.uw);
  EXPECT_EQ(a.runs.i0, before.i0);
  EXPECT_EQ(a.runs.i1, before.i1);
}

// Leaving on the same side, w's values take the provisional start from i0 up to the first crossing with
// it; one that reaches within 0.0001 of it there takes it too. Seen from the end (mirrored) alike.
TEST(FreeFormAlignEndLimits, SameSideKeepsTheProvisionalStartUpToTheCrossing) {
  struct Case {
    const char* name;
    double atSix;  // w's value at 6, where the line is 7.2
    bool snapped;
  };
  for (const Case& k : {Case{"crossing", 7.0, false}, Case{"near touch", 7.2 - 0.00005, true}}) {
    for (bool fromEnd : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (fromEnd ? ", end" : ", start"));
      Alignment base = sameSideStart();
      base.out[6] = k.atSix;
      Alignment a = fromEnd ? base.mirrored() : base;
      auto idx = [&](std::int32_t i) { return at(fromEnd ? a.mirror(i) : i); };
      ASSERT_EQ(a.run(), 1);
      for (std::int32_t i = 0; i <= 12; ++i) {
        const double t = i;
        if (i >= 2 && i <= 5)
          EXPECT_NEAR(a.out[idx(i)], line(t), 1e-3) << i;
        else if (i == 6 && k.snapped)
          EXPECT_EQ(a.out[idx(i)], a.y2[idx(i)]);
        else
          EXPECT_EQ(a.out[idx(i)], base.out[at(i)]) << i;
      }
      // The provisional values were fitted from i0 to i1 only.
      EXPECT_EQ(a.y2[idx(1)], 5.5);
      EXPECT_NEAR(a.y2[idx(9)], line(9.0), 1e-3);
    }
  }
}

// A free interval of two samples needs no fit (the provisional values stay as they are); of one, the
// stage fails.
TEST(FreeFormAlignEndLimits, ShortFreeIntervals) {
  {
    Alignment a = sameSideStart();
    a.i0 = 5;
    a.i1 = 6;
    a.y2[5] = 6.0;
    a.y2[6] = 6.5;
    const Vec y2 = a.y2;
    ASSERT_EQ(a.run(), 1);
    for (std::size_t i = 0; i < y2.size(); ++i)
      EXPECT_TRUE(a.y2[i] == y2[i] || (std::isnan(a.y2[i]) && std::isnan(y2[i]))) << i;
    EXPECT_EQ(a.out[5], 6.0);
  }
  {
    Alignment a = sameSideStart();
    a.i0 = 6;
    a.i1 = 5;
    EXPECT_EQ(a.run(), 0);
  }
}

// After a same-side start the end's provisional values are fitted from i0: the start run before it stays.
TEST(FreeFormAlignEndLimits, EndFitStartsAtI0AfterASameSideStart) {
  Alignment a = sameSideStart();
  a.hasEnd = true;
  a.evec = unit(-1.0, -1.0);  // both last legs turn the same way from it
  ASSERT_EQ(a.run(), 1);
  EXPECT_EQ(a.y2[0], 5.0);
  EXPECT_EQ(a.y2[1], 5.5);
  for (std::int32_t i = 2; i <= 12; ++i) EXPECT_NEAR(a.out[at(i)], line(i), 1e-3) << i;
}

// Opposite sides over 0 .. 20: the provisional values rise from 5, w's values fall to the narrowed lower
// limit 0 (touching it at 5 .. 7), rise to 8 at 12 and stay there. The level start line at 5 leaves the
// band above w's values after sample 10.
Alignment oppositeStart(double dip, double peak) {
  Alignment a;
  a.p = grid(21);
  for (double t : a.p) {
    double v = 0.0;
    if (t <= 5.0)
      v = 5.0 - (5.0 - dip) * t / 5.0;
    else if (t <= 7.0)
      v = dip;
    else if (t <= 12.0)
      v = dip + (peak - dip) * (t - 7.0) / 5.0;
    else
      v = peak;
    a.out.push_back(v);
    a.y1.push_back(5.0 + 0.5 * t);
  }
  a.l1 = Vec(a.p.size(), -1.0);
  a.u1 = Vec(a.p.size(), 11.0);
  a.lw = Vec(a.p.size(), 0.0);
  a.uw = Vec(a.p.size(), 10.0);
  a.y2 = a.y1;
  a.i0 = 0;
  a.i1 = 20;
  a.hasStart = true;
  return a;
}

// The narrowed lower limit takes the shrunk one up to the run, then the start line less 0.05 at the run's
// middle (6), then the shrunk one again up to the run's end; i0 becomes the run's end; w's values are
// fitted again above the moved limit.
TEST(FreeFormAlignEndLimits, OppositeSidesMoveTheLimitOntoTheStartLine) {
  for (bool fromEnd : {false, true}) {
    SCOPED_TRACE(fromEnd ? "end" : "start");
    const Alignment base = oppositeStart(0.0, 8.0);
    Alignment a = fromEnd ? base.mirrored() : base;
    auto idx = [&](std::int32_t i) { return at(fromEnd ? a.mirror(i) : i); };
    ASSERT_EQ(a.run(), 1);
    EXPECT_EQ(fromEnd ? a.runs.i1 : a.runs.i0, static_cast<std::int32_t>(idx(7)));
    for (std::int32_t i = 0; i <= 20; ++i) {
      const double expected = i == 6 ? 4.95 : i <= 7 ? -1.0 : 0.0;
      EXPECT_NEAR(a.lw[idx(i)], expected, 1e-12) << i;
      EXPECT_EQ(a.uw[idx(i)], 10.0) << i;
    }
    for (std::int32_t i = 1; i < 20; ++i) {
      EXPECT_GE(a.out[at(i)], a.lw[at(i)] - 1e-9) << i;
      EXPECT_LE(a.out[at(i)], a.uw[at(i)] + 1e-9) << i;
    }
    EXPECT_EQ(a.out[idx(0)], 5.0);
  }
}

// Where the sides part, no contact run or a line walk that does not answer 1 fails the stage.
TEST(FreeFormAlignEndLimits, OppositeSidesFailWithoutRunOrExit) {
  struct Case {
    const char* name;
    double dip, peak;
  };
  for (const Case& k : {Case{"no contact run", 1.0, 8.0}, Case{"line never leaves", 0.0, 4.0}}) {
    for (bool fromEnd : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (fromEnd ? ", end" : ", start"));
      const Alignment base = oppositeStart(k.dip, k.peak);
      Alignment a = fromEnd ? base.mirrored() : base;
      EXPECT_EQ(a.run(), 0);
    }
  }
}

// A run that starts at the last sample has no end entry: w's values touching the narrowed limit only at
// their last sample give a lone start, which is no run. The unwritten entries of the list (poisoned) are
// never read.
TEST(FreeFormAlignEndLimits, LoneLastRunStartIsNoRun) {
  for (bool fromEnd : {false, true}) {
    SCOPED_TRACE(fromEnd ? "end" : "start");
    Alignment base = oppositeStart(1.0, 8.0);
    Alignment a = fromEnd ? base.mirrored() : base;
    a.lw.back() = a.out.back();
    const Vec lw = a.lw, uw = a.uw;
    FreeFormRunList list;
    ASSERT_TRUE(list.reserve(a.n()));
    for (std::int32_t i = 0; i < list.room; ++i) {
      list.idx[at(i)] = 1 << 29;
      list.kind[at(i)] = 1;
      list.gap[at(i)] = kNaN;
    }
    EXPECT_EQ(a.run(&list), 0);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(a.lw, lw);
    EXPECT_EQ(a.uw, uw);
    for (double v : a.out) EXPECT_TRUE(std::isfinite(v));
  }
}

}  // namespace
}  // namespace kx
