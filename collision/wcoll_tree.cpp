#include "collision/wcoll_tree.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "collision/tri_tri_intersect.h"
#include "geom/alloc_hook.h"
#include "geom/error_trace.h"
#include "geom/float_round.h"
#include "geom/task_split.h"

namespace kx {

namespace {

constexpr const char* kTraceSource = "wcolldetect";
// Fixed places of the creation failures in the error trace.
constexpr int kLineModelRecord = 1686;
constexpr int kLineNodeArray = 1704;
constexpr int kLineBuild = 1721;

WcollModel* createModel(FloatTriangleList* tris, bool topDown);

bool isLeaf(const WcollNode& node) { return node.left == nullptr && node.right == nullptr; }

// The triangle's vertices in doubles, placed by the rotation.
void rotatedTriangle(const WcollModelView& model, int triangle, double out[9]) {
  double d[9];
  triangleFloatToDouble(d, model.tris->items[static_cast<std::size_t>(triangle)].data());
  for (int v = 0; v < 3; ++v) mat4TransformPoint(d + 3 * v, model.rotation, out + 3 * v);
}

void setBox(float box[6], const double lo[3], const double hi[3]) {
  for (int c = 0; c < 3; ++c) {
    box[c] = floatDown(lo[c]);
    box[c + 3] = floatUp(hi[c]);
  }
}

// A leaf's box: its triangle's vertices placed by the rotation (the arithmetic of mat4TransformPoint),
// rounded outward.
void refitLeaf(const WcollModelView& model, WcollNode* node) {
  const float* v = model.tris->items[static_cast<std::size_t>(node->triangle)].data();
  const Mat4& m = model.rotation;
  double t[9];
  for (int k = 0; k < 3; ++k) {
    const double x = static_cast<double>(v[3 * k]), y = static_cast<double>(v[3 * k + 1]),
                 z = static_cast<double>(v[3 * k + 2]);
    for (int j = 0; j < 3; ++j) t[3 * k + j] = x * m.at(0, j) + y * m.at(1, j) + z * m.at(2, j) + m.at(3, j);
  }
  double lo[3], hi[3];
  for (int c = 0; c < 3; ++c) {
    lo[c] = std::min({t[c], t[3 + c], t[6 + c]});
    hi[c] = std::max({t[c], t[3 + c], t[6 + c]});
  }
  setBox(node->box, lo, hi);
}

// An inner node's box from its children's.
void refitInner(WcollNode* node) {
  if (node->left != nullptr && node->right != nullptr) {
    for (int c = 0; c < 3; ++c) {
      node->box[c] = std::min(node->left->box[c], node->right->box[c]);
      node->box[c + 3] = std::max(node->left->box[c + 3], node->right->box[c + 3]);
    }
    return;
  }
  const WcollNode* only = node->left != nullptr ? node->left : node->right;
  std::copy(only->box, only->box + 6, node->box);
}

void wcollRefitNode(const WcollModelView& model, WcollNode* node) {
  if (isLeaf(*node)) {
    refitLeaf(model, node);
    return;
  }
  if (node->left != nullptr) wcollRefitNode(model, node->left);
  if (node->right != nullptr) wcollRefitNode(model, node->right);
  refitInner(node);
}

// The whole tree. A pairwise tree's nodes come children before parents up to the root, so one pass in
// array order fits every box as the recursion would, without its calls; a moving tool model is
// refitted at every placement.
void wcollRefitTree(const WcollModelView& model) {
  if (model.topDown != 0 || model.root < model.nodes) {
    wcollRefitNode(model, model.root);
    return;
  }
  for (WcollNode* node = model.nodes; node <= model.root; ++node) {
    if (isLeaf(*node))
      refitLeaf(model, node);
    else
      refitInner(node);
  }
}

// Inner nodes record the smallest triangle index below them: the bound of the ordered search.
std::int32_t setFirstLeaves(WcollNode* node) {
  if (isLeaf(*node)) return node->triangle;
  std::int32_t first = std::numeric_limits<std::int32_t>::max();
  if (node->left) first = std::min(first, setFirstLeaves(node->left));
  if (node->right) first = std::min(first, setFirstLeaves(node->right));
  node->triangle = first;
  return first;
}

// Pairs neighbouring nodes of each level, in list order; returns 1.
int wcollBuildBottomUp(WcollModelView& model) {
  const int n = model.tris->count;
  WcollNode* nodes = model.nodes;
  for (int i = 0; i < n; ++i) {
    nodes[i].triangle = i;
    nodes[i].left = nodes[i].right = nullptr;
  }
  int lo = 0, hi = n;
  while (hi - lo > 1) {
    int next = hi;
    for (int i = lo; i < hi; i += 2) {
      nodes[next].left = &nodes[i];
      nodes[next].right = i + 1 < hi ? &nodes[i + 1] : nullptr;
      ++next;
    }
    lo = hi;
    hi = next;
  }
  model.root = &nodes[lo];
  wcollRefitTree(model);
  setFirstLeaves(model.root);
  return 1;
}

// Splits at the median centroid of the widest centroid spread (ties by triangle index, so the shape
// does not depend on the library's selection), then fits the boxes as a refit does: the answers of a
// query depend on the leaf boxes only, which both builds share. kTreeNoMemory when memory runs out.
constexpr int kTreeNoMemory = -1;
// Ranges of at most this many triangles are built by one task; above it the two halves go to tasks.
constexpr int kTopDownTaskItems = 4096;
// Centroids computed per task.
constexpr int kCentroidGrain = 8192;

struct TopDownItem {
  double centroid[3];
  int triangle;
};

// A range of items (first .. last, inclusive) and the node it fills.
struct TopDownRange {
  int node, first, last;
};

// The order of the split along one axis: a strict total order (the centroids hold no NaN), so the items
// on each side of a split are the same whatever selection places them.
struct TopDownLess {
  int axis;
  bool operator()(const TopDownItem& a, const TopDownItem& b) const {
    if (a.centroid[axis] != b.centroid[axis]) return a.centroid[axis] < b.centroid[axis];
    return a.triangle < b.triangle;
  }
};

// Ranges of more items than this are split by the team: their centroid box and their selection in pieces
// (on one thread only the library's selection runs).
constexpr int kParallelSplitItems = 16384;
// Items sampled for the pivots of a selection in pieces, and the sample ranks each pivot keeps from the
// target's: the items between the pivots are then a few per cent of the range, and rarely miss it.
constexpr int kPivotSample = 255;
constexpr int kPivotGap = 8;

struct TopDownBuild {
  WcollModelView& model;
  TopDownItem* items;
  TopDownItem* scratch;  // as many items, for the selection in pieces; null when no range needs it
  std::atomic<bool> failed{false};
  std::array<double, 6> rootBox{};  // the root's centroid box, when the centroid pass found it
  bool rootBoxKnown = false;

  // The pieces a range is split in by the team, or 0 when it is split on this thread: also once the ranges
  // side by side are as many as the threads.
  int splitPieces(int count) const {
    if (scratch == nullptr || count <= kParallelSplitItems) return 0;
    const int pieces = taskPieces(count, kParallelSplitItems);
    const int threads = pieces / kTaskPiecesPerThread;
    if (threads < 2 || std::int64_t{count} * threads <= model.tris->count) return 0;
    return pieces;
  }

  void centroidBox(int first, int end, double lo[3], double hi[3]) const {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::numeric_limits<double>::max();
      hi[c] = -std::numeric_limits<double>::max();
    }
    for (int i = first; i < end; ++i)
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], items[static_cast<std::size_t>(i)].centroid[c]);
        hi[c] = std::max(hi[c], items[static_cast<std::size_t>(i)].centroid[c]);
      }
  }

  void centroidBoxInPieces(int first, int end, int pieces, double lo[3], double hi[3]) const {
    std::vector<std::array<double, 6>> boxes(static_cast<std::size_t>(pieces));
    const std::int64_t n = end - first;
    forEachTask(pieces, [&](int k) {
      // Filled here, then stored: the pieces' boxes share cache lines.
      std::array<double, 6> b;
      centroidBox(first + static_cast<int>(n * k / pieces), first + static_cast<int>(n * (k + 1) / pieces), b.data(),
                  b.data() + 3);
      boxes[static_cast<std::size_t>(k)] = b;
    });
    joinBoxes(boxes, lo, hi);
  }

  // The pieces' boxes met in piece order: the same box as one pass takes.
  static void joinBoxes(const std::vector<std::array<double, 6>>& boxes, double lo[3], double hi[3]) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::numeric_limits<double>::max();
      hi[c] = -std::numeric_limits<double>::max();
    }
    for (const std::array<double, 6>& b : boxes)
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], b[static_cast<std::size_t>(c)]);
        hi[c] = std::max(hi[c], b[static_cast<std::size_t>(c + 3)]);
      }
  }

  // As std::nth_element over first .. end - 1 at nth: while the range is large, two pivots from a sample
  // about the target's rank part it in three (below the first, below the second, the rest), each piece of
  // items counting, then placing, its own; the part holding nth is taken on.
  void selectInPieces(int first, int end, int nth, int pieces, TopDownLess less) {
    std::vector<std::int64_t> place(3 * static_cast<std::size_t>(pieces));
    while (end - first > kParallelSplitItems) {
      const std::int64_t n = end - first;
      std::array<TopDownItem, kPivotSample> sample;
      for (int s = 0; s < kPivotSample; ++s)
        sample[static_cast<std::size_t>(s)] =
            items[static_cast<std::size_t>(first + n * (2 * s + 1) / (2 * kPivotSample))];
      std::sort(sample.begin(), sample.end(), less);
      const int rank = static_cast<int>(std::int64_t{nth - first} * kPivotSample / n);
      const int a = std::clamp(rank - kPivotGap, 0, kPivotSample - 2);
      const int b = std::clamp(rank + kPivotGap + 1, a + 1, kPivotSample - 1);
      // Distinct items, so each part lacks at least one pivot: every round takes a smaller range on.
      const TopDownItem low = sample[static_cast<std::size_t>(a)], high = sample[static_cast<std::size_t>(b)];
      auto partOf = [&](const TopDownItem& item) { return less(item, low) ? 0 : less(item, high) ? 1 : 2; };
      auto pieceStart = [&](int k) { return first + static_cast<int>(n * k / pieces); };
      auto placeOf = [&](int part, int k) -> std::int64_t& {
        return place[static_cast<std::size_t>(part) * static_cast<std::size_t>(pieces) + static_cast<std::size_t>(k)];
      };
      // Counted and placed through the piece's own counters: the pieces' entries share cache lines.
      forEachTask(pieces, [&](int k) {
        std::array<std::int64_t, 3> count{};
        for (int i = pieceStart(k); i < pieceStart(k + 1); ++i)
          ++count[static_cast<std::size_t>(partOf(items[static_cast<std::size_t>(i)]))];
        for (int part = 0; part < 3; ++part) placeOf(part, k) = count[static_cast<std::size_t>(part)];
      });
      std::int64_t total = first;
      std::array<std::int64_t, 4> partStart{};
      for (int part = 0; part < 3; ++part) {
        partStart[static_cast<std::size_t>(part)] = total;
        for (int k = 0; k < pieces; ++k) {
          const std::int64_t count = placeOf(part, k);
          placeOf(part, k) = total;
          total += count;
        }
      }
      partStart[3] = total;
      forEachTask(pieces, [&](int k) {
        std::array<std::int64_t, 3> next{placeOf(0, k), placeOf(1, k), placeOf(2, k)};
        for (int i = pieceStart(k); i < pieceStart(k + 1); ++i) {
          const TopDownItem& item = items[static_cast<std::size_t>(i)];
          scratch[static_cast<std::size_t>(next[static_cast<std::size_t>(partOf(item))]++)] = item;
        }
      });
      forEachTask(pieces, [&](int k) {
        std::copy(scratch + pieceStart(k), scratch + pieceStart(k + 1), items + pieceStart(k));
      });
      int part = 0;
      while (nth >= partStart[static_cast<std::size_t>(part + 1)]) ++part;
      first = static_cast<int>(partStart[static_cast<std::size_t>(part)]);
      end = static_cast<int>(partStart[static_cast<std::size_t>(part + 1)]);
    }
    std::nth_element(items + first, items + nth, items + end, less);
  }

  // The split of the range's node: its children at `next` and `next + 1`; the middle item.
  int split(const TopDownRange& r, int next) {
    WcollNode* nodes = model.nodes;
    const int pieces = splitPieces(r.last - r.first + 1);
    double lo[3], hi[3];
    if (rootBoxKnown && r.first == 0 && r.last == model.tris->count - 1) {
      std::copy(rootBox.begin(), rootBox.begin() + 3, lo);
      std::copy(rootBox.begin() + 3, rootBox.end(), hi);
    } else if (pieces > 0) {
      centroidBoxInPieces(r.first, r.last + 1, pieces, lo, hi);
    } else {
      centroidBox(r.first, r.last + 1, lo, hi);
    }
    int axis = 0;
    for (int c = 1; c < 3; ++c)
      if (hi[c] - lo[c] > hi[axis] - lo[axis]) axis = c;
    const int middle = (r.first + r.last) / 2;
    if (pieces > 0)
      selectInPieces(r.first, r.last + 1, middle, pieces, TopDownLess{axis});
    else
      std::nth_element(items + r.first, items + middle, items + r.last + 1, TopDownLess{axis});
    WcollNode& node = nodes[r.node];
    node.left = &nodes[next];
    node.right = &nodes[next + 1];
    return middle;
  }

  // The subtree of the range in depth-first order, its nodes below the root numbered from `next`, then
  // its boxes and first leaves.
  void buildSerial(const TopDownRange& root, int next) {
    WcollNode* nodes = model.nodes;
    int used = next;
    std::vector<TopDownRange> stack{root};
    while (!stack.empty()) {
      const TopDownRange r = stack.back();
      stack.pop_back();
      if (r.first == r.last) {
        WcollNode& node = nodes[r.node];
        node.left = node.right = nullptr;
        node.triangle = items[static_cast<std::size_t>(r.first)].triangle;
        continue;
      }
      const int middle = split(r, used);
      stack.push_back({used + 1, middle + 1, r.last});
      stack.push_back({used, r.first, middle});
      used += 2;
    }
    wcollRefitNode(model, &nodes[root.node]);
    setFirstLeaves(&nodes[root.node]);
  }

  // The same numbering as the serial build: a subtree of m items takes 2m - 1 nodes, so the right
  // half's nodes start after the left half's whatever order the tasks run in.
  void build(const TopDownRange& r, int next) {
    if (failed.load(std::memory_order_relaxed)) return;
    if (r.last - r.first + 1 <= kTopDownTaskItems) {
      try {
        buildSerial(r, next);
      } catch (const std::bad_alloc&) {
        failed.store(true, std::memory_order_relaxed);
      }
      return;
    }
    int middle = 0;
    try {
      middle = split(r, next);
    } catch (const std::bad_alloc&) {
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    const int leftItems = middle - r.first + 1;
#pragma omp task default(shared) firstprivate(r, next, middle)
    build({next, r.first, middle}, next + 2);
#pragma omp task default(shared) firstprivate(r, next, middle, leftItems)
    build({next + 1, middle + 1, r.last}, next + 2 * leftItems);
#pragma omp taskwait
    // As the refit and the first leaves of the serial build set them.
    WcollNode& node = model.nodes[r.node];
    for (int c = 0; c < 3; ++c) {
      node.box[c] = std::min(node.left->box[c], node.right->box[c]);
      node.box[c + 3] = std::max(node.left->box[c + 3], node.right->box[c + 3]);
    }
    node.triangle = std::min(node.left->triangle, node.right->triangle);
  }

  // The item of triangle i: its centroid, NaN coordinates made 0 (the selection needs an order: a
  // triangle without a centroid goes anywhere).
  void setItem(int i) {
    double t[9];
    triangleFloatToDouble(t, model.tris->items[static_cast<std::size_t>(i)].data());
    TopDownItem& item = items[static_cast<std::size_t>(i)];
    item.triangle = i;
    for (int c = 0; c < 3; ++c) {
      item.centroid[c] = (t[c] + t[3 + c] + t[6 + c]) / 3.0;
      if (std::isnan(item.centroid[c])) item.centroid[c] = 0.0;
    }
  }

  void run() {
    const int n = model.tris->count;
    const int pieces = splitPieces(n);
    if (pieces > 0) {
      // The root's centroid box comes with the centroids: its split takes it instead of a pass of its own.
      std::vector<std::array<double, 6>> boxes(static_cast<std::size_t>(pieces));
      forEachTask(pieces, [&](int k) {
        const int first = static_cast<int>(std::int64_t{n} * k / pieces);
        const int end = static_cast<int>(std::int64_t{n} * (k + 1) / pieces);
        for (int i = first; i < end; ++i) setItem(i);
        std::array<double, 6> b;
        centroidBox(first, end, b.data(), b.data() + 3);
        boxes[static_cast<std::size_t>(k)] = b;
      });
      joinBoxes(boxes, rootBox.data(), rootBox.data() + 3);
      rootBoxKnown = true;
    } else {
      // An unsigned 64-bit counter, as the taskloop keeps its bounds (see forEachTask).
      const auto count = static_cast<std::uint64_t>(n > 0 ? n : 0);
#pragma omp taskloop grainsize(kCentroidGrain) default(shared)
      for (std::uint64_t i = 0; i < count; ++i) setItem(static_cast<int>(i));
    }
    build({0, 0, n - 1}, 1);
  }
};

// Large trees are built by tasks: of the team already running (a fixed model among other set-up
// work), else of a team of their own.
int wcollBuildTopDown(WcollModelView& model) {
  try {
    // Unset: the build's tasks write every item and node, so the pages are first touched there, in
    // parallel.
    const auto n = static_cast<std::size_t>(model.tris->count);
    const std::unique_ptr<TopDownItem[]> items(new TopDownItem[n]);
    const std::unique_ptr<TopDownItem[]> scratch(model.tris->count > kParallelSplitItems ? new TopDownItem[n]
                                                                                         : nullptr);
    TopDownBuild b{model, items.get(), scratch.get()};
    if (omp_in_parallel() || omp_get_level() > 0 || model.tris->count <= kTopDownTaskItems) {
      b.run();
    } else {
#pragma omp parallel
#pragma omp single
      b.run();
    }
    if (b.failed.load()) return kTreeNoMemory;
    model.root = &model.nodes[0];
  } catch (const std::bad_alloc&) {
    return kTreeNoMemory;
  }
  return 1;
}

// Box of a node as the query sees it: re-bounded through a rotation the boxes were not
// refitted with, then moved by the translation; rounded outward.
void placedBox(const WcollModelView& model, const WcollNode& node, float out[6]) {
  const Mat4& r = model.rotation;
  // Stored boxes are used as they stand after a refit, and for a rotation with a unit
  // diagonal: the latter is right only for boxes last refitted with that rotation, so
  // callers always refit after setting a rotation.
  const bool asStored = model.boxesCurrent != 0 || (r.at(0, 0) == 1.0 && r.at(1, 1) == 1.0 && r.at(2, 2) == 1.0);
  double lo[3], hi[3];
  if (asStored) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = static_cast<double>(node.box[c]);
      hi[c] = static_cast<double>(node.box[c + 3]);
    }
  } else {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::numeric_limits<double>::max();
      hi[c] = -std::numeric_limits<double>::max();
    }
    for (int corner = 0; corner < 8; ++corner) {
      const double p[3] = {static_cast<double>(node.box[(corner & 1) ? 3 : 0]),
                           static_cast<double>(node.box[(corner & 2) ? 4 : 1]),
                           static_cast<double>(node.box[(corner & 4) ? 5 : 2])};
      double q[3];
      mat4TransformPoint(p, r, q);
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], q[c]);
        hi[c] = std::max(hi[c], q[c]);
      }
    }
    // The re-bounded box is rounded outward before the translation is added.
    for (int c = 0; c < 3; ++c) {
      lo[c] = static_cast<double>(floatDown(lo[c]));
      hi[c] = static_cast<double>(floatUp(hi[c]));
    }
  }
  for (int c = 0; c < 3; ++c) {
    const double t = static_cast<double>(model.translation[c]);
    out[c] = floatDown(lo[c] + t);
    out[c + 3] = floatUp(hi[c] + t);
  }
}

int wcollBoxesDisjoint(const WcollModelView& a, const WcollNode& na, const WcollModelView& b, const WcollNode& nb) {
  float ba[6], bb[6];
  placedBox(a, na, ba);
  placedBox(b, nb, bb);
  for (int c = 0; c < 3; ++c)
    if (!(ba[c] <= bb[c + 3] && bb[c] <= ba[c + 3])) return 1;
  return 0;
}

// The triangle placed by its model's rotation, then moved by its translation.
void placedTriangle(const WcollModelView& model, int triangle, double out[9]) {
  rotatedTriangle(model, triangle, out);
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c) out[3 * v + c] += static_cast<double>(model.translation[c]);
}

int wcollTrianglesTouch(const WcollModelView& a, int ta, const WcollModelView& b, int tb) {
  double p[9], q[9];
  placedTriangle(a, ta, p);
  placedTriangle(b, tb, q);
  return triTriIntersect(p, q);
}

struct CollideQuery {
  const WcollModelView& a;
  const WcollModelView& b;
  int allPairs;
  PairList* pairs;
  bool stop = false;
};

void wcollCollideNodes(CollideQuery& q, const WcollNode* na, const WcollNode* nb) {
  if (q.stop || na == nullptr || nb == nullptr) return;
  if (wcollBoxesDisjoint(q.a, *na, q.b, *nb)) return;
  const bool leafA = isLeaf(*na), leafB = isLeaf(*nb);
  if (!leafA && !leafB) {
    wcollCollideNodes(q, na->left, nb->left);
    wcollCollideNodes(q, na->left, nb->right);
    wcollCollideNodes(q, na->right, nb->left);
    wcollCollideNodes(q, na->right, nb->right);
  } else if (!leafA) {
    wcollCollideNodes(q, na->left, nb);
    wcollCollideNodes(q, na->right, nb);
  } else if (!leafB) {
    wcollCollideNodes(q, na, nb->left);
    wcollCollideNodes(q, na, nb->right);
  } else if (wcollTrianglesTouch(q.a, na->triangle, q.b, nb->triangle)) {
    const bool appended = q.pairs != nullptr && pairListAppend(q.pairs, IndexPair{na->triangle, nb->triangle}) >= 0;
    if (!appended || q.allPairs == 0) q.stop = true;
  }
}

// The levels of the pairwise build over n triangles: every leaf lies that deep.
int pairwiseDepth(int n) {
  int depth = 0;
  for (int m = n; m > 1; m = (m + 1) / 2) ++depth;
  return depth;
}

// The place of the pair (ta, tb) in the order in which the descent over two pairwise-built trees
// meets its leaf pairs: the branch bits of both paths from the root, level by level, a's before b's.
// It grows with either index, so the pair of the two smallest indices below two nodes bounds every
// pair beneath them.
std::uint64_t pairwiseOrder(std::int32_t ta, std::int32_t tb, int depthA, int depthB) {
  std::uint64_t key = 0;
  const auto ua = static_cast<std::uint32_t>(ta), ub = static_cast<std::uint32_t>(tb);
  for (int level = 1; level <= std::max(depthA, depthB); ++level) {
    if (level <= depthA) key = (key << 1) | ((ua >> (depthA - level)) & 1u);
    if (level <= depthB) key = (key << 1) | ((ub >> (depthB - level)) & 1u);
  }
  return key;
}

// Contacts of trees of any shape, reported as the pairwise-built trees of the same lists would
// report them: the first contact is the one of the lowest order, all contacts come in that order.
struct OrderedQuery {
  const WcollModelView& a;
  const WcollModelView& b;
  int depthA, depthB;
  bool all;  // every contact, else the first in order only
  std::uint64_t best = ~std::uint64_t{0};
  IndexPair first{-1, -1};
  std::vector<std::pair<std::uint64_t, IndexPair>> found;  // all contacts
};

void orderedCollideNodes(OrderedQuery& q, const WcollNode* na, const WcollNode* nb) {
  if (na == nullptr || nb == nullptr) return;
  if (!q.all && pairwiseOrder(na->triangle, nb->triangle, q.depthA, q.depthB) >= q.best) return;
  if (wcollBoxesDisjoint(q.a, *na, q.b, *nb)) return;
  const bool leafA = isLeaf(*na), leafB = isLeaf(*nb);
  if (leafA && leafB) {
    if (!wcollTrianglesTouch(q.a, na->triangle, q.b, nb->triangle)) return;
    const std::uint64_t key = pairwiseOrder(na->triangle, nb->triangle, q.depthA, q.depthB);
    const IndexPair pair{na->triangle, nb->triangle};
    if (q.all) {
      q.found.emplace_back(key, pair);
    } else if (key < q.best) {
      q.best = key;
      q.first = pair;
    }
    return;
  }
  const WcollNode* as[2] = {leafA ? na : na->left, leafA ? nullptr : na->right};
  const WcollNode* bs[2] = {leafB ? nb : nb->left, leafB ? nullptr : nb->right};
  // Child pairs by their bound, so that the lowest contact is met early and bounds the rest.
  std::pair<std::uint64_t, int> next[4];
  int count = 0;
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k)
      if (as[i] && bs[k])
        next[count++] = {pairwiseOrder(as[i]->triangle, bs[k]->triangle, q.depthA, q.depthB), 2 * i + k};
  for (int c = 1; c < count; ++c)
    for (int d = c; d > 0 && next[d] < next[d - 1]; --d) std::swap(next[d], next[d - 1]);
  for (int c = 0; c < count; ++c) orderedCollideNodes(q, as[next[c].second / 2], bs[next[c].second % 2]);
}

// wcollCollide for a tree that is not pairwise-built. The answer (contact or not) depends on the
// leaf boxes and triangles only; the reported pairs and their order are made to match.
int orderedCollide(const WcollModelView& a, const WcollModelView& b, int allPairs, PairList* pairs) {
  if (pairs == nullptr) {
    // Any contact will do.
    CollideQuery q{a, b, 0, nullptr};
    wcollCollideNodes(q, a.root, b.root);
    return q.stop ? 1 : 0;
  }
  OrderedQuery q{a,
                 b,
                 pairwiseDepth(a.tris->count),
                 pairwiseDepth(b.tris->count),
                 allPairs != 0,
                 ~std::uint64_t{0},
                 IndexPair{-1, -1},
                 {}};
  try {
    orderedCollideNodes(q, a.root, b.root);
  } catch (const std::bad_alloc&) {
    // The contacts cannot be put in order: report the first one of the plain descent.
    CollideQuery plain{a, b, 0, pairs};
    wcollCollideNodes(plain, a.root, b.root);
    return plain.stop ? 1 : 0;
  }
  if (!q.all) {
    if (q.first.first < 0) return 0;
    pairListAppend(pairs, q.first);
    return 1;
  }
  std::sort(q.found.begin(), q.found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& f : q.found)
    if (pairListAppend(pairs, f.second) < 0) break;
  return q.found.empty() ? 0 : 1;
}

}  // namespace

WcollBuildSettings& wcollBuildSettings() {
  // Read by wcollModelCreate; written only by tests, before any model is built.
  static WcollBuildSettings settings;
  return settings;
}

int wcollNodeCapacity(int n) {
  int total = n, m = n;
  do {
    m = (m + 1) / 2;
    total += m;
  } while (m > 1);
  return total;
}

WcollModel* wcollModelCreate(FloatTriangleList* tris) { return createModel(tris, wcollBuildSettings().topDown != 0); }

WcollModel* wcollModelCreateTopDown(FloatTriangleList* tris) { return createModel(tris, true); }

namespace {

WcollModel* createModel(FloatTriangleList* tris, bool topDown) {
  errTraceClear();
  if (tris == nullptr || tris->count < 1) return nullptr;
  WcollModel* model = tryNew<WcollModel>();
  if (model == nullptr) {
    errTraceSet(-1, kTraceSource, kLineModelRecord);
    return nullptr;
  }
  model->nodeCapacity = wcollNodeCapacity(tris->count);
  // The top-down build writes its 2n - 1 nodes whole; the rest of the capacity stays zero.
  const std::size_t used = topDown ? static_cast<std::size_t>(2 * tris->count - 1) : 0;
  model->nodeStore = topDown ? tryAllocArray<WcollNode>(static_cast<std::size_t>(model->nodeCapacity))
                             : tryAllocArrayZeroed<WcollNode>(static_cast<std::size_t>(model->nodeCapacity));
  if (model->nodeStore && topDown)
    std::fill(model->nodeStore.get() + used, model->nodeStore.get() + model->nodeCapacity, WcollNode{});
  if (!model->nodeStore) {
    errTraceSet(-1, kTraceSource, kLineNodeArray);
    wcollModelFree(model);
    return nullptr;
  }
  model->nodes = model->nodeStore.get();
  model->tris = tris;
  mat4Identity(model->rotation);
  model->topDown = topDown ? 1 : 0;
  const int built = topDown ? wcollBuildTopDown(*model) : wcollBuildBottomUp(*model);
  if (built < 0) {
    errTraceSet(built, kTraceSource, kLineBuild);
    wcollModelFree(model);
    return nullptr;
  }
  // Built with the identity: the root box is the one of the model's own frame.
  std::copy(model->root->box, model->root->box + 6, model->ownBox);
  return model;
}

}  // namespace

WcollModel* wcollModelShare(const WcollModel& from, FloatTriangleList* tris) {
  WcollModel* model = tryNew<WcollModel>();
  if (model == nullptr) return nullptr;
  static_cast<WcollModelView&>(*model) = from;
  model->tris = tris;
  model->nodeStore = from.nodeStore;
  return model;
}

void wcollModelFree(WcollModel* model) {
  if (model == nullptr) return;
  if (model->ownsTris) floatTriangleListFree(model->tris);
  delete model;
}

void wcollModelSetRotation(WcollModelView* model, const Mat4* rotation) {
  if (model == nullptr) return;
  mat4Copy(model->rotation, *rotation);
  model->boxesCurrent = 0;
}

void wcollModelSetTranslation(WcollModelView* model, float x, float y, float z) {
  if (model == nullptr) return;
  model->translation[0] = x;
  model->translation[1] = y;
  model->translation[2] = z;
}

void wcollModelRefit(WcollModelView* model) {
  if (model == nullptr) return;
  model->boxesCurrent = 1;
  if (model->root != nullptr) wcollRefitTree(*model);
}

namespace {

bool anyLeafMeets(const WcollModelView& model, const WcollNode* node, const float box[6]) {
  if (node == nullptr) return false;
  float b[6];
  placedBox(model, *node, b);
  for (int c = 0; c < 3; ++c)
    if (!(b[c] <= box[c + 3] && box[c] <= b[c + 3])) return false;
  if (isLeaf(*node)) return true;
  return anyLeafMeets(model, node->left, box) || anyLeafMeets(model, node->right, box);
}

}  // namespace

int wcollMayMeet(const WcollModelView* fixed, const WcollModelView* movable) {
  if (fixed == nullptr || movable == nullptr || fixed->root == nullptr || movable->root == nullptr) return 1;
  // The own box as a stale root: bounded through the whole rotation.
  WcollNode top{};
  std::copy(movable->ownBox, movable->ownBox + 6, top.box);
  WcollModelView frame = *movable;
  frame.boxesCurrent = 0;
  float box[6];
  placedBox(frame, top, box);
  return anyLeafMeets(*fixed, fixed->root, box) ? 1 : 0;
}

int wcollCollide(const WcollModelView* a, const WcollModelView* b, int allPairs, PairList* pairs) {
  if (a == nullptr || b == nullptr) return 0;
  if (a->topDown || b->topDown) return orderedCollide(*a, *b, allPairs, pairs);
  CollideQuery q{*a, *b, allPairs, pairs};
  const int before = (allPairs && pairs != nullptr) ? pairs->count : 0;
  wcollCollideNodes(q, a->root, b->root);
  const bool grew = allPairs && pairs != nullptr && pairs->count > before;
  return (q.stop || grew) ? 1 : 0;
}

}  // namespace kx
