// Small text helpers of the configuration readers.
#pragma once

#include <cstddef>

namespace kx {

// Reads up to three numbers from a text such as "1,0,0", "1 0 0" or "x1y0z0" (anything that is
// not part of a number separates them). Returns how many were found and stored, in order.
int parseNumberTriple(const char* text, double* x, double* y, double* z);

// Escaped form of a text: a backslash is doubled, a byte outside the plain set becomes a
// backslash and three decimal digits. Writes at most outSize - 1 characters and a terminator,
// never part of an escape; 4 * length + 1 bytes always suffice. Returns the length written.
std::size_t escapeText(char* out, std::size_t outSize, const char* text);

}  // namespace kx
