#include "output/nc_output_setup.h"

namespace kx {

int ncOutputSetupHook(CycleRecord*) { return 1; }

}  // namespace kx
