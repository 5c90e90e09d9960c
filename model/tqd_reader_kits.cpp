/*
 * Holds three independent toolkits. Axis names are fixed character arrays, cut at 23 characters.
 * Face lists are two levels of vectors grown in blocks of 16; their highest indices are tracked
 * apart from the sizes, because a size is only a capacity. The radix code keeps one shared state.
 * tqdRadixSetAlphabet resets the base to the alphabet's length, so tqdRadixSetScale must come
 * after it for its base to hold; both decoders read that state.
 */
#include "model/tqd_reader_kits.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

namespace kx {
namespace {

// `to` needs kTqdAxisNameLength + 1 bytes; string_view::copy does not add the terminator.
void copyName(char* to, std::string_view from) {
  const std::size_t n = std::min<std::size_t>(from.size(), kTqdAxisNameLength);
  from.copy(to, n);
  to[n] = '\0';
}

// Entries and points are kept in blocks of 16.
constexpr long long kFaceBlock = 16;

std::size_t roundedCapacity(long long n) {
  // Example: n = 17 gives 32, n = 16 gives 16, n = 0 gives 0.
  return n < 1 ? 0 : static_cast<std::size_t>((n + kFaceBlock - 1) / kFaceBlock * kFaceBlock);
}

// Room for index i; false when memory runs out (the vector is then unchanged).
template <class T>
bool growToHold(std::vector<T>& v, int i) {
  // Example: i = 20 needs 21 elements, rounded up to 32.
  const std::size_t need = roundedCapacity(static_cast<long long>(i) + 1);
  if (v.size() >= need) return true;
  try {
    v.resize(need);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// Process-wide radix code; written by the polyhedron readers before they decode, read on the same thread.
struct RadixState {
  std::array<int, 128> digit{};  // digit value of each 7-bit character
  int alphabetLength = 0;
  int base = 0;
  double baseValue = 0.0;
  double scale = 1.0;
};

RadixState& radixState() {
  static RadixState s;
  return s;
}

// Only 7-bit characters can be digits; every other byte counts 0.
int digitOf(const RadixState& s, char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 128 up, and negative chars, are refused by the size check.
  return u < s.digit.size() ? s.digit[u] : 0;
}

// Below this magnitude a scale is taken for a missing one and the old scale stays.
constexpr double kMinRadixScale = 1e-10;

}  // namespace

void tqdAxisNamesInit(TqdAxisNames* names, const char* x, const char* y, const char* z) {
  if (!names) return;
  std::memset(names->names, 0, sizeof names->names);
  const char* axes[3] = {x, y, z};
  for (int axis = 0; axis < 3; ++axis)
    if (axes[axis] && *axes[axis])
      for (int g = 0; g < 3; ++g) copyName(names->names[1 + 3 * g + axis], axes[axis]);
}

int tqdAxisNamesFromArgs(TqdAxisNames* names, const TqdStatement* statement) {
  if (!names || !statement) return 0;
  int mask = 0;
  for (const TqdArg& arg : statement->arguments) {
    if (arg.name.size() != 1 || arg.value.empty()) continue;
    const char letter = arg.name[0];
    if (letter == 'o') {
      copyName(names->names[0], arg.value);
      continue;
    }
    if (letter < 'x' || letter > 'z') continue;
    const int axis = letter - 'x';
    mask |= 1 << axis;
    std::string_view rest = arg.value;
    // Example: x = "a//c" sets names[1] to "a", keeps names[4] and sets names[7] to "c".
    for (int g = 0; g < 3; ++g) {
      const std::size_t slash = rest.find('/');
      std::string_view part = rest.substr(0, slash);
      if (!part.empty()) copyName(names->names[1 + 3 * g + axis], part);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  return mask;
}

TqdFaceList* tqdFaceListReserve(TqdFaceList* list, int n) {
  if (!list) {
    try {
      auto* created = new TqdFaceList;
      // Room up to index n - 1 means n entries: n = 1 gives 16.
      if (n >= 1 && !growToHold(created->entries, n - 1)) {
        delete created;
        return nullptr;
      }
      return created;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  // A failed growth is ignored, and the list is returned as it was.
  if (n >= 1) growToHold(list->entries, n - 1);
  return list;
}

int tqdFaceListSetPoint(TqdFaceList* list, int i, int j, double x, double y, double z) {
  if (!list || i < 0 || j < 0) return 0;
  if (!growToHold(list->entries, i)) return 0;
  TqdFaceEntry& entry = list->entries[static_cast<std::size_t>(i)];
  if (!growToHold(entry.points, j)) return 0;
  entry.points[static_cast<std::size_t>(j)] = TqdFacePoint{x, y, z};
  // The highest indices rise only after both the entry and its points have grown.
  list->highestEntry = std::max(list->highestEntry, i);
  entry.highestPoint = std::max(entry.highestPoint, j);
  return 1;
}

int tqdFaceListGetPoint(const TqdFaceList* list, int i, int j, double* x, double* y, double* z) {
  // The size check is needed too, because highestEntry is 0 even when no entries exist.
  if (!list || i < 0 || i > list->highestEntry || static_cast<std::size_t>(i) >= list->entries.size()) return 0;
  const TqdFaceEntry& entry = list->entries[static_cast<std::size_t>(i)];
  // highestPoint is also 0 when the entry is empty, hence the test for empty points.
  if (entry.points.empty() || j < 0 || j > entry.highestPoint) return 0;
  const TqdFacePoint& p = entry.points[static_cast<std::size_t>(j)];
  if (x) *x = p.x;
  if (y) *y = p.y;
  if (z) *z = p.z;
  return 1;
}

void tqdFaceListFree(TqdFaceList* list) { delete list; }

void tqdRadixSetAlphabet(const char* alphabet) {
  RadixState& s = radixState();
  s.digit.fill(0);
  const std::size_t n = alphabet ? std::strlen(alphabet) : 0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto c = static_cast<unsigned char>(alphabet[k]);
    // A repeated character keeps its last position, because later positions overwrite earlier
    // ones.
    if (c < s.digit.size()) s.digit[c] = static_cast<int>(std::min<std::size_t>(k, INT_MAX));
  }
  s.alphabetLength = static_cast<int>(std::min<std::size_t>(n, INT_MAX));
  s.base = s.alphabetLength;
  s.baseValue = s.base;
}

void tqdRadixSetScale(double scale, int base) {
  RadixState& s = radixState();
  // Starts at 1.0. A scale too small to divide by is treated as not given.
  if (std::isfinite(scale) && std::fabs(scale) > kMinRadixScale) s.scale = scale;
  if (base >= 1 && base <= s.alphabetLength) {
    s.base = base;
    s.baseValue = base;
  }
}

double tqdRadixDecodeReal(const char* code) {
  if (!code || code[0] == '*' || code[0] == '\0') return 0.0;
  const RadixState& s = radixState();
  double value = 0.0;
  // Example: alphabet "0123456789" (base 10), scale 100, code "+123": 1, 12, 123, then 123 / 100
  // gives 1.23. Any first character other than '-' means positive.
  for (const char* p = code + 1; *p; ++p) value = value * s.baseValue + digitOf(s, *p);
  value /= s.scale;
  return code[0] == '-' ? -value : value;
}

std::uint32_t tqdRadixDecodeInt(const char* code) {
  if (!code) return 0;
  const RadixState& s = radixState();
  std::uint32_t value = 0;
  for (const char* p = code; *p; ++p)
    value = value * static_cast<std::uint32_t>(s.base) + static_cast<std::uint32_t>(digitOf(s, *p));
  return value;
}

}  // namespace kx
