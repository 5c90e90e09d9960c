// Event channels of a cycle: one per event id, each with mode functions and listeners.
#pragma once

#include <cstdint>

#include "output/output_record.h"

namespace kx {

struct CycleRecord;

using ChannelFunction = int (*)(CycleRecord* cycle, OutputRecord* record);
using ListenerFunction = int (*)(CycleRecord* cycle, OutputRecord* record, void* data);

struct EventListener {
  ListenerFunction function;  // POF mode
  void* data;
  ListenerFunction pcfFunction;  // PCF mode
  void* pcfData;
  EventListener* next;
};

// Sorted by ascending event id, each id once. Owned by the cycle record.
struct EventChannel {
  std::uint16_t eventId;
  std::int32_t enabled;
  ChannelFunction function;     // POF mode
  ChannelFunction pcfFunction;  // PCF mode
  EventListener* listeners;
  EventChannel* next;
};

// Bytes of one record in the redirect file: the event id, then the record.
constexpr std::size_t kRedirectRecordSize = 2 + OutputRecord::kSize;

int registerEventChannel(CycleRecord* cycle, unsigned eventId, ChannelFunction function, ChannelFunction pcfFunction,
                         int enabled);
int addEventListener(CycleRecord* cycle, unsigned eventId, ListenerFunction function, void* data,
                     ListenerFunction pcfFunction, void* pcfData);
void freeEventChannels(CycleRecord* cycle);
// Hands a record to its channel and listeners (or to the kernel's redirect file). Calls are
// serialised process-wide; the same thread may re-enter (the kernel's layer output does).
int dispatchRecord(CycleRecord* cycle, unsigned eventId, OutputRecord* record);
// Holds the dispatch lock for its lifetime, so that a sequence of records of one thread goes out
// without another thread's records in between.
class DispatchLock {
 public:
  DispatchLock();
  ~DispatchLock();
  DispatchLock(const DispatchLock&) = delete;
  DispatchLock& operator=(const DispatchLock&) = delete;
};
// The channel form of the hook that does nothing and succeeds: PCF-mode functions and the
// channels whose records nobody writes.
int noOpSucceedChannel(CycleRecord* cycle, OutputRecord* record);
// A copy of an event-31 record in the form a turning machine expects; returns out.
OutputRecord* mapTurnMotionRecord(OutputRecord* out, const OutputRecord* record);

}  // namespace kx
