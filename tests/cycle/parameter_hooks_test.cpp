/*
 * Tests the two parameter hooks of a cycle. readJobParameters copies variables set on a
 * CaptureCycle into its Common3dParams. readKeywordParameters reads a keyword list into the shared
 * cycle parameters and turns a tool reference into an NC z shift. Each test sets variables or a
 * keyword list, runs a hook, then checks the returned 0 or 1, the fields written and the records
 * the capture logged. Some results outlive a call (clearance offset, facet scale, tool reference,
 * cycle parameters, unit factor), so fixtures reset them in SetUp or TearDown and tests restore
 * what they change.
 */
#include "cycle/parameter_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "collision/facet_scale.h"
#include "cycle/cycle_parameters_setup.h"
#include "output/nc_output.h"
#include "platform/platform.h"
#include "settings/cycle_parameters.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

using test::CaptureCycle;

// Each test gets one CaptureCycle. Variables set on it stay set across reads, so a later read in
// the same test still sees the earlier pairs.
class JobParametersTest : public ::testing::Test {
 protected:
  // Captures the records of event 0, so each test can inspect what the hook reported.
  void SetUp() override { c_.listen(0); }
  // Sets each pair as a variable, then runs the hook and returns its 0 or 1. The pairs add to
  // variables from earlier calls rather than replacing them.
  int read(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [k, v] : vars) c_.setVar(k, v);
    return readJobParameters(&c_.cycle);
  }
  // Collects the value string of each captured record in order, for example "1,(toolDiameter)"
  // when the tool diameter is missing.
  std::vector<std::string> values() const {
    std::vector<std::string> v;
    for (const auto& r : c_.log.records) v.push_back(r.record.value());
    return v;
  }
  Common3dParams& p() { return c_.cycle.params; }
  CaptureCycle c_;
};

// A missing required value does not stop the reader early. Every given field is still stored, the
// hook returns 0, and a single record with code 102 and name "error" names the missing variable.
TEST_F(JobParametersTest, AMissingToolDiameterFailsAfterReadingEverythingElse) {
  EXPECT_EQ(read({{"polySource", "blade.poly"},
                  {"clearancePlane", "30"},
                  {"geoSource", "part.geo"},
                  {"reducedFeedrate", "77"}}),
            0);
  ASSERT_EQ(c_.log.records.size(), 1u);
  EXPECT_EQ(c_.log.records[0].record.code(), 102u);
  EXPECT_STREQ(c_.log.records[0].record.name(), "error");
  EXPECT_EQ(values()[0], "1,(toolDiameter)");
  EXPECT_EQ(p().polySource, "blade.poly");
  EXPECT_EQ(p().geoSource, "part.geo");
  EXPECT_EQ(p().clearancePlane, 30.0);
  EXPECT_EQ(p().reducedFeedrate, 77.0);
}

// Whether polySource is present is judged on the params field, not on the variable. A value left
// in params by an earlier read passes the check, and the toolDiameter read by the failed first
// call is still there.
TEST_F(JobParametersTest, APolySourceFromAnEarlierRunStillCounts) {
  EXPECT_EQ(read({{"toolDiameter", "6"}}), 0);
  EXPECT_EQ(values(), std::vector<std::string>{"1,(polySource)"});
  // Cleared so that an empty log after the second call means that call reported nothing.
  c_.log.records.clear();
  p().polySource = "earlier.poly";
  EXPECT_EQ(readJobParameters(&c_.cycle), 1);
  EXPECT_TRUE(c_.log.records.empty());
  EXPECT_EQ(p().toolDiameter, 6.0);
}

// retractPlane replaces clearancePlane only when it lies below it, and the gap becomes
// clearancePlaneOffset. Retract 20 under clearance 30 gives retractPlane 20 and offset 10. Retract
// 50, retract 30 or no retract leaves 30 with offset 0.
TEST(JobParameters, RetractPlaneKeepsTheLowerPlane) {
  struct Case {
    const char* retract;  // null: not given
    double retractPlane;
    double offset;
  };
  const Case cases[] = {{"50", 30.0, 0.0}, {"20", 20.0, 10.0}, {nullptr, 30.0, 0.0}, {"30", 30.0, 0.0}};
  for (const Case& k : cases) {
    CaptureCycle c;
    c.setVar("polySource", "p");
    c.setVar("toolDiameter", "4");
    c.setVar("clearancePlane", "30");
    // An absent retract plane is modelled by not setting the variable at all, not by an empty
    // value.
    if (k.retract) c.setVar("retractPlane", k.retract);
    EXPECT_EQ(readJobParameters(&c.cycle), 1);
    EXPECT_EQ(c.cycle.params.retractPlane, k.retractPlane) << (k.retract ? k.retract : "none");
    EXPECT_EQ(clearancePlaneOffset(), k.offset) << (k.retract ? k.retract : "none");
  }
}

// frame is only taken when it has exactly five commas (six fields). Otherwise frameText stays
// empty, and frameOn and frameOff stay 0 even when given as "true".
TEST_F(JobParametersTest, FrameNeedsExactlyFiveCommasAndGatesItsFlags) {
  read({{"polySource", "p"}, {"toolDiameter", "4"}, {"frame", "1,2,3,4,5"}, {"frameOn", "true"}, {"frameOff", "true"}});
  EXPECT_EQ(p().frameText, "");
  EXPECT_EQ(p().frameOn, 0);
  EXPECT_EQ(p().frameOff, 0);

  // frameOn is still "true" from the first read, so its 1 below shows the flag is honoured once
  // the frame is valid.
  c_.setVar("frame", "1,2,3,4,5,6");
  c_.setVar("frameOff", "TRUE");
  readJobParameters(&c_.cycle);
  EXPECT_EQ(p().frameText, "1,2,3,4,5,6");
  EXPECT_EQ(p().frameOn, 1);
  EXPECT_EQ(p().frameOff, 0);  // the comparison is case-sensitive
}

// ncFormat words map to a code only on an exact match; a different case or a trailing blank gives
// 0. removeTempFiles is 0 only for "false", so "False" and "0" both count as set.
TEST_F(JobParametersTest, WordValuesCompareExactly) {
  struct Case {
    const char* ncFormat;
    int expected;
  };
  for (const Case& k : {Case{"dsplineFormat", 1}, Case{"polyFormat", 2}, Case{"DsplineFormat", 0},
                        Case{"dsplineformat", 0}, Case{"polyFormat ", 0}, Case{"standard", 0}}) {
    read({{"polySource", "p"}, {"toolDiameter", "4"}, {"ncFormat", k.ncFormat}});
    EXPECT_EQ(p().ncFormat, k.expected) << k.ncFormat;
  }
  // polySource and toolDiameter stay set from the loop above, so these reads still pass the
  // required-value check.
  for (const auto& [value, expected] : {std::pair{"false", 0}, {"False", 1}, {"true", 1}, {"0", 1}}) {
    read({{"removeTempFiles", value}});
    EXPECT_EQ(p().removeTempFiles, expected) << value;
  }
  // Each tool type word maps to its own code: ballMill 1, endMill 2, bullnose 3.
  for (const auto& [value, expected] : {std::pair{"ballMill", 1}, {"endMill", 2}, {"bullnose", 3}}) {
    read({{"toolType", value}});
    EXPECT_EQ(p().toolType, expected) << value;
  }
}

// Triples are three comma-separated numbers that may carry blanks and exponents, so "2e1" reads as
// 20. The suffix after the underscore picks the row: polyCs_x fills row 1 and toolCs_o row 0.
// circularMacroSegmentAngle is stored as its magnitude. ScaleXYZ goes to the global facet scale,
// not to params.
TEST_F(JobParametersTest, ReadsTriplesMagnitudesAndTheScale) {
  // The facet scale is global, so it starts at 1,1,1 here and is set back at the end.
  facetScaleSet(1.0, 1.0, 1.0);
  read({{"polySource", "p"},
        {"toolDiameter", "4"},
        {"polyCs_x", "0, 1,0"},
        {"toolCs_o", "1.5,2e1, -3"},
        {"circularMacroSegmentAngle", "-7.5"},
        {"ScaleXYZ", "2,3,4"},
        {"startPoint", "1,2,3"}});
  EXPECT_EQ(p().polyCs[1][0], 0.0);
  EXPECT_EQ(p().polyCs[1][1], 1.0);
  EXPECT_EQ(p().polyCs[1][2], 0.0);
  EXPECT_EQ(p().toolCs[0][0], 1.5);
  EXPECT_EQ(p().toolCs[0][1], 20.0);
  EXPECT_EQ(p().toolCs[0][2], -3.0);
  EXPECT_EQ(p().frameCs[3][2], 1.0);  // not given: unchanged
  EXPECT_EQ(p().circularMacroSegmentAngle, 7.5);
  EXPECT_EQ(p().startPoint[2], 3.0);
  double s[3];
  facetScaleGet(s);
  EXPECT_EQ(s[0], 2.0);
  EXPECT_EQ(s[1], 3.0);
  EXPECT_EQ(s[2], 4.0);

  // An incomplete scale is not handed on.
  c_.setVar("ScaleXYZ", "5,6");
  readJobParameters(&c_.cycle);
  facetScaleGet(s);
  EXPECT_EQ(s[0], 2.0);
  EXPECT_EQ(s[1], 3.0);
  // Restores the global scale so later tests start from 1,1,1.
  facetScaleSet(1.0, 1.0, 1.0);
}

// tempFiles[5] is built from the temp directory, a slash, the process id and ".cfg".
TEST_F(JobParametersTest, NamesTheSixthTemporaryFileAfterTheTempDirectory) {
  read({{"polySource", "p"}, {"toolDiameter", "4"}, {"tempDirectory", "/tmp/kx"}});
  EXPECT_EQ(std::string(p().tempFiles[5]), "/tmp/kx/" + std::to_string(platform::processId()) + ".cfg");
}

// Remembers the parent the hook saw during the call, to show the parent is swapped only while the
// hook runs.
CycleRecord* g_seenParent = nullptr;
int g_seenParentHook(CycleRecord* cycle) {
  g_seenParent = cycle->parent;
  return readJobParameters(cycle);
}

// leafReadParameters runs its parent's read-parameters hook on the leaf's own record. For that
// call the leaf's parent is set to the grandparent, and afterwards it is put back. The hook's
// result and records become the leaf's.
TEST(LeafReadParameters, RunsTheCommonReaderAsIfTheRecordWereItsOwn) {
  CycleRecord root;
  CycleRecord common;
  common.parent = &root;
  common.hooks[kReadParametersHook] = g_seenParentHook;
  CaptureCycle leaf;
  leaf.listen(0);
  leaf.cycle.parent = &common;
  leaf.setVar("polySource", "p");

  EXPECT_EQ(leafReadParameters(&leaf.cycle), 0);  // no toolDiameter
  EXPECT_EQ(g_seenParent, &root);
  EXPECT_EQ(leaf.cycle.parent, &common);
  EXPECT_EQ(leaf.log.records.size(), 1u);

  leaf.setVar("toolDiameter", "8");
  EXPECT_EQ(leafReadParameters(&leaf.cycle), 1);
  EXPECT_EQ(leaf.cycle.parent, &common);
  EXPECT_EQ(leaf.cycle.params.toolDiameter, 8.0);
}

// Names match exactly and case-sensitively, and the last match wins. The value comes back as a
// heap copy that the caller frees with free, and the match's flags go through the out pointer.
TEST(VariableListFindLast, ReturnsACopyOfTheLastExactMatchWithItsFlags) {
  VariableList list = nullptr;
  list = keywordListAppend(list, "*TOOL_REFERENCE", "A", 21);
  list = keywordListAppend(list, "*tool_reference", "lower", 22);
  list = keywordListAppend(list, "*TOOL_REFERENCE", "B", 23);
  std::uint16_t flags = 0;
  char* v = variableListFindLast(list, "*TOOL_REFERENCE", &flags);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "B");
  EXPECT_EQ(flags, 23);
  v[0] = 'X';  // a copy: the list keeps its value
  EXPECT_STREQ(list->next->next->value, "B");
  std::free(v);
  // A prefix of a name is no match, and a null list gives null even without a flags pointer.
  EXPECT_EQ(variableListFindLast(list, "*TOOL_REF", &flags), nullptr);
  EXPECT_EQ(variableListFindLast(nullptr, "*TOOL_REFERENCE", nullptr), nullptr);
  variableListFree(list);
}

// Cycle parameters, unit factor and NC z shift are shared across tests, so each is reset before
// and after every test.
class KeywordParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.listen(0);
    resetCycleParameters();
  }
  void TearDown() override {
    resetCycleParameters();
    setUnitFactor(1.0);
    ncSetZShift(0.0);
  }
  // Replaces the whole keyword list, marking every entry as coming from the call file.
  void setList(std::initializer_list<std::pair<const char*, const char*>> entries) {
    variableListFree(c_.cycle.keywordList);
    c_.cycle.keywordList = nullptr;
    for (const auto& [k, v] : entries)
      c_.cycle.keywordList = keywordListAppend(c_.cycle.keywordList, k, v, kVarFromCallFile);
  }
  // Formats each record as "code:value" so both parts are checked at once.
  std::vector<std::string> values() const {
    std::vector<std::string> v;
    for (const auto& r : c_.log.records) v.push_back(std::to_string(r.record.code()) + ":" + r.record.value());
    return v;
  }
  CaptureCycle c_;
};

// A reference with no matching *TREF_ entry is reported as record 101 with value "770,T1". It
// changes neither toolTip nor the z shift, and the hook still returns 1.
TEST_F(KeywordParametersTest, AnUnresolvedToolReferenceLeavesTheToolTip) {
  setList({{"*TOOL_TIP", "0"}, {"*TOOL_REFERENCE", "T1"}, {"*TREF_T2", "5"}});
  EXPECT_EQ(readKeywordParameters(&c_.cycle), 1);
  EXPECT_EQ(values(), std::vector<std::string>{"101:770,T1"});
  EXPECT_EQ(cycleParameters().toolTip, 0);
  EXPECT_EQ(ncZShift(), 0.0);
}

TEST_F(KeywordParametersTest, TheLastToolReferenceIsResolved) {
  setList({{"*TOOL_TIP", "0"},
           {"*TOOL_REFERENCE", "T1"},
           {"*TOOL_REFERENCE", "T2"},
           {"*TREF_T2", "12.5"},
           {"*FRRADIUS", "3"}});
  EXPECT_EQ(readKeywordParameters(&c_.cycle), 1);
  EXPECT_EQ(values(), std::vector<std::string>{"101:771,T2"});
  EXPECT_EQ(cycleParameters().toolTip, 1);
  EXPECT_EQ(cycleParameters().frradius, 3.0);
  EXPECT_EQ(ncZShift(), 12.5);
  EXPECT_EQ(toolReferenceName(), "T2");
  EXPECT_EQ(toolReferenceZShift(), 12.5);

  // The next run without a reference carries no shift over.
  setList({{"*FRRADIUS", "3"}});
  c_.log.records.clear();
  EXPECT_EQ(readKeywordParameters(&c_.cycle), 1);
  EXPECT_TRUE(c_.log.records.empty());
  EXPECT_EQ(ncZShift(), 0.0);
}

// An empty reference value counts as no reference: toolReferenceApply returns 0 and logs nothing.
TEST_F(KeywordParametersTest, AnEmptyToolReferenceIsNoReference) {
  setList({{"*TOOL_REFERENCE", ""}});
  EXPECT_EQ(toolReferenceApply(&c_.cycle), 0);
  EXPECT_TRUE(c_.log.records.empty());
}

// Compares two parameter blocks byte by byte, only over the fields listed in keywordTable, using
// each entry's offset and size, so padding between fields is ignored. The table ends at the first
// entry with a null keyword.
bool sameFields(const CycleParameters& a, const CycleParameters& b) {
  for (int i = 0; keywordTable[i].keyword; ++i) {
    const KeywordEntry& r = keywordTable[i];
    if (std::memcmp(reinterpret_cast<const char*>(&a) + r.offset, reinterpret_cast<const char*>(&b) + r.offset, r.size))
      return false;
  }
  return true;
}

// The run set-up's part that touches the record: units, then its own rewrites.
CycleParameters runOnce(CaptureCycle& c) {
  readKeywordParameters(&c.cycle);
  applyUnitFactor();
  // Mirrors the set-up turning a negative toolCollCheck into 0. Running this twice shows whether
  // that rewrite leaks into the next run.
  if (cycleParametersForSetup().toolCollCheck < 0) cycleParametersForSetup().toolCollCheck = 0;
  return cycleParameters();
}

// Each keyword read rebuilds the record, so the unit factor is applied once per run. The factor
// here is 25: 0.25 becomes 6.25 in both runs, and the unset sichebene of 100 becomes 2500 rather
// than being scaled again.
TEST_F(KeywordParametersTest, TwoIdenticalRunsGiveIdenticalParameters) {
  setList({{"*INCH_MODE", "1"}, {"*FRRADIUS", "0.25"}});
  CycleParameters first = runOnce(c_);
  CycleParameters second = runOnce(c_);
  EXPECT_TRUE(sameFields(first, second));
  EXPECT_EQ(second.frradius, 6.25);
  EXPECT_EQ(second.sichebene, 2500.0);  // an unset length, scaled once

  // A run that asks for the holder check gets it although the last run switched it off.
  setList({{"*TOOL_COLL_CHECK", "1"}});
  EXPECT_EQ(runOnce(c_).toolCollCheck, 1);
}

// A job read with retract 20 under clearance 30 leaves an offset of 10. The next keyword read
// clears it, so it does not carry into a run defined by keywords.
TEST_F(KeywordParametersTest, AKeywordRunClearsTheDefinitionRunsClearanceOffset) {
  CaptureCycle def;
  def.setVar("polySource", "p");
  def.setVar("toolDiameter", "4");
  def.setVar("clearancePlane", "30");
  def.setVar("retractPlane", "20");
  readJobParameters(&def.cycle);
  EXPECT_EQ(clearancePlaneOffset(), 10.0);
  setList({});
  readKeywordParameters(&c_.cycle);
  EXPECT_EQ(clearancePlaneOffset(), 0.0);
}

// With cfgReadFailed set, both hooks return 0 without reading anything. frradius keeps its default
// of 4, and clearancePlane stays 0 although 70 was given.
TEST_F(KeywordParametersTest, AnUnreadableCfgFileStopsBothHooks) {
  setList({{"*FRRADIUS", "9"}, {"*TOOL_REFERENCE", "T1"}});
  c_.cycle.cfgReadFailed = 1;
  c_.setVar("polySource", "p");
  c_.setVar("toolDiameter", "4");
  c_.setVar("clearancePlane", "70");
  EXPECT_EQ(readKeywordParameters(&c_.cycle), 0);
  EXPECT_EQ(readJobParameters(&c_.cycle), 0);
  EXPECT_EQ(cycleParameters().frradius, 4.0);
  EXPECT_EQ(c_.cycle.params.clearancePlane, 0.0);
  // Each hook tells the host once why nothing is computed.
  ASSERT_EQ(c_.log.records.size(), 2u);
  for (const auto& r : c_.log.records) EXPECT_EQ(r.record.code(), 101u);
}

}  // namespace
}  // namespace kx
