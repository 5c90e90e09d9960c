#include "freeform/polygon_correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "freeform/free_spline.h"
#include "tests/alloc_failure.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
using Ints = std::vector<std::int32_t>;

struct Pt {
  double x, y;
};

// A corridor over the given parameters, values 0, limits -100 .. 100.
CorridorPtr makeCorridor(const Vec& t) {
  CorridorPtr c(freeLineCorridorCreate(static_cast<std::int32_t>(t.size())));
  for (std::size_t i = 0; i < t.size(); ++i) {
    c->param[i] = t[i];
    c->lower[i] = -100.0;
    c->upper[i] = 100.0;
    c->value[i] = 0.0;
    c->flag[i] = 0;
  }
  return c;
}

Vec steps(double from, double to, double step) {
  Vec t;
  for (double x = from; x <= to + 1e-9; x += step) t.push_back(x);
  return t;
}

struct Poly {
  std::unique_ptr<double[]> points, knots;
  std::int32_t count = 0, knotCount = 0;

  explicit Poly(const std::vector<Pt>& v) {
    count = static_cast<std::int32_t>(v.size());
    points = std::make_unique<double[]>(3 * v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
      points[3 * k] = v[k].x;
      points[3 * k + 1] = v[k].y;
      points[3 * k + 2] = 0.0;
    }
    knots = std::make_unique<double[]>(v.size() + 4);
    freeSplineKnotsByLegs(points.get(), count, knots.get(), knotCount, 0);
  }
  Pt at(std::int32_t k) const {
    return {points[3 * static_cast<std::size_t>(k)], points[3 * static_cast<std::size_t>(k) + 1]};
  }
  // The piecewise-linear value of the polygon at x (x inside its span).
  double valueAt(double x) const {
    for (std::int32_t k = 0; k + 1 < count; ++k) {
      const Pt a = at(k), b = at(k + 1);
      if (a.x <= x && x <= b.x && b.x > a.x) return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    }
    return std::numeric_limits<double>::quiet_NaN();
  }
  bool ascending() const {
    for (std::int32_t k = 0; k + 1 < count; ++k)
      if (!(at(k).x < at(k + 1).x)) return false;
    return true;
  }
};

// The knots must be those of the polygon as it is now, not of the polygon before the correction.
void expectKnotsRebuilt(const Poly& p) {
  ASSERT_EQ(p.knotCount, p.count + 4);
  std::vector<double> fresh(static_cast<std::size_t>(p.count) + 4);
  std::int32_t n = 0;
  freeSplineKnotsByLegs(p.points.get(), p.count, fresh.data(), n, 0);
  for (std::int32_t j = 0; j < n; ++j)
    EXPECT_DOUBLE_EQ(p.knots[static_cast<std::size_t>(j)], fresh[static_cast<std::size_t>(j)]) << j;
}

// Whether the corridor holds a sample (flag 1) at (x, y).
bool hasInsertedSample(const FreeLineCorridor& c, double x, double y) {
  for (std::int32_t i = 0; i < c.count; ++i)
    if (std::fabs(c.param[i] - x) < 1e-9 && std::fabs(c.value[i] - y) < 1e-9 && c.flag[i] == 1) return true;
  return false;
}

std::int16_t correct(FreeLineCorridor& c, Poly& p, Vec& breaks, bool start, bool end, std::int32_t i0, std::int32_t i1,
                     std::int32_t& changed) {
  const double dir[2] = {1.0, 0.0};
  const std::int32_t range[2] = {i0, i1};
  std::int32_t b = static_cast<std::int32_t>(breaks.size());
  return freeFormCorrectEnds(&c, dir, start ? 1 : 0, dir, end ? 1 : 0, 0, c.count - 1, range, p.points, p.count,
                             p.knots, p.knotCount, breaks.data(), b, changed);
}

// Mirrors a start fixture into an end fixture: x -> L - x, order reversed.
std::vector<Pt> mirrored(std::vector<Pt> v, double L) {
  std::reverse(v.begin(), v.end());
  for (Pt& q : v) q.x = L - q.x;
  return v;
}

// Starts (and, mirrored, ends) where no intersection can be used: the polygon grows by the midpoint of
// its first leg, the corridor by that sample, and the polyline keeps its shape.
struct GrowCase {
  const char* name;
  std::vector<Pt> poly;
  std::int32_t i0;  // the sample the second vertex should lie on
};

TEST(FreeFormCorrectEnds, WithoutUsableIntersectionTheEndLegGetsItsMidpoint) {
  const Vec t = steps(0.0, 14.0, 2.0);
  const GrowCase cases[] = {
      {"four vertices", {{0, 0}, {4, 4}, {8, 4}, {14, 0}}, 2},
      {"parallel legs", {{0, 0}, {4, 4}, {6, 6}, {10, 10}, {14, 0}}, 2},
      {"second vertex off its sample", {{0, 0}, {4, 4}, {6, 5}, {10, 5}, {14, 0}}, 3},
      {"intersection past the third vertex", {{0, 0}, {4, 4}, {6, 1}, {8, 4}, {14, 0}}, 2},
  };
  for (const GrowCase& k : cases) {
    for (bool atStart : {true, false}) {
      SCOPED_TRACE(std::string(k.name) + (atStart ? " at the start" : " at the end"));
      const std::vector<Pt> v = atStart ? k.poly : mirrored(k.poly, 14.0);
      const std::int32_t sample = atStart ? k.i0 : static_cast<std::int32_t>(t.size()) - 1 - k.i0;
      CorridorPtr c = makeCorridor(t);
      Poly p(v), before(v);
      Vec breaks{6.0, 8.0};
      std::int32_t changed = 0;
      ASSERT_EQ(correct(*c, p, breaks, atStart, !atStart, sample, sample, changed), 1);
      EXPECT_EQ(changed, 1);
      ASSERT_EQ(p.count, before.count + 1);
      const std::int32_t e0 = atStart ? 0 : before.count - 1, e1 = atStart ? 1 : before.count - 2;
      const Pt mid{0.5 * (before.at(e0).x + before.at(e1).x), 0.5 * (before.at(e0).y + before.at(e1).y)};
      const std::int32_t at = atStart ? 1 : p.count - 2;
      EXPECT_DOUBLE_EQ(p.at(at).x, mid.x);
      EXPECT_DOUBLE_EQ(p.at(at).y, mid.y);
      EXPECT_TRUE(p.ascending());
      for (double x = 0.0; x <= 14.0; x += 0.25) EXPECT_NEAR(p.valueAt(x), before.valueAt(x), 1e-12) << x;
      EXPECT_EQ(c->count, static_cast<std::int32_t>(t.size()) + 1);
      EXPECT_TRUE(hasInsertedSample(*c, mid.x, mid.y));
      EXPECT_EQ(breaks, (Vec{6.0, 8.0}));
      expectKnotsRebuilt(p);
    }
  }
}

// A start whose second and third vertices lie on samples i0, i0 + 1 and whose third leg, extended,
// meets the start line at X: the polygon keeps its count, X replaces the third vertex and the second
// one moves to the middle of the start leg up to X.
struct CutCase {
  const char* name;
  std::vector<Pt> poly;
  Pt x;                // the intersection, worked out by hand
  bool xIsNewSample;   // X after the second vertex: a new sample; else it takes the second's sample
  Vec breaksAfter;     // from the breaks {4, 4, 6, 6} at the start
  Vec breaksAfterEnd;  // from the breaks {8, 8, 10, 10} at the end (the first equal one is the first listed)
};

TEST(FreeFormCorrectEnds, UsableIntersectionCutsTheEndCorner) {
  const Vec t = steps(0.0, 14.0, 2.0);
  const CutCase cases[] = {
      // Start line y = x, third leg y = 5: X = (5, 5) beyond the second vertex (4, 4).
      {"beyond the second vertex",
       {{0, 0}, {4, 4}, {6, 5}, {10, 5}, {14, 0}},
       {5, 5},
       true,
       {4, 4, 5, 6},
       {9, 8, 10, 10}},
      // Third leg y = 5 - x / 2: X = (10/3, 10/3) before the second vertex.
      {"before the second vertex",
       {{0, 0}, {4, 4}, {6, 2}, {8, 1}, {14, 0}},
       {10.0 / 3, 10.0 / 3},
       false,
       {10.0 / 3, 10.0 / 3, 10.0 / 3, 6},
       {14 - 10.0 / 3, 8, 14 - 10.0 / 3, 14 - 10.0 / 3}},
  };
  for (const CutCase& k : cases) {
    for (bool atStart : {true, false}) {
      SCOPED_TRACE(std::string(k.name) + (atStart ? " at the start" : " at the end"));
      const double L = 14.0;
      const std::vector<Pt> v = atStart ? k.poly : mirrored(k.poly, L);
      const std::int32_t n = static_cast<std::int32_t>(t.size());
      const std::int32_t sample = atStart ? 2 : n - 3;
      CorridorPtr c = makeCorridor(t);
      Poly p(v);
      Vec breaks = atStart ? Vec{4, 4, 6, 6} : Vec{L - 6, L - 6, L - 4, L - 4};
      std::int32_t changed = 0;
      ASSERT_EQ(correct(*c, p, breaks, atStart, !atStart, sample, sample, changed), 1);
      EXPECT_EQ(changed, 1);
      ASSERT_EQ(p.count, 5);
      const Pt x = atStart ? k.x : Pt{L - k.x.x, k.x.y};
      const Pt mid = atStart ? Pt{0.5 * x.x, 0.5 * x.y} : Pt{0.5 * (x.x + L), 0.5 * x.y};
      const std::int32_t i1 = atStart ? 1 : 3, i2 = atStart ? 2 : 2;
      EXPECT_NEAR(p.at(i2).x, x.x, 1e-12);
      EXPECT_NEAR(p.at(i2).y, x.y, 1e-12);
      EXPECT_NEAR(p.at(i1).x, mid.x, 1e-12);
      EXPECT_NEAR(p.at(i1).y, mid.y, 1e-12);
      EXPECT_TRUE(p.ascending());
      EXPECT_TRUE(hasInsertedSample(*c, mid.x, mid.y));
      if (k.xIsNewSample) {
        EXPECT_EQ(c->count, n + 2);
        EXPECT_TRUE(hasInsertedSample(*c, x.x, x.y));
      } else {
        // The second vertex's sample moved to X (it keeps its flag 0); no other sample was added.
        EXPECT_EQ(c->count, n + 1);
        bool moved = false;
        for (std::int32_t i = 0; i < c->count; ++i)
          moved |= std::fabs(c->param[i] - x.x) < 1e-12 && std::fabs(c->value[i] - x.y) < 1e-12 && c->flag[i] == 0;
        EXPECT_TRUE(moved);
      }
      const Vec& expected = atStart ? k.breaksAfter : k.breaksAfterEnd;
      ASSERT_EQ(breaks.size(), expected.size());
      for (std::size_t j = 0; j < breaks.size(); ++j) EXPECT_NEAR(breaks[j], expected[j], 1e-12) << j;
      expectKnotsRebuilt(p);
    }
  }
}

// The end accepts an intersection 5e-6 before its last vertex, the start none 5e-6 after its first.
TEST(FreeFormCorrectEnds, EndKeepsItsOwnBoundNearTheLastVertex) {
  const Vec t = steps(0.0, 14.0, 2.0);
  const double gap = 5e-6;
  // Start line y = x; the third leg through (6, 4) and (gap, gap).
  const Pt c2{6.0, 4.0}, xs{gap, gap};
  const Pt c3{c2.x + (c2.x - xs.x) * 0.5, c2.y + (c2.y - xs.y) * 0.5};
  const std::vector<Pt> start{{0, 0}, {4, 4}, c2, c3, {14, 0}};
  {
    CorridorPtr c = makeCorridor(t);
    Poly p(start);
    Vec breaks;
    std::int32_t changed = 0;
    ASSERT_EQ(correct(*c, p, breaks, true, false, 2, 2, changed), 1);
    EXPECT_EQ(p.count, 6);  // grown: no usable intersection
  }
  {
    // No sample between the last two vertices: X takes the place of sample 10 and stays before 14.
    CorridorPtr c = makeCorridor({0, 2, 4, 6, 8, 10, 14});
    Poly p(mirrored(start, 14.0));
    Vec breaks;
    std::int32_t changed = 0;
    ASSERT_EQ(correct(*c, p, breaks, false, true, 5, 5, changed), 1);
    ASSERT_EQ(p.count, 5);
    EXPECT_NEAR(p.at(2).x, 14.0 - gap, 1e-9);
    EXPECT_NEAR(p.at(3).x, 14.0 - 0.5 * gap, 1e-9);
  }
}

// Regression: an X before the second vertex took the place of its sample even when it lay before the
// sample preceding that one, and left the corridor out of order. Such an X is no use: the end leg gets
// its midpoint instead. Where X stays after that sample, it moves the second vertex's sample as before.
TEST(FreeFormCorrectEnds, SamplesStayAscending) {
  const Vec t = steps(0.0, 14.0, 1.0);
  struct Case {
    const char* name;
    std::vector<Pt> poly;  // start line y = x, the second vertex on sample 3, the third on sample 4
    bool cut;              // X used
  };
  const Case cases[] = {
      {"X at 1.5, before sample 2", {{0, 0}, {3, 3}, {4, 0.25}, {5, -0.25}, {14, 0}}, false},
      {"X at 2.5, after sample 2", {{0, 0}, {3, 3}, {4, 1}, {5, 0}, {14, 0}}, true},
  };
  for (const Case& k : cases) {
    for (bool atStart : {true, false}) {
      SCOPED_TRACE(std::string(k.name) + (atStart ? " at the start" : " at the end"));
      const std::int32_t n = static_cast<std::int32_t>(t.size());
      CorridorPtr c = makeCorridor(t);
      Poly p(atStart ? k.poly : mirrored(k.poly, 14.0)), before(atStart ? k.poly : mirrored(k.poly, 14.0));
      Vec breaks;
      std::int32_t changed = 0;
      const std::int32_t sample = atStart ? 3 : n - 4;
      ASSERT_EQ(correct(*c, p, breaks, atStart, !atStart, sample, sample, changed), 1);
      EXPECT_EQ(p.count, k.cut ? before.count : before.count + 1);
      EXPECT_TRUE(p.ascending());
      for (std::int32_t i = 0; i + 1 < c->count; ++i) EXPECT_LT(c->param[i], c->param[i + 1]) << i;
      EXPECT_EQ(c->param[0], 0.0);
      EXPECT_EQ(c->param[c->count - 1], 14.0);
    }
  }
}

TEST(FreeFormCorrectEnds, NoDirectionsChangeNothing) {
  CorridorPtr c = makeCorridor(steps(0.0, 14.0, 2.0));
  Poly p({{0, 0}, {4, 4}, {8, 4}, {14, 0}});
  Vec breaks{4.0, 8.0};
  std::int32_t changed = 0;
  ASSERT_EQ(correct(*c, p, breaks, false, false, 2, 5, changed), 1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(p.count, 4);
  EXPECT_EQ(c->count, 8);
}

TEST(FreeFormCorrectEnds, AllocationFailureLeavesThePolygon) {
  CorridorPtr c = makeCorridor(steps(0.0, 14.0, 2.0));
  Poly p({{0, 0}, {4, 4}, {8, 4}, {14, 0}});
  Vec breaks;
  std::int32_t changed = 0;
  {
    test::FailingAllocations failing;
    EXPECT_EQ(correct(*c, p, breaks, true, true, 2, 5, changed), 0);
  }
  EXPECT_EQ(p.count, 4);
  EXPECT_EQ(p.at(1).x, 4.0);
}

struct Refined {
  std::int16_t result = -9;
  std::unique_ptr<std::int32_t[]> vIdx, sIdx;
  Ints vertices(std::int32_t b) const { return vIdx ? Ints(vIdx.get(), vIdx.get() + b) : Ints{}; }
  Ints samples(std::int32_t b) const { return sIdx ? Ints(sIdx.get(), sIdx.get() + b) : Ints{}; }
};

Refined refine(const Vec& t, Vec& breaks, Poly& p, double limit = 0.15) {
  Refined r;
  r.result = freeFormRefineBends(t.data(), static_cast<std::int32_t>(t.size()), breaks.data(),
                                 static_cast<std::int32_t>(breaks.size()), limit, p.points, p.count, p.knots,
                                 p.knotCount, r.vIdx, r.sIdx);
  return r;
}

TEST(FreeFormRefineBends, BreaksMapToTheirVertexAndSampleRepeatedOnesToTheSame) {
  const Vec t = steps(0.0, 20.0, 1.0);
  // Straight polygon: no bend, only the maps. Unsorted breaks with a repeated one.
  Poly p({{0, 0}, {3, 0}, {5, 0}, {9, 0}, {12, 0}, {20, 0}});
  Vec breaks{9, 3, 5, 9};
  const Refined r = refine(t, breaks, p);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(breaks, (Vec{3, 5, 9, 9}));
  EXPECT_EQ(r.vertices(4), (Ints{1, 2, 3, 3}));
  EXPECT_EQ(r.samples(4), (Ints{3, 5, 9, 9}));
  EXPECT_EQ(p.count, 6);
}

TEST(FreeFormRefineBends, NoBreaksGiveNoLists) {
  const Vec t = steps(0.0, 20.0, 1.0);
  Poly p({{0, 0}, {4, 3}, {20, 0}});
  Vec breaks;
  const Refined r = refine(t, breaks, p);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.vIdx, nullptr);
  EXPECT_EQ(r.sIdx, nullptr);
  EXPECT_EQ(p.count, 3);
}

// A horizontal section (8, 0) - (12, 0) between legs meeting it at the given sines.
struct BendCase {
  const char* name;
  double sineBefore, sineAfter;
  int where;  // 0 no vertex, 1 before the section, 2 after it
};

TEST(FreeFormRefineBends, SharpBendsGetAVertexOnTheLegAwayFromThem) {
  const Vec t = steps(0.0, 20.0, 1.0);
  const BendCase cases[] = {
      {"both at 0.1", 0.1, 0.1, 0},    {"both at 0.14", 0.14, 0.14, 0}, {"sharper after", 0.1, 0.3, 1},
      {"sharper before", 0.3, 0.1, 2}, {"equal at 0.3", 0.3, 0.3, 1},
  };
  for (const BendCase& k : cases) {
    SCOPED_TRACE(k.name);
    const double hA = 4.0 * std::tan(std::asin(k.sineBefore)), hC = 4.0 * std::tan(std::asin(k.sineAfter));
    Poly p({{4, hA}, {8, 0}, {12, 0}, {16, hC}}), before({{4, hA}, {8, 0}, {12, 0}, {16, hC}});
    Vec breaks{8, 12};
    const Refined r = refine(t, breaks, p);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.samples(2), (Ints{8, 12}));
    if (k.where == 0) {
      EXPECT_EQ(p.count, 4);
      EXPECT_EQ(r.vertices(2), (Ints{1, 2}));
      continue;
    }
    ASSERT_EQ(p.count, 5);
    // The new vertex sits on the middle sample of the leg it splits, and the section's vertices are
    // found at their indices afterwards.
    const Ints v = r.vertices(2);
    EXPECT_EQ(p.at(v[0]).x, 8.0);
    EXPECT_EQ(p.at(v[1]).x, 12.0);
    EXPECT_EQ(p.at(k.where == 1 ? 1 : 3).x, k.where == 1 ? 6.0 : 14.0);
    EXPECT_TRUE(p.ascending());
    for (double x = 4.0; x <= 16.0; x += 0.25) EXPECT_NEAR(p.valueAt(x), before.valueAt(x), 1e-12) << x;
    expectKnotsRebuilt(p);
  }
}

TEST(FreeFormRefineBends, VerticesBeforeTwoSectionsShiftTheSecondByTwo) {
  const Vec t = steps(0.0, 20.0, 1.0);
  // Section 1 (4, 0) - (6, 0): the leg after it rises at 0.45, the one before at 0.1.
  // Section 2 (10, 2) - (12, 2): the leg before it (the same 0.45 leg) is beaten by 0.89 after it.
  const std::vector<Pt> v{{0, 0.4}, {4, 0}, {6, 0}, {10, 2}, {12, 2}, {16, 10}};
  Poly p(v), before(v);
  Vec breaks{4, 6, 10, 12};
  const Refined r = refine(t, breaks, p);
  ASSERT_EQ(r.result, 1);
  ASSERT_EQ(p.count, 8);
  EXPECT_EQ(r.vertices(4), (Ints{2, 3, 5, 6}));
  EXPECT_EQ(r.samples(4), (Ints{4, 6, 10, 12}));
  const Ints idx = r.vertices(4);
  for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(p.at(idx[j]).x, breaks[j]) << j;
  EXPECT_EQ(p.at(1).x, 2.0);
  EXPECT_EQ(p.at(4).x, 8.0);
  for (double x = 0.0; x <= 16.0; x += 0.25) EXPECT_NEAR(p.valueAt(x), before.valueAt(x), 1e-12) << x;
  expectKnotsRebuilt(p);
}

TEST(FreeFormRefineBends, AllocationFailureGivesNoLists) {
  const Vec t = steps(0.0, 20.0, 1.0);
  Poly p({{4, 1}, {8, 0}, {12, 0}, {16, 3}});
  Vec breaks{8, 12};
  test::FailingAllocations failing;
  const Refined r = refine(t, breaks, p);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.vIdx, nullptr);
  EXPECT_EQ(p.count, 4);
}

}  // namespace
}  // namespace kx
