#include "cycle/message_cycle.h"

#include <atomic>

#include "geom/messages.h"
#include "output/emitters.h"

namespace kx {

namespace {

// Written on the host's thread (compute hook) before the parallel loops start; read from worker
// threads by the sink.
std::atomic<CycleRecord*>& receiver() {
  static std::atomic<CycleRecord*> cycle{nullptr};
  return cycle;
}

int sendToCycle(const char* text) {
  CycleRecord* cycle = receiver().load(std::memory_order_acquire);
  if (!cycle) return 0;
  // Worker threads report too; the dispatch lock lets one message reach the output at a time. An
  // exception must not leave a worker's loop body, so a failed hand-over is a result.
  try {
    sendErrorRecord(cycle, text);
  } catch (...) {
    return 0;
  }
  return 1;
}

}  // namespace

void messageSetCycle(CycleRecord* cycle) {
  receiver().store(cycle, std::memory_order_release);
  setMessageSink(sendToCycle);
}

CycleRecord* messageCycle() { return receiver().load(std::memory_order_acquire); }

}  // namespace kx
