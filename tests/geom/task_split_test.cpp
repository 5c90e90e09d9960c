#include "geom/task_split.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "geom/messages.h"
#include "tests/team_places.h"

namespace kx {
namespace {

// Every item is taken exactly once, wherever the loop runs.
TEST(ForEachItem, TakesEveryItemOnce) {
  const int saved = omp_get_max_threads();
  for (const int threads : {1, 6})
    for (const test::TeamPlace where : test::kTeamPlaces)
      for (const std::int64_t n : {0, 1, 2, 7, 500}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + test::teamPlaceName(where) + ", n " + std::to_string(n));
        omp_set_num_threads(threads);
        std::vector<std::atomic<int>> taken(static_cast<std::size_t>(n));
        test::runAt(where,
                    [&] { forEachItem(n, [&](std::int64_t i) { taken[static_cast<std::size_t>(i)].fetch_add(1); }); });
        for (std::int64_t i = 0; i < n; ++i) EXPECT_EQ(taken[static_cast<std::size_t>(i)].load(), 1) << i;
      }
  omp_set_num_threads(saved);
}

std::mutex g_lock;
std::vector<std::string> g_sent;
int keepSent(const char* text) {
  const std::lock_guard<std::mutex> hold(g_lock);
  g_sent.emplace_back(text);
  return 1;
}

// A thread outside the loop's team joins it through the join the loop was opened on: it takes items,
// sends into the loop's capture, carries the loop's pointer, and the loop does not end before it is out.
TEST(ForEachItem, HelperJoinsThroughTheOpenLoop) {
  constexpr std::int64_t kItems = 64;
  const int saved = omp_get_max_threads();
  omp_set_num_threads(2);
  g_sent.clear();
  setMessageSink(keepSent);
  ItemJoin join;
  MessageCapture capture;
  const int carried = 0;
  std::vector<int> takenBy(kItems, -1);
  std::atomic<bool> helperTook{false}, loopReturned{false}, helperSawReturn{false}, helperWrongContext{false};
  std::atomic<bool> done{false};
#pragma omp parallel
  {
    if (omp_get_thread_num() == 0) {
      {
        const ItemJoinScope scope(&join);
        const MessageCaptureScope held(capture);
        const TaskCarriedScope carry(&carried);
        forEachItem(kItems, [&](std::int64_t i) {
          const int me = omp_get_thread_num();
          takenBy[static_cast<std::size_t>(i)] = me;
          if (me == 1) {
            if (taskCarried() != &carried) helperWrongContext = true;
            messageSend(static_cast<int>(i), "helper");
            helperTook = true;
            // The loop's own thread is done with its items long before this one ends.
            for (int k = 0; k < 2000000 && !loopReturned.load(); ++k) {
            }
            if (loopReturned.load()) helperSawReturn = true;
          } else {
            // The first item waits for the helper, so that it is sure to take one.
            while (!helperTook.load()) {
            }
          }
        });
        loopReturned = true;
      }
      done = true;
    } else {
      // Not at a task scheduling point: only the join lets this thread in.
      while (!done.load()) join.help();
    }
  }
  setMessageSink(nullptr);
  omp_set_num_threads(saved);

  EXPECT_TRUE(helperTook.load());
  EXPECT_FALSE(helperSawReturn.load());
  EXPECT_FALSE(helperWrongContext.load());
  for (std::int64_t i = 0; i < kItems; ++i) EXPECT_GE(takenBy[static_cast<std::size_t>(i)], 0) << i;
  // What the helper sent went into the loop's capture.
  EXPECT_TRUE(g_sent.empty());
  g_sent.clear();
  setMessageSink(keepSent);
  capture.replay();
  setMessageSink(nullptr);
  EXPECT_FALSE(g_sent.empty());
  // Once the loop is closed, a helper finds nothing.
  EXPECT_FALSE(join.help());
}

}  // namespace
}  // namespace kx
