#include "macro/plane_link_resolve.h"

#include <algorithm>
#include <cmath>

#include "collision/axial_lift.h"
#include "collision/facet_model.h"
#include "collision/path_lift_serial.h"
#include "collision/tool_assembly.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "macro/emitter_state.h"
#include "macro/move_output.h"
#include "macro/path_emitter.h"
#include "macro/retract_resolve.h"
#include "orient/orient_state.h"

namespace kx {

namespace {

constexpr int kRapid = 0;
constexpr int kFeed = 1;
constexpr int kMoveFailed = -3;
constexpr int kUnsolvable = -2;
// The final retract's output layer.
constexpr int kFinalRetractLayer = 128;
// Feed aliases: the clearance feed of a link and the macro feed of the final feed move.
constexpr int kClearanceFeedAlias = 7;
constexpr int kMacroFeedAlias = 12;
constexpr int kFeedStackKeepCurrent = 2;
// *CLEAR_MOVEMENT: 1 the approach point raised by the approach distance in z, 2 set back along the axis.
constexpr std::int16_t kClearRaised = 1;
constexpr std::int16_t kClearAlongAxis = 2;
// Moves and bisections never sample finer than this.
constexpr double kFinestStep = 1e-3;
// Samples of a checked move lie at most this fraction of the cutter radius apart (and never closer
// than kFinestStep).
constexpr double kSampleFraction = 0.5;
// More samples than this for one axis turn are not taken.
constexpr double kMaxTurnSteps = 100.0;
// Reach of the lift of a travel sample out of the part.
constexpr double kDropLiftStart = 0.5;

const double kVertical[3] = {0.0, 0.0, 1.0};

double cutterRadius(const FacetModel* model) { return model && model->cutter ? model->cutter->radius : 0.0; }
std::int32_t modelKind(const FacetModel* model) { return model ? model->kind : kFacetModelTriangles; }

bool allWithin(const double* a, const double* b, double tol) {
  return std::fabs(a[0] - b[0]) < tol && std::fabs(a[1] - b[1]) < tol && std::fabs(a[2] - b[2]) < tol;
}

double sampleStep(const FacetModel* model) { return std::max(kSampleFraction * cutterRadius(model), kFinestStep); }

// The check length of the collision check: the second one when set.
double checkLength(const FiveAxisSettings& s) {
  return std::fabs(s.secondCheckLength) >= kGeomTol ? s.secondCheckLength : s.checkLength;
}

// Half the cutter radius (the half diameter of a cone cutter) halved again.
double planeTolerance(const FacetModel* model) {
  const CutterGeometry* c = model ? model->cutter : nullptr;
  if (!c) return kFinestStep;
  const double r = c->tapered && c->taperAngle > kAngleTol ? 0.5 * c->shaftDiameter : c->radius;
  return std::max(0.25 * r, kFinestStep);
}

// The step angle of turning straight moves, from the step-angle cosine.
double stepAngle(const FiveAxisSettings& s) { return safeAcos(s.stepWindowCos); }

void report(int id, const char* text) { messageNumberValue(message_level::kError, id, text, 0.0); }

int unsolvableRetract() {
  report(message_id::kUnsolvableRetract, "* Error: Unsolvable colliiso during retract");
  return kUnsolvable;
}

// p - d a.
void shiftedBack(const double* p, const double* a, double d, double* out) { vec3AddScaled(p, -d, a, out); }

void atHeight(const double* p, double h, double* out) {
  vec3Copy(out, p);
  out[2] = h;
}

// The moves of one resolution.
struct Mover {
  const FacetModel* model;
  int to(const double* p, const double* axis, int type) const {
    return resolveEmitMove(p, axis, type, modelKind(model), cutterReferenceOffset(model)) < 0 ? kMoveFailed : 0;
  }
};

// A feed pushed for a stretch of moves, popped (and the stack mode put back) on every way out.
class PushedFeed {
 public:
  PushedFeed() = default;
  ~PushedFeed() { pop(); }
  PushedFeed(const PushedFeed&) = delete;
  PushedFeed& operator=(const PushedFeed&) = delete;
  void push(int alias, double feed, bool stackMode) {
    stackMode_ = stackMode;
    if (stackMode_) emitNcSetFeedStackMode(kFeedStackKeepCurrent);
    resolvePushFeed(alias, feed);
    pushed_ = true;
  }
  void pop() {
    if (!pushed_) return;
    pushed_ = false;
    resolvePopFeed();
    if (stackMode_) emitNcSetFeedStackMode(0);
  }

 private:
  bool pushed_ = false;
  bool stackMode_ = false;
};

// The final retract's layer, closed on every way out.
class FinalRetractLayer {
 public:
  FinalRetractLayer() { emitNcLayerBegin(kFinalRetractLayer); }
  ~FinalRetractLayer() { emitNcLayerEnd(kFinalRetractLayer); }
  FinalRetractLayer(const FinalRetractLayer&) = delete;
  FinalRetractLayer& operator=(const FinalRetractLayer&) = delete;
};

// The final feed move to the target, at the macro feed when one is set.
int finalFeedMove(const Mover& m, const FiveAxisSettings& s, const double* t, const double* at) {
  PushedFeed feed;
  if (std::fabs(s.macroFeed) >= kGeomTol) feed.push(kMacroFeedAlias, s.macroFeed, false);
  return m.to(t, at, kFeed);
}

// The approach end of a link: A = T, set back along the axis (clear movement 2) with the final feed
// move; the caller raises it in z for clear movement 1 once it knows the lift.
void approachPoint(const FiveAxisSettings& s, const double* t, const double* at, double* a, bool* finalFeed) {
  vec3Copy(a, t);
  *finalFeed = false;
  if (s.clearMovement == kClearAlongAxis) {
    vec3AddScaled(t, s.safetyDistance, at, a);
    *finalFeed = true;
  }
}

// The end of a link lifted along its axis (with the *CHECK_ZLIFT search); with clear movement 1 and
// no lift, the approach point and its lift raised by the approach distance in z.
int liftedEnd(const FacetModel* model, const FiveAxisSettings& s, double* a, const double* at, double tol, double* b,
              bool* finalFeed) {
  double lift = 0.0;
  if (s.checkZLift && resolveLiftDistance(model, s, a, at, s.clearancePlane, tol, &lift) != 1) return kUnsolvable;
  vec3AddScaled(a, lift, at, b);
  if (s.clearMovement == kClearRaised && lift < kGeomTol && std::fabs(s.safetyDistance) >= kGeomTol) {
    a[2] += s.safetyDistance;
    b[2] += s.safetyDistance;
    *finalFeed = true;
  }
  return 1;
}

// The lifted ends of a link between start and target: r lifted from the start along its axis (with the
// *CHECK_ZLIFT search), a the approach point of the target and b its lifted end; finalFeed when a feed
// move ends the link. 1, or -2 when a lift has no free answer.
struct LinkEnds {
  double r[3];
  double a[3];
  double b[3];
  bool finalFeed = false;
};
int liftLinkEnds(const FacetModel* model, const FiveAxisSettings& s, const double* start, const double* target,
                 const double* startAxis, const double* targetAxis, double tol, LinkEnds& ends) {
  double lift = 0.0;
  if (s.checkZLift && resolveLiftDistance(model, s, start, startAxis, s.clearancePlane, tol, &lift) != 1)
    return kUnsolvable;
  vec3AddScaled(start, lift, startAxis, ends.r);
  approachPoint(s, target, targetAxis, ends.a, &ends.finalFeed);
  return liftedEnd(model, s, ends.a, targetAxis, tol, ends.b, &ends.finalFeed) != 1 ? kUnsolvable : 1;
}

// From a link's lifted end b down to the approach point a, then the final feed move to the target when
// one ends the link. 1, or -3 when a move failed.
int descendToTarget(const Mover& m, const FiveAxisSettings& s, const double* b, const double* a, bool finalFeed,
                    const double* target, const double* targetAxis) {
  if (m.to(b, targetAxis, kRapid) < 0 || m.to(a, targetAxis, kRapid) < 0) return kMoveFailed;
  if (finalFeed && finalFeedMove(m, s, target, targetAxis) < 0) return kMoveFailed;
  return 1;
}

// The tool escapes straight up by the distance: 1 with the free position reached, or -2.
int resolveStartVertical(const FacetModel* model, const FiveAxisSettings& s, const Mover& m, const double* p,
                         const double* axis, double distance, double* out) {
  if (distance < kGeomTol) return kUnsolvable;
  vec3AddScaled(p, distance, kVertical, out);
  if (resolveStartFree(model, s, out, axis) != 1) return kUnsolvable;
  return m.to(out, axis, kFeed) < 0 ? kMoveFailed : 1;
}

// Bisects the free end between lo (blocked) and hi (free) until they lie within the tolerance.
template <typename Free>
double bisectFree(double lo, double hi, double tol, Free free) {
  while (hi - lo > tol) {
    const double mid = 0.5 * (lo + hi);
    if (free(mid))
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

// The tool lifted over the part at samples of the travel at height h (shifted back by the approach
// distance), the axis turning: free when no sample has to rise by more than the model clearance.
bool travelDropFree(const FacetModel* model, const FiveAxisSettings& s, const double* from, const double* to,
                    const double* fromAxis, const double* toAxis, double h) {
  if (!model || !model->cutter) return true;
  double f[3], t[3];
  atHeight(from, h, f);
  atHeight(to, h, t);
  const double angle = safeAcos(vec3Dot(fromAxis, toAxis));
  const int n = static_cast<int>(std::min(vec3Distance(f, t) / sampleStep(model), 1e6)) + 1;
  for (int k = 0; k <= n; ++k) {
    const double u = static_cast<double>(k) / n;
    double p[3], a[3], q[3], down[3], contact[3], lift = 0.0;
    vec3LinearCombination(1.0 - u, f, u, t, p);
    axisTurnStep(a, fromAxis, toAxis, angle * u);
    shiftedBack(p, a, s.safetyDistance, q);
    vec3Scale(-1.0, a, down);
    const int r = modelToolLift(model, nullptr, 0, q, down, kDropLiftStart, &lift, contact);
    if (r < 0 || (r == 1 && lift > model->clearance)) return false;
  }
  return true;
}

// The travel height from *h up at which the travel's samples rise nowhere over the part.
int resolvePlaneHeightSearch(const FacetModel* model, const FiveAxisSettings& s, const double* from, const double* to,
                             const double* fromAxis, const double* toAxis, double tol, double* h) {
  auto free = [&](double height) { return travelDropFree(model, s, from, to, fromAxis, toAxis, height); };
  if (free(*h)) return 1;
  const double limit = planeResolveVariants().searchLimit;
  if (!free(*h + limit)) return kUnsolvable;
  const double h0 = *h;
  *h = h0 + bisectFree(0.0, limit, std::max(tol, kFinestStep), [&](double e) { return free(h0 + e); });
  return 1;
}

int resolvePlaneCheck(const FacetModel* model, const FiveAxisSettings& s, const double* from, const double* to,
                      const double* fromAxis, const double* toAxis, double tol, double* h) {
  if (allWithin(fromAxis, toAxis, kGeomTol)) return resolveHeightSearch(model, s, from, to, fromAxis, toAxis, tol, h);
  return resolvePlaneHeightSearch(model, s, from, to, fromAxis, toAxis, tol, h);
}

// n straight moves from `from` to `to`, the axis turning by at most the step angle per move.
int resolveEmitStraightMove(const Mover& m, const double* from, const double* to, const double* fromAxis,
                            const double* toAxis, int moveType, double step) {
  const double angle = safeAcos(vec3Dot(fromAxis, toAxis));
  double n = kMaxTurnSteps;
  if (allWithin(fromAxis, toAxis, kGeomTol))
    n = 1.0;
  else if (step >= kAngleTol)
    n = std::min(std::trunc(angle / step) + 1.0, kMaxTurnSteps);
  for (double k = 1.0; k <= n; k += 1.0) {
    const double t = k / n;
    double p[3], a[3];
    vec3LinearCombination(1.0 - t, from, t, to, p);
    axisTurnStep(a, fromAxis, toAxis, angle * t);
    if (m.to(p, a, moveType) < 0) return kMoveFailed;
  }
  return 0;
}

// The tool-length analysis takes trunc(|to - from| / cutter radius) + 3 samples of the segment.
void resolveRecordSegment(const FacetModel* model, const double* from, const double* to, const double* axis) {
  const double r = std::max(cutterRadius(model), kFinestStep);
  const int n = static_cast<int>(std::min(vec3Distance(from, to) / r, 1e6)) + 3;
  const AssemblyChecks checks = orientState().checks;
  for (int k = 0; k < n; ++k) {
    double p[3];
    const double t = static_cast<double>(k) / (n - 1);
    vec3LinearCombination(1.0 - t, from, t, to, p);
    checks.toolLengthRecord(p, axis, 0, 0);
  }
}

// Length of the route p0 -> (mid) -> p1 with the two lifts.
double resolvePathLength(const double* p0, const double* mid, const double* p1, double ls, double le) {
  const double travel = mid ? vec3Distance(p0, mid) + vec3Distance(mid, p1) : vec3Distance(p0, p1);
  return std::fabs(ls) + travel + std::fabs(le);
}

// The straight move between two tool positions, both shifted back by the approach distance.
bool moveFree(const FacetModel* model, const FiveAxisSettings& s, const double* p, const double* pa, const double* q,
              const double* qa) {
  double f[3], t[3];
  shiftedBack(p, pa, s.safetyDistance, f);
  shiftedBack(q, qa, s.safetyDistance, t);
  return resolveMoveCheck(f, pa, qa, sampleStep(model), t) == 1;
}

// The lifts ls at the start and le at A searched together: the straight move between the lifted points
// free, both lifts raised alike.
int resolveLiftPairSearch(const FacetModel* model, const FiveAxisSettings& s, const double* st, const double* as,
                          const double* a, const double* at, double tol, double* ls, double* le) {
  double l0 = 0.0, e0 = 0.0;
  if (std::hypot(st[0] - a[0], st[1] - a[1]) < kGeomTol) {
    // One above the other: the lower first rises to the height of the upper along its axis.
    double d[3];
    vec3Sub(a, st, d);
    l0 = std::max(vec3Dot(d, as), 0.0);
    e0 = std::max(-vec3Dot(d, at), 0.0);
  }
  auto free = [&](double k) {
    double p[3], q[3];
    vec3AddScaled(st, l0 + k, as, p);
    vec3AddScaled(a, e0 + k, at, q);
    return moveFree(model, s, p, as, q, at);
  };
  double k = 0.0;
  if (!free(0.0)) {
    const double limit = planeResolveVariants().searchLimit;
    if (!free(limit)) return kUnsolvable;
    k = bisectFree(0.0, limit, std::max(tol, kFinestStep), free);
  }
  *ls = l0 + k;
  *le = e0 + k;
  return 1;
}

// The middle of p and q raised along the mean axis until both half moves are free: 1, or -2.
int resolveMidpointSearch(const FacetModel* model, const FiveAxisSettings& s, const double* p, const double* pa,
                          const double* q, const double* qa, double tol, double* mid, double* midAxis) {
  double sum[3], m0[3];
  vec3LinearCombination(1.0, pa, 1.0, qa, sum);
  if (vec3NormalizeChecked(sum, midAxis) != 1) vec3Copy(midAxis, pa);
  vec3LinearCombination(0.5, p, 0.5, q, m0);
  auto free = [&](double e) {
    double m[3];
    vec3AddScaled(m0, e, midAxis, m);
    return moveFree(model, s, p, pa, m, midAxis) && moveFree(model, s, m, midAxis, q, qa);
  };
  double e = 0.0;
  if (!free(0.0)) {
    const double limit = planeResolveVariants().searchLimit;
    if (!free(limit)) return kUnsolvable;
    e = bisectFree(0.0, limit, std::max(tol, kFinestStep), free);
  }
  vec3AddScaled(m0, e, midAxis, mid);
  return 1;
}

// The pair search, then lower fractions of both lifts with a raised middle position; the first fraction
// whose route is shorter is taken.
int resolveLiftPairRefine(const FacetModel* model, const FiveAxisSettings& s, const double* st, const double* as,
                          const double* a, const double* at, double tol, double* ls, double* le, bool* hasMid,
                          double* mid, double* midAxis) {
  *hasMid = false;
  if (resolveLiftPairSearch(model, s, st, as, a, at, tol, ls, le) != 1) return kUnsolvable;
  if (vec3Distance(st, a) < kGeomTol || *ls < kGeomTol || *le < kGeomTol) return 1;
  double p[3], q[3];
  vec3AddScaled(st, *ls, as, p);
  vec3AddScaled(a, *le, at, q);
  const double plain = resolvePathLength(p, nullptr, q, *ls, *le);
  for (int k = 2; k <= 4; ++k) {
    const double f = k / 5.0;
    double pk[3], qk[3], m[3], ma[3];
    vec3AddScaled(st, f * *ls, as, pk);
    vec3AddScaled(a, f * *le, at, qk);
    if (resolveMidpointSearch(model, s, pk, as, qk, at, tol, m, ma) != 1) continue;
    if (resolvePathLength(pk, m, qk, f * *ls, f * *le) < plain) {
      *ls *= f;
      *le *= f;
      vec3Copy(mid, m);
      vec3Copy(midAxis, ma);
      *hasMid = true;
      return 1;
    }
  }
  return 1;
}

// The link at low height: the two ends lifted together, optionally over a raised middle position.
int linkShortResolveLifted(const FacetModel* model, const FiveAxisSettings& s, const double* st, const double* t,
                           const double* as, const double* at, bool clearFeed) {
  const Mover m{model};
  const double tol =
      std::max(std::min(kSampleFraction * cutterRadius(model), model ? model->maxStep : 1.0), kFinestStep);
  if (planeResolveVariants().startCheck &&
      (resolveStartFree(model, s, st, as) != 1 || resolveStartFree(model, s, t, at) != 1))
    return unsolvableRetract();
  double a[3];
  bool finalFeed = false;
  approachPoint(s, t, at, a, &finalFeed);
  if (s.clearMovement == kClearRaised) {
    a[2] += s.safetyDistance;
    finalFeed = true;
  }
  double ls = 0.0, le = 0.0, mid[3], midAxis[3];
  bool hasMid = false;
  const int r = s.rapidLogic == 1
                    ? resolveLiftPairSearch(model, s, st, as, a, at, tol, &ls, &le)
                    : resolveLiftPairRefine(model, s, st, as, a, at, tol, &ls, &le, &hasMid, mid, midAxis);
  if (r != 1) return kUnsolvable;
  double p[3], q[3];
  vec3AddScaled(st, ls, as, p);
  vec3AddScaled(a, le, at, q);
  if (std::fabs(ls) >= kGeomTol && m.to(p, as, kRapid) < 0) return kMoveFailed;
  PushedFeed feed;
  if (clearFeed) feed.push(kClearanceFeedAlias, s.clearFeedrate, true);
  const int travel = clearFeed ? kFeed : kRapid;
  const double* from = p;
  const double* fromAxis = as;
  if (hasMid) {
    if (resolveEmitStraightMove(m, p, mid, as, midAxis, travel, stepAngle(s)) < 0) return kMoveFailed;
    resolveRecordSegment(model, p, mid, midAxis);
    from = mid;
    fromAxis = midAxis;
  }
  if (resolveEmitStraightMove(m, from, q, fromAxis, at, travel, stepAngle(s)) < 0) return kMoveFailed;
  resolveRecordSegment(model, from, q, at);
  feed.pop();
  if (std::fabs(le) >= kGeomTol && m.to(a, at, kRapid) < 0) return kMoveFailed;
  if (finalFeed && finalFeedMove(m, s, t, at) < 0) return kMoveFailed;
  return 1;
}

}  // namespace

PlaneResolveVariants& planeResolveVariants() {
  static PlaneResolveVariants v;
  return v;
}

int resolveStartFree(const FacetModel* partModel, const FiveAxisSettings& settings, const double* p,
                     const double* axis) {
  if (partModel && partModel->cutter) {
    FacetModelCopyPtr copy(facetModelCopy(partModel));
    if (!copy) return kUnsolvable;
    facetModelApplyAllowance(copy.get(), -partModel->clearance);
    if (modelCheckToolPosition(copy.get(), p, axis, checkLength(settings), nullptr, 0.0) < 0) return kUnsolvable;
  }
  return resolveMoveCheck(p, axis, axis, sampleStep(partModel), p) == 1 ? 1 : kUnsolvable;
}

int resolveLiftDistance(const FacetModel* partModel, const FiveAxisSettings& settings, const double* p, const double* a,
                        double zLimit, double step, double* s) {
  *s = 0.0;
  if (p[2] > zLimit) return 1;
  const double limit = planeResolveVariants().searchLimit;
  for (long long k = 0;; ++k) {
    const double lift = static_cast<double>(k) * step;
    if (!(lift < limit)) break;
    double q[3], from[3], top[3], to[3];
    vec3AddScaled(p, lift, a, q);
    shiftedBack(q, a, settings.safetyDistance, from);
    atHeight(q, std::max(zLimit, q[2]), top);
    shiftedBack(top, a, settings.safetyDistance, to);
    if (resolveMoveCheck(from, a, a, sampleStep(partModel), to) == 1) {
      *s = lift;
      return 1;
    }
    if (!(step > kGeomTol)) break;  // without a step there is no second lift to try
  }
  return kUnsolvable;
}

int resolveHeightSearch(const FacetModel* partModel, const FiveAxisSettings& settings, const double* from,
                        const double* to, const double* fromAxis, const double* toAxis, double tolerance, double* h) {
  auto free = [&](double height) {
    double f[3], t[3];
    atHeight(from, height, f);
    atHeight(to, height, t);
    return moveFree(partModel, settings, f, fromAxis, t, toAxis);
  };
  if (free(*h)) return 1;
  const double limit = planeResolveVariants().searchLimit;
  if (!free(*h + limit)) return kUnsolvable;
  const double h0 = *h;
  *h = h0 + bisectFree(0.0, limit, std::max(tolerance, kFinestStep), [&](double e) { return free(h0 + e); });
  return 1;
}

int resolvePlaneOffset(const FiveAxisSettings& settings, const double* p, const double* a, double tolerance,
                       double* e) {
  const AssemblyChecks checks = orientState().checks;
  auto free = [&](double x) {
    double q[3];
    vec3AddScaled(p, x - settings.safetyDistance, a, q);
    return resolveCodeFree(checks.checkToolAssembly(q, a, nullptr));
  };
  *e = 0.0;
  if (free(0.0)) return 1;
  const double limit = planeResolveVariants().searchLimit;
  if (!free(limit)) return kUnsolvable;
  *e = bisectFree(0.0, limit, std::max(tolerance, kFinestStep), free);
  return 1;
}

int linkApproachResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* target,
                        const double* targetAxis) {
  const Mover m{partModel};
  const PlaneResolveVariants& v = planeResolveVariants();
  const double tol = planeTolerance(partModel);
  double a[3], b[3], c[3];
  bool finalFeed = false;
  approachPoint(settings, target, targetAxis, a, &finalFeed);
  if (v.startCheck && settings.collisionCheck && resolveStartFree(partModel, settings, target, targetAxis) != 1) {
    report(message_id::kStartpointInCollision, "* Starpoint in collision");
    return kUnsolvable;
  }
  if (liftedEnd(partModel, settings, a, targetAxis, tol, b, &finalFeed) != 1) return kUnsolvable;
  atHeight(b, std::max(settings.clearancePlane, b[2]), c);
  if (settings.checkPlane) {
    double e = 0.0;
    if (resolvePlaneOffset(settings, c, targetAxis, tol, &e) != 1) return kUnsolvable;
    vec3AddScaled(c, e, targetAxis, c);
  }
  if (v.clearanceHook) v.clearanceHook(c, targetAxis, c[2], cutterReferenceOffset(partModel), settings);
  if (m.to(c, targetAxis, kRapid) < 0) return kMoveFailed;
  if (v.approachStopsAtClearance) return 1;
  return descendToTarget(m, settings, b, a, finalFeed, target, targetAxis);
}

int linkRetractResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                       const double* startAxis) {
  const Mover m{partModel};
  const double tol = planeTolerance(partModel);
  double r[3];
  vec3Copy(r, start);
  bool escaped = false;
  if (planeResolveVariants().startCheck && resolveStartFree(partModel, settings, start, startAxis) != 1) {
    const int e = resolveStartVertical(partModel, settings, m, start, startAxis, settings.axisStep, r);
    if (e == kMoveFailed) return kMoveFailed;
    if (e != 1) return unsolvableRetract();
    escaped = true;
  }
  if (!escaped) {
    double lift = 0.0;
    if (settings.checkZLift &&
        resolveLiftDistance(partModel, settings, start, startAxis, settings.clearancePlane, tol, &lift) != 1)
      return kUnsolvable;
    vec3AddScaled(start, lift, startAxis, r);
    if (m.to(r, startAxis, kRapid) < 0) return kMoveFailed;
  }
  double c[3];
  atHeight(r, std::max(settings.clearancePlane, r[2]), c);
  if (settings.checkPlane) {
    double e = 0.0;
    if (resolvePlaneOffset(settings, c, startAxis, tol, &e) != 1) return kUnsolvable;
    vec3AddScaled(c, e, startAxis, c);
  }
  FinalRetractLayer layer;
  return m.to(c, startAxis, kRapid) < 0 ? kMoveFailed : 1;
}

int linkShortResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                     const double* target, const double* startAxis, const double* targetAxis) {
  const bool clearFeed = !allWithin(startAxis, targetAxis, kGeomTol) && std::fabs(settings.clearFeedrate) >= kGeomTol;
  if (settings.rapidLogic != 0)
    return linkShortResolveLifted(partModel, settings, start, target, startAxis, targetAxis, clearFeed);
  const Mover m{partModel};
  double tol = std::min(kSampleFraction * cutterRadius(partModel), settings.safetyDistance);
  if (tol < kGeomTol) tol = 10.0 * (partModel ? partModel->clearance : 0.0);
  if (planeResolveVariants().startCheck) {
    if (resolveStartFree(partModel, settings, start, startAxis) != 1) return unsolvableRetract();
    if (resolveStartFree(partModel, settings, target, targetAxis) != 1) {
      report(message_id::kNoCollisionFreeMacro, "* No Collision free macro possible");
      return kUnsolvable;
    }
  }
  LinkEnds ends;
  if (liftLinkEnds(partModel, settings, start, target, startAxis, targetAxis, tol, ends) != 1) return kUnsolvable;
  auto& [r, a, b, finalFeed] = ends;
  double h = std::max(r[2], b[2]);
  if (resolveHeightSearch(partModel, settings, r, b, startAxis, targetAxis, tol, &h) != 1) return kUnsolvable;
  double rh[3], bh[3];
  atHeight(r, h, rh);
  atHeight(b, h, bh);
  if (m.to(r, startAxis, kRapid) < 0) return kMoveFailed;
  PushedFeed feed;
  if (clearFeed) feed.push(kClearanceFeedAlias, settings.clearFeedrate, true);
  if (m.to(rh, startAxis, kRapid) < 0) return kMoveFailed;
  if (resolveEmitStraightMove(m, rh, bh, startAxis, targetAxis, clearFeed ? kFeed : kRapid, stepAngle(settings)) < 0)
    return kMoveFailed;
  resolveRecordSegment(partModel, rh, bh, targetAxis);
  feed.pop();
  return descendToTarget(m, settings, b, a, finalFeed, target, targetAxis);
}

int linkFullResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                    const double* target, const double* startAxis, const double* targetAxis) {
  const Mover m{partModel};
  const double tol = planeTolerance(partModel);
  if (planeResolveVariants().startCheck && (resolveStartFree(partModel, settings, start, startAxis) != 1 ||
                                            resolveStartFree(partModel, settings, target, targetAxis) != 1))
    return unsolvableRetract();
  const double tiltLimit = settings.maxPlaneAngle * kDegToRad;
  LinkEnds ends;
  if (liftLinkEnds(partModel, settings, start, target, startAxis, targetAxis, tol, ends) != 1) return kUnsolvable;
  auto& [r, a, b, finalFeed] = ends;
  double h = std::max({settings.clearancePlane, r[2], b[2]});
  // Axes tilted beyond the limit travel turned toward the vertical, at the limit.
  double ts[3], tt[3];
  vec3Copy(ts, startAxis);
  vec3Copy(tt, targetAxis);
  if (!allWithin(startAxis, targetAxis, kGeomTol)) {
    const double tiltS = safeAcos(vec3Dot(startAxis, kVertical)), tiltT = safeAcos(vec3Dot(targetAxis, kVertical));
    if (tiltS > tiltLimit) axisTurnStep(ts, startAxis, kVertical, tiltS - tiltLimit);
    if (tiltT > tiltLimit) axisTurnStep(tt, targetAxis, kVertical, tiltT - tiltLimit);
  }
  if (settings.checkPlane && resolvePlaneCheck(partModel, settings, r, b, ts, tt, tol, &h) != 1) return kUnsolvable;
  double rh[3], bh[3];
  atHeight(r, h, rh);
  atHeight(b, h, bh);
  if (m.to(r, startAxis, kRapid) < 0 || m.to(rh, startAxis, kRapid) < 0) return kMoveFailed;
  if (!allWithin(ts, startAxis, kGeomTol) && m.to(rh, ts, kRapid) < 0) return kMoveFailed;
  if (m.to(bh, tt, kRapid) < 0) return kMoveFailed;
  if (!allWithin(tt, targetAxis, kGeomTol) && m.to(bh, targetAxis, kRapid) < 0) return kMoveFailed;
  return descendToTarget(m, settings, b, a, finalFeed, target, targetAxis);
}

int linkResolveCollision(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                         const double* target, const double* startAxis, const double* targetAxis) {
  if (!start && !target) return 0;
  if (resolveVariants().directMode) {
    const Mover m{partModel};
    return m.to(target ? target : start, target ? targetAxis : startAxis, kRapid) < 0 ? kMoveFailed : 1;
  }
  ResolutionSwitches switches;
  if (!start) return linkApproachResolve(partModel, settings, target, targetAxis);
  if (!target) return linkRetractResolve(partModel, settings, start, startAxis);
  const double turn = safeAcos(vec3Dot(startAxis, targetAxis));
  if (settings.rapidInfeed == 1 && vec3Distance(start, target) <= settings.maxClearDistance &&
      turn <= settings.maxDistAngle * kDegToRad)
    return linkShortResolve(partModel, settings, start, target, startAxis, targetAxis);
  return linkFullResolve(partModel, settings, start, target, startAxis, targetAxis);
}

}  // namespace kx
