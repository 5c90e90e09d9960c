// Text functions of the C locale, whatever locale the host process has set: files always use '.'
// as the decimal point, output numbers are written with one, and keywords compare in plain ASCII.
#pragma once

#include <cstddef>

namespace kx {

// strtod in the C locale; `end` (may be null) receives the first character not used.
double parseDoubleC(const char* text, const char** end);
// strtol in the C locale, base 10.
long parseLongC(const char* text, const char** end);
// snprintf in the C locale: numbers print with a point whatever the host's locale.
int formatC(char* out, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// True when a and b are equal but for the case of ASCII letters; a null text equals nothing.
bool equalIgnoringCaseC(const char* a, const char* b);

}  // namespace kx
