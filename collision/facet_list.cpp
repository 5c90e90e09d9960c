/*
 * Polyhedron files are read into tagged, linked facet lists of triangles or quads. The reader
 * returns linked nodes of facets, and each point is mapped into the calculation frame by one
 * PointMapping fixed per load. The box of all points grows point by point as facets are copied.
 * The facets are then sorted by top z and their per-facet boxes filled in sorted order. Any
 * failure returns null, and the owning pointers release whatever was made.
 */
#include "collision/facet_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "collision/facet_order.h"
#include "collision/facet_scale.h"
#include "collision/poly_reader.h"
#include "geom/alloc_hook.h"
#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "geom/work_frames.h"
#include "platform/c_locale.h"

namespace kx {

namespace {

// The z snap of polyTriangleZSnap runs above this threshold only; the threshold stays at 0.001.
constexpr double kPolyZSnapThreshold = 0.001;
// polyTriangleZSnap sets a z within this distance of zero to exactly 0.
constexpr double kPolyZSnapSpan = 0.01;
constexpr int kReadErrorLevel = 9;

// How the loaders take a file's points into the calculation frame; fixed for one load.
struct PointMapping {
  double scales[3];
  bool framesValid;
  bool mirror;

  // Order per point: the file-frame map, then the per-axis scale, then, only when the work frames
  // are valid, the mirror and the world-to-calc transform.
  void apply(double* p) const {
    polyFrameMapPoint(p);
    for (int a = 0; a < 3; ++a) p[a] *= scales[a];
    if (!framesValid) return;
    if (mirror) mirrorPoint(p);
    worldToCalc(p);
  }
};

// False (after one message) when a scale would flatten or blow up the model.
bool mappingFor(const char* fileName, PointMapping* out) {
  // The first zero or non-finite scale stops the load with one message naming all three scales and
  // the file. For example, scales 1, 0, 1 refuse the file.
  facetScaleGet(out->scales);
  for (double s : out->scales) {
    if (std::isfinite(s) && s != 0.0) continue;
    char text[kMessageTextLimit + 1];
    formatC(text, sizeof text, "axis scales %g, %g, %g refuse %s", out->scales[0], out->scales[1], out->scales[2],
            fileName ? fileName : "");
    messageNumberText(kReadErrorLevel, kFreeTextMessageId, "* Error: Read error in %s", text);
    return false;
  }
  // Read once here, so every point of one load is mapped the same way.
  out->framesValid = workFrames().framesValid != 0;
  out->mirror = mirrorFlag(1) != 0;
  return true;
}

// The tag field is zero-filled and at most kFacetListTagBytes - 1 characters are copied, so the
// tag is always terminated. A longer tag is cut, and a null tag gives an empty one.
void copyTag(char* to, const char* tag) {
  std::memset(to, 0, kFacetListTagBytes);
  if (tag) std::strncpy(to, tag, kFacetListTagBytes - 1);
}

template <class Node>
std::int64_t usedFacets(const Node* nodes) {
  std::int64_t n = 0;
  for (const Node* node = nodes; node; node = node->next) n += node->used;
  return n;
}

template <class Node>
struct NodeListDeleter {
  void operator()(Node* nodes) const { polyFacetNodeListFree(nodes); }
};

// The nodes of a file and their facet count; null when the scales refuse the file, the reader fails,
// there is no polyhedron or the count does not fit.
template <class Node>
std::unique_ptr<Node, NodeListDeleter<Node>> readNodes(const char* fileName, std::int16_t (*read)(const char*, Node**),
                                                       PointMapping* mapping, std::int32_t* count) {
  // The nodes are owned right after the read, so they are freed on every early return, including a
  // failed read that still produced nodes. *count is set only on success, and the limit keeps 3 *
  // count within 32 bits.
  std::unique_ptr<Node, NodeListDeleter<Node>> none;
  if (!mappingFor(fileName, mapping)) return none;
  Node* first = nullptr;
  const std::int16_t r = read(fileName, &first);
  std::unique_ptr<Node, NodeListDeleter<Node>> nodes(first);
  if (r != 0 || !nodes) return none;
  const std::int64_t total = usedFacets(nodes.get());
  if (total > INT32_MAX / 3) return none;
  *count = static_cast<std::int32_t>(total);
  return nodes;
}

// A list node with its tag, id and per-facet boxes for n facets; null when memory runs out.
template <class List>
std::unique_ptr<List> newList(const char* tag, std::int32_t id, std::int32_t n) {
  // On any failure the unique_ptr deletes the partly made list. Tag and id are set only once both
  // box arrays exist.
  std::unique_ptr<List> list(tryNew<List>());
  if (!list) return nullptr;
  list->facetMin = tryAllocArray<double>(3 * static_cast<std::size_t>(n));
  list->facetMax = tryAllocArray<double>(3 * static_cast<std::size_t>(n));
  if (!list->facetMin || !list->facetMax) return nullptr;
  copyTag(list->tag, tag);
  list->id = id;
  return list;
}

// The first point sets both corners of the box; every later point only widens it.
void startOrWiden(bool first, const double* p, double* min, double* max) {
  if (first) {
    std::copy(p, p + 3, min);
    std::copy(p, p + 3, max);
  } else {
    boxWidenByPoint(p, min, max);
  }
}

}  // namespace

// Example: after triangleSnapZ, a vertex z of -0.004 lies within 0.01 of zero and becomes 0.
void polyTriangleZSnap(double* t) {
  triangleSnapZ(t, kPolyZSnapSpan);
  for (int v = 0; v < 3; ++v)
    if (std::fabs(t[3 * v + 2]) < kPolyZSnapSpan) t[3 * v + 2] = 0.0;
}

QuadFacetSet* quadFacetSetCreate(std::int32_t n) {
  // Room for at least two quads, even for a count of 0 or 1.
  const std::int32_t capacity = std::max(n, 2);
  QuadFacetSet* set = tryNew<QuadFacetSet>();
  if (!set) return nullptr;
  set->quads = tryAllocArray<QuadFacet>(static_cast<std::size_t>(capacity));
  if (!set->quads) {
    delete set;
    return nullptr;
  }
  set->capacity = capacity;
  return set;
}

TriFacetList* triFacetListLoad(const char* fileName, const char* tag, std::int32_t id) {
  PointMapping mapping;
  std::int32_t n = 0;
  auto nodes = readNodes(fileName, polyhedronReadTriangles, &mapping, &n);
  if (!nodes) return nullptr;
  std::unique_ptr<TriFacetList> list = newList<TriFacetList>(tag, id, n);
  if (!list) return nullptr;
  // The mesh is made for exactly the facet count summed from the nodes, so the copy below cannot
  // pass its end.
  list->mesh.reset(triangleMeshCreate(n));
  if (!list->mesh) return nullptr;

  TriangleMesh& mesh = *list->mesh;
  for (const PolyTriangleNode* node = nodes.get(); node; node = node->next) {
    for (std::int32_t i = 0; i < node->used; ++i) {
      Triangle9 t = node->facets[static_cast<std::size_t>(i)];
      for (int v = 0; v < 3; ++v) mapping.apply(t.data() + 3 * v);
      if (kPolyZSnapThreshold > kPolyZSnapSpan) polyTriangleZSnap(t.data());
      for (int v = 0; v < 3; ++v) startOrWiden(mesh.count == 0 && v == 0, t.data() + 3 * v, mesh.boxMin, mesh.boxMax);
      // The vertices are reordered before the triangle is stored; the box above was already
      // widened by all three.
      triangleHighestFirst(t.data());
      mesh.items[static_cast<std::size_t>(mesh.count++)] = t;
    }
  }
  // Per-facet boxes are taken after the sort, so box i belongs to sorted triangle i.
  if (triangleMeshSortByTopZ(&mesh) != 0) return nullptr;
  triangleBoxes(mesh.items.get(), mesh.count, list->facetMin.get(), list->facetMax.get());
  return list.release();
}

QuadFacetList* quadFacetListLoad(const char* fileName, const char* tag, std::int32_t id, bool turnedBoxes) {
  PointMapping mapping;
  std::int32_t n = 0;
  auto nodes = readNodes(fileName, polyhedronReadQuads, &mapping, &n);
  if (!nodes) return nullptr;
  std::unique_ptr<QuadFacetList> list = newList<QuadFacetList>(tag, id, n);
  if (!list) return nullptr;
  list->set.reset(quadFacetSetCreate(n));
  if (!list->set) return nullptr;
  // Two doubles per quad, allocated before any copying so a failure leaves nothing half filled.
  if (turnedBoxes) {
    list->turnedMin = tryAllocArray<double>(2 * static_cast<std::size_t>(n));
    list->turnedMax = tryAllocArray<double>(2 * static_cast<std::size_t>(n));
    if (!list->turnedMin || !list->turnedMax) return nullptr;
  }
  QuadFacetSet& set = *list->set;
  for (PolyQuadNode* node = nodes.get(); node; node = node->next) {
    for (std::int32_t i = 0; i < node->used; ++i) {
      QuadFacet q = node->facets[static_cast<std::size_t>(i)];
      for (int k = 0; k < kQuadFacetCorners; ++k) {
        double p[3];
        quadFacetCorner(q, k, p);
        mapping.apply(p);
        quadFacetSetCorner(q, k, p);
        startOrWiden(set.count == 0 && k == 0, p, set.boxMin, set.boxMax);
      }
      // Quads are turned counter-clockwise only when turned boxes are wanted.
      if (turnedBoxes) quadOrientCounterClockwise(q);
      set.quads[static_cast<std::size_t>(set.count++)] = q;
    }
    node->facets.reset();  // copied: the room goes back before the next node's copy
  }
  if (quadFacetsSortByTopZ(set.quads.get(), set.count) != 0) return nullptr;
  quadFacetBoxes(set.quads.get(), set.count, list->facetMin.get(), list->facetMax.get());
  // Taken after the sort, so turned box i belongs to sorted quad i.
  if (turnedBoxes)
    for (std::int32_t i = 0; i < set.count; ++i)
      quadTurnedBox(set.quads[static_cast<std::size_t>(i)], list->turnedMin.get() + 2 * i,
                    list->turnedMax.get() + 2 * i);
  return list.release();
}

// The next pointer is read before the node is deleted. A null list is accepted.
void triFacetListFree(TriFacetList* node) {
  while (node) {
    TriFacetList* next = node->next;
    delete node;
    node = next;
  }
}

void quadFacetListFree(QuadFacetList* node) {
  while (node) {
    QuadFacetList* next = node->next;
    delete node;
    node = next;
  }
}

}  // namespace kx
