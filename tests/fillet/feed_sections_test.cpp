// Feed codes of a closed path from its crossings with the lead and trail edges, and the sections of the
// driver's feed loop that the codes make.
#include "fillet/feed_sections.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "geom/path_list.h"
#include "geom/polyline3d.h"

namespace kx {
namespace {

constexpr int kPoints = 20;
constexpr double kFar = -1.0;  // an edge placed beyond reach

// Points at x = 0 .. 19 on the x axis, every code 7 (cleared by the marking).
PathListPtr straightPath() {
  PathListPtr path(pathListCreate(kPoints, true));
  for (int i = 0; i < kPoints; ++i) {
    const double p[3] = {static_cast<double>(i), 0.0, 0.0};
    pathListAppend(path.get(), i, p, PointAttr{7, 0}, nullptr, 0);
  }
  return path;
}

// Four short edges across the path at x = xs[k], 0.5 above it; kFar puts an edge 100 away.
PolylineListPtr edgesAt(const double xs[4]) {
  PolylineListPtr head;
  for (int k = 0; k < 4; ++k) {
    const double y = xs[k] < 0.0 ? 100.0 : 0.5;
    const double x = xs[k] < 0.0 ? 0.0 : xs[k];
    const double pts[6] = {x, y, -1.0, x, y, 1.0};
    PolylinePtr poly(polylineFromPoints(pts, 2));
    if (!head) {
      head.reset(polylineNodeCreate(2));
      polylineAssign(head->polyline.get(), poly.get());
    } else {
      polylineListAppendCopy(head.get(), poly.get());
    }
  }
  return head;
}

struct CodeCase {
  const char* name;
  double xs[4];                 // edges 0 and 1 lead, 2 and 3 trail
  std::map<int, int> expected;  // index -> code; every other point 0
};

// The rows by the kinds of the first two crossings in path order.
const CodeCase kCases[] = {
    {"lead, lead; four crossings", {3, 6, 10, 14}, {{0, 3}, {3, 1}, {6, 3}, {10, 2}, {14, 3}}},
    {"lead, lead; two crossings", {4, 9, kFar, kFar}, {{0, 3}, {4, 1}, {9, 3}}},
    {"trail, trail; three crossings, one nearer its segment's end",
     {12, kFar, 2.7, 7},
     {{0, 3}, {3, 2}, {7, 3}, {12, 1}}},
    {"trail, trail; four crossings", {13, 17, 2, 6}, {{0, 3}, {2, 2}, {6, 3}, {13, 1}, {17, 3}}},
    {"lead, trail; two crossings from point 0", {0, kFar, 5, kFar}, {{0, 3}, {5, 2}}},
    {"lead, trail; four crossings", {2, 16, 8, 11}, {{0, 1}, {2, 3}, {8, 2}, {11, 3}, {16, 1}}},
    {"trail, lead; four crossings, one nearer its segment's end",
     {4.7, 9, 2, 15},
     {{0, 2}, {2, 3}, {5, 1}, {9, 3}, {15, 2}}},
    {"trail, lead; three crossings", {6, kFar, 3, 12}, {{0, 2}, {3, 3}, {6, 1}, {12, 3}}},
    {"trail, lead; two crossings from point 0", {7, kFar, 0, kFar}, {{0, 3}, {7, 1}}},
    {"one crossing: the normal feed throughout", {kFar, kFar, 5, kFar}, {{0, 3}}},
    {"no crossing", {kFar, kFar, kFar, kFar}, {{0, 3}}},
};

TEST(FeedSections, CodesAndSectionsByTheEdgeKinds) {
  for (const CodeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    PathListPtr path = straightPath();
    PolylineListPtr edges = edgesAt(c.xs);
    pathMarkLeadTrail(path.get(), edges.get(), 1.0);
    for (int i = 0; i < kPoints; ++i) {
      const auto it = c.expected.find(i);
      EXPECT_EQ(path->attrs[i].code, it == c.expected.end() ? 0 : it->second) << "point " << i;
    }
    // The feed loop's sections: from 0 to each later coded point, the last ending at the last point.
    std::vector<int> want;
    for (const auto& [i, code] : c.expected)
      if (i > 0) want.push_back(i);
    want.push_back(kPoints - 1);
    std::vector<int> got;
    int start = 0, end = -1;
    while (pathSegmentNext(path.get(), start, &end) == 1) {
      ASSERT_GT(end, start);
      got.push_back(end);
      start = end;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(pathSegmentNext(path.get(), kPoints - 1, &end), 0);
  }
}

// Edges farther than the reach are not crossed: the same edges with a reach below their distance.
TEST(FeedSections, ReachDecidesACrossing) {
  PathListPtr path = straightPath();
  const double xs[4] = {3, 6, 10, 14};
  PolylineListPtr edges = edgesAt(xs);
  pathMarkLeadTrail(path.get(), edges.get(), 0.4);
  EXPECT_EQ(path->attrs[0].code, 3);
  for (int i = 1; i < kPoints; ++i) EXPECT_EQ(path->attrs[i].code, 0) << i;
}

TEST(FeedSections, SmallestNonNegativeAndSort) {
  const int a[4] = {5, -1, 2, 2};
  EXPECT_EQ(indexSmallestNonNegative(a, 4), 2);
  const int none[3] = {-1, -3, -1};
  EXPECT_EQ(indexSmallestNonNegative(none, 3), -1);
  EdgeCrossing out[4];
  ASSERT_EQ(edgeCrossingsSort(a, out), 3);
  EXPECT_EQ(out[0].index, 2);
  EXPECT_EQ(out[0].kind, 2);
  EXPECT_EQ(out[1].index, 2);
  EXPECT_EQ(out[1].kind, 2);
  EXPECT_EQ(out[2].index, 5);
  EXPECT_EQ(out[2].kind, 1);
}

}  // namespace
}  // namespace kx
