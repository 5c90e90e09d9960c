#include "orient/angle_corridor_fit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/path_list.h"
#include "orient/corridor.h"
#include "orient/orient_state.h"
#include "tests/alloc_failure.h"
#include "tests/cycle/scratch_files.h"
#include "tests/orient/angle_rule_checks.h"

namespace kx {
namespace {

using testing::AngleRule;
using testing::AngleRuleScope;

constexpr double kPiHere = 3.141592653589793;
constexpr double kDeg = 180.0 / kPiHere;

// One window of a section: B window and value, C window and value.
struct Win {
  double bLo, b, bHi, cLo, c, cHi;
};

// A section along x (point i at x = i * dx, parameter i) with the axes of its windows' angles, and its
// angle list holding the windows.
struct Fixture {
  PathListPtr section;
  AngleListPtr list;
  explicit Fixture(const std::vector<Win>& w, double dx = 1.0, int spare = 8) {
    section.reset(pathListAlloc(static_cast<int>(w.size()) + spare, true));
    for (std::size_t i = 0; i < w.size(); ++i) {
      const double p[3] = {dx * static_cast<double>(i), 0.0, 0.0};
      double a[3];
      axisFromAnglesCB(a, w[i].c, w[i].b);
      pathListAppend(section.get(), static_cast<double>(i), p, PointAttr{}, a, 0);
    }
    list.reset(axisAngleListCreate(section.get(), 0.0, 1.0));
    for (std::size_t i = 0; i < w.size(); ++i) {
      AxisAngleEntry& e = list->entries[i];
      e.bLower = w[i].bLo;
      e.b = w[i].b;
      e.bUpper = w[i].bHi;
      e.cLower = w[i].cLo;
      e.c = w[i].c;
      e.cUpper = w[i].cHi;
      e.windowState = 1;
    }
  }
  // Every axis is the one of its entry's angles.
  void expectAxesFromEntries() const {
    ASSERT_EQ(list->count, section->count);
    for (int i = 0; i < list->count; ++i) {
      double a[3];
      axisFromAnglesCB(a, list->entries[i].c, list->entries[i].b);
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(section->axis(i)[j], a[j], 1e-14) << i;
    }
  }
};

// What the free-form fitter of the slot was handed, and what it does.
struct FreeFormProbe {
  int calls = 0;
  int mode = -1;
  double ys = 0.0, ye = 0.0;
  bool hasSvec = false, hasEvec = true;
  double svec[2] = {0.0, 0.0};
  double eps = 0.0, mindist = 0.0;
  std::vector<double> lower, upper;
  std::int16_t answer = 1;
  double insertAt = -1.0;  // degrees inserted at this parameter when not negative
  double insertValue = 0.0;

  static FreeFormProbe& get() {
    static FreeFormProbe p;
    return p;
  }
  static std::int16_t fit(FreeLineCorridor* c, std::uint16_t mode, double ys, const double* svec, double ye,
                          const double* evec, double eps, double mindist) {
    FreeFormProbe& p = get();
    ++p.calls;
    p.mode = mode;
    p.ys = ys;
    p.ye = ye;
    p.hasSvec = svec != nullptr;
    if (svec) {
      p.svec[0] = svec[0];
      p.svec[1] = svec[1];
    }
    p.hasEvec = evec != nullptr;
    p.eps = eps;
    p.mindist = mindist;
    p.lower.assign(c->lower.get(), c->lower.get() + c->count);
    p.upper.assign(c->upper.get(), c->upper.get() + c->count);
    // The middle of every window.
    for (int i = 0; i < c->count; ++i) c->value[i] = (c->lower[i] + c->upper[i]) / 2.0;
    if (p.insertAt >= 0.0) freeLineCorridorInsert(c, p.insertAt, p.insertValue);
    return p.answer;
  }
};

// The free-form switch on, in a scratch folder of its own (the fits dump their calls into the current one).
struct FreeFormScope {
  testing::ScratchDir dir;
  testing::WorkingDirectory inside{dir.path};
  AngleRule rule;
  AngleRuleScope checks{rule};
  explicit FreeFormScope(bool withFitter) {
    FreeFormProbe::get() = FreeFormProbe{};
    setFreeFormFit(1);
    setFreeFormFitter(withFitter ? &FreeFormProbe::fit : nullptr);
  }
  bool has(const char* name) const { return std::filesystem::exists(dir.path / name); }
};

TEST(AngleCorridorFitB, EndConstraintNarrowsTheLastWindow) {
  for (int end : {1, 0}) {
    SCOPED_TRACE(end);
    FreeFormScope scope(true);
    Fixture f({{0.0, 0.1, 0.6, 0.0, 0.5, 0.0}, {0.1, 0.2, 0.6, 0.0, 0.5, 0.0}, {0.2, 0.3, 0.5, 0.0, 0.5, 0.0}});
    FitConstraints fit;
    fit.endB = end;
    fit.startActive = 1;
    fit.startDirection[0] = 0.6;
    fit.startDirection[1] = 0.8;
    ASSERT_EQ(angleCorridorFitB(f.list.get(), f.section.get(), fit), 1);
    EXPECT_EQ(fit.endB, 0) << "cleared by the fit";
    const FreeFormProbe& p = FreeFormProbe::get();
    ASSERT_EQ(p.calls, 1);
    ASSERT_EQ(p.lower.size(), 3u);
    // [0.2, 0.5] about 0.3 with the constraint: [0.2, 0.4], about [11.46, 22.92] degrees.
    EXPECT_NEAR(p.lower[2], 11.4592, 1e-4);
    EXPECT_NEAR(p.upper[2], end ? 22.9183 : 28.6479, 1e-4);
    EXPECT_NEAR(p.ys, 0.1 * kDeg, 1e-9);
    EXPECT_NEAR(p.ye, (end ? 0.3 : 0.35) * kDeg, 1e-9) << "the end value: the middle of the last window";
    EXPECT_EQ(p.mode, 1) << "the start constraint's flag is the mode";
    EXPECT_TRUE(p.hasSvec);
    EXPECT_EQ(p.svec[1], 0.8);
    EXPECT_FALSE(p.hasEvec);
    EXPECT_EQ(p.eps, 0.05);
    EXPECT_EQ(p.mindist, 100.0);
    EXPECT_TRUE(scope.has("zltop.txt"));
    EXPECT_TRUE(scope.has("zltop.bnd"));
    EXPECT_FALSE(scope.has("zltop1.txt"));
    // The fitter's values (window middles) come back in radians, and the axes with them.
    EXPECT_NEAR(f.list->entries[0].b, 0.3, 1e-12);
    EXPECT_NEAR(f.list->entries[2].b, end ? 0.3 : 0.35, 1e-12);
    f.expectAxesFromEntries();
  }
}

TEST(AngleCorridorFit, FreeFormSlot) {
  const std::vector<Win> w = {{0.0, 0.1, 0.6, -0.2, 0.0, 0.2}, {0.1, 0.2, 0.6, -0.2, 0.1, 0.3}};
  // On and empty: the slot answers 0, the fit fails, its dump is numbered.
  {
    FreeFormScope scope(false);
    Fixture f(w);
    FitConstraints fit;
    EXPECT_EQ(angleCorridorFitB(f.list.get(), f.section.get(), fit), -1);
    EXPECT_EQ(orientState().angleFit.freeFormFailures, 1);
    EXPECT_TRUE(scope.has("zltop.txt"));
    EXPECT_TRUE(scope.has("zltop1.txt"));
    EXPECT_EQ(angleCorridorFitCCore(f.list.get(), f.section.get(), fit), -1);
    EXPECT_TRUE(scope.has("zltop2.bnd"));
  }
  // The C fit dumps only after a failure; the mode is the start flag also when it is 0, and a start
  // direction of (0, 0) is none.
  {
    FreeFormScope scope(true);
    Fixture f(w);
    FitConstraints fit;
    fit.startDirection[0] = 0.0;
    ASSERT_EQ(angleCorridorFitCCore(f.list.get(), f.section.get(), fit), 1);
    const FreeFormProbe& p = FreeFormProbe::get();
    EXPECT_EQ(p.mode, 0);
    EXPECT_FALSE(p.hasSvec);
    EXPECT_NEAR(p.ys, 0.0, 1e-12);
    EXPECT_FALSE(scope.has("zltop.txt"));
    EXPECT_NEAR(f.list->entries[1].c, 0.05, 1e-12);
    f.expectAxesFromEntries();
  }
  // A sample the fitter adds goes into the section and the list at its place.
  {
    FreeFormScope scope(true);
    FreeFormProbe::get().insertAt = 0.5;
    FreeFormProbe::get().insertValue = 0.25 * kDeg;
    Fixture f(w);
    FitConstraints fit;
    ASSERT_EQ(angleCorridorFitB(f.list.get(), f.section.get(), fit), 1);
    ASSERT_EQ(f.section->count, 3);
    ASSERT_EQ(f.list->count, 3);
    EXPECT_EQ(f.section->params[1], 0.5);
    EXPECT_EQ(f.list->entries[1].param, 0.5);
    EXPECT_NEAR(f.section->point(1)[0], 0.5, 1e-12);
    EXPECT_NEAR(f.list->entries[1].b, 0.25, 1e-12);
    EXPECT_NEAR(f.list->entries[2].b, 0.35, 1e-12);
    f.expectAxesFromEntries();
  }
}

TEST(AngleCorridorFit, CoincidingNeighboursFailUnchanged) {
  struct Case {
    const char* name;
    double dx, dt;
  } cases[] = {{"parameters 0.5e-5 apart", 1.0, 0.5e-5}, {"points 0.5e-5 apart", 0.5e-5, 1.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AngleRule rule;
    AngleRuleScope scope(rule);
    Fixture f({{0.0, 0.1, 0.6, -0.2, 0.0, 0.2}, {0.0, 0.2, 0.6, -0.2, 0.1, 0.3}, {0.0, 0.3, 0.6, -0.2, 0.0, 0.2}}, 1.0);
    f.section->params[2] = f.section->params[1] + k.dt;
    f.list->entries[2].param = f.section->params[2];
    f.section->point(2)[0] = f.section->point(1)[0] + k.dx;
    FitConstraints fit;
    fit.endB = fit.endC = 1;
    const std::vector<AxisAngleEntry> before(f.list->entries.get(), f.list->entries.get() + 3);
    EXPECT_EQ(angleCorridorFitB(f.list.get(), f.section.get(), fit), -1);
    EXPECT_EQ(angleCorridorFitCCore(f.list.get(), f.section.get(), fit), -1);
    EXPECT_EQ(angleCorridorFitC(f.list.get(), f.section.get(), fit, 0.0, 0.035), -1);
    EXPECT_EQ(fit.endB, 1);
    EXPECT_EQ(fit.endC, 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(f.list->entries[i].b, before[i].b);
      EXPECT_EQ(f.list->entries[i].c, before[i].c);
    }
  }
}

// Seeded random windows 0.2 to 1 wide: the classic fitter's B course lies in every window, and every axis
// is rebuilt from its entry.
TEST(AngleCorridorFitB, ClassicFitStaysInTheWindows) {
  AngleRule rule;
  AngleRuleScope scope(rule);
  const unsigned seed = 851;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    std::vector<Win> w;
    double mid = 0.6;
    for (int i = 0; i < 60; ++i) {
      mid = std::fmin(1.0, std::fmax(0.6, mid + 0.1 * (u(rng) - 0.5)));
      const double width = 0.2 + 0.8 * u(rng);
      w.push_back({mid - width / 2.0, mid, mid + width / 2.0, 0.0, 2.0 * u(rng) - 1.0, 0.0});
    }
    Fixture f(w);
    FitConstraints fit;
    ASSERT_EQ(angleCorridorFitB(f.list.get(), f.section.get(), fit), 1);
    for (int i = 0; i < f.list->count; ++i) {
      EXPECT_GE(f.list->entries[i].b, w[i].bLo - 1e-9) << i;
      EXPECT_LE(f.list->entries[i].b, w[i].bHi + 1e-9) << i;
      EXPECT_EQ(f.list->entries[i].c, w[i].c);
    }
    f.expectAxesFromEntries();
  }
}

TEST(AngleCorridorFitC, WindowsOfATurn) {
  AngleRule rule;
  AngleRuleScope scope(rule);
  // Wider than a turn: -1 before anything changes.
  Fixture wide({{0.0, 0.4, 0.6, -0.2, 0.0, 0.2}, {0.0, 0.4, 0.6, -3.2, 0.0, 3.2}});
  FitConstraints fit;
  EXPECT_EQ(angleCorridorFitCCore(wide.list.get(), wide.section.get(), fit), -1);
  EXPECT_EQ(wide.list->entries[0].c, 0.0);
  // Windows of exactly half a turn either way about C values many turns out (as the clamp leaves them)
  // are no wider than a turn.
  std::vector<Win> w;
  for (int i = 0; i < 30; ++i) {
    const double c = 0.3 * i + 7.0 * 2.0 * kPiHere;
    w.push_back({0.0, 0.4, 0.6, c - kPiHere, c, c + kPiHere});
  }
  Fixture turn(w);
  EXPECT_EQ(angleCorridorFitCCore(turn.list.get(), turn.section.get(), fit), 1);
}

// C values that run through the half turn, stored as atan2 gives them: the fitted course stays within
// each window and turns by less than a half turn from entry to entry.
TEST(AngleCorridorFitC, UnwrappedAcrossTheHalfTurn) {
  AngleRule rule;
  AngleRuleScope scope(rule);
  std::vector<Win> w;
  for (int i = 0; i < 40; ++i) {
    const double c = std::remainder(2.6 + 0.03 * i, 2.0 * kPiHere);
    w.push_back({0.0, 0.4, 0.6, c - 0.2, c, c + 0.2});
  }
  Fixture f(w, 1.0, 8);
  FitConstraints fit;
  ASSERT_EQ(angleCorridorFitCCore(f.list.get(), f.section.get(), fit), 1);
  for (int i = 0; i < f.list->count; ++i) {
    const AxisAngleEntry& e = f.list->entries[i];
    EXPECT_EQ(angleInCWindow(e, e.c), 1) << i;
    if (i > 0) {
      EXPECT_LT(std::fabs(e.c - f.list->entries[i - 1].c), 0.5) << i;
    }
  }
  f.expectAxesFromEntries();
}

TEST(AngleCorridorFitC, SlopeCheckTestsSteepMidpoints) {
  struct Case {
    const char* name;
    double c1;
    bool midpointCollides;
    int result;
  } cases[] = {
      {"steep, midpoint collides", 0.5, true, -2},
      {"steep, midpoint free", 0.5, false, 1},
      {"gentle, midpoint not tested", 0.03, true, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AngleRule rule;
    const bool collides = k.midpointCollides;
    rule.code = [collides](const double* p, double, double) {
      return collides && std::fabs(p[0] - 0.5) < 1e-12 ? -10 : 1;
    };
    AngleRuleScope scope(rule);
    Fixture f({{0.0, 0.4, 0.6, -0.01, 0.0, 0.01}, {0.0, 0.4, 0.6, k.c1 - 0.01, k.c1, k.c1 + 0.01}});
    FitConstraints fit;
    EXPECT_EQ(angleCorridorFitCCore(f.list.get(), f.section.get(), fit), k.result);
    EXPECT_EQ(rule.bs(0).size(), k.c1 > 0.0651 ? 1u : 0u);
  }
}

// Refuses only allocations of one size while alive.
struct RefusedSize {
  explicit RefusedSize(std::size_t bytes) {
    size() = bytes;
    setAllocationHook([](std::size_t b) { return b != size(); });
  }
  ~RefusedSize() { setAllocationHook(nullptr); }
  static std::size_t& size() {
    static std::size_t s = 0;
    return s;
  }
};

TEST(AngleCorridorFitC, DensifiesBetweenDistantAxes) {
  // Axes 0.1 apart (B 0.4 and 0.5 at one C), step 0.035: 0.1 / 0.035 = 2.86, three segments.
  const std::vector<Win> w = {{0.0, 0.4, 0.6, 0.2, 0.3, 0.4}, {0.0, 0.5, 0.6, 0.2, 0.3, 0.4}};
  {
    AngleRule rule;
    AngleRuleScope scope(rule);
    Fixture f(w);
    FitConstraints fit;
    EXPECT_EQ(angleCorridorFitC(f.list.get(), f.section.get(), fit, 0.0, 0.035), 0) << "the tilt found them free";
    ASSERT_EQ(f.section->count, 4);
    ASSERT_EQ(f.list->count, 4);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(f.section->params[i], i / 3.0, 1e-12);
      EXPECT_NEAR(f.list->entries[i].param, i / 3.0, 1e-12);
      EXPECT_NEAR(f.list->entries[i].b, 0.4 + 0.1 * i / 3.0, 1e-12);
      EXPECT_NEAR(f.section->point(i)[0], i / 3.0, 1e-12);
      EXPECT_EQ(angleInCWindow(f.list->entries[i], f.list->entries[i].c), 1);
    }
    EXPECT_EQ(rule.bs(2).size(), 2u) << "each inserted point went through the tilt avoidance";
    f.expectAxesFromEntries();
  }
  // Points of another kind are left alone.
  {
    AngleRule rule;
    AngleRuleScope scope(rule);
    Fixture f(w);
    f.section->attrs[1].kind = kKindProtected;
    FitConstraints fit;
    EXPECT_EQ(angleCorridorFitC(f.list.get(), f.section.get(), fit, 0.0, 0.035), 1);
    EXPECT_EQ(f.section->count, 2);
  }
  // An inserted point that no tilt frees: -1.
  {
    AngleRule rule;
    rule.code = [](const double* p, double, double) { return p[0] > 0.1 && p[0] < 0.9 ? -2 : 1; };
    AngleRuleScope scope(rule);
    Fixture f(w);
    FitConstraints fit;
    EXPECT_EQ(angleCorridorFitC(f.list.get(), f.section.get(), fit, 0.0, 0.035), -1);
    EXPECT_EQ(f.section->count, f.list->count);
  }
  // The list cannot grow: -1 with section and list still in step (regression).
  {
    AngleRule rule;
    AngleRuleScope scope(rule);
    Fixture f(w);
    f.list->capacity = 2;
    FitConstraints fit;
    {
      RefusedSize refused(3 * sizeof(AxisAngleEntry));
      EXPECT_EQ(angleCorridorFitC(f.list.get(), f.section.get(), fit, 0.0, 0.035), -1);
    }
    EXPECT_EQ(f.section->count, 2);
    EXPECT_EQ(f.list->count, 2);
  }
}

// A corridor in radians over the fixture's parameters with one added sample at t.
CorridorPtr corridorWithSample(const Fixture& f, double t, double value) {
  CorridorPtr c(freeLineCorridorCreate(f.list->count));
  for (int i = 0; i < f.list->count; ++i) {
    c->param[i] = f.list->entries[i].param;
    c->value[i] = 0.55;
  }
  freeLineCorridorInsert(c.get(), t, value);
  return c;
}

TEST(AngleCorridorWriteBack, AddedSamplesStayInStep) {
  const std::vector<Win> w = {
      {0.0, 0.1, 0.6, 0.0, 0.2, 0.0}, {0.0, 0.2, 0.6, 0.0, 0.2, 0.0}, {0.0, 0.3, 0.6, 0.0, 0.2, 0.0}};
  // In step: the sample between points 0 and 1 lands at index 1 of both.
  {
    Fixture f(w);
    CorridorPtr c = corridorWithSample(f, 0.5, 0.45);
    ASSERT_EQ(angleCorridorWriteBack(f.list.get(), f.section.get(), *c, FitAngle::b), 1);
    ASSERT_EQ(f.list->count, 4);
    ASSERT_EQ(f.section->count, 4);
    EXPECT_EQ(f.section->params[1], 0.5);
    EXPECT_EQ(f.list->entries[1].b, 0.45);
    EXPECT_EQ(f.list->entries[3].b, 0.55);
    f.expectAxesFromEntries();
  }
  struct Case {
    const char* name;
    double t;
    bool refuseGrowth;
  } cases[] = {
      {"sample at an existing parameter", 1.0, false},
      {"sample within 1e-5 of one", 1.0 + 4e-6, false},
      {"sample past the section's end", 2.5, false},
      {"the list cannot grow", 0.5, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f(w);
    if (k.refuseGrowth) f.list->capacity = f.list->count;
    CorridorPtr c = corridorWithSample(f, k.t, 0.45);
    {
      std::unique_ptr<test::FailingAllocations> failing;
      if (k.refuseGrowth) failing = std::make_unique<test::FailingAllocations>();
      EXPECT_EQ(angleCorridorWriteBack(f.list.get(), f.section.get(), *c, FitAngle::b), -1);
    }
    EXPECT_EQ(f.list->count, 3);
    EXPECT_EQ(f.section->count, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(f.list->entries[i].b, w[i].b) << "nothing written back";
      EXPECT_EQ(f.section->params[i], i);
    }
  }
  // Counts that do not match the corridor.
  Fixture f(w);
  CorridorPtr c(freeLineCorridorCreate(2));
  EXPECT_EQ(angleCorridorWriteBack(f.list.get(), f.section.get(), *c, FitAngle::c), -1);
}

}  // namespace
}  // namespace kx
