/*
 * Checks how host callbacks are attached to a cycle run and how deep runs may nest.
 * hostRegisterListeners adds relays to a record's event channels, and dispatchRecord passes each
 * record through them to the host's three functions. The hostRelayEvent functions decide which
 * function hears an event and what a refusal returns. A nine-record chain drives execCycle into
 * itself to reach the nesting limit. The Module fixture loads the built shared module with dlopen
 * and runs its exported cycle as a host would. rec and tags are shared globals, and rec is reset
 * before calls are counted.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cycle/host_abi.h"
#include "cycle/host_interface.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

// One host call: the index of the function that ran, the event it got, and the record's code, or 0
// when no record came.
struct Call {
  int function;
  int eventId;
  std::uint32_t code;
};

struct Recorder {
  std::vector<Call> calls;
  // What each function returns to the relay; a test sets an entry to 0 to make that function
  // refuse.
  int result[3] = {1, 1, 1};
};
Recorder rec;
// Only the addresses are used: each function's userData points at its own entry.
int tags[3];

int hostFn(CycleRecord*, int eventId, OutputRecord* record, void* userData) {
  // Pointer difference gives the function index, e.g. userData &tags[2] gives f = 2.
  int f = int(static_cast<int*>(userData) - tags);
  rec.calls.push_back({f, eventId, record ? record->code() : 0u});
  return rec.result[f];
}

HostCallbacks allCallbacks() { return {hostFn, &tags[0], hostFn, &tags[1], hostFn, &tags[2]}; }

int listenerCount(const CycleRecord& c) {
  // Counts listeners over every channel of the record, to see whether hostRegisterListeners added
  // any.
  int n = 0;
  for (EventChannel* ch = c.channels; ch; ch = ch->next)
    for (EventListener* l = ch->listeners; l; l = l->next) ++n;
  return n;
}

TEST(HostRelay, RelayMap) {
  test::CaptureCycle c;
  // A channel is registered for each event in the map below before the listeners are added.
  for (unsigned e : {0u, 1u, 2u, 3u, 10u, 11u, 12u, 20u, 31u, 35u, 40u, 41u, 42u})
    registerEventChannel(&c.cycle, e, nullptr, nullptr, 1);
  HostCallbacks cb = allCallbacks();
  hostRegisterListeners(&c.cycle, 312, &cb);
  rec = Recorder{};
  const struct {
    unsigned event;
    std::vector<int> functions;
  } map[] = {{0, {0, 1}}, {1, {1}},  {2, {1}},  {3, {2}},  {10, {0}}, {11, {0}}, {12, {0}},
             {20, {}},    {31, {0}}, {35, {0}}, {40, {2}}, {41, {0}}, {42, {0}}};
  // Each record's code is its event plus 1000, so every call can be matched to the record that
  // caused it. Event 0 reaches function 0 then function 1, and event 20 reaches none.
  for (const auto& m : map) {
    rec.calls.clear();
    OutputRecord r;
    r.setCode(m.event + 1000);
    dispatchRecord(&c.cycle, m.event, &r);
    ASSERT_EQ(rec.calls.size(), m.functions.size()) << m.event;
    for (std::size_t k = 0; k < m.functions.size(); ++k) {
      EXPECT_EQ(rec.calls[k].function, m.functions[k]) << m.event;
      EXPECT_EQ(rec.calls[k].eventId, int(m.event));
      EXPECT_EQ(rec.calls[k].code, m.event + 1000);
    }
  }
}

TEST(HostRelay, EventZeroReachesFunctionOneWhenFunctionZeroFails) {
  HostCallbacks cb = allCallbacks();
  OutputRecord r;
  rec = Recorder{};
  rec.result[0] = 0;
  // With function 0 refusing, event 0 still reaches function 1, but the relay returns 0. With both
  // accepting it returns 1. Event 3 depends on function 2 alone.
  EXPECT_EQ(hostRelayEvent0(nullptr, &r, &cb), 0);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[1].function, 1);
  rec = Recorder{};
  EXPECT_EQ(hostRelayEvent0(nullptr, &r, &cb), 1);
  rec.result[1] = 0;
  EXPECT_EQ(hostRelayEvent0(nullptr, &r, &cb), 0);
  EXPECT_EQ(hostRelayEvent3(nullptr, &r, &cb), 1);
  rec.result[2] = 0;
  EXPECT_EQ(hostRelayEvent3(nullptr, &r, &cb), 0);
  // No data, or no function for the event: accepted without a call.
  rec.calls.clear();
  // Null callback data is accepted without any call.
  EXPECT_EQ(hostRelayEvent0(nullptr, &r, nullptr), 1);
  EXPECT_EQ(hostRelayEvent31(nullptr, &r, nullptr), 1);
  HostCallbacks only2{nullptr, nullptr, nullptr, nullptr, hostFn, &tags[2]};
  // only2 holds function 2 alone, so events served by functions 0 or 1 are accepted unseen.
  EXPECT_EQ(hostRelayEvent10(nullptr, &r, &only2), 1);
  EXPECT_EQ(hostRelayEvent0(nullptr, &r, &only2), 1);
  EXPECT_TRUE(rec.calls.empty());
}

TEST(HostRelay, OnlyCode312WithSomeFunctionAddsListeners) {
  test::CaptureCycle c;
  for (unsigned e : {0u, 1u, 3u}) registerEventChannel(&c.cycle, e, nullptr, nullptr, 1);
  HostCallbacks cb = allCallbacks();
  HostCallbacks none{nullptr, &tags[0], nullptr, &tags[1], nullptr, &tags[2]};
  // Code 311, null callbacks and all-null functions each add nothing. Only code 312 with some
  // function adds listeners, three over the three channels.
  hostRegisterListeners(&c.cycle, 311, &cb);
  hostRegisterListeners(&c.cycle, 312, nullptr);
  hostRegisterListeners(&c.cycle, 312, &none);
  EXPECT_EQ(listenerCount(c.cycle), 0);
  hostRegisterListeners(&c.cycle, 312, &cb);
  EXPECT_EQ(listenerCount(c.cycle), 3);
}

// Nine records, each one's compute step running the next: the ninth run finds eight in progress.
struct NestChain {
  CycleRecord records[9];
  int results[9] = {};
  int depthAfter[9] = {};
};
NestChain* g_chain = nullptr;

int runNextRecord(CycleRecord* cycle) {
  // The record's place in the chain, found by pointer difference.
  int i = int(cycle - g_chain->records);
  if (i + 1 < 9) {
    char arg[] = "-sjob_that_is_not_there";
    char* argv[] = {arg};
    // Null callbacks: these runs have no host relays.
    g_chain->results[i + 1] = execCycle(&g_chain->records[i + 1], 1, argv, nullptr);
    g_chain->depthAfter[i + 1] = runDepth();
  }
  return 1;
}

TEST(HostRelay, NinthNestedRunIsRefusedAndLeavesTheDepth) {
  NestChain chain;
  g_chain = &chain;
  for (CycleRecord& r : chain.records) {
    r.parent = &cycleKernel;
    r.title = "nested";
    r.hooks[kComputeHook] = runNextRecord;
  }
  char arg[] = "-sjob_that_is_not_there";
  char* argv[] = {arg};
  ASSERT_EQ(runDepth(), 0);
  chain.results[0] = execCycle(&chain.records[0], 1, argv, nullptr);
  g_chain = nullptr;
  // Each depthAfter[i] is read inside record i-1's compute step, after run i has returned, so it
  // counts only the i runs still open around it. The ninth run returns 0 and leaves that count at
  // 8.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(chain.results[i], 1) << i;
  for (int i = 1; i < 8; ++i) EXPECT_EQ(chain.depthAfter[i], i) << i;
  EXPECT_EQ(chain.results[8], 0);
  EXPECT_EQ(chain.depthAfter[8], 8);
  // opened stays 0, so the refusal comes before the record is opened.
  EXPECT_EQ(chain.records[8].opened, 0);  // nothing was opened
  EXPECT_EQ(runDepth(), 0);
}

// The module the way a host sees it.
class Module : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW resolves every symbol at load, so a missing one fails here and not during a run.
    lib = dlopen((std::string(KX_OUT_DIR) + "/" + host_abi::kModuleFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    getCycle = reinterpret_cast<KxGetCycleFn>(dlsym(lib, host_abi::kGetCycleName));
    execCycle = reinterpret_cast<KxExecCycleFn>(dlsym(lib, host_abi::kExecCycleName));
  }
  static void TearDownTestSuite() {
    // The module stays loaded: its static records outlive a run, and a host keeps it.
  }
  // Runs with the given arguments; the kernel's POF text to standard output goes to a scratch file.
  int run(std::vector<std::string> args, HostCallbacks* cb) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // stdout is flushed before fd 1 is swapped, so earlier buffered text stays on the terminal.
    // dup keeps the original descriptor for the restore below.
    std::fflush(stdout);
    int saved = dup(1);
    std::string sink = ::testing::TempDir() + "kx_module_stdout.txt";
    std::FILE* f = std::fopen(sink.c_str(), "w");
    dup2(fileno(f), 1);
    rec = Recorder{};
    // getCycle gives the module's own record, so every run of the suite reuses it.
    int r = execCycle(getCycle(), int(argv.size()), argv.data(), cb);
    // Flushed before restoring fd 1, so the module's buffered text lands in the sink and not on
    // the terminal.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(f);
    std::remove(sink.c_str());
    return r;
  }
  std::vector<std::uint32_t> codesOf(int function) const {
    std::vector<std::uint32_t> out;
    for (const Call& c : rec.calls)
      if (c.function == function) out.push_back(c.code);
    return out;
  }
  std::string job = "-s" + ::testing::TempDir() + "kx_relay_job";
  static inline void* lib = nullptr;
  static inline KxGetCycleFn getCycle = nullptr;
  static inline KxExecCycleFn execCycle = nullptr;
};

TEST_F(Module, RecordsOfARunArriveInOrder) {
  HostCallbacks cb = allCallbacks();
  ASSERT_EQ(run({job}, &cb), 1);
  std::vector<std::uint32_t> f0 = codesOf(0);
  ASSERT_GE(f0.size(), 6u);
  // Function 0 gets event 0's records in this order, and 104 comes last. Function 1 gets the same
  // start without 3131, then 202.
  EXPECT_EQ((std::vector<std::uint32_t>(f0.begin(), f0.begin() + 5)),
            (std::vector<std::uint32_t>{103, 109, 110, 3131, 112}));
  EXPECT_EQ(f0.back(), 104u);
  EXPECT_EQ(rec.calls[0].function, 0);
  EXPECT_EQ(rec.calls[1].function, 1);  // event 0 goes to function 0, then 1
  std::vector<std::uint32_t> f1 = codesOf(1);
  ASSERT_GE(f1.size(), 5u);
  EXPECT_EQ((std::vector<std::uint32_t>(f1.begin(), f1.begin() + 4)), (std::vector<std::uint32_t>{103, 109, 110, 112}));
  EXPECT_EQ(f1[4], 202u);  // "tempMem" of the open, echoed on event 1
  EXPECT_EQ(f1.back(), 104u);
  EXPECT_TRUE(codesOf(2).empty());  // no channel 3 without NC output, and 40 never
}

TEST_F(Module, PcfModeAndNullCallbacksReceiveNothing) {
  HostCallbacks cb = allCallbacks();
  // With -PCF no call reaches the host at all.
  EXPECT_EQ(run({job, "-PCF"}, &cb), 1);
  EXPECT_TRUE(rec.calls.empty());
  HostCallbacks none{nullptr, &tags[0], nullptr, &tags[1], nullptr, &tags[2]};
  EXPECT_EQ(run({job}, &none), 1);
  EXPECT_EQ(run({job}, nullptr), 1);
  // The next run is relayed again: each run carries its own relays.
  EXPECT_EQ(run({job}, &cb), 1);
  EXPECT_FALSE(rec.calls.empty());
}

TEST_F(Module, RedirectFileTakesTheRun) {
  std::string path = ::testing::TempDir() + "kx_module_redirect.bin";
  // While this variable is set, the run's records go to the named file instead of the host, so no
  // call is made. The variable is unset right after the run.
  setenv("KX_KERNEL_REDIRECT", path.c_str(), 1);
  HostCallbacks cb = allCallbacks();
  int r = run({job}, &cb);
  unsetenv("KX_KERNEL_REDIRECT");
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(rec.calls.empty());
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<unsigned char> data(1 << 20);
  std::size_t n = std::fread(data.data(), 1, data.size(), f);
  std::fclose(f);
  std::remove(path.c_str());
  ASSERT_GT(n, 0u);
  // The file is checked to be a whole number of 786-byte blocks. Its first two little-endian
  // 16-bit words are checked to be event 0 and code 103.
  EXPECT_EQ(n % 786, 0u);
  // The first record is the run's 103 on event 0.
  EXPECT_EQ(data[0] | data[1] << 8, 0);
  EXPECT_EQ(data[2] | data[3] << 8, 103);
}

}  // namespace
}  // namespace kx
