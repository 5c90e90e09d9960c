#include "collision/wcoll_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "collision/tri_tri_intersect.h"
#include "geom/alloc_hook.h"
#include "geom/error_trace.h"

namespace kx {

namespace {

constexpr const char* kTraceSource = "wcolldetect";
// Fixed places of the creation failures in the error trace.
constexpr int kLineModelRecord = 1686;
constexpr int kLineNodeArray = 1704;
constexpr int kLineBuild = 1721;

// Float bounds that never fall inside the double value they round.
float floatDown(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}
float floatUp(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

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

void wcollRefitNode(const WcollModelView& model, WcollNode* node) {
  if (node->left != nullptr && node->right != nullptr) {
    wcollRefitNode(model, node->left);
    wcollRefitNode(model, node->right);
    for (int c = 0; c < 3; ++c) {
      node->box[c] = std::min(node->left->box[c], node->right->box[c]);
      node->box[c + 3] = std::max(node->left->box[c + 3], node->right->box[c + 3]);
    }
    return;
  }
  WcollNode* only = node->left != nullptr ? node->left : node->right;
  if (only != nullptr) {
    wcollRefitNode(model, only);
    std::copy(only->box, only->box + 6, node->box);
    return;
  }
  double t[9];
  rotatedTriangle(model, node->triangle, t);
  double lo[3], hi[3];
  for (int c = 0; c < 3; ++c) {
    lo[c] = std::min({t[c], t[3 + c], t[6 + c]});
    hi[c] = std::max({t[c], t[3 + c], t[6 + c]});
  }
  setBox(node->box, lo, hi);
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
  wcollRefitNode(model, model.root);
  return 1;
}

struct TopDownItem {
  int triangle;
  double centroid[3];
};
struct TopDownNode {
  int first, last;  // range of the sorted items, inclusive
  double lo[3], hi[3];
  int left = -1, right = -1;
};

// Splits at the median centroid of the widest centroid spread; -1 when memory runs out.
// The work arrays belong to the call.
int wcollBuildTopDown(WcollModelView& model) {
  const int n = model.tris->count;
  try {
    std::vector<TopDownItem> items(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      double t[9];
      triangleFloatToDouble(t, model.tris->items[static_cast<std::size_t>(i)].data());
      TopDownItem& item = items[static_cast<std::size_t>(i)];
      item.triangle = i;
      for (int c = 0; c < 3; ++c) item.centroid[c] = (t[c] + t[3 + c] + t[6 + c]) / 3.0;
    }
    std::vector<TopDownNode> work;
    work.reserve(static_cast<std::size_t>(2 * n - 1));
    work.push_back({0, n - 1, {}, {}});
    for (std::size_t w = 0; w < work.size(); ++w) {
      const int first = work[w].first, last = work[w].last;
      double clo[3], chi[3];
      for (int c = 0; c < 3; ++c) {
        work[w].lo[c] = clo[c] = std::numeric_limits<double>::max();
        work[w].hi[c] = chi[c] = -std::numeric_limits<double>::max();
      }
      for (int i = first; i <= last; ++i) {
        const TopDownItem& item = items[static_cast<std::size_t>(i)];
        double t[9];
        triangleFloatToDouble(t, model.tris->items[static_cast<std::size_t>(item.triangle)].data());
        for (int c = 0; c < 3; ++c) {
          for (int v = 0; v < 3; ++v) {
            work[w].lo[c] = std::min(work[w].lo[c], t[3 * v + c]);
            work[w].hi[c] = std::max(work[w].hi[c], t[3 * v + c]);
          }
          clo[c] = std::min(clo[c], item.centroid[c]);
          chi[c] = std::max(chi[c], item.centroid[c]);
        }
      }
      if (first == last) continue;
      int axis = 0;
      for (int c = 1; c < 3; ++c)
        if (chi[c] - clo[c] > chi[axis] - clo[axis]) axis = c;
      auto byAxis = [axis](const TopDownItem& a, const TopDownItem& b) { return a.centroid[axis] < b.centroid[axis]; };
      const auto begin = items.begin() + first, end = items.begin() + last + 1;
      std::make_heap(begin, end, byAxis);
      std::sort_heap(begin, end, byAxis);
      const int middle = (first + last) / 2;
      work[w].left = static_cast<int>(work.size());
      work.push_back({first, middle, {}, {}});
      work[w].right = static_cast<int>(work.size());
      work.push_back({middle + 1, last, {}, {}});
    }
    WcollNode* nodes = model.nodes;
    for (std::size_t w = 0; w < work.size(); ++w) {
      const TopDownNode& node = work[w];
      WcollNode& out = nodes[w];
      setBox(out.box, node.lo, node.hi);
      out.left = node.left >= 0 ? &nodes[node.left] : nullptr;
      out.right = node.right >= 0 ? &nodes[node.right] : nullptr;
      out.triangle = node.left < 0 ? items[static_cast<std::size_t>(node.first)].triangle : 0;
    }
    model.root = &nodes[0];
  } catch (const std::bad_alloc&) {
    return -1;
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

WcollModel* wcollModelCreate(FloatTriangleList* tris) {
  errTraceClear();
  if (tris == nullptr || tris->count < 1) return nullptr;
  WcollModel* model = tryNew<WcollModel>();
  if (model == nullptr) {
    errTraceSet(-1, kTraceSource, kLineModelRecord);
    return nullptr;
  }
  model->nodeCapacity = wcollNodeCapacity(tris->count);
  model->nodeStore = tryAllocArrayZeroed<WcollNode>(static_cast<std::size_t>(model->nodeCapacity));
  if (!model->nodeStore) {
    errTraceSet(-1, kTraceSource, kLineNodeArray);
    wcollModelFree(model);
    return nullptr;
  }
  model->nodes = model->nodeStore.get();
  model->tris = tris;
  mat4Identity(model->rotation);
  const int built = wcollBuildSettings().topDown ? wcollBuildTopDown(*model) : wcollBuildBottomUp(*model);
  if (built < 0) {
    errTraceSet(built, kTraceSource, kLineBuild);
    wcollModelFree(model);
    return nullptr;
  }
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
  if (model->root != nullptr) wcollRefitNode(*model, model->root);
}

int wcollCollide(const WcollModelView* a, const WcollModelView* b, int allPairs, PairList* pairs) {
  if (a == nullptr || b == nullptr) return 0;
  CollideQuery q{*a, *b, allPairs, pairs};
  const int before = (allPairs && pairs != nullptr) ? pairs->count : 0;
  wcollCollideNodes(q, a->root, b->root);
  const bool grew = allPairs && pairs != nullptr && pairs->count > before;
  return (q.stop || grew) ? 1 : 0;
}

}  // namespace kx
