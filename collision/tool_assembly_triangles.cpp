// Triangle lists of the tool assembly: outlines revolved about the tool axis, and faceted models and
// facet files converted to float triangles.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "collision/facet_grid.h"
#include "collision/facet_loader.h"
#include "collision/tool_assembly.h"
#include "collision/tool_assembly_internal.h"
#include "geom/alloc_hook.h"
#include "geom/mat4.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"

namespace kx {

using assembly::state;

namespace {

// Steps of one segment of largest radius r at tolerance t (t >= the floor): 0 when it does not revolve.
std::int64_t revolveSteps(double r, double t) {
  // Zero steps for a radius that is not finite, not positive or under half the tolerance.
  // Otherwise c is the cosine of the half-angle whose chord lies t inside the arc, and n is one
  // more than the whole steps of that double angle in a full turn. For r = 10 and t = 0.01: c =
  // 0.999, acos(c) ≈ 0.0447, pi over it ≈ 70.2, so n = 71.
  if (!std::isfinite(r) || r <= 0.0 || r < t / 2.0) return 0;
  // Keeps acos in its domain against rounding; at r = t/2 the ratio is exactly -1, acos gives pi
  // and n = 2.
  const double c = std::max(-1.0, (r - t) / r);
  const double n = 1.0 + std::floor(kPi / std::acos(c));
  // The negated test also catches NaN; ceiling + 1 pushes the caller's running sum over its
  // ceiling.
  if (!(n <= static_cast<double>(kRevolveTriangleCeiling))) return kRevolveTriangleCeiling + 1;
  return static_cast<std::int64_t>(n);
}

double flooredTolerance(double t) {
  // Tolerances under the floor are raised with an error message rather than refused.
  if (t >= kRevolveTolFloor) return t;
  messageFormatDouble(message_level::kError, "* Revolve tolerance raised to %g", kRevolveTolFloor);
  return kRevolveTolFloor;
}

void appendPoint(std::array<float, 9>& tri, int k, const double* p) {
  for (int a = 0; a < 3; ++a) tri[static_cast<std::size_t>(3 * k + a)] = static_cast<float>(p[a]);
}

int appendTriangle(FloatTriangleList* list, const double* a, const double* b, const double* c) {
  std::array<float, 9> tri{};
  appendPoint(tri, 0, a);
  appendPoint(tri, 1, b);
  appendPoint(tri, 2, c);
  return floatTriangleListAppend(list, tri.data());
}

// Only kFacetModelTriangles is read as a triangle mesh; every other kind is read as quads.
bool isTriangleKind(std::int32_t kind) { return kind == kFacetModelTriangles; }

// Appends facet i of one facet set (triangle mesh or quads).
int appendFacet(FloatTriangleList* out, std::int32_t kind, const TriangleMesh* mesh, const QuadFacet* quads,
                std::int32_t i) {
  if (isTriangleKind(kind)) {
    const std::array<double, 9>& t = mesh->items[static_cast<std::size_t>(i)];
    return appendTriangle(out, &t[0], &t[3], &t[6]) < 0 ? kAssemblyBuildFailed : kAssemblyBuilt;
  }
  double p[4][3];
  // Each quad is split along its 0–2 diagonal into two triangles with the same corner order.
  for (int k = 0; k < 4; ++k) quadFacetCorner(quads[i], k, p[k]);
  if (appendTriangle(out, p[0], p[1], p[2]) < 0) return kAssemblyBuildFailed;
  return appendTriangle(out, p[0], p[2], p[3]) < 0 ? kAssemblyBuildFailed : kAssemblyBuilt;
}

std::int32_t facetCount(std::int32_t kind, const TriangleMesh* mesh, std::int32_t quadCount) {
  if (isTriangleKind(kind)) return mesh ? mesh->count : 0;
  return quadCount;
}

// One facet set, cell by cell through its grid when it has one, else in order.
int appendFacetSet(FloatTriangleList* out, std::int32_t kind, const TriangleMesh* mesh, const QuadFacet* quads,
                   std::int32_t quadCount, const IndexGrid* grid) {
  const std::int32_t n = facetCount(kind, mesh, quadCount);
  // An empty set, or a quad kind without quads, adds nothing and still counts as built.
  if (n <= 0 || (!isTriangleKind(kind) && !quads)) return kAssemblyBuilt;
  std::unique_ptr<unsigned char[]> taken;
  // A facet can sit in several cells, so the zeroed marks keep it to one append; if they cannot be
  // allocated, index order is used instead, giving the same triangles in another order.
  if (grid && grid->cells) taken = tryAllocArrayZeroed<unsigned char>(static_cast<std::size_t>(n));
  if (!taken) {
    for (std::int32_t i = 0; i < n; ++i)
      if (appendFacet(out, kind, mesh, quads, i) < 0) return kAssemblyBuildFailed;
    return kAssemblyBuilt;
  }
  for (int row = 0; row < grid->rows; ++row)
    for (int col = 0; col < grid->columns; ++col) {
      const IndexCell& cell = grid->at(row, col);
      for (std::int32_t k = 0; k < cell.count; ++k) {
        const std::int32_t i = cell.items[static_cast<std::size_t>(k)];
        // Indices outside 0..n-1 are skipped, and a facet already marked is not appended again.
        if (i < 0 || i >= n || taken[static_cast<std::size_t>(i)]) continue;
        taken[static_cast<std::size_t>(i)] = 1;
        if (appendFacet(out, kind, mesh, quads, i) < 0) return kAssemblyBuildFailed;
      }
    }
  return kAssemblyBuilt;
}

// Lists converted by tasks from this many triangles.
constexpr std::int64_t kParallelListTriangles = 4096;

// The triangles of a loaded model without a chain in the order of its grid walk, converted side by side
// without filling the grid: true with `out` set (null when memory ran out), false where the model takes
// the walk over a built grid.
bool gridOrderedTriangles(const FacetModel& model, FloatTriangleListPtr& out) {
  // Only a triangle model with no chain qualifies; the size bound matches
  // facetModelToFloatTriangles, so a model over it falls through to that path.
  if (!isTriangleKind(model.kind) || model.chain || !model.mesh) return false;
  const std::int64_t n = model.mesh->count;
  if (n > kRevolveTriangleCeiling * 8) return false;
  std::vector<std::int32_t> order;
  try {
    // A failed or throwing grid order also falls back to the built-grid walk.
    if (!facetModelGridOrder(&model, order)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  out.reset(floatTriangleListCreate(static_cast<int>(std::max<std::int64_t>(n, 3))));
  // True with a null list: the caller reports no memory.
  if (!out) return true;
  FloatTriangleList& list = *out;
  const std::int64_t m = static_cast<std::int64_t>(order.size());
  // Each piece's box, joined in order after: the box a run of appends gives.
  const int pieces = taskPieces(m, kParallelListTriangles);
  std::vector<std::array<float, 6>> boxes(static_cast<std::size_t>(pieces));
  // Tasks write their own slices of items by index instead of appending, so the count is set only
  // once every slice is written. Slice k covers m*k/pieces up to m*(k+1)/pieces; for m = 10 and
  // three pieces that is 0–3, 3–6 and 6–10.
  forEachTask(pieces, [&](int k) {
    std::array<float, 6>& box = boxes[static_cast<std::size_t>(k)];
    // Each piece starts from the list's own box, so merging the pieces leaves it as if every
    // triangle had been appended.
    std::copy(list.boxMin, list.boxMin + 3, box.begin());
    std::copy(list.boxMax, list.boxMax + 3, box.begin() + 3);
    for (std::int64_t j = m * k / pieces; j < m * (k + 1) / pieces; ++j) {
      const std::array<double, 9>& t = model.mesh->items[static_cast<std::size_t>(order[static_cast<std::size_t>(j)])];
      std::array<float, 9>& f = list.items[static_cast<std::size_t>(j)];
      for (int v = 0; v < 3; ++v) appendPoint(f, v, &t[static_cast<std::size_t>(3 * v)]);
      // Compared as floats: widening the coordinates just rounded would be a round trip that GCC 12.2's
      // vectorizer can drop (the order is the same).
      for (std::size_t c = 0; c < 9; ++c) {
        const std::size_t a = c % 3;
        if (f[c] < box[a]) box[a] = f[c];
        if (f[c] > box[a + 3]) box[a + 3] = f[c];
      }
    }
  });
  // Merged on this thread after every task has finished.
  for (const std::array<float, 6>& box : boxes)
    for (std::size_t a = 0; a < 3; ++a) {
      if (box[a] < list.boxMin[a]) list.boxMin[a] = box[a];
      if (box[a + 3] > list.boxMax[a]) list.boxMax[a] = box[a + 3];
    }
  list.count = static_cast<std::int32_t>(m);
  return true;
}

}  // namespace

FloatTriangleList* toolProfileRevolve(const ToolProfile2D* p, double tol) {
  if (!p) return nullptr;
  // Shank segments use the state's kind-3 tolerance and all others use tol; each is floored only
  // when such segments exist, so the message appears only for a tolerance that is used.
  const bool anyKind3 = std::any_of(p->kinds.get(), p->kinds.get() + std::max(p->count, 0),
                                    [](std::uint16_t k) { return k == kProfileKindShank; });
  const bool anyOther = std::any_of(p->kinds.get(), p->kinds.get() + std::max(p->count, 0),
                                    [](std::uint16_t k) { return k != kProfileKindShank; });
  const double t3 = anyKind3 ? flooredTolerance(state().kind3Tolerance) : kRevolveTolFloor;
  const double t = anyOther ? flooredTolerance(tol) : kRevolveTolFloor;
  // Steps per segment; only segments that revolve count towards the capacity.
  std::int64_t triangles = 0;
  for (std::int32_t i = 0; i < p->count; ++i) {
    const Segment2D& g = p->segs[static_cast<std::size_t>(i)];
    const double ti = p->kinds[static_cast<std::size_t>(i)] == kProfileKindShank ? t3 : t;
    // Two triangles per step, with the larger x of the segment as its radius.
    triangles += 2 * revolveSteps(std::max(g.x1, g.x2), ti);
    // Over the ceiling, nothing is allocated and null is returned.
    if (triangles > kRevolveTriangleCeiling) return nullptr;
  }
  // No segments, or a box whose entries 1 and 3 differ by no more than kGeomTol, gives an empty
  // list of capacity 3.
  const bool flat = p->count < 1 || p->box[1] + kGeomTol > p->box[3];
  FloatTriangleListPtr out(floatTriangleListCreate(flat ? 3 : static_cast<int>(std::max<std::int64_t>(triangles, 3))));
  if (!out || flat) return out.release();
  for (std::int32_t i = 0; i < p->count; ++i) {
    const Segment2D& g = p->segs[static_cast<std::size_t>(i)];
    const double ti = p->kinds[static_cast<std::size_t>(i)] == kProfileKindShank ? t3 : t;
    const std::int64_t n = revolveSteps(std::max(g.x1, g.x2), ti);
    if (n < 1) continue;
    Mat4 rot;
    // One rotation of 2π/n is applied step by step, starting from the segment placed at (x, 0, y).
    mat4Rotation(0, kTwoPi / static_cast<double>(n), rot);
    double p1[3] = {g.x1, 0.0, g.y1}, p2[3] = {g.x2, 0.0, g.y2};
    for (std::int64_t k = 0; k < n; ++k) {
      double q1[3], q2[3];
      mat4TransformPoint(p1, rot, q1);
      mat4TransformPoint(p2, rot, q2);
      // The two triangles cover the band between the segment and its rotated copy; on failure the
      // list is freed and null returned.
      if (appendTriangle(out.get(), p1, p2, q1) < 0 || appendTriangle(out.get(), q1, p2, q2) < 0) return nullptr;
      // The rotated points start the next step, so n steps make a full turn.
      std::memcpy(p1, q1, sizeof p1);
      std::memcpy(p2, q2, sizeof p2);
    }
  }
  return out.release();
}

FloatTriangleList* facetModelToFloatTriangles(const FacetModel* m) {
  if (!m) return nullptr;
  std::int64_t n = 0;
  // Quads count two triangles each, and so do the quad sets in the chain.
  const std::int64_t perFacet = isTriangleKind(m->kind) ? 1 : 2;
  n += perFacet * facetCount(m->kind, m->mesh, m->quadCount);
  for (const FacetSubModel* e = m->chain; e; e = e->next)
    n += (isTriangleKind(e->kind) ? 1 : 2) * facetCount(e->kind, e->mesh, e->quadCount);
  // Refused before allocating: the count must fit the int capacity.
  if (n > kRevolveTriangleCeiling * 8) return nullptr;
  FloatTriangleListPtr out(floatTriangleListCreate(static_cast<int>(std::max<std::int64_t>(n, 3))));
  if (!out) return nullptr;
  // The main set goes first, then the chain in link order.
  if (appendFacetSet(out.get(), m->kind, m->mesh, m->quads, m->quadCount, m->grid) < 0) return nullptr;
  for (const FacetSubModel* e = m->chain; e; e = e->next)
    if (appendFacetSet(out.get(), e->kind, e->mesh, e->quads, e->quadCount, e->grid) < 0) return nullptr;
  return out.release();
}

// The second parameter is ignored; the radius only shapes the ball cutter that the load is given.
FloatTriangleList* facetFileToFloatTriangles(const char* file, double, double radius, std::int32_t* status) {
  auto report = [status](std::int32_t code) {
    if (status) *status = code;
  };
  FacetModel model;
  facetModelInit(&model, kFacetModelTriangles);
  std::unique_ptr<CutterGeometry> cutter(tryNew<CutterGeometry>());
  if (!cutter) {
    report(kFacetLoadNoMemory);
    return nullptr;
  }
  cutter->kind = kCutterBall;
  cutter->radius = radius;
  cutter->cornerRadius = radius;
  cutter->shaftDiameter = 2.0 * radius;
  model.cutter = cutter.get();
  // Declared after the cutter, so it runs first: the model's data and chain are freed and its
  // cutter pointer cleared before the cutter is deleted.
  struct Release {
    FacetModel* m;
    ~Release() {
      facetModelFreeData(m);
      facetModelFreeChain(m);
      m->cutter = nullptr;
    }
  } release{&model};
  const std::int32_t loaded = facetModelLoad(&model, file);
  // The status holds the load code, and becomes kFacetLoadNoMemory below if the conversion yields
  // no list.
  report(loaded);
  if (loaded != kFacetLoadOk) return nullptr;
  FloatTriangleListPtr out;
  if (!gridOrderedTriangles(model, out)) {
    // The fallback builds the grid that facetModelToFloatTriangles then walks cell by cell.
    facetModelBuildGrid(&model);
    out.reset(facetModelToFloatTriangles(&model));
  }
  if (!out) report(kFacetLoadNoMemory);
  return out.release();
}

}  // namespace kx
