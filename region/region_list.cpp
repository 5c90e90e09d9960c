/*
 * Creates RefNodes and frees them one at a time or as whole lists. Each non-null payload goes to a
 * release function only when one is given.
 */
#include "region/region_list.h"

#include "geom/alloc_hook.h"

namespace kx {

RefNode* refNodeCreate(std::uint32_t flags, void* payload) {
  RefNode* node = tryNew<RefNode>();
  if (!node) return nullptr;
  node->flags = flags;
  node->payload = payload;
  return node;
}

int refListFreeWith(RefNode* list, RefRelease release) {
  while (list) {
    // next is read before the node is deleted.
    RefNode* next = list->next;
    if (release && list->payload) release(list->payload);
    delete list;
    list = next;
  }
  return kListDone;
}

int refListFree(RefNode* list) { return refListFreeWith(list, nullptr); }

RefNode* refListRemove(RefNode* head, RefNode* node, RefRelease release) {
  if (!node) return head;
  head = listUnlink(head, node);
  if (release && node->payload) release(node->payload);
  delete node;
  return head;
}

}  // namespace kx
