/*
 * Turns the closed loops of a graph into a Region of faces with holes. contourGraphToRegion
 * collects the loop-start edges, and nestLoops fills one LoopRecord per loop. It makes
 * inconsistent walks consistent, orients loops by signed area and, when there are several loops,
 * gives each a box and, from five edges up, a slab index. nestingTableBuild then records
 * containment and orders the loops by depth. Loops are reversed so even depths run
 * counter-clockwise and odd depths clockwise, facesAssemble pairs each even-depth loop with its
 * direct holes, and unoriented loops are removed from the graph.
 */
#include "region/loop_nesting.h"

#include <algorithm>
#include <new>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/box.h"
#include "geom/roots.h"
#include "region/edge_side.h"
#include "region/graph_prepare.h"
#include "region/point_query.h"

namespace kx {

namespace {

// Node flags set by contourGraphCollectLoops when every edge of a loop is horizontal or vertical;
// nestLoops gives such loops no area and so no orientation.
constexpr std::uint32_t kNodeHorizontal = 16;
constexpr std::uint32_t kNodeVertical = 32;

// Visits one loop: from start along the edge list up to, not including, the next edge carrying
// kEdgeLoopStart, or the list end.
template <class Fn>
void forLoopEdges(ContourEdge* start, Fn fn) {
  for (ContourEdge* e = start; e; e = e->next) {
    if (e != start && (e->flags & kEdgeLoopStart)) break;
    fn(e);
  }
}

// Bit j lives in byte j / 8 at position j % 8; loop 10 is bit 2 of byte 1.
bool insideBit(const NestingEntry& e, std::uint32_t j) { return (e.bits[j / 8] >> (j % 8)) & 1u; }

// Orders pointers to coordinate arrays by their first coordinate (x), returning -1, 0 or 1.
int compareX(const void* a, const void* b) {
  const double xa = (*static_cast<const double* const*>(a))[0];
  const double xb = (*static_cast<const double* const*>(b))[0];
  return xa < xb ? -1 : (xa > xb ? 1 : 0);
}

// Box of the loop's edges and, for a long loop, the slab index of its edges. false on failure.
bool loopBuildIndex(LoopRecord* rec) {
  const int count = loopEdgeCount(rec->loopStart);
  if (count < 2) return false;
  // The box keeps pointers into edge coordinates: the first edge sets all four, and later edges
  // lower the minima (k 0, 1) or raise the maxima (k 2, 3).
  bool first = true;
  forLoopEdges(rec->loopStart, [&](ContourEdge* e) {
    const CoordRefBox b = edgeBox(e);
    for (int k = 0; k < 4; ++k) {
      if (first || (k < 2 ? *b.v[k] < *rec->box[k] : *b.v[k] > *rec->box[k])) rec->box[k] = b.v[k];
    }
    first = false;
  });
  // Loops of two to four edges keep only the box, and loopInside then tests them without a slab.
  if (count < 5) return true;
  // Both ends of every edge, sorted by x, seed the slab index.
  auto points = tryAllocArray<void*>(2 * static_cast<std::size_t>(count));
  if (!points) return false;
  int k = 0;
  forLoopEdges(rec->loopStart, [&](ContourEdge* e) {
    points[k++] = e->from->coords;
    points[k++] = e->to->coords;
  });
  quickSortPtrs(points.get(), k, compareX);
  rec->slab = slabIndexFromPoints(reinterpret_cast<const double* const*>(points.get()), k, 0.0);
  return rec->slab && slabIndexAddLoop(rec->loopStart, rec->slab) == 0;
}

// 1 loop b inside loop a, 0 not, negative failure.
int loopInside(const LoopRecord* a, const LoopRecord* b) {
  return a->slab ? loopInsideSlab(a->slab, b->loopStart) : loopInsideLoop(a->loopStart, b->loopStart);
}

// The destructor destroys every record's slab index, so each early return of nestLoops releases
// them together with the table.
struct LoopSet {
  std::vector<LoopRecord> recs;
  std::unique_ptr<NestingTable> table;
  LoopSet() = default;
  LoopSet(const LoopSet&) = delete;
  LoopSet& operator=(const LoopSet&) = delete;
  ~LoopSet() {
    for (LoopRecord& r : recs) slabIndexDestroy(r.slab);
  }
};

// Steps after collecting the loops; false on failure (*region then holds what was built).
bool nestLoops(ContourGraph* graph, RefNode* loops, Region** region) {
  LoopSet set;
  const int n = listCount(loops);
  set.recs.resize(static_cast<std::size_t>(n));
  std::vector<std::uint32_t> nodeFlags;
  int i = 0;
  for (const RefNode* node = loops; node; node = node->next, ++i) {
    // The record index is the list position, which also indexes nodeFlags.
    set.recs[static_cast<std::size_t>(i)].index = static_cast<std::uint32_t>(i);
    set.recs[static_cast<std::size_t>(i)].loopStart = static_cast<ContourEdge*>(node->payload);
    nodeFlags.push_back(node->flags);
  }
  for (LoopRecord& r : set.recs) {
    // Only loops whose extraction walk met edges against its sense are rewritten; the start edge
    // may change.
    if (!(r.loopStart->flags & kEdgeLoopMark)) continue;
    r.flags |= kLoopReoriented;
    r.loopStart = loopMakeConsistent(graph, r.loopStart);
    if (!r.loopStart) return false;
  }
  for (LoopRecord& r : set.recs) {
    // All-horizontal or all-vertical loops, and those where loopSampleX gives 1, keep area 0 and
    // no orientation bit.
    if (nodeFlags[r.index] & (kNodeHorizontal | kNodeVertical)) continue;
    double x[2];
    const int s = loopSampleX(r.loopStart, x);
    if (s < 0) return false;
    if (s == 1) continue;
    int status = 0;
    r.area = loopSignedArea(r.loopStart, &status);
    if (r.area > 0) r.flags |= kLoopCounterClockwise;
    // A zero area sets neither bit, so the loop is later dropped.
    if (r.area < 0) r.flags |= kLoopClockwise;
  }
  // A single loop needs no containment tests, so it gets neither a box nor a slab.
  if (n > 1) {
    for (LoopRecord& r : set.recs) {
      if (!loopBuildIndex(&r)) return false;
    }
  }
  std::vector<LoopRecord*> ptrs;
  for (LoopRecord& r : set.recs) ptrs.push_back(&r);
  // nestingTableBuild re-indexes each record by its position in ptrs, which is the same list
  // order.
  set.table = nestingTableBuild(ptrs.data(), n);
  if (!set.table) return false;
  // Outer boundaries (even depth) counter-clockwise, holes clockwise.
  for (int k = 0; k < n; ++k) {
    LoopRecord* r = set.table->order[k];
    if (!(r->flags & kLoopOriented)) continue;
    const bool odd = r->entries->depth % 2 != 0;
    // A hole with positive area, or an outer loop with negative area, is reversed; for example,
    // depth 0 with area -3 becomes area 3.
    if ((r->area > 0) == odd) {
      if (contourGraphReverseLoopLinked(graph, r->loopStart) != kGraphOk) return false;
      // The reversed loop is put first in the edge list, so its start is graph->edges.
      r->loopStart = graph->edges;
      r->area = -r->area;
      // Exactly one orientation bit was set, so the XOR swaps clockwise and counter-clockwise.
      r->flags ^= kLoopOriented;
    }
  }
  int status = 0;
  *region = facesAssemble(set.table.get(), &status);
  if (status) return false;
  for (LoopRecord& r : set.recs) {
    // Loops placed in no face lack an orientation bit and are removed together with the vertices
    // they leave isolated.
    if (r.flags & kLoopOriented) continue;
    if (contourGraphRemoveLoop(graph, r.loopStart, 1) != kGraphOk) return false;
  }
  return true;
}

}  // namespace

RefNode* contourGraphCollectLoops(ContourGraph* graph, int /*cutOut*/, int* status) {
  if (status) *status = kGraphOk;
  RefNode* list = nullptr;
  for (ContourEdge* e = graph ? graph->edges : nullptr; e; e = e->next) {
    // Only edges with kEdgeLoopClosed start a loop; extraction sets that bit on a loop's first
    // edge alone.
    if (!(e->flags & kEdgeLoopClosed)) continue;
    bool horizontal = true, vertical = true;
    forLoopEdges(e, [&](ContourEdge* f) {
      horizontal = horizontal && (f->flags & kEdgeHorizontal);
      vertical = vertical && (f->flags & kEdgeVertical);
    });
    RefNode* node = refNodeCreate((horizontal ? kNodeHorizontal : 0u) | (vertical ? kNodeVertical : 0u), e);
    if (!node) {
      refListFree(list);
      if (status) *status = kGraphFailed;
      return nullptr;
    }
    // Prepending yields reverse edge-list order.
    list = listConcat(node, list);
  }
  return list;
}

std::unique_ptr<NestingTable> nestingTableBuild(LoopRecord* const* loops, int n) {
  if (n < 1 || !loops) return nullptr;
  // Every early return below frees the partly built table, its entries and their bit arrays
  // through the unique_ptrs.
  auto table = std::unique_ptr<NestingTable>(new (std::nothrow) NestingTable);
  if (!table) return nullptr;
  table->n = n;
  table->entries = tryAllocArrayZeroed<NestingEntry>(static_cast<std::size_t>(n));
  table->order = tryAllocArray<LoopRecord*>(static_cast<std::size_t>(n));
  if (!table->entries || !table->order) return nullptr;
  // One bit per loop rounded up to whole bytes: 10 loops need 2 bytes.
  const std::size_t bytes = (static_cast<std::size_t>(n) + 7) / 8;
  for (int i = 0; i < n; ++i) {
    if (!loops[i]) return nullptr;
    table->order[i] = loops[i];
    loops[i]->index = static_cast<std::uint32_t>(i);
    loops[i]->entries = &table->entries[i];
    table->entries[i].bits = tryAllocArrayZeroed<std::uint8_t>(bytes);
    if (!table->entries[i].bits) return nullptr;
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      // Loops whose boxes do not overlap cannot contain each other.
      if (!box2Overlap(loops[i]->box, loops[j]->box)) continue;
      // Tests whether j contains i, then whether i contains j, and stops at the first containment
      // found.
      for (const auto& [inner, outer] : {std::pair{i, j}, std::pair{j, i}}) {
        const int r = loopInside(loops[outer], loops[inner]);
        if (r < 0) return nullptr;
        if (r == 0) continue;
        NestingEntry& in = table->entries[inner];
        // Depth counts every enclosing loop, not only the nearest one.
        in.depth++;
        table->entries[outer].innerCount++;
        in.bits[outer / 8] = static_cast<std::uint8_t>(in.bits[outer / 8] | (1u << (outer % 8)));
        break;
      }
    }
  }
  // Equal depths by loop index, so that runs repeat exactly.
  std::sort(table->order.get(), table->order.get() + n, [](const LoopRecord* a, const LoopRecord* b) {
    return a->entries->depth != b->entries->depth ? a->entries->depth < b->entries->depth : a->index < b->index;
  });
  return table;
}

Region* facesAssemble(NestingTable* table, int* status) {
  *status = kGraphOk;
  Region* faces = nullptr;
  int count = 0;
  bool failed = false;
  const int n = table->n;
  // Loops come in depth order, so an unvisited loop here was not claimed as a hole by any
  // shallower loop.
  for (int k = 0; k < n && !failed; ++k) {
    LoopRecord* outer = table->order[k];
    if (outer->flags & kLoopVisited) continue;
    outer->flags |= kLoopVisited;
    const int depth = outer->entries->depth;
    if (depth % 2 != 0) {
      failed = true;  // a hole that no outer loop claimed
      break;
    }
    // An unoriented outer loop builds no face; its holes are still claimed but lose their
    // orientation, so they are dropped as well.
    const bool oriented = (outer->flags & kLoopOriented) != 0;
    RefNode* holes = nullptr;
    // A direct hole has depth exactly depth + 1 and its bit set for this loop, and the scan stops
    // at the first deeper loop. A depth-2 loop inside a depth-0 one is skipped here and becomes an
    // outer loop itself.
    for (int m = k + 1; m < n && table->order[m]->entries->depth <= depth + 1; ++m) {
      LoopRecord* inner = table->order[m];
      if (inner->entries->depth != depth + 1 || !insideBit(*inner->entries, outer->index)) continue;
      inner->flags |= kLoopVisited;
      if (!oriented) {
        inner->flags &= ~kLoopOriented;
      } else if (inner->flags & kLoopOriented) {
        RefNode* node = refNodeCreate(0, inner->loopStart);
        if (!node) {
          failed = true;
          break;
        }
        holes = listConcat(node, holes);
      }
    }
    if (failed || !oriented) {
      refListFree(holes);
      continue;
    }
    Region* face = holes ? regionCreateFaceWithHoles(nullptr, outer->loopStart, holes, 0)
                         : regionCreateFace(nullptr, outer->loopStart, 0);
    if (!face) {
      refListFree(holes);
      failed = true;
      break;
    }
    faces = listConcat(face, faces);
    ++count;
  }
  // Every loop must have been visited and its start edge must still carry the start and closed
  // bits; the visited bit is cleared on all loops.
  for (int k = 0; k < n; ++k) {
    LoopRecord* r = table->order[k];
    const std::uint32_t need = kEdgeLoopStart | kEdgeLoopClosed;
    if (!(r->flags & kLoopVisited) || (r->loopStart->flags & need) != need) failed = true;
    r->flags &= ~kLoopVisited;
  }
  // Several faces are wrapped in one face set, and a single face is returned as it is.
  if (!failed && count > 1) {
    Region* set = regionCreateFaceSet(nullptr, faces, 0);
    if (!set) {
      failed = true;
    } else {
      faces = set;
    }
  }
  if (failed) {
    regionListFree(faces);
    *status = kGraphFailed;
    return nullptr;
  }
  return faces;
}

ContourEdge* loopMakeConsistent(ContourGraph* graph, ContourEdge* start) {
  if (!graph || !start || !(start->flags & kEdgeLoopStart)) return nullptr;
  // A one-edge loop has nothing to compare with and is returned unchanged.
  if (loopEdgeCount(start) == 1) return start;
  const ContourEdge* second = start->next;
  bool along;
  // The sense comes from the end of start that the second edge touches; when both ends touch, as
  // in a two-edge loop, the from end wins.
  if (start->from == second->from || start->from == second->to) {
    along = false;
  } else if (start->to == second->from || start->to == second->to) {
    along = true;
  } else {
    return nullptr;
  }
  // Each edge must continue from the previous one in the loop's sense; one that runs the
  // other way is reversed.
  ContourVertex* at = along ? start->to : start->from;
  for (ContourEdge* e = start->next; e && !(e->flags & kEdgeLoopStart); e = e->next) {
    if ((along ? e->from : e->to) != at) {
      if (contourEdgeReverseLinked(e) != kGraphOk) return nullptr;
      if ((along ? e->from : e->to) != at) return nullptr;
    }
    at = along ? e->to : e->from;
  }
  // A backward loop is detached and its list reversed with the loop bits moved: a→b, c→a, b→c
  // becomes b→c, c→a, a→b, placed at the head.
  if (along) return start;
  const std::uint32_t bits = start->flags & kEdgeLoopBits;
  graph->edges = loopUnlink(graph->edges, start);
  start->flags &= ~kEdgeLoopBits;
  ContourEdge* loop = listReverse(start);
  loop->flags |= bits;
  graph->edges = listConcat(loop, graph->edges);
  return loop;
}

int contourGraphReverseLoopLinked(ContourGraph* graph, ContourEdge* start) {
  if (!graph || !start) return kGraphFailed;
  graph->edges = loopUnlink(graph->edges, start);
  const std::uint32_t bits = start->flags & kEdgeLoopBits;
  start->flags &= ~kEdgeLoopBits;
  int failed = 0;
  // Every edge is reversed even after one fails; the results are ORed together.
  for (ContourEdge* e = start; e; e = e->next) failed |= contourEdgeReverseLinked(e);
  ContourEdge* loop = listReverse(start);
  loop->flags |= bits;
  graph->edges = listConcat(loop, graph->edges);
  return failed;
}

Region* contourGraphToRegion(ContourGraph* graph, int* status) {
  if (status) *status = kGraphOk;
  if (!graph) return nullptr;
  int st = 0;
  RefNode* loops = contourGraphCollectLoops(graph, 0, &st);
  Region* region = nullptr;
  bool ok = st == 0;
  if (ok && loops) {
    // Vector growth in nestLoops reports memory shortage as bad_alloc, which is handled like any
    // other failure.
    try {
      ok = nestLoops(graph, loops, &region);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  refListFree(loops);
  // The graph is consumed on every path: it is destroyed on failure or when no region results, and
  // otherwise owned by the region.
  if (!ok) {
    regionFree(region);
    contourGraphDestroy(graph);
    if (status) *status = kGraphFailed;
    return nullptr;
  }
  if (!region) {
    contourGraphDestroy(graph);
    return nullptr;
  }
  region->owner = graph;
  return region;
}

}  // namespace kx
