#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cycle/host_interface.h"
#include "geom/alloc_hook.h"
#include "geom/path_list.h"
#include "output/nc_output_setup.h"
#include "scratch_files.h"

namespace kx {
namespace {

// What the host's functions 0 and 1 received on event 0.
struct HostLog {
  std::vector<std::string> errors[2];
  std::vector<std::uint32_t> codes[2];
};
HostLog g_host;
int hostTags[3] = {0, 1, 2};

int hostFunction(CycleRecord*, int eventId, OutputRecord* record, void* userData) {
  const int f = *static_cast<int*>(userData);
  if (eventId == 0 && f < 2) {
    g_host.codes[f].push_back(record->code());
    if (record->code() == 101) g_host.errors[f].push_back(record->value());
  }
  return 1;
}

bool throwingAllocation(std::size_t) { throw std::bad_alloc(); }

// Compute steps that fail in the ways a kernel can: an allocation that throws (a growing
// container under memory pressure, simulated by the allocation hook), a library exception and a
// foreign one.
int computeOutOfMemory(CycleRecord*) {
  setAllocationHook(throwingAllocation);
  PathListPtr list(pathListCreate(100, true));
  setAllocationHook(nullptr);
  return list ? 1 : 0;
}
int computeThrowsLibraryError(CycleRecord*) { throw std::runtime_error("facet file truncated"); }
int computeThrowsForeign(CycleRecord*) { throw 42; }
int argumentsOutOfMemory(CycleRecord*) {
  setAllocationHook(throwingAllocation);
  PathListPtr list(pathListCreate(100, true));
  setAllocationHook(nullptr);
  return 1;
}

struct BoundaryCase {
  const char* name;
  HookSlot slot;
  CycleHook hook;
  bool plainArgument;  // makes the open run the argument hook
  int result;          // 1 when the open had succeeded
  const char* error;
};

void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

class ExecCycleBoundary : public ::testing::TestWithParam<BoundaryCase> {
 protected:
  void TearDown() override { setAllocationHook(nullptr); }
  // A record below the root with the NC output set-up, so that the run has its channels.
  static void prepare(CycleRecord& rec) {
    rec.parent = &cycleKernel;
    rec.title = "boundary";
    rec.hooks[kSetupHook] = ncOutputSetupHook;
  }
  int run(CycleRecord& rec, bool plainArgument, HostCallbacks* cb) {
    std::vector<std::string> args = {"-s" + job_};
    if (plainArgument) args.push_back("plain");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    g_host = HostLog{};
    return execCycle(&rec, int(argv.size()), argv.data(), cb);
  }
  testing::ScratchDir dir_;
  // A job that reads: a failed read would set the status by itself.
  std::string job_ = dir_.write("job.CFG", "*FRRADIUS 3.0\n");
};

TEST_P(ExecCycleBoundary, ExceptionEndsTheRunWithAnErrorRecordAndStatusOne) {
  const BoundaryCase& c = GetParam();
  CycleRecord rec;
  prepare(rec);
  rec.hooks[c.slot] = c.hook;
  HostCallbacks cb{hostFunction, &hostTags[0], hostFunction, &hostTags[1], hostFunction, &hostTags[2]};
  ASSERT_EQ(getSignal(&rec), 0);
  EXPECT_EQ(run(rec, c.plainArgument, &cb), c.result);
  EXPECT_EQ(getSignal(&rec), 1);
  for (int f = 0; f < 2; ++f) EXPECT_EQ(g_host.errors[f], std::vector<std::string>{c.error}) << "function " << f;
  // Nothing of the run is left behind.
  EXPECT_EQ(runDepth(), 0);
  EXPECT_EQ(rec.running, 0);
  EXPECT_EQ(rec.channels, nullptr);
  EXPECT_EQ(rec.hostHook, nullptr);
  EXPECT_EQ(rec.hostData, nullptr);
  EXPECT_EQ(rec.argList, nullptr);
  EXPECT_EQ(rec.cfgFileName, nullptr);

  // The next run of the same record goes through as if nothing had happened.
  rec.hooks[c.slot] = noOpSucceed;
  rec.status = 0;
  EXPECT_EQ(run(rec, c.plainArgument, &cb), 1);
  EXPECT_EQ(getSignal(&rec), 0);
  for (int f = 0; f < 2; ++f) {
    EXPECT_TRUE(g_host.errors[f].empty()) << "function " << f;
    ASSERT_FALSE(g_host.codes[f].empty());
    EXPECT_EQ(g_host.codes[f].back(), 104u);  // relayed once each, through this run's relays
    EXPECT_EQ(std::count(g_host.codes[f].begin(), g_host.codes[f].end(), 104u), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ExecCycleBoundary,
    ::testing::Values(
        BoundaryCase{"ComputeOutOfMemory", kComputeHook, computeOutOfMemory, false, 1, "* Error: no memory"},
        BoundaryCase{"ComputeLibraryError", kComputeHook, computeThrowsLibraryError, false, 1,
                     "* Error: facet file truncated"},
        BoundaryCase{"ComputeForeignException", kComputeHook, computeThrowsForeign, false, 1,
                     "* Error: unexpected failure"},
        // Before the run's first record: no relay exists yet, the host is told directly.
        BoundaryCase{"OpenOutOfMemory", kArgumentHook, argumentsOutOfMemory, true, 0, "* Error: no memory"}),
    [](const ::testing::TestParamInfo<BoundaryCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kx
