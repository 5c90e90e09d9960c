/*
 * Hands out the single process-wide switch set, zeroed at first use.
 */
#include "freeform/freeform_debug.h"

namespace kx {

FreeFormDebugSwitches& freeFormDebugSwitches() {
  static FreeFormDebugSwitches switches;
  return switches;
}

}  // namespace kx
