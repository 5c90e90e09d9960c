/*
 * Holds the single process-wide RegionState, built on the first call to regionState().
 */
#include "region/region_state.h"

namespace kx {

RegionState& regionState() {
  static RegionState state;
  return state;
}

}  // namespace kx
