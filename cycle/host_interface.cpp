#include "cycle/host_interface.h"

#include <cstdio>
#include <exception>
#include <new>

#include "cycle/cycle_run.h"
#include "cycle/kernel_library.h"
#include "output/record_codes.h"

namespace kx {

namespace {

constexpr int kMaxRunDepth = 8;

// Written by the exported entries on the host's thread only (runs never overlap, a nested run comes
// from the same thread); the computation's parallel loops never read it.
struct HostRunState {
  int runDepth = 0;
  CycleRecord* keptCycle = nullptr;
};

HostRunState& hostRunState() {
  static HostRunState state;
  return state;
}

// Which host function (0, 1 or 2) serves an event.
template <unsigned Event, int Slot>
int hostRelayEvent(CycleRecord* cycle, OutputRecord* record, void* data) {
  auto* cb = static_cast<HostCallbacks*>(data);
  if (!cb) return 1;
  HostFunction fn = Slot == 0 ? cb->function0 : Slot == 1 ? cb->function1 : cb->function2;
  void* user = Slot == 0 ? cb->userData0 : Slot == 1 ? cb->userData1 : cb->userData2;
  if (!fn) return 1;
  return fn(cycle, int(Event), record, user) == 0 ? 0 : 1;
}

struct RelayEntry {
  unsigned eventId;
  ListenerFunction relay;
};

bool hostRelayInstalled(const CycleRecord* cycle, const HostCallbacks* callbacks) {
  for (const EventChannel* ch = cycle->channels; ch; ch = ch->next) {
    if (ch->eventId != 0) continue;
    for (const EventListener* l = ch->listeners; l; l = l->next)
      if (l->function == hostRelayEvent0 && l->data == callbacks) return true;
  }
  return false;
}

// A run left by an exception: report it as an error record, mark the status failed and release
// what the run held, so that the next run starts clean. Nothing here may throw on.
void abandonRun(CycleRecord* cycle, HostCallbacks* callbacks, const char* text) noexcept {
  cycle->status = 1;
  try {
    OutputRecord r;
    r.setCode(record_code::kError);
    r.setNameValue("error", text);
    dispatchRecord(cycle, 0, &r);
    // A failure before the run's first record has no relay yet: tell the host directly.
    if (callbacks && !cycle->pcfMode && !hostRelayInstalled(cycle, callbacks)) hostRelayEvent0(cycle, &r, callbacks);
  } catch (...) {
  }
  cycle->hostHook = nullptr;
  cycle->hostData = nullptr;
  try {
    cycleClose(cycle);
  } catch (...) {
  }
  freeEventChannels(cycle);
  try {
    kernelClose(cycle);
  } catch (...) {
  }
}

// The record text for an exception that reached the run's boundary.
void describeException(std::exception_ptr e, char* text, std::size_t size) noexcept {
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    std::snprintf(text, size, "* Error: no memory");
  } catch (const std::exception& x) {
    std::snprintf(text, size, "* Error: %s", x.what());
  } catch (...) {
    std::snprintf(text, size, "* Error: unexpected failure");
  }
}

}  // namespace

int hostRelayEvent0(CycleRecord* cycle, OutputRecord* record, void* data) {
  auto* cb = static_cast<HostCallbacks*>(data);
  if (!cb) return 1;
  int ok = 1;
  if (cb->function0 && cb->function0(cycle, 0, record, cb->userData0) == 0) ok = 0;
  // Function 1 hears event 0 even when function 0 refused it.
  if (cb->function1 && cb->function1(cycle, 0, record, cb->userData1) == 0) ok = 0;
  return ok;
}

int hostRelayEvent1(CycleRecord* c, OutputRecord* r, void* d) { return hostRelayEvent<1, 1>(c, r, d); }
int hostRelayEvent2(CycleRecord* c, OutputRecord* r, void* d) { return hostRelayEvent<2, 1>(c, r, d); }
int hostRelayEvent3(CycleRecord* c, OutputRecord* r, void* d) { return hostRelayEvent<3, 2>(c, r, d); }
int hostRelayEvent10(CycleRecord* c, OutputRecord* r, void* d) { return hostRelayEvent<10, 0>(c, r, d); }
int hostRelayEvent11(CycleRecord* c, OutputRecord* r, void* d) { return hostRelayEvent<11, 0>(c, r, d); }
int hostRelayEvent12(CycleRecord* c, OutputRecord* r, void* d) { return hostRelayEvent<12, 0>(c, r, d); }
int hostRelayEvent31(CycleRecord* c, OutputRecord* r, void* d) { return hostRelayEvent<31, 0>(c, r, d); }
int hostRelayEvent35(CycleRecord* c, OutputRecord* r, void* d) { return hostRelayEvent<35, 0>(c, r, d); }
int hostRelayEvent40(CycleRecord* c, OutputRecord* r, void* d) { return hostRelayEvent<40, 2>(c, r, d); }
int hostRelayEvent41(CycleRecord* c, OutputRecord* r, void* d) { return hostRelayEvent<41, 0>(c, r, d); }
int hostRelayEvent42(CycleRecord* c, OutputRecord* r, void* d) { return hostRelayEvent<42, 0>(c, r, d); }

void hostRegisterListeners(CycleRecord* cycle, int code, void* userData) {
  if (code != 312 || !userData) return;
  auto* cb = static_cast<HostCallbacks*>(userData);
  if (!cb->function0 && !cb->function1 && !cb->function2) return;
  static const RelayEntry kRelays[] = {
      {0, hostRelayEvent0},   {1, hostRelayEvent1},   {2, hostRelayEvent2},   {3, hostRelayEvent3},
      {10, hostRelayEvent10}, {11, hostRelayEvent11}, {12, hostRelayEvent12}, {31, hostRelayEvent31},
      {35, hostRelayEvent35}, {40, hostRelayEvent40}, {41, hostRelayEvent41}, {42, hostRelayEvent42},
  };
  // An event without a channel is refused by addEventListener and simply gets no relay.
  for (const RelayEntry& e : kRelays) addEventListener(cycle, e.eventId, e.relay, userData, nullptr, nullptr);
}

CycleRecord* getCycle() {
  HostRunState& s = hostRunState();
  if (!s.keptCycle) s.keptCycle = currentCycle();
  return s.keptCycle;
}

int runDepth() { return hostRunState().runDepth; }

int execCycle(CycleRecord* cycle, int argc, char** argv, HostCallbacks* callbacks) {
  if (!cycle) cycle = currentCycle();
  if (!cycle) return 0;
  // A nested run of a record already running would free the outer run's arguments, lists and channels.
  if (cycle->running) return 0;
  HostRunState& state = hostRunState();
  if (state.runDepth >= kMaxRunDepth) return 0;
  ++state.runDepth;
  int result = 0;
  cycle->running = 1;
  // No exception leaves the module: whatever the run throws ends it here with an error record.
  try {
    if (cycleOpen(cycle, argv, static_cast<std::uint16_t>(argc), 0)) {
      result = 1;
      cycle->hostHook = hostRegisterListeners;
      cycle->hostData = callbacks;
      cycleRun(cycle);
      cycle->hostHook = nullptr;
      cycle->hostData = nullptr;
    }
  } catch (...) {
    char text[OutputRecord::kValueLen];
    describeException(std::current_exception(), text, sizeof text);
    abandonRun(cycle, callbacks, text);
  }
  cycle->running = 0;
  --state.runDepth;
  return result;
}

int setSignal(CycleRecord* cycle, int signal) {
  if (!cycle) cycle = currentCycle();
  if (!cycle) return 1;
  return cycle->signal.exchange(signal);
}

int getSignal(CycleRecord* cycle) {
  if (!cycle) cycle = currentCycle();
  if (!cycle) return 1;
  return cycle->status;
}

}  // namespace kx
