// The feed switches of a run along the blade's edges: the edge feeds pushed and popped round their sections.
#include "tests/fillet/blade_fillet_fixture.h"

namespace kx {
namespace {

using testing::BladeFilletTest;
using testing::Entries;
using testing::jobDir;

// The feed calls of a run, passed on to the NC output, and the feed points with the feed alias in force.
struct FeedTally {
  std::vector<int> modes;       // feed-stack modes set, in order
  int pushes = 0, pops = 0;     //
  int depth = 0, maxDepth = 0;  // feeds pushed and not yet popped
  std::vector<int> aliases;     // the aliases pushed and in force, innermost last
  std::vector<double> feedsPushed;
  std::vector<std::array<double, 3>> feedPoints;  // every feed point taken
  std::vector<int> pointAlias;                    // the pushed alias in force at each, 0 the normal feed
  std::vector<std::array<double, 3>> feedAxes;    // the tool axis at each feed point
  std::array<double, 3> axis{0.0, 0.0, 1.0};      // the axis last sent
  int failPushedPoint = 0;                        // fail the n-th feed point under a pushed feed (1 first)
  int pushedPointsSeen = 0;
};
FeedTally& feedTally() {
  static FeedTally t;
  return t;
}
int tallyPush(double feed, int alias) {
  FeedTally& t = feedTally();
  const int r = ncPushFeed(feed, alias);
  if (r > 0) {
    ++t.pushes;
    t.maxDepth = std::max(t.maxDepth, ++t.depth);
    t.aliases.push_back(alias);
    t.feedsPushed.push_back(feed);
  }
  return r;
}
int tallyPop() {
  FeedTally& t = feedTally();
  const int r = ncPopFeed();
  ++t.pops;
  --t.depth;
  if (!t.aliases.empty()) t.aliases.pop_back();
  return r;
}
void tallyMode(int mode) {
  feedTally().modes.push_back(mode);
  ncSetFeedStackMode(mode);
}
int tallyFeedPoint(const double* point, int kind) {
  FeedTally& t = feedTally();
  if (kind != 1) return 0;
  const int alias = t.aliases.empty() ? 0 : t.aliases.back();
  if (alias != 0 && ++t.pushedPointsSeen == t.failPushedPoint) return -1;
  t.feedPoints.push_back({point[0], point[1], point[2]});
  t.pointAlias.push_back(alias);
  t.feedAxes.push_back(t.axis);
  return 0;
}
int tallyAxis(const double* axis, int) {
  feedTally().axis = {axis[0], axis[1], axis[2]};
  return 0;
}

class FeedSwitchTest : public BladeFilletTest {
 protected:
  // The run with the recording feed calls (the NC output's own underneath) and points.
  int runTallied(const Entries& overrides, int failPushedPoint = 0) {
    feedTally() = FeedTally{};
    feedTally().failPushedPoint = failPushedPoint;
    EmitterNcCalls calls;
    calls.pushFeed = tallyPush;
    calls.popFeed = tallyPop;
    calls.setFeedStackMode = tallyMode;
    emitSetNcCalls(calls);
    emitSetPointCallbacks(tallyFeedPoint, nullptr, nullptr);
    emitSetPositionCallback(tallyAxis);
    const int r = run(overrides);
    emitSetPositionCallback(nullptr);
    emitClearPointCallbacks();
    emitClearNcCalls();
    return r;
  }
  // The feed points without the repeats where one section ends and the next begins.
  static std::vector<std::array<double, 3>> distinctInOrder(const std::vector<std::array<double, 3>>& points) {
    std::vector<std::array<double, 3>> out;
    for (const auto& q : points)
      if (out.empty() || out.back() != q) out.push_back(q);
    return out;
  }
  // The sample job on the blade's own edges with an edge feed other than the normal one (*XVORSCHUB 200).
  static Entries switching() { return {{"*EDGE_AUTO", "1"}, {"*EDGE_FEEDRATE", "300"}}; }
};

// The sections along the edges go out at the edge feed (lead alias 8, trail alias 9); every feed
// pushed is popped before the next section, the stack mode is on for the run only, and the tool passes
// the same feed points as without switching.
TEST_F(FeedSwitchTest, EdgeSectionsAtTheEdgeFeeds) {
  ASSERT_EQ(runTallied({{"*EDGE_FEEDRATE", "0"}}), 1);
  const FeedTally plain = feedTally();
  ASSERT_FALSE(plain.feedPoints.empty());

  ASSERT_EQ(runTallied(switching()), 1);
  const FeedTally& t = feedTally();
  EXPECT_EQ(t.modes, (std::vector<int>{2, 0}));
  EXPECT_EQ(ncOutputState().feedStackMode, 0);
  EXPECT_GT(t.pushes, 0);
  EXPECT_EQ(t.pops, t.pushes);
  EXPECT_EQ(t.depth, 0);
  EXPECT_EQ(t.maxDepth, 1);
  for (const double f : t.feedsPushed) EXPECT_EQ(f, 300.0);
  const auto count = [&](int alias) { return std::count(t.pointAlias.begin(), t.pointAlias.end(), alias); };
  EXPECT_GT(count(8), 0);
  EXPECT_GT(count(9), 0);
  EXPECT_GT(count(0), 0);
  EXPECT_EQ(count(0) + count(8) + count(9), static_cast<long>(t.pointAlias.size()));
  EXPECT_EQ(distinctInOrder(t.feedPoints), distinctInOrder(plain.feedPoints));
}

// Regression: the working edges were moved toward one half of the first level only, so those of the
// other flank went into the blade, out of reach; each path then ran its edge feed along a whole flank.
// The lead feed belongs round the cap at z < -sideEndZ, the trail feed round the one at z > sideEndZ: a
// ball centre there lies within a cutter radius of its cap. Both flanks go at the normal feed.
TEST_F(FeedSwitchTest, EdgeFeedsOnlyRoundTheirCaps) {
  ASSERT_EQ(runTallied(switching()), 1);
  const FeedTally& t = feedTally();
  ASSERT_EQ(t.feedAxes.size(), t.feedPoints.size());
  const double capZ = sector_job::kJob.sideEndZ, r = sector_job::kJob.toolRadius;
  int lead = 0, trail = 0, flankPlus = 0, flankMinus = 0;
  for (std::size_t i = 0; i < t.feedPoints.size(); ++i) {
    double centre[3];
    for (int k = 0; k < 3; ++k) centre[k] = t.feedPoints[i][k] + r * t.feedAxes[i][k];
    const int alias = t.pointAlias[i];
    if (alias == 8) {
      ++lead;
      EXPECT_LT(centre[2], -capZ + r) << "lead feed point " << i << " y " << centre[1];
    } else if (alias == 9) {
      ++trail;
      EXPECT_GT(centre[2], capZ - r) << "trail feed point " << i << " y " << centre[1];
    } else if (std::fabs(centre[2]) < capZ - r) {
      ++(centre[1] > 0.0 ? flankPlus : flankMinus);
    }
  }
  EXPECT_GT(lead, 0);
  EXPECT_GT(trail, 0);
  EXPECT_GT(flankPlus, 0);
  EXPECT_GT(flankMinus, 0);
}

// Either edge feed missing (or both the normal feed): every path goes out whole at the normal feed, and
// the stack mode is never touched.
TEST_F(FeedSwitchTest, NoSwitchingWithoutBothEdgeFeeds) {
  const struct {
    const char* name;
    Entries overrides;
  } cases[] = {
      {"no edge feed", {{"*EDGE_FEEDRATE", "0"}}},
      {"lead feed only", {{"*EDGE_AUTO", "0"}, {"*EDGE_FEEDRATE", "0"}, {"*LEAD_FEEDRATE", "300"}}},
      {"trail feed only", {{"*EDGE_AUTO", "0"}, {"*EDGE_FEEDRATE", "0"}, {"*TRAIL_FEEDRATE", "300"}}},
      {"edge feeds equal to the normal feed", {{"*EDGE_AUTO", "1"}, {"*EDGE_FEEDRATE", "200"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runTallied(c.overrides), 1);
    const FeedTally& t = feedTally();
    EXPECT_TRUE(t.modes.empty());
    EXPECT_EQ(t.pushes, 0);
    EXPECT_EQ(t.pops, 0);
    EXPECT_FALSE(t.feedPoints.empty());
  }
}

// Regression: a set-up failure after the stack mode was set left it set, so every feed change of the
// runs after it pushed a feed. Each exit clears it, and the next run's feeds are those of a clean run.
TEST_F(FeedSwitchTest, FailedRunLeavesNoFeedStackMode) {
  const std::string missing = (jobDir().path / "missing").string();
  ASSERT_EQ(runTallied({{"*EDGE_FEEDRATE", "0"}}), 1);
  const FeedTally clean = feedTally();
  const struct {
    const char* name;
    Entries overrides;
    int result;
  } cases[] = {
      {"hub not classified", {{"*HUB_SURFACE_UNTRIMMED", missing + ".tqd"}}, -1},
      {"part model missing", {{"*APPROX", missing + ".stl"}}, kFacetLoadNoFile},
      {"blade missing", {{"*SURFACE", missing + ".tqd"}}, -1},
      {"the first level misses the blade", {{"*AUFMASS_HORI", "100"}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Entries e = switching();
    e.insert(e.end(), c.overrides.begin(), c.overrides.end());
    EXPECT_EQ(runTallied(e), c.result);
    EXPECT_EQ(feedTally().modes, (std::vector<int>{2, 0}));
    EXPECT_EQ(ncOutputState().feedStackMode, 0);
    ASSERT_EQ(runTallied({{"*EDGE_FEEDRATE", "0"}}), 1);
    EXPECT_TRUE(feedTally().modes.empty());
    EXPECT_EQ(feedTally().feedPoints, clean.feedPoints);
    EXPECT_EQ(feedTally().pushes, 0);
  }
}

// Regression: an edge section whose output fails still pops its feed; the failure is reported, the run
// ends with -2, and the paths after it go out at their feeds.
TEST_F(FeedSwitchTest, FailedSectionPopsItsFeed) {
  ASSERT_EQ(runTallied(switching()), 1);
  const FeedTally whole = feedTally();
  EXPECT_EQ(runTallied(switching(), 1), -2);
  const FeedTally& t = feedTally();
  EXPECT_GT(t.pushes, 0);
  EXPECT_EQ(t.pops, t.pushes);
  EXPECT_EQ(t.depth, 0);
  EXPECT_EQ(sentCount("9999,"), 1);
  EXPECT_TRUE(sent("9999,* Error: path not emitted"));
  EXPECT_LT(t.feedPoints.size(), whole.feedPoints.size());
  // The later paths went out with their edge sections.
  EXPECT_GT(std::count(t.pointAlias.begin(), t.pointAlias.end(), 8), 0);
  EXPECT_EQ(ncOutputState().feedStackMode, 0);
}

}  // namespace
}  // namespace kx
