#include "cycle/configuration.h"

namespace kx {

void echoConfiguration(CycleRecord*) {}

}  // namespace kx
