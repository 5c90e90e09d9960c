// Name/value lists of a run: job variables and the keyword file's entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kx {

// Source flags of a variable.
constexpr std::uint16_t kVarFromOpen = 2;        // set by the open ("tempMem")
constexpr std::uint16_t kVarFromModuleDef = 13;  // the module's ".def" file
constexpr std::uint16_t kVarFromCallFile = 21;   // the -s file
constexpr std::uint16_t kVarDerived = 31;        // derived by the framework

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

// A zero-filled block of n bytes, or null.
void* allocZeroed(std::size_t n);
// Allocates when block is null, else resizes it keeping its contents; null on failure.
void* reallocOrAlloc(void* block, std::size_t n);
// A copy in a block of its length plus two bytes; null for a null text or on failure.
char* stringDuplicate(const char* text);

// Job variables hold each name once: a new name goes to the front, an existing one is
// replaced in place. A null or empty name or value changes nothing.
VariableList variableListSet(VariableList list, const char* name, const char* value, std::uint16_t flags);
// As variableListSet, taking the pair's texts: a new node takes both (the pair's fields become
// null); an existing name takes only the value and leaves the name with the pair.
VariableList variableListTake(VariableList list, NameValuePair* pair, std::uint16_t flags);
// New malloc'ed copy of the value, or null.
char* variableListGet(VariableList list, const char* name, std::uint16_t* flags);
int variableListHas(VariableList list, const char* name);
// Copies at most n characters and a terminator into buffer (n + 1 bytes); 0 when absent.
int variableListGetInto(VariableList list, const char* name, char* buffer, std::size_t n);
// The node's value without copying, or null.
const char* variableListFind(VariableList list, const char* name);
void variableListFree(VariableList list);
struct VariableListDeleter {
  void operator()(JobVariable* list) const { variableListFree(list); }
};
// Owns a whole list through its first node.
using VariableListPtr = std::unique_ptr<JobVariable, VariableListDeleter>;
// The keyword list: appends in file order, a key may occur several times; a null value is kept
// as an empty text. Nothing for a null or empty key or when memory runs out.
VariableList keywordListAppend(VariableList list, const char* key, const char* value, std::uint16_t flags);

}  // namespace kx
