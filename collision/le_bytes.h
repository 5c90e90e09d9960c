// Little-endian fields of the binary facet and STL files, decoded byte by byte so that the
// host's byte order and the alignment of the buffer do not matter.
#pragma once

#include <bit>
#include <cstdint>

namespace kx {

// Bytes 0x34, 0x12 give 0x1234: the first byte is the low one.
inline std::uint16_t readU16LE(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened to 32 bits before its shift, so the fourth byte moving into bit 31 never
// overflows a signed int.
inline std::uint32_t readU32LE(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t readU64LE(const unsigned char* p) {
  // The four bytes at p form the low half and the four at p + 4 the high half.
  return static_cast<std::uint64_t>(readU32LE(p)) | (static_cast<std::uint64_t>(readU32LE(p + 4)) << 32);
}

// bit_cast keeps the bits as read: 0xFFFFFFFF gives -1, and the float and double readers pass NaN
// and infinity through unchanged.
inline std::int32_t readI32LE(const unsigned char* p) { return std::bit_cast<std::int32_t>(readU32LE(p)); }
inline float readF32LE(const unsigned char* p) { return std::bit_cast<float>(readU32LE(p)); }
inline double readF64LE(const unsigned char* p) { return std::bit_cast<double>(readU64LE(p)); }

// Low byte first; each cast keeps only the lowest eight bits of the shifted value.
inline void writeU16LE(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

inline void writeU32LE(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void writeU64LE(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Writes the same bytes that readI32LE decodes back into v.
inline void writeI32LE(unsigned char* p, std::int32_t v) { writeU32LE(p, std::bit_cast<std::uint32_t>(v)); }
inline void writeF32LE(unsigned char* p, float v) { writeU32LE(p, std::bit_cast<std::uint32_t>(v)); }
inline void writeF64LE(unsigned char* p, double v) { writeU64LE(p, std::bit_cast<std::uint64_t>(v)); }

}  // namespace kx
