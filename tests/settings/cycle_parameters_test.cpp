/*
 * Checks how a keyword list, built in file order, is read into a CycleParameters record and then
 * brought to one unit. Each case starts from cycleParameterDefaults and reads its pairs with
 * readKeywordListInto, so a test sees only what its own list changes. The unit tests pick a factor
 * with unitFactorFor and then scale the length fields with scaleLengthParametersOf. The last test
 * uses the shared record instead (resetCycleParameters, readKeywordList, applyUnitFactor), so it
 * must reset the record and the factor before it ends.
 */
#include "settings/cycle_parameters.h"
#include "cycle/cycle_parameters_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cycle/cycle_record.h"
#include "cycle/message_cycle.h"
#include "geom/messages.h"
#include "output/event_channel.h"

namespace kx {
namespace {

// A keyword list in file order, freed with the holder.
struct KeywordList {
  // Each pair is appended at the end, so later pairs are read later and win when they name the
  // same field. release and reset hand the list to the append call and take back the head it
  // returns.
  explicit KeywordList(std::initializer_list<std::pair<const char*, const char*>> entries) {
    for (const auto& [k, v] : entries) list.reset(keywordListAppend(list.release(), k, v, kVarFromCallFile));
    // head is borrowed from list and stays valid only while this holder lives.
    head = list.get();
  }
  VariableListPtr list;
  JobVariable* head = nullptr;
};

// Every read is expected to return 1, even when a value holds no number, so a bad value shows up
// only in the field it sets.
CycleParameters applied(std::initializer_list<std::pair<const char*, const char*>> entries) {
  KeywordList list(entries);
  CycleParameters p = cycleParameterDefaults();
  EXPECT_EQ(readKeywordListInto(p, list.head), 1);
  return p;
}

TEST(ReadKeywordList, ConvertsNumbersByTheFieldType) {
  struct Case {
    const char* value;
    int expected;
  };
  // Numbers are cut toward zero (2.9 gives 2, -1.5 gives -1), and trailing junk is ignored (4x
  // gives 4). No number, NaN, infinity or an overflowing 1e400 give 0. frtyp is 16 bits wide and
  // wraps: 70000 - 65536 = 4464, and -32769 + 65536 = 32767.
  const Case cases[] = {{"2.9", 2}, {"-1.5", -1},    {"7", 7},          {"  3", 3}, {"abc", 0}, {"", 0},
                        {"4x", 4},  {"70000", 4464}, {"-32769", 32767}, {"nan", 0}, {"inf", 0}, {"1e400", 0}};
  for (const Case& c : cases) {
    CycleParameters p = applied({{"*FRTYP", c.value}, {"*EXTRA_COUNT", c.value}});
    EXPECT_EQ(p.frtyp, c.expected) << c.value;
    // extraCount is a 32-bit field, so the two wrapping values are checked for it separately
    // below, where it keeps 70000.
    if (std::string(c.value) != "70000" && std::string(c.value) != "-32769") {
      EXPECT_EQ(p.extraCount, c.expected) << c.value;
    }
  }
  EXPECT_EQ(applied({{"*EXTRA_COUNT", "70000"}}).extraCount, 70000);
  EXPECT_EQ(applied({{"*EXTRA_COUNT", "-2.7"}}).extraCount, -2);
  EXPECT_EQ(applied({{"*MACRO_TRAD", "2"}}).macroTrad, 2.0);
  EXPECT_EQ(applied({{"*FRRADIUS", "nan"}}).frradius, 0.0);
}

TEST(ReadKeywordList, FindsKeywordsWrittenInLowerCase) {
  EXPECT_EQ(applied({{"*frradius", "2"}}).frradius, 2.0);
  EXPECT_EQ(applied({{"*Inch", "1"}}).inchMode, 1);
}

TEST(ReadKeywordList, LaterEntriesOverrideEarlierOnesOfTheSameField) {
  // *MACRO_SLEN and *MACRO_SRAD name one field, so whichever comes last sets it.
  EXPECT_EQ(applied({{"*MACRO_SLEN", "7"}, {"*MACRO_SRAD", "4"}}).macroSrad, 4.0);
  EXPECT_EQ(applied({{"*MACRO_SRAD", "4"}, {"*MACRO_SLEN", "7"}}).macroSrad, 7.0);
  EXPECT_EQ(applied({{"*FRRADIUS", "1"}, {"*FRRADIUS", "6"}}).frradius, 6.0);
}

TEST(ReadKeywordList, HeadKeywordsWriteTheCrosswiseFields) {
  // The HEAD_ keywords map crosswise: the "1" names go to the "4" fields and the "2" names to the
  // "3" fields.
  CycleParameters p =
      applied({{"*HEAD_DIAMETER1", "20"}, {"*HEAD_DIAMETER2", "21"}, {"*HEAD_LENGTH1", "30"}, {"*HEAD_LENGTH2", "31"}});
  EXPECT_EQ(p.diameter4, 20.0);
  EXPECT_EQ(p.diameter3, 21.0);
  EXPECT_EQ(p.length4, 30.0);
  EXPECT_EQ(p.length3, 31.0);
}

TEST(ReadKeywordList, KeepsLeadingBlanksOnlyForRawTexts) {
  // Converted texts lose leading spaces, and an all-blank value becomes empty, but they keep inner
  // and trailing ones. The raw *TMP_DIR and *DLL_DIR keep every blank.
  CycleParameters p = applied({{"*APPROX", "  a  b "},
                               {"*TMP_DIR", "  /tmp/x"},
                               {"*DLL_DIR", " d"},
                               {"*EDGE_LEAD", "\tlead"},
                               {"*BOUNDARY", "   "}});
  EXPECT_STREQ(p.approx, "a  b ");
  EXPECT_STREQ(p.tmpDir, "  /tmp/x");
  EXPECT_STREQ(p.dllDir, " d");
  EXPECT_STREQ(p.edgeLead, "\tlead");  // only blanks are removed, not tabs
  EXPECT_STREQ(p.boundary, "");
}

TEST(ReadKeywordList, VectorsTakeMissingComponentsFromTheConversionBuffer) {
  // Each vector reads up to three numbers into one buffer shared by the whole list, then copies
  // all three slots, so components it cannot read keep the earlier values.
  CycleParameters p = applied({{"*NCKO_X", "0.5 -2 1e1"}, {"*MIRROR_POS", "1,2,3"}});
  EXPECT_EQ(p.nckoX[0], 0.5);
  EXPECT_EQ(p.nckoX[1], -2.0);
  EXPECT_EQ(p.nckoX[2], 10.0);
  // Stops at the comma: y and z are what the buffer held from the vector before.
  EXPECT_EQ(p.mirrorPos[0], 1.0);
  EXPECT_EQ(p.mirrorPos[1], -2.0);
  EXPECT_EQ(p.mirrorPos[2], 10.0);

  // The buffer starts at zero for each list and also keeps a plain number's value.
  CycleParameters q = applied({{"*FRRADIUS", "7"}, {"*MIRROR_ORI", ""}, {"*NCKO_O", "1 2"}});
  EXPECT_EQ(q.mirrorOri[0], 7.0);
  EXPECT_EQ(q.mirrorOri[1], 0.0);
  EXPECT_EQ(q.mirrorOri[2], 0.0);
  EXPECT_EQ(q.nckoO[0], 1.0);
  EXPECT_EQ(q.nckoO[1], 2.0);
  EXPECT_EQ(q.nckoO[2], 0.0);
}

TEST(ReadKeywordList, SkipsUnknownKeywordsAndEmptyLists) {
  CycleParameters p = applied({{"*NO_SUCH_KEYWORD", "9"}, {"FRRADIUS", "9"}, {"*FRRADIUS", "3"}});
  EXPECT_EQ(p.frradius, 3.0);
  CycleParameters q = cycleParameterDefaults();
  EXPECT_EQ(readKeywordListInto(q, nullptr), 1);
  EXPECT_EQ(q.frradius, 4.0);

  // The first entry has a keyword but no value and links to one with no keyword. The missing value
  // reads as empty text and sets frradius to 0, and the nameless entry is skipped.
  JobVariable unnamed{nullptr, const_cast<char*>("5"), 0, nullptr};
  JobVariable noValue{const_cast<char*>("*FRRADIUS"), nullptr, 0, &unnamed};
  EXPECT_EQ(readKeywordListInto(q, &noValue), 1);
  EXPECT_EQ(q.frradius, 0.0);
}

std::vector<std::string> g_messages;
// Collects the text of every record that reaches the channel, so the test can compare exact
// messages.
int keepMessage(CycleRecord*, OutputRecord* r) {
  g_messages.push_back(r->value());
  return 1;
}

TEST(ReadKeywordList, CutsATextLongerThanItsFieldAndSaysSoInVerboseRuns) {
  CycleRecord cycle;
  registerEventChannel(&cycle, 0, keepMessage, keepMessage, 1);
  messageSetCycle(&cycle);
  messageSetLevel(nullptr, 3 | kMessageVerbose);
  g_messages.clear();

  const std::string longText(300, 'x');
  CycleParameters p = applied(
      {{"*APPROX", longText.c_str()}, {"*HUB_SURFACE", longText.c_str()}, {"*REPORT", std::string(256, 'r').c_str()}});
  // Detaches the local cycle and turns off verbose mode before its channels are freed, so no later
  // message is routed to a record that is gone.
  messageSetCycle(nullptr);
  messageSetLevel(nullptr, 3);
  freeEventChannels(&cycle);

  // A text keeps its field size minus the terminator byte. The 257-byte *APPROX keeps 256
  // characters and the 256-byte *HUB_SURFACE keeps 255. A 256-character *REPORT fits, so only two
  // notices arrive.
  EXPECT_EQ(std::string(p.approx), std::string(256, 'x'));
  EXPECT_EQ(std::string(p.hubSurface), std::string(255, 'x'));
  EXPECT_EQ(std::string(p.report), std::string(256, 'r'));  // fits exactly
  EXPECT_STREQ(p.boundary, "");                             // the neighbour of *APPROX is untouched
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0], "9999,* *APPROX: value cut to 256 characters");
  EXPECT_EQ(g_messages[1], "9999,* *HUB_SURFACE: value cut to 255 characters");
}

TEST(UnitFactor, InchModeOrASmallCutterSelects25) {
  struct Case {
    const char* inch;
    const char* radius;
    double factor;
    double scaledRadius;
  };
  // The factor is 25 when inch mode is on or the radius is below 1. For example, 0.999 scales to
  // 0.999 * 25 = 24.975, while exactly 1.0 keeps factor 1.
  const Case cases[] = {
      {"1", "0.25", 25.0, 6.25},    {"0", "0.5", 25.0, 12.5}, {"0", "1.0", 1.0, 1.0},
      {"0", "0.999", 25.0, 24.975}, {"1", "4", 25.0, 100.0},  {"0", "4", 1.0, 4.0},
  };
  for (const Case& c : cases) {
    CycleParameters p = applied({{"*INCH_MODE", c.inch}, {"*FRRADIUS", c.radius}});
    double f = unitFactorFor(p);
    EXPECT_EQ(f, c.factor) << c.inch << " " << c.radius;
    scaleLengthParametersOf(p, f);
    EXPECT_DOUBLE_EQ(p.frradius, c.scaledRadius) << c.inch << " " << c.radius;
  }
  EXPECT_EQ(unitFactorFor(cycleParameterDefaults()), 1.0);
}

TEST(UnitFactor, AppliedToTheProcessRecordScalesItsLengths) {
  KeywordList list({{"*INCH", "1"}, {"*MACRO_TRAD", "2"}, {"*STARTPT", "1 2 3"}, {"*XVORSCHUB", "300"}});
  resetCycleParameters();
  readKeywordList(list.head);
  // applyUnitFactor returns the factor, stores it and scales the shared record. *MACRO_TRAD 2
  // becomes 50, and *STARTPT (1, 2, 3) becomes (25, 50, 75).
  EXPECT_EQ(applyUnitFactor(), 25.0);
  EXPECT_EQ(unitFactor(), 25.0);
  const CycleParameters& p = cycleParameters();
  EXPECT_EQ(p.macroTrad, 50.0);
  EXPECT_EQ(p.startpt[0], 25.0);
  EXPECT_EQ(p.startpt[1], 50.0);
  EXPECT_EQ(p.startpt[2], 75.0);
  EXPECT_EQ(p.xvorschub, 300.0);  // a feed, not a length
  // *PRECISION is not in the list, yet its default is scaled as well.
  EXPECT_EQ(p.precision, 0.25);
  // Restores the defaults and factor 1 so later tests see an unscaled record.
  resetCycleParameters();
  setUnitFactor(1.0);
}

}  // namespace
}  // namespace kx
