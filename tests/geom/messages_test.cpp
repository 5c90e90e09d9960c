#include "geom/messages.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace kx
