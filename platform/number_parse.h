// Decimal number parsing that ignores the process locale: files always use '.'. Below the
// geometry layer so that every file reader can use it.
#pragma once

namespace kx {

// strtod in the C locale; `end` (may be null) receives the first character not used.
double parseDoubleC(const char* text, const char** end);
// strtol in the C locale, base 10.
long parseLongC(const char* text, const char** end);

}  // namespace kx
