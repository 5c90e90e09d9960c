#include "region/contour_self_crossing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "region/contour_raw_offset.h"
#include "tests/alloc_failure.h"
#include "tests/region/contour_test_util.h"

namespace kx {
namespace {

struct Found {
  int result = 0;
  std::vector<ContourCrossing> records;
};

Found selfCrossings(const std::vector<Segment2D>& s, int status = 1, CrossingSearch search = CrossingSearch::kGrid) {
  Found f;
  CrossingList* list = crossingListCreate(4);
  f.result = contourSelfCrossingsWith(s.data(), static_cast<int>(s.size()), list, status, search);
  f.records.assign(list->items.get(), list->items.get() + list->count);
  plainListFree(list);
  return f;
}

TEST(ContourSelfCrossings, ConvexPolygonOffsetOutwardsHasNone) {
  for (const double g : {kCornerThresholdDefault, kCornerThresholdMiter}) {
    const std::vector<Segment2D> poly = test::regularPolygon(12, 5.0);
    std::vector<Segment2D> out(2 * poly.size());
    int cnt = 0;
    ASSERT_EQ(contourRawOffset(2.0, poly.data(), 12, out.data(), &cnt, -1, g), kRawOffsetComplete);
    out.resize(static_cast<std::size_t>(cnt));
    const Found f = selfCrossings(out);
    EXPECT_EQ(f.result, 0) << g;
    EXPECT_TRUE(f.records.empty());
  }
}

TEST(ContourSelfCrossings, PlainCrossingOfTwoBranches) {
  const std::vector<Segment2D> s = test::polyline({{0, 0}, {10, 0}, {10, 5}, {4, 5}, {4, -5}}, false);
  const Found f = selfCrossings(s);
  ASSERT_EQ(f.result, 1);
  EXPECT_EQ(f.records[0].segA, 1);
  EXPECT_EQ(f.records[0].segB, 4);
  EXPECT_DOUBLE_EQ(f.records[0].x, 4.0);
  EXPECT_DOUBLE_EQ(f.records[0].y, 0.0);
  EXPECT_DOUBLE_EQ(f.records[0].t, 0.4);
}

struct VertexCase {
  std::string name;
  std::vector<test::Pt> pts;
  int count;  // records expected
  int segB;   // of the first record
};

void PrintTo(const VertexCase& c, std::ostream* os) { *os << c.name; }

class SelfCrossingVertex : public ::testing::TestWithParam<VertexCase> {};

TEST_P(SelfCrossingVertex, RecordedOnceOrNotAtAll) {
  const VertexCase& c = GetParam();
  const Found f = selfCrossings(test::polyline(c.pts, false));
  ASSERT_EQ(f.result, c.count);
  ASSERT_EQ(static_cast<int>(f.records.size()), c.count);
  if (c.count > 0) {
    EXPECT_EQ(f.records[0].segA, 1);
    EXPECT_EQ(f.records[0].segB, c.segB);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SelfCrossingVertex,
    ::testing::Values(
        // The branch passes through segment 1 at its own vertex (5, 0): one record, for the segment ending there.
        VertexCase{"crossing_at_vertex", {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 0}, {5, -5}}, 1, 4},
        // The branch comes down to (5, 0) and goes back up on the same side: a touch, no record.
        VertexCase{"touch_at_vertex", {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 0}, {0, 5}}, 0, 0},
        // It leaves along segment 1 itself: a contact, no record.
        VertexCase{"leaves_along_the_branch", {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 0}, {2, 0}}, 0, 0},
        // Ends on segment 1: the contour's own end is no crossing.
        VertexCase{"end_on_branch", {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 0}}, 0, 0}),
    [](const ::testing::TestParamInfo<VertexCase>& p) { return p.param.name; });

TEST(ContourSelfCrossings, ClosingVertexOfAClosedOffsetIsNoCrossing) {
  const Found f = selfCrossings(test::square(0, 0, 4));
  EXPECT_EQ(f.result, 0);
}

// Random zigzag polylines: the pruned searches must find exactly what the plain one finds.
TEST(ContourSelfCrossings, PrunedSearchesFindWhatTheBruteForceSearchFinds) {
  for (const std::uint32_t seed : {1u, 7u, 42u, 2024u, 99991u}) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<test::Pt> pts;
    double x = 0, y = 0;
    for (int i = 0; i < 400; ++i) {
      pts.push_back({x, y});
      // Mostly to the right with big swings, sometimes back: crossings everywhere.
      x += 1.0 + 3.0 * u(rng);
      y += 6.0 * u(rng);
    }
    // Some vertices snapped onto a coarse lattice: crossings at vertices and collinear overlaps.
    for (std::size_t k = 0; k < pts.size(); k += 3) {
      pts[k].x = std::round(pts[k].x);
      pts[k].y = std::round(pts[k].y);
    }
    const std::vector<Segment2D> s = test::polyline(pts, false);
    for (const int status : {1, -1}) {
      const Found plain = selfCrossings(s, status, CrossingSearch::kPlain);
      ASSERT_GT(plain.result, 10) << "seed " << seed;
      for (const CrossingSearch mode : {CrossingSearch::kGrid, CrossingSearch::kChainIndex}) {
        const Found pruned = selfCrossings(s, status, mode);
        const int m = static_cast<int>(mode);
        ASSERT_EQ(pruned.result, plain.result) << "seed " << seed << " mode " << m;
        for (std::size_t i = 0; i < plain.records.size(); ++i) {
          EXPECT_EQ(pruned.records[i].segA, plain.records[i].segA) << "seed " << seed << " mode " << m << " #" << i;
          EXPECT_EQ(pruned.records[i].segB, plain.records[i].segB) << "seed " << seed << " mode " << m << " #" << i;
          EXPECT_EQ(pruned.records[i].x, plain.records[i].x) << "seed " << seed << " mode " << m << " #" << i;
        }
      }
    }
  }
}

TEST(ContourSelfCrossings, CrossingPastTheSixteenBitRangeIsFound) {
  // 39,997 zigzag segments along x, then up, back left and down through segment 35,001.
  std::vector<test::Pt> pts;
  for (int i = 0; i <= 39997; ++i) pts.push_back({static_cast<double>(i), (i % 2) * 0.5});
  pts.push_back({39997.0, 10.0});
  pts.push_back({35000.25, 10.0});
  pts.push_back({35000.25, -10.0});
  const std::vector<Segment2D> s = test::polyline(pts, false);
  ASSERT_EQ(s.size(), 40000u);
  for (const CrossingSearch mode : {CrossingSearch::kGrid, CrossingSearch::kChainIndex}) {
    const Found f = selfCrossings(s, 1, mode);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.records[0].segA, 35001);
    EXPECT_EQ(f.records[0].segB, 40000);
    EXPECT_NEAR(f.records[0].x, 35000.25, 1e-9);
    EXPECT_NEAR(f.records[0].y, 0.125, 1e-9);
  }
}

TEST(ContourSelfCrossings, GapsOfARawOffsetAreRespected) {
  // The branch comes down to (5, 0) and leaves back along segment 1. Without gaps that is a contact;
  // with a gap between the two branches (kRawOffsetGap) it is recorded as a crossing.
  const std::vector<Segment2D> s = {{0, 0, 10, 0}, {10, 0.5, 10, 5}, {10, 5, 5, 5}, {5, 5, 5, 0}, {5, 0, 2, 0}};
  EXPECT_EQ(selfCrossings(s, 1).result, 0);
  const Found gaps = selfCrossings(s, kRawOffsetGap);
  ASSERT_EQ(gaps.result, 1);
  EXPECT_EQ(gaps.records[0].segA, 1);
  EXPECT_EQ(gaps.records[0].segB, 4);
  // A gap also right after the branch that ends on the crossing: skipped.
  const std::vector<Segment2D> t = {{0, 0, 10, 0}, {10, 0.5, 10, 5}, {10, 5, 5, 5}, {5, 5, 5, 0}, {5, -1, 2, -4}};
  EXPECT_EQ(selfCrossings(t, 1).result, 1);
  EXPECT_EQ(selfCrossings(t, kRawOffsetGap).result, 0);
}

TEST(ContourSelfCrossings, CrossingNearAVertexIsKeptOnTheSegmentItLiesOn) {
  // Segment 3 (0.02 long) ends 5e-5 above segment 0; segment 4 crosses segment 0 just past that vertex.
  // The intersection test also accepts the line of segment 3 at (5, 0), 5e-5 past its end.
  const std::vector<Segment2D> s =
      test::polyline({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 0.02005}, {5, 0.00005}, {4, -1}}, false);
  for (const CrossingSearch search : {CrossingSearch::kGrid, CrossingSearch::kPlain}) {
    const Found f = selfCrossings(s, 1, search);
    ASSERT_EQ(f.result, 1);
    const ContourCrossing& r = f.records[0];
    EXPECT_EQ(r.segA, 1);
    EXPECT_EQ(r.segB, 6);
    EXPECT_LT(test::clampedDistance(r.x, r.y, s[static_cast<std::size_t>(r.segA - 1)]), 1e-12);
    EXPECT_LT(test::clampedDistance(r.x, r.y, s[static_cast<std::size_t>(r.segB - 1)]), 1e-12);
  }
}

TEST(ContourSelfCrossings, NoMemoryGivesMinusOne) {
  const std::vector<Segment2D> s = test::polyline({{0, 0}, {10, 0}, {10, 5}, {4, 5}, {4, -5}}, false);
  CrossingList* list = crossingListCreate(1);
  ASSERT_EQ(crossingListAppend(list, ContourCrossing{}), 1);  // full: the next record needs a growth
  {
    test::FailingAllocations fail;
    EXPECT_EQ(contourSelfCrossings(s.data(), 4, list, 1), 1);  // emptied first: the one record fits
    EXPECT_EQ(crossingListAppend(list, ContourCrossing{}), kCrossingNotStored);
    list->count = 0;
    EXPECT_EQ(contourSelfCrossings(s.data(), 4, list, kRawOffsetGap),
              kContourNoMemory);  // the gap flags cannot be allocated
  }
  plainListFree(list);
}

// --- validation ----------------------------------------------------------------------

// Offset crossing itself at (5, 2): branch A along +x on segment 1, branch B down on segment 4.
const std::vector<Segment2D> kCrossedOffset = test::polyline({{0, 2}, {10, 2}, {10, 4}, {5, 4}, {5, 0}}, false);

TEST(CrossingsValidate, DiscEnteredByTheInputRejects) {
  const std::vector<Segment2D> input = {{0, 0, 10, 0}};
  struct Case {
    const char* name;
    double d;
    int side;
    int state;
  } cases[] = {
      {"disc clear, turn keeps it", 1.0, 1, 1},
      {"disc clear, turn drops it", 1.0, -1, 0},
      {"disc entered", 2.5, 1, 0},
      // Radius d - 0.001 stops short of the input at distance 2.
      {"disc just short", 2.0005, 1, 1},
  };
  for (const Case& c : cases) {
    ContourCrossing r{5, 2, 0.5, 1, 4, 7};
    crossingsValidate(&r, 1, kCrossedOffset.data(), 5, input.data(), 1, c.d, c.side);
    EXPECT_EQ(r.state, c.state) << c.name;
  }
}

TEST(CrossingsValidate, SmallDistanceKeepsAMeaningfulDisc) {
  // d = 0.05: a crossing 0.04 from the input lies inside its disc. A margin equal to d would accept it.
  const std::vector<Segment2D> input = {{0, 1.96, 10, 1.96}};
  ContourCrossing r{5, 2, 0.5, 1, 4, 1};
  crossingsValidate(&r, 1, kCrossedOffset.data(), 5, input.data(), 1, 0.05, 1);
  EXPECT_EQ(r.state, 0);
}

TEST(CrossingsValidate, CrossingAtTheOffsetStartIsProbedAlongTheOffset) {
  // The record lies on the offset's start: the probe a tenth of the way to the segment end decides.
  const std::vector<Segment2D> offset = test::polyline({{0, 2}, {10, 2}, {10, 4}}, false);
  const std::vector<Segment2D> farInput = {{0, -5, 10, -5}};
  const std::vector<Segment2D> nearProbe = {{0.5, 0, 0.5, 10}};  // passes 0.5 from the probe at x = 1
  ContourCrossing r{0, 2, 0, 1, 2, 7};
  crossingsValidate(&r, 1, offset.data(), 2, farInput.data(), 1, 1.0, 1);
  EXPECT_EQ(r.state, 1);
  r.state = 7;
  crossingsValidate(&r, 1, offset.data(), 2, nearProbe.data(), 1, 1.0, 1);
  EXPECT_EQ(r.state, 0);
}

TEST(CircleEntersContour, TangentsAndEndPointsDoNotEnter) {
  const Circle2D c{0, 0, {0, 0, 0, 0}, 1.0};
  const struct {
    const char* name;
    Segment2D s;
    int enters;
  } cases[] = {
      {"through", {-2, 0, 2, 0}, 1}, {"one crossing", {0, 0, 2, 0}, 1},
      {"tangent", {-2, 1, 2, 1}, 0}, {"ends on the circle", {1, 0, 2, 0}, 0},
      {"outside", {-2, 3, 2, 3}, 0}, {"wholly inside", {-0.5, 0, 0.5, 0}, 0},
  };
  for (const auto& k : cases) EXPECT_EQ(circleEntersContour(c, &k.s, 1), k.enters) << k.name;
}

TEST(CrossingTurnTest, SideDecides) {
  const ContourCrossing r{5, 2, 0.5, 1, 4, 1};
  EXPECT_EQ(crossingTurnTest(r, kCrossedOffset.data(), 5, 1), kTurnKeeps);
  EXPECT_EQ(crossingTurnTest(r, kCrossedOffset.data(), 5, -1), kTurnDrops);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// The tree only narrows which segments are tested: the answers equal those of the full scan.
TEST(CircleEntersContour, TreeGivesTheAnswersOfTheFullScan) {
  for (const std::uint32_t seed : {3u, 17u, 4242u}) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<test::Pt> pts;
    // A random walk of short steps, some of them tiny; the count leaves the last run part-filled.
    double x = 20.0, y = 20.0;
    for (int i = 0; i < 300 + static_cast<int>(seed % 7); ++i) {
      const double step = i % 7 == 0 ? 0.001 : 2.0;
      x += step * (u(rng) - 0.5);
      y += step * (u(rng) - 0.5);
      pts.push_back({x, y});
    }
    const std::vector<Segment2D> s = test::polyline(pts, false);
    const int n = static_cast<int>(s.size());
    SegmentRunTree tree;
    ASSERT_TRUE(segmentRunTreeBuild(tree, s.data(), n));
    int entered = 0;
    for (int k = 0; k < 2000; ++k) {
      const Circle2D c{x + 20.0 * (u(rng) - 0.5), y + 20.0 * (u(rng) - 0.5), {0, 0, 0, 0}, 3.0 * u(rng)};
      const int full = circleEntersContour(c, s.data(), n);
      entered += full;
      ASSERT_EQ(circleEntersContourNear(c, s.data(), n, &tree), full) << "seed " << seed << " circle " << k;
    }
    EXPECT_GT(entered, 100) << seed;
  }
}

// Validation through the tree accepts and rejects the crossings of raw offsets of random stars exactly as
// the scan of every input segment does.
TEST(CrossingsValidate, TreeDecidesAsThePlainScan) {
  int accepted = 0, rejected = 0;
  for (const std::uint32_t seed : {5u, 77u, 901u, 2024u}) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int m = 200 + static_cast<int>(seed % 13);
    std::vector<test::Pt> pts;
    for (int i = 0; i < m; ++i) {
      const double a = 2.0 * 3.14159265358979323846 * i / m;
      const double r = 30.0 + 6.0 * u(rng) + 4.0 * std::sin(9.0 * a);
      pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const std::vector<Segment2D> in = test::polyline(pts, true);
    const int n = static_cast<int>(in.size());
    SegmentRunTree tree;
    ASSERT_TRUE(segmentRunTreeBuild(tree, in.data(), n));
    for (const double d : {0.5, 2.0, 5.0}) {
      for (const int side : {1, -1}) {
        std::vector<Segment2D> raw(3 * in.size());
        int cnt = 0;
        const int status = contourRawOffset(d, in.data(), n, raw.data(), &cnt, side, kCornerThresholdDefault);
        ASSERT_NE(status, kRawOffsetFailed);
        raw.resize(static_cast<std::size_t>(cnt));
        Found f = selfCrossings(raw, status);
        std::vector<ContourCrossing> plain = f.records;
        const int k = static_cast<int>(plain.size());
        if (k == 0) continue;
        crossingsValidate(plain.data(), k, raw.data(), cnt, in.data(), n, d, side);
        crossingsValidate(f.records.data(), k, raw.data(), cnt, in.data(), n, d, side, &tree);
        for (int i = 0; i < k; ++i) {
          ASSERT_EQ(f.records[i].state, plain[i].state) << seed << " d " << d << " side " << side << " #" << i;
          (plain[i].state == 1 ? accepted : rejected) += 1;
        }
      }
    }
  }
  // Both decisions occur, or the comparison shows nothing.
  EXPECT_GT(accepted, 10);
  EXPECT_GT(rejected, 20);
}

}  // namespace
}  // namespace kx
