// Scoped variables of the exchange-format readers, with the automatic numbering of objects and methods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/tqd_tokenizer.h"

namespace kx {

struct TqdVariable {
  std::string name;
  std::string value;
  std::int32_t level = 1;  // the scope that created it
};

// A new table holds the two counter variables, as tqdVarTableCreate gives it.
struct TqdVarTable {
  std::vector<TqdVariable> variables{{"objectCounter", "1", 1}, {"methodCounter", "1", 1}};  // oldest first
  std::int32_t level = 1;                                                                    // 1 at the outermost scope
  // One frame per open scope above level 1: the values its variables had before the scope changed them, oldest first.
  std::vector<std::vector<TqdVariable>> frames;
  std::int32_t objectCounter = 1;  // label of the next unlabelled object statement
  std::int32_t methodCounter = 1;
};

// Level 1, both counters 1 and the variables "objectCounter" and "methodCounter" set to "1"; null on failure.
TqdVarTable* tqdVarTableCreate();
// Frees all frames and variables, back to level 1 with both counters 1 (the counter variables are
// not created again). Null is accepted.
void tqdVarTableClear(TqdVarTable* table);
// Null is accepted.
void tqdVarTableFree(TqdVarTable* table);

// Sets a variable in the current scope: 1 when an existing variable was changed, 0 when one was
// created, and 0 without a change for a null table, an empty or null name or value, or lack of memory.
// Setting "objectCounter" or "methodCounter" also sets that counter to the number in the value.
int tqdVarSet(TqdVarTable* table, const char* name, const char* value);
// A copy of the value; nothing when absent.
std::optional<std::string> tqdVarGet(const TqdVarTable* table, const char* name);

// Opens a scope in which objects and methods are numbered from 1 again: 1, or 0 for a null table or lack of memory.
int tqdVarPushScope(TqdVarTable* table);
// Closes the innermost scope: the variables it changed get their values back, those it created are
// gone, and the counters continue where the enclosing scope left them. 1, or 0 at the outermost scope
// or for a null table.
int tqdVarPopScope(TqdVarTable* table);

// An unlabelled 'o' statement gets the object counter as its label (1); every 'o' statement raises
// the counter. Other statements, labelled ones or a null table or statement: 0.
int tqdAutoLabelObject(TqdVarTable* table, TqdStatement* statement);
// The same for 'm' statements with the method counter.
int tqdAutoLabelMethod(TqdVarTable* table, TqdStatement* statement);

}  // namespace kx
