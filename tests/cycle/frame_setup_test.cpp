/*
 * Checks how the fillet cycle's work frames are built. setFramesFromDefinition derives them from
 * the job variables that readJobParameters has read, and bladeFilletComputeHook then lays the
 * keyword frames over them. setupMirrorFromParameters builds a mirror from the keyword
 * orientations. Work frames, cycle parameters and the mirror transform are process-wide, so the
 * loops reset them per case. TearDown resets them again, together with the message cycle and abort
 * check, so no test sees another's frames.
 */
#include "cycle/frame_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "cycle/cycle_parameters_setup.h"
#include "cycle/message_cycle.h"
#include "cycle/parameter_hooks.h"
#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "geom/work_frames.h"
#include "settings/cycle_parameters.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

// A record that hears event 0 and holds the job variables every definition run needs.
void withRequiredVariables(test::CaptureCycle& c) {
  // Listening on event 0 puts the records sent there, the error records with code 101 among them,
  // into the capture log that the tests count.
  c.listen(0);
  c.setVar("polySource", "part.poly");
  c.setVar("toolDiameter", "10");
}

class FrameSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetWorkFrames();
    withRequiredVariables(c_);
  }
  void TearDown() override {
    messageSetCycle(nullptr);
    setAbortCheck(nullptr);
    resetWorkFrames();
    mirrorTransformFree();
    resetCycleParameters();
  }
  // The definition-mode compute step of the fillet cycle on the test record.
  void compute() {
    ASSERT_EQ(readJobParameters(&c_.cycle), 1);
    c_.cycle.keywordMode = 0;
    EXPECT_EQ(bladeFilletComputeHook(&c_.cycle), 1);
  }
  int errorRecords() const {
    int n = 0;
    // The comparison is a bool, so each record with code 101 adds 1 and every other record adds 0.
    for (const test::Captured& r : c_.log.records) n += r.record.code() == 101;
    return n;
  }
  test::CaptureCycle c_;
};

TEST_F(FrameSetupTest, DefinitionFramesComeFromJobVariables) {
  c_.setVar("toolCs_o", "0,0,10");
  c_.setVar("polyCs_o", "1,2,3");
  ASSERT_EQ(readJobParameters(&c_.cycle), 1);
  EXPECT_EQ(setFramesFromDefinition(&c_.cycle), 1);
  EXPECT_EQ(workFrames().framesValid, 1);
  // The tool origin was given as (0,0,10) and the poly origin as (1,2,3), so each must land on the
  // zero vector of its own frame, with a squared length within 1e-24.
  double p[3] = {0, 0, 10};
  worldToCalc(p);
  EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 0.0, 1e-24);
  double q[3] = {1, 2, 3};
  polyFrameMapPoint(q);
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2], 0.0, 1e-24);
  EXPECT_EQ(errorRecords(), 0);
}

// The run set-up sets both work frames from the keywords after the definition frames, in either mode;
// the polyCs frame of a definition run stays.
TEST_F(FrameSetupTest, ComputeStepEndsWithTheKeywordFrames) {
  struct Case {
    const char* name;
    int keywordMode;
    double toolOriginZ;  // "*WZKO_O" z
    double mappedZ;      // world (0, 0, 10) in calc coordinates after the step
    bool polyFrameSet;
  } cases[] = {{"definition, keyword defaults", 0, 0.0, 10.0, true},
               {"definition, keyword tool origin", 0, 4.0, 6.0, true},
               {"keyword mode", 1, 4.0, 6.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::CaptureCycle fresh;
    withRequiredVariables(fresh);
    fresh.setVar("toolCs_o", "0,0,10");
    fresh.setVar("polyCs_o", "1,2,3");
    resetWorkFrames();
    resetCycleParameters();
    ASSERT_EQ(readJobParameters(&fresh.cycle), 1);
    // This is set after readJobParameters, so the keyword tool origin z replaces the default for
    // this run. With the tool origin at world z 10 and a keyword z of 4, world (0,0,10) maps to z
    // 6; with a keyword z of 0 it stays at 10.
    cycleParametersForSetup().wzkoO[2] = c.toolOriginZ;
    fresh.cycle.keywordMode = c.keywordMode;
    EXPECT_EQ(bladeFilletComputeHook(&fresh.cycle), 1);
    EXPECT_EQ(workFrames().framesValid, 1);
    double p[3] = {0, 0, 10};
    worldToCalc(p);
    EXPECT_NEAR(p[2], c.mappedZ, 1e-12);
    double q[3] = {1, 2, 3};
    polyFrameMapPoint(q);
    // (1,2,3) lands on the origin only while the definition run's polyCs frame is kept; in keyword
    // mode it stays off the origin.
    EXPECT_EQ(q[0] == 0.0 && q[1] == 0.0 && q[2] == 0.0, c.polyFrameSet);
  }
}

// "nan" read through the triple parser used to map every facet vertex to NaN.
TEST_F(FrameSetupTest, NonFiniteFramesAreReportedAndTheRunGoesOn) {
  struct Case {
    const char* name;
    const char* variable;
    const char* value;
    int framesValid;
  } cases[] = {{"polyCs nan", "polyCs_x", "nan,0,0", 1},
               {"toolCs inf", "toolCs_z", "0,0,inf", 0},
               {"frameCs parallel", "frameCs_y", "1,0,0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::CaptureCycle fresh;
    withRequiredVariables(fresh);
    fresh.setVar(c.variable, c.value);
    ASSERT_EQ(readJobParameters(&fresh.cycle), 1);
    // Each bad value makes the call return -1 and send exactly one error record. framesValid stays
    // 1 only when the bad value is in polyCs. polyFrameMapPoint still leaves (1,2,3) with its x
    // and z unchanged.
    EXPECT_EQ(setFramesFromDefinition(&fresh.cycle), -1);
    EXPECT_EQ(workFrames().framesValid, c.framesValid);
    ASSERT_EQ(fresh.log.records.size(), 1u);
    EXPECT_EQ(fresh.log.records[0].record.code(), 101u);
    double p[3] = {1, 2, 3};
    polyFrameMapPoint(p);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[2], 3.0);
  }
}

TEST_F(FrameSetupTest, MirrorFromKeywords) {
  struct Case {
    const char* name;
    double ori[3], jlOri[3];
    int created, sign;
  } cases[] = {{"none", {0, 0, 0}, {0, 0, 0}, 0, 1},
               {"first 1e-5", {0, 0, 1e-5}, {0, 0, 0}, 1, -1},
               {"first 9e-6", {0, 0, 9e-6}, {0, 0, 0}, 0, 1},
               {"second only", {0, 0, 0}, {0, -1, 0}, 1, -1},
               {"both", {1, 0, 0}, {0, 1, 0}, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetCycleParameters();
    CycleParameters& p = cycleParametersForSetup();
    for (int i = 0; i < 3; ++i) {
      p.mirrorOri[i] = c.ori[i];
      p.jlMirrorOri[i] = c.jlOri[i];
    }
    p.mirrorPos[0] = 5.0;
    // A mirror is made when either orientation has a component, and the cut-off lies between 9e-6
    // (none) and 1e-5 (made). The sign is -1 with one orientation, and 1 with none or both.
    EXPECT_EQ(setupMirrorFromParameters(), c.created);
    EXPECT_EQ(mirrorTransform() != nullptr, c.created == 1);
    EXPECT_EQ(mirrorOrientation(), c.sign);
    // Freed inside the loop, so each case starts without a transform.
    mirrorTransformFree();
  }
}

}  // namespace
}  // namespace kx
