/*
 * Tests ncOutputSetupHook, which at the start of a run registers the output channels that the job
 * variables and outputCount call for, and sends the opening records. The fixture gives the cycle a
 * title, a message file, a pending first record, and a host hook that adds capture listeners to
 * every channel on 312, so the records that setup sends are logged. TearDown sends a 104 record on
 * event 0 to release what that channel built at 103. startCase runs TearDown, frees the channels
 * and job variables, then runs SetUp again, so each table row starts empty.
 */
#include "output/nc_output_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/number_format.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

using test::CaptureCycle;
using R = OutputRecord;

// Like the host: on 312 a listener goes onto every channel there is.
void listenAt312(CycleRecord*, int code, void* data) {
  // Other hook codes are ignored; only 312 installs the capture listeners.
  if (code == 312) static_cast<CaptureCycle*>(data)->listenToAll();
}

class OutputSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The precision test changes the decimals through a job variable, so each test and row starts
    // from 6.
    setOutputDecimals(6);
    c.cycle.title = "Fillet";
    // Pending makes setup's first dispatch call the hook with 312, which adds the listeners.
    c.cycle.firstRecordPending = 1;
    c.cycle.hostHook = listenAt312;
    c.cycle.hostData = &c;
    c.cycle.params.messageFile = "default.loc";
  }
  void TearDown() override {
    // The run's end record releases what the event-0 channel built at 103.
    OutputRecord end;
    end.setCode(104);
    // Unhooked first so the end record adds no listeners.
    c.cycle.hostHook = nullptr;
    dispatchRecord(&c.cycle, 0, &end);
    setOutputDecimals(6);
  }
  // A table case starts as a fresh test: no channels, no job variables, no records.
  void startCase() {
    // The end record goes out while the previous row's channels still exist; the channels and
    // variables are freed only after that.
    TearDown();
    freeEventChannels(&c.cycle);
    variableListFree(c.cycle.jobVariables);
    // Nulled after freeing so the next row's setVar starts a new list.
    c.cycle.jobVariables = nullptr;
    c.log.records.clear();
    SetUp();
  }
  std::vector<unsigned> channelIds() const {
    std::vector<unsigned> ids;
    for (EventChannel* ch = c.cycle.channels; ch; ch = ch->next) ids.push_back(ch->eventId);
    return ids;
  }
  std::string valueOf(std::uint32_t code) const {
    for (const auto& r : c.log.records)
      if (r.record.code() == code) return r.record.value();
    return "<none>";
  }
  CaptureCycle c;
};

// vars are the job variables to set, channels the expected sorted ids, and layers the expected
// value of record 110.
struct ChannelCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> vars;
  std::uint16_t outputCount;
  std::vector<unsigned> channels;
  const char* layers;
};

TEST_F(OutputSetup, ChannelsAndLayerListFollowTheJobVariables) {
  // The channels present with no variables and outputCount 0.
  const std::vector<unsigned> base = {0, 1, 2, 10, 11, 12, 20, 31, 35, 36, 41, 42};
  const ChannelCase cases[] = {
      {"none", {}, 0, base, "12,20,35,36,41,42"},
      {"NCOutp TRUE is off", {{"NCOutp", "TRUE"}}, 0, base, "12,20,35,36,41,42"},
      {"NC output",
       {{"NCOutp", "true"}},
       0,
       {0, 1, 2, 3, 10, 11, 12, 20, 31, 32, 35, 36, 41, 42},
       "3,32,12,20,35,36,41,42"},
      {"all three",
       {{"NCOutp", "true"}, {"drillPointsOutp", "true"}, {"originalOutp", "true"}},
       0,
       {0, 1, 2, 3, 10, 11, 12, 20, 30, 31, 32, 33, 35, 36, 41, 42},
       "3,30,32,33,12,20,35,36,41,42"},
      {"-m1", {}, 1, {0, 1, 2, 4, 10, 11, 12, 20, 31, 35, 36, 41, 42}, "12,20,35,36,41,42"},
      {"-m3", {}, 3, {0, 1, 2, 4, 5, 6, 10, 11, 12, 20, 31, 35, 36, 41, 42}, "12,20,35,36,41,42"},
  };
  for (const ChannelCase& k : cases) {
    SCOPED_TRACE(k.what);
    startCase();
    for (const auto& [n, v] : k.vars) c.setVar(n, v);
    c.cycle.outputCount = k.outputCount;
    // Setup returns 1, and every channel it registers is enabled with a POF function and
    // noOpSucceedChannel for PCF.
    EXPECT_EQ(ncOutputSetupHook(&c.cycle), 1);
    EXPECT_EQ(channelIds(), k.channels);
    EXPECT_EQ(valueOf(110), k.layers);
    for (EventChannel* ch = c.cycle.channels; ch; ch = ch->next) {
      EXPECT_EQ(ch->enabled, 1);
      EXPECT_NE(ch->function, nullptr) << ch->eventId;
      EXPECT_EQ(ch->pcfFunction, noOpSucceedChannel) << ch->eventId;
    }
  }
}

TEST_F(OutputSetup, RecordOrderOfTheRunStart) {
  // Set in reverse order, yet the 1001 records come out as comment_1 then comment_2.
  c.setVar("lastComment", "2");
  c.setVar("comment_2", "second");
  c.setVar("comment_1", "first");
  c.setVar("ppJobID", "17");
  ncOutputSetupHook(&c.cycle);
  // The 5001 record goes on event 12 with ppJobID 17 as its layer number and kind 1.
  EXPECT_EQ(c.codes(), (std::vector<std::uint32_t>{103, 109, 110, 1001, 1001, 3131, 5001}));
  const auto& r = c.log.records;
  EXPECT_STREQ(r[0].record.name(), "cycle");
  EXPECT_STREQ(r[0].record.value(), "Fillet");
  EXPECT_STREQ(r[1].record.name(), "msgFile");
  EXPECT_STREQ(r[1].record.value(), "default.loc");
  EXPECT_STREQ(r[2].record.name(), "layers");
  EXPECT_STREQ(r[3].record.text(R::kText), "first");
  // r[5] is the 3131 record.
  EXPECT_STREQ(r[5].record.value(), "0,0,1");
  EXPECT_EQ(r[6].eventId, 12u);
  EXPECT_EQ(r[6].record.u32(R::kLayerNumber), 17u);
  EXPECT_EQ(r[6].record.u32(R::kLayerKind), 1u);
  EXPECT_EQ(c.cycle.firstRecordPending, 0);
}

TEST_F(OutputSetup, NoMessageFileNoJobLayer) {
  c.cycle.params.messageFile.clear();
  c.setVar("ppJobID", "0");
  ncOutputSetupHook(&c.cycle);
  // With no message file there is no 109, and with ppJobID 0 there is no 5001 layer.
  EXPECT_EQ(c.codes(), (std::vector<std::uint32_t>{103, 110, 3131}));
}

TEST_F(OutputSetup, MessageFileChoice) {
  const struct {
    std::vector<std::pair<const char*, const char*>> vars;
    const char* file;
  } cases[] = {
      {{}, "default.loc"},
      {{{"MessageFile", "m.loc"}}, "m.loc"},
      {{{"SystemLanguage", "deu"}, {"MessageFile", "m.loc"}}, "m.loc"},
      {{{"SystemLanguage", "deu"}, {"deu", "de.loc"}, {"MessageFile", "m.loc"}}, "de.loc"},
  };
  // SystemLanguage alone changes nothing; a job variable named after its value, here deu, wins
  // over MessageFile.
  for (const auto& k : cases) {
    startCase();
    for (const auto& [n, v] : k.vars) c.setVar(n, v);
    ncOutputSetupHook(&c.cycle);
    EXPECT_EQ(valueOf(109), k.file);
  }
}

TEST_F(OutputSetup, PrecisionGeometryAndKeywordMode) {
  c.setVar("precision", "3");
  c.setVar("geoSource", "blade.tqd");
  c.setVar("geoOut", "out.tqd");
  c.cycle.keywordMode = 1;
  ncOutputSetupHook(&c.cycle);
  // precision 3 sets the output decimals; TearDown puts back 6.
  EXPECT_EQ(outputPrecision().decimals, 3);
  EXPECT_STREQ(variableListFind(c.cycle.jobVariables, "sourceGeometry"), "blade.tqd");
  // POF mode leaves the geometry name to the parameter step.
  EXPECT_STREQ(variableListFind(c.cycle.jobVariables, "geoSource"), "blade.tqd");
  // keywordMode gives toolContourWanted 1.
  EXPECT_EQ(c.cycle.toolContourWanted, 1);
}

TEST_F(OutputSetup, PcfModeTakesTheOutputGeometryName) {
  c.setVar("geoSource", "blade.tqd");
  c.setVar("geoOut", "out.tqd");
  c.cycle.pcfMode = 1;
  c.cycle.params.geoSource.clear();
  ncOutputSetupHook(&c.cycle);
  // In PCF mode the source name goes into params.geoSource, the job variable geoSource takes the
  // geoOut name, and no tool contour is asked for.
  EXPECT_EQ(c.cycle.params.geoSource, "blade.tqd");
  EXPECT_STREQ(variableListFind(c.cycle.jobVariables, "sourceGeometry"), "blade.tqd");
  EXPECT_STREQ(variableListFind(c.cycle.jobVariables, "geoSource"), "out.tqd");
  EXPECT_EQ(c.cycle.toolContourWanted, 0);
  // The capture listeners carry PCF functions too: the set-up records still arrive.
  EXPECT_EQ(c.codes(), (std::vector<std::uint32_t>{103, 109, 110, 3131}));
}

}  // namespace
}  // namespace kx
