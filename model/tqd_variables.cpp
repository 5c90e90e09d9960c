#include "model/tqd_variables.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace kx {
namespace {

constexpr const char* kObjectCounter = "objectCounter";
constexpr const char* kMethodCounter = "methodCounter";

TqdVariable* findVariable(TqdVarTable& table, const char* name) {
  for (TqdVariable& v : table.variables)
    if (v.name == name) return &v;
  return nullptr;
}

// The leading decimal number of a text ("%d" style), saturated to 32 bits; 0 when there is none.
std::int32_t counterValue(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = std::min<long long>(v * 10 + (*p - '0'), INT_MAX + 1LL);
  if (negative) v = -v;
  return static_cast<std::int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

void syncCounter(TqdVarTable& table, const TqdVariable& v) {
  if (v.name == kObjectCounter) table.objectCounter = counterValue(v.value);
  if (v.name == kMethodCounter) table.methodCounter = counterValue(v.value);
}

// tqdVarSet without the argument checks; throws std::bad_alloc.
int setVariable(TqdVarTable& table, const char* name, const char* value) {
  int changed = 0;
  TqdVariable* v = findVariable(table, name);
  if (v) {
    // Remember the outer value once per change, so that closing the scope restores it.
    if (v->level < table.level && table.level > 1 && !table.frames.empty()) table.frames.back().push_back(*v);
    v->value = value;
    changed = 1;
  } else {
    table.variables.push_back(TqdVariable{name, value, table.level});
    v = &table.variables.back();
  }
  syncCounter(table, *v);
  return changed;
}

void resetTable(TqdVarTable& table) {
  table.variables.clear();
  table.frames.clear();
  table.level = 1;
  table.objectCounter = 1;
  table.methodCounter = 1;
}

int autoLabel(int kind, std::int32_t& counter, TqdStatement* statement) {
  if (!statement || statement->kind != kind) return 0;
  int labelled = 0;
  if (statement->label.empty()) {
    statement->label = std::to_string(counter);
    labelled = 1;
  }
  if (counter < INT_MAX) ++counter;
  return labelled;
}

}  // namespace

TqdVarTable* tqdVarTableCreate() {
  try {
    return new TqdVarTable;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void tqdVarTableClear(TqdVarTable* table) {
  if (table) resetTable(*table);
}

void tqdVarTableFree(TqdVarTable* table) { delete table; }

int tqdVarSet(TqdVarTable* table, const char* name, const char* value) {
  if (!table || !name || !*name || !value || !*value) return 0;
  try {
    return setVariable(*table, name, value);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

std::optional<std::string> tqdVarGet(const TqdVarTable* table, const char* name) {
  if (!table || !name) return std::nullopt;
  for (const TqdVariable& v : table->variables)
    if (v.name == name) return v.value;
  return std::nullopt;
}

int tqdVarPushScope(TqdVarTable* table) {
  if (!table) return 0;
  try {
    // The enclosing scope's counters are kept as variables, which the new scope then saves.
    setVariable(*table, kObjectCounter, std::to_string(table->objectCounter).c_str());
    setVariable(*table, kMethodCounter, std::to_string(table->methodCounter).c_str());
    table->frames.emplace_back();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  ++table->level;
  try {
    setVariable(*table, kObjectCounter, "1");
    setVariable(*table, kMethodCounter, "1");
  } catch (const std::bad_alloc&) {
    tqdVarPopScope(table);
    return 0;
  }
  return 1;
}

int tqdVarPopScope(TqdVarTable* table) {
  if (!table || table->level <= 1 || table->frames.empty()) return 0;
  const std::int32_t popped = table->level;
  const std::int32_t lowered = --table->level;
  std::vector<TqdVariable> saved = std::move(table->frames.back());
  table->frames.pop_back();
  // Newest first, so a variable changed several times ends with its value from before the scope.
  // A restored variable keeps the level it was created at: taking the lowered level instead would
  // let the next pop delete a variable of an outer scope.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    if (TqdVariable* v = findVariable(*table, it->name.c_str())) {
      v->value = std::move(it->value);
    } else {
      it->level = lowered;
      try {
        table->variables.push_back(std::move(*it));
      } catch (const std::bad_alloc&) {
        // Without memory the value is lost; the scope still closes.
      }
    }
  }
  std::erase_if(table->variables, [popped](const TqdVariable& v) { return v.level >= popped; });
  if (const TqdVariable* v = findVariable(*table, kObjectCounter)) syncCounter(*table, *v);
  if (const TqdVariable* v = findVariable(*table, kMethodCounter)) syncCounter(*table, *v);
  return 1;
}

int tqdAutoLabelObject(TqdVarTable* table, TqdStatement* statement) {
  return table ? autoLabel('o', table->objectCounter, statement) : 0;
}

int tqdAutoLabelMethod(TqdVarTable* table, TqdStatement* statement) {
  return table ? autoLabel('m', table->methodCounter, statement) : 0;
}

}  // namespace kx
