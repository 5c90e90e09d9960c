/*
 * Tests the path-section edits: splicing a source list into an index range, reversing only the
 * parameters, and inserting an interpolated point. listOf encodes each point's index in its
 * attribute code, its flag (index + 1) and its axis tilt (0.01 per index). After a splice, each
 * point's origin can therefore be read back and checked against its axis and flag. Expected
 * positions, parameters and codes are rebuilt independently from each case, not taken from the
 * code under test.
 */
#include "orient/path_section.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kx {
namespace {

// Point i at (x, 0, 0) with the given parameters; axis i tilted by 0.01 i about Y; code byte i.
PathListPtr listOf(const std::vector<double>& xs, const std::vector<double>& params, bool axes = true) {
  // The attribute code is i, the flag byte is i + 1, and the axis is tilted 0.01 i about Y; these
  // are stored only when axes is true.
  PathListPtr l(pathListCreate(static_cast<int>(xs.size()), axes));
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double p[3] = {xs[i], 0.0, 0.0};
    const double t = 0.01 * static_cast<double>(i);
    const double a[3] = {std::sin(t), 0.0, std::cos(t)};
    pathListAppend(l.get(), params[i], p, PointAttr{static_cast<std::uint8_t>(i), 0}, a,
                   static_cast<std::uint8_t>(i + 1));
  }
  return l;
}

// Only the first count points are read, so storage left past count is ignored.
std::vector<double> xsOf(const PathPointList* l) {
  std::vector<double> v;
  for (int i = 0; i < l->count; ++i) v.push_back(l->point(i)[0]);
  return v;
}
std::vector<double> paramsOf(const PathPointList* l) { return {l->params.get(), l->params.get() + l->count}; }

// A path point i sits at x = i and a source point k at x = 100 + k, so the x values alone show
// which list each spliced point came from.
struct Case {
  const char* name;
  std::vector<double> pathParams;  // path point i at x = i
  int first, last;
  std::vector<double> sourceParams;  // source point k at x = 100 + k
};

// The source's points replace the range in their stored order, whichever way either list runs; their
// parameters are the source's mapped linearly onto the ends of the range; every other point keeps its own.
TEST(PathReplaceSection, SourceLaidInStoredOrderWithMappedParameters) {
  // For example, in "rising path, falling source" the range 2..5 spans parameters 2 to 5, and the
  // source 9, 8, 6, 5 gives u = 0, 0.25, 0.75, 1, that is, the new parameters 2, 2.75, 4.25, 5.
  const std::vector<Case> cases = {
      {"falling path, rising source", {70, 60, 50, 40, 30, 20, 10, 0}, 2, 5, {0, 1, 2}},
      {"rising path, falling source", {0, 1, 2, 3, 4, 5, 6, 7}, 2, 5, {9, 8, 6, 5}},
      {"asymmetric range on a falling path", {10, 9.5, 9, 7, 4, 3, 1}, 1, 2, {0, 0.5, 1.5, 2}},
      {"range at the start", {5, 4, 3, 2}, 0, 1, {0, 1, 3}},
      {"range at the end", {0, 2, 4, 6}, 2, 3, {1, 2}},
      {"whole path", {3, 2, 1}, 0, 2, {0, 1, 2, 3, 4}},
      {"one-point source", {0, 1, 2, 3, 4}, 1, 3, {7}},
      {"empty source", {0, 1, 2, 3, 4}, 1, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> px, sx;
    for (std::size_t i = 0; i < c.pathParams.size(); ++i) px.push_back(static_cast<double>(i));
    for (std::size_t k = 0; k < c.sourceParams.size(); ++k) sx.push_back(100.0 + static_cast<double>(k));
    PathListPtr path = listOf(px, c.pathParams);
    PathListPtr source = listOf(sx, c.sourceParams);
    const std::size_t m = c.sourceParams.size();
    // The source's first point maps onto a and its last onto b, whichever way either list runs.
    const double a = c.pathParams[static_cast<std::size_t>(c.first)];
    const double b = c.pathParams[static_cast<std::size_t>(c.last)];

    std::vector<double> expectX, expectT;
    std::vector<int> expectCode;
    for (int i = 0; i < c.first; ++i) {
      expectX.push_back(px[static_cast<std::size_t>(i)]);
      expectT.push_back(c.pathParams[static_cast<std::size_t>(i)]);
      expectCode.push_back(i);
    }
    for (std::size_t k = 0; k < m; ++k) {
      expectX.push_back(sx[k]);
      const double u =
          m == 1 ? 0.0 : (c.sourceParams[k] - c.sourceParams[0]) / (c.sourceParams[m - 1] - c.sourceParams[0]);
      expectT.push_back(a + u * (b - a));
      expectCode.push_back(static_cast<int>(k));
    }
    for (std::size_t i = static_cast<std::size_t>(c.last) + 1; i < px.size(); ++i) {
      expectX.push_back(px[i]);
      expectT.push_back(c.pathParams[i]);
      expectCode.push_back(static_cast<int>(i));
    }

    ASSERT_EQ(pathReplaceSection(path.get(), c.first, c.last, source.get()), 1);
    EXPECT_EQ(xsOf(path.get()), expectX);
    ASSERT_EQ(path->count, static_cast<int>(expectT.size()));
    for (int i = 0; i < path->count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(path->params[i], expectT[static_cast<std::size_t>(i)], 1e-12);
      EXPECT_EQ(path->attrs[i].code, expectCode[static_cast<std::size_t>(i)]);
      // Axes and flags travel with their points: the flag is the source index + 1, the axis's tilt 0.01 index.
      EXPECT_NEAR(std::asin(path->axis(i)[0]), 0.01 * (path->flags[i] - 1), 1e-12);
    }
    // Monotone sources keep the path's parameters monotone.
    const double dir = c.pathParams.back() - c.pathParams.front();
    // dir takes the path's overall direction, so the check works for both rising and falling
    // paths.
    for (int i = 1; i < path->count; ++i) EXPECT_GE(dir * (path->params[i] - path->params[i - 1]), 0.0) << i;
  }
}

// Each bad case must return -1 and leave both x and the parameters as they were; the first
// source's ends differ by only 1e-13, too little a span to map.
TEST(PathReplaceSection, FailuresLeaveThePathAlone) {
  const std::vector<double> px = {0, 1, 2, 3, 4}, pt = {0, 1, 2, 3, 4};
  struct Bad {
    const char* name;
    int first, last;
    std::vector<double> sourceParams;
  } cases[] = {
      {"equal end parameters", 1, 3, {2, 5, 2 + 1e-13}},
      {"range beyond the path", 3, 5, {0, 1}},
      {"reversed range", 3, 1, {0, 1}},
      {"negative start", -1, 1, {0, 1}},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    PathListPtr path = listOf(px, pt);
    // Every source point sits at x = 9, which no path point has, so even a partial splice would
    // show in the x values.
    PathListPtr source = listOf(std::vector<double>(c.sourceParams.size(), 9.0), c.sourceParams);
    EXPECT_EQ(pathReplaceSection(path.get(), c.first, c.last, source.get()), -1);
    EXPECT_EQ(xsOf(path.get()), px);
    EXPECT_EQ(paramsOf(path.get()), pt);
  }
}

// Range 1..1 has a = b = 1, so both source points get parameter 1, between the kept 0 and 2.
TEST(PathReplaceSection, SourceWithoutAxesGivesVerticalAxes) {
  PathListPtr path = listOf({0, 1, 2}, {0, 1, 2});
  PathListPtr source = listOf({5, 6}, {0, 1}, false);
  ASSERT_EQ(pathReplaceSection(path.get(), 1, 1, source.get()), 1);
  ASSERT_EQ(path->count, 4);
  for (int i : {1, 2}) {
    EXPECT_EQ(path->axis(i)[2], 1.0);
    EXPECT_EQ(path->flags[i], 0);
  }
  EXPECT_EQ(paramsOf(path.get()), (std::vector<double>{0, 1, 1, 2}));
}

TEST(PathParamsReverse, OnlyTheParametersTurn) {
  // The sizes 0 and 1 are the degenerate cases, while 4 and 5 try even and odd lengths for the
  // middle of the swap.
  for (int n : {0, 1, 4, 5}) {
    SCOPED_TRACE(n);
    std::vector<double> xs, ts;
    for (int i = 0; i < n; ++i) {
      xs.push_back(i);
      ts.push_back(10.0 * i);
    }
    PathListPtr l = listOf(xs, ts);
    pathParamsReverse(l.get());
    EXPECT_EQ(xsOf(l.get()), xs);
    EXPECT_EQ(paramsOf(l.get()), std::vector<double>(ts.rbegin(), ts.rend()));
  }
}

// Between an upright axis and one lying along +X the axis halfway is at 45 degrees.
TEST(SectionInsertAt, InterpolatedPointAndTurnedAxis) {
  PathListPtr l(pathListCreate(2, true));
  const double p0[3] = {0, 0, 0}, p1[3] = {2, 4, 0}, up[3] = {0, 0, 1}, side[3] = {1, 0, 0};
  pathListAppend(l.get(), 0.0, p0, PointAttr{}, up, 0);
  pathListAppend(l.get(), 1.0, p1, PointAttr{}, side, 0);
  double axis[3] = {0, 0, 0};
  // At t = 0.5 the point is the midpoint (1, 2, 0), and both the returned axis and the stored axis
  // of index 1 are checked.
  ASSERT_EQ(sectionInsertAt(l.get(), 0.5, axis), 1);
  ASSERT_EQ(l->count, 3);
  const double h = std::sqrt(0.5);
  for (const double* a : {static_cast<const double*>(axis), static_cast<const double*>(l->axis(1))}) {
    EXPECT_NEAR(a[0], h, 1e-12);
    EXPECT_NEAR(a[1], 0.0, 1e-12);
    EXPECT_NEAR(a[2], h, 1e-12);
  }
  EXPECT_NEAR(l->point(1)[0], 1.0, 1e-12);
  EXPECT_NEAR(l->point(1)[1], 2.0, 1e-12);
  // A request this close to an existing point returns 1 without adding a point, so the count stays
  // 3.
  EXPECT_EQ(sectionInsertAt(l.get(), 0.5 + 1e-6, axis), 1) << "a point within 1e-5 is taken";
  EXPECT_EQ(l->count, 3);
  // A parameter of 1.5 lies past the last point's 1.0, so it returns 0 and nothing is inserted.
  EXPECT_EQ(sectionInsertAt(l.get(), 1.5, axis), 0);
  EXPECT_EQ(l->count, 3);
  PathListPtr bare = listOf({0, 1}, {0, 1}, false);
  // A list without axes cannot take the turned axis, so it returns 0 and keeps its two points.
  EXPECT_EQ(sectionInsertAt(bare.get(), 0.5, axis), 0);
  EXPECT_EQ(bare->count, 2);
}

}  // namespace
}  // namespace kx
