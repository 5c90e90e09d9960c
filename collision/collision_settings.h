// Values the run set-up hands to the tool-assembly collision model and the tool-length analysis. They
// are only stored until those parts are built.
#pragma once

#include <cstdint>

#include "collision/tool_assembly.h"
#include "collision/tool_length.h"

namespace kx {

struct ToolDescription;

// The link interpolation check of the part model's kind: kind 3 the triangle side, any other the quad
// side (collision/link_settings.h).
void modelSetLinkAngle(std::int32_t modelKind, double angleDegrees, std::int32_t flag);

}  // namespace kx
