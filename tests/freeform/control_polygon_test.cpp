#include "freeform/control_polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "freeform/value_fit.h"
#include "tests/alloc_failure.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
using Ints = std::vector<std::int32_t>;

struct Pt {
  double x, y;
};

// A corridor of the given samples (flags 0, values as given).
CorridorPtr makeCorridor(const Vec& t, const Vec& lower, const Vec& upper, const Vec& values) {
  CorridorPtr c(freeLineCorridorCreate(static_cast<std::int32_t>(t.size())));
  for (std::size_t i = 0; i < t.size(); ++i) {
    c->param[i] = t[i];
    c->lower[i] = lower[i];
    c->upper[i] = upper[i];
    c->value[i] = values[i];
    c->flag[i] = 0;
  }
  return c;
}

struct Built {
  std::int16_t result = -9;
  std::unique_ptr<double[]> polygon, breaks, knots;
  std::int32_t count = -1, breakCount = -1, knotCount = -1;

  Pt vertex(std::int32_t k) const {
    return {polygon[3 * static_cast<std::size_t>(k)], polygon[3 * static_cast<std::size_t>(k) + 1]};
  }
  Vec breakList() const { return breakCount > 0 ? Vec(breaks.get(), breaks.get() + breakCount) : Vec{}; }
  Vec knotList() const { return knotCount > 0 ? Vec(knots.get(), knots.get() + knotCount) : Vec{}; }
};

struct Runs {
  Vec sx, sy, ex, ey;
};

// Builds over the corridor's own values from `first` on, with ref, as the driver does (options 0 unless
// a corner flag is given).
Built build(FreeLineCorridor& c, const Vec& ref, std::int32_t first, std::int32_t last, const Runs& runs = {},
            std::int32_t cornerFlag = 0, double tol = 0.15, double minLeg = 0.5) {
  Built b;
  const std::int32_t nAll = c.count - first;
  const Vec values(c.value.get() + first, c.value.get() + c.count);
  b.result =
      freeFormBuildPolygon(tol, minLeg, runs.sx.data(), runs.sy.data(), static_cast<std::int32_t>(runs.sx.size()),
                           runs.ex.data(), runs.ey.data(), static_cast<std::int32_t>(runs.ex.size()), &c,
                           ref.data() + first, values.data(), c.lower.get() + first, c.upper.get() + first, nAll, first,
                           last, b.polygon, b.count, b.breaks, b.breakCount, b.knots, b.knotCount, 0, cornerFlag);
  return b;
}

Vec iota(int n, double step = 1.0) {
  Vec t(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) t[static_cast<std::size_t>(i)] = step * i;
  return t;
}

Vec shifted(const Vec& v, double d) {
  Vec out = v;
  for (double& x : out) x += d;
  return out;
}

// The knots of a polygon: count + 4, four equal at each end, never decreasing.
void expectClampedKnots(const Built& b) {
  ASSERT_EQ(b.knotCount, b.count + 4);
  const Vec k = b.knotList();
  EXPECT_TRUE(std::is_sorted(k.begin(), k.end()));
  EXPECT_EQ(k[0], 0.0);
  EXPECT_EQ(k[3], 0.0);
  EXPECT_EQ(k[k.size() - 4], k.back());
}

// --- short polygons -----------------------------------------------------------------------------------

// A walk that ends with two or three vertices gets inner vertices at samples; the collinear clean-up and
// the long-leg split are skipped (both would act on these vertices).
TEST(FreeFormPolygon, ShortWalksGetInnerVerticesAtSamples) {
  struct Case {
    const char* name;
    Vec values;
    std::vector<Pt> vertices;
  };
  Vec line(31), bend(21);
  for (int i = 0; i <= 30; ++i) line[static_cast<std::size_t>(i)] = 1.0 + 0.5 * i;
  for (int i = 0; i <= 20; ++i) bend[static_cast<std::size_t>(i)] = std::min(i, 10);
  const std::vector<Case> cases = {
      // Quarter points of the span 0 .. 30: the samples at 7 and 22.
      {"two vertices", line, {{0, 1}, {7, 4.5}, {22, 12}, {30, 16}}},
      // One vertex before the last at the middle of the last leg 10 .. 20.
      {"three vertices", bend, {{0, 0}, {10, 10}, {15, 10}, {20, 10}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Vec t = iota(static_cast<int>(k.values.size()));
    CorridorPtr c = makeCorridor(t, shifted(k.values, -5.0), shifted(k.values, 5.0), k.values);
    const Built b = build(*c, shifted(k.values, 1.0), 0, c->count - 1);
    ASSERT_EQ(b.result, 1);
    ASSERT_EQ(b.count, static_cast<std::int32_t>(k.vertices.size()));
    for (std::int32_t v = 0; v < b.count; ++v) {
      EXPECT_EQ(b.vertex(v).x, k.vertices[static_cast<std::size_t>(v)].x) << v;
      EXPECT_EQ(b.vertex(v).y, k.vertices[static_cast<std::size_t>(v)].y) << v;
    }
    EXPECT_EQ(b.breakCount, 0);
    EXPECT_EQ(b.breaks, nullptr);
    EXPECT_EQ(c->count, static_cast<std::int32_t>(t.size()));  // no long-leg sample
    expectClampedKnots(b);
  }
}

// --- crossings of the reference -----------------------------------------------------------------------

// Values on v = t/2 cross the reference once at x = c, in a leg 40 long: the vertices 0.1 along the
// values before and after the crossing are a break pair; a sample nearer than 0.1 takes such a vertex's
// place. The long leg before the pair gets a vertex at the first sample past its middle.
TEST(FreeFormPolygon, OneCrossingGivesABreakPairAroundIt) {
  const Vec t = iota(41);
  Vec values(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) values[i] = 0.5 * t[i];
  const double step = 0.1 / std::hypot(1.0, 0.5);  // 0.1 along the values, in t
  struct Case {
    double crossing;
    double before, after;  // expected x of the pair
  };
  for (const Case& k :
       {Case{20.4, 20.4 - step, 20.4 + step}, Case{20.05, 20.0, 20.0 + step}, Case{20.95, 20.95 - step, 21.0}}) {
    SCOPED_TRACE("crossing at " + std::to_string(k.crossing));
    Vec ref(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) ref[i] = values[i] + 0.3 * (t[i] - k.crossing);
    CorridorPtr c = makeCorridor(t, shifted(values, -5.0), shifted(values, 5.0), values);
    const Built b = build(*c, ref, 0, 40);
    ASSERT_EQ(b.result, 1);
    ASSERT_EQ(b.breakCount, 2);
    EXPECT_NEAR(b.breaks[0], k.before, 1e-12);
    EXPECT_NEAR(b.breaks[1], k.after, 1e-12);
    const double middle = std::ceil(0.5 * k.before);
    const std::vector<Pt> expected = {
        {0, 0}, {middle, 0.5 * middle}, {k.before, 0.5 * k.before}, {k.after, 0.5 * k.after}, {40, 20}};
    ASSERT_EQ(b.count, 5);
    for (std::int32_t v = 0; v < b.count; ++v) {
      EXPECT_NEAR(b.vertex(v).x, expected[static_cast<std::size_t>(v)].x, 1e-12) << v;
      EXPECT_NEAR(b.vertex(v).y, expected[static_cast<std::size_t>(v)].y, 1e-12) << v;
    }
    EXPECT_EQ(c->count, 41);  // the middle vertex sits at a sample
    expectClampedKnots(b);
  }
}

// --- clean-up -----------------------------------------------------------------------------------------

// A vertex within 0.1 of the line through its neighbours, that line well inside, is removed; the same
// vertex stays when its x is a break (the values cross the reference right at it).
TEST(FreeFormPolygon, CollinearVertexGoesUnlessItIsABreak) {
  const Vec t = iota(10);
  const Vec values = {0, 0, 0, 0, 0.02, 0.04, 0.06, 1.06, 2.06, 3.06};
  Vec crossingRef(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) crossingRef[i] = values[i] + (i <= 3 ? -0.05 : 0.95);
  struct Case {
    const char* name;
    Vec ref;
    bool kept;
  };
  for (const Case& k : {Case{"no crossing", shifted(values, 1.0), false}, Case{"break", crossingRef, true}}) {
    SCOPED_TRACE(k.name);
    CorridorPtr c = makeCorridor(t, shifted(values, -5.0), shifted(values, 5.0), values);
    const Built b = build(*c, k.ref, 0, 9, {}, 0, 0.01);
    ASSERT_EQ(b.result, 1);
    bool found = false;
    for (std::int32_t v = 0; v < b.count; ++v) found = found || (b.vertex(v).x == 3.0 && b.vertex(v).y == 0.0);
    EXPECT_EQ(found, k.kept);
    // The bend at (6, 0.06) is far off the line through its neighbours: it stays in both.
    bool bend = false;
    for (std::int32_t v = 0; v < b.count; ++v) bend = bend || (b.vertex(v).x == 6.0 && b.vertex(v).y == 0.06);
    EXPECT_TRUE(bend);
    EXPECT_EQ(b.count, k.kept ? 5 : 3);
  }
}

// --- long legs ----------------------------------------------------------------------------------------

// A leg of 12 whose middle (6) has no sample within 2.0 gets a vertex there and the corridor a sample
// (flag 1, limits interpolated: linear limits give their own values); a sample within 2.0 past the
// middle takes the vertex instead, one further away does not.
TEST(FreeFormPolygon, LongLegGetsAMiddleVertex) {
  struct Case {
    const char* name;
    Vec extra;  // samples inside the long leg
    double vertexX;
    bool inserted;
  };
  for (const Case& k : {Case{"no sample near", {}, 6.0, true}, Case{"sample within 2", {7.9}, 7.9, false},
                        Case{"sample beyond 2", {8.1}, 6.0, true}}) {
    SCOPED_TRACE(k.name);
    Vec t = {0, 1, 2, 3};
    t.insert(t.end(), k.extra.begin(), k.extra.end());
    for (double x : {12.0, 13.0, 14.0, 15.0, 16.0, 17.0}) t.push_back(x);
    Vec values(t.size(), 0.0), lower(t.size()), upper(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      values[i] = t[i] <= 12.0 ? 0.0 : std::min(6.0, 3.0 * (t[i] - 12.0));
      lower[i] = -1.0 - 0.1 * t[i];
      upper[i] = 10.0 + 0.2 * t[i];
    }
    CorridorPtr c = makeCorridor(t, lower, upper, values);
    const std::int32_t n = c->count;
    const Built b = build(*c, shifted(values, 1.0), 0, n - 1);
    ASSERT_EQ(b.result, 1);
    const std::vector<Pt> expected = {{0, 0}, {k.vertexX, 0}, {12, 0}, {14, 6}, {17, 6}};
    ASSERT_EQ(b.count, 5);
    for (std::int32_t v = 0; v < b.count; ++v) {
      EXPECT_EQ(b.vertex(v).x, expected[static_cast<std::size_t>(v)].x) << v;
      EXPECT_EQ(b.vertex(v).y, expected[static_cast<std::size_t>(v)].y) << v;
    }
    EXPECT_EQ(c->eps, 0.05);
    ASSERT_EQ(c->count, n + (k.inserted ? 1 : 0));
    if (k.inserted) {
      EXPECT_EQ(c->inserted, 1);
      EXPECT_EQ(c->param[4], 6.0);
      EXPECT_EQ(c->value[4], 0.0);
      EXPECT_EQ(c->flag[4], 1);
      EXPECT_NEAR(c->lower[4], -1.6, 1e-12);
      EXPECT_NEAR(c->upper[4], 11.2, 1e-12);
    }
    expectClampedKnots(b);
  }
}

// --- start corner -------------------------------------------------------------------------------------

// An S-bend over the first three legs: with the corner flag its middle leg (2, 0) -> (4, 2) gets two
// vertices on it, 0.15 apart in x, whose x are a break pair; without the flag nothing of the kind.
TEST(FreeFormPolygon, StartCornerPairOnAnSBendsMiddleLeg) {
  const Vec t = iota(13);
  const Vec values = {0, 0, 0, 1, 2, 2, 2, 2, 2, 1, 0, -1, -2};
  for (std::int32_t flag : {1, 0}) {
    SCOPED_TRACE("corner flag " + std::to_string(flag));
    CorridorPtr c = makeCorridor(t, shifted(values, -5.0), shifted(values, 5.0), values);
    const Built b = build(*c, shifted(values, 1.0), 0, 12, {}, flag);
    ASSERT_EQ(b.result, 1);
    if (flag == 0) {
      EXPECT_EQ(b.breakCount, 0);
      continue;
    }
    ASSERT_EQ(b.breakCount, 2);
    EXPECT_NEAR(b.breaks[1] - b.breaks[0], 0.15, 1e-12);
    int onLeg = 0;
    for (std::int32_t v = 0; v < b.count; ++v) {
      const Pt p = b.vertex(v);
      if (p.x == b.breaks[0] || p.x == b.breaks[1]) {
        EXPECT_GT(p.x, 2.0);
        EXPECT_LT(p.x, 4.0);
        EXPECT_NEAR(p.y, p.x - 2.0, 1e-12);
        ++onLeg;
      }
    }
    EXPECT_EQ(onLeg, 2);
  }
}

// --- invariants over random corridors -----------------------------------------------------------------

// Provisional values of random corridors against their midline as reference, with and without tangent
// runs, the driver's options: vertex x never decreases and stays within the interval, breaks are vertex
// x in pairs, the knots are clamped, and samples the corridor gains lie inside their neighbours.
TEST(FreeFormPolygon, RandomCorridorInvariants) {
  const unsigned seed = 10122;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  int built = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial));
    const int n = 20 + static_cast<int>(280 * u01(gen));
    const double width = 0.5 + 20.0 * u01(gen);
    const double a = 5.0 + 30.0 * u01(gen), f = 0.03 + 0.15 * u01(gen), ph = 6.0 * u01(gen);
    Vec t, lower, upper, mid;
    double x = 0.0;
    for (int i = 0; i < n; ++i) {
      x += 0.3 + 2.0 * u01(gen);
      const double m = a * std::sin(f * x + ph);
      const double w = width * (1.0 + u01(gen));
      t.push_back(x);
      lower.push_back(m - w / 2);
      upper.push_back(m + w / 2);
      mid.push_back(m);
    }
    Vec values = mid;
    if (freeFormFitValues(t.data(), lower.data(), upper.data(), values.data(), n, 1) < 1) continue;
    const bool withRuns = trial % 2 == 1;
    const std::int32_t first = withRuns ? 3 : 0;
    const std::int32_t last = withRuns ? n - 4 : n - 1;
    Runs runs;
    if (withRuns) {
      runs = {{t[0], t[3]},
              {values[0], values[3]},
              {t[static_cast<std::size_t>(last)], t.back()},
              {values[static_cast<std::size_t>(last)], values.back()}};
    }
    CorridorPtr c = makeCorridor(t, lower, upper, values);
    const Built b = build(*c, mid, first, last, runs);
    ASSERT_EQ(b.result, 1);
    ++built;
    ASSERT_GE(b.count, 2);
    const double from = withRuns ? t.front() : t[static_cast<std::size_t>(first)];
    for (std::int32_t v = 0; v < b.count; ++v) {
      EXPECT_GE(b.vertex(v).x, from) << v;
      EXPECT_LE(b.vertex(v).x, t.back()) << v;
      if (v > 0) {
        EXPECT_GE(b.vertex(v).x, b.vertex(v - 1).x) << v;
      }
    }
    EXPECT_EQ(b.breakCount % 2, 0);
    for (double br : b.breakList()) {
      bool atVertex = false;
      for (std::int32_t v = 0; v < b.count; ++v) atVertex = atVertex || b.vertex(v).x == br;
      EXPECT_TRUE(atVertex) << br;
    }
    expectClampedKnots(b);
    for (std::int32_t i = 0; i < c->count; ++i) {
      if (c->flag[i] == 0) continue;
      EXPECT_LT(c->param[i - 1], c->param[i]);
      EXPECT_LT(c->param[i], c->param[i + 1]);
      EXPECT_LE(std::min(c->lower[i - 1], c->lower[i + 1]), c->lower[i]);
      EXPECT_GE(std::max(c->lower[i - 1], c->lower[i + 1]), c->lower[i]);
    }
  }
  EXPECT_GT(built, 60);
}

// --- failures -----------------------------------------------------------------------------------------

TEST(FreeFormPolygon, BadArgumentsAndNoMemoryLeaveNoPolygon) {
  const Vec t = iota(41);
  Vec values(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) values[i] = 0.5 * t[i];
  Vec ref(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) ref[i] = values[i] + 0.3 * (t[i] - 20.4);

  CorridorPtr c = makeCorridor(t, shifted(values, -5.0), shifted(values, 5.0), values);
  Built bad = build(*c, ref, 0, 41);  // last beyond the samples
  EXPECT_EQ(bad.result, -1);
  EXPECT_EQ(bad.polygon, nullptr);
  EXPECT_EQ(bad.count, 0);

  // Every allocation refused in turn: 0 and empty outputs, until the build needs no more.
  for (int k = 0;; ++k) {
    CorridorPtr d = makeCorridor(t, shifted(values, -5.0), shifted(values, 5.0), values);
    Built b;
    {
      test::RefusedAllocation refuse(k);
      b = build(*d, ref, 0, 40);
      if (!test::RefusedAllocation::reached()) {
        EXPECT_EQ(b.result, 1);
        EXPECT_EQ(b.count, 5);
        break;
      }
    }
    SCOPED_TRACE("refused allocation " + std::to_string(k));
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.polygon, nullptr);
    EXPECT_EQ(b.breaks, nullptr);
    EXPECT_EQ(b.knots, nullptr);
    EXPECT_EQ(b.count + b.breakCount + b.knotCount, 0);
  }
}

// --- long-leg split -----------------------------------------------------------------------------------

std::unique_ptr<double[]> polygonOf(const std::vector<Pt>& pts) {
  auto p = std::make_unique<double[]>(3 * pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    p[3 * i] = pts[i].x;
    p[3 * i + 1] = pts[i].y;
    p[3 * i + 2] = 0.0;
  }
  return p;
}

// Legs (1, 1, 4), factor 1.5: over the whole range the mean is 2 and the limit 3, so only the third leg
// is split, at its middle (4, 0); legs inside the range but not above the floor stay; the knots follow
// the new polygon; run indices of vertices past the new middle move up by one.
TEST(FreeFormPolygon, SplitLongLegsTable) {
  struct Case {
    const char* name;
    std::int32_t first, last;
    double floorLength;
    std::vector<double> xs;  // x of the result, y 0
    Ints runs;
    Vec knots;
  };
  const std::vector<Case> cases = {
      {"third leg", 0, 4, 1.0, {0, 1, 2, 4, 6}, {1, 4, 2}, {0, 0, 0, 0, 4, 9, 9, 9, 9}},
      {"above the floor only", 0, 4, 5.0, {0, 1, 2, 6}, {1, 3, 2}, {0, 0, 0, 0, 6, 6, 6, 6}},
      {"range without it", 1, 2, 1.0, {0, 1, 2, 6}, {1, 3, 2}, {0, 0, 0, 0, 6, 6, 6, 6}},
      {"short legs above a low floor", 1, 2, 0.9, {0, 0.5, 1, 1.5, 2, 6}, {2, 5, 4}, {0, 0, 0, 0, 1.5, 3, 8, 8, 8, 8}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto poly = polygonOf({{0, 0}, {1, 0}, {2, 0}, {6, 0}});
    std::int32_t count = 4;
    Ints runs = {1, 3, 2};
    std::unique_ptr<double[]> knots;
    std::int32_t knotCount = 0;
    ASSERT_EQ(freeFormSplitLongLegs(poly, count, k.first, k.last, 1.5, k.floorLength, runs.data(), 3, knots, knotCount),
              1);
    ASSERT_EQ(count, static_cast<std::int32_t>(k.xs.size()));
    for (std::int32_t v = 0; v < count; ++v) {
      EXPECT_EQ(poly[3 * static_cast<std::size_t>(v)], k.xs[static_cast<std::size_t>(v)]) << v;
      EXPECT_EQ(poly[3 * static_cast<std::size_t>(v) + 1], 0.0) << v;
    }
    EXPECT_EQ(runs, k.runs);
    EXPECT_EQ(Vec(knots.get(), knots.get() + knotCount), k.knots);
  }

  // No memory: nothing changes.
  for (int r = 0;; ++r) {
    auto poly = polygonOf({{0, 0}, {1, 0}, {2, 0}, {6, 0}});
    std::int32_t count = 4;
    Ints runs = {1, 3, 2};
    std::unique_ptr<double[]> knots;
    std::int32_t knotCount = 0;
    test::RefusedAllocation refuse(r);
    const std::int16_t result = freeFormSplitLongLegs(poly, count, 0, 4, 1.5, 1.0, runs.data(), 3, knots, knotCount);
    if (!test::RefusedAllocation::reached()) break;
    EXPECT_EQ(result, 0) << r;
    EXPECT_EQ(count, 4) << r;
    EXPECT_EQ(runs, (Ints{1, 3, 2})) << r;
    EXPECT_EQ(poly[9], 6.0) << r;
    EXPECT_EQ(knots, nullptr) << r;
  }
}

}  // namespace
}  // namespace kx
