// The cycle that receives the messages of cycle/messages.h: the one NC output sends to. Set by the
// cycle layer (the compute hook) before the computation; the layers below send messages without
// naming a cycle and do not include this header.
#pragma once

namespace kx {

struct CycleRecord;

void messageSetCycle(CycleRecord* cycle);
CycleRecord* messageCycle();

}  // namespace kx
