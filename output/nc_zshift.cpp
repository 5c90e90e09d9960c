#include "output/nc_zshift.h"

namespace kx {

namespace {

// Written on the host's thread by the parameter step; read by the NC output of the same thread.
// Not used in parallel loops.
struct ZShiftState {
  double zShift = 0.0;
};

ZShiftState& state() {
  static ZShiftState s;
  return s;
}

}  // namespace

void ncSetZShift(double value) { state().zShift = value; }

double ncZShift() { return state().zShift; }

}  // namespace kx
