/*
 * Checks boxTreeSearchAxis against brute force over a tree built by hand, so that every leaf box
 * is known. The test treats a query as the segment from p back along the axis by the given length,
 * widened by the radius. A random query must report every facet of a leaf closer than the radius.
 * It may report only facets of leaves whose boxes meet the segment's box grown by that radius.
 * Fixed cases cover a shared index reported once, the default radius, an empty result and unbuilt
 * trees.
 */
#include "collision/box_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace kx {
namespace {

using Box = std::array<double, 6>;

// A small builder: leaves of eight facets in x order, one facet also in the next leaf, then pairs of
// nodes up to the root. Owns every node.
struct TestTree {
  // The nodes vector owns every node. Leaves and the tree's links are raw pointers into it, so
  // they stay valid only while this TestTree lives.
  std::vector<std::unique_ptr<BoxTreeNode>> nodes;
  std::vector<BoxTreeNode*> leaves;
  BoxTree tree;

  BoxTreeNode* make() {
    nodes.push_back(std::make_unique<BoxTreeNode>());
    return nodes.back().get();
  }
  // The first box sets the node's bounds and each later box widens them: mins in box[0..2], maxes
  // in box[3..5].
  static void cover(BoxTreeNode* n, const Box& b, bool first) {
    for (int k = 0; k < 3; ++k) {
      n->box[k] = first ? b[static_cast<std::size_t>(k)] : std::min(n->box[k], b[static_cast<std::size_t>(k)]);
      n->box[k + 3] =
          first ? b[static_cast<std::size_t>(k + 3)] : std::max(n->box[k + 3], b[static_cast<std::size_t>(k + 3)]);
    }
  }
  // Leaves start every eight facets in order of box minimum x. A level with an odd count leaves
  // its last node as the only child of its parent. An empty list leaves root null.
  explicit TestTree(const std::vector<Box>& boxes) {
    std::vector<int> order(boxes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return boxes[static_cast<std::size_t>(a)][0] < boxes[static_cast<std::size_t>(b)][0];
    });
    std::vector<BoxTreeNode*> level;
    for (std::size_t at = 0; at < order.size(); at += 8) {
      BoxTreeNode* leaf = make();
      const std::size_t end = std::min(order.size(), at + 9);  // the ninth is shared with the next leaf
      for (std::size_t k = at; k < end; ++k) {
        leaf->indices.push_back(order[k]);
        cover(leaf, boxes[static_cast<std::size_t>(order[k])], k == at);
      }
      leaves.push_back(leaf);
      level.push_back(leaf);
    }
    while (level.size() > 1) {
      std::vector<BoxTreeNode*> up;
      for (std::size_t k = 0; k < level.size(); k += 2) {
        BoxTreeNode* n = make();
        for (std::size_t j = k; j < std::min(level.size(), k + 2); ++j) {
          n->children.push_back(level[j]);
          Box b;
          std::copy(level[j]->box, level[j]->box + 6, b.begin());
          cover(n, b, j == k);
        }
        up.push_back(n);
      }
      level = up;
    }
    tree.root = level.empty() ? nullptr : level[0];
    tree.defaultRadius = 1.5;
    tree.built = 1;
  }
};

// Per axis, d is how far p lies outside the box's slab and is zero inside. For a box x from 0 to 1
// and p x = 3, d = max(-3, 0, 2) = 2.
double pointBoxDistance(const double* p, const double* box) {
  double s = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double d = std::max({box[k] - p[k], 0.0, p[k] - box[k + 3]});
    s += d * d;
  }
  return std::sqrt(s);
}

// Distance from the segment to the box: the distance is convex along the segment.
double segmentBoxDistance(const double* a, const double* b, const double* box) {
  // Ternary search on the convex distance: each of the 200 steps keeps two thirds of the range, so
  // the minimum is bracketed far below the test's 1e-9 margin.
  double lo = 0.0, hi = 1.0;
  auto at = [&](double t) {
    const double p[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
    return pointBoxDistance(p, box);
  };
  for (int i = 0; i < 200; ++i) {
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    if (at(m1) < at(m2))
      hi = m2;
    else
      lo = m1;
  }
  return at(0.5 * (lo + hi));
}

// Closed intervals: boxes that only touch count as meeting.
bool boxesMeet(const double* a, const double* b) {
  for (int k = 0; k < 3; ++k)
    if (a[k] > b[k + 3] || b[k] > a[k + 3]) return false;
  return true;
}

TEST(BoxTree, QueriesAgainstBruteForceOverTheLeaves) {
  const unsigned seed = 6125;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Box> boxes;
  for (int i = 0; i < 300; ++i) {
    const double x = 100 * u(rng), y = 100 * u(rng), z = 20 * u(rng);
    boxes.push_back({x, y, z, x + 3 * u(rng), y + 3 * u(rng), z + 2 * u(rng)});
  }
  TestTree t(boxes);
  BoxTree* holder = &t.tree;
  for (int round = 0; round < 300; ++round) {
    const double p[3] = {100 * u(rng), 100 * u(rng), 30 * u(rng)};
    double axis[3] = {u(rng) - 0.5, u(rng) - 0.5, 1.0};
    const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (double& c : axis) c /= len;
    // Every fifth round passes radius 0, which the brute force replaces with the tree's default
    // 1.5, just as the search is expected to.
    const double length = 40 * u(rng), radius = round % 5 == 0 ? 0.0 : 4 * u(rng);
    const double r = radius < 0.0001 ? t.tree.defaultRadius : radius;
    const double q[3] = {p[0] - length * axis[0], p[1] - length * axis[1], p[2] - length * axis[2]};
    int* found = nullptr;
    int count = -1;
    const int result = boxTreeSearchAxis(&holder, p, axis, length, &found, &count, radius);
    const std::vector<int> got(found, found + std::max(count, 0));
    // The indices are copied out and freed before the assertions, so a failing ASSERT does not
    // leak them.
    boxTreeIndicesFree(found);
    ASSERT_EQ(result, count > 0 ? 1 : 0) << "seed " << seed << " round " << round;
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()) && std::adjacent_find(got.begin(), got.end()) == got.end())
        << "ascending, each index once; round " << round;
    const std::set<int> reported(got.begin(), got.end());
    double queryBox[6];
    for (int k = 0; k < 3; ++k) {
      queryBox[k] = std::min(p[k], q[k]) - r;
      queryBox[k + 3] = std::max(p[k], q[k]) + r;
    }
    // Leaf-level bounds: near is a lower bound, with a 1e-9 margin against rounding in the ternary
    // search; possible is an upper bound, because the search may return a leaf's facets as a
    // whole.
    std::set<int> near, possible;
    for (const BoxTreeNode* leaf : t.leaves) {
      if (segmentBoxDistance(p, q, leaf->box) <= r - 1e-9) near.insert(leaf->indices.begin(), leaf->indices.end());
      if (boxesMeet(leaf->box, queryBox)) possible.insert(leaf->indices.begin(), leaf->indices.end());
    }
    for (int i : near) EXPECT_TRUE(reported.count(i)) << "index " << i << " round " << round;
    for (int i : reported) EXPECT_TRUE(possible.count(i)) << "index " << i << " round " << round;
  }
}

TEST(BoxTree, SharedIndexOnceEmptyResultAndUnbuiltTrees) {
  // Two leaves that both hold index 8; a query through both.
  std::vector<Box> boxes;
  // Sixteen boxes at x = i to i + 0.5 give a leaf of indices 0..8 (x 0 to 8.5) and a leaf of 8..15
  // (x 8 to 15.5); the vertical query at x = 8 passes through both.
  for (int i = 0; i < 16; ++i) boxes.push_back({double(i), 0, 0, i + 0.5, 1, 1});
  TestTree t(boxes);
  BoxTree* holder = &t.tree;
  const double p[3] = {8, 0.5, 10}, axis[3] = {0, 0, 1};
  int* found = nullptr;
  int count = 0;
  ASSERT_EQ(boxTreeSearchAxis(&holder, p, axis, 20.0, &found, &count, 0.0), 1);
  // Radius 0 takes the default 1.5, which reaches both leaves: all their facets, index 8 once.
  std::vector<int> all(16);
  for (int i = 0; i < 16; ++i) all[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(std::vector<int>(found, found + count), all);
  boxTreeIndicesFree(found);

  const double far[3] = {500, 500, 500};
  int stale = 0;
  found = &stale;  // must be cleared
  EXPECT_EQ(boxTreeSearchAxis(&holder, far, axis, 1.0, &found, &count, 2.0), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(count, 0);

  // Clearing built is enough for the search to return 0, although root and the leaves remain.
  t.tree.built = 0;
  EXPECT_EQ(boxTreeIsBuilt(&holder), 0);
  EXPECT_EQ(boxTreeSearchAxis(&holder, p, axis, 20.0, &found, &count, 0.0), 0);
  BoxTree* none = nullptr;
  EXPECT_EQ(boxTreeIsBuilt(&none), 0);
  EXPECT_EQ(boxTreeIsBuilt(nullptr), 0);
}

}  // namespace
}  // namespace kx
