#include "fillet/platform_facets.h"

#include <cmath>
#include <limits>

#include "collision/facet_loader.h"
#include "fillet/meridian.h"
#include "fillet/platform_surface.h"
#include "geom/containers.h"
#include "geom/mat4.h"
#include "geom/polyline3d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// More steps round one ring than any facet tolerance of a real hub asks for: beyond it the clearance
// is taken as broken rather than building millions of triangles.
constexpr double kMaxRingSteps = 1 << 20;

// The step angle whose chord stays within h of a circle of radius r: 2 pi (two full-turn steps) once
// r is at most h / 2, also for r = 0.
double ringStepAngle(double r, double h) { return 2.0 * safeAcos((r - h) / r); }

// Pieces of one ruling beyond any a real platform's twist asks for: past it the clearance is taken as broken.
constexpr double kMaxRulingPieces = 1 << 12;

// The pieces along the rulings of the quad (l0, l1, q, r0) (l0-r0 and l1-q its rulings) that keep its two triangles
// within h of the ruled surface: the surface stands off each triangle's plane by at most a quarter of the twist
// l0 - l1 + q - r0 across that plane, and each piece has 1 / n of it. A triangle of no area adds nothing.
int rulingPieces(const double l0[3], const double l1[3], const double q[3], const double r0[3], double h) {
  if (!(h > 0.0)) return 1;
  double twist[3], e1[3], e2[3], e3[3], n1[3], n2[3];
  for (int k = 0; k < 3; ++k) {
    twist[k] = l0[k] - l1[k] + q[k] - r0[k];
    e1[k] = l1[k] - l0[k];
    e2[k] = r0[k] - l0[k];
    e3[k] = q[k] - l1[k];
  }
  vec3Cross(e1, e2, n1);
  vec3Cross(e3, e2, n2);
  double off = 0.0;
  for (const double* n : {n1, n2})
    if (const double len = vec3Length(n); len >= kMinNormalizable)
      off = std::fmax(off, std::fabs(vec3Dot(twist, n)) / len);
  const double pieces = std::ceil(off / (4.0 * h));
  return pieces <= 1.0 ? 1 : static_cast<int>(std::fmin(pieces, kMaxRulingPieces));
}

// Steps of one ring, or -1 when the angle gives none that fit.
int ringSteps(double a) {
  const double steps = 1.0 - std::trunc(-kTwoPi / a);
  if (!(a > 0.0) || !(steps <= kMaxRingSteps)) return -1;
  return static_cast<int>(steps);
}

struct OwnedModel {
  FacetModel* m = nullptr;
  ~OwnedModel() { platformFacetModelRelease(m); }
  FacetModel* release() {
    FacetModel* out = m;
    m = nullptr;
    return out;
  }
};

// A record of the model's settings and cutter that holds no facets of the model's: a copy shares them,
// and preparing or releasing it would rebuild or free the model's own. Triangles whatever the model's
// kind.
FacetModel* emptyTriangleCopy(const FacetModel* model) {
  FacetModel* f = facetModelCopy(model);
  if (!f) return nullptr;
  facetModelDetachFacets(f);
  facetModelFreeChain(f);
  f->kind = kFacetModelTriangles;
  return f;
}

// Sort, per-facet boxes and model box; false when memory runs out.
bool prepare(FacetModel* f) { return facetModelPrepare(f) != kFacetPrepareNoMemory; }

// The revolved meridian's record with its mesh, not yet sorted or boxed.
FacetModel* revolveMesh(const FacetModel* model, const MeridianPolyline* meridian, double extension) {
  if (!model || !meridian || meridian->count < 1) return nullptr;
  MeridianPtr m(meridianCopy(meridian));
  if (!m) return nullptr;
  // A zero extension would only add end points on top of the ends: rings of no height.
  if (std::fabs(extension) >= kGeomTol) meridianExtendEnds(m.get(), extension);
  const double h = model->clearance;
  const int steps = ringSteps(ringStepAngle(m->point(m->count - 1)[0], h));
  if (!(h > 0.0) || steps < 0) return nullptr;
  const double capacity = static_cast<double>(m->count) * steps * 2.0;
  if (capacity > std::numeric_limits<int>::max()) return nullptr;
  OwnedModel f{emptyTriangleCopy(model)};
  if (!f.m) return nullptr;
  f.m->mesh = triangleMeshCreate(static_cast<int>(capacity));
  if (!f.m->mesh) return nullptr;
  for (int i = 1; i < m->count; ++i)
    if (revolveSegmentFacets(m->point(i), f.m->mesh, m->point(i - 1), h) < 0) break;
  return f.release();
}

}  // namespace

int revolveSegmentFacets(const double p1[2], TriangleMesh* mesh, const double p0[2], double h) {
  if (!(h > 0.0)) return -1;
  const double a = ringStepAngle(std::fmin(p0[0], p1[0]), h);
  const int n = ringSteps(a);
  if (n < 0) return -1;
  Mat4 R;
  mat4Rotation(0, a, R);
  double q0[3] = {p0[0], 0.0, p0[1]}, q1[3] = {p1[0], 0.0, p1[1]};
  for (int k = 0; k < n; ++k) {
    double r0[3], r1[3];
    mat4TransformPoint(q0, R, r0);
    mat4TransformPoint(q1, R, r1);
    const double t0[9] = {q0[0], q0[1], q0[2], q1[0], q1[1], q1[2], r0[0], r0[1], r0[2]};
    const double t1[9] = {r0[0], r0[1], r0[2], q1[0], q1[1], q1[2], r1[0], r1[1], r1[2]};
    if (triangleMeshAppend(mesh, t0) < 0 || triangleMeshAppend(mesh, t1) < 0) return -1;
    vec3Copy(q0, r0);
    vec3Copy(q1, r1);
  }
  return 1;
}

FacetModel* meridianRevolveFacets(const FacetModel* model, const MeridianPolyline* meridian, double extension) {
  OwnedModel f{revolveMesh(model, meridian, extension)};
  if (!f.m || !prepare(f.m)) return nullptr;
  return f.release();
}

FacetModel* ruledStripFacets(const FacetModel* model, const Polyline3D* a, const Polyline3D* b) {
  if (!model || !a || !b || a->count < 1 || b->count < 1) return nullptr;
  const Polyline3D* L = a->count >= b->count ? a : b;
  const Polyline3D* S = L == a ? b : a;
  OwnedModel f{emptyTriangleCopy(model)};
  if (!f.m) return nullptr;
  f.m->mesh = triangleMeshCreate(2 * L->count);
  if (!f.m->mesh) return nullptr;
  double prev[3], q[3];
  vec3Copy(prev, S->point(0));
  vec3Copy(q, prev);
  for (int i = 1; i < L->count; ++i) {
    // Beyond S's range the ruling keeps its last end on S.
    double at[3];
    if (polylineEvaluate(S, L->params[i], at) >= 0) vec3Copy(q, at);
    const double* l0 = L->point(i - 1);
    const double* l1 = L->point(i);
    const int n = rulingPieces(l0, l1, q, prev, model->clearance);
    double a0[3], b0[3];
    vec3Copy(a0, l0);
    vec3Copy(b0, l1);
    bool appended = true;
    for (int j = 1; j <= n && appended; ++j) {
      const double s = static_cast<double>(j) / n;
      double a1[3], b1[3];
      vec3LinearCombination(1.0 - s, l0, s, prev, a1);
      vec3LinearCombination(1.0 - s, l1, s, q, b1);
      const double t0[9] = {a0[0], a0[1], a0[2], b0[0], b0[1], b0[2], a1[0], a1[1], a1[2]};
      const double t1[9] = {b0[0], b0[1], b0[2], b1[0], b1[1], b1[2], a1[0], a1[1], a1[2]};
      appended = triangleMeshAppend(f.m->mesh, t0) >= 0 && triangleMeshAppend(f.m->mesh, t1) >= 0;
      vec3Copy(a0, a1);
      vec3Copy(b0, b1);
    }
    if (!appended) break;
    vec3Copy(prev, q);
  }
  if (!prepare(f.m)) return nullptr;
  return f.release();
}

FacetModel* platformFacets(const PlatformSurface* p, const FacetModel* model, double extension, double zLow,
                           double zHigh, double yLow, double yHigh) {
  if (!p || (p->kind != 1 && p->kind != 2)) return nullptr;
  PlatformPtr c(platformCopy(p));
  if (!c) return nullptr;
  if (c->kind == 1) {
    // The extension only lengthens ends that allow it; the surface as it stands is still faceted.
    platformExtend(c.get(), zLow, zHigh, 0.0, 0.0);
    OwnedModel f{revolveMesh(model, c->meridian.get(), extension)};
    if (!f.m) return nullptr;
    TriangleMesh& mesh = *f.m->mesh;
    for (int i = 0; i < mesh.count; ++i)
      for (int v = 0; v < 3; ++v) {
        double* q = mesh.items[static_cast<std::size_t>(i)].data() + 3 * v;
        double out[3];
        mat4TransformPoint(q, p->localToCalc, out);
        vec3Copy(q, out);
      }
    if (!prepare(f.m)) return nullptr;
    return f.release();
  }
  // Only over the width asked for: the pieces a twisted platform's rulings need grow with their length. A platform
  // that cannot be narrowed is faceted whole.
  platformNarrow(c.get(), yLow, yHigh);
  platformExtend(c.get(), zLow, zHigh, yLow, yHigh);
  return ruledStripFacets(model, c->boundaryA.get(), c->boundaryB.get());
}

void platformFacetModelFree(const PlatformSurface* p, FacetModel* model) {
  if (p && (p->kind == 1 || p->kind == 2)) platformFacetModelRelease(model);
}

void platformFacetModelRelease(FacetModel* model) {
  facetModelFreeData(model);
  facetModelRelease(model);
}

}  // namespace kx
