#include "collision/cone_clearance.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "collision/axial_contact.h"
#include "collision/cone_section.h"
#include "collision/engine_scan.h"
#include "collision/facet_view.h"
#include "geom/segment3d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// The axis segment that edges are measured against reaches this far beyond the upper cap.
constexpr double kAxisReach = 1000.0;

// Height of the section's tool point when its flank touches the point v; false when v lies beyond r1.
bool vertexLift(const double* b, const double* a, const double* v, double r0, double r1, double h0, double h1,
                double* height) {
  double bv[3];
  vec3Sub(v, b, bv);
  const double d = vec3Length(bv);
  const double s = vec3Dot(bv, a);
  const double rho = s + kGeomTol <= d ? std::sqrt(d * d - s * s) : 0.0;
  if (rho > r1 - kGeomTol) return false;
  const double hc = h0 + (h1 - h0) * std::max(0.0, rho - r0) / (r1 - r0);
  *height = -s - hc;
  return true;
}

struct Best {
  FacetContact* c;
  bool raised = false;
  void offer(double height, const double* point) {
    if (!(height > c->bestHeight)) return;
    c->bestHeight = height;
    vec3Copy(c->contactPoint, point);
    raised = true;
  }
};

// The cap of radius r at height h as a flat cutter on a copy of the record; taken when at least the best.
void capLift(Best& best, double r, double h) {
  FacetContact cap = *best.c;
  cap.radius = r;
  cap.bestHeight = std::numeric_limits<double>::lowest();
  cap.contactKind = kContactNone;
  if (liftFlatOnTriangle(&cap) == 0) return;
  if (!(cap.bestHeight - h >= best.c->bestHeight)) return;
  best.c->bestHeight = cap.bestHeight - h;
  vec3Copy(best.c->contactPoint, cap.contactPoint);
  best.raised = true;
}

// One placement of the section against a model.
struct ConeCheck {
  ConeLiftResult work;
  int caps;
  double threshold;  // reach along the axis that counts as a collision
  double zStop;      // facets whose top lies below end a scan
  double window[4];  // xmin, ymin, xmax, ymax of the facets tested
};

ConeCheck coneCheckFor(const FacetModel* m, const double* p, const double* dir, double L, int caps, double r0,
                       double r1, double h0, double h1) {
  ConeCheck job;
  coneLiftResultInit(&job.work);
  job.caps = caps;
  job.threshold = m->clearance;
  // A radial clearance as a distance along the axis, by the flank's slope.
  if (std::fabs(r1 - r0) >= kGeomTol && std::fabs(h1 - h0) >= kGeomTol) job.threshold *= (h1 - h0) / (r1 - r0);
  job.work.lowerRadius = r0;
  job.work.upperRadius = r1;
  job.work.lowerHeight = h0;
  job.work.upperHeight = h1;
  for (int a = 0; a < 3; ++a) {
    job.work.base[a] = p[a] - L * dir[a];
    job.work.direction[a] = dir[a];
  }
  job.work.checkLength = L;
  job.zStop = -std::numeric_limits<double>::infinity();
  if (dir[2] < -kGeomTol) {
    const double k = std::sqrt(1.0 - dir[2] * dir[2]);
    job.zStop = p[2] + std::min(h0 - k * r0, h1 - k * r1);
  }
  const double R = std::max(r0, r1);
  const double* b = job.work.base;
  job.window[0] = std::min(p[0], b[0]) - R;
  job.window[1] = std::min(p[1], b[1]) - R;
  job.window[2] = std::max(p[0], b[0]) + R;
  job.window[3] = std::max(p[1], b[1]) + R;
  return job;
}

// Height of facet i (the larger of its triangles) into the work record; true when it reaches the threshold.
bool facetCollides(ConeCheck& job, const FacetView& set, std::int32_t i) {
  ConeLiftResult& w = job.work;
  double tris[2][9];
  const int n = set.triangles(i, tris);
  double height = -w.checkLength;
  for (int h = 0; h < n; ++h) {
    FacetContact fc;
    for (int v = 0; v < 3; ++v) std::copy(tris[h] + 3 * v, tris[h] + 3 * v + 3, fc.vertices[v]);
    vec3Copy(fc.position, w.base);
    vec3Copy(fc.direction, w.direction);
    fc.bestHeight = -w.checkLength;
    if (set.cutter) {
      fc.radius = set.cutter->radius;
      fc.ringRadius = set.cutter->radius - set.cutter->cornerRadius;
      fc.cornerRadius = set.cutter->cornerRadius;
    }
    coneSectionTriangleLift(&fc, w.lowerRadius, w.upperRadius, w.lowerHeight, w.upperHeight, job.caps);
    if (fc.bestHeight > height) {
      height = fc.bestHeight;
      vec3Copy(w.contact, fc.contactPoint);
    }
  }
  return height + w.checkLength >= job.threshold;
}

// Scans the listed facets (all of them without a list) in order: 1 at the first collision, else 0.
int scanForCollision(ConeCheck& job, const FacetView& set, const IndexCell* cell) {
  if (set.count < 1 || !set.facetMin || !set.facetMax) return 0;
  // No facet after one whose top lies below the stop reaches up into the section.
  auto below = [&](std::int32_t i) { return set.facetMax[3 * i + 2] < job.zStop; };
  auto inPlan = [&](std::int32_t i) {
    const double* lo = set.facetMin + 3 * i;
    const double* hi = set.facetMax + 3 * i;
    return !(hi[0] < job.window[0] || hi[1] < job.window[1] || lo[0] > job.window[2] || lo[1] > job.window[3]);
  };
  const bool free =
      engine_scan::scanCandidates(engine_scan::cellCandidates(cell, set.count), engine_scan::ScanOrder::kTopFirst,
                                  below, inPlan, [&](std::int32_t i) { return !facetCollides(job, set, i); });
  return free ? 0 : 1;
}

}  // namespace

int coneSectionTriangleLift(FacetContact* c, double r0, double r1, double h0, double h1, int caps) {
  c->contactKind = kContactNone;
  // A cylinder (r0 = r1) still has its caps.
  if (!(r0 <= r1 + kGeomTol && h0 <= h1 + kGeomTol)) return 0;
  Best best{c};
  if (r0 < r1 - kGeomTol) {
    const double* b = c->position;
    const double* a = c->direction;
    double height;
    for (const auto& v : c->vertices)
      if (vertexLift(b, a, v, r0, r1, h0, h1, &height)) best.offer(height, v);
    double axisEnd[3];
    vec3AddScaled(b, 2.0 * h1 + kAxisReach, a, axisEnd);
    static constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (const auto& e : kEdges) {
      double onEdge[3], onAxis[3];
      segmentSegmentDistance(c->vertices[e[0]], c->vertices[e[1]], b, axisEnd, onEdge, onAxis);
      if (vertexLift(b, a, onEdge, r0, r1, h0, h1, &height)) best.offer(height, onEdge);
    }
  }
  if (caps & kConeUpperCap) capLift(best, r1, h1);
  if (caps & kConeLowerCap) capLift(best, r0, h0);
  return best.raised ? 1 : 0;
}

int coneSectionFacetLift(FacetContact* c, double r0, double r1, double h0, double h1) {
  return coneSectionTriangleLift(c, r0, r1, h0, h1, kConeBothCaps);
}

int coneSectionModelLift(const FacetModel* m, const double p[3], const double dir[3], double L, double r0, double r1,
                         double h0, double h1) {
  if (!m) return 0;
  ConeCheck job = coneCheckFor(m, p, dir, L, kConeBothCaps, r0, r1, h0, h1);
  return scanForCollision(job, facetViewOf(*m), nullptr);
}

int coneSectionCheckModel(const FacetModel* m, const double p[3], const double dir[3], double L, double tilt,
                          const IndexGrid* grid, int caps, double r0, double r1, double h0, double h1) {
  if (!m) return 0;
  ConeCheck job = coneCheckFor(m, p, dir, L, caps, r0, r1, h0, h1);
  const double shift = 0.5 * L * std::sin(tilt);
  const IndexCell* cell = grid ? indexGridCell(grid, p[0] - dir[0] * shift, p[1] - dir[1] * shift) : nullptr;
  if (scanForCollision(job, facetViewOf(*m), cell)) return 1;
  for (const FacetSubModel* e = m->chain; e; e = e->next)
    if (scanForCollision(job, facetViewOf(*e), nullptr)) return 1;
  return 0;
}

}  // namespace kx
