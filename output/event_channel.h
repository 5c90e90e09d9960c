// Event channels of a cycle: one per event id, each with mode functions and listeners.
#pragma once

#include <cstdint>

#include "output/output_record.h"

namespace kx {

struct CycleRecord;

using ChannelFunction = int (*)(CycleRecord* cycle, OutputRecord* record);
using ListenerFunction = int (*)(CycleRecord* cycle, OutputRecord* record, void* data);

struct EventListener {
  ListenerFunction function;     // POF mode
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

int registerEventChannel(CycleRecord* cycle, unsigned eventId, ChannelFunction function,
                         ChannelFunction pcfFunction, int enabled);
int addEventListener(CycleRecord* cycle, unsigned eventId, ListenerFunction function, void* data,
                     ListenerFunction pcfFunction, void* pcfData);
void freeEventChannels(CycleRecord* cycle);
int dispatchRecord(CycleRecord* cycle, unsigned eventId, OutputRecord* record);

}  // namespace kx
