/*
 * Parses numbers in the C locale whatever the process locale is, so "1.5" reads as 1.5 everywhere.
 * A null text returns 0 and sets *end to null.
 */
#include "cycle/number_parse.h"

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
  double v = strtod_l(text, &e, cLocale());
  if (end) *end = e;
  return v;
}

long parseLongC(const char* text, const char** end) {
  if (!text) {
    if (end) *end = text;
    return 0;
  }
  char* e = nullptr;
  long v = strtol_l(text, &e, 10, cLocale());
  if (end) *end = e;
  return v;
}

}  // namespace kx
