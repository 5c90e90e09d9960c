// Loops split into pieces that tasks take: tasks of the team already running (a set-up step beside
// others), else of a team of their own. For pieces that write apart and never throw.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "geom/messages.h"

namespace kx {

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
// The pieces send their messages where the caller sends its own (see MessageCapture).
template <class Body>
void forEachTask(int count, Body body) {
  MessageCapture* const capture = messageCaptureCurrent();
  const auto piece = [&](int k) {
    const MessageCaptureScope scope(capture);
    body(k);
  };
  if (count <= 1 || omp_in_parallel() || omp_get_level() > 0) {
#pragma omp taskloop grainsize(1) default(shared) if (count > 1)
    for (int k = 0; k < count; ++k) piece(k);
    return;
  }
#pragma omp parallel
#pragma omp single
#pragma omp taskloop grainsize(1) default(shared)
  for (int k = 0; k < count; ++k) piece(k);
}

// body(first, end) over consecutive pieces of 0 .. n - 1.
template <class Body>
void forEachTaskRange(std::int64_t n, std::int64_t minItems, Body body) {
  const int pieces = taskPieces(n, minItems);
  forEachTask(pieces, [&](int k) { body(n * k / pieces, n * (k + 1) / pieces); });
}

}  // namespace kx
