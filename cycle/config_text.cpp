/*
 * Text helpers for the configuration readers: a scanner that picks up to three numbers out of free
 * text, and an escaper that writes a bounded, terminated copy with backslashes doubled and
 * non-plain bytes spelled as three decimal digits.
 */
#include "cycle/config_text.h"

#include <cstdio>
#include <cstring>

#include "platform/c_locale.h"

namespace kx {

namespace {

constexpr std::size_t kMaxNumberText = 63;

// strchr also matches the terminator, so the explicit check against '\0' keeps the end of the text
// from counting as a number character.
bool startsNumber(char c) { return std::strchr("+-.0123456789", c) != nullptr && c != '\0'; }
bool inNumber(char c) { return std::strchr("+-.0123456789eE", c) != nullptr && c != '\0'; }

bool isPlain(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("@$%&#~|-+*/=<>!?^,;.:_'\" {}", c) != nullptr;
}

}  // namespace

int parseNumberTriple(const char* text, double* x, double* y, double* z) {
  if (!text) return 0;
  double* out[3] = {x, y, z};
  const char* p = text;
  // Each pass skips to the next character that can start a number and copies the run of number
  // characters, at most kMaxNumberText of them, into a terminated buffer parsed in the C locale.
  for (int i = 0; i < 3; ++i) {
    while (*p && !startsNumber(*p)) ++p;
    // Stops early with the count read so far, for example 2 for "1,0"; earlier outputs keep the
    // values already stored.
    if (!*p) return i;
    char buf[kMaxNumberText + 1];
    std::size_t n = 0;
    while (n < kMaxNumberText && inNumber(p[n])) {
      buf[n] = p[n];
      ++n;
    }
    buf[n] = '\0';
    p += n;
    double v = parseDoubleC(buf, nullptr);
    if (out[i]) *out[i] = v;
  }
  return 3;
}

std::size_t escapeText(char* out, std::size_t outSize, const char* text) {
  // With no buffer or a zero size nothing is written, not even a terminator.
  if (!out || outSize == 0) return 0;
  std::size_t n = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    char piece[5];
    std::size_t len;
    if (c == '\\') {
      piece[0] = piece[1] = '\\';
      len = 2;
    } else if (isPlain(c)) {
      piece[0] = static_cast<char>(c);
      len = 1;
    } else {
      // A byte of value 7 becomes the four characters \007; the buffer of five also holds the
      // terminator that snprintf writes.
      std::snprintf(piece, sizeof piece, "\\%03u", unsigned(c));
      len = 4;
    }
    // The whole piece must fit in front of the terminator, so an escape is never split; the loop
    // stops at the first piece that does not fit.
    if (n + len > outSize - 1) break;
    std::memcpy(out + n, piece, len);
    n += len;
  }
  out[n] = '\0';
  return n;
}

}  // namespace kx
