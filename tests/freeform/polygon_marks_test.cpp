#include "freeform/polygon_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kx {
namespace {

using Vec = std::vector<double>;
using Flags = std::vector<std::int32_t>;

// Polygon points (x, y) as the fitter stores them: x, y, 0.
Vec polygon(const std::vector<std::pair<double, double>>& xy) {
  Vec p;
  for (const auto& [x, y] : xy) p.insert(p.end(), {x, y, 0.0});
  return p;
}

Flags marked(const Flags& mark) {
  Flags out;
  for (std::size_t j = 0; j < mark.size(); ++j)
    if (mark[j]) out.push_back(static_cast<std::int32_t>(j));
  return out;
}

// --- marking --------------------------------------------------------------------------------------------

TEST(FreeFormMarks, MarksThePointsAcrossAContactSegmentOnItsSide) {
  // A plateau at y = 2 between (0, 0) and (6, 0); the contact segment runs at y = 1 from x 1.5 to 4.5.
  const Vec plateau = polygon({{0, 0}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 0}});
  // The same, but the point before the segment lies only 0.004 above its line (a sine below 0.01).
  const Vec grazing = polygon({{0, 2}, {1, 1.004}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}});
  const double a[2] = {1.5, 1.0}, b[2] = {4.5, 1.0};
  const double point[2] = {3.0, 1.0};
  const struct {
    const char* name;
    const Vec* poly;
    const double *a, *b;
    std::int32_t side;
    std::int32_t result, next;
    Flags marks;
  } cases[] = {
      // Above (side 2): the last point before A above it is 1, the first beyond B above it is 5.
      {"above: the plateau between its ends", &plateau, a, b, 2, 3, 5, {2, 3, 4}},
      // Below (side 1): only (0, 0) lies before and below; nothing beyond lies below, so the end is last.
      {"below: from the first point to the last", &plateau, a, b, 1, 5, 6, {1, 2, 3, 4, 5}},
      {"a grazing point does not start the run", &grazing, a, b, 2, 4, 5, {1, 2, 3, 4}},
      // A = B: no point lies before or beyond, so everything between first and last.
      {"a point contact", &plateau, point, point, 2, 5, 6, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    Flags mark(7, 0), newMark(7, 0);
    std::int32_t next = -9;
    EXPECT_EQ(markPolygonBetween(c.poly->data(), 0, 6, c.a, c.b, c.side, mark.data(), newMark.data(), next), c.result)
        << c.name;
    EXPECT_EQ(next, c.next) << c.name;
    EXPECT_EQ(marked(mark), c.marks) << c.name;
    EXPECT_EQ(newMark, mark) << c.name;
  }
}

TEST(FreeFormMarks, NeighbouringStartAndEndAreBothMarkedAndOnlyFreshMarksAreNew) {
  const Vec poly = polygon({{0, 0}, {1, 2}, {3, 2}, {4, 0}});
  const double a[2] = {1.5, 1.0}, b[2] = {2.5, 1.0};
  Flags mark = {0, 0, 1, 0}, newMark(4, 0);
  std::int32_t next = -9;
  EXPECT_EQ(markPolygonBetween(poly.data(), 0, 3, a, b, 2, mark.data(), newMark.data(), next), 2);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(mark, (Flags{0, 1, 1, 0}));
  EXPECT_EQ(newMark, (Flags{0, 1, 0, 0}));
}

TEST(FreeFormMarks, EachContactSegmentStartsWhereThePreviousEnded) {
  // Dips at x = 2 and x = 5. The first segment (above, around x = 2) ends at point 3; the second
  // (below, around x = 5) finds no point before it below from 3 on, so it starts at 3. Started at 0 it
  // would start at the dip (2, 0) and also mark point 3.
  const Vec poly = polygon({{0, 3}, {1, 3}, {2, 0}, {3, 3}, {4, 3}, {5, 0}, {6, 3}, {7, 3}});
  const Vec segments = {1.5, 1, 2.5, 1, 4.5, 1, 5.5, 1, 9, 9};
  const Flags sides = {2, 2, 1, 1, 2};
  for (std::int32_t n : {4, 5}) {  // an odd count leaves its last point alone
    Flags mark(8, 0), newMark(8, 0);
    EXPECT_EQ(markPolygonRuns(poly.data(), 0, 7, segments.data(), sides.data(), n, mark.data(), newMark.data()), 0);
    EXPECT_EQ(marked(mark), (Flags{2, 4, 5, 6})) << n;
    EXPECT_EQ(newMark, mark) << n;
  }
}

// --- weights --------------------------------------------------------------------------------------------

constexpr double kUnset = 7.0;

TEST(FreeFormWeights, ModeZeroWeightsSelectedPointsOrByTurnDirection) {
  // A zigzag: peaks at points 1 and 3, a valley at 2.
  const Vec zigzag = polygon({{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
  const Flags selected = {1, 1, 0, 1, 1};
  const Vec violations = {0.5, 0.5};
  const double f = 4.0;
  const struct {
    const char* name;
    const double* flags;
    std::int32_t flagCount;
    Vec weights;
  } cases[] = {
      // Only inner points get the factor: point 4 (the last) is reset to 1.0 whatever its flag.
      {"with a violation list: selected inner points", violations.data(), 1, {kUnset, f, 1.0, f, 1.0}},
      {"without a list: peaks factor, valleys its reciprocal", nullptr, 1, {kUnset, f, 1.0 / f, f, 1.0}},
      {"an empty list counts as none", violations.data(), 0, {kUnset, f, 1.0 / f, f, 1.0}},
  };
  for (const auto& c : cases) {
    Vec w(5, kUnset);
    EXPECT_EQ(freeFormPointWeights(zigzag.data(), 0, 4, w.data(), f, c.flags, c.flagCount, selected.data(), 0), 0);
    EXPECT_EQ(w, c.weights) << c.name;
  }
  // A range without inner points only resets its weights after first.
  Vec w(5, kUnset);
  freeFormPointWeights(zigzag.data(), 2, 3, w.data(), f, nullptr, 0, nullptr, 0);
  EXPECT_EQ(w, (Vec{kUnset, kUnset, kUnset, 1.0, kUnset}));
}

// The chord P0 -> P2 over the height of P1 above it, from the distance formula.
double chordOverHeight(const Vec& p, int j) {
  const double* p0 = &p[3 * static_cast<std::size_t>(j - 1)];
  const double* p1 = p0 + 3;
  const double* p2 = p0 + 6;
  const double chord = std::hypot(p2[0] - p0[0], p2[1] - p0[1]);
  const double height = std::fabs((p2[0] - p0[0]) * (p1[1] - p0[1]) - (p2[1] - p0[1]) * (p1[0] - p0[0])) / chord;
  return chord / height;
}

TEST(FreeFormWeights, ModeOneWeightsByChordOverHeight) {
  // Peaks at 1 and 3, a valley at 2 (turning the other way than the first inner point).
  const Vec poly = polygon({{0, 0}, {1, 1}, {2, 0}, {3, 0.5}, {4, 0}});
  const double f = 2.0;
  const double r1 = chordOverHeight(poly, 1), r2 = chordOverHeight(poly, 2), r3 = chordOverHeight(poly, 3);
  const double largest = std::max({r1, r2, r3});
  ASSERT_EQ(largest, r3);  // chord 2 over height 0.5
  Vec w(5, kUnset);
  EXPECT_EQ(freeFormPointWeights(poly.data(), 0, 4, w.data(), f, nullptr, 0, nullptr, 1), 0);
  EXPECT_EQ(w[0], kUnset);
  EXPECT_NEAR(w[1], r1 / largest * f, 1e-12);
  EXPECT_NEAR(w[2], 1.0 / (r2 / largest * f), 1e-12);
  EXPECT_NEAR(w[3], f, 1e-12);
  EXPECT_EQ(w[4], 1.0);
}

TEST(FreeFormWeights, ModeOneEdgeCases) {
  {
    // Points 2 and 3 lie on a straight run: their ratio is the largest by far, the sharp peak at 1
    // drops to the smallest weight.
    const Vec poly = polygon({{0, 0}, {1, 1}, {2, 0}, {3, -1}, {4, -2}});
    Vec w(5, kUnset);
    freeFormPointWeights(poly.data(), 0, 4, w.data(), 3.0, nullptr, 0, nullptr, 1);
    EXPECT_EQ(w[1], 0.001);
    EXPECT_NEAR(w[2], 3.0, 1e-12);
    EXPECT_NEAR(w[3], 3.0, 1e-12);
    for (double x : w) EXPECT_TRUE(std::isfinite(x));
  }
  {
    // The polygon folds back onto its start: a chord of 0, no ratio above 1e-4.
    const Vec poly = polygon({{0, 0}, {1, 1}, {0, 0}});
    for (double f : {0.5, 3.0}) {
      Vec w(3, kUnset);
      freeFormPointWeights(poly.data(), 0, 2, w.data(), f, nullptr, 0, nullptr, 1);
      EXPECT_EQ(w, (Vec{kUnset, f >= 1.0 ? 1.0 : f, 1.0})) << f;
    }
  }
}

// --- compare and flag arrays ----------------------------------------------------------------------------

TEST(FreeFormFlags, CompareDoublesSortsAscending) {
  EXPECT_EQ(compareDoubles(1.0, 1.0), 0);
  EXPECT_EQ(compareDoubles(2.0, 1.0), 1);
  EXPECT_EQ(compareDoubles(-2.0, 1.0), -1);
  EXPECT_EQ(compareDoubles(0.0, -0.0), 0);
  Vec v = {3, -1, 2, 2, 0.5};
  std::sort(v.begin(), v.end(), [](double a, double b) { return compareDoubles(a, b) < 0; });
  EXPECT_EQ(v, (Vec{-1, 0.5, 2, 2, 3}));
}

TEST(FreeFormFlags, ClearCopyEqualMerge) {
  const Flags a = {0, 1, 2, 0}, b = {3, 0, 5, 0};
  Flags out(4, -1);
  EXPECT_EQ(flagArrayMerge(a.data(), b.data(), 4, out.data()), 1);
  EXPECT_EQ(out, (Flags{3, 1, 1, 0}));
  EXPECT_EQ(flagArrayMerge(nullptr, b.data(), 4, out.data()), 0);
  EXPECT_EQ(flagArrayMerge(a.data(), nullptr, 4, out.data()), 0);

  Flags copy(4, -1);
  EXPECT_EQ(flagArrayCopy(a.data(), copy.data(), 4), 1);
  EXPECT_EQ(copy, a);
  EXPECT_EQ(flagArrayCopy(nullptr, copy.data(), 4), 0);

  EXPECT_EQ(flagArrayEqual(a.data(), copy.data(), 4), 1);
  EXPECT_EQ(flagArrayEqual(a.data(), b.data(), 4), 0);
  EXPECT_EQ(flagArrayEqual(a.data(), b.data(), 0), 1);
  EXPECT_EQ(flagArrayEqual(a.data(), nullptr, 4), 0);

  flagArrayClear(copy.data(), 3);
  EXPECT_EQ(copy, (Flags{0, 0, 0, 0}));
  flagArrayClear(nullptr, 3);
}

}  // namespace
}  // namespace kx
