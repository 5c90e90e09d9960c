/*
 * Tests the event-channel registry and record dispatch. Registering an event id keeps one channel
 * per id, sorted by id. Dispatch calls that channel's function and then the listeners added to it,
 * choosing the POF or PCF functions by the cycle's pcfMode. While firstRecordPending is set,
 * dispatch first calls the host hook with 312 and clears the flag. The TurnMap tests call
 * mapTurnMotionRecord directly, and the WithKernel fixture loads a kernel library set up through
 * environment variables to test the remap and the redirect file. The last two tests send records
 * from OpenMP threads and check that they arrive whole, one at a time and in each thread's order.
 */
#include "output/event_channel.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cycle/kernel_library.h"
#include "output/emitters.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

using test::CaptureCycle;
using R = OutputRecord;

// Walks the singly linked list from c.channels through next, so the result is the registry's own
// order, which the tests expect to be ascending.
std::vector<unsigned> channelIds(const CycleRecord& c) {
  std::vector<unsigned> ids;
  for (EventChannel* ch = c.channels; ch; ch = ch->next) ids.push_back(ch->eventId);
  return ids;
}

// Plain globals that count calls, reset by each test before the dispatch it checks; the two
// channels return 5 and 7 so a dispatch result shows which function ran.
int callsA = 0, callsB = 0;
int channelA(CycleRecord*, OutputRecord*) { return ++callsA, 5; }
int channelB(CycleRecord*, OutputRecord*) { return ++callsB, 7; }
// Increments the int behind data and returns 1, so one counter can be shared by several listeners.
int listenerCount(CycleRecord*, OutputRecord*, void* data) { return ++*static_cast<int*>(data), 1; }

TEST(EventChannels, SortedUniqueAndReRegistrationKeepsListeners) {
  CaptureCycle c;
  c.cycle.hostHook = test::captureNotification;
  c.cycle.hostData = &c.log;
  // Five registrations with 12 twice: the list holds four ids, so a duplicate id does not add a
  // second channel.
  for (unsigned id : {31u, 0u, 12u, 3u, 12u}) registerEventChannel(&c.cycle, id, channelA, nullptr, 1);
  EXPECT_EQ(channelIds(c.cycle), (std::vector<unsigned>{0, 3, 12, 31}));
  std::vector<int> pairs;
  // Every registration, the duplicate included, gives the hook 131 then 139, so five calls give
  // five pairs.
  for (int n = 0; n < 5; ++n) pairs.insert(pairs.end(), {131, 139});
  EXPECT_EQ(c.log.notifications, pairs);

  int heard = 0;
  ASSERT_EQ(addEventListener(&c.cycle, 12, listenerCount, &heard, nullptr, nullptr), 1);
  // Registering 12 again swaps the function to channelB; the listener added just before stays on
  // the channel and still hears the record.
  registerEventChannel(&c.cycle, 12, channelB, nullptr, 1);
  OutputRecord r;
  callsA = callsB = 0;
  // The result is the channel function's 7, not the listener's 1.
  EXPECT_EQ(dispatchRecord(&c.cycle, 12, &r), 7);
  EXPECT_EQ(callsA, 0);
  EXPECT_EQ(callsB, 1);
  EXPECT_EQ(heard, 1);
}

TEST(EventChannels, AddListenerRefusals) {
  CaptureCycle c;
  // A channel with no function still takes listeners.
  registerEventChannel(&c.cycle, 1, nullptr, nullptr, 1);
  int n = 0;
  // Event 40 has no channel, so the listener is refused with 0.
  EXPECT_EQ(addEventListener(&c.cycle, 40, listenerCount, &n, nullptr, nullptr), 0);
  // Both function slots are null (the data pointers do not count), so the listener is refused.
  EXPECT_EQ(addEventListener(&c.cycle, 1, nullptr, &n, nullptr, &n), 0);
  // A PCF function alone is enough for the listener to be accepted.
  EXPECT_EQ(addEventListener(&c.cycle, 1, nullptr, nullptr, listenerCount, &n), 1);
}

// Fixed room for eight entries; each test resets orderLen before dispatching.
int order[8];
int orderLen = 0;
// The two listeners return 0 and 1, yet the dispatch still returns channelA's 5.
int first(CycleRecord*, OutputRecord*, void*) { return order[orderLen++] = 1, 0; }
int second(CycleRecord*, OutputRecord*, void*) { return order[orderLen++] = 2, 1; }

TEST(EventChannels, ListenersInOrderAndTheirResultsIgnored) {
  CaptureCycle c;
  registerEventChannel(&c.cycle, 2, channelA, nullptr, 1);
  addEventListener(&c.cycle, 2, first, nullptr, nullptr, nullptr);
  addEventListener(&c.cycle, 2, second, nullptr, nullptr, nullptr);
  OutputRecord r;
  orderLen = 0;
  EXPECT_EQ(dispatchRecord(&c.cycle, 2, &r), 5);
  ASSERT_EQ(orderLen, 2);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 2);
}

// log gets both the hook's codes and the captured records; tag owns the ListenerTag handed to the
// listener, so it outlives the hook call that creates it.
struct FirstRecordProbe {
  test::CaptureLog log;
  std::unique_ptr<test::ListenerTag> tag;
};

// On 312 the host adds a listener: it must hear the very record that triggered 312.
void addListenerAt312(CycleRecord* cycle, int code, void* data) {
  auto* p = static_cast<FirstRecordProbe*>(data);
  p->log.notifications.push_back(code);
  if (code != 312) return;
  // The tag points at the probe's own log, so the new listener's records land next to the hook's
  // codes.
  p->tag = std::make_unique<test::ListenerTag>(test::ListenerTag{&p->log, 0});
  addEventListener(cycle, 0, test::captureListener, p->tag.get(), nullptr, nullptr);
}

TEST(Dispatch, FirstRecordSends312BeforeLookup) {
  CaptureCycle c;
  FirstRecordProbe probe;
  c.cycle.hostHook = addListenerAt312;
  c.cycle.hostData = &probe;
  registerEventChannel(&c.cycle, 0, channelA, nullptr, 1);
  // Drops the codes that registering channel 0 sent to the hook.
  probe.log.notifications.clear();
  c.cycle.firstRecordPending = 1;
  OutputRecord r;
  r.setCode(103);
  // The hook runs with 312 before the channel's listeners are looked up, so the listener it adds
  // hears this very record with code 103.
  EXPECT_EQ(dispatchRecord(&c.cycle, 0, &r), 5);
  EXPECT_EQ(probe.log.notifications, std::vector<int>{312});
  ASSERT_EQ(probe.log.records.size(), 1u);
  EXPECT_EQ(probe.log.records[0].record.code(), 103u);
  // firstRecordPending was cleared by the first dispatch, so no second 312 is sent.
  EXPECT_EQ(dispatchRecord(&c.cycle, 0, &r), 5);
  EXPECT_EQ(probe.log.notifications, std::vector<int>{312});
}

TEST(Dispatch, RecordWithoutChannelStillTriggers312) {
  CaptureCycle c;
  c.cycle.hostHook = test::captureNotification;
  c.cycle.hostData = &c.log;
  c.cycle.firstRecordPending = 1;
  OutputRecord r;
  // No channel for 7 gives 0, but the pending first record is still announced and cleared.
  EXPECT_EQ(dispatchRecord(&c.cycle, 7, &r), 0);
  EXPECT_EQ(c.log.notifications, std::vector<int>{312});
  EXPECT_EQ(c.cycle.firstRecordPending, 0);
  // A null cycle or a null record also gives 0.
  EXPECT_EQ(dispatchRecord(nullptr, 7, &r), 0);
  EXPECT_EQ(dispatchRecord(&c.cycle, 7, nullptr), 0);
}

TEST(Dispatch, ChannelWithoutFunctionForTheModeGivesZeroButListenersHear) {
  CaptureCycle c;
  c.listen(4);
  OutputRecord r;
  // The channel has no function for the current mode, so the result is 0, while the capture
  // listener still gets the record.
  EXPECT_EQ(dispatchRecord(&c.cycle, 4, &r), 0);
  EXPECT_EQ(c.log.records.size(), 1u);
}

TEST(Dispatch, PcfModeCallsOnlyPcfFunctions) {
  CaptureCycle c;
  int pof = 0, pcf = 0;
  // POF function channelA and PCF function noOpSucceedChannel on the same channel.
  registerEventChannel(&c.cycle, 10, channelA, noOpSucceedChannel, 1);
  // The first listener has only a POF function; the second has both, counting into pof and pcf.
  addEventListener(&c.cycle, 10, listenerCount, &pof, nullptr, nullptr);
  addEventListener(&c.cycle, 10, listenerCount, &pof, listenerCount, &pcf);
  c.cycle.pcfMode = 1;
  callsA = 0;
  OutputRecord r;
  // PCF mode: the channel's PCF function gives 1, channelA and both POF listener functions are
  // skipped, and only the second listener's PCF function runs.
  EXPECT_EQ(dispatchRecord(&c.cycle, 10, &r), 1);
  EXPECT_EQ(callsA, 0);
  EXPECT_EQ(pof, 0);
  EXPECT_EQ(pcf, 1);
  c.cycle.pcfMode = 0;
  // POF mode: channelA gives 5 and both POF functions run, so pof goes from 0 to 2.
  EXPECT_EQ(dispatchRecord(&c.cycle, 10, &r), 5);
  EXPECT_EQ(pof, 2);
  EXPECT_EQ(pcf, 1);
}

TEST(TurnMap, MovesWithoutAxisRotateTheirCoordinates) {
  struct Case {
    std::uint32_t code;
    std::uint32_t set[3];
    double expect[3];
    std::uint32_t expectSet[3];
  } cases[] = {
      {3107, {1, 1, 1}, {2, 3, 1}, {1, 1, 1}},
      {3114, {1, 0, 0}, {1, 2, 1}, {0, 0, 1}},
      {3107, {0, 1, 0}, {2, 2, 3}, {1, 0, 0}},
      {3114, {0, 0, 1}, {1, 3, 3}, {0, 1, 0}},
  };
  for (const Case& k : cases) {
    R in;
    in.setCode(k.code);
    in.setU32(R::kXSet, k.set[0]);
    in.setU32(R::kYSet, k.set[1]);
    in.setU32(R::kZSet, k.set[2]);
    in.setF64(R::kX, 1);
    in.setF64(R::kY, 2);
    in.setF64(R::kZ, 3);
    in.setU32(R::kISet, 1);
    in.setF64(R::kI, 0.5);
    in.setF64(R::kJ, 0.5);
    R out;
    // The function returns its output pointer.
    ASSERT_EQ(mapTurnMotionRecord(&out, &in), &out);
    EXPECT_EQ(out.code(), k.code);
    EXPECT_EQ(out.f64(R::kX), k.expect[0]);
    EXPECT_EQ(out.f64(R::kY), k.expect[1]);
    EXPECT_EQ(out.f64(R::kZ), k.expect[2]);
    EXPECT_EQ(out.u32(R::kXSet), k.expectSet[0]);
    EXPECT_EQ(out.u32(R::kYSet), k.expectSet[1]);
    EXPECT_EQ(out.u32(R::kZSet), k.expectSet[2]);
    EXPECT_EQ(out.u32(R::kISet), 0u);
    EXPECT_EQ(out.f64(R::kI), 0.0);
    EXPECT_EQ(out.f64(R::kJ), 0.0);
    EXPECT_EQ(out.f64(R::kK), 1.0);
  }
}

TEST(TurnMap, FeedBecomes3106AndAxisMovesStay) {
  R feed;
  // Feed record: the value at position 32 moves to 24 and the kFeed3102 value shows at both 48 and
  // 56 of the 3106 record.
  feed.setCode(3102);
  feed.setF64(32, 9.0);
  feed.setF64(R::kFeed3102, 2.5);
  R out;
  mapTurnMotionRecord(&out, &feed);
  EXPECT_EQ(out.code(), 3106u);
  EXPECT_EQ(out.f64(24), 9.0);
  EXPECT_EQ(out.f64(48), 2.5);
  EXPECT_EQ(out.f64(56), 2.5);

  // These codes are copied unchanged, byte for byte.
  for (std::uint32_t code : {3109u, 3118u, 4016u}) {
    R m;
    m.setCode(code);
    m.setU32(R::kXSet, 1);
    m.setF64(R::kX, 4);
    mapTurnMotionRecord(&out, &m);
    EXPECT_EQ(std::memcmp(out.bytes, m.bytes, R::kSize), 0) << code;
  }
}

// Loads the stand-in kernel library beside the module with the given environment.
class WithKernel : public ::testing::Test {
 protected:
  // Set once per suite so every kernelLoad looks for the library in the test output directory.
  static void SetUpTestSuite() { storeModuleDirectory(KX_OUT_DIR "/test_output"); }
  // The variables are set before kernelLoad because the library reads its configuration at load; a
  // null value removes whatever an earlier test left behind.
  void load(const char* technology, const char* exception, const char* redirect) {
    setOrUnset("KX_KERNEL_TECHNOLOGY", technology);
    setOrUnset("KX_KERNEL_TURNMAP_EXCEPTION", exception);
    setOrUnset("KX_KERNEL_REDIRECT", redirect);
    kernelLoad(&c.cycle);
    ASSERT_NE(c.cycle.kernelModule, nullptr) << "kernel library not found in " KX_OUT_DIR;
  }
  void TearDown() override {
    // Closes only a module that did load, then clears the variables so the next test starts
    // unconfigured.
    if (c.cycle.kernelModule) kernelClose(&c.cycle);
    for (const char* v : {"KX_KERNEL_TECHNOLOGY", "KX_KERNEL_TURNMAP_EXCEPTION", "KX_KERNEL_REDIRECT"}) unsetenv(v);
  }
  static void setOrUnset(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  CaptureCycle c;
};

std::vector<R> channelSeen;
// Keeps a copy of every record the channel function itself receives, to compare with what the
// listeners get.
int channelKeep(CycleRecord*, OutputRecord* r) { return channelSeen.push_back(*r), 1; }

TEST_F(WithKernel, TurningRemapReachesListenersOnly) {
  load("2", nullptr, nullptr);
  registerEventChannel(&c.cycle, 31, channelKeep, nullptr, 1);
  c.tags.push_back(std::make_unique<test::ListenerTag>(test::ListenerTag{&c.log, 31}));
  addEventListener(&c.cycle, 31, test::captureListener, c.tags.back().get(), nullptr, nullptr);
  c.listen(32);
  channelSeen.clear();
  // One feed call gives a record on 31 and one on 32; the capture log holds 31's record first,
  // then 32's.
  sendFeedRecord(&c.cycle, 2.5);
  ASSERT_EQ(channelSeen.size(), 1u);
  // The channel function sees the feed record unmapped; only listeners on 31 get the remapped
  // 3106.
  EXPECT_EQ(channelSeen[0].code(), 3102u);
  EXPECT_EQ(channelSeen[0].f64(56), 2.5);
  ASSERT_EQ(c.log.records.size(), 2u);
  EXPECT_EQ(c.log.records[0].record.code(), 3106u);
  EXPECT_EQ(c.log.records[0].record.f64(48), 2.5);
  EXPECT_EQ(c.log.records[1].record.code(), 4002u);  // event 32 is not remapped
}

TEST_F(WithKernel, TurnMapExceptionSuppressesTheRemap) {
  // Exception "1" turns the remap off, so the listener gets 3102 as sent.
  load("2", "1", nullptr);
  c.listen(31);
  sendFeedRecord(&c.cycle, 2.5);
  ASSERT_EQ(c.log.records.size(), 1u);
  EXPECT_EQ(c.log.records[0].record.code(), 3102u);
}

TEST_F(WithKernel, RedirectFileTakesEveryRecordAndNothingElseHappens) {
  std::string path = ::testing::TempDir() + "kx_redirect_test.bin";
  load(nullptr, nullptr, path.c_str());
  c.cycle.hostHook = test::captureNotification;
  c.cycle.hostData = &c.log;
  // Listeners go on before the redirect is exercised, so an empty log proves they were bypassed.
  c.listen({0, 10, 31, 32});
  c.log.notifications.clear();
  c.cycle.firstRecordPending = 1;
  callsA = 0;
  // Registered after load; its function is still never called, as callsA shows.
  registerEventChannel(&c.cycle, 0, channelA, nullptr, 1);
  c.log.notifications.clear();
  OutputRecord r;
  r.setCode(103);
  r.setNameValue("cycle", "T");
  // Every redirected record gives 1, even for event 300, which has no channel.
  EXPECT_EQ(dispatchRecord(&c.cycle, 0, &r), 1);
  sendParameterRecord(&c.cycle, "p", "v");
  sendFeedRecord(&c.cycle, 2.5);
  EXPECT_EQ(dispatchRecord(&c.cycle, 300, &r), 1);  // even an event without a channel
  EXPECT_TRUE(c.log.records.empty());
  EXPECT_TRUE(c.log.notifications.empty());
  EXPECT_EQ(callsA, 0);
  // Redirected records bypass the first-record step: no 312 is sent and the flag stays set.
  EXPECT_EQ(c.cycle.firstRecordPending, 1);
  // Closing before reading ensures every record has reached the file.
  kernelClose(&c.cycle);

  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Room for one more record than expected, so an extra record shows up as a larger n.
  std::vector<unsigned char> data(5 * 786 + 10);
  std::size_t n = std::fread(data.data(), 1, data.size(), f);
  std::fclose(f);
  std::remove(path.c_str());
  // Five records: event 0, the parameter on 10, the feed's pair on 31 and 32, and event 300. The
  // loop strides 786 bytes, which must equal kRedirectRecordSize.
  ASSERT_EQ(n, 5u * kRedirectRecordSize);
  const unsigned events[] = {0, 10, 31, 32, 300};
  const std::uint32_t codes[] = {103, 301, 3102, 4002, 103};
  for (int k = 0; k < 5; ++k) {
    const unsigned char* p = data.data() + k * 786;
    // Each entry starts with the event id as 2 little-endian bytes, followed by the record, whose
    // first 4 bytes are its code, also little-endian.
    EXPECT_EQ(unsigned(p[0] | p[1] << 8), events[k]);
    EXPECT_EQ(unsigned(p[2] | p[3] << 8 | p[4] << 16 | p[5] << 24), codes[k]);
  }
  // The first entry holds the dispatched record byte for byte after its 2-byte event id.
  EXPECT_EQ(std::memcmp(data.data() + 2, r.bytes, R::kSize), 0);
}

// Records sent from a parallel loop arrive whole and one at a time.
struct Serial {
  // inside counts listeners running right now; any entry that finds it non-zero counts as an
  // overlap.
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  // count, torn and seen are plain, so their totals are only exact if the listener calls never
  // overlap.
  int count = 0;
  int torn = 0;
  std::vector<int> seen;
};
// Global because the listeners are added with a null data pointer.
Serial serial;

int serialListener(CycleRecord*, OutputRecord* r, void*) {
  if (serial.inside.fetch_add(1) != 0) serial.overlaps.fetch_add(1);
  // The value is the index repeated; a torn record would not match its name.
  int index = std::atoi(r->name());
  std::string expect = std::string(r->name()) + "|" + r->name();
  if (expect != r->value()) ++serial.torn;
  // Reads every byte 50 times through a volatile to widen the window in which a second thread
  // could enter.
  volatile unsigned sum = 0;
  for (int rep = 0; rep < 50; ++rep)
    for (std::size_t b = 0; b < R::kSize; ++b) sum = sum + r->bytes[b];
  // The bounds check keeps a torn or unparsable name from writing outside seen.
  if (index >= 0 && std::size_t(index) < serial.seen.size()) ++serial.seen[std::size_t(index)];
  ++serial.count;
  serial.inside.fetch_sub(1);
  return 1;
}

// Like the kernel's layer output: a channel function that dispatches again on the same thread.
int reentrantChannel(CycleRecord* cycle, OutputRecord* r) {
  // The nested dispatch gets its own copy, sent on event 11 from inside the dispatch for event 10
  // on the same thread.
  OutputRecord echo = *r;
  return dispatchRecord(cycle, 11, &echo);
}

TEST(Dispatch, ParallelSendersAreSerialisedAndReentryWorks) {
  CaptureCycle c;
  // Channel 10 re-dispatches on 11, and channel 11 has no function, so each parameter reaches
  // serialListener twice: once per event.
  registerEventChannel(&c.cycle, 10, reentrantChannel, nullptr, 1);
  registerEventChannel(&c.cycle, 11, nullptr, nullptr, 1);
  addEventListener(&c.cycle, 10, serialListener, nullptr, nullptr, nullptr);
  addEventListener(&c.cycle, 11, serialListener, nullptr, nullptr, nullptr);
  constexpr int kRecords = 400;
  serial.seen.assign(kRecords, 0);
  int threads = 0;
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
  for (int i = 0; i < kRecords; ++i) {
    // Only iteration 0 stores the team size, so there is one write.
    if (i == 0) threads = omp_get_num_threads();
    std::string name = std::to_string(i);
    std::string value = name + "|" + name;
    // Each parameter record goes out on event 10, as the redirect test's event list shows.
    sendParameterRecord(&c.cycle, name.c_str(), value.c_str());
  }
  // On one thread nothing can overlap: the checks below would prove nothing.
  if (threads < 2) GTEST_SKIP() << "the parallel loop ran on one thread";
  EXPECT_EQ(serial.overlaps.load(), 0);
  EXPECT_EQ(serial.torn, 0);
  // 400 records, each heard on 10 and again on 11, give 800 calls and 2 for each index.
  EXPECT_EQ(serial.count, 2 * kRecords);
  for (int i = 0; i < kRecords; ++i) EXPECT_EQ(serial.seen[std::size_t(i)], 2) << i;
}

// Moves from several threads: each move's 31 and 32 records arrive whole and next to each other, and
// every thread's moves arrive in the order it sent them.
TEST(Dispatch, ParallelMovesKeepTheirPairsAndEachThreadsOrder) {
  CaptureCycle c;
  // Captures only the two events each move produces.
  c.listen({31, 32});
  constexpr int kThreads = 4, kMoves = 300;
  int threads = 0;
#pragma omp parallel num_threads(kThreads)
  {
    const int t = omp_get_thread_num();
#pragma omp single
    // One thread stores the team size; single ends with a barrier before the moves start.
    threads = omp_get_num_threads();
    double l[6] = {-1, 0, 0, 0, 0, 1};
    for (int k = 0; k < kMoves; ++k)
      sendMoveRecords(&c.cycle, l[0], l[1], l[2], 1000.0 * t + k, 0.5 * t, 0, l[3], l[4], l[5], 0, 0, 1);
  }
  if (threads < 2) GTEST_SKIP() << "the parallel region ran on one thread";
  const auto& log = c.log.records;
  // Each move gives one 31 and one 32 record.
  ASSERT_EQ(log.size(), std::size_t(2 * kMoves * threads));
  std::vector<int> next(std::size_t(threads), 0);
  for (std::size_t i = 0; i < log.size(); i += 2) {
    const R& a = log[i].record;
    const R& b = log[i + 1].record;
    ASSERT_EQ(log[i].eventId, 31u) << i;
    ASSERT_EQ(log[i + 1].eventId, 32u) << i;
    // Past the 4-byte code the two records are equal, so both halves of a pair come from the same
    // move.
    EXPECT_EQ(std::memcmp(a.bytes + 4, b.bytes + 4, R::kSize - 4), 0) << i;
    const double x = a.f64(R::kX);
    // For example, x = 2017 gives thread 2, move 17.
    const auto t = static_cast<std::size_t>(x / 1000.0);
    ASSERT_LT(t, next.size()) << x;
    EXPECT_EQ(a.f64(R::kY), 0.5 * double(t)) << i;
    // next[t] is the move index expected next from thread t, so any reordering within a thread
    // fails here.
    EXPECT_EQ(x, 1000.0 * double(t) + next[t]) << "thread " << t;
    ++next[t];
  }
  for (int n : next) EXPECT_EQ(n, kMoves);
}

}  // namespace
}  // namespace kx
