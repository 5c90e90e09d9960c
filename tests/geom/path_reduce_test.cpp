#include "geom/path_reduce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/vec3.h"

namespace kx {
namespace {

PointAttr attr(int code, int kind) {
  return PointAttr{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(kind)};
}

PathListPtr makeList(const std::vector<std::array<double, 3>>& pts, const std::vector<int>& kinds = {},
                     const std::vector<int>& codes = {}) {
  PathListPtr l(pathListCreate(static_cast<int>(pts.size()), true));
  for (size_t i = 0; i < pts.size(); ++i)
    pathListAppend(l.get(), 0.0, pts[i].data(), attr(codes.empty() ? 0 : codes[i], kinds.empty() ? 0 : kinds[i]),
                   nullptr, 0);
  pathListParamByChord(l.get());
  return l;
}

PathListPtr straightLine(int n, double spacing) {
  std::vector<std::array<double, 3>> pts;
  for (int i = 0; i < n; ++i) pts.push_back({i * spacing, 0, 0});
  return makeList(pts);
}

std::vector<int> kept(const PathPointList* l) {
  std::vector<int> v;
  for (int i = 0; i < l->count; ++i)
    if (l->attrs[i].kind != kKindRemoved) v.push_back(i);
  return v;
}

// Distance of p from the infinite line through a and b.
double lineDistance(const double* p, const double* a, const double* b) {
  double d[3], v[3];
  vec3Sub(b, a, d);
  vec3Sub(p, a, v);
  return vec3CrossLength(v, d) / vec3Length(d);
}

TEST(PathListReduce, StraightLineKeepsEndsAndLengthLimit) {
  PathListPtr l = straightLine(101, 1.0);
  pathListReducePoints(l.get(), 10.0, 0.01);
  const std::vector<int> k = kept(l.get());
  ASSERT_GE(k.size(), 2u);
  EXPECT_EQ(k.front(), 0);
  EXPECT_EQ(k.back(), 100);
  for (size_t i = 1; i < k.size(); ++i) EXPECT_LE(k[i] - k[i - 1], 10) << k[i - 1];
  // Removal is the point of it: a straight line needs about one point in ten.
  EXPECT_LE(k.size(), 21u);
}

TEST(PathListReduce, SmallCases) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 3>> pts;
    std::vector<int> kinds, codes;
    double lengthLimit, deviationLimit;
    std::vector<int> kinds_out;
  } cases[] = {
      {"deviation 0.02 kept at 0.01", {{0, 0, 0}, {1, 0.02, 0}, {2, 0, 0}}, {}, {}, 10, 0.01, {0, 0, 0}},
      {"deviation 0.02 removed at 0.03", {{0, 0, 0}, {1, 0.02, 0}, {2, 0, 0}}, {}, {}, 10, 0.03, {0, 3, 0}},
      {"two points", {{0, 0, 0}, {1, 0, 0}}, {}, {}, 10, 1, {0, 0}},
      {"61 degrees off the chord stays", {{0, 0, 0}, {1, 1.81, 0}, {2, 0, 0}}, {}, {}, 100, 10, {0, 0, 0}},
      {"59 degrees off the chord goes", {{0, 0, 0}, {1, 1.66, 0}, {2, 0, 0}}, {}, {}, 100, 10, {0, 3, 0}},
      {"bridge longer than the length limit", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {}, {}, 1.5, 0.01, {0, 0, 0}},
      {"old marks are cleared first", {{0, 0, 0}, {1, 0.02, 0}, {2, 0, 0}}, {3, 3, 0}, {}, 10, 0.01, {0, 0, 0}},
      {"holder hits are kept apart from normal points",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}},
       {0, 0, 10, 0, 0},
       {},
       100,
       0.01,
       {0, 0, 10, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathListPtr l = makeList(c.pts, c.kinds, c.codes);
    pathListReducePoints(l.get(), c.lengthLimit, c.deviationLimit);
    std::vector<int> kinds;
    for (int i = 0; i < l->count; ++i) kinds.push_back(l->attrs[i].kind);
    EXPECT_EQ(kinds, c.kinds_out);
  }
}

TEST(PathListReduce, StretchBoundariesStay) {
  // A straight line with a stretch of link points ('d') and a gap: the points on both sides
  // of each change stay, points inside a stretch can go.
  std::vector<std::array<double, 3>> pts;
  std::vector<int> codes(40, 0), kinds(40, 0);
  for (int i = 0; i < 40; ++i) pts.push_back({double(i), 0, 0});
  for (int i = 5; i <= 14; ++i) codes[i] = 'd';
  kinds[25] = kKindGap;
  PathListPtr l = makeList(pts, kinds, codes);
  pathListReducePoints(l.get(), 100.0, 0.01);
  for (int i : {0, 4, 5, 14, 15, 24, 25, 26, 39}) EXPECT_NE(l->attrs[i].kind, kKindRemoved) << i;
  for (int i : {8, 11, 19, 33}) EXPECT_EQ(l->attrs[i].kind, kKindRemoved) << i;
}

TEST(PathListReduce, ClassifiedPointsWithFlagsStay) {
  PathListPtr l = straightLine(7, 1.0);
  l->attrs[2].code = '3';  // classified, its own flag set
  l->flags[2] = 1;
  l->attrs[4].code = '5';  // classified, its successor's flag set
  l->flags[5] = 1;
  pathListReducePoints(l.get(), 100.0, 0.01);
  EXPECT_NE(l->attrs[2].kind, kKindRemoved);
  EXPECT_NE(l->attrs[4].kind, kKindRemoved);
  EXPECT_EQ(l->attrs[3].kind, kKindRemoved);
}

// Regression: the end of every window cleared protected marks in the whole list, so points
// protected by the caller in a later window were removed.
TEST(PathListReduce, WindowBoundaryAndCallerProtectionOnLongLists) {
  PathListPtr l = straightLine(15000, 1.0);
  for (int i : {500, 12000, 12001}) l->attrs[i].kind = kKindProtected;
  pathListReducePoints(l.get(), 10.0, 0.01);
  EXPECT_NE(l->attrs[10000].kind, kKindRemoved);
  for (int i : {500, 12000, 12001}) EXPECT_EQ(l->attrs[i].kind, kKindProtected) << i;
  int protectedCount = 0;
  for (int i = 0; i < l->count; ++i) protectedCount += l->attrs[i].kind == kKindProtected;
  EXPECT_EQ(protectedCount, 3);
  const std::vector<int> k = kept(l.get());
  for (size_t i = 1; i < k.size(); ++i) ASSERT_LE(k[i] - k[i - 1], 10) << k[i - 1];
}

// Noisy curves of varying spacing, some of it doubling back: every removed point lies within
// the deviation limit of the chord between the kept points around it, and no chord that
// replaced removed points is longer than the length limit.
TEST(PathListReduce, RandomCurvesKeepTheirLimits) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> step(0.005, 0.6), noise(-0.004, 0.004), back(0.0, 1.0);
    const double lengthLimit = seed % 2 ? 10.0 : 2.0, deviationLimit = seed % 3 ? 0.01 : 0.05;
    std::vector<std::array<double, 3>> pts;
    double s = 0.0;
    for (int i = 0; i < 3000; ++i) {
      // Mostly forward, now and then a small step back along the curve.
      s += back(rng) < 0.05 ? -0.3 * step(rng) : step(rng);
      pts.push_back({s + noise(rng), std::sin(0.2 * s) * 5.0 + noise(rng), 0.1 * s + noise(rng)});
    }
    PathListPtr l = makeList(pts);
    pathListReducePoints(l.get(), lengthLimit, deviationLimit);
    const std::vector<int> k = kept(l.get());
    ASSERT_GE(k.size(), 2u);
    EXPECT_EQ(k.front(), 0);
    EXPECT_EQ(k.back(), l->count - 1);
    EXPECT_LT(k.size(), pts.size());
    for (size_t j = 1; j < k.size(); ++j) {
      const int a = k[j - 1], b = k[j];
      if (b == a + 1) continue;
      EXPECT_LE(vec3Distance(l->point(a), l->point(b)), lengthLimit) << a << ".." << b;
      for (int i = a + 1; i < b; ++i)
        ASSERT_LT(lineDistance(l->point(i), l->point(a), l->point(b)), deviationLimit) << a << " " << i << " " << b;
    }
  }
}

TEST(PathListChordDeviation, Cases) {
  PathListPtr l = makeList({{0, 0, 0}, {1, 0.3, 0}, {2, -0.5, 0}, {4, 0, 0}, {0, 0, 1e-6}});
  EXPECT_NEAR(pathListChordDeviation(0, l.get(), 3), 0.5, 1e-12);
  EXPECT_EQ(pathListChordDeviation(0, l.get(), 1), 0.0);  // nothing between
  EXPECT_EQ(pathListChordDeviation(0, l.get(), 4), 0.0);  // ends closer than 1e-5
  PathListPtr off = makeList({{0, 0, 0}, {1, 2, 0}, {3, 0, 0}});
  EXPECT_EQ(pathListChordDeviation(0, off.get(), 2), 100000.0);
  // Behind the start point is still along the chord's line.
  PathListPtr behind = makeList({{0, 0, 0}, {-1, 0.1, 0}, {3, 0, 0}});
  EXPECT_NEAR(pathListChordDeviation(0, behind.get(), 2), 0.1, 1e-12);
}

// --- the sorted index of segment lengths ---------------------------------------

SegmentLengthIndex* indexOf(const std::vector<double>& lengths) {
  auto* index = new SegmentLengthIndex;
  index->capacity = index->count = static_cast<int>(lengths.size());
  index->entries = std::make_unique<SegmentLengthEntry[]>(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i)
    index->entries[i] = SegmentLengthEntry{lengths[i], static_cast<int>(i), static_cast<int>(i) + 1};
  return index;
}

TEST(SegmentLengthIndex, BuildSortsAndSkipsMarkedPoints) {
  // Lengths 2, 1, 1, 3, 1, 1 with point 5 a gap: equal lengths in point order.
  PathListPtr l =
      makeList({{0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {7, 0, 0}, {8, 0, 0}, {9, 0, 0}}, {0, 0, 0, 0, 0, 2, 0});
  SegmentLengthIndexPtr index(segmentLengthIndexBuild(l.get(), 0, 6));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->capacity, 7);
  ASSERT_EQ(index->count, 4);
  const int firstPoints[4] = {1, 2, 0, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(index->entries[i].i0, firstPoints[i]) << i;
  EXPECT_EQ(segmentLengthIndexFind(index.get(), 1.0, 2, 3), 1);
  EXPECT_EQ(segmentLengthIndexFind(index.get(), 3.0, 3, 4), 3);
  EXPECT_EQ(segmentLengthIndexFind(index.get(), 3.0, 4, 5), -1);

  PathListPtr empty(pathListCreate(1, true));
  EXPECT_EQ(segmentLengthIndexBuild(empty.get(), 0, 0), nullptr);
  setAllocationHook([](std::size_t) { return false; });
  EXPECT_EQ(segmentLengthIndexBuild(l.get(), 0, 6), nullptr);
  setAllocationHook(nullptr);
}

TEST(SegmentLengthIndex, LowerBound) {
  SegmentLengthIndexPtr five(indexOf({1, 2, 2, 3, 5}));
  struct Case {
    double length;
    int pos;
  } cases[] = {{6, 5}, {5, 4}, {2, 3}, {2.5, 3}, {0.5, 1}, {1, 1}, {4, 4}};
  for (const Case& c : cases) EXPECT_EQ(segmentLengthIndexLowerBound(five.get(), c.length), c.pos) << c.length;
  SegmentLengthIndexPtr two(indexOf({1, 2}));
  EXPECT_EQ(segmentLengthIndexLowerBound(two.get(), 0.5), 1);
  EXPECT_EQ(segmentLengthIndexLowerBound(two.get(), 3), 2);
}

// Regression: a merged segment shorter than the one it replaced overwrote a live entry and
// left the old one in place, so the index lost a segment and went out of order.
TEST(SegmentLengthIndex, ReplaceKeepsTheIndexSortedAndComplete) {
  struct Case {
    const char* name;
    int from;
    double length;
  } cases[] = {{"longer", 1, 3.5}, {"same", 2, 3.0}, {"shorter", 3, 1.5}, {"shortest", 4, 0.5}, {"longest", 0, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SegmentLengthIndexPtr index(indexOf({1, 2, 3, 4, 5}));
    const int to = segmentLengthIndexLowerBound(index.get(), c.length);
    segmentLengthIndexReplace(index.get(), c.from, to, SegmentLengthEntry{c.length, 100, 101});
    EXPECT_TRUE(segmentLengthIndexIsSorted(index.get()));
    ASSERT_EQ(index->count, 5);
    std::vector<int> firsts;
    for (int i = 0; i < 5; ++i) firsts.push_back(index->entries[i].i0);
    std::sort(firsts.begin(), firsts.end());
    std::vector<int> expected = {0, 1, 2, 3, 4};
    expected.erase(expected.begin() + c.from);
    expected.push_back(100);
    EXPECT_EQ(firsts, expected);
    EXPECT_GE(segmentLengthIndexFind(index.get(), c.length, 100, 101), 0);
  }
}

}  // namespace
}  // namespace kx
