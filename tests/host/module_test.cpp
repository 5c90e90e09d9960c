// Drives the built module the way a host does: dlopen, the four exports, recorded callbacks.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cycle/cycle_record.h"
#include "cycle/host_abi.h"
#include "output/output_record.h"
#include "output/pof_output.h"
#include "tests/host/host_driver.h"

namespace {

namespace fs = std::filesystem;

using HostCallbacks = KxHostCallbacks;
namespace abi = kx::host_abi;
using kx::testing::kModulePath;
using kx::testing::Module;
using kx::testing::TempDir;
using kx::testing::writeSampleJob;

// A definition job in the current folder whose POF output goes to a file, not to standard output.
void writeJob(const fs::path& dir) {
  std::ofstream(dir / "job.pcf") << "\"polySource\" := \"part.poly\"\n\"toolDiameter\" := \"6\"\n"
                                    "\"pofFilename\" := \"out.pof\"\n";
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Module, ExportsOnlyTheFourEntries) {
  Module m(kModulePath);
  ASSERT_TRUE(m.ok()) << dlerror();
  EXPECT_EQ(dlsym(m.lib, "_ZN2kx12currentCycleEv"), nullptr);
  EXPECT_EQ(dlsym(m.lib, "_ZN2kx14dispatchRecordEPNS_11CycleRecordEjPNS_12OutputRecordE"), nullptr);
}

TEST(Module, SignalAndStatusBeforeAnyRun) {
  Module m(kModulePath);
  ASSERT_TRUE(m.ok());
  kx::CycleRecord* cycle = m.getCycle();
  ASSERT_NE(cycle, nullptr);
  EXPECT_EQ(m.getCycle(), cycle);
  EXPECT_EQ(m.getSignal(nullptr), 0);
  EXPECT_EQ(m.setSignal(nullptr, 100), 0);
  EXPECT_EQ(m.setSignal(cycle, 0), 100);  // null and the handle name the same record
}

TEST(Module, RunWithoutArgumentsComputesNothingYetSucceeds) {
  Module m(kModulePath);
  ASSERT_TRUE(m.ok());
  HostCallbacks cb{};
  EXPECT_EQ(m.run({}, &cb), 1);
  EXPECT_EQ(m.getSignal(nullptr), 0);
}

struct NestState {
  Module* module;
  int nestedResult = -1;
  int calls = 0;
};

int nestingCallback(kx::CycleRecord*, int, kx::OutputRecord*, void* user) {
  auto* s = static_cast<NestState*>(user);
  ++s->calls;
  if (s->nestedResult == -1) s->nestedResult = s->module->run({"-sjob_nested"}, nullptr);
  return 1;
}

TEST(Module, NestedRunOfTheRunningCycleIsRefused) {
  TempDir dir;
  fs::current_path(dir.path);
  writeJob(dir.path);
  Module m(kModulePath);
  ASSERT_TRUE(m.ok());
  NestState state{&m};
  HostCallbacks cb{nestingCallback, &state, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(m.run({"-sjob"}, &cb), 1);
  ASSERT_GT(state.calls, 0) << "the run sent no record to function 0";
  EXPECT_EQ(state.nestedResult, 0);
  // The outer run was not disturbed and the module still runs afterwards.
  int calls = state.calls;
  state.nestedResult = -2;
  EXPECT_EQ(m.run({"-sjob"}, &cb), 1);
  EXPECT_EQ(state.calls, calls * 2);
}

TEST(Module, KernelLibraryIsOpenedAndClosedAroundEveryRun) {
  TempDir dir;
  fs::current_path(dir.path);
  writeJob(dir.path);
  fs::path log = dir.path / "kernel.log";
  setenv("KX_KERNEL_LOG", log.c_str(), 1);
  Module m(kModulePath);
  ASSERT_TRUE(m.ok());
  HostCallbacks cb{};
  EXPECT_EQ(m.run({"-sjob"}, &cb), 1);
  EXPECT_EQ(m.run({"-v"}, &cb), 1);
  unsetenv("KX_KERNEL_LOG");
  std::string dirText = fs::path(KX_OUT_DIR).string() + "/";
  std::string once = "OpenCore\nSetDLLPath " + dirText + "\nCloseCore\n";
  EXPECT_EQ(readFile(log), once + once);
}

TEST(Module, RunGoesOnWithoutTheKernelLibrary) {
  TempDir dir;
  fs::current_path(dir.path);
  writeJob(dir.path);
  fs::path copy = dir.path / "libkxRvt7.so";
  fs::copy_file(kModulePath, copy);
  fs::path log = dir.path / "kernel.log";
  setenv("KX_KERNEL_LOG", log.c_str(), 1);
  Module m(copy.string());
  ASSERT_TRUE(m.ok());
  HostCallbacks cb{};
  EXPECT_EQ(m.run({"-sjob"}, &cb), 1);
  // The job has no geometry: the computation ends at the hub surface, with the failure status.
  EXPECT_EQ(m.getSignal(nullptr), 1);
  unsetenv("KX_KERNEL_LOG");
  EXPECT_FALSE(fs::exists(log));  // no kernel library was reached
}

// A host that opens the module by a relative name and then changes its working directory.
TEST(Module, KernelLibraryFoundAfterTheHostChangesDirectory) {
  TempDir moduleDir, jobDir;
  fs::copy_file(kModulePath, moduleDir.path / "libkxRvt7.so");
  fs::copy_file(fs::path(KX_OUT_DIR) / "kxTelvan32.dll", moduleDir.path / "kxTelvan32.dll");
  fs::current_path(moduleDir.path);
  Module m("./libkxRvt7.so");
  ASSERT_TRUE(m.ok()) << dlerror();
  fs::current_path(jobDir.path);
  fs::path log = jobDir.path / "kernel.log";
  setenv("KX_KERNEL_LOG", log.c_str(), 1);
  HostCallbacks cb{};
  EXPECT_EQ(m.run({"-v"}, &cb), 1);
  unsetenv("KX_KERNEL_LOG");
  std::string dirText = fs::canonical(moduleDir.path).string() + "/";
  EXPECT_EQ(readFile(log), "OpenCore\nSetDLLPath " + dirText + "\nCloseCore\n");
}

// Output and exit code of a shell command.
std::pair<std::string, int> runCommand(const std::string& cmd) {
  std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return {"", -1};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  int rc = pclose(p);
  return {out, WEXITSTATUS(rc)};
}

TEST(Module, DynamicSymbolTableHoldsExactlyTheFourEntries) {
  auto [out, rc] = runCommand("nm -D --defined-only " + kModulePath);
  ASSERT_EQ(rc, 0) << out;
  std::vector<std::string> functions;
  std::istringstream lines(out);
  std::string addr, type, name;
  while (lines >> addr >> type >> name)
    if (type == "T") functions.push_back(name);
  std::sort(functions.begin(), functions.end());
  std::vector<std::string> expected = {abi::kExecCycleName, abi::kGetCycleName, abi::kGetSignalName,
                                       abi::kSetSignalName};
  EXPECT_EQ(functions, expected) << out;
}

TEST(Host, KxhostRunsACycleAndReturnsItsStatus) {
  auto [out, rc] = runCommand(std::string(KX_OUT_DIR) + "/kxhost --quiet -v");
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("run done, status 0"), std::string::npos) << out;
}

TEST(Host, KeywordJobWritesItsPofFileThroughTheKernelLibrary) {
  TempDir dir;
  fs::current_path(dir.path);
  std::ofstream(dir.path / "job.CFG") << "*APT out.pof\n*FRRADIUS 3.0\n";
  const std::string host = std::string(KX_OUT_DIR) + "/kxhost --quiet -sjob.CFG";
  for (int run = 0; run < 2; ++run) {
    auto [out, rc] = runCommand(host);
    EXPECT_EQ(rc, 1) << out;  // no geometry: the computation ends at the hub surface
  }
  std::string pof = readFile(dir.path / "out.pof");
  const std::string first = "0: 103 cycle=3D 5-Axis Blade Fillet Machining\n";
  const std::string last = "0: 104 cycleEnd=3D 5-Axis Blade Fillet Machining\n";
  // Opened for appending: the second run adds its own lines after the first run's.
  std::size_t second = pof.find(first, 1);
  ASSERT_NE(second, std::string::npos) << pof;
  EXPECT_EQ(pof.rfind(first, 0), 0u);
  EXPECT_EQ(pof.substr(second - last.size(), last.size()), last);
  EXPECT_EQ(pof.substr(pof.size() - last.size()), last);
  EXPECT_NE(pof.find("1: 204 cfg=*FRRADIUS 3.0\n"), std::string::npos);
}

TEST(Host, MissingJobFileEndsWithFailureStatus) {
  TempDir dir;
  fs::current_path(dir.path);
  auto [out, rc] = runCommand(std::string(KX_OUT_DIR) + "/kxhost -snothere");
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find("cannot read configuration file nothere"), std::string::npos) << out;
}

const char* const kGeometryHeader = "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\nw\n";

// In PCF mode the boundary step reads the geometry source, not the output geometry the job names
// with it, and the run's end removes its files only when the job asks for that.
TEST(Module, PcfJobWritesTheBoundaryFileOfItsGeometrySource) {
  for (const char* remove : {"false", "true"}) {
    TempDir dir;
    fs::current_path(dir.path);
    fs::create_directory(dir.path / "tmp");
    std::ofstream(dir.path / "source.tqd")
        << kGeometryHeader << "{\n v3Dtype(boundary)\n oL( x[0/1] y[0/0] z[0/0] )\n}\n";
    std::ofstream(dir.path / "result.tqd") << kGeometryHeader << "{\n v3Dtype(boundary)\n oL( x[7/8] )\n}\n";
    std::ofstream(dir.path / "job.pcf") << "\"polySource\" := \"part.poly\"\n\"toolDiameter\" := \"6\"\n"
                                           "\"geoSource\" := \"source.tqd\"\n\"geoOut\" := \"result.tqd\"\n"
                                           "\"tempDirectory\" := \"tmp\"\n\"removeTempFiles\" := \""
                                        << remove << "\"\n";
    Module m(kModulePath);
    ASSERT_TRUE(m.ok());
    HostCallbacks cb{};
    EXPECT_EQ(m.run({"-PCF", "-sjob.pcf"}, &cb), 1);
    EXPECT_EQ(m.getSignal(nullptr), 1);  // no geometry: the computation ends at the hub surface
    fs::path bnd = dir.path / "tmp" / (std::to_string(getpid()) + ".bnd");
    if (std::string(remove) == "true") {
      EXPECT_FALSE(fs::exists(bnd));
    } else {
      EXPECT_EQ(readFile(bnd), "**BND 1\nX0.000000 Y0.000000 Z0.000000\nX1.000000 Y0.000000 Z0.000000\n**END\n");
    }
  }
}

struct ContourSeen {
  int calls = 0;
  std::vector<kx::ContourElement> holder;
};

// Looks at the record's tool contour while the run holds it, as the kernel library does.
int contourWatcher(kx::CycleRecord* cycle, int, kx::OutputRecord*, void* user) {
  auto* seen = static_cast<ContourSeen*>(user);
  ++seen->calls;
  if (cycle && cycle->toolContour) {
    const kx::ContourElementList& list = cycle->toolContour->lists[kx::kToolContourHolder];
    seen->holder.assign(list.elements, list.elements + list.count);
  }
  return 1;
}

TEST(Module, KeywordJobReadsTheToolContourItNames) {
  TempDir dir;
  fs::current_path(dir.path);
  std::ofstream(dir.path / "tool.tqd")
      << "Karvelo Data Exchange File\ntQD-Version: 1.0\nTool\nw\n"
         "oContour[Holder]()\n{\n  oL( x[0/10] y[0/5] )\n  oA( x[/0] y[/0] x[//5] )\n}\n";
  std::ofstream(dir.path / "job.CFG") << "*APT out.pof\n*TOOL_CONTOUR tool.tqd\n";
  Module m(kModulePath);
  ASSERT_TRUE(m.ok());
  ContourSeen seen;
  HostCallbacks cb{contourWatcher, &seen, contourWatcher, &seen, contourWatcher, &seen};
  EXPECT_EQ(m.run({"-sjob.CFG"}, &cb), 1);
  ASSERT_GT(seen.calls, 0);
  ASSERT_EQ(seen.holder.size(), 3u);
  EXPECT_EQ(seen.holder[0].kind, kx::kContourStart);
  EXPECT_EQ(seen.holder[1].kind, kx::kContourLine);
  EXPECT_EQ(seen.holder[1].a, 10.0);
  EXPECT_EQ(seen.holder[1].b, 5.0);
  EXPECT_EQ(seen.holder[2].kind, kx::kContourArcPlus);
  EXPECT_EQ(seen.holder[2].a, 0.0);
  EXPECT_EQ(seen.holder[2].c, 5.0);
}

// Every record that the host's functions 0 and 1 receive, one line each.
struct RecordLog {
  std::vector<std::string> lines;
  static int add(kx::CycleRecord*, int eventId, kx::OutputRecord* r, void* user, const char* function) {
    auto* log = static_cast<RecordLog*>(user);
    log->lines.push_back(std::string(function) + " " + std::to_string(eventId) + " " + std::to_string(r->code()) + " " +
                         r->name() + "=" + r->value());
    return 1;
  }
  static int f0(kx::CycleRecord* c, int e, kx::OutputRecord* r, void* u) { return add(c, e, r, u, "f0"); }
  static int f1(kx::CycleRecord* c, int e, kx::OutputRecord* r, void* u) { return add(c, e, r, u, "f1"); }
  HostCallbacks callbacks() { return HostCallbacks{f0, this, f1, this, nullptr, nullptr}; }
  bool has(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
  }
};

std::vector<std::string> runLogged(Module& m, const std::string& arg) {
  RecordLog log;
  HostCallbacks cb = log.callbacks();
  EXPECT_EQ(m.run({arg}, &cb), 1);
  return log.lines;
}

// A definition file without "toolDiameter" fails its parameter step: status 1, in a fresh process and
// after a good run, not the status an earlier run left.
TEST(Module, FailedParameterStepSetsTheFailureStatus) {
  TempDir dir;
  fs::current_path(dir.path);
  writeSampleJob(dir.path);
  std::ofstream(dir.path / "bad.pcf") << "\"polySource\" := \"part.poly\"\n\"pofFilename\" := \"out.pof\"\n";
  Module m(kModulePath);
  ASSERT_TRUE(m.ok());
  HostCallbacks cb{};
  kx::CycleRecord* cycle = m.getCycle();
  EXPECT_EQ(m.run({"-sbad.pcf"}, &cb), 1);
  EXPECT_EQ(m.getSignal(cycle), 1);
  EXPECT_EQ(m.run({"-sfillet_job_minimal.CFG"}, &cb), 1);
  EXPECT_EQ(m.getSignal(cycle), 0);
  EXPECT_EQ(m.run({"-sbad.pcf"}, &cb), 1);
  EXPECT_EQ(m.getSignal(cycle), 1);
  // An option-only run computes nothing and leaves the status alone.
  EXPECT_EQ(m.run({"-v"}, &cb), 1);
  EXPECT_EQ(m.getSignal(cycle), 1);
  EXPECT_EQ(m.run({"-sfillet_job_minimal.CFG"}, &cb), 1);
  EXPECT_EQ(m.getSignal(cycle), 0);
}

// Runs in one process start from the defaults: no run sees the keyword values, scaled lengths or
// rewritten keywords of the run before it.
TEST(Module, RunsInOneProcessDoNotInheritEachOthersParameters) {
  TempDir dir;
  fs::current_path(dir.path);
  writeJob(dir.path);
  std::ofstream(dir.path / "job.CFG") << "*APT out.pof\n*FRRADIUS 3.0\n*XVORSCHUB 1200\n";
  std::ofstream(dir.path / "inch.CFG") << "*APT out.pof\n*INCH_MODE 1\n*FRRADIUS 0.2\n*SICHEBENE 4\n"
                                          "*XVORSCHUB 47\n*CLEAR_FEEDRATE 30\n*TOOL_COLL_CHECK 2\n";
  Module m(kModulePath);
  ASSERT_TRUE(m.ok());
  kx::CycleRecord* cycle = m.getCycle();

  const std::vector<std::string> keyword1 = runLogged(m, "-sjob.CFG");
  const std::vector<std::string> keyword2 = runLogged(m, "-sjob.CFG");
  EXPECT_TRUE(RecordLog{keyword1}.has("aliasDef=FX,FX,1200,1"));
  EXPECT_EQ(keyword1, keyword2);

  const std::vector<std::string> definition1 = runLogged(m, "-sjob.pcf");
  const std::vector<std::string> inch = runLogged(m, "-sinch.CFG");
  EXPECT_TRUE(RecordLog{inch}.has("aliasDef=FX,FX,47,1"));
  EXPECT_TRUE(RecordLog{inch}.has("aliasDef=clearanceFeedrate,FX,30,1"));
  const std::vector<std::string> definition2 = runLogged(m, "-sjob.pcf");
  EXPECT_EQ(m.getSignal(cycle), 1);  // no geometry: the computation ends at the hub surface
  EXPECT_EQ(definition1, definition2);
  EXPECT_FALSE(RecordLog{definition2}.has("aliasDef=FX,FX,47,1"));
}

// A stop asked for before the computation ends it with -2: status 100, and the job header, the job end
// and the cycle end still reach the host.
TEST(Module, StoppedComputationEndsWithStatus100) {
  TempDir dir;
  fs::current_path(dir.path);
  writeSampleJob(dir.path);
  Module m(kModulePath);
  ASSERT_TRUE(m.ok());
  kx::CycleRecord* cycle = m.getCycle();
  m.setSignal(cycle, 100);
  const RecordLog stopped{runLogged(m, "-sfillet_job_minimal.CFG")};
  EXPECT_EQ(m.setSignal(cycle, 0), 100);
  EXPECT_EQ(m.getSignal(cycle), 100);
  EXPECT_TRUE(stopped.has("aliasDef=FX,FX,"));
  EXPECT_TRUE(stopped.has(" 5004 "));
  EXPECT_TRUE(stopped.has(" 104 cycleEnd="));
  runLogged(m, "-sfillet_job_minimal.CFG");
  EXPECT_EQ(m.getSignal(cycle), 0);
}

// The sample job (`make run JOB=fillet_job.CFG`), through the host program: the whole framework run in order, status 0.
TEST(Host, SampleJobRunsThroughTheWholeFramework) {
  TempDir dir;
  fs::current_path(dir.path);
  writeSampleJob(dir.path);
  auto [out, rc] = runCommand(std::string(KX_OUT_DIR) + "/kxhost -sfillet_job.CFG");
  EXPECT_EQ(rc, 0) << out;
  const std::vector<std::string> inOrder = {
      "f0 event 0 code 103 name \"cycle\" value \"3D 5-Axis Blade Fillet Machining\"",
      "f0 event 0 code 109 name \"msgFile\"",
      "f0 event 0 code 110 name \"layers\"",
      "f0 event 11 code 3131 name \"toolAxis\" value \"0,0,1\"",
      "f0 event 0 code 112 name \"cfgSource\" value \"fillet_job.CFG\"",
      "f1 event 1 code 204 name \"cfg\" value \"*FRRADIUS 4\"",
      "f0 event 0 code 101 name \"error\" value \"504,0\"",  // tip output of a ball cutter
      "f0 event 10 code 301 name \"aliasDef\" value \"FX,FX,",
      "f0 event 10 code 301 name \"aliasDef\" value \"clearanceFeedrate,FX,9999,1\"",
      "f0 event 12 code 5004",
      "f0 event 0 code 104 name \"cycleEnd\"",
      "run done, status 0",
  };
  std::size_t at = 0;
  for (const std::string& line : inOrder) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << out;
    at = found + line.size();
  }
  const std::string pof = readFile(dir.path / "fillet_job.pof");
  EXPECT_NE(pof.find("12: 5004\n"), std::string::npos) << pof;
  // The neighbours reach the part model as its second file.
  EXPECT_TRUE(fs::is_regular_file(dir.path / "extra.3df"));
}

// Lines of the full print that hold all the given pieces.
long countLines(const std::string& out, std::initializer_list<const char*> pieces) {
  long n = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (std::all_of(pieces.begin(), pieces.end(), [&](const char* p) { return line.find(p) != std::string::npos; }))
      ++n;
  return n;
}

// The value of a summary line "  <label>  <value>".
std::string summaryValue(const std::string& out, const std::string& label) {
  const std::size_t at = out.find("\n  " + label + " ");
  if (at == std::string::npos) return "(no " + label + ")";
  std::size_t begin = out.find_first_not_of(' ', at + 3 + label.size());
  return out.substr(begin, out.find('\n', begin) - begin);
}

// --summary counts what the full print of the same run shows, record by record.
TEST(Host, SummaryCountsWhatTheFullPrintShows) {
  TempDir dir;
  fs::current_path(dir.path);
  writeSampleJob(dir.path);
  for (const char* job : {"fillet_job.CFG", "fillet_job_minimal.CFG", "fillet_job_collide.CFG"}) {
    SCOPED_TRACE(job);
    const std::string host = std::string(KX_OUT_DIR) + "/kxhost ";
    auto [full, fullRc] = runCommand(host + "-s" + job);
    auto [summary, summaryRc] = runCommand(host + "--summary -s" + job);
    EXPECT_EQ(summaryRc, fullRc);
    EXPECT_EQ(summaryValue(summary, "paths"),
              std::to_string(countLines(full, {"f0 event 12 code 5001", "\"3dPath\""})));
    EXPECT_EQ(summaryValue(summary, "links"), std::to_string(countLines(full, {"f0 event 12 code 5001", "\"link\""})));
    EXPECT_EQ(summaryValue(summary, "feed moves"), std::to_string(countLines(full, {"f0 event 31 code 3114"}) +
                                                                  countLines(full, {"f0 event 31 code 3118"})));
    EXPECT_EQ(summaryValue(summary, "rapid moves"), std::to_string(countLines(full, {"f0 event 31 code 3107"}) +
                                                                   countLines(full, {"f0 event 31 code 3109"})));
    EXPECT_EQ(summaryValue(summary, "levels"), std::to_string(countLines(full, {"f0 event 41 code 3002"}) / 2));
    EXPECT_EQ(summaryValue(summary, "status"), std::to_string(fullRc));
    // Every message record of the full print (function 0's copy) is counted under its id.
    std::map<long, long> messages;
    std::istringstream lines(full);
    const std::string prefix = "f0 event 0 code 101 name \"error\" value \"";
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(prefix, 0) == 0) ++messages[std::stol(line.substr(prefix.size()))];
    std::string expected;
    for (const auto& [id, n] : messages)
      expected += (expected.empty() ? "" : " ") + std::to_string(id) + " x" + std::to_string(n);
    EXPECT_EQ(summaryValue(summary, "messages"), messages.empty() ? "none" : expected);
    EXPECT_FALSE(messages.empty());
    // The avoidance line counts the messages of each kind of avoidance; the colliding job leaves a gap.
    auto count = [&](std::initializer_list<long> ids) {
      long n = 0;
      for (long id : ids) n += messages.count(id) ? messages.at(id) : 0;
      return std::to_string(n);
    };
    EXPECT_EQ(summaryValue(summary, "avoidance"),
              "tries " + count({6011}) + ", gaps " + count({6007}) + ", stops " + count({6012}) + ", head " +
                  count({7104, 7150, 7151, 7152, 7153, 7154, 7155}) + ", links " + count({5501, 5502, 6103}));
    if (std::string(job) == "fillet_job_collide.CFG") {
      EXPECT_EQ(count({6007}), "1");
    }
  }
}

// --obj: one vertex per move plus one per axis tick; every polyline and tick refers to written vertices.
TEST(Host, ObjFileHoldsOneVertexPerMove) {
  TempDir dir;
  fs::current_path(dir.path);
  writeSampleJob(dir.path);
  auto [out, rc] = runCommand(std::string(KX_OUT_DIR) + "/kxhost --summary --obj path.obj -sfillet_job.CFG");
  EXPECT_EQ(rc, 0) << out;
  const std::string obj = readFile(dir.path / "path.obj");
  ASSERT_FALSE(obj.empty());
  long vertices = 0, ticks = 0;
  std::string group;
  bool indicesInRange = true;
  std::vector<std::string> groups;
  std::istringstream lines(obj);
  std::vector<std::string> polylineLines;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("v ", 0) == 0) ++vertices;
    if (line.rfind("g ", 0) == 0) groups.push_back(group = line.substr(2));
    if (line.rfind("l ", 0) == 0) {
      if (group == "axis") ++ticks;
      polylineLines.push_back(line);
    }
  }
  for (const std::string& line : polylineLines) {
    std::istringstream words(line.substr(2));
    for (long index; words >> index;) indicesInRange = indicesInRange && index >= 1 && index <= vertices;
  }
  EXPECT_TRUE(indicesInRange) << obj;
  EXPECT_EQ((std::vector<std::string>{"feed", "rapid", "axis"}), groups);
  const long moves = std::stol(summaryValue(out, "feed moves")) + std::stol(summaryValue(out, "rapid moves"));
  EXPECT_EQ(vertices, moves + ticks) << out;
  // A tick every tenth feed point that carries an axis: never more than one per ten feed moves, rounded up.
  EXPECT_LE(ticks, (std::stol(summaryValue(out, "feed moves")) + 9) / 10);
}

}  // namespace
