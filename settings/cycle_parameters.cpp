#include "settings/cycle_parameters.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "geom/messages.h"
#include "platform/c_locale.h"

namespace kx {

namespace {

// Written on the host's thread only: by the parameter step (params) and the run set-up (params,
// unitFactor), before the computation's parallel loops start.
struct ParameterState {
  CycleParameters params = cycleParameterDefaults();
  double unitFactor = 1.0;
};

ParameterState& state() {
  static ParameterState s;
  return s;
}

// Truncated toward zero and reduced to 32 bits; 0 for a value that is not finite. Keeps the
// conversion defined for any number a file may hold.
std::uint32_t truncatedLowBits(double v) {
  if (!std::isfinite(v)) return 0;
  double wrapped = std::fmod(std::trunc(v), 4294967296.0);  // exact, |wrapped| < 2^32
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(wrapped));
}

template <typename T>
void storeValue(CycleParameters& params, const KeywordEntry& row, const T& value) {
  if (row.size != sizeof(T)) return;  // a row that disagrees with its field writes nothing
  std::memcpy(reinterpret_cast<unsigned char*>(&params) + row.offset, &value, sizeof(T));
}

// The one place that reports a text cut to its field.
void reportTextCut(const KeywordEntry& row, std::size_t kept) {
  char format[128];
  std::snprintf(format, sizeof format, "* %s: value cut to %%d characters", row.keyword);
  messageFormatInt(3, format, static_cast<int>(kept));
}

void storeText(CycleParameters& params, const KeywordEntry& row, const std::string& text) {
  if (row.size == 0) return;
  char* field = reinterpret_cast<char*>(&params) + row.offset;
  std::size_t n = text.size();
  if (n > row.size - 1) {
    n = row.size - 1;
    reportTextCut(row, n);
  }
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, row.size - n);
}

void storeConverted(CycleParameters& params, const KeywordEntry& row, const double numbers[3],
                    const std::string& text) {
  switch (row.storage) {
    case KeywordStorage::kShort:
      storeValue(params, row, static_cast<std::int16_t>(static_cast<std::uint16_t>(truncatedLowBits(numbers[0]))));
      break;
    case KeywordStorage::kInt:
      storeValue(params, row, static_cast<std::int32_t>(truncatedLowBits(numbers[0])));
      break;
    case KeywordStorage::kDouble:
      storeValue(params, row, numbers[0]);
      break;
    case KeywordStorage::kVector: {
      double v[3] = {numbers[0], numbers[1], numbers[2]};
      storeValue(params, row, v);
      break;
    }
    case KeywordStorage::kText:
      storeText(params, row, text);
      break;
  }
}

CycleParameters buildDefaults() {
  CycleParameters p{};
  std::string text;
  for (const KeywordEntry* row = keywordTable; row->keyword; ++row) {
    double numbers[3] = {0.0, 0.0, 0.0};
    convertKeywordValue(row->conversion, row->defaultText, numbers, text);
    storeConverted(p, *row, numbers, text);
  }
  return p;
}

}  // namespace

const CycleParameters& cycleParameterDefaults() {
  static const CycleParameters defaults = buildDefaults();
  return defaults;
}

const CycleParameters& cycleParameters() { return state().params; }

// The two writers of the state, declared for the run set-up in cycle/cycle_parameters_setup.h: the layers
// that include this header see no way to change it.
CycleParameters& cycleParametersForSetup() { return state().params; }

void setUnitFactor(double factor) { state().unitFactor = factor; }

double parseFiniteNumber(const char* text, const char** end) {
  const char* stop = text;
  double v = text ? parseDoubleC(text, &stop) : 0.0;
  if (end) *end = stop;
  return std::isfinite(v) ? v : 0.0;
}

int convertKeywordValue(KeywordConversion conversion, const char* value, double numbers[3], std::string& text) {
  const char* v = value ? value : "";
  text.assign(v);
  switch (conversion) {
    case KeywordConversion::kNumber:
      numbers[0] = parseFiniteNumber(v, nullptr);
      break;
    case KeywordConversion::kTriple: {
      // Like "%lf %lf %lf": stops at the first text that is no number.
      const char* p = v;
      for (int i = 0; i < 3; ++i) {
        const char* end = p;
        double x = parseFiniteNumber(p, &end);
        if (end == p) break;
        numbers[i] = x;
        p = end;
      }
      break;
    }
    case KeywordConversion::kText: {
      std::size_t first = text.find_first_not_of(' ');  // blanks only, not tabs
      text.erase(0, first == std::string::npos ? text.size() : first);
      break;
    }
    case KeywordConversion::kNone:
      break;
  }
  return 0;
}

int readKeywordListInto(CycleParameters& params, const JobVariable* list) {
  double numbers[3] = {0.0, 0.0, 0.0};  // shared by the whole list
  std::string text;
  for (const JobVariable* node = list; node; node = node->next) {
    if (!node->name || !*node->name) continue;
    int i = findKeyword(node->name);
    if (i < 0) continue;
    const KeywordEntry& row = keywordTable[i];
    convertKeywordValue(row.conversion, node->value, numbers, text);
    storeConverted(params, row, numbers, text);
  }
  return 1;
}

void scaleLengthParametersOf(CycleParameters& params, double factor) {
  auto* base = reinterpret_cast<unsigned char*>(&params);
  for (int i = 0; keywordTable[i].keyword; ++i) {
    const KeywordEntry& row = keywordTable[i];
    if (!row.length) continue;
    bool seen = false;  // a field that several keywords share is scaled once
    for (int j = 0; j < i && !seen; ++j) seen = keywordTable[j].length && keywordTable[j].offset == row.offset;
    if (seen) continue;
    std::size_t count = row.storage == KeywordStorage::kVector ? 3 : row.storage == KeywordStorage::kDouble ? 1 : 0;
    if (count == 0 || row.size != count * sizeof(double)) continue;
    for (std::size_t k = 0; k < count; ++k) {
      double v;
      std::memcpy(&v, base + row.offset + k * sizeof v, sizeof v);
      v *= factor;
      std::memcpy(base + row.offset + k * sizeof v, &v, sizeof v);
    }
  }
}

double unitFactorFor(const CycleParameters& params) {
  return (params.inchMode != 0 || params.frradius < 1.0) ? kSmallUnitFactor : 1.0;
}

double unitFactor() { return state().unitFactor; }

}  // namespace kx
