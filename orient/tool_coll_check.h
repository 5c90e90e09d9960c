// The tool-length check mode of the holder check, set by the run set-up.
#pragma once

#include <cstdint>

namespace kx {

// Process-wide; written on the host's thread before the computation.
void setToolCollCheck(std::int32_t mode);
std::int32_t toolCollCheck();

}  // namespace kx
