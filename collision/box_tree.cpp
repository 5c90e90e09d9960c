/*
 * Collects the facet indices of the leaves whose box may come within a radius of a segment along
 * the tool axis. visit prunes each node first by a sphere around its box against the segment, then
 * by an axis-aligned search box, and appends the indices of each leaf it reaches. boxTreeQuery
 * then sorts the indices, removes duplicates and copies them into an array that the caller frees
 * with boxTreeIndicesFree.
 */
#include "collision/box_tree.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "geom/alloc_hook.h"

namespace kx {

namespace {

constexpr double kMinRadius = 0.0001;

double distanceSq(const double* a, const double* b) {
  double s = 0.0;
  for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
  return s;
}

// Squared distance from m to the segment [a, b].
double pointSegmentDistanceSq(const double* m, const double* a, const double* b) {
  double ab[3], mb[3];
  for (int k = 0; k < 3; ++k) {
    ab[k] = a[k] - b[k];
    mb[k] = m[k] - b[k];
  }
  const double t = mb[0] * ab[0] + mb[1] * ab[1] + mb[2] * ab[2];
  const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  // When a equals b, len2 and t are both 0, so the distance to b is returned and there is no
  // division by zero.
  if (t <= 0.0) return distanceSq(m, b);
  if (t >= len2) return distanceSq(m, a);
  double foot[3];
  for (int k = 0; k < 3; ++k) foot[k] = b[k] + (t / len2) * ab[k];
  return distanceSq(m, foot);
}

// Touching boxes overlap.
bool boxesOverlap(const double* a, const double* b) {
  for (int k = 0; k < 3; ++k)
    if (a[k] > b[k + 3] || b[k] > a[k + 3]) return false;
  return true;
}

struct Query {
  const double* p;
  double q[3];
  double radius;
  double box[6];
  std::vector<std::int32_t> found;  // per query; duplicates removed at the end
};

void visit(const BoxTreeNode* node, Query& query) {
  double centre[3], half[3];
  for (int k = 0; k < 3; ++k) {
    centre[k] = 0.5 * (node->box[k] + node->box[k + 3]);
    half[k] = 0.5 * (node->box[k + 3] - node->box[k]);
  }
  const double h = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
  // Every point of the box lies within h of its centre, so when the centre is farther than h plus
  // the radius from the segment, no point of the box is in reach.
  if ((h + query.radius) * (h + query.radius) < pointSegmentDistanceSq(centre, query.p, query.q)) return;
  if (!boxesOverlap(node->box, query.box)) return;
  if (node->children.empty()) {
    query.found.insert(query.found.end(), node->indices.begin(), node->indices.end());
    return;
  }
  for (const BoxTreeNode* child : node->children)
    if (child) visit(child, query);
}

}  // namespace

int boxTreeIsBuilt(BoxTree* const* holder) { return holder && *holder ? (*holder)->built : 0; }

int boxTreeSearchAxis(BoxTree* const* holder, const double p[3], const double axis[3], double length, int** indices,
                      int* count, double radius) {
  // Without a built tree, *indices and *count are left as they were.
  if (!boxTreeIsBuilt(holder)) return 0;
  return boxTreeQuery(*holder, p, axis, length, indices, count, radius);
}

int boxTreeQuery(BoxTree* tree, const double p[3], const double axis[3], double length, int** indices, int* count,
                 double radius) {
  *indices = nullptr;
  *count = 0;
  if (!tree || !tree->root) return 0;
  Query query;
  query.p = p;
  for (int k = 0; k < 3; ++k) query.q[k] = p[k] - length * axis[k];
  query.radius = radius < kMinRadius ? tree->defaultRadius : radius;
  for (int k = 0; k < 3; ++k) {
    double lo = std::min(p[k], query.q[k]), hi = std::max(p[k], query.q[k]);
    // This holds for any radius that is not negative. A negative default radius that would turn
    // the interval inside out collapses it to its midpoint: lo 0, hi 1 and radius -1 give 0.5.
    if (hi - lo > -2.0 * query.radius) {
      lo -= query.radius;
      hi += query.radius;
    } else {
      lo = hi = 0.5 * (lo + hi);
    }
    query.box[k] = lo;
    query.box[k + 3] = hi;
  }
  try {
    visit(tree->root, query);
  } catch (const std::bad_alloc&) {
    return kBoxTreeNoMemory;
  }
  std::sort(query.found.begin(), query.found.end());
  query.found.erase(std::unique(query.found.begin(), query.found.end()), query.found.end());
  if (query.found.empty()) return 0;
  std::unique_ptr<int[]> out = tryAllocArray<int>(query.found.size());
  if (!out) return kBoxTreeNoMemory;
  std::copy(query.found.begin(), query.found.end(), out.get());
  *indices = out.release();
  *count = static_cast<int>(query.found.size());
  return 1;
}

void boxTreeIndicesFree(int* indices) { delete[] indices; }

}  // namespace kx
