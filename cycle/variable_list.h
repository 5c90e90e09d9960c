// Name/value lists of a run: job variables and the keyword file's entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx {

// Source flags of a variable.
constexpr std::uint16_t kVarFromOpen = 2;       // set by the open ("tempMem")
constexpr std::uint16_t kVarFromModuleDef = 13; // the module's ".def" file
constexpr std::uint16_t kVarFromCallFile = 21;  // the -s file
constexpr std::uint16_t kVarDerived = 31;       // derived by the framework

// Texts are malloc'ed: definition readers hand their buffers over without copying.
struct JobVariable {
  char* name;
  char* value;
  std::uint16_t flags;
  JobVariable* next;
};

// First node, or null for the empty list. Operations return the new first node.
using VariableList = JobVariable*;

// A two-text record whose texts a list may take over.
struct NameValuePair {
  char* name;
  char* value;
};

void* allocZeroed(std::size_t n);
void* reallocOrAlloc(void* block, std::size_t n);
char* stringDuplicate(const char* text);

VariableList variableListSet(VariableList list, const char* name, const char* value, std::uint16_t flags);
VariableList variableListTake(VariableList list, NameValuePair* pair, std::uint16_t flags);
// New malloc'ed copy of the value, or null.
char* variableListGet(VariableList list, const char* name, std::uint16_t* flags);
int variableListHas(VariableList list, const char* name);
int variableListGetInto(VariableList list, const char* name, char* buffer, std::size_t n);
// The node's value without copying, or null.
const char* variableListFind(VariableList list, const char* name);
void variableListFree(VariableList list);
// Appends in order, duplicates allowed (the keyword list).
VariableList variableListAppend(VariableList list, const char* name, const char* value, std::uint16_t flags);

}  // namespace kx
