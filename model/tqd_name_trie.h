// Character trie mapping the object and method names of the exchange format to handler slots.
#pragma once

#include <cstdint>
#include <vector>

namespace kx {

struct TqdNameTrie {
  struct Node {
    unsigned char character = 0;
    std::int32_t index = 0;     // 0 when no name ends here; in the root: the number of names inserted
    std::int32_t parent = -1;   // node numbers into `nodes`, -1 for none
    std::int32_t sibling = -1;  // siblings run in descending order of character code
    std::int32_t child = -1;
  };
  std::vector<Node> nodes = std::vector<Node>(1);  // nodes[0] is the root and holds no character
};

// A new trie with its root, or null on failure.
TqdNameTrie* tqdTrieCreate();
// The name's index, new or existing (names are numbered from 1 in insertion order); 0 for an empty
// name; kTqdTrieFailed for a null trie or when a node cannot be allocated (the trie then still finds what
// it found).
inline constexpr std::int32_t kTqdTrieFailed = -1;
std::int32_t tqdTrieInsert(TqdNameTrie* trie, const char* name);
// The name's index; 0 when it is absent, when only a longer name runs through it, or when it is empty.
std::int32_t tqdTrieFind(const TqdNameTrie* trie, const char* name);
// Null is accepted.
void tqdTrieFree(TqdNameTrie* trie);

}  // namespace kx
