/*
 * Tests the tool length analysis. It turns a tool assembly collision into a proposed extension or
 * a shorter length, reports the outcome as message lines, and keeps the first holder hit along a
 * path. Each fixture builds a tool assembly from a test part and test tool before
 * toolLengthAnalysisCreate runs. toolLengthAnalysisRecord then feeds it collision outcomes, and
 * toolLengthAnalysisReport or toolLengthAnalysisWarn read the accumulated state. TearDown frees
 * the analysis before the assembly and resets the global unit factor, so no state leaks into the
 * next test.
 */
#include "collision/tool_length.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <vector>

#include "collision/assembly_check.h"
#include "collision/tool_assembly.h"
#include "cycle/cycle_parameters_setup.h"
#include "settings/cycle_parameters.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/collision/lift_test_models.h"
#include "tests/collision/poly_test_support.h"
#include "tests/nurbs/message_capture.h"
#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

// Fixture shared by the analysis tests; the assembly it builds is what collisionCheckToolAssembly
// checks against.
class ToolLengthTest : public testing::PolyFileTest {
 public:
  // The assembly is freed first so a build left by an earlier test cannot linger; the test stops
  // here if the build does not return 1.
  void SetUp() override {
    PolyFileTest::SetUp();
    toolAssemblyFree();
    ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.01, 0.3), 1);
  }
  // The analysis goes before the assembly, and the unit factor is reset because several tests
  // raise it to 25.
  void TearDown() override {
    toolLengthAnalysisFree();
    toolAssemblyFree();
    setUnitFactor(1.0);
    PolyFileTest::TearDown();
  }
  testing::TestModel part_{testing::levelSquareTris(0.0, 200.0), testing::ballOf(3.0)};
  ToolDescription td_ = testing::assemblyTestTool();
};

// Tool axis pointing straight up, used by most cases; the null-record check also uses it as a
// point.
const double kUp[3] = {0, 0, 1};

TEST_F(ToolLengthTest, RecordAnswersByClassAndPermission) {
  const double holderDeep[3] = {0, 0, -30.34};  // the holder's bottom 0.34 below the plate
  struct Case {
    const char* what;
    int reduce, extend;
    int hitClass, code;
    int result, extendSteps;
  };
  // Each row gives the reduce and extend permissions, the hit class and code passed in, and the
  // code and extension step count expected back. The rows show every collision that is not
  // resolved coming back as -2, whatever code went in.
  const std::vector<Case> cases = {
      {"holder, extension allowed: 3.4 steps make 4", 0, 1, kHitHolder, -2, 1, 4},
      {"holder by code alone", 0, 1, kHitNone, -3, 1, 4},
      {"holder, extension not allowed", 0, 0, kHitHolder, -2, -2, 0},
      {"shank stays a collision", 0, 1, kHitNone, -7, -2, 0},
      {"cutter on the part facets stays a collision", 0, 1, kHitNone, -10, -2, 0},
      {"cone stays a collision", 0, 1, kHitCone, -10, -2, 0},
  };
  // Each create starts a fresh analysis, so a row expecting 0 extension steps is not affected by
  // the 4 left by the row before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(toolLengthAnalysisCreate(&td_, static_cast<std::int16_t>(c.reduce), static_cast<std::int16_t>(c.extend),
                                       0.1, 100.0),
              1);
    EXPECT_EQ(toolLengthAnalysisRecord(holderDeep, kUp, c.hitClass, c.code), c.result);
    EXPECT_EQ(toolLengthAnalysis()->extendSteps, c.extendSteps);
  }
  // With the axis at 45 degrees in the x-z plane, the extension must be measured along the axis
  // rather than in z.
  SCOPED_TRACE("a tilted axis goes through the lite check along the axis");
  ASSERT_EQ(toolLengthAnalysisCreate(&td_, 0, 1, 0.1, 100.0), 1);
  const double s = std::sqrt(0.5), tilted[3] = {s, 0.0, s};
  const double low[3] = {0, 0, -20.0};
  // Precondition: the unextended assembly really hits with its holder at this point and axis.
  ASSERT_EQ(collisionCheckToolAssembly(low, tilted, nullptr), -2);
  EXPECT_EQ(toolLengthAnalysisRecord(low, tilted, kHitHolder, -2), 1);
  // The extension distance is the step count times the 0.1 step.
  const double d = toolLengthAnalysis()->extendSteps * 0.1;
  // moved shifts the point back along the tilted axis by d, and less by one step fewer. Together
  // they show the count is the smallest one that clears the holder.
  const double moved[3] = {d * s, 0.0, -20.0 + d * s}, less[3] = {(d - 0.1) * s, 0.0, -20.0 + (d - 0.1) * s};
  EXPECT_EQ(collisionCheckToolAssembly(moved, tilted, nullptr), 1);
  EXPECT_EQ(collisionCheckToolAssembly(less, tilted, nullptr), -2);
}

TEST_F(ToolLengthTest, WithoutAnAnalysisTheCodeStays) {
  toolLengthAnalysisFree();
  // With no analysis present, record passes every code through unchanged, including the success
  // code 1.
  for (int code : {1, -2, -7, -10}) EXPECT_EQ(toolLengthAnalysisRecord(kUp, kUp, kHitHolder, code), code);
}

TEST_F(ToolLengthTest, StepIsAtLeastATenthAndReductionStartsAtTheFreeShank) {
  ASSERT_EQ(toolLengthAnalysisCreate(&td_, 1, 0, 0.05, 100.0), 1);
  const ToolLengthAnalysis* a = toolLengthAnalysis();
  // The requested 0.05 is raised to the 0.1 minimum step.
  EXPECT_EQ(a->step, 0.1);
  EXPECT_EQ(a->freeShank, 18.0);
  // The 18 free shank over the 0.1 step allows at most 180 steps of shortening, stored as a
  // negative count. It is also the starting value while no point has limited it.
  EXPECT_EQ(a->maxReduceSteps, -180);
  EXPECT_EQ(a->reduceSteps, -180);
  EXPECT_EQ(a->toolLength, 33.0);
  ASSERT_EQ(toolLengthAnalysisCreate(&td_, 0, 0, 0.5, 100.0), 1);
  // Without permission to reduce, the count starts at 0.
  EXPECT_EQ(toolLengthAnalysis()->reduceSteps, 0);
}

TEST_F(ToolLengthTest, ReductionShrinksOnlyWhereTheFullOneCollides) {
  ASSERT_EQ(toolLengthAnalysisCreate(&td_, 1, 0, 0.1, 100.0), 1);
  const double high[3] = {0, 0, 50.0};
  // A point far above the plate leaves the full 18 reduction available.
  EXPECT_EQ(toolLengthAnalysisRecord(high, kUp, kHitNone, 1), 1);
  EXPECT_EQ(toolLengthAnalysis()->reduceSteps, -180) << "18 shorter is still free up there";
  const double near[3] = {0, 0, -30.0 + 5.05};  // holder bottom 5.05 above the plate
  // The holder bottom sits 5.05 above the plate, so only 5.0 of shortening stays clear: 50 whole
  // steps, with the partial half step dropped.
  EXPECT_EQ(toolLengthAnalysisRecord(near, kUp, kHitNone, 1), 1);
  EXPECT_EQ(toolLengthAnalysis()->reduceSteps, -50);
  EXPECT_EQ(toolLengthAnalysisRecord(high, kUp, kHitNone, 1), 1);
  // The count only ever moves toward zero, so a later free point cannot restore the larger
  // reduction.
  EXPECT_EQ(toolLengthAnalysis()->reduceSteps, -50) << "it never grows back";
}

TEST_F(ToolLengthTest, WarningsAndReportsPerMode) {
  // At a factor of 25 the reported lengths are divided by 25: the 33 tool length reads 1.32.
  setUnitFactor(25.0);
  const double holderDeep[3] = {0, 0, -30.34};
  struct Case {
    const char* what;
    int reduce, extend, mode;
    int hitClass;
    std::vector<std::string> messages;
  };
  // Each row lists the exact report lines in order. With extension, 0.34 rounds up to 4 steps, 0.4
  // in all. The extended length is (33 + 0.4) / 25 = 1.336, printed 1.34, and the extension is 0.4
  // / 25 = 0.016.
  const std::vector<Case> cases = {
      {"holder, mode 0", 0, 0, 0, kHitHolder, {"5511,0", "5541,0"}},
      {"holder, mode 2", 0, 0, 2, kHitHolder, {"5521,0", "5541,0"}},
      {"head, mode 3", 0, 0, 3, kHitHead, {"5530,0", "5540,0"}},
      {"holder, other mode: nothing warned", 0, 0, 1, kHitHolder, {"5541,0"}},
      {"shank: other", 0, 1, 0, kHitShank, {"5513,0", "5543,0", "5506,0"}},
      {"holder, extension: the new length", 0, 1, 0, kHitHolder, {"5505,1.32,1.34", "5500,0.016000"}},
      {"holder, reduction allowed", 1, 0, 0, kHitHolder, {"5511,0", "5541,0", "5506,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(toolLengthAnalysisCreate(&td_, static_cast<std::int16_t>(c.reduce), static_cast<std::int16_t>(c.extend),
                                       0.1, 100.0),
              1);
    // The return value is not checked here; only the state it leaves for the report matters.
    toolLengthAnalysisRecord(holderDeep, kUp, c.hitClass, -2);
    // Clearing just before the report limits the comparison to the report's own messages.
    clearMessages();
    toolLengthAnalysisReport(static_cast<std::int16_t>(c.mode));
    EXPECT_EQ(messages(), c.messages);
    clearMessages();
    // The report has already issued this mode's warnings, so a second warn finds nothing left and
    // returns 0.
    EXPECT_EQ(toolLengthAnalysisWarn(c.mode), 0) << "each warning once";
  }
  SCOPED_TRACE("nothing seen, reduction allowed: the shortened length");
  ASSERT_EQ(toolLengthAnalysisCreate(&td_, 1, 0, 0.1, 100.0), 1);
  const double near[3] = {0, 0, -30.0 + 5.05};
  toolLengthAnalysisRecord(near, kUp, kHitNone, 1);
  clearMessages();
  toolLengthAnalysisReport(0);
  // Only the 5.0 reduction from the near point applies: (33 - 5.0) / 25 = 1.12.
  EXPECT_EQ(messages(), (std::vector<std::string>{"5504,1.32,1.12"}));
}

// One record shared by the iterations of a loop keeps the hit of the lowest path index, whichever thread
// stores first: the same record at 1, 2 and 8 threads, also when the stores come from inner regions.
TEST(HolderHitRecord, LowestPathIndexWinsAtAnyThreadCount) {
  constexpr int kPoints = 1000;
  // Collisions fall at 41, 138, 235 and every 97 after, and at every index above 900, so 41 is the
  // lowest.
  auto colliding = [](int i) { return i % 97 == 41 || i > 900; };
  auto run = [&](int threads, bool inner) {
    // Default-constructed with no hit; the point stored with index 41 is (41, -20.5, 1).
    HolderHit hit;
#pragma omp parallel for schedule(dynamic, 7) num_threads(threads)
    for (int i = 0; i < kPoints; ++i) {
      if (!colliding(i)) continue;
      const double p[3] = {static_cast<double>(i), -0.5 * i, 1.0};
      if (!inner) {
        holderHitStore(&hit, i, p);
        continue;
      }
#pragma omp parallel num_threads(2)
      holderHitStore(&hit, i, p);
    }
    return hit;
  };
  for (bool inner : {false, true})
    for (int threads : {1, 2, 8}) {
      SCOPED_TRACE(std::to_string(threads) + (inner ? " threads, inner regions" : " threads"));
      const HolderHit hit = run(threads, inner);
      EXPECT_EQ(hit.hit, 1);
      EXPECT_EQ(hit.index, 41);
      EXPECT_EQ(hit.point[0], 41.0);
      EXPECT_EQ(hit.point[1], -20.5);
      EXPECT_EQ(hit.point[2], 1.0);
    }
  HolderHit none;
  // A null record is accepted and ignored; none checks that a default HolderHit starts with hit 0.
  holderHitStore(nullptr, 0, kUp);  // no record: nothing, no crash
  EXPECT_EQ(none.hit, 0);
}

// A holder check along a path from a parallel loop: the hit recorded is that of the first colliding
// point of the path, found by a serial scan, at 1, 2 and 8 threads.
TEST_F(ToolLengthTest, HolderHitAlongAPathIsTheFirstCollidingPoint) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(8);  // slots for a team of 8 on any machine
  toolAssemblyFree();
  // The assembly is rebuilt after the thread count is raised to 8, rather than reusing the one
  // from SetUp.
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.01, 0.3), 1);
  constexpr int kPoints = 200;
  auto pointAt = [](int i, double* p) {
    p[0] = 0.5 * (i % 10);
    p[1] = 0.3 * (i % 7);
    // Index 5 is the first with i % 13 == 5, at z -44.95. The other such indices and all from 150
    // on dip low; the rest stay at 5.
    p[2] = (i % 13 == 5 || i >= 150) ? -45.0 + 0.01 * i : 5.0;  // the holder through the plate, or clear
  };
  int first = -1;
  // The serial reference scan stops at the first point whose check returns a negative code.
  for (int i = 0; i < kPoints && first < 0; ++i) {
    double p[3];
    pointAt(i, p);
    if (collisionCheckToolAssembly(p, kUp, nullptr) < 0) first = i;
  }
  ASSERT_EQ(first, 5);
  HolderHit serial;
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    HolderHit hit;
#pragma omp parallel for schedule(static, 3) num_threads(threads)
    for (int i = 0; i < kPoints; ++i) {
      double p[3], axis[3] = {0, 0, 1};
      pointAt(i, p);
      // Each call gets a fresh copy of the axis because the tilt avoidance takes it as a writable
      // array; the path index lets the shared record keep the lowest index.
      collisionAvoidByTilt(p, axis, 0, 0, &hit, i);
    }
    ASSERT_EQ(hit.hit, 1);
    EXPECT_EQ(hit.index, first);
    if (threads == 1) serial = hit;
    // The point must match the single-thread run bit for bit, not just the index.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(hit.point[k], serial.point[k]);
  }
  omp_set_num_threads(saved);
}

// The lengths go out in comma-separated messages: a host's comma locale must not reach them.
class ToolLengthCommaLocale : public testing::CommaLocaleTest {
 protected:
  void SetUp() override {
    testing::CommaLocaleTest::SetUp();
    // When the base fixture skipped the test or failed fatally, no assembly is built and TearDown
    // still frees whatever exists.
    if (IsSkipped() || HasFatalFailure()) return;
    toolAssemblyFree();
    ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.01, 0.3), 1);
  }
  void TearDown() override {
    toolLengthAnalysisFree();
    toolAssemblyFree();
    setUnitFactor(1.0);
    testing::CommaLocaleTest::TearDown();
  }
  testing::TestModel part_{testing::levelSquareTris(0.0, 200.0), testing::ballOf(3.0)};
  ToolDescription td_ = testing::assemblyTestTool();
};

TEST_F(ToolLengthCommaLocale, ReportedLengthsKeepTheirPoint) {
  setUnitFactor(25.0);
  const double holderDeep[3] = {0, 0, -30.34};
  ASSERT_EQ(toolLengthAnalysisCreate(&td_, 0, 1, 0.1, 100.0), 1);
  toolLengthAnalysisRecord(holderDeep, kUp, kHitHolder, -2);
  test::MessageCapture messages(false);
  toolLengthAnalysisReport(0);
  // The same lines as in the extension case of WarningsAndReportsPerMode: decimal points, not
  // commas, under the comma locale.
  EXPECT_EQ(messages.texts(), (std::vector<std::string>{"5505,1.32,1.34", "5500,0.016000"}));
}

}  // namespace
}  // namespace kx
