// The 784-byte record every output leaves the module in: an external, little-endian format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kx {

struct OutputRecord {
  static constexpr std::size_t kSize = 784;
  // Field offsets and widths of the six overlapping layouts.
  static constexpr std::size_t kCode = 0;
  static constexpr std::size_t kName = 8, kNameLen = 256;
  static constexpr std::size_t kValue = 264, kValueLen = 520;
  static constexpr std::size_t kText = 8, kTextLen = 776;
  static constexpr std::size_t kLayerNumber = 8, kLayerKind = 12;
  static constexpr std::size_t kLayerName = 16, kLayerLabel = 272, kLayerType = 528, kLayerTextLen = 256;
  static constexpr std::size_t kXSet = 8, kYSet = 12, kZSet = 16;
  static constexpr std::size_t kX = 24, kY = 32, kZ = 40;
  static constexpr std::size_t kISet = 48, kJSet = 52, kKSet = 56;
  static constexpr std::size_t kI = 64, kJ = 72, kK = 80;
  static constexpr std::size_t kFeed3102 = 56, kFeed4002 = 24;
  static constexpr std::size_t kPointX = 40, kPointY = 48, kPointZ = 56;

  unsigned char bytes[kSize];

  OutputRecord() { clear(); }
  void clear() { std::memset(bytes, 0, kSize); }

  std::uint32_t u32(std::size_t off) const {
    return std::uint32_t(bytes[off]) | std::uint32_t(bytes[off + 1]) << 8 |
           std::uint32_t(bytes[off + 2]) << 16 | std::uint32_t(bytes[off + 3]) << 24;
  }
  void setU32(std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<unsigned char>(v >> (8 * i));
  }
  double f64(std::size_t off) const {
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= std::uint64_t(bytes[off + i]) << (8 * i);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
  }
  void setF64(std::size_t off, double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    for (int i = 0; i < 8; ++i) bytes[off + i] = static_cast<unsigned char>(u >> (8 * i));
  }
  // Writes a NUL-terminated text, cut to width - 1; the rest of the field is zeroed.
  void setText(std::size_t off, std::size_t width, const char* s) {
    std::memset(bytes + off, 0, width);
    if (!s) return;
    std::size_t n = strnlen(s, width - 1);
    std::memcpy(bytes + off, s, n);
  }
  // A field's text; always terminated because the record's last byte is never written by setText.
  const char* text(std::size_t off) const { return reinterpret_cast<const char*>(bytes + off); }

  std::uint32_t code() const { return u32(kCode); }
  void setCode(std::uint32_t c) { setU32(kCode, c); }
  const char* name() const { return text(kName); }
  const char* value() const { return text(kValue); }
  void setNameValue(const char* name, const char* value) {
    setText(kName, kNameLen, name);
    setText(kValue, kValueLen, value);
  }
};

static_assert(sizeof(OutputRecord) == 784, "output record is an external format");
static_assert(OutputRecord::kValue + OutputRecord::kValueLen == OutputRecord::kSize);
static_assert(OutputRecord::kText + OutputRecord::kTextLen == OutputRecord::kSize);
static_assert(OutputRecord::kLayerType + OutputRecord::kLayerTextLen == OutputRecord::kSize);
static_assert(OutputRecord::kName + OutputRecord::kNameLen == OutputRecord::kValue);

}  // namespace kx
