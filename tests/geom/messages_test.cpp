#include "geom/messages.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "geom/task_split.h"
#include "tests/team_places.h"

namespace kx {
namespace {

std::vector<std::string> g_taken;
int g_answer = 1;

std::mutex g_lock;

// Pieces on worker threads send too.
int recordingSink(const char* text) {
  const std::lock_guard<std::mutex> hold(g_lock);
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

// The pieces a captured step hands out send into its capture, whichever thread runs them and wherever
// the step runs; pieces of a step without one send to the sink.
TEST(MessageCapture, PiecesSendWhereTheirStepSends) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(6);
  setMessageSink(recordingSink);
  g_answer = 1;
  for (const test::TeamPlace where : test::kTeamPlaces) {
    SCOPED_TRACE(test::teamPlaceName(where));
    g_taken.clear();
    MessageCapture capture;
    test::runAt(where, [&] {
      {
        const MessageCaptureScope scope(capture);
        forEachTask(12, [](int k) { messageSend(100 + k, "piece"); });
      }
      forEachTask(3, [](int k) { messageSend(200 + k, "direct"); });
    });
    std::vector<std::string> direct = g_taken;
    std::sort(direct.begin(), direct.end());
    EXPECT_EQ(direct, (std::vector<std::string>{"200,direct", "201,direct", "202,direct"}));
    g_taken.clear();
    capture.replay();
    std::vector<std::string> held = g_taken;
    std::sort(held.begin(), held.end());
    ASSERT_EQ(held.size(), 12u);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(held[static_cast<std::size_t>(k)], std::to_string(100 + k) + ",piece");
  }
  setMessageSink(nullptr);
  omp_set_num_threads(saved);
}

}  // namespace
}  // namespace kx
