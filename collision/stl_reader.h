// STL files, ASCII and binary, read into a triangle mesh in the file's coordinates and order.
#pragma once

#include <cstdint>

#include "geom/containers.h"

namespace kx {

// The file's triangles (free with boxedListFree), or null: empty name, a file that cannot be
// read, a truncated or malformed file, a coordinate that is not finite, no memory.
TriangleMesh* stlReadFile(const char* fileName);
// kStlAscii ("solid" first and "facet" and "normal" in the first 1024 bytes), kStlBinary, or
// kStlNoFile when the file does not open.
inline constexpr std::int16_t kStlAscii = 0;
inline constexpr std::int16_t kStlBinary = 1;
inline constexpr std::int16_t kStlNoFile = -1;
std::int16_t stlIsBinary(const char* fileName);
TriangleMesh* stlReadBinary(const char* fileName);
TriangleMesh* stlReadAscii(const char* fileName);

}  // namespace kx
