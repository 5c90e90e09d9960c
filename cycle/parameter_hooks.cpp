#include "cycle/parameter_hooks.h"

namespace kx {

int readJobParameters(CycleRecord*) { return 1; }

int leafReadParameters(CycleRecord* cycle) {
  // The common cycle's reader sees the fillet record as one of its own.
  CycleRecord* parent = cycle->parent;
  if (!parent) return 0;
  cycle->parent = parent->parent;
  CycleHook hook = parent->hooks[kReadParametersHook];
  int r = hook ? hook(cycle) : 0;
  cycle->parent = parent;
  return r ? 1 : 0;
}

int readKeywordParameters(CycleRecord*) { return 1; }

}  // namespace kx
