#include "platform/number_parse.h"

#include <locale.h>
#include <stdlib.h>

namespace kx {

static locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

double parseDoubleC(const char* text, const char** end) {
  if (!text) {
    if (end) *end = text;
    return 0.0;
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

}  // namespace kx
