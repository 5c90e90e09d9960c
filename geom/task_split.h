// Loops split into pieces that tasks take: tasks of the team already running (a set-up step beside
// others), else of a team of their own. For pieces that write apart and never throw.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

#include "geom/messages.h"

namespace kx {

// A pointer of a layer above that the pieces of a split loop take over from the thread that split it,
// opaque here. Its one user is the collision checks' pinned switches (collision/check_switches.h).
inline const void*& taskCarried() {
  thread_local const void* carried = nullptr;
  return carried;
}

// Sets the calling thread's carried pointer for the scope.
class TaskCarriedScope {
 public:
  explicit TaskCarriedScope(const void* p) : saved_(taskCarried()) { taskCarried() = p; }
  ~TaskCarriedScope() { taskCarried() = saved_; }
  TaskCarriedScope(const TaskCarriedScope&) = delete;
  TaskCarriedScope& operator=(const TaskCarriedScope&) = delete;

 private:
  const void* saved_;
};

// Pieces per thread: pieces differ in their cost.
inline constexpr int kTaskPiecesPerThread = 2;

// The pieces for n items: kTaskPiecesPerThread per thread of the team that runs them, or one when
// n is below minItems (a team would cost more than it saves).
inline int taskPieces(std::int64_t n, std::int64_t minItems) {
  if (n < minItems) return 1;
  const int team = omp_in_parallel() || omp_get_level() > 0 ? omp_get_num_threads() : omp_get_max_threads();
  return static_cast<int>(
      std::min<std::int64_t>(std::max(team, 1) * kTaskPiecesPerThread, std::max<std::int64_t>(n, 1)));
}

// body(k) for k in 0 .. count - 1.
// Inside a region that runs on one thread (an `if` or a team of one), the pieces run there, one after
// the other: a team started below it would be made anew every time.
// The pieces send their messages where the caller sends its own (see MessageCapture) and carry its
// taskCarried pointer.
template <class Body>
void forEachTask(int count, Body body) {
  MessageCapture* const capture = messageCaptureCurrent();
  const void* const carried = taskCarried();
  const auto piece = [&](int k) {
    const MessageCaptureScope scope(capture);
    const TaskCarriedScope carry(carried);
    body(k);
  };
  // An unsigned 64-bit counter, as the taskloop keeps its bounds: with a signed one some compilers warn
  // about the comparisons they generate.
  const auto n = static_cast<std::uint64_t>(count > 0 ? count : 0);
  if (count <= 1 || omp_in_parallel() || omp_get_level() > 0) {
#pragma omp taskloop grainsize(1) default(shared) if (count > 1)
    for (std::uint64_t k = 0; k < n; ++k) piece(static_cast<int>(k));
    return;
  }
#pragma omp parallel
#pragma omp single
#pragma omp taskloop grainsize(1) default(shared)
  for (std::uint64_t k = 0; k < n; ++k) piece(static_cast<int>(k));
}

// body() on one thread of a team of its own, whose other threads take the tasks body makes. What body
// throws is thrown here once every task it made has ended.
template <class Body>
void leadTeam(Body body) {
  std::exception_ptr thrown;
#pragma omp parallel default(shared)
#pragma omp master
  {
    try {
      body();
    } catch (...) {
      thrown = std::current_exception();
    }
    // A task still running may hold what body's caller owns.
#pragma omp taskwait
  }
  if (thrown) std::rethrow_exception(thrown);
}

// body(first, end) over consecutive pieces of 0 .. n - 1.
template <class Body>
void forEachTaskRange(std::int64_t n, std::int64_t minItems, Body body) {
  const int pieces = taskPieces(n, minItems);
  forEachTask(pieces, [&](int k) { body(n * k / pieces, n * (k + 1) / pieces); });
}

// A place where the item loops of a step can be joined by a thread outside the step's tasks: a thread
// that waits for a step run as a task cannot take the tasks the step splits off (a taskwait takes only its
// own children), so it helps through here instead. One loop at a time is open for joining.
class ItemJoin {
 public:
  // One open loop: run() takes items until none is left.
  struct Open {
    void (*run)(void*);
    void* loop;
    std::atomic<int> helpers{0};
  };

  // Takes items of the loop now open on the calling thread; false when none is open.
  bool help() {
    Open* o = nullptr;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      o = open_;
      if (o) o->helpers.fetch_add(1, std::memory_order_relaxed);
    }
    if (!o) return false;
    o->run(o->loop);
    o->helpers.fetch_sub(1, std::memory_order_release);
    return true;
  }
  // Opens o unless a loop is open already; false when not opened.
  bool open(Open* o) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (open_) return false;
    open_ = o;
    return true;
  }
  // Closes o to new helpers and waits for those inside it.
  void close(Open* o) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (open_ == o) open_ = nullptr;
    }
    while (o->helpers.load(std::memory_order_acquire) != 0) {
    }
  }

 private:
  std::mutex lock_;
  Open* open_ = nullptr;
};

// The join the calling thread's item loops open themselves on, null for none.
inline ItemJoin*& itemJoinCurrent() {
  thread_local ItemJoin* join = nullptr;
  return join;
}

// Sets the calling thread's join for the scope.
class ItemJoinScope {
 public:
  explicit ItemJoinScope(ItemJoin* join) : saved_(itemJoinCurrent()) { itemJoinCurrent() = join; }
  ~ItemJoinScope() { itemJoinCurrent() = saved_; }
  ItemJoinScope(const ItemJoinScope&) = delete;
  ItemJoinScope& operator=(const ItemJoinScope&) = delete;

 private:
  ItemJoin* saved_;
};

// body(i, state) for i in 0 .. n - 1, handed out one at a time to pieces of the team, each piece with a
// State of its own that its items share: for items of very unequal cost, which equal shares would leave
// on one thread. A thread that helps through the calling thread's join takes items as a piece would.
template <class State, class Body>
void forEachItemWith(std::int64_t n, Body body) {
  std::atomic<std::int64_t> next{0};
  const auto take = [&] {
    State state{};
    for (std::int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < n;
         i = next.fetch_add(1, std::memory_order_relaxed))
      body(i, state);
  };
  MessageCapture* const capture = messageCaptureCurrent();
  const void* const carried = taskCarried();
  auto helped = [&] {
    const MessageCaptureScope scope(capture);
    const TaskCarriedScope carry(carried);
    take();
  };
  using Helped = decltype(helped);
  ItemJoin::Open open{[](void* f) { (*static_cast<Helped*>(f))(); }, &helped};
  ItemJoin* const join = itemJoinCurrent();
  const bool opened = join && n > 1 && join->open(&open);
  forEachTask(taskPieces(n, 2), [&](int) { take(); });
  if (opened) join->close(&open);
}

// body(i) for i in 0 .. n - 1, handed out one at a time.
template <class Body>
void forEachItem(std::int64_t n, Body body) {
  struct None {};
  forEachItemWith<None>(n, [&](std::int64_t i, None&) { body(i); });
}

}  // namespace kx
