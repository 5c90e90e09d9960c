/*
 * Checks the message layer. messageSetCycle chooses the record whose event-0 channel receives
 * messages, and messageSetLevel sets the level word that filters them. The messageNumber and
 * messageFormat functions build a value text and send it as a record with code 101. These return 1
 * when a message is sent or dropped for want of a cycle, and 2 when the level filters it out.
 * messageSend returns 0 when it cannot deliver. SetUp registers recordMessage on event 0 and sets
 * level 3; TearDown clears the cycle, level and abort check.
 */
#include "geom/messages.h"
#include "cycle/message_cycle.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cycle/cycle_record.h"
#include "output/event_channel.h"

namespace kx {
namespace {

struct Received {
  unsigned code;
  std::string name;
  std::string value;
};

// Filled by the event-0 channel; only the message lock keeps parallel senders apart.
std::vector<Received> g_received;
// g_inside counts callers inside recordMessage. A caller that finds another already there adds to
// g_overlaps, showing that two sends ran at once.
std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};

int recordMessage(CycleRecord*, OutputRecord* record) {
  if (g_inside.fetch_add(1) != 0) g_overlaps.fetch_add(1);
  g_received.push_back({record->code(), record->name(), record->value()});
  g_inside.fetch_sub(1);
  return 1;
}

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_received.clear();
    g_overlaps = 0;
    // recordMessage serves as both callbacks of the event-0 channel.
    registerEventChannel(&cycle_, 0, recordMessage, recordMessage, 1);
    messageSetLevel(nullptr, 3);
    messageSetCycle(&cycle_);
  }
  void TearDown() override {
    messageSetCycle(nullptr);
    messageSetLevel(nullptr, 3);
    setAbortCheck(nullptr);
    freeEventChannels(&cycle_);
  }
  std::vector<std::string> values() const {
    std::vector<std::string> v;
    for (const Received& r : g_received) v.push_back(r.value);
    return v;
  }
  CycleRecord cycle_;
};

TEST_F(MessagesTest, LevelFilterComparesLevelsWithoutTheVerboseBit) {
  struct Case {
    int word;
    int level;
    int result;
  };
  // Bit 8 is cleared on both sides, and a message passes when its level is not above the word. For
  // example, level 12 becomes 4, above word 3, so it gives 2; level 11 becomes 3 and passes.
  const Case cases[] = {
      {3, 3, 1},  {3, 0, 1},  {3, 4, 2}, {3, 9, 1}, {3, 11, 1}, {3, 12, 2},
      {11, 3, 1}, {11, 4, 2}, {0, 0, 1}, {0, 1, 2}, {8, 8, 1},  {8, 9, 2},
  };
  for (const Case& c : cases) {
    g_received.clear();
    messageSetLevel("report", c.word);
    EXPECT_EQ(messageNumberLong(c.level, 17, "default", 5), c.result) << c.word << " " << c.level;
    EXPECT_EQ(g_received.size(), c.result == 1 ? 1u : 0u) << c.word << " " << c.level;
  }
}

TEST_F(MessagesTest, NumberedMessagesGoOutAsErrorRecords) {
  EXPECT_EQ(messageNumberLong(3, 42, "x", -7L), 1);
  EXPECT_EQ(messageNumberText(3, 5, "x", "abc def"), 1);
  EXPECT_EQ(messageNumberText(3, 6, "x", nullptr), 1);
  EXPECT_EQ(messageNumberTwoTexts(3, 7, "x", "a", "b"), 1);
  EXPECT_EQ(messageNumberValue(3, 8, "x", 0.000001), 1);
  EXPECT_EQ(messageNumberValue(3, 8, "x", -0.000009), 1);
  EXPECT_EQ(messageNumberValue(3, 8, "x", 2.5), 1);
  EXPECT_EQ(messageNumberValue(3, 8, "x", -1e-5), 1);
  // The number and the arguments are joined by commas, and a null text leaves the number alone.
  // Doubles show six decimals, and magnitudes below 1e-5 print as 0: 0.000001 and -0.000009 give
  // 0, while -1e-5 gives -0.000010.
  const std::vector<std::string> expected = {"42,-7", "5,abc def", "6",          "7,a,b",
                                             "8,0",   "8,0",       "8,2.500000", "8,-0.000010"};
  EXPECT_EQ(values(), expected);
  for (const Received& r : g_received) {
    EXPECT_EQ(r.code, 101u);
    EXPECT_EQ(r.name, "error");
  }
}

TEST_F(MessagesTest, FreeTextNeedsTheVerboseBit) {
  // At word 3 free text with a plain level is dropped but still returns 1. It is sent once bit 8
  // is in the message level or in the word, prefixed 9999, and level 4 is still filtered with 2.
  EXPECT_EQ(messageFormatInt(3, "n=%d", 5), 1);
  EXPECT_EQ(messageFormatDouble(3, "d=%.2f", 0.5), 1);
  EXPECT_TRUE(g_received.empty());

  EXPECT_EQ(messageFormatInt(11, "n=%d", 5), 1);
  messageSetLevel(nullptr, 11);
  EXPECT_EQ(messageFormatDouble(3, "d=%.2f", 0.5), 1);
  EXPECT_EQ(messageFormatInt(4, "n=%d", 6), 2);
  EXPECT_EQ(values(), (std::vector<std::string>{"9999,n=5", "9999,d=0.50"}));
}

TEST_F(MessagesTest, LongTextsAreCutTo127Characters) {
  struct Case {
    std::size_t textLength;  // after "1,"
    std::size_t sentLength;
  };
  // "1," plus 126 characters is exactly 128 and goes out whole.
  const Case cases[] = {{10, 12}, {126, 128}, {127, 127}, {198, 127}, {5000, 127}};
  for (const Case& c : cases) {
    g_received.clear();
    std::string text(c.textLength, 'x');
    messageNumberText(3, 1, nullptr, text.c_str());
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].value.size(), c.sentLength) << c.textLength;
    EXPECT_EQ(g_received[0].value.substr(0, 2), "1,");
  }
  g_received.clear();
  std::string a(100, 'a'), b(100, 'b');
  messageNumberTwoTexts(3, 1, nullptr, a.c_str(), b.c_str());
  messageNumberValue(3, 1, nullptr, 1e300);
  messageFormatInt(11, (std::string(200, 'f') + "%d").c_str(), 1);
  ASSERT_EQ(g_received.size(), 3u);
  // 2 + 100 + 1 + 24 makes 127, so the cut falls inside the second text; the format case keeps 122
  // characters after "9999,".
  EXPECT_EQ(g_received[0].value, "1," + a + "," + std::string(24, 'b'));
  EXPECT_EQ(g_received[1].value.size(), 127u);
  EXPECT_EQ(g_received[2].value, "9999," + std::string(122, 'f'));
}

TEST_F(MessagesTest, WithoutAMessageCycleEverythingIsDroppedButSucceeds) {
  messageSetCycle(nullptr);
  EXPECT_EQ(messageNumberLong(3, 1, nullptr, 1), 1);
  EXPECT_EQ(messageNumberText(3, 1, nullptr, "t"), 1);
  EXPECT_EQ(messageFormatInt(11, "%d", 1), 1);
  EXPECT_EQ(messageNumberLong(5, 1, nullptr, 1), 2);
  EXPECT_EQ(messageSend(1, "t"), 0);
  EXPECT_TRUE(g_received.empty());
}

TEST_F(MessagesTest, ParallelMessagesArriveWholeAndOneAtATime) {
  constexpr int kCount = 2000;
  int threads = 0;
#pragma omp parallel for num_threads(4) schedule(dynamic, 7)
  for (int i = 0; i < kCount; ++i) {
    // One iteration records the team size, to see whether the loop really ran in parallel.
    if (i == 0) threads = omp_get_num_threads();
    messageNumberTwoTexts(3, 500, nullptr, std::to_string(i).c_str(), std::string(60, 'p').c_str());
  }
  // On one thread nothing can overlap: the checks below would prove nothing.
  if (threads < 2) GTEST_SKIP() << "the parallel loop ran on one thread";
  EXPECT_EQ(g_overlaps.load(), 0);
  ASSERT_EQ(g_received.size(), static_cast<std::size_t>(kCount));
  std::set<int> seen;
  const std::string tail = "," + std::string(60, 'p');
  for (const Received& r : g_received) {
    const std::string& v = r.value;
    // Every value must start with "500," and end with the 60 p's. The 2000 numbers must all
    // differ, so no message was split or mixed with another.
    ASSERT_EQ(v.rfind("500,", 0), 0u) << v;
    ASSERT_GE(v.size(), 4 + tail.size());
    EXPECT_EQ(v.substr(v.size() - tail.size()), tail) << v;
    seen.insert(std::stoi(v.substr(4)));
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCount));
}

int throwOnOdd(CycleRecord*, OutputRecord* record) {
  const std::string v = record->value();
  // An odd last digit throws, so exactly 200 of the 400 sends fail and 200 succeed.
  if ((v.back() - '0') % 2) throw std::runtime_error("output failed");
  return 1;
}

// An exception from the output must not leave a worker's message: the sender gets 0 and the
// loop runs to its end (an escaping exception would end the process).
TEST_F(MessagesTest, ThrowingOutputFailsTheSendNotTheProcess) {
  CycleRecord throwing;
  registerEventChannel(&throwing, 0, throwOnOdd, throwOnOdd, 1);
  messageSetCycle(&throwing);
  constexpr int kCount = 400;
  std::atomic<int> sent{0}, failed{0};
#pragma omp parallel for num_threads(4) schedule(dynamic, 3)
  for (int i = 0; i < kCount; ++i) {
    if (messageSend(600, std::to_string(i).c_str()) == 1)
      ++sent;
    else
      ++failed;
  }
  messageSetCycle(&cycle_);
  freeEventChannels(&throwing);
  EXPECT_EQ(sent.load(), kCount / 2);
  EXPECT_EQ(failed.load(), kCount / 2);
}

int stopTwo() { return 2; }

TEST_F(MessagesTest, AbortCheckReturnsTheInstalledResult) {
  // With no check installed, checkAbort returns 0.
  EXPECT_EQ(checkAbort(), 0);
  EXPECT_EQ(installedAbortCheck(), nullptr);
  setAbortCheck(stopTwo);
  EXPECT_EQ(checkAbort(), 2);
  EXPECT_EQ(installedAbortCheck(), stopTwo);
  setAbortCheck(nullptr);
  EXPECT_EQ(checkAbort(), 0);
  EXPECT_EQ(installedAbortCheck(), nullptr);
}

TEST_F(MessagesTest, TextFileNameIsAcceptedAndIgnored) {
  // messageSetTextFile returns 0, and the level set afterwards is kept whatever name is passed
  // with it.
  EXPECT_EQ(messageSetTextFile("zrcyc.loc"), 0);
  messageSetLevel("ignored", 7);
  EXPECT_EQ(messageLevel(), 7);
}

}  // namespace
}  // namespace kx
