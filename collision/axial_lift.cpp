/*
 * Finds how far a cutter must back away from point p, against its approach direction A, to clear a
 * faceted model: the result is the largest h + L over the facets, where L is the start distance
 * and h the solver height measured from the base point p - L A. The dispatchers pick the quad or
 * triangle lifter by model kind, and liftByKind adds the chained sub-models when there are any.
 * Each liftTool sets up a LiftRun (xy window, early stop, allowance), takes candidates from the
 * box tree or the caller, and scans them top first. Each facet goes through a kernel that fills a
 * FacetContact and calls the cutter kind's solver. storeStart must run before any scan, since the
 * kernels read base_, approach_ and startDistance_, and axialLiftSwitches is one process-wide
 * record read by every run.
 */
#include "collision/axial_lift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "collision/axial_contact.h"
#include "collision/box_tree.h"
#include "collision/cone_clearance.h"
#include "collision/cone_section.h"
#include "collision/engine_scan.h"
#include "collision/facet_view.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// Heights above this take the previous candidate's height under the height-cap switch.
constexpr double kHeightCap = 0.1;
// A triangle's box this much beyond the cutter's reach from the lift's axis line cannot be touched: far
// above the rounding of a contact at the cutter's rim, so the kernels would find nothing there.
constexpr double kAxisReachMargin = 1e-3;

// Quad reads quad facets, each solved as two triangles; Tri reads the mesh. The side also decides
// window strictness, axis culling, which allowance applies and whether the stop rises (see
// startRun).
enum class Side { Quad, Tri };

using Solver = std::int16_t (*)(FacetContact*);

// The solver of a cutter kind; null for a kind that never lifts (the tapered kind 10 among them).
// Kind 13 is a ball on both sides: treating it as no contact would count the position as free.
Solver solverFor(const CutterGeometry* cutter) {
  // For a null solver the kernels return 0 and leave the height at -startDistance, so the facet
  // never lifts.
  switch (cutter->kind) {
    case kCutterBall:
    case 13:
      return liftBallOnTriangle;
    case kCutterFlat:
      return liftFlatOnTriangle;
    case kCutterTorus:
      return liftTorusOnTriangle;
    default:
      return nullptr;
  }
}

// bestHeight starts at -L, so the solver only reports contacts with h + L >= 0 (strictly above for
// the ball), that is, with the reference point behind p. For a torus of radius 5 and corner 1,
// radius and ringRadius both get 4; ball and flat keep radius 5.
void fillContact(FacetContact& fc, const CutterGeometry* cutter, const double* base, const double* dir, double L) {
  vec3Copy(fc.position, base);
  vec3Copy(fc.direction, dir);
  fc.bestHeight = -L;
  fc.contactKind = kContactNone;
  const double ring = cutter->radius - cutter->cornerRadius;
  fc.radius = cutter->kind == kCutterTorus ? ring : cutter->radius;
  fc.ringRadius = ring;
  fc.cornerRadius = cutter->cornerRadius;
}

void setVertices(FacetContact& fc, const double* a, const double* b, const double* c) {
  vec3Copy(fc.vertices[0], a);
  vec3Copy(fc.vertices[1], b);
  vec3Copy(fc.vertices[2], c);
}

// The facets one side reads: quads on the quad side, the mesh on the triangle side, whatever the kind.
FacetView viewOf(Side side, const FacetModel& m) {
  return facetViewOf(side == Side::Tri ? kFacetModelTriangles : kFacetModelQuads, m.quads, m.quadCount, m.mesh,
                     m.facetMin, m.facetMax, m.grid, m.cutter);
}

// A sub-model passes the address of its own embedded cutter, so the view carries that cutter
// instead of the main model's.
FacetView viewOf(Side side, const FacetSubModel& e) {
  return facetViewOf(side == Side::Tri ? kFacetModelTriangles : kFacetModelQuads, e.quads, e.quadCount, e.mesh,
                     e.facetMin, e.facetMax, e.grid, &e.cutter);
}

// One lift against a model: the search window, the early stop and the running maximum.
struct LiftRun {
  // The start distance. Every kernel height h becomes the candidate h - allowance + L.
  double L = 0.0;
  double window[4] = {0.0, 0.0, 0.0, 0.0};  // xmin, ymin, xmax, ymax
  bool touchingCounts = true;               // quad side; the triangle side wants a strict overlap
  // The stop fields: zStop is the facet-top level below which the scan ends; stopBase is its
  // starting value; az is A's z component, used to raise zStop as the lift grows.
  bool stopActive = false;
  double zStop = 0.0;
  double stopBase = 0.0;  // P.z - R + 1e-5
  double az = 0.0;
  bool raiseStop = false;
  bool capHeights = false;
  double allowance = 0.0;
  // The last kernel height after capping, which stands in for the next height above the cap; it
  // starts at -L.
  double prevHeight = 0.0;
  // The caller's outputs. They are written only when a candidate beats *lift, so runs that share
  // them keep one running maximum.
  double* lift = nullptr;
  double* contact = nullptr;
  // Becomes 1 once any candidate reaches kGeomTol, even when that candidate does not beat *lift.
  std::int32_t result = 0;

  // The triangle side also culls by the distance of a facet's box from the axis line: the xy window of a
  // tilted lift holds many facets far from the cutter's path (above or below it).
  bool axisCull = false;
  double axisPoint[3] = {0.0, 0.0, 0.0};
  double axisUnit[3] = {0.0, 0.0, 0.0};
  double axisReach = 0.0;

  // The xy box of the segment from p to the base point, widened by reach. Example: p (0,0,0), A
  // (0,0,-1), L 10 and reach 3 give base (0,0,10) and the window (-3,-3,3,3).
  void setWindow(const double* p, const double* b, double reach) {
    window[0] = std::min(p[0], b[0]) - reach;
    window[1] = std::min(p[1], b[1]) - reach;
    window[2] = std::max(p[0], b[0]) + reach;
    window[3] = std::max(p[1], b[1]) + reach;
    double d[3];
    vec3Sub(b, p, d);
    const double len = vec3Length(d);
    // Without a segment longer than kGeomTol there is no axis direction, so culling stays off for
    // this run.
    axisCull = axisCull && len > kGeomTol;
    if (!axisCull) return;
    vec3Copy(axisPoint, p);
    vec3Scale(1.0 / len, d, axisUnit);
    axisReach = reach + kAxisReachMargin;
  }

  // Whether the box lies beyond the reach from the axis line: its centre's distance less its half
  // diagonal, a lower bound of the box's distance, exceeds the reach.
  bool beyondAxis(const double* mn, const double* mx) const {
    // Since axisUnit is a unit vector, |w x u| is the centre's distance from the infinite axis
    // line. Example: a centre 10 away, half extents of 1 (half diagonal about 1.73) and reach 3
    // give a limit of about 4.73, so the box is culled.
    double w[3], half = 0.0;
    for (int k = 0; k < 3; ++k) {
      w[k] = 0.5 * (mn[k] + mx[k]) - axisPoint[k];
      const double e = 0.5 * (mx[k] - mn[k]);
      half += e * e;
    }
    double c[3];
    crossProduct3(w, axisUnit, c);
    const double r = axisReach + std::sqrt(half);
    return vec3Dot(c, c) > r * r;
  }

  // The early stop when the cutter comes down: facets are sorted by falling top z, so none after one
  // whose top lies below the cutter's lowest reach can touch it.
  void setStop(const CutterGeometry* cutter, const double* p, const double* a) {
    // The stop applies only when A points down by more than kGeomTol. Example: p.z 5 and radius 2
    // give stopBase 3 + kGeomTol; a vertical flat cutter moves the stop up to 5 + kGeomTol.
    az = a[2];
    stopActive = a[2] < -kGeomTol;
    if (!stopActive) return;
    stopBase = p[2] - cutter->radius + kGeomTol;
    zStop = stopBase;
    // The lowest point of a vertical flat cutter is P itself.
    if (cutter->kind == kCutterFlat && std::abs(a[0]) < kGeomTol && std::abs(a[1]) < kGeomTol) zStop += cutter->radius;
  }

  // The quad side counts boxes that merely touch the window edge. The triangle side needs a strict
  // overlap and also drops boxes beyond the axis reach.
  bool overlaps(const FacetView& v, std::int32_t i) const {
    const double* mn = v.facetMin + 3 * i;
    const double* mx = v.facetMax + 3 * i;
    if (touchingCounts) return mx[0] >= window[0] && mx[1] >= window[1] && mn[0] <= window[2] && mn[1] <= window[3];
    return mx[0] > window[0] && mx[1] > window[1] && mn[0] < window[2] && mn[1] < window[3] &&
           !(axisCull && beyondAxis(mn, mx));
  }

  // Compares each facet's top z (the z of facetMax) with the current stop level.
  bool stopsAt(const FacetView& v, std::int32_t i) const { return stopActive && v.facetMax[3 * i + 2] < zStop; }

  // One kernel answer: the maximum of h + L over the facets that lift by 1e-5 or more.
  void offer(double h, const double* point) {
    // Capping swaps in the previous height, and prevHeight records the capped value: heights 0.05
    // then 0.3 are taken as 0.05 twice. Example: h -7, L 10 and allowance 0.5 give a candidate of
    // 2.5.
    if (capHeights && h > kHeightCap) h = prevHeight;
    prevHeight = h;
    const double candidate = h - allowance + L;
    if (candidate < kGeomTol) return;
    result = 1;
    if (!(candidate > *lift)) return;
    *lift = candidate;
    vec3Copy(contact, point);
    // With az -1, a candidate of 2.5 moves zStop to stopBase + 2.5, so the stop follows the cutter
    // as it backs up.
    if (raiseStop && stopActive) zStop = stopBase - az * candidate;
  }
};

// With no facets or no box arrays the scan is skipped and the run's result stays 0.
bool usable(const FacetView& v) { return v.count > 0 && v.facetMin && v.facetMax; }

// The run's candidate scan: the stop first (when asked), then the window.
template <class Visit>
bool scanRun(const LiftRun& run, const FacetView& v, const std::int32_t* indices, std::int32_t count, bool earlyStop,
             Visit visit) {
  // The first predicate ends the scan, the second filters single facets, and the facets are
  // visited in top-first order. scanForFirst reads a true return as "no visitor stopped the scan".
  return engine_scan::scanCandidates(
      {indices, count, v.count}, engine_scan::ScanOrder::kTopFirst,
      [&](std::int32_t i) { return earlyStop && run.stopsAt(v, i); },
      [&](std::int32_t i) { return run.overlaps(v, i); }, visit);
}

// Visits the listed facets (all of them without a list) in order and offers each contact to the run.
template <class Kernel>
void scanForMaximum(LiftRun& run, const FacetView& v, const std::int32_t* indices, std::int32_t count, bool earlyStop,
                    Kernel kernel) {
  if (!usable(v)) return;
  scanRun(run, v, indices, count, earlyStop, [&](std::int32_t i) {
    double h, point[3];
    // A kernel answer of 0 means no contact; any non-zero answer, whether face, edge or vertex, is
    // offered.
    if (kernel(i, &h, point) != 0) run.offer(h, point);
    return true;
  });
}

// The first facet that lifts by at least `threshold`: 1 with its contact point, else 0.
template <class Kernel>
std::int32_t scanForFirst(const LiftRun& run, const FacetView& v, const std::int32_t* indices, std::int32_t count,
                          double threshold, double* contact, Kernel kernel) {
  // Compares the raw h + L with the threshold, with no allowance or cap, and calls no offer, so
  // the run's lift target stays untouched.
  if (!usable(v)) return 0;
  const bool none = scanRun(run, v, indices, count, true, [&](std::int32_t i) {
    double h, point[3];
    if (kernel(i, &h, point) == 0 || h + run.L < threshold) return true;
    vec3Copy(contact, point);
    return false;
  });
  return none ? 0 : 1;
}

// The candidates of the box tree when its switch is on and the tree is built; the caller's list otherwise.
struct Candidates {
  // Points into owned, into the caller's list or at none. A null list with the caller's count
  // means every facet of the view.
  const std::int32_t* indices = nullptr;
  std::int32_t count = 0;
  int* owned = nullptr;
  std::int32_t none = 0;  // the empty list when the tree finds nothing
  Candidates() = default;
  Candidates(const Candidates&) = delete;
  Candidates& operator=(const Candidates&) = delete;
  // Copying is deleted so that owned is freed exactly once, when the candidates go out of scope
  // after the scan.
  ~Candidates() { boxTreeIndicesFree(owned); }

  // 1 with the candidates set, or the negative search result.
  int take(BoxTree* tree, const std::int32_t* callerList, std::int32_t callerCount, const double* p, const double* a,
           double L, double radius) {
    indices = callerList;
    count = callerCount;
    // With the switch off or no built tree, the caller's list stands as given. The tree helpers
    // take the address of the local tree pointer.
    if (!axialLiftSwitches().boxTreeCandidates || !boxTreeIsBuilt(&tree)) return 1;
    int found = 0;
    const int r = boxTreeSearchAxis(&tree, p, a, L, &owned, &found, radius);
    if (r < 0) return r;
    // An empty tree answer points at none with count 0, so the scan visits nothing instead of
    // reading a null list as "all facets".
    indices = owned ? owned : &none;
    count = owned ? found : 0;
    return 1;
  }
};

// The side's allowance is subtracted from every kernel height before the kGeomTol test.
double allowanceOf(Side side) {
  return side == Side::Quad ? axialLiftSwitches().allowanceQuad : axialLiftSwitches().allowanceTri;
}

LiftRun startRun(Side side, double L, double* lift, double* contact) {
  LiftRun run;
  run.L = L;
  run.touchingCounts = side == Side::Quad;
  run.axisCull = side == Side::Tri;
  run.capHeights = axialLiftSwitches().capHeights != 0;
  run.allowance = allowanceOf(side);
  run.raiseStop = side == Side::Quad && axialLiftSwitches().raiseEarlyStop != 0;
  // If the first height exceeds the cap it becomes -L, and its candidate becomes -allowance.
  run.prevHeight = -L;
  run.lift = lift;
  run.contact = contact;
  return run;
}

}  // namespace

// A function-local static: one record for the whole process, built on first use and shared by
// every lifter.
AxialLiftSwitches& axialLiftSwitches() {
  static AxialLiftSwitches s;
  return s;
}

// Copies the tapered cone values of the cutter last passed to taperedConeSetup. The fifth value
// widens the search reach only while the flag is set, and is 0 otherwise.
void CompExp5xData::setConeMode(std::int32_t flag) {
  coneFlag_ = flag;
  const TaperedConeParams& t = taperedConeParams();
  coneValues_[0] = t.tangentRadius;
  coneValues_[1] = t.upperRadius;
  coneValues_[2] = t.tangentHeight;
  coneValues_[3] = t.height;
  coneValues_[4] = flag ? t.radiusExcess : 0.0;
}

// Example: p (0,0,0), A (0,0,-1) and start distance 10 give base_ (0,0,10).
void CompExp5xData::storeStart(const double* p, const double* a, double startDistance) {
  vec3AddScaled(p, -startDistance, a, base_);
  startDistance_ = startDistance;
  vec3Copy(approach_, a);
}

// ---- quad side ----

std::int32_t CompExp5xData_q::quadFacetLift(const CutterGeometry* cutter, const QuadFacet& facet, double* height,
                                            double* contact) const {
  *height = -startDistance_;
  // Without a solver the facet reports 0, with its height left at -startDistance_.
  const Solver solve = solverFor(cutter);
  if (!solve) return 0;
  FacetContact fc;
  fillContact(fc, cutter, base_, approach_, startDistance_);
  double c[4][3];
  // The quad is solved as triangles c0 c1 c2 and c0 c2 c3, which share the diagonal c0-c2.
  for (int k = 0; k < kQuadFacetCorners; ++k) quadFacetCorner(facet, k, c[k]);
  auto half = [&](const double* a, const double* b, const double* d) {
    setVertices(fc, a, b, d);
    std::int32_t r = solve(&fc);
    // A non-zero cone-section answer on the same record turns the half's result into 1, even over
    // a face result of 2.
    if (coneFlag_ && coneSectionFacetLift(&fc, coneValues_[0], coneValues_[1], coneValues_[2], coneValues_[3]) != 0)
      r = 1;
    return r;
  };
  const std::int32_t first = half(c[0], c[1], c[2]);
  if (first != 0) {
    *height = fc.bestHeight;
    vec3Copy(contact, fc.contactPoint);
  }
  // The record keeps the first triangle's best height: the second reports only what beats it.
  const std::int32_t second = half(c[0], c[2], c[3]);
  if (second == 0) return first;
  // Example: the first half gives h -3 and the second beats it with -2; the height becomes -2 and
  // the result is 2 only if either half was a face contact.
  if (first == 0 || fc.bestHeight > *height) {
    *height = fc.bestHeight;
    vec3Copy(contact, fc.contactPoint);
  }
  if (first == 0) return second;
  return first == 2 || second == 2 ? 2 : 1;
}

// Resets *lift to 0. Returns 0 for a null model or cutter, the negative box-tree result when the
// search fails, and otherwise the run's result.
std::int32_t CompExp5xData_q::liftTool(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                       const double* p, const double* a, double startDistance, double* lift,
                                       double* contact) {
  *lift = 0.0;
  if (!model || !model->cutter) return 0;
  const CutterGeometry* cutter = model->cutter;
  // The setup must come before setConeMode so the copied cone values belong to this cutter.
  if (coneFlag_) {
    taperedConeSetup(cutter);
    setConeMode(coneFlag_);
  }
  LiftRun run = startRun(Side::Quad, startDistance, lift, contact);
  run.setStop(cutter, p, a);
  // storeStart must come before setWindow, which reads base_.
  storeStart(p, a, startDistance);
  const double reach = cutter->radius + coneValues_[4];
  run.setWindow(p, base_, reach);
  Candidates cand;
  const int r = cand.take(model->boxTree, indices, count, p, a, startDistance, reach);
  if (r < 0) return r;
  const FacetView v = viewOf(Side::Quad, *model);
  scanForMaximum(run, v, cand.indices, cand.count, true,
                 [&](std::int32_t i, double* h, double* pt) { return quadFacetLift(cutter, v.quadArray[i], h, pt); });
  return run.result;
}

// Runs the main model first, then one fresh run per chained sub-model against the same *lift and
// contact, so the maximum spans all of them. Sub-model runs have no early stop and no caller list.
std::int32_t CompExp5xData_q::liftToolWithSubModels(const FacetModel* model, const std::int32_t* indices,
                                                    std::int32_t count, const double* p, const double* a,
                                                    double startDistance, double* lift, double* contact) {
  if (model && model->cutter && coneFlag_) {
    taperedConeSetup(model->cutter);
    setConeMode(coneFlag_);
  }
  std::int32_t result = liftTool(model, indices, count, p, a, startDistance, lift, contact);
  if (result < 0 || !model || !model->cutter) return result;
  storeStart(p, a, startDistance);
  for (const FacetSubModel* e = model->chain; e; e = e->next) {
    if (coneFlag_) {
      taperedConeSetup(&e->cutter);
      setConeMode(coneFlag_);
    }
    LiftRun run = startRun(Side::Quad, startDistance, lift, contact);
    const double reach = e->cutter.radius + coneValues_[4];
    run.setWindow(p, base_, reach);
    Candidates cand;
    const int r = cand.take(e->boxTree, nullptr, 0, p, a, startDistance, reach);
    if (r < 0) return r;
    const FacetView v = viewOf(Side::Quad, *e);
    scanForMaximum(run, v, cand.indices, cand.count, false, [&](std::int32_t i, double* h, double* pt) {
      return quadFacetLift(&e->cutter, v.quadArray[i], h, pt);
    });
    // Any sub-model candidate makes the result 1, even when the main model gave 0.
    if (run.result) result = 1;
  }
  return result;
}

// Stops at the first facet, of the main model and then of each sub-model, whose lift reaches the
// threshold. It writes that facet's contact and uses no box tree.
std::int32_t CompExp5xData_q::liftToolOverFacets(const FacetModel* model, const std::int32_t* indices,
                                                 std::int32_t count, const double* p, const double* a,
                                                 double startDistance, double* contact) {
  if (!model || !model->cutter) return 0;
  double threshold = model->clearance;
  const double override = axialLiftSwitches().overFacetsThresholdQuad;
  // A quad-side override larger than kGeomTol replaces the model's clearance.
  if (override > kGeomTol) threshold = override;
  storeStart(p, a, startDistance);
  // scanForFirst never offers, so the run's lift target is a local that is never read.
  double unused = 0.0;
  LiftRun run = startRun(Side::Quad, startDistance, &unused, contact);
  run.setWindow(p, base_, model->cutter->radius + coneValues_[4]);
  run.setStop(model->cutter, p, a);
  const FacetView v = viewOf(Side::Quad, *model);
  if (scanForFirst(run, v, indices, count, threshold, contact, [&](std::int32_t i, double* h, double* pt) {
        return quadFacetLift(model->cutter, v.quadArray[i], h, pt);
      }))
    return 1;
  for (const FacetSubModel* e = model->chain; e; e = e->next) {
    // Each sub-model gets its own cutter's stop, while the window keeps the main cutter's reach.
    run.setStop(&e->cutter, p, a);
    const FacetView ev = viewOf(Side::Quad, *e);
    if (scanForFirst(run, ev, nullptr, 0, threshold, contact, [&](std::int32_t i, double* h, double* pt) {
          return quadFacetLift(&e->cutter, ev.quadArray[i], h, pt);
        }))
      return 1;
  }
  return 0;
}

// ---- triangle side ----

std::int32_t CompExp5xData_t::triangleFacetLift(const CutterGeometry* cutter, const double* triangle, double* height,
                                                double* contact) const {
  *height = -startDistance_;
  const Solver solve = solverFor(cutter);
  if (!solve) return 0;
  FacetContact fc;
  fillContact(fc, cutter, base_, approach_, startDistance_);
  setVertices(fc, triangle, triangle + 3, triangle + 6);
  const std::int32_t r = solve(&fc);
  if (r != 0) {
    *height = fc.bestHeight;
    vec3Copy(contact, fc.contactPoint);
  }
  return r;
}

// Also needs the mesh. Unlike the quad side, the caller's list is used directly (no box tree), and
// the window uses the cutter radius alone.
std::int32_t CompExp5xData_t::liftTool(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                       const double* p, const double* a, double startDistance, double* lift,
                                       double* contact) {
  *lift = 0.0;
  if (!model || !model->cutter || !model->mesh) return 0;
  const CutterGeometry* cutter = model->cutter;
  LiftRun run = startRun(Side::Tri, startDistance, lift, contact);
  run.setStop(cutter, p, a);
  storeStart(p, a, startDistance);
  run.setWindow(p, base_, cutter->radius);
  const FacetView v = viewOf(Side::Tri, *model);
  scanForMaximum(run, v, indices, count, true, [&](std::int32_t i, double* h, double* pt) {
    return triangleFacetLift(cutter, v.mesh->items[static_cast<std::size_t>(i)].data(), h, pt);
  });
  return run.result;
}

// Like the quad version: the sub-model runs share *lift and contact, and each scans all of its
// facets without an early stop.
std::int32_t CompExp5xData_t::liftToolWithSubModels(const FacetModel* model, const std::int32_t* indices,
                                                    std::int32_t count, const double* p, const double* a,
                                                    double startDistance, double* lift, double* contact) {
  std::int32_t result = liftTool(model, indices, count, p, a, startDistance, lift, contact);
  if (!model || !model->cutter) return result;
  storeStart(p, a, startDistance);
  for (const FacetSubModel* e = model->chain; e; e = e->next) {
    LiftRun run = startRun(Side::Tri, startDistance, lift, contact);
    run.setWindow(p, base_, e->cutter.radius);
    const FacetView v = viewOf(Side::Tri, *e);
    scanForMaximum(run, v, nullptr, 0, false, [&](std::int32_t i, double* h, double* pt) {
      return triangleFacetLift(&e->cutter, v.mesh->items[static_cast<std::size_t>(i)].data(), h, pt);
    });
    if (run.result) result = 1;
  }
  return result;
}

std::int32_t CompExp5xData_t::liftToolOverFacets(const FacetModel* model, const std::int32_t* indices,
                                                 std::int32_t count, const double* p, const double* a,
                                                 double startDistance, double* contact) {
  if (!model || !model->cutter) return 0;
  // This side takes the model's clearance only, with no switch override.
  const double threshold = model->clearance;
  storeStart(p, a, startDistance);
  double unused = 0.0;
  LiftRun run = startRun(Side::Tri, startDistance, &unused, contact);
  run.setWindow(p, base_, model->cutter->radius);
  run.setStop(model->cutter, p, a);
  const FacetView v = viewOf(Side::Tri, *model);
  if (scanForFirst(run, v, indices, count, threshold, contact, [&](std::int32_t i, double* h, double* pt) {
        return triangleFacetLift(model->cutter, v.mesh->items[static_cast<std::size_t>(i)].data(), h, pt);
      }))
    return 1;
  for (const FacetSubModel* e = model->chain; e; e = e->next) {
    run.setStop(&e->cutter, p, a);
    const FacetView ev = viewOf(Side::Tri, *e);
    if (scanForFirst(run, ev, nullptr, 0, threshold, contact, [&](std::int32_t i, double* h, double* pt) {
          return triangleFacetLift(&e->cutter, ev.mesh->items[static_cast<std::size_t>(i)].data(), h, pt);
        }))
      return 1;
  }
  return 0;
}

// ---- plain functions and dispatchers ----

std::int32_t quadModelLift(const FacetModel* model, const std::int32_t* indices, std::int32_t count, const double* p,
                           const double* a, double startDistance, double* lift, double* contact) {
  // Each call builds a fresh lifter, so no base point or cone values carry over from one call to
  // the next.
  CompExp5xData_q lifter;
  return lifter.liftTool(model, indices, count, p, a, startDistance, lift, contact);
}

std::int32_t quadModelLiftOverFacets(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                     const double* p, const double* a, double startDistance, double* contact) {
  CompExp5xData_q lifter;
  return lifter.liftToolOverFacets(model, indices, count, p, a, startDistance, contact);
}

std::int32_t quadModelLiftWithSubModels(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                        const double* p, const double* a, double startDistance, double* lift,
                                        double* contact) {
  CompExp5xData_q lifter;
  return lifter.liftToolWithSubModels(model, indices, count, p, a, startDistance, lift, contact);
}

std::int32_t triModelLift(const FacetModel* model, const std::int32_t* indices, std::int32_t count, const double* p,
                          const double* a, double startDistance, double* lift, double* contact) {
  CompExp5xData_t lifter;
  return lifter.liftTool(model, indices, count, p, a, startDistance, lift, contact);
}

std::int32_t triModelLiftOverFacets(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                    const double* p, const double* a, double startDistance, double* contact) {
  CompExp5xData_t lifter;
  return lifter.liftToolOverFacets(model, indices, count, p, a, startDistance, contact);
}

std::int32_t triModelLiftWithSubModels(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                       const double* p, const double* a, double startDistance, double* lift,
                                       double* contact) {
  CompExp5xData_t lifter;
  return lifter.liftToolWithSubModels(model, indices, count, p, a, startDistance, lift, contact);
}

namespace {

std::int32_t liftByKind(CompExp5xData& lifter, const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                        const double* p, const double* a, double startDistance, double* lift, double* contact) {
  // The sub-model path when the model has a chain; otherwise the plain lift.
  if (model && model->chain)
    return lifter.liftToolWithSubModels(model, indices, count, p, a, startDistance, lift, contact);
  return lifter.liftTool(model, indices, count, p, a, startDistance, lift, contact);
}

// A null model counts as quads, and the quad lifter then returns 0.
bool isTriangleModel(const FacetModel* model) { return model && model->kind == kFacetModelTriangles; }

}  // namespace

std::int32_t modelToolLift(const FacetModel* model, const std::int32_t* indices, std::int32_t count, const double* p,
                           const double* a, double startDistance, double* lift, double* contact) {
  // The plain lift is the cone entry with the cone flag 0.
  return modelToolLiftWithCone(model, indices, count, p, a, startDistance, 0, lift, contact);
}

std::int32_t modelToolLiftOverFacets(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                     const double* p, const double* a, double startDistance, double* contact) {
  if (isTriangleModel(model)) return triModelLiftOverFacets(model, indices, count, p, a, startDistance, contact);
  return quadModelLiftOverFacets(model, indices, count, p, a, startDistance, contact);
}

std::int32_t modelToolLiftWithCone(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                   const double* p, const double* a, double startDistance, std::int32_t coneFlag,
                                   double* lift, double* contact) {
  if (isTriangleModel(model)) {
    CompExp5xData_t lifter;
    // The flag is set before the lift. The triangle-side kernels shown here read no cone values.
    lifter.setConeFlag(coneFlag);
    return liftByKind(lifter, model, indices, count, p, a, startDistance, lift, contact);
  }
  CompExp5xData_q lifter;
  lifter.setConeFlag(coneFlag);
  return liftByKind(lifter, model, indices, count, p, a, startDistance, lift, contact);
}

}  // namespace kx
