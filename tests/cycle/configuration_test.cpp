/*
 * Tests how opening the fillet cycle builds its configuration from a "-s" argument. It checks
 * which file the suffix selects (a definition file or a keyword file), how call-file entries
 * override the module's ".def" entries, and which provenance flag each job variable carries. Each
 * open runs with a scratch folder as the working directory, so the ".def" and call files written
 * there are the ones read. bladeFilletCycle is one shared global record, so TearDown closes it and
 * clears its status after every test. Other tests cover the read-failure flag, frame columns built
 * from frame and tool variables, and the keyword list.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cycle/configuration.h"
#include "cycle/cycle_run.h"
#include "cycle/kernel_library.h"
#include "output/event_channel.h"
#include "scratch_files.h"

namespace kx {
namespace {

// The fillet cycle opened with the given arguments from inside a scratch folder, so that its
// ".def" file ("kxRvt7.def") is read from there.
class Configuration : public ::testing::Test {
 protected:
  // Scratch folder that every test of the fixture writes its files into.
  testing::ScratchDir dir;
  // Declared after dir because members are built in declaration order, so the folder exists before
  // the working directory moves into it.
  testing::WorkingDirectory cwd{dir.path};
  // Points at the global fillet record, so anything one test leaves on it reaches the next test
  // unless TearDown resets it.
  CycleRecord* cycle = &bladeFilletCycle;

  // Builds argv from the strings' own buffers. args lives for the whole call, so the pointers stay
  // valid while cycleOpen runs; the tests expect 1 from a successful open.
  int open(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return cycleOpen(cycle, argv.data(), std::uint16_t(argv.size()), 0);
  }
  // Runs even after a test has already called cycleClose itself, so the tests depend on a second
  // close doing no harm.
  void TearDown() override {
    cycleClose(cycle);
    kernelClose(cycle);
    cycle->status = 0;  // the shared record must not carry a failed run into other tests
  }
  // variableListGet hands back a buffer this helper frees, and null becomes "<absent>". The
  // optional flags pointer receives the variable's provenance flag.
  std::string var(const char* name, std::uint16_t* flags = nullptr) const {
    char* v = variableListGet(cycle->jobVariables, name, flags);
    std::string s = v ? v : "<absent>";
    std::free(v);
    return s;
  }
  // Walks from the list head. The keyword test reads k[1] as the second "*APT" line and k[8] as
  // "FEED", so this order matches the file order.
  std::vector<std::pair<std::string, std::string>> keywords() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (JobVariable* v = cycle->keywordList; v; v = v->next) out.emplace_back(v->name, v->value);
    return out;
  }
  // Column c of a frame as (x, y, z).
  static std::vector<double> column(const double* m, int c) { return {m[c], m[4 + c], m[8 + c]}; }
};

// The .def file sets polySource and onlyDef, and job.pcf overrides only polySource. polySource
// therefore reads "fromCall" with kVarFromCallFile, onlyDef keeps "d" with kVarFromModuleDef, and
// tempMem comes from neither file but from the open itself.
TEST_F(Configuration, CallFileEntriesOverrideTheModuleDefinitionFile) {
  dir.write("kxRvt7.def", "polySource := fromDef\nonlyDef := d\n");
  dir.write("job.pcf", "polySource := fromCall\n");
  // "job" has no suffix, so ".pcf" is appended and the definition reader runs (keywordMode 0).
  ASSERT_EQ(open({"-sjob"}), 1);
  EXPECT_EQ(cycle->keywordMode, 0);
  EXPECT_EQ(cycle->cfgReadFailed, 0);
  std::uint16_t flags = 0;
  EXPECT_EQ(var("polySource", &flags), "fromCall");
  EXPECT_EQ(flags, kVarFromCallFile);
  EXPECT_EQ(var("onlyDef", &flags), "d");
  EXPECT_EQ(flags, kVarFromModuleDef);
  EXPECT_EQ(var("tempMem", &flags), "128");
  EXPECT_EQ(flags, kVarFromOpen);
}

// One row per "-s" argument, giving the file that must exist for the read to succeed and the mode
// expected.
struct NamingCase {
  const char* arg;
  const char* fileWritten;  // the file the run must read
  int keywordMode;
};

// A ".cfg" suffix in any of the tested letter cases selects keyword mode and the name is used as
// given. ".pcf" in any case is kept, and any other name gets ".pcf" appended. "-s.CFG" is nothing
// but the suffix, so it counts as a plain name and becomes ".CFG.pcf"; the two-letter "ab" also
// just gets ".pcf".
TEST_F(Configuration, ModeAndFileNameFollowTheSuffix) {
  const NamingCase cases[] = {
      {"-sjob", "job.pcf", 0},     {"-sjob.PcF", "job.PcF", 0},
      {"-s.CFG", ".CFG.pcf", 0},  // exactly ".CFG" is no keyword file name
      {"-sjob.cfg", "job.cfg", 1}, {"-sjob.Cfg", "job.Cfg", 1},
      {"-sab", "ab.pcf", 0},
  };
  for (const NamingCase& c : cases) {
    // The content matches the expected reader (a keyword line or a definition entry), so a value
    // read back also proves which reader ran.
    std::string path = dir.write(c.fileWritten, c.keywordMode ? "*APT out.pof\n" : "polySource := p\n");
    ASSERT_EQ(open({c.arg}), 1) << c.arg;
    EXPECT_EQ(cycle->keywordMode, c.keywordMode) << c.arg;
    EXPECT_EQ(cycle->cfgReadFailed, 0) << c.arg;
    if (c.keywordMode) {
      EXPECT_EQ(var("pofFilename"), "out.pof") << c.arg;
      // In keyword mode the open-time value 128 appears under "*TEMP_MEM" instead of tempMem.
      EXPECT_EQ(var("*TEMP_MEM"), "128");
    } else {
      EXPECT_EQ(var("polySource"), "p") << c.arg;
    }
    // Closing and deleting before the next case means a later case can never succeed by reading an
    // earlier case's file.
    cycleClose(cycle);
    std::remove(path.c_str());
  }
}

// "| stdin" reads the call file from standard input, redirected here to a scratch file. "~/" is
// expanded with HOME, set below only for its scope.
TEST_F(Configuration, StandardInputAndHome) {
  std::string in = dir.write("stdin.pcf", "polySource := piped\n");
  ASSERT_NE(std::freopen(in.c_str(), "rb", stdin), nullptr);
  ASSERT_EQ(open({"-s| stdin"}), 1);
  EXPECT_EQ(var("polySource"), "piped");
  EXPECT_EQ(cycle->cfgReadFailed, 0);
  cycleClose(cycle);

  dir.write("home/jobs/j.pcf", "polySource := home\n");
  testing::EnvironmentValue home("HOME", (dir.path / "home").c_str());
  ASSERT_EQ(open({"-s~/jobs/j"}), 1);
  EXPECT_EQ(var("polySource"), "home");
}

// The named call file does not exist. The open still returns 1 but sets cfgReadFailed and status
// 1, and the module's .def values are loaded anyway.
TEST_F(Configuration, UnreadableCallFileFailsTheRunInsteadOfUsingDefaults) {
  dir.write("kxRvt7.def", "polySource := default\ntoolDiameter := 4\n");
  ASSERT_EQ(open({"-smistyped"}), 1);
  EXPECT_EQ(cycle->cfgReadFailed, 1);
  EXPECT_EQ(cycle->status, 1);
  EXPECT_EQ(var("polySource"), "default");  // the module's defaults alone ...
  // Returns 21, the same code a failing parameter step gives in the cycle-run tests.
  EXPECT_EQ(cycleRun(cycle), 21);           // ... are never computed with
  EXPECT_EQ(cycle->status, 1);

  // A keyword file that is missing likewise.
  ASSERT_EQ(open({"-smissing.CFG"}), 1);
  // Here the keyword file is the one missing, and it raises the same flag.
  EXPECT_EQ(cycle->cfgReadFailed, 1);
  cycleClose(cycle);

  // The flag does not outlive the run: the next open with a good file clears it.
  dir.write("good.pcf", "polySource := p\n");
  // Opening again with a readable file resets cfgReadFailed to 0.
  ASSERT_EQ(open({"-sgood"}), 1);
  EXPECT_EQ(cycle->cfgReadFailed, 0);
}

// Captures the error records of event 0.
std::vector<std::string> g_errors;
// Keeps the value text of code-101 records only and ignores any other code sent on event 0.
int captureError(CycleRecord*, OutputRecord* r, void*) {
  if (r->code() == 101) g_errors.emplace_back(r->value());
  return 1;
}
// Accepts every record without acting on it; it serves as the channel's own handlers.
int acceptRecord(CycleRecord*, OutputRecord*) { return 1; }

// Uses a record built by hand, not the fillet cycle. While cfgReadFailed is 0, checkCfgRead
// returns 1 and sends nothing. Once the flag is set it returns 0 and sends exactly one error
// record whose value contains the call-file name "jobx". The test frees the channels and name
// itself.
TEST(ConfigurationCheck, FailedReadSendsAnErrorRecordAndFails) {
  CycleRecord rec;
  rec.cfgFileName = stringDuplicate("jobx");
  registerEventChannel(&rec, 0, acceptRecord, acceptRecord, 1);
  addEventListener(&rec, 0, captureError, nullptr, captureError, nullptr);
  g_errors.clear();
  EXPECT_EQ(checkCfgRead(&rec), 1);
  EXPECT_TRUE(g_errors.empty());
  rec.cfgReadFailed = 1;
  EXPECT_EQ(checkCfgRead(&rec), 0);
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_NE(g_errors[0].find("jobx"), std::string::npos);
  freeEventChannels(&rec);
  std::free(rec.cfgFileName);
}

// Pairs a call-file text with the expected NC Z column, NC origin column and tool Z column.
struct FrameCase {
  const char* what;
  std::string pcf;
  std::vector<double> ncZ, ncO, toolZ;
};

// frameCs_z is scaled to unit length: 0,0,2 gives 0,0,1 and 0,3,4 gives 0,0.6,0.8. A zero vector,
// or a value holding only two numbers, leaves the default column 0,0,1. The X column stays 1,0,0
// in every case, and the tool Z follows the NC Z unless toolCs_z is given.
TEST_F(Configuration, FramesFromJobVariables) {
  const FrameCase cases[] = {
      {"scaled axis", "frameCs_z := 0,0,2\n", {0, 0, 1}, {0, 0, 0}, {0, 0, 1}},
      {"zero axis keeps the column", "frameCs_z := 0,0,0\n", {0, 0, 1}, {0, 0, 0}, {0, 0, 1}},
      {"two numbers keep the column", "frameCs_z := \"0 1\"\n", {0, 0, 1}, {0, 0, 0}, {0, 0, 1}},
      {"tilted axis and origin", "frameCs_z := 0,3,4\nframeCs_o := 1,2,3\n", {0, 0.6, 0.8}, {1, 2, 3}, {0, 0.6, 0.8}},
      {"own tool axis", "frameCs_z := 0,3,4\ntoolCs_z := 1,0,0\n", {0, 0.6, 0.8}, {0, 0, 0}, {1, 0, 0}},
  };
  for (const FrameCase& c : cases) {
    dir.write("f.pcf", c.pcf);
    ASSERT_EQ(open({"-sf"}), 1) << c.what;
    EXPECT_EQ(column(cycle->ncFrame, 2), c.ncZ) << c.what;
    EXPECT_EQ(column(cycle->ncFrame, 3), c.ncO) << c.what;
    EXPECT_EQ(column(cycle->ncFrame, 0), (std::vector<double>{1, 0, 0})) << c.what;
    EXPECT_EQ(column(cycle->toolFrame, 2), c.toolZ) << c.what;
    // No case sets toolCs_o, so the tool origin equals the NC origin throughout.
    EXPECT_EQ(column(cycle->toolFrame, 3), c.ncO) << c.what;
    cycleClose(cycle);
  }
}

// toolCs_x is missing, so it is copied from frameCs_x and flagged kVarDerived. toolCs_o is given,
// so it keeps its own value and kVarFromCallFile. toolCs_y stays absent because frameCs_y is not
// set either.
TEST_F(Configuration, MissingToolVariablesAreCopiedFromTheFrameVariables) {
  dir.write("f.pcf", "frameCs_x := 0,1,0\nframeCs_o := 5,6,7\ntoolCs_o := 1,1,1\n");
  ASSERT_EQ(open({"-sf"}), 1);
  std::uint16_t flags = 0;
  EXPECT_EQ(var("toolCs_x", &flags), "0,1,0");
  EXPECT_EQ(flags, kVarDerived);
  EXPECT_EQ(var("toolCs_o", &flags), "1,1,1");  // given: kept
  EXPECT_EQ(flags, kVarFromCallFile);
  EXPECT_EQ(var("toolCs_y"), "<absent>");  // no counterpart: nothing made up
  EXPECT_EQ(column(cycle->toolFrame, 0), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(column(cycle->toolFrame, 3), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(column(cycle->ncFrame, 3), (std::vector<double>{5, 6, 7}));
}

// In a keyword file the later "*APT" wins, and its trailing "#" comment is dropped. Keywords take
// blank-separated numbers ("0 0 3" scales to 0,0,1) as well as comma-separated ones. An all-zero
// "*NCKO_X" is ignored in favour of the earlier 0,1,0. "*WZKO_O" moves only the tool origin, and
// all nine lines stay in the keyword list.
TEST_F(Configuration, KeywordFileGivesDerivedVariablesAndFrames) {
  dir.write("job.CFG",
            "*APT first.pof\n"
            "*APT second.pof   # the second wins\n"
            "*FRAME_ID 54\n"
            "*FRAME_COMMENT C:\\x K\xe4se\n"
            "*NCKO_Z 0 0 3\n"
            "*NCKO_X 0 1 0\n"
            "*NCKO_X 0 0 0\n"  // unusable: the earlier one stays
            "*WZKO_O 1,2,3\n"
            "FEED\n");
  ASSERT_EQ(open({"-sjob.CFG"}), 1);
  EXPECT_EQ(cycle->keywordMode, 1);
  std::uint16_t flags = 0;
  EXPECT_EQ(var("pofFilename", &flags), "second.pof");
  EXPECT_EQ(flags, kVarDerived);
  EXPECT_EQ(var("zeroPointID"), "54");
  // The backslash is doubled, and the byte 0xe4 is written as a backslash followed by its decimal
  // value 228.
  EXPECT_EQ(var("frameComment"), "C:\\\\x K\\228se");
  EXPECT_EQ(column(cycle->ncFrame, 2), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(column(cycle->ncFrame, 0), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(column(cycle->ncFrame, 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(column(cycle->toolFrame, 0), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(column(cycle->toolFrame, 3), (std::vector<double>{1, 2, 3}));
  auto k = keywords();
  ASSERT_EQ(k.size(), 9u);
  EXPECT_EQ(k[1], (std::pair<std::string, std::string>{"*APT", "second.pof"}));
  EXPECT_EQ(k[8], (std::pair<std::string, std::string>{"FEED", ""}));
  for (JobVariable* v = cycle->keywordList; v; v = v->next) EXPECT_EQ(v->flags, kVarFromCallFile);
}

// In definition mode a cfgFile entry names a keyword file whose lines fill the keyword list, while
// keywordMode stays 0.
TEST_F(Configuration, DefinitionModeReadsTheKeywordFileNamedByCfgFile) {
  dir.write("extra.kw", "*A 1\n*B 2\n");
  dir.write("job.pcf", "cfgFile := extra.kw\n");
  ASSERT_EQ(open({"-sjob"}), 1);
  EXPECT_EQ(cycle->keywordMode, 0);
  EXPECT_EQ(keywords(), (std::vector<std::pair<std::string, std::string>>{{"*A", "1"}, {"*B", "2"}}));
}

}  // namespace
}  // namespace kx
