#include "platform/c_locale.h"

#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <charconv>
#include <system_error>

namespace kx {

// Created by the first caller on whatever thread (a thread-safe static initialisation), then only
// read: safe in parallel loops. Never freed; the process keeps it to its end.
static locale_t cLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

double parseDoubleC(const char* text, const char** end) {
  if (!text) {
    if (end) *end = text;
    return 0.0;
  }
  // Plain decimals (the bulk of every file) take the correctly rounded from_chars, which gives
  // strtod's value; spaces, '+', hex, inf/nan and out-of-range text keep strtod's own rules.
  const char* p = text + (*text == '-');
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (!hex && ((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9'))) {
    const char* last = p;  // bounded by the number's own characters: the text may run on for long
    while ((*last >= '0' && *last <= '9') || *last == '.' || *last == 'e' || *last == 'E' || *last == '+' ||
           *last == '-')
      ++last;
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(text, last, v);
    if (r.ec == std::errc()) {
      if (end) *end = r.ptr;
      return v;
    }
  }
  char* e = nullptr;
  // Without a C locale object (out of memory) the process locale is the only one left.
  locale_t loc = cLocale();
  double v = loc ? strtod_l(text, &e, loc) : strtod(text, &e);
  if (end) *end = e;
  return v;
}

long parseLongC(const char* text, const char** end) {
  if (!text) {
    if (end) *end = text;
    return 0;
  }
  char* e = nullptr;
  locale_t loc = cLocale();
  long v = loc ? strtol_l(text, &e, 10, loc) : strtol(text, &e, 10);
  if (end) *end = e;
  return v;
}

int formatC(char* out, std::size_t size, const char* format, ...) {
  // uselocale switches only the calling thread, so other threads keep their locale.
  locale_t loc = cLocale();
  locale_t previous = loc ? uselocale(loc) : static_cast<locale_t>(0);
  va_list args;
  va_start(args, format);
  int n = vsnprintf(out, size, format, args);
  va_end(args);
  if (loc) uselocale(previous);
  return n;
}

bool equalIgnoringCaseC(const char* a, const char* b) {
  if (!a || !b) return false;
  locale_t loc = cLocale();
  return (loc ? strcasecmp_l(a, b, loc) : strcasecmp(a, b)) == 0;
}

}  // namespace kx
