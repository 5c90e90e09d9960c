#include "output/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/c_locale.h"

namespace kx {

namespace {

// Written on the host's thread (output set-up, NC output reset) before any record is formatted;
// read-only during parallel loops.
OutputPrecision& precision() {
  static OutputPrecision p;
  return p;
}

constexpr int kMinDecimals = 1;
constexpr int kMaxDecimals = 8;
// The integer part is printed from a 32-bit value; beyond it another form is used.
constexpr double kIntegerPartLimit = 2147483648.0;

void stripTrailingZeros(char* text) {
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == '0') text[--n] = '\0';
  if (n > 0 && text[n - 1] == '.') text[--n] = '\0';
}

// Writes n in decimal without a terminator; returns the end.
char* writeDigits(char* out, unsigned long n) {
  char reversed[20];
  int k = 0;
  do {
    reversed[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  while (k) *out++ = reversed[--k];
  return out;
}

// Values whose integer part does not fit 32 bits, and values that are not numbers.
void formatOutOfRange(char* buffer, double v) {
  if (std::isnan(v)) {
    std::snprintf(buffer, kOutputNumberSize, "nan");
    return;
  }
  if (std::isinf(v)) {
    std::snprintf(buffer, kOutputNumberSize, v < 0 ? "-inf" : "inf");
    return;
  }
  char wide[400];
  int n = formatC(wide, sizeof wide, "%.*f", precision().decimals, v);
  if (n > 0 && std::size_t(n) < sizeof wide) {
    stripTrailingZeros(wide);
    if (std::strlen(wide) < kOutputNumberSize) {
      std::memcpy(buffer, wide, std::strlen(wide) + 1);
      return;
    }
  }
  // At most 19 characters: sign, 12 digits, point, exponent.
  formatC(buffer, kOutputNumberSize, "%.12g", v);
}

}  // namespace

const OutputPrecision& outputPrecision() { return precision(); }

void setOutputDecimals(std::uint16_t n) {
  int d = n < kMinDecimals ? kMinDecimals : (n > kMaxDecimals ? kMaxDecimals : int(n));
  OutputPrecision& p = precision();
  p.decimals = d;
  std::int32_t s = 1;
  for (int i = 0; i < d; ++i) s *= 10;
  p.scaleInt = s;
  p.scale = double(s);
}

char* formatOutputNumber(char* buffer, double value) {
  if (!buffer) return buffer;
  const OutputPrecision& p = precision();
  // Halves round towards plus infinity. Near the top of the double range the scaled value
  // overflows; such values need no rounding at all.
  double scaled = value * p.scale;
  double v = std::isfinite(scaled) ? std::floor(scaled + 0.5) / p.scale : value;
  if (!(std::fabs(v) < kIntegerPartLimit)) {
    formatOutOfRange(buffer, v);
    return buffer;
  }
  long ip = static_cast<long>(static_cast<std::int32_t>(v));
  long fp = static_cast<long>(std::floor(p.scale * std::fabs(v - double(ip)) + 0.5));
  if (fp >= long(p.scaleInt)) {
    ip += v >= 0 ? 1 : -1;
    fp = 0;
  }
  // Digits by hand: this runs for every coordinate of every move, and printf costs several times more.
  // At most a sign, 10 integer digits, the point and 8 decimals: 20 characters.
  char* out = buffer;
  // The integer part alone cannot carry the sign of -0.25.
  if (ip < 0 || (ip == 0 && v < 0)) *out++ = '-';
  out = writeDigits(out, static_cast<unsigned long>(ip < 0 ? -ip : ip));
  char* point = out;
  *out++ = '.';
  for (int i = p.decimals - 1; i >= 0; --i, fp /= 10) out[i] = static_cast<char>('0' + fp % 10);
  out += p.decimals;
  // Trailing zeros and then a bare point go.
  while (out[-1] == '0') --out;
  if (out - 1 == point) --out;
  *out = '\0';
  if (std::strcmp(buffer, "-0") == 0) std::memcpy(buffer, "0", 2);
  return buffer;
}

std::int16_t replaceChar(char* destination, const char* source, char from, char to) {
  if (!destination) return 0;
  long count = 0;
  if (destination == source) {
    if (from == to) return 0;
    for (char* c = destination; *c; ++c)
      if (*c == from) {
        *c = to;
        ++count;
      }
  } else {
    if (!source) {
      destination[0] = '\0';
      return 0;
    }
    std::size_t i = 0;
    for (; source[i]; ++i) {
      if (source[i] == from) {
        destination[i] = to;
        ++count;
      } else {
        destination[i] = source[i];
      }
    }
    destination[i] = '\0';
  }
  // The count is a 16-bit word: very long texts report the largest count it holds.
  return static_cast<std::int16_t>(count > 32767 ? 32767 : count);
}

}  // namespace kx
