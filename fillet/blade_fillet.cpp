#include "fillet/blade_fillet.h"

#include "cycle/messages.h"

namespace kx {

int bladeFilletCompute(FiveAxisSettings*, FacetModel*) { return checkAbort() != 0 ? -2 : 1; }

}  // namespace kx
