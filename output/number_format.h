// Numbers that leave the cycle as text: a fixed number of decimals, trailing zeros removed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx {

// Process-wide output precision. Written on the host's thread (output set-up, NC output reset)
// before any record is formatted; parallel code only reads it.
struct OutputPrecision {
  int decimals = 6;          // 1..8
  double scale = 1000000.0;  // 10^decimals
  std::int32_t scaleInt = 1000000;
};

const OutputPrecision& outputPrecision();

// Room formatOutputNumber needs: 20 characters and the terminator.
constexpr std::size_t kOutputNumberSize = 21;

// 0 gives 1 decimal, 9 or more give 8.
void setOutputDecimals(std::uint16_t n);
// Writes the text of value into buffer (kOutputNumberSize bytes); returns buffer.
char* formatOutputNumber(char* buffer, double value);
// Copies source into destination with every `from` written as `to` (in place when both are the
// same buffer); returns the number of characters replaced.
std::int16_t replaceChar(char* destination, const char* source, char from, char to);

}  // namespace kx
