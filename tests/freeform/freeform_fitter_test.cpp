#include "freeform/freeform_fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "freeform/freeform_debug.h"
#include "geom/path_list.h"
#include "orient/angle_corridor_fit.h"
#include "orient/angle_list.h"
#include "orient/axis_angles.h"
#include "orient/corridor_fit.h"
#include "orient/corridor_fit_state.h"
#include "orient/orient_state.h"
#include "tests/alloc_failure.h"
#include "tests/cycle/scratch_files.h"
#include "tests/orient/angle_rule_checks.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
constexpr double kPi = 3.141592653589793;

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

// A corridor over parameters t with limits lower .. upper and values `fill`.
struct Band {
  Vec t, lower, upper;
  double fill = 0.0;
  std::int32_t n() const { return static_cast<std::int32_t>(t.size()); }
  CorridorPtr make() const {
    CorridorPtr c(freeLineCorridorCreate(n()));
    for (std::int32_t i = 0; i < n(); ++i) {
      c->param[i] = t[at(i)];
      c->lower[i] = lower[at(i)];
      c->upper[i] = upper[at(i)];
      c->value[i] = fill;
    }
    return c;
  }
};

// What a corridor holds, for comparing before and after.
struct Snapshot {
  std::int32_t count;
  Vec t, lower, upper, value;
  std::vector<std::int32_t> flag;
  double eps;
  explicit Snapshot(const FreeLineCorridor& c)
      : count(c.count),
        t(c.param.get(), c.param.get() + c.count),
        lower(c.lower.get(), c.lower.get() + c.count),
        upper(c.upper.get(), c.upper.get() + c.count),
        value(c.value.get(), c.value.get() + c.count),
        flag(c.flag.get(), c.flag.get() + c.count),
        eps(c.eps) {}
};

// A failed fit leaves the samples and limits, and of the values all but the two ends.
void expectOnlyEndsWritten(const FreeLineCorridor& c, const Snapshot& before, double ys, double ye) {
  ASSERT_EQ(c.count, before.count);
  EXPECT_EQ(c.inserted, 0);
  EXPECT_EQ(c.eps, before.eps);
  for (std::int32_t i = 0; i < c.count; ++i) {
    EXPECT_EQ(c.param[i], before.t[at(i)]) << i;
    EXPECT_EQ(c.lower[i], before.lower[at(i)]) << i;
    EXPECT_EQ(c.upper[i], before.upper[at(i)]) << i;
    EXPECT_EQ(c.flag[i], before.flag[at(i)]) << i;
    if (i > 0 && i < c.count - 1) {
      EXPECT_EQ(c.value[i], before.value[at(i)]) << i;
    }
  }
  EXPECT_EQ(c.value[0], ys);
  EXPECT_NEAR(c.value[c.count - 1], ye, 1e-6);
}

Band straight(std::int32_t n, double step, double low, double width) {
  Band b;
  for (std::int32_t i = 0; i < n; ++i) {
    b.t.push_back(i * step);
    b.lower.push_back(low);
    b.upper.push_back(low + width);
  }
  b.fill = low + width / 2.0;
  return b;
}

// --- the spline, evaluated on its own: Cox-de Boor basis, rational ---------------------------------------
double basis(const double* knots, std::int32_t i, std::int32_t p, double u, std::int32_t count) {
  if (p == 0) {
    const double a = knots[at(i)], b = knots[at(i + 1)];
    // The last non-empty span is closed at the end of the domain.
    if (u == knots[at(count)] && a < b && b == knots[at(count)]) return 1.0;
    return a <= u && u < b ? 1.0 : 0.0;
  }
  double v = 0.0;
  const double d1 = knots[at(i + p)] - knots[at(i)];
  const double d2 = knots[at(i + p + 1)] - knots[at(i + 1)];
  if (d1 > 0.0) v += (u - knots[at(i)]) / d1 * basis(knots, i, p - 1, u, count);
  if (d2 > 0.0) v += (knots[at(i + p + 1)] - u) / d2 * basis(knots, i + 1, p - 1, u, count);
  return v;
}

void splinePoint(const FreeSplineRecord& s, double u, double& x, double& y) {
  double sx = 0.0, sy = 0.0, sw = 0.0;
  for (std::int32_t i = 0; i < s.count; ++i) {
    const double w = s.rational && s.weights ? s.weights[at(i)] : 1.0;
    const double b = basis(s.knots.get(), i, s.order - 1, u, s.count) * w;
    sx += b * s.points[3 * at(i)];
    sy += b * s.points[3 * at(i) + 1];
    sw += b;
  }
  x = sx / sw;
  y = sy / sw;
}

// The spline's value at x (its x rises along the curve), by bisection on the knot parameter.
double splineValueAt(const FreeSplineRecord& s, double x) {
  double lo = s.knots[at(s.order - 1)], hi = s.knots[at(s.count)];
  double px = 0.0, py = 0.0;
  for (int k = 0; k < 60; ++k) {
    const double mid = 0.5 * (lo + hi);
    splinePoint(s, mid, px, py);
    (px < x ? lo : hi) = mid;
  }
  splinePoint(s, 0.5 * (lo + hi), px, py);
  return py;
}

// The facts every successful fit shows.
void expectFitFacts(const FreeLineCorridor& c, const Snapshot& before, const FreeFormFitProbe& probe, double ys,
                    double ye, const double* svec) {
  // Samples are added only where the spline bends between the given ones.
  EXPECT_GE(c.count, before.count);
  EXPECT_EQ(c.eps, before.eps);
  EXPECT_EQ(c.value[0], ys);
  EXPECT_NEAR(c.value[c.count - 1], ye, 1e-6);
  std::int32_t inserted = 0;
  std::int32_t given = 0;
  for (std::int32_t i = 0; i < c.count; ++i) {
    if (i > 0 && i < c.count - 1) {
      EXPECT_GT(c.value[i], c.lower[i]) << i;
      EXPECT_LT(c.value[i], c.upper[i]) << i;
    }
    if (c.flag[i] == 1) {
      ++inserted;
      ASSERT_GT(probe.spline.count, 0);
      EXPECT_NEAR(splineValueAt(probe.spline, c.param[i]), c.value[i], 1e-6) << "inserted sample " << i;
    } else {
      // The caller's samples keep their parameters and limits.
      ASSERT_LT(given, before.count);
      const std::size_t k = at(given);
      EXPECT_EQ(c.param[i], before.t[k]);
      EXPECT_EQ(c.lower[i], before.lower[k]);
      EXPECT_EQ(c.upper[i], before.upper[k]);
      ++given;
    }
  }
  EXPECT_EQ(given, before.count);
  EXPECT_EQ(c.inserted, inserted);
  if (svec) {
    const double a = std::atan2(c.value[1] - c.value[0], c.param[1] - c.param[0]);
    EXPECT_NEAR(a, std::atan2(svec[1], svec[0]), 3.0 * kPi / 180.0) << "the first leg follows the start direction";
  }
}

TEST(FreeLineFillet2, EntryDispatch) {
  const Band band = straight(6, 1.0, 0.0, 2.0);
  {
    SCOPED_TRACE("one sample");
    Band one = straight(1, 1.0, 0.0, 2.0);
    CorridorPtr c = one.make();
    const Snapshot before(*c);
    EXPECT_EQ(FreeLineFillet2(c.get(), 1, 0.5, nullptr, 0.5, nullptr, 0.05, 100.0), 0);
    EXPECT_EQ(c->value[0], before.value[0]);
    EXPECT_EQ(FreeLineFillet2(nullptr, 1, 0.5, nullptr, 0.5, nullptr, 0.05, 100.0), 0);
  }
  {
    SCOPED_TRACE("mode 0 is the classic fitter");
    Band wavy = straight(12, 1.0, 0.0, 3.0);
    for (std::int32_t i = 0; i < wavy.n(); ++i) wavy.lower[at(i)] = 2.0 * std::sin(0.5 * i);
    for (std::int32_t i = 0; i < wavy.n(); ++i) wavy.upper[at(i)] = wavy.lower[at(i)] + 3.0;
    CorridorPtr c = wavy.make();
    Vec value(at(wavy.n()), wavy.fill);
    const std::int16_t classic =
        freeLineFitCorridor(wavy.t.data(), wavy.lower.data(), wavy.upper.data(), value.data(), wavy.n());
    EXPECT_EQ(FreeLineFillet2(c.get(), 0, 9.0, nullptr, 9.0, nullptr, 0.05, 100.0), classic);
    for (std::int32_t i = 0; i < wavy.n(); ++i) EXPECT_EQ(c->value[i], value[at(i)]) << i;
  }
  {
    SCOPED_TRACE("crossing limits: -3 in every mode but 0, the values untouched");
    Band crossed = band;
    crossed.lower[3] = 2.5;
    for (std::uint16_t mode : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{7}}) {
      CorridorPtr c = crossed.make();
      EXPECT_EQ(FreeLineFillet2(c.get(), mode, 0.5, nullptr, 0.5, nullptr, 0.05, 100.0), -3) << mode;
      for (std::int32_t i = 0; i < c->count; ++i) EXPECT_EQ(c->value[i], crossed.fill) << i;
    }
  }
  {
    SCOPED_TRACE("other modes answer 0 and write nothing");
    CorridorPtr c = band.make();
    EXPECT_EQ(FreeLineFillet2(c.get(), 2, 0.5, nullptr, 0.5, nullptr, 0.05, 100.0), 0);
    for (std::int32_t i = 0; i < c->count; ++i) EXPECT_EQ(c->value[i], band.fill) << i;
  }
  {
    SCOPED_TRACE("two samples: the inclusive end checks decide, the ends written either way");
    struct Case {
      double ys, ye;
      std::int16_t result;
    };
    Band two = straight(2, 1.0, 0.0, 2.0);
    two.upper[1] = 0.0;  // touching limits pass the width check
    for (const Case& k : {Case{0.0, 0.0, 510}, Case{2.0, 0.0, 510}, Case{2.0001, 0.0, 0}, Case{1.0, 0.1, 0}}) {
      CorridorPtr c = two.make();
      EXPECT_EQ(FreeLineFillet2(c.get(), 1, k.ys, nullptr, k.ye, nullptr, 0.05, 100.0), k.result) << k.ys;
      EXPECT_EQ(c->value[0], k.ys);
      EXPECT_EQ(c->value[1], k.ye);
      EXPECT_EQ(c->count, 2);
    }
  }
  {
    SCOPED_TRACE("a start direction (0, 0) fails with the ends written");
    CorridorPtr c = band.make();
    const Snapshot before(*c);
    const double zero[2] = {0.0, 0.0};
    EXPECT_EQ(FreeLineFillet2(c.get(), 1, 0.5, zero, 1.5, nullptr, 0.05, 100.0), 0);
    expectOnlyEndsWritten(*c, before, 0.5, 1.5);
  }
}

// Corridors the fitter should handle: a wide straight one, an S-bend, a pinch and ends that curve away,
// widths 0.5 to 30.
struct Shape {
  std::string name;
  Band band;
  double ys, ye;
  Vec svec;  // empty: none
};

std::vector<Shape> shapes(unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::vector<Shape> out;
  {
    Band b = straight(60, 1.0, 0.0, 30.0);
    out.push_back({"wide straight", b, 15.0, 15.0, {1.0, 0.0}});
  }
  for (double width : {0.5, 2.0, 8.0, 30.0}) {
    const std::int32_t n = 40 + static_cast<std::int32_t>(40 * u01(gen));
    const double amp = 5.0 + 20.0 * u01(gen);
    Band s;
    double x = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
      const double mid = amp * std::tanh((x - 0.5 * n) / (0.1 * n));
      s.t.push_back(x);
      s.lower.push_back(mid - width / 2.0);
      s.upper.push_back(mid + width / 2.0);
      x += 0.5 + u01(gen);
    }
    const double ys = s.lower.front() + 0.5 * width, ye = s.lower.back() + 0.5 * width;
    s.fill = ys;
    out.push_back({"S-bend " + std::to_string(width), s, ys, ye, {1.0, 0.0}});
    Band p = straight(n, 1.0, 0.0, width * 4.0);
    for (std::int32_t i = 0; i < n; ++i) {
      const double squeeze = 1.5 * width * std::exp(-std::pow((i - 0.5 * n) / (0.1 * n), 2.0));
      p.lower[at(i)] += squeeze;
      p.upper[at(i)] -= squeeze;
    }
    out.push_back({"pinch " + std::to_string(width), p, 2.0 * width, 2.0 * width, {1.0, 0.1}});
    // Ends that curve away: the band rises steeply over its first and last few samples.
    Band e;
    double t = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
      const double d = std::min(i, n - 1 - i);
      const double mid = 3.0 * width * std::exp(-d / 4.0);
      e.t.push_back(t);
      e.lower.push_back(mid - width / 2.0);
      e.upper.push_back(mid + width / 2.0);
      t += 0.5 + u01(gen);
    }
    e.fill = e.lower.front() + 0.5 * width;
    out.push_back({"curved ends " + std::to_string(width), e, e.fill, e.lower.back() + 0.5 * width, {}});
  }
  return out;
}

TEST(FreeLineFillet2, SyntheticCorridors) {
  for (unsigned seed : {1u, 2u, 3u}) {
    for (const Shape& s : shapes(seed)) {
      SCOPED_TRACE(s.name + ", seed " + std::to_string(seed));
      CorridorPtr c = s.band.make();
      const Snapshot before(*c);
      FreeFormFitProbe probe;
      Vec svec = s.svec;
      const double* sv = svec.empty() ? nullptr : svec.data();
      const std::int16_t r = freeLineFillet2Run(c.get(), 1, s.ys, sv, s.ye, nullptr, 0.05, 100.0, &probe);
      ASSERT_EQ(r, 510) << "passes " << probe.passes;
      double unit[2] = {0.0, 0.0};
      if (sv) {
        const double l = std::hypot(sv[0], sv[1]);
        unit[0] = sv[0] / l;
        unit[1] = sv[1] / l;
      }
      expectFitFacts(*c, before, probe, s.ys, s.ye, sv ? unit : nullptr);
      EXPECT_GE(probe.passes, 1);
      EXPECT_LE(probe.passes, 8);
      // Between two samples the spline stays inside the corridor and near the chord the samples make.
      for (std::int32_t i = 0; i + 1 < c->count; ++i) {
        EXPECT_LT(c->param[i], c->param[i + 1]) << i;
        for (const double w : {0.25, 0.5, 0.75}) {
          const double x = (1.0 - w) * c->param[i] + w * c->param[i + 1];
          const double v = splineValueAt(probe.spline, x);
          EXPECT_GT(v, (1.0 - w) * c->lower[i] + w * c->lower[i + 1] - 1e-6) << "between samples " << i;
          EXPECT_LT(v, (1.0 - w) * c->upper[i] + w * c->upper[i + 1] + 1e-6) << "between samples " << i;
          // Measured across the chord: the polyline's tolerance is a distance, not a difference of values.
          const double slope = (c->value[i + 1] - c->value[i]) / (c->param[i + 1] - c->param[i]);
          const double off = v - ((1.0 - w) * c->value[i] + w * c->value[i + 1]);
          EXPECT_LT(std::fabs(off) / std::hypot(1.0, slope), 2.0 * 0.05) << "between samples " << i;
        }
      }
    }
  }
}

// Every pass failing: exactly eight passes, then 0 with no new sample and only the ends written. A stage
// that fails (a start value outside its limits) likewise.
TEST(FreeLineFillet2, FailedFitsLeaveTheCorridor) {
  const Band b = straight(60, 1.0, 0.0, 30.0);
  const double svec[2] = {1.0, 0.0};
  {
    CorridorPtr c = b.make();
    const Snapshot before(*c);
    FreeFormFitProbe probe;
    probe.failPassChecks = true;
    EXPECT_EQ(freeLineFillet2Run(c.get(), 1, 15.0, svec, 15.0, nullptr, 0.05, 100.0, &probe), 0);
    EXPECT_EQ(probe.passes, 8);
    expectOnlyEndsWritten(*c, before, 15.0, 15.0);
  }
  {
    CorridorPtr c = b.make();
    const Snapshot before(*c);
    FreeFormFitProbe probe;
    EXPECT_EQ(freeLineFillet2Run(c.get(), 1, 31.0, svec, 15.0, nullptr, 0.05, 100.0, &probe), 0);
    EXPECT_EQ(probe.passes, 0);
    expectOnlyEndsWritten(*c, before, 31.0, 15.0);
  }
}

// A linearisation that fails (here: a chord tolerance below the linearisation's floor) fails its pass;
// after the eighth the fit fails.
TEST(FreeLineFillet2, FailedLinearisationFailsThePass) {
  const Band b = straight(60, 1.0, 0.0, 30.0);
  const double svec[2] = {1.0, 0.0};
  CorridorPtr c = b.make();
  const Snapshot before(*c);
  FreeFormFitProbe probe;
  EXPECT_EQ(freeLineFillet2Run(c.get(), 1, 15.0, svec, 15.0, nullptr, 1e-7, 100.0, &probe), 0);
  EXPECT_EQ(probe.passes, 8);
  expectOnlyEndsWritten(*c, before, 15.0, 15.0);
}

// The spline's evaluation at its end may round a little short of the corridor's last parameter; the merge
// would then take that end point for a new sample in place of the corridor's last one (which the head
// avoidance cannot place in its section). The fit's polyline ends on the spline's end points exactly.
TEST(FreeLineFillet2, SplineEndKeepsTheCorridorsLastSample) {
  Band b = straight(30, 0.93, 5.729577951308232, 34.377467707849392);
  CorridorPtr c = b.make();
  const double svec[2] = {1.0, 0.0};
  ASSERT_EQ(FreeLineFillet2(c.get(), 1, 17.188733853924695, svec, 22.918311805232928, nullptr, 0.05, 100.0), 510);
  EXPECT_GT(c->count, 30);
  EXPECT_EQ(c->param[c->count - 1], b.t.back());
  EXPECT_EQ(c->flag[c->count - 1], 0);
  EXPECT_NEAR(c->value[c->count - 1], 22.918311805232928, 1e-9);
}

// A refused allocation anywhere fails the fit or leaves a pass to the next one: never a crash, a leak or a
// half-merged corridor.
TEST(FreeLineFillet2, RefusedAllocations) {
  const Band b = straight(30, 1.0, 0.0, 30.0);
  const double svec[2] = {1.0, 0.0};
  for (int k = 0;; ++k) {
    SCOPED_TRACE(k);
    CorridorPtr c = b.make();
    const Snapshot before(*c);
    std::int16_t r = 0;
    bool reached = false;
    {
      test::RefusedAllocation refused(k);
      r = FreeLineFillet2(c.get(), 1, 15.0, svec, 15.0, nullptr, 0.05, 100.0);
      reached = test::RefusedAllocation::reached();
    }
    ASSERT_TRUE(r == 0 || r == 510) << r;
    if (r == 0) expectOnlyEndsWritten(*c, before, 15.0, 15.0);
    if (!reached) {
      EXPECT_EQ(r, 510);
      break;
    }
  }
}

// With every debug switch off the fitter touches no file.
TEST(FreeLineFillet2, WritesNoFile) {
  testing::ScratchDir dir;
  testing::WorkingDirectory inside(dir.path);
  const double svec[2] = {1.0, 0.0};
  for (const Shape& s : shapes(7)) {
    CorridorPtr c = s.band.make();
    FreeLineFillet2(c.get(), 1, s.ys, svec, s.ye, nullptr, 0.05, 100.0);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// With the stage dumps on, a fit first deletes the old dumps, then logs the corridor's samples before and
// after its merge; the polyline dumps themselves write nothing.
TEST(FreeLineFillet2, StageDumpsDeleteOldDumpsAndLogTheMerge) {
  testing::ScratchDir dir;
  testing::WorkingDirectory inside(dir.path);
  dir.write("out/pout1.bnd", "old");
  dir.write("spline.bnd", "old");
  dir.write("keep.bnd", "mine");
  freeFormDebugSwitches().stageDumps = 1;
  const Band b = straight(30, 1.0, 0.0, 30.0);
  CorridorPtr c = b.make();
  const double svec[2] = {1.0, 0.0};
  const std::int16_t r = FreeLineFillet2(c.get(), 1, 15.0, svec, 15.0, nullptr, 0.05, 100.0);
  freeFormDebugSwitches() = FreeFormDebugSwitches{};
  ASSERT_EQ(r, 510);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "out/pout1.bnd"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "spline.bnd"));
  EXPECT_TRUE(std::filesystem::exists(dir.path / "keep.bnd"));
  for (const char* log : {"out/Par1", "out/Par2", "out/Par3"})
    EXPECT_TRUE(std::filesystem::exists(dir.path / log)) << log;
}

// A section of 30 points along x (parameter 0.93 i) whose B windows are 0.1 .. 0.7 rad, the axes on B 0.3.
struct Section {
  PathListPtr section;
  AngleListPtr list;
  Section() {
    const int n = 30;
    section.reset(pathListAlloc(4 * n, true));
    for (int i = 0; i < n; ++i) {
      const double p[3] = {0.93 * i, 0.0, 0.0};
      double a[3];
      axisFromAnglesCB(a, 0.0, 0.3 + 0.01 * i);
      pathListAppend(section.get(), 0.93 * i, p, PointAttr{}, a, 0);
    }
    list.reset(axisAngleListCreate(section.get(), 0.0, 1.0));
    for (int i = 0; i < n; ++i) {
      AxisAngleEntry& e = list->entries[i];
      e.bLower = 0.1;
      e.b = 0.3 + 0.01 * i;
      e.bUpper = 0.7;
      e.windowState = 1;
    }
  }
  std::vector<double> bs() const {
    std::vector<double> out;
    for (int i = 0; i < list->count; ++i) out.push_back(list->entries[i].b);
    return out;
  }
};

// The head avoidance's B fit: with the switch off the classic fitter; on, a fit that keeps its start goes
// to the installed free-form fitter (which adds samples where its curve bends), one that does not gets the
// classic fitter's answer; an empty slot answers as a failed fit. Nothing but the avoidance's own call
// dumps ("zltop...") is written.
TEST(FreeLineFillet2, ThroughTheHeadAvoidance) {
  testing::ScratchDir dir;
  testing::WorkingDirectory inside(dir.path);
  testing::AngleRule rule;
  testing::AngleRuleScope checks{rule};
  FitConstraints kept;
  kept.startActive = 1;
  kept.startDirection[0] = 1.0;
  kept.startDirection[1] = 0.0;

  installFreeFormFitter();
  std::vector<double> classic;
  {
    Section s;
    FitConstraints fit;
    ASSERT_EQ(angleCorridorFitB(s.list.get(), s.section.get(), fit), 1);
    classic = s.bs();
  }
  setFreeFormFit(1);
  {
    SCOPED_TRACE("start not kept: the classic fitter");
    Section s;
    FitConstraints fit;
    ASSERT_EQ(angleCorridorFitB(s.list.get(), s.section.get(), fit), 1);
    EXPECT_EQ(s.bs(), classic);
  }
  {
    SCOPED_TRACE("start kept: the free-form fitter");
    Section s;
    FitConstraints fit = kept;
    ASSERT_EQ(angleCorridorFitB(s.list.get(), s.section.get(), fit), 1);
    EXPECT_EQ(orientState().angleFit.freeFormFailures, 0);
    EXPECT_GT(s.list->count, 30) << "the free-form fit adds samples where it bends";
    EXPECT_NEAR(s.list->entries[0].b, 0.3, 1e-9) << "the start value is kept";
    for (int i = 0; i < s.list->count; ++i) {
      EXPECT_GT(s.list->entries[i].b, 0.1) << i;
      EXPECT_LT(s.list->entries[i].b, 0.7) << i;
    }
  }
  {
    SCOPED_TRACE("empty slot");
    setFreeFormFitter(nullptr);
    Section s;
    FitConstraints fit = kept;
    EXPECT_EQ(angleCorridorFitB(s.list.get(), s.section.get(), fit), -1);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(entry.path().filename().string().rfind("zltop", 0), 0u) << entry.path();
  EXPECT_FALSE(std::filesystem::exists(dir.path / "out"));
}

TEST(FreeLineFillet2, InstallFillsTheSlotOnly) {
  resetOrientState();
  installFreeFormFitter();
  EXPECT_EQ(orientState().angleFit.freeFormFitter, &FreeLineFillet2);
  EXPECT_EQ(orientState().angleFit.freeFormFit, 0);
  resetOrientState();
}

}  // namespace
}  // namespace kx
