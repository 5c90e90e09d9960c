#include "orient/holder_check.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "collision/assembly_check.h"
#include "geom/alloc_hook.h"
#include "geom/path_list.h"
#include "orient/head_avoidance.h"
#include "orient/orient_state.h"
#include "settings/run_settings.h"
#include "tests/orient/fake_assembly_checks.h"

namespace kx {
namespace {

using testing::FakeAssembly;
using testing::FakeAssemblyScope;

// The check only tests the pointer; it never reads the grid.
HeightGrid* someGrid() {
  static char grid;
  return reinterpret_cast<HeightGrid*>(&grid);
}

// Point i at (i, 0, 0) with parameter i; axes tilted by `tilt` toward +X when asked for.
PathListPtr line(int n, bool axes, double tilt = 0.0) {
  PathListPtr l(pathListCreate(n, axes));
  const double a[3] = {std::sin(tilt), 0.0, std::cos(tilt)};
  for (int i = 0; i < n; ++i) {
    const double p[3] = {static_cast<double>(i), 0.0, 0.0};
    pathListAppend(l.get(), i, p, PointAttr{}, a, 0);
  }
  return l;
}

std::vector<int> kinds(const PathPointList* l, int upTo) {
  std::vector<int> k;
  for (int i = 0; i < upTo; ++i) k.push_back(l->attrs[i].kind);
  return k;
}

class HolderCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetOrientState();
    settings_.heightGrid = someGrid();
  }
  void TearDown() override { resetOrientState(); }
  FiveAxisSettings settings_;
};

struct CutCase {
  const char* name;
  int n;
  bool gapsOnly;
  std::map<int, int> codeAt;
  int result;
  int count;
  std::vector<int> marked;  // indices of kind 10 afterwards (also beyond the cut)
};

// Every point but gaps is tested once, however early a collision lies; the cut is the lowest colliding
// index whatever thread found it.
TEST_F(HolderCheckTest, CutTableAtOneAndEightThreads) {
  const std::vector<CutCase> cases = {
      {"empty path", 0, false, {}, 1, 0, {}},
      {"gaps only", 6, true, {{2, -2}}, 1, 6, {}},
      {"collision at 0 leaves nothing", 10, false, {{0, -2}}, -2, 0, {0}},
      {"collision at 1 leaves one point, which goes too", 10, false, {{1, -2}}, -2, 0, {1}},
      {"collisions at 7 and 3 on different threads", 10, false, {{7, -2}, {3, -2}}, -2, 3, {3, 7}},
      {"holder against its obstacle", 10, false, {{4, kAssemblyHitHolder}}, -2, 4, {4}},
      {"head against its obstacle", 10, false, {{4, kAssemblyHitHead}}, -2, 4, {4}},
      {"cutter against the part facets", 10, false, {{4, kAssemblyHitPartFacets}}, -2, 4, {4}},
      {"shank against its obstacle", 10, false, {{6, kAssemblyHitShank}, {8, -5}}, -2, 6, {6, 8}},
      {"no frame for the axis neither marks nor cuts", 10, false, {{4, kAssemblyNoFrame}}, 1, 10, {}},
  };
  const int saved = omp_get_max_threads();
  for (const CutCase& c : cases) {
    for (int threads : {1, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      omp_set_num_threads(threads);
      FakeAssembly fake;
      fake.codeAt = c.codeAt;
      FakeAssemblyScope scope(fake);
      PathListPtr path = line(c.n, true, 0.2);
      if (c.gapsOnly)
        for (int i = 0; i < c.n; ++i) path->attrs[i].kind = kKindGap;
      EXPECT_EQ(holderCheckPath(&settings_, path.get(), 0), c.result);
      EXPECT_EQ(path->count, c.count);
      EXPECT_EQ(fake.checks.load(), c.gapsOnly ? 0 : c.n);
      std::vector<int> expect(static_cast<std::size_t>(c.n), c.gapsOnly ? kKindGap : kKindNormal);
      for (int i : c.marked) expect[static_cast<std::size_t>(i)] = kKindHolderHit;
      EXPECT_EQ(kinds(path.get(), c.n), expect);
    }
  }
  omp_set_num_threads(saved);
}

TEST_F(HolderCheckTest, WithoutAHeightGridNothingIsTested) {
  FakeAssembly fake;
  fake.codeAt = {{0, -2}};
  FakeAssemblyScope scope(fake);
  settings_.heightGrid = nullptr;
  settings_.holderOption = 0;
  for (int avoid : {0, 1}) {
    PathListPtr path = line(5, true);
    EXPECT_EQ(holderCheckPath(&settings_, path.get(), avoid), 1);
    EXPECT_EQ(path->count, 5);
    EXPECT_EQ(kinds(path.get(), 5), std::vector<int>(5, kKindNormal));
  }
  EXPECT_EQ(fake.checks.load() + fake.tilts.load(), 0);
}

// A tilt that frees a position stays in the path, also beyond a later cut; without the avoid flag the
// same path is cut where the tilt limit drops.
TEST_F(HolderCheckTest, AvoidFlagKeepsTheFreedAxis) {
  FakeAssembly fake;
  fake.maxTilt0 = 0.5;
  fake.maxTiltSlope = -0.03;  // 0.5 at x = 0, 0.23 at x = 9: tilt 0.4 collides from x = 4 on
  FakeAssemblyScope scope(fake);
  const double tilt = 0.4;
  {
    PathListPtr path = line(10, true, tilt);
    EXPECT_EQ(holderCheckPath(&settings_, path.get(), 1), 1);
    ASSERT_EQ(path->count, 10);
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      const double* a = path->axis(i);
      const double b = std::acos(a[2]);
      if (i < 4) {
        EXPECT_NEAR(b, tilt, 1e-12) << "a free axis stays";
      } else {
        EXPECT_NEAR(b, 0.9 * (0.5 - 0.03 * i), 1e-12) << "the freed axis is written back";
      }
      EXPECT_NEAR(a[1], 0.0, 1e-15) << "the azimuth stays";
      EXPECT_GT(a[0], 0.0);
      EXPECT_EQ(path->attrs[i].kind, kKindNormal);
    }
  }
  {
    PathListPtr path = line(10, true, tilt);
    fake.codeAt = {{7, -2}};  // no tilt frees it: the cut, with the freed axes beyond it kept
    EXPECT_EQ(holderCheckPath(&settings_, path.get(), 1), -2);
    EXPECT_EQ(path->count, 7);
    EXPECT_NEAR(std::acos(path->axis(8)[2]), 0.9 * (0.5 - 0.03 * 8), 1e-12);
  }
  {
    fake.codeAt.clear();
    PathListPtr path = line(10, true, tilt);
    EXPECT_EQ(holderCheckPath(&settings_, path.get(), 0), -2);
    EXPECT_EQ(path->count, 4);
    EXPECT_NEAR(std::acos(path->axis(6)[2]), tilt, 1e-12) << "no tilt without the avoid flag";
  }
}

// A path without axes is tested upright in every mode and never gets axes (ASan watches the reads).
TEST_F(HolderCheckTest, PathWithoutAxesIsTestedUprightInEveryMode) {
  static char lift;
  struct Mode {
    const char* name;
    int avoid;
    void (*set)(FiveAxisSettings&);
    bool translated;
  } modes[] = {
      {"plain", 0, [](FiveAxisSettings&) {}, false},
      {"avoid flag", 1, [](FiveAxisSettings&) {}, false},
      {"head avoidance mode", 1, [](FiveAxisSettings& s) { s.holderOption = 1; }, false},
      {"tilt avoidance mode", 1,
       [](FiveAxisSettings&) {
         orientState().holder.tiltAvoid = 1;
         orientState().holder.tiltAvoidLift = reinterpret_cast<const FacetModel*>(&lift);
       },
       false},
      {"re-check", 0,
       [](FiveAxisSettings&) {
         orientState().holder.recheck[0] = 1;
         orientState().holder.recheck[1] = 1;
       },
       false},
      {"vertical-axis mode", 1, [](FiveAxisSettings&) { orientState().holder.verticalAxis = 1; }, true},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    resetOrientState();
    FiveAxisSettings s;
    s.heightGrid = someGrid();
    m.set(s);
    FakeAssembly fake;
    fake.maxTilt0 = 0.01;  // any tilted axis collides
    FakeAssemblyScope scope(fake);
    PathListPtr path = line(6, false);
    EXPECT_EQ(holderCheckPath(&s, path.get(), m.avoid), 1);
    EXPECT_EQ(path->count, 6);
    EXPECT_FALSE(path->hasAxes());
    EXPECT_EQ(path->axes, nullptr);
    EXPECT_EQ(fake.tiltedAxes.load(), 0);
    EXPECT_GE((m.translated ? fake.translated : fake.checks).load(), 6);
  }
}

// With an avoidance mode and the avoid flag a path with axes goes to the head avoidance instead of the
// tilt check; a negative result becomes -2, and every point left, gaps included, is fed to the tool-length
// analysis with that result.
TEST_F(HolderCheckTest, HeadAvoidanceBranch) {
  FakeAssembly fake;
  fake.codeAt = {{3, kAssemblyHitHead}};  // no axis frees it
  FakeAssemblyScope scope(fake);
  settings_.holderOption = 1;
  settings_.tiltMax = 1.0;
  setToolCollCheck(1);
  avoidanceSetNextPathKind(3);
  PathListPtr path = line(6, true, 0.2);
  path->attrs[1].kind = kKindGap;
  EXPECT_EQ(holderCheckPath(&settings_, path.get(), 1), -2);
  EXPECT_EQ(path->count, 3) << "the path ends before the point no axis frees";
  EXPECT_EQ(path->attrs[0].kind, kKindGap) << "a single point between gaps is no section";
  EXPECT_EQ(fake.lengthRecords.load(), 3);
  EXPECT_EQ(fake.tilts.load(), 0) << "no tilt search in this branch";
  EXPECT_EQ(avoidanceNextPathKind(), 0) << "the kind holds for one call";
  SCOPED_TRACE("without the avoid flag the plain check runs");
  const int before = fake.checks.load();
  PathListPtr plain = line(6, true, 0.2);
  EXPECT_EQ(holderCheckPath(&settings_, plain.get(), 0), -2);
  EXPECT_EQ(plain->count, 3);
  EXPECT_EQ(fake.checks.load() - before, 6);
}

TEST_F(HolderCheckTest, ToolLengthAnalysisDecides) {
  struct Case {
    const char* name;
    bool active, clears;
    int code;
    int result, count;
  } cases[] = {
      {"inactive: the code stands", false, false, -2, -2, 3},
      {"a length change clears the collision", true, true, -2, 1, 8},
      {"no length change clears it", true, false, kAssemblyHitHead, -2, 3},
      {"the analysis turns a missing frame into a collision", true, false, kAssemblyNoFrame, -2, 3},
  };
  setToolCollCheck(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAssembly fake;
    fake.codeAt = {{3, c.code}};
    fake.lengthActive = c.active;
    fake.lengthClears = c.clears;
    FakeAssemblyScope scope(fake);
    PathListPtr path = line(8, true);
    EXPECT_EQ(holderCheckPath(&settings_, path.get(), 0), c.result);
    EXPECT_EQ(path->count, c.count);
    EXPECT_EQ(fake.lengthRecords.load(), 8);
  }
}

// The tool-length analysis carries its search from one position to the next, so what it reports
// depends on the order it is fed: it must see every position (gaps aside) in path order with the
// axis that was checked, at any thread count and however unevenly the positions cost.
TEST_F(HolderCheckTest, ToolLengthAnalysisSeesThePathInOrderAtAnyThreadCount) {
  struct Case {
    const char* name;
    int n;
    std::map<int, int> workAt;
    std::vector<int> gaps;
    int avoid;
    bool noRoom;  // the per-position codes cannot be kept
  } cases[] = {
      {"the first positions cost most", 48, {{0, 400000}, {1, 300000}, {2, 200000}}, {}, 0, false},
      {"every fifth costs more, with gaps",
       60,
       {{5, 200000}, {10, 200000}, {15, 200000}, {30, 300000}},
       {7, 21},
       0,
       false},
      {"tilts free the positions, the first costs most", 40, {{0, 400000}, {2, 200000}}, {}, 1, false},
      {"no room for the codes", 30, {{0, 400000}}, {4}, 0, true},
  };
  setToolCollCheck(1);
  const int saved = omp_get_max_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<double>> fed[2];
    int results[2], counts[2];
    const int teams[2] = {1, 6};
    for (int t = 0; t < 2; ++t) {
      omp_set_num_threads(teams[t]);
      FakeAssembly fake;
      fake.workAt = c.workAt;
      fake.maxTilt0 = 0.25;  // the path's 0.3 collides unless a tilt frees it
      fake.codeAt = {{c.n / 2, kAssemblyHitHolder}};
      fake.lengthActive = fake.lengthClears = true;
      FakeAssemblyScope scope(fake);
      PathListPtr path = line(c.n, true, 0.3);
      for (int g : c.gaps) path->attrs[g].kind = kKindGap;
      if (c.noRoom) setAllocationHook([](std::size_t) { return false; });
      results[t] = holderCheckPath(&settings_, path.get(), c.avoid);
      setAllocationHook(nullptr);
      counts[t] = path->count;
      fed[t] = fake.lengthFed;
      std::vector<std::vector<double>> expect;
      for (int i = 0; i < c.n; ++i)
        if (std::find(c.gaps.begin(), c.gaps.end(), i) == c.gaps.end())
          expect.push_back({static_cast<double>(i), path->axis(i)[0], path->axis(i)[1], path->axis(i)[2]});
      EXPECT_EQ(fed[t], expect) << teams[t] << " threads";
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(fed[0], fed[1]);
  }
  omp_set_num_threads(saved);
}

// The modes no run sets: how the vertical-axis check changes the path by result mode, and the re-check.
TEST_F(HolderCheckTest, ModesWithoutASetter) {
  struct Case {
    const char* name;
    int vertical, resultMode, recheck;
    int result, count;
    std::vector<int> marked;
  } cases[] = {
      {"vertical, mode 0 cuts", 1, 0, 0, -2, 3, {3, 6}},
      {"vertical, mode 2 marks the rest", 1, 2, 0, -2, 8, {3, 4, 6, 7}},
      {"vertical, mode 3 neither cuts nor marks the rest", 1, 3, 0, -2, 8, {3, 6}},
      {"vertical, mode 4 searches heights and never marks", 1, 4, 0, 1, 8, {}},
      {"re-check after a free parallel check", 0, 0, 1, kAssemblyNoFrame, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetOrientState();
    orientState().holder.verticalAxis = c.vertical;
    orientState().holder.resultMode = c.resultMode;
    orientState().holder.recheck[0] = orientState().holder.recheck[1] = c.recheck;
    FakeAssembly fake;
    if (c.recheck)
      fake.codeAt = {{3, kAssemblyNoFrame}, {6, kAssemblyNoFrame}};
    else
      fake.codeAt = {{3, -2}, {6, -2}};
    FakeAssemblyScope scope(fake);
    PathListPtr path = line(8, true);
    path->attrs[5].kind = kKindGap;
    EXPECT_EQ(holderCheckPath(&settings_, path.get(), 0), c.result);
    EXPECT_EQ(path->count, c.count);
    std::vector<int> expect(8, kKindNormal);
    expect[5] = kKindGap;
    for (int i : c.marked) expect[static_cast<std::size_t>(i)] = kKindHolderHit;
    EXPECT_EQ(kinds(path.get(), 8), expect);
    if (c.resultMode == 4) {
      EXPECT_EQ(fake.heights.load(), 7);
    }
  }
}

}  // namespace
}  // namespace kx
