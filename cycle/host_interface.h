// What the host sees: its callback record, the run entry, signal and status, and the relays.
#pragma once

#include <cstdint>

#include "cycle/cycle_record.h"
#include "cycle/host_abi.h"

namespace kx {

using HostFunction = KxHostFunction;
using HostCallbacks = KxHostCallbacks;

CycleRecord* getCycle();
int execCycle(CycleRecord* cycle, int argc, char** argv, HostCallbacks* callbacks);
int setSignal(CycleRecord* cycle, int signal);
int getSignal(CycleRecord* cycle);
// Number of runs in progress.
int runDepth();

void hostRegisterListeners(CycleRecord* cycle, int code, void* userData);
int hostRelayEvent0(CycleRecord* cycle, OutputRecord* record, void* data);
// Relay of one event other than 0; the event ids a relay serves are fixed.
int hostRelayEvent1(CycleRecord* cycle, OutputRecord* record, void* data);
int hostRelayEvent2(CycleRecord* cycle, OutputRecord* record, void* data);
int hostRelayEvent3(CycleRecord* cycle, OutputRecord* record, void* data);
int hostRelayEvent10(CycleRecord* cycle, OutputRecord* record, void* data);
int hostRelayEvent11(CycleRecord* cycle, OutputRecord* record, void* data);
int hostRelayEvent12(CycleRecord* cycle, OutputRecord* record, void* data);
int hostRelayEvent31(CycleRecord* cycle, OutputRecord* record, void* data);
int hostRelayEvent35(CycleRecord* cycle, OutputRecord* record, void* data);
int hostRelayEvent40(CycleRecord* cycle, OutputRecord* record, void* data);
int hostRelayEvent41(CycleRecord* cycle, OutputRecord* record, void* data);
int hostRelayEvent42(CycleRecord* cycle, OutputRecord* record, void* data);

}  // namespace kx
