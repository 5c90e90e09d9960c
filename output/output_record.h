// The 784-byte record every output leaves the module in: an external, little-endian format.
// The six layouts overlap, so the record is a byte array with typed accessors at fixed offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kx {

struct OutputRecord {
  static constexpr std::size_t kSize = 784;

  // Common header.
  static constexpr std::size_t kCode = 0;
  static constexpr std::size_t kHeaderPad = 4;
  // Name/value layout.
  static constexpr std::size_t kName = 8, kNameLen = 256;
  static constexpr std::size_t kValue = 264, kValueLen = 520;
  // Text layout.
  static constexpr std::size_t kText = 8, kTextLen = 776;
  // Layer layout.
  static constexpr std::size_t kLayerNumber = 8, kLayerKind = 12;
  static constexpr std::size_t kLayerName = 16, kLayerLabel = 272, kLayerType = 528, kLayerTextLen = 256;
  // Move layout.
  static constexpr std::size_t kXSet = 8, kYSet = 12, kZSet = 16, kMovePad0 = 20;
  static constexpr std::size_t kX = 24, kY = 32, kZ = 40;
  static constexpr std::size_t kISet = 48, kJSet = 52, kKSet = 56, kMovePad1 = 60;
  static constexpr std::size_t kI = 64, kJ = 72, kK = 80;
  // Feed layout: 3102 holds the value at 56; 4002 at 24 and also at 56.
  static constexpr std::size_t kFeed3102 = 56, kFeed4002 = 24;
  // Point layout.
  static constexpr std::size_t kPointX = 40, kPointY = 48, kPointZ = 56;

  unsigned char bytes[kSize];

  OutputRecord() { clear(); }
  void clear() { std::memset(bytes, 0, kSize); }

  std::uint32_t u32(std::size_t off) const {
    return std::uint32_t(bytes[off]) | std::uint32_t(bytes[off + 1]) << 8 | std::uint32_t(bytes[off + 2]) << 16 |
           std::uint32_t(bytes[off + 3]) << 24;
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
  // A field's text. Terminated as long as the record was written through setText (every text field
  // ends at the next field or at the record's end, and setText never fills a field's last byte);
  // records from elsewhere are read with textCopy.
  const char* text(std::size_t off) const { return reinterpret_cast<const char*>(bytes + off); }
  // Copies a field's text into out (width bytes), terminated even when the field is not.
  void textCopy(std::size_t off, std::size_t width, char* out) const {
    std::size_t n = strnlen(text(off), width - 1);
    std::memcpy(out, bytes + off, n);
    out[n] = '\0';
  }

  std::uint32_t code() const { return u32(kCode); }
  void setCode(std::uint32_t c) { setU32(kCode, c); }
  const char* name() const { return text(kName); }
  const char* value() const { return text(kValue); }
  void setNameValue(const char* name, const char* value) {
    setText(kName, kNameLen, name);
    setText(kValue, kValueLen, value);
  }
};

namespace record_layout {

// Natural-alignment mirrors of the six layouts: their offsetof values must equal the record's offsets.
struct Header {
  std::uint32_t code;
  std::uint32_t pad;
};
struct NameValue {
  Header h;
  char name[256];
  char value[520];
};
struct Text {
  Header h;
  char text[776];
};
struct Layer {
  Header h;
  std::uint32_t number;
  std::uint32_t kind;
  char name[256];
  char label[256];
  char type[256];
};
struct Move {
  Header h;
  std::uint32_t xSet, ySet, zSet, pad0;
  double x, y, z;
  std::uint32_t iSet, jSet, kSet, pad1;
  double i, j, k;
  unsigned char rest[784 - 88];
};
struct Feed {
  Header h;
  unsigned char pad0[16];
  double feed4002;
  unsigned char pad1[24];
  double feed3102;
  unsigned char rest[784 - 64];
};
struct Point {
  Header h;
  unsigned char pad[32];
  double x, y, z;
  unsigned char rest[784 - 64];
};

using R = OutputRecord;
static_assert(sizeof(R) == 784, "output record is an external format");
static_assert(sizeof(NameValue) == R::kSize && sizeof(Text) == R::kSize && sizeof(Layer) == R::kSize);
static_assert(sizeof(Move) == R::kSize && sizeof(Feed) == R::kSize && sizeof(Point) == R::kSize);

static_assert(offsetof(Header, code) == R::kCode && R::kCode == 0);
static_assert(offsetof(Header, pad) == R::kHeaderPad && R::kHeaderPad == 4);

static_assert(offsetof(NameValue, name) == R::kName && R::kName == 8);
static_assert(offsetof(NameValue, value) == R::kValue && R::kValue == 264);
static_assert(sizeof(NameValue::name) == R::kNameLen && sizeof(NameValue::value) == R::kValueLen);

static_assert(offsetof(Text, text) == R::kText && R::kText == 8 && sizeof(Text::text) == R::kTextLen);

static_assert(offsetof(Layer, number) == R::kLayerNumber && R::kLayerNumber == 8);
static_assert(offsetof(Layer, kind) == R::kLayerKind && R::kLayerKind == 12);
static_assert(offsetof(Layer, name) == R::kLayerName && R::kLayerName == 16);
static_assert(offsetof(Layer, label) == R::kLayerLabel && R::kLayerLabel == 272);
static_assert(offsetof(Layer, type) == R::kLayerType && R::kLayerType == 528);
static_assert(sizeof(Layer::name) == R::kLayerTextLen);

static_assert(offsetof(Move, xSet) == R::kXSet && R::kXSet == 8);
static_assert(offsetof(Move, ySet) == R::kYSet && R::kYSet == 12);
static_assert(offsetof(Move, zSet) == R::kZSet && R::kZSet == 16);
static_assert(offsetof(Move, pad0) == R::kMovePad0 && R::kMovePad0 == 20);
static_assert(offsetof(Move, x) == R::kX && R::kX == 24);
static_assert(offsetof(Move, y) == R::kY && R::kY == 32);
static_assert(offsetof(Move, z) == R::kZ && R::kZ == 40);
static_assert(offsetof(Move, iSet) == R::kISet && R::kISet == 48);
static_assert(offsetof(Move, jSet) == R::kJSet && R::kJSet == 52);
static_assert(offsetof(Move, kSet) == R::kKSet && R::kKSet == 56);
static_assert(offsetof(Move, pad1) == R::kMovePad1 && R::kMovePad1 == 60);
static_assert(offsetof(Move, i) == R::kI && R::kI == 64);
static_assert(offsetof(Move, j) == R::kJ && R::kJ == 72);
static_assert(offsetof(Move, k) == R::kK && R::kK == 80);

static_assert(offsetof(Feed, feed4002) == R::kFeed4002 && R::kFeed4002 == 24);
static_assert(offsetof(Feed, feed3102) == R::kFeed3102 && R::kFeed3102 == 56);

static_assert(offsetof(Point, x) == R::kPointX && R::kPointX == 40);
static_assert(offsetof(Point, y) == R::kPointY && R::kPointY == 48);
static_assert(offsetof(Point, z) == R::kPointZ && R::kPointZ == 56);

}  // namespace record_layout

}  // namespace kx
