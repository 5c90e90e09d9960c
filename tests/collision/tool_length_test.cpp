#include "collision/tool_length.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/assembly_check.h"
#include "collision/tool_assembly.h"
#include "cycle/cycle_parameters.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/collision/lift_test_models.h"
#include "tests/collision/poly_test_support.h"
#include "tests/nurbs/message_capture.h"
#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

class ToolLengthTest : public testing::PolyFileTest {
 public:
  void SetUp() override {
    PolyFileTest::SetUp();
    toolAssemblyFree();
    ASSERT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.01, 0.3), 1);
  }
  void TearDown() override {
    toolLengthAnalysisFree();
    toolAssemblyFree();
    setUnitFactor(1.0);
    PolyFileTest::TearDown();
  }
  testing::TestModel part_{testing::levelSquareTris(0.0, 200.0), testing::ballOf(3.0)};
  ToolDescription td_ = testing::assemblyTestTool();
};

const double kUp[3] = {0, 0, 1};

TEST_F(ToolLengthTest, RecordAnswersByClassAndPermission) {
  const double holderDeep[3] = {0, 0, -30.34};  // the holder's bottom 0.34 below the plate
  struct Case {
    const char* what;
    int reduce, extend;
    int hitClass, code;
    int result, extendSteps;
  };
  const std::vector<Case> cases = {
      {"holder, extension allowed: 3.4 steps make 4", 0, 1, kHitHolder, -2, 1, 4},
      {"holder by code alone", 0, 1, kHitNone, -3, 1, 4},
      {"holder, extension not allowed", 0, 0, kHitHolder, -2, -2, 0},
      {"shank stays a collision", 0, 1, kHitNone, -7, -2, 0},
      {"cutter on the part facets stays a collision", 0, 1, kHitNone, -10, -2, 0},
      {"cone stays a collision", 0, 1, kHitCone, -10, -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(toolLengthAnalysisCreate(&td_, static_cast<std::int16_t>(c.reduce), static_cast<std::int16_t>(c.extend),
                                       0.1, 100.0),
              1);
    EXPECT_EQ(toolLengthAnalysisRecord(holderDeep, kUp, c.hitClass, c.code), c.result);
    EXPECT_EQ(toolLengthAnalysis()->extendSteps, c.extendSteps);
  }
  SCOPED_TRACE("a tilted axis goes through the lite check along the axis");
  ASSERT_EQ(toolLengthAnalysisCreate(&td_, 0, 1, 0.1, 100.0), 1);
  const double s = std::sqrt(0.5), tilted[3] = {s, 0.0, s};
  const double low[3] = {0, 0, -20.0};
  ASSERT_EQ(collisionCheckToolAssembly(low, tilted, nullptr), -2);
  EXPECT_EQ(toolLengthAnalysisRecord(low, tilted, kHitHolder, -2), 1);
  const double d = toolLengthAnalysis()->extendSteps * 0.1;
  const double moved[3] = {d * s, 0.0, -20.0 + d * s}, less[3] = {(d - 0.1) * s, 0.0, -20.0 + (d - 0.1) * s};
  EXPECT_EQ(collisionCheckToolAssembly(moved, tilted, nullptr), 1);
  EXPECT_EQ(collisionCheckToolAssembly(less, tilted, nullptr), -2);
}

TEST_F(ToolLengthTest, WithoutAnAnalysisTheCodeStays) {
  toolLengthAnalysisFree();
  for (int code : {1, -2, -7, -10}) EXPECT_EQ(toolLengthAnalysisRecord(kUp, kUp, kHitHolder, code), code);
}

TEST_F(ToolLengthTest, StepIsAtLeastATenthAndReductionStartsAtTheFreeShank) {
  ASSERT_EQ(toolLengthAnalysisCreate(&td_, 1, 0, 0.05, 100.0), 1);
  const ToolLengthAnalysis* a = toolLengthAnalysis();
  EXPECT_EQ(a->step, 0.1);
  EXPECT_EQ(a->freeShank, 18.0);
  EXPECT_EQ(a->maxReduceSteps, -180);
  EXPECT_EQ(a->reduceSteps, -180);
  EXPECT_EQ(a->toolLength, 33.0);
  ASSERT_EQ(toolLengthAnalysisCreate(&td_, 0, 0, 0.5, 100.0), 1);
  EXPECT_EQ(toolLengthAnalysis()->reduceSteps, 0);
}

TEST_F(ToolLengthTest, ReductionShrinksOnlyWhereTheFullOneCollides) {
  ASSERT_EQ(toolLengthAnalysisCreate(&td_, 1, 0, 0.1, 100.0), 1);
  const double high[3] = {0, 0, 50.0};
  EXPECT_EQ(toolLengthAnalysisRecord(high, kUp, kHitNone, 1), 1);
  EXPECT_EQ(toolLengthAnalysis()->reduceSteps, -180) << "18 shorter is still free up there";
  const double near[3] = {0, 0, -30.0 + 5.05};  // holder bottom 5.05 above the plate
  EXPECT_EQ(toolLengthAnalysisRecord(near, kUp, kHitNone, 1), 1);
  EXPECT_EQ(toolLengthAnalysis()->reduceSteps, -50);
  EXPECT_EQ(toolLengthAnalysisRecord(high, kUp, kHitNone, 1), 1);
  EXPECT_EQ(toolLengthAnalysis()->reduceSteps, -50) << "it never grows back";
}

TEST_F(ToolLengthTest, WarningsAndReportsPerMode) {
  setUnitFactor(25.0);
  const double holderDeep[3] = {0, 0, -30.34};
  struct Case {
    const char* what;
    int reduce, extend, mode;
    int hitClass;
    std::vector<std::string> messages;
  };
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
    toolLengthAnalysisRecord(holderDeep, kUp, c.hitClass, -2);
    clearMessages();
    toolLengthAnalysisReport(static_cast<std::int16_t>(c.mode));
    EXPECT_EQ(messages(), c.messages);
    clearMessages();
    EXPECT_EQ(toolLengthAnalysisWarn(c.mode), 0) << "each warning once";
  }
  SCOPED_TRACE("nothing seen, reduction allowed: the shortened length");
  ASSERT_EQ(toolLengthAnalysisCreate(&td_, 1, 0, 0.1, 100.0), 1);
  const double near[3] = {0, 0, -30.0 + 5.05};
  toolLengthAnalysisRecord(near, kUp, kHitNone, 1);
  clearMessages();
  toolLengthAnalysisReport(0);
  EXPECT_EQ(messages(), (std::vector<std::string>{"5504,1.32,1.12"}));
}

// The lengths go out in comma-separated messages: a host's comma locale must not reach them.
class ToolLengthCommaLocale : public testing::CommaLocaleTest {
 protected:
  void SetUp() override {
    testing::CommaLocaleTest::SetUp();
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
  EXPECT_EQ(messages.texts(), (std::vector<std::string>{"5505,1.32,1.34", "5500,0.016000"}));
}

}  // namespace
}  // namespace kx
