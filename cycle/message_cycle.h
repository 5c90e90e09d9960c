// The cycle that receives the messages of geom/messages.h: the one NC output sends to. Set by the
// cycle layer (the compute hook) before the computation, which installs the hand-over to it as the
// message sink; the layers below send messages without naming a cycle and do not include this header.
#pragma once

namespace kx {

struct CycleRecord;

// Makes `cycle` the receiver of every message (null drops them) and installs the sink that sends to it.
void messageSetCycle(CycleRecord* cycle);
CycleRecord* messageCycle();

}  // namespace kx
