/*
 * Keeps job variables and keyword entries as singly linked lists of malloc'ed nodes, and each list
 * owns its nodes' name and value texts. Every operation takes the current first node and returns
 * the first node afterwards, which may be a new one, so callers must store the result. On rejected
 * input or a failed allocation the list comes back unchanged. Lookup is a linear scan for the
 * first node with an equal name. Variables stay unique because an existing name is replaced in
 * place, while keywords are appended at the tail and may repeat.
 */
#include "settings/variable_list.h"

#include <cstdlib>
#include <cstring>

namespace kx {

// Asks for at least one byte, so a zero size still gets a real block instead of calloc's
// implementation-defined answer for zero.
void* allocZeroed(std::size_t n) { return std::calloc(1, n ? n : 1); }

void* reallocOrAlloc(void* block, std::size_t n) {
  // A null block goes to malloc. Both paths raise a zero size to one byte, as allocZeroed does.
  if (!block) return std::malloc(n ? n : 1);
  return std::realloc(block, n ? n : 1);
}

char* stringDuplicate(const char* text) {
  if (!text) return nullptr;
  std::size_t n = std::strlen(text);
  // Allocates two bytes past the length, one for the copied terminator and one for a second zero
  // at n + 1. For example, "ab" gets four bytes ending in two zeros.
  char* s = static_cast<char*>(std::malloc(n + 2));
  if (!s) return nullptr;
  std::memcpy(s, text, n + 1);
  s[n + 1] = '\0';
  return s;
}

namespace {

// Returns the first node whose name equals name and skips nodes with a null name. The cost grows
// with the list length.
JobVariable* findNode(VariableList list, const char* name) {
  for (JobVariable* v = list; v; v = v->next)
    if (v->name && std::strcmp(v->name, name) == 0) return v;
  return nullptr;
}

// A detached node holding copies of both texts, or null.
JobVariable* newNode(const char* name, const char* value, std::uint16_t flags) {
  // The block is zero-filled, so next starts as null and the node is detached.
  auto* node = static_cast<JobVariable*>(allocZeroed(sizeof(JobVariable)));
  if (!node) return nullptr;
  node->name = stringDuplicate(name);
  node->value = stringDuplicate(value);
  // Either copy may have failed. Freeing both is fine here because free ignores null.
  if (!node->name || !node->value) {
    std::free(node->name);
    std::free(node->value);
    std::free(node);
    return nullptr;
  }
  node->flags = flags;
  return node;
}

}  // namespace

VariableList variableListSet(VariableList list, const char* name, const char* value, std::uint16_t flags) {
  if (!name || !*name || !value || !*value) return list;
  if (JobVariable* v = findNode(list, name)) {
    // The new copy is made before the old value is freed, so a failed copy leaves the node's value
    // and flags as they were.
    char* copy = stringDuplicate(value);
    if (!copy) return list;
    std::free(v->value);
    v->value = copy;
    v->flags = flags;
    return list;
  }
  JobVariable* node = newNode(name, value, flags);
  if (!node) return list;
  // The new node is prepended and becomes the first node that is returned.
  node->next = list;
  return node;
}

VariableList variableListTake(VariableList list, NameValuePair* pair, std::uint16_t flags) {
  if (!pair || !pair->name || !*pair->name || !pair->value || !*pair->value) return list;
  if (JobVariable* v = findNode(list, pair->name)) {
    // The list takes ownership of pair->value, and the field is set to null below so the text is
    // not freed twice. The pair's name stays with the caller.
    std::free(v->value);
    v->value = pair->value;
    v->flags = flags;
    pair->value = nullptr;
    return list;
  }
  auto* node = static_cast<JobVariable*>(allocZeroed(sizeof(JobVariable)));
  // If the node cannot be allocated, the pair keeps both of its texts.
  if (!node) return list;
  node->name = pair->name;
  node->value = pair->value;
  node->flags = flags;
  node->next = list;
  pair->name = nullptr;
  pair->value = nullptr;
  return node;
}

char* variableListGet(VariableList list, const char* name, std::uint16_t* flags) {
  if (!name) return nullptr;
  JobVariable* v = findNode(list, name);
  if (!v) return nullptr;
  // flags is written only when the name is found.
  if (flags) *flags = v->flags;
  return stringDuplicate(v->value);
}

int variableListHas(VariableList list, const char* name) { return name && findNode(list, name) ? 1 : 0; }

int variableListGetInto(VariableList list, const char* name, char* buffer, std::size_t n) {
  if (!name || !buffer) return 0;
  JobVariable* v = findNode(list, name);
  if (!v) return 0;
  // strnlen limits the copy to n characters, so buffer must hold n + 1 bytes. For example, the
  // value "abcdef" with n = 3 writes "abc" and puts the terminator at index 3.
  std::size_t len = v->value ? strnlen(v->value, n) : 0;
  if (len) std::memcpy(buffer, v->value, len);
  buffer[len] = '\0';
  return 1;
}

const char* variableListFind(VariableList list, const char* name) {
  if (!name) return nullptr;
  JobVariable* v = findNode(list, name);
  // Returns a borrowed pointer that stays valid only until the node's value is replaced or the
  // list is freed.
  return v ? v->value : nullptr;
}

void variableListFree(VariableList list) {
  while (list) {
    // next is read before the node is freed, because the node's memory cannot be used after free.
    JobVariable* next = list->next;
    std::free(list->name);
    std::free(list->value);
    std::free(list);
    list = next;
  }
}

VariableList keywordListAppend(VariableList list, const char* key, const char* value, std::uint16_t flags) {
  if (!key || !*key) return list;
  JobVariable* node = newNode(key, value ? value : "", flags);
  if (!node) return list;
  if (!list) return node;
  // Walks to the tail so entries keep their insertion order. The key is not looked up, so
  // duplicates simply accumulate.
  JobVariable* tail = list;
  while (tail->next) tail = tail->next;
  tail->next = node;
  return list;
}

}  // namespace kx
