/*
 * Tests the cycle lifecycle on plain records and on the global fillet record. It covers
 * cycleOpen's argument grammar, the order of notification codes cycleRun passes to the host hook,
 * and the return code of each failing step. It also checks which slots the fillet record inherits,
 * plus small helpers for status, abort checks, comma triples, temp file names and file removal.
 * RunFixture sends every code to g_codes through hostHook. withoutDispatchCodes strips the
 * dispatch codes so that only the step sequence is compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cycle/cycle_record.h"
#include "cycle/cycle_run.h"
#include "platform/platform.h"
#include "scratch_files.h"

namespace kx {
namespace {

// One argument-grammar row: flags is the expected optionFlags, pcf the expected pcfMode, plain the
// arguments left unparsed, and cfg the expected "-s" name or null.
struct ArgCase {
  const char* what;
  std::vector<const char*> args;
  std::uint16_t flags;
  int pcf;
  std::uint16_t outputCount;
  std::vector<std::string> plain;
  const char* cfg;  // expected -s name or null
};

// gtest calls this to print a failing parameter, so failures show the case description rather than
// raw bytes.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.what; }

class ArgumentGrammar : public ::testing::TestWithParam<ArgCase> {};

// Each case opens a fresh record with the kernel as parent. After the checks, cycleClose must
// reset argCount to 0 and argList to null.
TEST_P(ArgumentGrammar, ParsesFlagsModeAndPlainArguments) {
  const ArgCase& c = GetParam();
  CycleRecord rec;
  rec.parent = &cycleKernel;
  std::vector<char*> argv;
  for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
  ASSERT_EQ(cycleOpen(&rec, argv.data(), std::uint16_t(argv.size()), 0), 1);
  EXPECT_EQ(rec.optionFlags, c.flags);
  EXPECT_EQ(rec.pcfMode, c.pcf);
  EXPECT_EQ(rec.outputCount, c.outputCount);
  ASSERT_EQ(rec.argCount, c.plain.size());
  for (std::size_t i = 0; i < c.plain.size(); ++i) EXPECT_EQ(rec.argList[i], c.plain[i]);
  if (c.cfg)
    EXPECT_STREQ(rec.cfgFileName, c.cfg);
  else
    EXPECT_EQ(rec.cfgFileName, nullptr);
  cycleClose(&rec);
  EXPECT_EQ(rec.argCount, 0);
  EXPECT_EQ(rec.argList, nullptr);
}

// With no arguments optionFlags is 3. A "-s" name gives 256 and drops the 3, "-p" adds 4 (260),
// "?" leaves only 2 and a later "-a" adds 8 (10), and "-v /D -y -A" give 1|32|16|8 = 57. gtest
// names must be alphanumeric, so cases are named by index.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentGrammar,
    ::testing::Values(ArgCase{"no arguments: help flags only", {}, 3, 0, 0, {}, nullptr},
                      ArgCase{"-PCF selects PCF mode", {"-PCF"}, 3, 1, 0, {}, nullptr},
                      ArgCase{"slash and mixed case: /Pcf", {"/Pcf"}, 3, 1, 0, {}, nullptr},
                      ArgCase{"-POF after -PCF wins", {"-PCF", "-POF"}, 3, 0, 0, {}, nullptr},
                      ArgCase{"lower-case -pcf is a plain argument", {"-pcf"}, 3, 0, 0, {"-pcf"}, nullptr},
                      ArgCase{"unknown -P word is plain", {"-PXY"}, 3, 0, 0, {"-PXY"}, nullptr},
                      ArgCase{"-s alone is plain", {"-s"}, 3, 0, 0, {"-s"}, nullptr},
                      ArgCase{"-s names the configuration", {"-sjob"}, 256, 0, 0, {}, "job"},
                      ArgCase{"the last -s wins", {"/Sa", "-sb"}, 256, 0, 0, {}, "b"},
                      ArgCase{"-s with an option", {"-sjob", "-p"}, 260, 0, 0, {}, "job"},
                      ArgCase{"\"?\" drops earlier flags", {"-sjob", "?"}, 2, 0, 0, {}, "job"},
                      ArgCase{"\"?\" then -a", {"?", "-a"}, 10, 0, 0, {}, nullptr},
                      ArgCase{"-m sets the output count", {"-m2"}, 3, 0, 2, {}, nullptr},
                      ArgCase{"-m without a number is 0", {"-mx"}, 3, 0, 0, {}, nullptr},
                      ArgCase{"-M with a blank before the number", {"-M 12"}, 3, 0, 12, {}, nullptr},
                      ArgCase{"single-letter options", {"-v", "/D", "-y", "-A"}, 1 | 32 | 16 | 8, 0, 0, {}, nullptr},
                      ArgCase{
                          "unknown options are plain", {"-", "-q", "plain"}, 3, 0, 0, {"-", "-q", "plain"}, nullptr},
                      ArgCase{"-? is help", {"-?"}, 2, 0, 0, {}, nullptr}),
    [](const ::testing::TestParamInfo<ArgCase>& param) { return "Case" + std::to_string(param.index); });

// Records the notification codes of a run.
std::vector<int> g_codes;
// The host hook of RunFixture: appends every notification code of the run in order.
void recordCode(CycleRecord*, int code, void*) { g_codes.push_back(code); }

// Returns 0, failing whichever hook slot it is placed in.
int failHook(CycleRecord*) { return 0; }

// Removes 312, 131 and 139 wherever they occur, so the comparison sees only the ordered step
// codes.
std::vector<int> withoutDispatchCodes(const std::vector<int>& codes) {
  std::vector<int> out;
  for (int c : codes)
    if (c != 312 && c != 131 && c != 139) out.push_back(c);
  return out;
}

// Each fixture clears g_codes on construction, so a second fixture in one test starts a fresh log.
struct RunFixture {
  CycleRecord rec;
  RunFixture() {
    rec.parent = &cycleKernel;
    rec.title = "test cycle";
    rec.hostHook = recordCode;
    g_codes.clear();
  }
  // Returns -1 when cycleOpen fails, so a failed open is told apart from cycleRun's own codes.
  int run(std::vector<const char*> args) {
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    if (!cycleOpen(&rec, argv.data(), std::uint16_t(argv.size()), 0)) return -1;
    return cycleRun(&rec);
  }
};

// On this plain kernel-parented record a missing call file does not stop the run: every step from
// 121 to 419 is sent and the result is 0.
TEST(CycleRun, ComputingRunSendsEveryStepInOrder) {
  RunFixture f;
  EXPECT_EQ(f.run({"-sjob_that_is_not_there"}), 0);
  std::vector<int> expected = {121, 129, 311, 319, 321, 329, 331, 339, 341, 349, 351, 359, 391, 399, 411, 419};
  EXPECT_EQ(withoutDispatchCodes(g_codes), expected);
  // The cycle end record is the first dispatched record: 312 comes once, inside the end step.
  EXPECT_EQ(std::count(g_codes.begin(), g_codes.end(), 312), 1);
}

// A plain argument makes the run take the argument-hook path (111, 119) and the option step (211,
// 219), with no compute steps.
TEST(CycleRun, PlainArgumentsRunTheArgumentHook) {
  RunFixture f;
  EXPECT_EQ(f.run({"plain", "-v"}), 0);
  std::vector<int> expected = {111, 119, 121, 129, 211, 219, 411, 419};
  EXPECT_EQ(g_codes, expected);
}

// With no arguments only option steps run, and the record never registers output channels.
TEST(CycleRun, OptionRunComputesNothing) {
  RunFixture f;
  EXPECT_EQ(f.run({}), 0);
  std::vector<int> expected = {121, 129, 211, 219, 221, 229, 411, 419};
  EXPECT_EQ(g_codes, expected);
  EXPECT_EQ(f.rec.channels, nullptr);
}

// Once the "-p" step fails, no later option step runs, but 411 and 419 still close the run.
TEST(CycleRun, FailingOptionStepStopsWithItsCode) {
  RunFixture f;
  // The root's text hooks find no language text: the p step fails with 13.
  EXPECT_EQ(f.run({"-p", "-y"}), 13);
  std::vector<int> expected = {121, 129, 231, 239, 411, 419};
  EXPECT_EQ(g_codes, expected);
}

// A failing parameter hook returns 21. The steps 331 to 359 are skipped, but 391/399 and 411/419
// are still sent.
TEST(CycleRun, FailingParameterStepStillRunsTheEndStep) {
  RunFixture f;
  f.rec.hooks[kReadParametersHook] = failHook;
  EXPECT_EQ(f.run({"-sjob"}), 21);
  std::vector<int> expected = {121, 129, 311, 319, 321, 329, 391, 399, 411, 419};
  EXPECT_EQ(withoutDispatchCodes(g_codes), expected);
}

// A failing compute hook gives 23 and a failing end hook gives 31, each on its own fresh record.
TEST(CycleRun, FailingComputeAndEndCodes) {
  RunFixture f;
  f.rec.hooks[kComputeHook] = failHook;
  EXPECT_EQ(f.run({"-sjob"}), 23);
  RunFixture g;
  g.rec.hooks[kEndHook] = failHook;
  EXPECT_EQ(g.run({"-sjob"}), 31);
}

// A failing definition reader makes cycleOpen return 0. The open then undoes its work: the "-s"
// name, the plain arguments and the kernel module are all cleared, and 419 is still the last code
// sent.
TEST(CycleRun, FailedConfigurationClosesTheRecord) {
  RunFixture f;
  f.rec.hooks[kReadDefinitionHook] = failHook;
  EXPECT_EQ(f.run({"-sjob", "plain"}), -1);
  EXPECT_EQ(f.rec.cfgFileName, nullptr);
  EXPECT_EQ(f.rec.argCount, 0);
  EXPECT_EQ(f.rec.kernelModule, nullptr);
  EXPECT_EQ(g_codes.back(), 419);
}

// What reaches event 0 of a run, caught the way a host does: a listener added at code 312.
struct EventZeroLog {
  // Each entry holds the record code and the text "name=value".
  std::vector<std::pair<std::uint32_t, std::string>> records;  // code, name=value
};

// data is the EventZeroLog passed when the listener was added.
int logEventZero(CycleRecord*, OutputRecord* r, void* data) {
  static_cast<EventZeroLog*>(data)->records.push_back({r->code(), std::string(r->name()) + "=" + r->value()});
  return 1;
}

// Codes other than 312 are ignored. 312 comes once per run, so the listener is added once, at the
// first dispatched record.
void listenAt312(CycleRecord* cycle, int code, void* data) {
  if (code == 312) addEventListener(cycle, 0, logEventZero, data, logEventZero, data);
}

// The slots the fillet record does not fill itself, by what they do when it runs.
TEST(CycleRecords, InheritedSlotsOfTheFilletRecord) {
  // f is the shared global record. hostHook and hostData are cleared again below so that later
  // users do not write into this test's log once it is destroyed.
  CycleRecord& f = bladeFilletCycle;
  testing::ScratchDir dir;
  EventZeroLog log;
  f.hostHook = listenAt312;
  f.hostData = &log;

  // The root's keyword-file reader: a -s name ending in .CFG fills the keyword list.
  std::string keywordArg = "-s" + dir.write("job.CFG", "*FRRADIUS 3.5\n");
  // The argument points into keywordArg's buffer, which outlives the open.
  char* keywordArgv[] = {keywordArg.data()};
  ASSERT_EQ(cycleOpen(&f, keywordArgv, 1, 0), 1);
  // Opening the fillet record also opens its parent, common3dCycle.
  EXPECT_EQ(common3dCycle.opened, 1);
  EXPECT_STREQ(variableListFind(f.keywordList, "*FRRADIUS"), "3.5");
  // The common 3D cycle takes no plain arguments.
  EXPECT_EQ(f.hooks[kArgumentHook](&f), 0);
  // Its NC-output set-up registers the channels and announces the run under the fillet title.
  EXPECT_EQ(f.channels, nullptr);
  // Before this call no channels exist. Afterwards they are registered, and the first event-0
  // record is code 103 with "cycle=" and the fillet title.
  cycleStepSetup(&f);
  ASSERT_NE(f.channels, nullptr);
  ASSERT_FALSE(log.records.empty());
  EXPECT_EQ(log.records[0], (std::pair<std::uint32_t, std::string>{103, std::string("cycle=") + f.title}));
  // The root's verbose, help and debug steps succeed without a record.
  const std::size_t sent = log.records.size();
  // None of these three hooks adds a record, so the log keeps the size it had before.
  for (HookSlot slot : {kVerboseHook, kHelpHook, kDebugHook}) EXPECT_EQ(f.hooks[slot](&f), 1) << slot;
  EXPECT_EQ(log.records.size(), sent);
  // The common end step sends the cycle end under the fillet title and frees the channels.
  EXPECT_EQ(f.hooks[kEndHook](&f), 1);
  // The end hook's last record is code 104 with "cycleEnd=" and the title, and the channels are
  // freed afterwards.
  EXPECT_EQ(log.records.back(), (std::pair<std::uint32_t, std::string>{104, std::string("cycleEnd=") + f.title}));
  EXPECT_EQ(f.channels, nullptr);
  cycleClose(&f);

  // The root's definition reader: any other -s name is a job-variable file with ".pcf" appended.
  dir.write("job.pcf", "toolName := ball6\n");
  // A full path without a suffix, so the definition reader appends ".pcf".
  std::string definitionArg = "-s" + (dir.path / "job").string();
  char* definitionArgv[] = {definitionArg.data()};
  ASSERT_EQ(cycleOpen(&f, definitionArgv, 1, 0), 1);
  EXPECT_STREQ(variableListFind(f.jobVariables, "toolName"), "ball6");
  cycleClose(&f);
  f.hostHook = nullptr;
  f.hostData = nullptr;

  // A second open copies nothing again.
  f.hooks[kVerboseHook] = nullptr;
  // The verbose slot was set to null first. It is still null after this open, so a second open
  // does not copy inherited slots again; the slot is then restored to noOpSucceed.
  ASSERT_EQ(cycleOpen(&f, nullptr, 0, 0), 1);
  cycleClose(&f);
  EXPECT_EQ(f.hooks[kVerboseHook], nullptr);
  f.hooks[kVerboseHook] = noOpSucceed;
}

// A parent whose family value differs from the child's default fails the open: opened stays 0 and
// no kernel module is attached.
TEST(CycleRecords, ParentOfAnotherFamilyFailsTheOpen) {
  CycleRecord parent;
  parent.family = 6;
  CycleRecord child;
  child.parent = &parent;
  EXPECT_EQ(cycleOpen(&child, nullptr, 0, 0), 0);
  EXPECT_EQ(child.opened, 0);
  EXPECT_EQ(child.kernelModule, nullptr);
}

std::vector<double> g_feeds;
// Stores the feed field of each record sent on channel 31.
int recordFeed(CycleRecord*, OutputRecord* r) {
  g_feeds.push_back(r->f64(OutputRecord::kFeed3102));
  return 1;
}

// Without a retractPlane job variable, the retract plane becomes the clearance plane (70 to 50).
// With one, 60 is lowered to 50 and 20 is kept. leafFinishHook sends one feed record carrying the
// clearance value only in the case where the retract plane ends below the clearance (20 under 50).
TEST(CycleRecords, RetractPlaneAndFinishStep) {
  struct Case {
    bool hasRetract;
    double clearance, retract, expectRetract;
    int feeds;
  } cases[] = {{false, 50, 70, 50, 0}, {true, 50, 60, 50, 0}, {true, 50, 20, 20, 1}};
  for (const Case& c : cases) {
    CycleRecord rec;
    rec.params.clearancePlane = c.clearance;
    rec.params.retractPlane = c.retract;
    // Only the presence of the variable matters here; its value "x" is never read.
    if (c.hasRetract) rec.jobVariables = variableListSet(rec.jobVariables, "retractPlane", "x", 21);
    ASSERT_EQ(registerEventChannel(&rec, 31, recordFeed, nullptr, 1), 1);
    g_feeds.clear();
    EXPECT_EQ(retractPlaneHook(&rec), 1);
    EXPECT_EQ(rec.params.retractPlane, c.expectRetract);
    EXPECT_EQ(leafFinishHook(&rec), 1);
    ASSERT_EQ(int(g_feeds.size()), c.feeds);
    if (c.feeds) {
      EXPECT_EQ(g_feeds[0], c.clearance);
    }
    variableListFree(rec.jobVariables);
    freeEventChannels(&rec);
  }
}

// statusFromResult maps -3 and -1 to 1, -2 to 100, and 0 and 1 to 0, and does nothing for a null
// cycle. cycleAbortCheck maps signal 100 to 1, 104 to 2, and 101 and 0 to 0. The current cycle is
// shared, so its signal is saved and restored.
TEST(CycleRecords, StatusAndAbortCheckTables) {
  CycleRecord rec;
  for (auto [result, status] : {std::pair{-3, 1}, {-2, 100}, {-1, 1}, {0, 0}, {1, 0}}) {
    statusFromResult(&rec, result);
    EXPECT_EQ(rec.status, status) << result;
  }
  statusFromResult(nullptr, -2);  // no cycle: nothing happens

  int saved = currentCycle()->signal.load();
  for (auto [signal, check] : {std::pair{100, 1}, {104, 2}, {101, 0}, {0, 0}}) {
    currentCycle()->signal = signal;
    EXPECT_EQ(cycleAbortCheck(), check) << signal;
  }
  currentCycle()->signal = saved;
}

// Blank-separated "1 2" returns -1 and writes nothing. "1,2" also returns -1 but has already
// written the first number. Leading blanks, exponents and junk after each number ("1x,2y,3z") are
// all accepted.
TEST(CycleHelpers, ParseCommaTriple) {
  double out[3] = {9, 9, 9};
  EXPECT_EQ(parseCommaTriple("1 2", out), -1);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(parseCommaTriple("1,2", out), -1);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(parseCommaTriple(" 1.5, 2e1,  -3", out), 1);
  EXPECT_EQ(out[0], 1.5);
  EXPECT_EQ(out[1], 20);
  EXPECT_EQ(out[2], -3);
  EXPECT_EQ(parseCommaTriple("1x,2y,3z", out), 1);
  EXPECT_EQ(out[2], 3);
}

// The result is the folder, the process id, a dot and the extension. "/" is inserted unless the
// folder ends in "/" or "\\", and an empty folder adds nothing. A 400-character folder is cut to
// 255 characters to fit the 256-byte buffer.
TEST(CycleHelpers, TempFileName) {
  char out[256];
  std::string pid = std::to_string(platform::processId());
  EXPECT_EQ(std::string(tempFileName(out, "dir\\", "cfg")), "dir\\" + pid + ".cfg");
  EXPECT_EQ(std::string(tempFileName(out, "dir/", "cfg")), "dir/" + pid + ".cfg");
  EXPECT_EQ(std::string(tempFileName(out, "dir", "bnd")), "dir/" + pid + ".bnd");
  EXPECT_EQ(std::string(tempFileName(out, "", "cfg")), pid + ".cfg");
  std::string longDir(400, 'd');
  EXPECT_EQ(std::strlen(tempFileName(out, longDir.c_str(), "cfg")), 255u);
}

// Null, empty and leading-blank names remove nothing: " kx_remove_test.tmp" is not trimmed to the
// real name, so the file survives until it is removed by its exact name.
TEST(CycleHelpers, RemoveNamedFileSkipsBlankNames) {
  const char* name = "kx_remove_test.tmp";
  std::FILE* f = std::fopen(name, "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  std::string blank = std::string(" ") + name;
  removeNamedFile(blank.c_str());
  removeNamedFile("");
  removeNamedFile(nullptr);
  auto exists = [](const char* n) {
    std::FILE* g = std::fopen(n, "r");
    if (g) std::fclose(g);
    return g != nullptr;
  };
  EXPECT_TRUE(exists(name));
  removeNamedFile(name);
  EXPECT_FALSE(exists(name));
}

}  // namespace
}  // namespace kx
