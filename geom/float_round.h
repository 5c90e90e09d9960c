// Doubles rounded to float where the rounded value is read back as a double: the nearest float, and
// float bounds rounded outward.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace kx {

// The float nearest to v. GCC 12.2's vectorizer drops the rounding of two lanes rounded to float and
// widened back in one block (it folds the pair of vector conversions away); an empty asm hides the
// float from it and costs no instruction. Use it wherever a rounded value is widened again in the same
// function; a float that is only stored needs no guard.
inline float nearestFloat(double v) {
  float f = static_cast<float>(v);
#if defined(__SSE2__)
  __asm__("" : "+x"(f));
#else
  volatile float kept = f;
  f = kept;
#endif
  return f;
}

// The neighbouring float towards minus (plus) infinity, as nextafter gives it for a finite or infinite
// f, by one step of the bit pattern: the library call costs more than the whole bound.
inline float floatBelow(float f) {
  if (f == 0.0f) return -std::numeric_limits<float>::denorm_min();
  const auto bits = std::bit_cast<std::uint32_t>(f);
  return std::bit_cast<float>(f > 0.0f ? bits - 1u : bits + 1u);
}
inline float floatAbove(float f) {
  if (f == 0.0f) return std::numeric_limits<float>::denorm_min();
  const auto bits = std::bit_cast<std::uint32_t>(f);
  return std::bit_cast<float>(f > 0.0f ? bits + 1u : bits - 1u);
}

// The largest float not above v (the smallest not below it): bounds that never fall inside the double
// value they round.
inline float floatDown(double v) {
  float f = nearestFloat(v);
  if (static_cast<double>(f) > v) f = floatBelow(f);
  return f;
}
inline float floatUp(double v) {
  float f = nearestFloat(v);
  if (static_cast<double>(f) < v) f = floatAbove(f);
  return f;
}

}  // namespace kx
