#include "orient/corridor_bisection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/alloc_failure.h"
#include "tests/nurbs/message_capture.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::int32_t count(const Vec& v) { return static_cast<std::int32_t>(v.size()); }

bool inCorridor(const Vec& lower, const Vec& upper, const Vec& v) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (!(lower[i] <= v[i] && v[i] <= upper[i])) return false;
  return true;
}

Vec range(int n, double step = 1.0) {
  Vec t(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) t[static_cast<std::size_t>(i)] = i * step;
  return t;
}

// The number of straight pieces of the polyline (t, v): its corners counted with a tolerance.
int pieces(const Vec& t, const Vec& v) {
  int corners = 0;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    const double s1 = (v[i] - v[i - 1]) / (t[i] - t[i - 1]);
    const double s2 = (v[i + 1] - v[i]) / (t[i + 1] - t[i]);
    if (std::fabs(s2 - s1) > 1e-9 * (1.0 + std::fabs(s1))) ++corners;
  }
  return corners + 1;
}

struct Corridor {
  Vec t, lower, upper;
};

// --- the fit ------------------------------------------------------------------------------------------

struct FitCase {
  const char* name;
  Corridor c;
  double first, last;  // the given end values
  std::int16_t result;
};

// A band of width 2 about y = 0.5 t over 0 .. 19, narrowed to width `narrow` at sample k.
Corridor slopedBand(std::size_t k, double narrow) {
  Corridor c{range(20), {}, {}};
  for (double x : c.t) {
    c.lower.push_back(0.5 * x - 1.0);
    c.upper.push_back(0.5 * x + 1.0);
  }
  c.lower[k] = 0.5 * c.t[k] - narrow / 2.0 + 0.3;  // the band's middle off the line by 0.3
  c.upper[k] = 0.5 * c.t[k] + narrow / 2.0 + 0.3;
  return c;
}

// 10 sin t over 0 .. 100, width 0.1: a straight piece cannot pass any of its 32 crests, so every polyline
// in it has more than 28 pieces.
Corridor sineBand() {
  Corridor c{range(1001, 0.1), {}, {}};
  for (double x : c.t) {
    c.lower.push_back(10.0 * std::sin(x) - 0.05);
    c.upper.push_back(10.0 * std::sin(x) + 0.05);
  }
  return c;
}

TEST(CorridorBisectionFit, PiecesEndsAndThePinnedMiddle) {
  const std::vector<FitCase> cases = {
      // Narrowest sample at 1 (outside 3 .. 16) and the chord inside: one piece between the given ends.
      {"chord inside, narrowest near the start", slopedBand(1, 1.9), -0.5, 9.0, 1},
      {"chord inside, narrowest near the end", slopedBand(18, 1.9), 0.7, 9.8, 1},
      // Narrowest at 8: the middle of its band is pinned, off the line, so at least two pieces.
      {"narrowest inside", slopedBand(8, 0.2), 0.0, 9.5, 1},
      {"more than 28 pieces", sineBand(), 0.0, 10.0 * std::sin(100.0), 0},
      // The subdivision stops on the single sample: not a fit (it used to answer 1 here).
      {"given start outside", slopedBand(8, 0.2), 1.5, 9.5, 0},
      {"given end outside", slopedBand(1, 1.9), 0.0, 12.0, 0},
  };
  for (const FitCase& fc : cases) {
    const Corridor& c = fc.c;
    Vec v(c.t.size(), kNaN);
    v.front() = fc.first;
    v.back() = fc.last;
    const std::int16_t r = corridorBisectionFit(c.t.data(), c.lower.data(), c.upper.data(), v.data(), count(v), 0);
    EXPECT_EQ(r, fc.result) << fc.name;
    if (r != 1) continue;
    EXPECT_EQ(v.front(), fc.first) << fc.name;
    EXPECT_EQ(v.back(), fc.last) << fc.name;
    EXPECT_TRUE(inCorridor(c.lower, c.upper, v)) << fc.name;
    EXPECT_LE(pieces(c.t, v), kBisectionMaxPieces) << fc.name;
    double narrowest = std::numeric_limits<double>::infinity();
    std::size_t k = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (c.upper[i] - c.lower[i] < narrowest) narrowest = c.upper[i] - c.lower[i], k = i;
    if (k >= 3 && k + 4 <= v.size()) {
      EXPECT_EQ(v[k], (c.lower[k] + c.upper[k]) / 2.0) << fc.name;
      EXPECT_GE(pieces(c.t, v), 2) << fc.name;
    } else {
      EXPECT_EQ(pieces(c.t, v), 1) << fc.name;
      const double s = (fc.last - fc.first) / (c.t.back() - c.t.front());
      for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], fc.first + s * c.t[i], 1e-12) << fc.name;
    }
  }
}

TEST(CorridorBisectionFit, CrossingLimitsAndNoMemory) {
  Corridor c = slopedBand(8, 0.2);
  c.upper[5] = c.lower[5] - 1e-9;
  Vec v(c.t.size(), 3.0);
  EXPECT_EQ(corridorBisectionFit(c.t.data(), c.lower.data(), c.upper.data(), v.data(), count(v), 0), -3);
  EXPECT_EQ(v, Vec(c.t.size(), 3.0));

  const Corridor ok = slopedBand(8, 0.2);
  for (int k = 0; k < 2; ++k) {
    test::RefusedAllocation refuse(k);
    Vec w(ok.t.size(), 0.0);
    w.back() = 9.5;
    EXPECT_EQ(corridorBisectionFit(ok.t.data(), ok.lower.data(), ok.upper.data(), w.data(), count(w), 0), -1) << k;
    EXPECT_TRUE(test::RefusedAllocation::reached());
  }
}

// Random winding corridors from their middles: whatever the answer, a fit of 1 lies in the corridor with
// at most 28 pieces and the given ends.
TEST(CorridorBisectionFit, AFitLiesInTheCorridorWithAtMost28Pieces) {
  const unsigned seed = 12483;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  int fitted = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 2 + static_cast<int>(300 * u01(gen));
    const double amp = 30.0 * u01(gen), freq = 0.01 + 0.1 * u01(gen), width = 0.5 + 10.0 * u01(gen);
    Corridor c;
    double x = 0.0;
    for (int i = 0; i < n; ++i) {
      x += 0.2 + u01(gen);
      const double w = width * (0.2 + u01(gen));
      c.t.push_back(x);
      c.lower.push_back(amp * std::sin(freq * x) - w / 2.0);
      c.upper.push_back(amp * std::sin(freq * x) + w / 2.0);
    }
    Vec v(c.t.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = (c.lower[i] + c.upper[i]) / 2.0;
    const Vec given = v;
    const std::int16_t r = corridorBisectionFit(c.t.data(), c.lower.data(), c.upper.data(), v.data(), count(v), 0);
    SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial) + " n " + std::to_string(n));
    ASSERT_TRUE(r == 1 || r == 0) << r;
    if (n < 2 || r != 1) continue;
    ++fitted;
    EXPECT_TRUE(inCorridor(c.lower, c.upper, v));
    EXPECT_LE(pieces(c.t, v), kBisectionMaxPieces);
    EXPECT_EQ(v.front(), given.front());
    EXPECT_EQ(v.back(), given.back());
  }
  EXPECT_GT(fitted, 150);
}

// One corner at sample 3 of a band of width 0 there, wide elsewhere: the corner cannot be rounded (the
// curve misses the single allowed value), so the smoothed fit stands or falls with the corner's turn,
// 2 atan(h / 3) for the peak h.
TEST(CorridorBisectionFit, SmoothedFitKeepsUnroundableCornersOfAtMost30Degrees) {
  struct Case {
    double turnDegrees;
    std::int16_t smoothed;
  };
  for (const Case& c : {Case{20.0, 1}, Case{29.0, 1}, Case{31.0, 0}, Case{40.0, 0}}) {
    const double h = 3.0 * std::tan(c.turnDegrees / 2.0 * kPi / 180.0);
    Corridor band{range(7), Vec(7, -10.0), Vec(7, 10.0)};
    band.lower[3] = band.upper[3] = h;
    for (std::int16_t smooth : {std::int16_t{0}, std::int16_t{1}}) {
      Vec v(7, kNaN);
      v.front() = 0.0;
      v.back() = 0.0;
      const std::int16_t r =
          corridorBisectionFit(band.t.data(), band.lower.data(), band.upper.data(), v.data(), 7, smooth);
      EXPECT_EQ(r, smooth ? c.smoothed : 1) << c.turnDegrees << " degrees, smooth " << smooth;
      EXPECT_EQ(v[3], h);
      EXPECT_NEAR(v[1], h / 3.0, 1e-12);  // the corner stayed sharp
    }
  }
}

// --- the split value ----------------------------------------------------------------------------------

// The split value always lies in its own sample's band; when the chord's span and the interval's common
// band overlap, in both.
TEST(CorridorSplitValue, LiesInItsBandAndBetweenTheChordEndsWhenItCan) {
  const unsigned seed = 7124;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  std::uniform_int_distribution<int> size(3, 12);
  int overlapping = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    const int m = size(gen);
    Vec lower(static_cast<std::size_t>(m)), upper(lower.size()), v(lower.size());
    // Every other trial the bands share a common part.
    for (std::size_t i = 0; i < lower.size(); ++i) {
      lower[i] = trial % 2 ? u(gen) : -6.5 + 0.15 * u(gen);
      upper[i] = lower[i] + 0.01 + std::fabs(u(gen)) + (trial % 2 ? 0.0 : 7.0);
    }
    v.front() = u(gen);
    v.back() = u(gen);
    const std::int32_t j = 1 + static_cast<std::int32_t>(trial % (m - 2));
    corridorSplitValue(lower.data(), upper.data(), v.data(), m, j);
    const auto uj = static_cast<std::size_t>(j);
    SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial));
    EXPECT_TRUE(lower[uj] <= v[uj] && v[uj] <= upper[uj]);
    const double maxLo = *std::max_element(lower.begin(), lower.end());
    const double minUp = *std::min_element(upper.begin(), upper.end());
    const double vmin = std::min(v.front(), v.back()), vmax = std::max(v.front(), v.back());
    if (maxLo < minUp && maxLo < vmax && vmin < minUp) {
      ++overlapping;
      EXPECT_TRUE(maxLo < v[uj] && v[uj] < minUp && vmin <= v[uj] && v[uj] <= vmax);
    }
  }
  EXPECT_GT(overlapping, 100);
}

// --- turn angle ---------------------------------------------------------------------------------------

TEST(PolylineMaxTurnAngle, LargestTurnBetweenPiecesOfUsableLength) {
  struct Case {
    const char* name;
    Vec t, v;
    double degrees;
  };
  const std::vector<Case> cases = {
      {"straight", {0, 1, 2, 3}, {0, 2, 4, 6}, 0.0},
      {"right angle", {0, 1, 1 + 1e-3}, {0, 0, 1}, 90.0 - std::atan(1e-3) * 180.0 / kPi},
      {"two corners, the larger wins", {0, 1, 2, 3}, {0, 1, 1, -2}, std::atan(3.0) * 180.0 / kPi},
      {"short middle piece passed over", {0, 1, 1 + 1e-7, 2}, {0, 0, 0, 1}, std::atan2(1.0, 1.0 - 1e-7) * 180.0 / kPi},
      // A first piece too short to give a direction counts as the zero vector: a turn of 90 degrees.
      {"short first piece", {0, 1e-7, 1, 2}, {0, 0, 0, 0}, 90.0},
  };
  for (const Case& c : cases) {
    double angle = kNaN;
    EXPECT_EQ(polylineMaxTurnAngle(c.t.data(), c.v.data(), count(c.t), angle), 1) << c.name;
    EXPECT_NEAR(angle * 180.0 / kPi, c.degrees, 1e-5) << c.name;  // acos near 1 keeps about 1e-8
  }
  double untouched = 7.0;
  const Vec t = {0, 1}, v = {0, 1};
  EXPECT_EQ(polylineMaxTurnAngle(t.data(), v.data(), 2, untouched), 0);
  EXPECT_EQ(untouched, 7.0);
  const Vec lo = {-1, -1}, up = {2, 2};
  EXPECT_EQ(corridorSmoothnessCheck(t.data(), lo.data(), up.data(), v.data(), 2), 0);
}

// --- the stack ----------------------------------------------------------------------------------------

TEST(IntervalStack, PushOnFullAndPopOnEmptyAnswerMinusOneAndSayWhyInVerboseMode) {
  for (bool verbose : {true, false}) {
    test::MessageCapture messages(verbose);
    IntervalStack stack;
    ASSERT_EQ(intervalStackInit(stack, 2), 0);
    EXPECT_EQ(intervalStackEmpty(stack), 1);
    EXPECT_EQ(intervalStackPush(stack, {0, 5}), 0);
    EXPECT_EQ(intervalStackPush(stack, {5, 3}), 0);
    EXPECT_EQ(intervalStackPush(stack, {8, 1}), -1);
    IndexInterval iv;
    EXPECT_EQ(intervalStackPop(stack, iv), 0);
    EXPECT_EQ(iv.start, 5);
    EXPECT_EQ(iv.count, 3);
    EXPECT_EQ(intervalStackPop(stack, iv), 0);
    EXPECT_EQ(iv.start, 0);
    EXPECT_EQ(intervalStackEmpty(stack), 1);
    EXPECT_EQ(intervalStackPop(stack, iv), -1);
    EXPECT_EQ(iv.start, 0);
    const std::vector<std::string> expected =
        verbose ? std::vector<std::string>{"9999,* error: Iv stack overflow", "9999,* error: Iv stack underflow"}
                : std::vector<std::string>{};
    EXPECT_EQ(messages.texts(), expected) << (verbose ? "verbose" : "quiet");
    EXPECT_EQ(intervalStackFree(stack), 0);
    EXPECT_EQ(stack.capacity, 0);
    EXPECT_EQ(stack.top, -1);
  }
}

TEST(IntervalStack, NoRoomOrNoMemory) {
  IntervalStack stack;
  EXPECT_EQ(intervalStackInit(stack, 0), 0);
  EXPECT_EQ(intervalStackPush(stack, {0, 2}), -1);
  {
    test::FailingAllocations fail;
    EXPECT_EQ(intervalStackInit(stack, 100), -2);
  }
  EXPECT_EQ(stack.capacity, 0);
  EXPECT_EQ(intervalStackEmpty(stack), 1);
}

// Steps that grow by 30 % at every sample put the middle parameter two samples before the interval's
// end, so each split leaves a piece of three samples waiting on the right while the left one goes on: a
// winding corridor of 260 samples has more than 100 intervals waiting at once.
TEST(CorridorBisectionFit, MoreThan100WaitingIntervalsOverflowTheStack) {
  test::MessageCapture messages;
  const int n = 260;
  Corridor c;
  double x = 0.0, step = 1.0;
  for (int i = 0; i < n; ++i) {
    c.t.push_back(x);
    x += step;
    step *= 1.3;
    const double mid = 5.0 * std::sin(0.7 * i);
    const double half = i == 0 ? 0.009 : 0.01;  // the narrowest first: the whole range is one interval
    c.lower.push_back(mid - half);
    c.upper.push_back(mid + half);
  }
  Vec v(c.t.size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = (c.lower[i] + c.upper[i]) / 2.0;
  EXPECT_EQ(corridorBisectionFit(c.t.data(), c.lower.data(), c.upper.data(), v.data(), n, 0), -1);
  EXPECT_TRUE(messages.has("9999,* error: Iv stack overflow"));
}

}  // namespace
}  // namespace kx
