// Doubly linked lists of the region library. Every record begins with the same head
// (flags, previous, next); a list is named by its head record (prev null) and ends at a
// record whose next is null. Operations that may change the first record return the new head.
#pragma once

#include <concepts>
#include <cstdint>

namespace kx {

// Results of the list operations. The free and flag operations always give kListDone (0, as the
// graph operations' success).
inline constexpr int kListDone = 0;
// listInsert: where the record went, or a null argument or direction 0.
inline constexpr int kListInsertedTail = 1;
inline constexpr int kListInsertedHead = -1;
inline constexpr int kListInsertedInside = 0;
inline constexpr int kListBadArgument = -2;

template <class T>
struct ListLink {
  std::uint32_t flags = 0;
  T* prev = nullptr;
  T* next = nullptr;
};

// Any record that begins with the list head, whatever library it belongs to.
template <class T>
concept ListRecord = std::derived_from<T, ListLink<T>>;

// Appends list b after the last record of a; the head of the result (b when a is empty).
template <ListRecord T>
T* listConcat(T* a, T* b) {
  if (!a) return b;
  if (!b) return a;
  T* tail = a;
  while (tail->next) tail = tail->next;
  tail->next = b;
  b->prev = tail;
  return a;
}

// Last record; null for the empty list.
template <ListRecord T>
T* listTail(T* head) {
  if (!head) return nullptr;
  while (head->next) head = head->next;
  return head;
}

// Unlinks the record (its links cleared); the new head.
template <ListRecord T>
T* listUnlink(T* head, T* record) {
  if (!record) return head;
  if (record->prev) record->prev->next = record->next;
  if (record->next) record->next->prev = record->prev;
  if (record == head) head = record->next;
  record->prev = nullptr;
  record->next = nullptr;
  return head;
}

// Inserts the record after the member (direction > 0) or before it (direction < 0).
// kListInsertedTail, kListInsertedHead, kListInsertedInside, or kListBadArgument.
template <ListRecord T>
int listInsert(T* member, int direction, T* record) {
  if (!member || !record || direction == 0) return kListBadArgument;
  if (direction > 0) {
    record->prev = member;
    record->next = member->next;
    if (member->next) member->next->prev = record;
    member->next = record;
    return record->next ? kListInsertedInside : kListInsertedTail;
  }
  record->next = member;
  record->prev = member->prev;
  if (member->prev) member->prev->next = record;
  member->prev = record;
  return record->prev ? kListInsertedInside : kListInsertedHead;
}

// Reverses the order in place; the new head.
template <ListRecord T>
T* listReverse(T* head) {
  T* newHead = nullptr;
  for (T* r = head; r;) {
    T* next = r->next;
    r->next = r->prev;
    r->prev = next;
    newHead = r;
    r = next;
  }
  return newHead;
}

template <ListRecord T>
int listCount(const T* head) {
  int n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

// ANDs / ORs the mask into every record's flags. kListDone.
template <ListRecord T>
int listAndFlags(T* head, std::uint32_t mask) {
  for (; head; head = head->next) head->flags &= mask;
  return kListDone;
}
template <ListRecord T>
int listOrFlags(T* head, std::uint32_t mask) {
  for (; head; head = head->next) head->flags |= mask;
  return kListDone;
}

// Zeroes the head; records that name a fourth word (listWord()) have it zeroed too.
template <ListRecord T>
void listHeaderClear(T* record) {
  if (!record) return;
  record->flags = 0;
  record->prev = nullptr;
  record->next = nullptr;
  if constexpr (requires { record->listWord(); }) record->listWord() = nullptr;
}

// A list node that refers to another record (edges, loops, regions, vertices); the payload
// is not owned unless a free operation below says so.
struct RefNode : ListLink<RefNode> {
  void* payload = nullptr;
  void*& listWord() { return payload; }
};

using RefRelease = void (*)(void* payload);

// Null when memory is short.
RefNode* refNodeCreate(std::uint32_t flags, void* payload);
// Frees the nodes, handing each non-null payload to release (when given). kListDone.
int refListFreeWith(RefNode* list, RefRelease release);
// Frees the nodes, keeps the payloads. kListDone.
int refListFree(RefNode* list);
// Frees the nodes and their payloads, each payload a record of type T made with new. kListDone.
template <class T>
int refListFreeAll(RefNode* list) {
  return refListFreeWith(list, [](void* p) { delete static_cast<T*>(p); });
}
// Unlinks and frees one node (its payload to release when given); the new head.
RefNode* refListRemove(RefNode* head, RefNode* node, RefRelease release);
inline RefNode* refListConcat(RefNode* a, RefNode* b) { return listConcat(a, b); }

}  // namespace kx
