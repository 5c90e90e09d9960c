/*
 * Tests the name trie, which gives each distinct non-empty name the next number from 1 in order of
 * first insertion and finds only whole names. A random test compares it with std::map. It also
 * checks the layout: a node's children are chained through sibling links in descending character
 * order, and each child points back to its parent.
 */
#include "model/tqd_name_trie.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

struct TrieDeleter {
  void operator()(TqdNameTrie* t) const { tqdTrieFree(t); }
};
using TriePtr = std::unique_ptr<TqdNameTrie, TrieDeleter>;

TEST(TqdNameTrie, NumbersNamesInInsertionOrder) {
  TriePtr trie(tqdTrieCreate());
  ASSERT_TRUE(trie);
  EXPECT_EQ(tqdTrieInsert(trie.get(), "Polyhedron"), 1);
  EXPECT_EQ(tqdTrieInsert(trie.get(), "P"), 2);
  EXPECT_EQ(tqdTrieInsert(trie.get(), "Pset"), 3);
  EXPECT_EQ(tqdTrieInsert(trie.get(), "Face"), 4);
  EXPECT_EQ(tqdTrieInsert(trie.get(), "Pset"), 3) << "a repeated insert keeps its index";
  EXPECT_EQ(tqdTrieInsert(trie.get(), "Q"), 5) << "the repeat took no number";

  EXPECT_EQ(tqdTrieFind(trie.get(), "P"), 2);
  EXPECT_EQ(tqdTrieFind(trie.get(), "Polyhedron"), 1);
  // Poly lies on Polyhedron's path but no name ends there, so it is not found.
  EXPECT_EQ(tqdTrieFind(trie.get(), "Poly"), 0) << "a prefix of a longer name";
  EXPECT_EQ(tqdTrieFind(trie.get(), "Pse"), 0);
  EXPECT_EQ(tqdTrieFind(trie.get(), "Psets"), 0) << "longer than any name";
  EXPECT_EQ(tqdTrieFind(trie.get(), "p"), 0) << "case counts";
  EXPECT_EQ(tqdTrieFind(trie.get(), ""), 0);
  EXPECT_EQ(tqdTrieFind(trie.get(), nullptr), 0);
  EXPECT_EQ(tqdTrieInsert(trie.get(), ""), 0);
  // A null trie gives -1, unlike the 0 for a refused empty name.
  EXPECT_EQ(tqdTrieInsert(nullptr, "P"), -1);
  EXPECT_EQ(tqdTrieFind(nullptr, "P"), 0);
  tqdTrieFree(nullptr);
}

// Every sibling list runs in descending character order and every child points back to its parent.
void expectWellFormed(const TqdNameTrie& trie, unsigned seed) {
  for (std::size_t n = 0; n < trie.nodes.size(); ++n) {
    // 256 is above every byte value, so the first child always passes.
    int prev = 256;
    // A negative index ends a child or sibling chain.
    for (std::int32_t c = trie.nodes[n].child; c >= 0; c = trie.nodes[static_cast<std::size_t>(c)].sibling) {
      const TqdNameTrie::Node& child = trie.nodes[static_cast<std::size_t>(c)];
      EXPECT_LT(child.character, prev) << "seed " << seed << " node " << n;
      EXPECT_EQ(child.parent, static_cast<std::int32_t>(n)) << "seed " << seed;
      prev = child.character;
    }
  }
}

TEST(TqdNameTrie, AgreesWithAMapOnRandomNames) {
  for (unsigned seed : {1u, 7u, 2026u, 99991u}) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(1, 6);
    // Byte 0 is left out since names are passed as C strings.
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> small(0, 3);
    TriePtr trie(tqdTrieCreate());
    std::map<std::string, int> expected;
    std::vector<std::string> probes;
    for (int i = 0; i < 2000; ++i) {
      std::string name;
      for (int k = length(rng); k > 0; --k)
        name.push_back(static_cast<char>(small(rng) ? 'a' + small(rng) : byte(rng)));  // many shared prefixes
      probes.push_back(name + "x");
      // Probes include the name with one more byte and with one fewer; for a one-byte name the
      // shorter probe is the empty string, which must give 0.
      probes.push_back(name.substr(0, name.size() - 1));
      // The number size()+1 is worked out before emplace; for a repeat emplace inserts nothing and
      // the iterator yields the first number, which matches the trie's rule for repeats.
      auto it = expected.emplace(name, static_cast<int>(expected.size()) + 1).first;
      ASSERT_EQ(tqdTrieInsert(trie.get(), name.c_str()), it->second) << "seed " << seed << " name " << name;
      probes.push_back(name);
    }
    for (const std::string& p : probes) {
      auto it = expected.find(p);
      EXPECT_EQ(tqdTrieFind(trie.get(), p.c_str()), it == expected.end() ? 0 : it->second) << "seed " << seed;
    }
    expectWellFormed(*trie, seed);
  }
}

}  // namespace
}  // namespace kx
