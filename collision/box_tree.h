// Search of a box tree over a model's facets: the facets of every leaf whose box comes near a
// segment along the tool axis. No part of the system builds a tree; the search serves one when given.
#pragma once

#include <cstdint>
#include <vector>

namespace kx {

struct BoxTreeNode {
  std::vector<BoxTreeNode*> children;  // empty for a leaf; the tree's builder owns the nodes
  double box[6];                       // min x, y, z, max x, y, z
  std::vector<std::int32_t> indices;   // facet indices (leaves)
};

struct BoxTree {
  BoxTreeNode* root = nullptr;
  double defaultRadius = 0.0;  // taken for a radius below 0.0001
  std::uint8_t built = 0;      // non-zero when the tree may be searched
};

// The tree's built flag; 0 for a null holder or tree.
int boxTreeIsBuilt(BoxTree* const* holder);
// 0 when there is no built tree, else the result of boxTreeQuery.
int boxTreeSearchAxis(BoxTree* const* holder, const double p[3], const double axis[3], double length, int** indices,
                      int* count, double radius);
// The distinct facet indices, ascending, of the leaves near the segment from p to p - length axis within
// the radius: 1 with the array (free with boxTreeIndicesFree) and its count; 0 with a null array and
// count 0 when none; kBoxTreeNoMemory when memory runs out.
inline constexpr int kBoxTreeNoMemory = -1;
int boxTreeQuery(BoxTree* tree, const double p[3], const double axis[3], double length, int** indices, int* count,
                 double radius);
void boxTreeIndicesFree(int* indices);

}  // namespace kx
