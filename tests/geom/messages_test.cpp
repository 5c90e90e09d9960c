#include "geom/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kx {
namespace {

std::vector<std::string> g_taken;
int g_answer = 1;

int recordingSink(const char* text) {
  g_taken.emplace_back(text);
  return g_answer;
}

// The layers below the cycle send without knowing where to: the sink decides, and its answer is the send's.
TEST(MessageSink, SendGoesToTheInstalledSinkOnly) {
  g_taken.clear();
  setMessageSink(nullptr);
  EXPECT_EQ(messageSend(12, "ab"), 0);
  EXPECT_TRUE(g_taken.empty());

  setMessageSink(recordingSink);
  g_answer = 1;
  EXPECT_EQ(messageSend(12, "ab"), 1);
  g_answer = 0;
  EXPECT_EQ(messageSend(13, nullptr), 0);
  g_answer = 1;
  EXPECT_EQ(messageSend(14, std::string(300, 'x').c_str()), 1);
  setMessageSink(nullptr);

  ASSERT_EQ(g_taken.size(), 3u);
  EXPECT_EQ(g_taken[0], "12,ab");
  EXPECT_EQ(g_taken[1], "13");
  EXPECT_EQ(g_taken[2], "14," + std::string(kMessageTextLimit - 4, 'x'));
}

// A step run beside others holds its thread's messages back; they go out, cut and in order, where the
// step stood, or not at all when its outcome is dropped. Other threads and nested captures are kept apart.
TEST(MessageCapture, HoldsTheThreadsMessagesUntilReplayed) {
  g_taken.clear();
  g_answer = 1;
  setMessageSink(recordingSink);
  MessageCapture outer, inner, dropped;
  {
    const MessageCaptureScope scope(outer);
    EXPECT_EQ(messageNumberText(0, 7, "", "first"), 1);
    {
      const MessageCaptureScope nested(inner);
      messageSend(8, "inner");
    }
    std::thread other([] { messageSend(9, "other thread"); });
    other.join();
    messageSend(10, std::string(300, 'y').c_str());
  }
  {
    const MessageCaptureScope scope(dropped);
    messageSend(11, "dropped");
  }
  messageSend(12, "after");
  ASSERT_EQ(g_taken.size(), 2u);
  EXPECT_EQ(g_taken[0], "9,other thread");
  EXPECT_EQ(g_taken[1], "12,after");

  outer.replay();
  inner.replay();
  dropped.clear();
  dropped.replay();
  setMessageSink(nullptr);
  ASSERT_EQ(g_taken.size(), 5u);
  EXPECT_EQ(g_taken[2], "7,first");
  EXPECT_EQ(g_taken[3], "10," + std::string(kMessageTextLimit - 4, 'y'));
  EXPECT_EQ(g_taken[4], "8,inner");
  EXPECT_TRUE(outer.empty());
}

}  // namespace
}  // namespace kx
