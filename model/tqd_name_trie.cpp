/*
 * Keeps names in a first-child/next-sibling trie held in one vector and linked by node number.
 * Insert walks the path of a name byte by byte, adds any missing nodes and numbers the end node
 * the first time, using a counter in the root. Find walks the same path without changing anything.
 * Siblings are kept in descending order, so a search stops at the first smaller character.
 */
#include "model/tqd_name_trie.h"

#include <new>

namespace kx {
namespace {

using Node = TqdNameTrie::Node;

// The child of `parent` holding `c`, or -1. `before` receives the sibling after which `c` belongs
// (-1: at the head of the list), keeping the list in descending order.
std::int32_t findChild(const std::vector<Node>& nodes, std::int32_t parent, unsigned char c, std::int32_t* before) {
  std::int32_t prev = -1;
  std::int32_t n = nodes[static_cast<std::size_t>(parent)].child;
  // Example: siblings 'z', 'm', 'a', looking for 'n'. The scan stops at 'm' with `before` at 'z',
  // and returns -1, so 'n' goes between 'z' and 'm'.
  while (n >= 0 && nodes[static_cast<std::size_t>(n)].character > c) {
    prev = n;
    n = nodes[static_cast<std::size_t>(n)].sibling;
  }
  if (before) *before = prev;
  return n >= 0 && nodes[static_cast<std::size_t>(n)].character == c ? n : -1;
}

}  // namespace

TqdNameTrie* tqdTrieCreate() {
  try {
    return new TqdNameTrie;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::int32_t tqdTrieInsert(TqdNameTrie* trie, const char* name) {
  if (!trie || trie->nodes.empty()) return kTqdTrieFailed;
  if (!name || !*name) return 0;
  std::vector<Node>& nodes = trie->nodes;
  std::int32_t at = 0;
  try {
    for (const char* p = name; *p; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      std::int32_t before = -1;
      std::int32_t found = findChild(nodes, at, c, &before);
      if (found < 0) {
        Node node;
        node.character = c;
        node.parent = at;
        // The link is taken before push_back and written into the list only after it, so a
        // throwing push_back leaves the trie untouched.
        node.sibling =
            before < 0 ? nodes[static_cast<std::size_t>(at)].child : nodes[static_cast<std::size_t>(before)].sibling;
        nodes.push_back(node);  // may throw: the trie is unchanged then
        // Nodes are referred to by number, not by reference, because push_back may move the
        // vector.
        found = static_cast<std::int32_t>(nodes.size() - 1);
        if (before < 0)
          nodes[static_cast<std::size_t>(at)].child = found;
        else
          nodes[static_cast<std::size_t>(before)].sibling = found;
      }
      at = found;
    }
  } catch (const std::bad_alloc&) {
    return kTqdTrieFailed;
  }
  Node& end = nodes[static_cast<std::size_t>(at)];
  // Example: inserting "ab" gives 1. Then "a" gives 2, because its node already existed but no
  // name ended there.
  if (end.index == 0) end.index = ++nodes[0].index;
  return end.index;
}

std::int32_t tqdTrieFind(const TqdNameTrie* trie, const char* name) {
  if (!trie || trie->nodes.empty() || !name || !*name) return 0;
  std::int32_t at = 0;
  for (const char* p = name; *p && at >= 0; ++p)
    at = findChild(trie->nodes, at, static_cast<unsigned char>(*p), nullptr);
  // at is -1 for a missing path. A node only passed through by longer names has index 0.
  return at > 0 ? trie->nodes[static_cast<std::size_t>(at)].index : 0;
}

void tqdTrieFree(TqdNameTrie* trie) { delete trie; }

}  // namespace kx
