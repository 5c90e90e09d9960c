#include "macro/retract_resolve.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

#include "collision/path_lift_serial.h"
#include "collision/tool_assembly.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"
#include "macro/clearance_arc.h"
#include "macro/emitter_state.h"
#include "macro/move_output.h"
#include "macro/path_emitter.h"
#include "orient/orient_state.h"

namespace kx {

namespace {

// The threads that may share a test's blocks: those of the running team (the blocks go to its tasks),
// else a team of their own.
long long testTeam() { return omp_in_parallel() ? omp_get_num_threads() : omp_get_max_threads(); }

// The dense step of a cutter without radius: the samples of a long move stay countable.
constexpr double kDenseStepFloor = 0.01;
// Beyond this many samples a coarse pass looks for an early collision first.
constexpr long long kCoarsePassFrom = 500;
constexpr int kCoarseSamples = 20;
// The retract distance grows in steps of this fraction of the cutter radius.
constexpr double kRetractStepFraction = 0.1;
// Places of the clearance arc.
constexpr int kArcCapacity = 1000;
// Feed alias of the clearance feed and the stack mode that keeps the feed in force around it.
constexpr int kClearanceFeedAlias = 7;
constexpr int kFeedStackKeepCurrent = 2;
// The "link" output layer.
constexpr int kLinkLayer = 64;
constexpr int kRapid = 0;
constexpr int kFeed = 1;
constexpr int kMoveFailed = -3;
constexpr int kUnsolvable = -2;

double cutterRadius(const FacetModel* model) { return model && model->cutter ? model->cutter->radius : 0.0; }
std::int32_t modelKind(const FacetModel* model) { return model ? model->kind : kFacetModelTriangles; }

// The point at `radius` in the half-plane of p.
void atRadius(const double* axis, double radius, const double* p, double* out) {
  double foot[3];
  radialPoint(axis, radius, p, out, foot);
}

void storeHit() {
  EmitterState& s = emitterState();
  holderHitStore(&s.resolveHitStored, 0, s.resolveHitPoint);
}

int unsolvable() {
  storeHit();
  return kUnsolvable;
}

int unsolvableWithMessage() {
  messageNumberValue(message_level::kError, message_id::kUnsolvableRetract,
                     "* Error: Unsolvable colliiso during retract", 0.0);
  return unsolvable();
}

// The "link" layer of an approach or link, closed on every way out; a clearance feed still pushed is
// popped first, and the feed stack mode put back.
class LinkLayer {
 public:
  LinkLayer() { emitNcLayerBegin(kLinkLayer); }
  ~LinkLayer() {
    popFeed();
    emitNcLayerEnd(kLinkLayer);
  }
  LinkLayer(const LinkLayer&) = delete;
  LinkLayer& operator=(const LinkLayer&) = delete;
  void pushFeed(double feed) {
    emitNcSetFeedStackMode(kFeedStackKeepCurrent);
    resolvePushFeed(kClearanceFeedAlias, feed);
    pushed_ = true;
  }
  void popFeed() {
    if (!pushed_) return;
    pushed_ = false;
    resolvePopFeed();
    emitNcSetFeedStackMode(0);
  }

 private:
  bool pushed_ = false;
};

// The moves of one resolution, with the position they reached (the emitter's own record may belong to
// the other model kind or be bypassed by the emit hook).
struct Mover {
  const FacetModel* model;
  double referenceOffset;
  double at[3] = {0.0, 0.0, 0.0};

  // 0, or -3 when the move failed.
  int to(const double* p, const double* axis, int type) {
    if (resolveEmitMove(p, axis, type, modelKind(model), referenceOffset) < 0) return kMoveFailed;
    vec3Copy(at, p);
    return 0;
  }
};

// The clearance values of one resolution.
struct Clearance {
  double axis[3];
  double radius;    // of the clearance cylinder
  double lift;      // lift radius, at most the clearance
  double approach;  // approach distance
};

Clearance clearanceOf(const FiveAxisSettings& s, double radius) {
  Clearance c{};
  retractAxisGet(c.axis);
  c.radius = radius;
  c.lift = std::min(s.cutterRadius, radius);
  c.approach = s.safetyDistance;
  return c;
}

// One try of the radial retract: what the move out from `distance` along the axis gave.
enum class TryOutcome : std::uint8_t {
  kUndecided,  // free over its first samples, or its test threw: tested again in order
  kFree,
  kBlocked,  // with the first blocked sample's point and contact
  kNoGain,   // the tool stands beyond the clearance there
};
struct RetractTry {
  TryOutcome outcome = TryOutcome::kUndecided;
  long long knownFree = 0;  // of an undecided try: its first samples in test order found free
  double hitPoint[3] = {0.0, 0.0, 0.0};
  double hitContact[3] = {0.0, 0.0, 0.0};
};

int moveCheckNoting(const double* from, const double* fromAxis, const double* toAxis, double step, const double* to,
                    bool fromStart, double* hitPoint, double* hitContact, long long knownFree = 0);
TryOutcome moveCheckFirstSamples(const double* from, const double* fromAxis, const double* toAxis, double step,
                                 const double* to, RetractTry& t);

// The radial move out of try k, shifted back by the approach distance for a margin; false when the tool
// gains no radius there.
bool retractTryMove(const Clearance& c, const double* p, const double* a, double s, double* from, double* to) {
  double ps[3], q[3], foot[3];
  vec3AddScaled(p, s, a, ps);
  radialPoint(c.axis, c.radius, ps, q, foot);
  if (radialGain(ps, q, foot) < 0.0) return false;
  vec3AddScaled(ps, -c.approach, a, from);
  vec3AddScaled(q, -c.approach, a, to);
  return true;
}

// Tries past the first are pre-tested in parallel blocks, each over its first samples: most are blocked
// there, and the search would otherwise test them one after another on one thread.
constexpr int kTryBlock = 64;

// The tool leaves p along its axis a by the distance, then moves radially out to the clearance: the radial
// move is tested at the dense step, shifted back by the approach distance for a margin.
int retractDistance(const FacetModel* model, const Clearance& c, const double* p, const double* a, double* distance) {
  *distance = 0.0;
  double q[3], foot[3];
  radialPoint(c.axis, c.radius, p, q, foot);
  if (radialGain(p, q, foot) < 0.0) return 1;
  const double step = kRetractStepFraction * cutterRadius(model), dense = resolveDenseStep(model);
  EmitterState& st = emitterState();
  // A cutter without radius has no second distance to try.
  const auto tried = [&](long long k) {
    return static_cast<double>(k) * step < c.radius && (k == 0 || step > kGeomTol);
  };
  // The serial test of try k, as the pre-test stands in for: the hit of a blocked one noted.
  const auto testInOrder = [&](long long k, long long knownFree) {
    double from[3], to[3];
    if (!retractTryMove(c, p, a, static_cast<double>(k) * step, from, to)) return TryOutcome::kNoGain;
    return moveCheckNoting(from, a, a, dense, to, true, st.resolveHitPoint, st.resolveHitContact, knownFree) == 1
               ? TryOutcome::kFree
               : TryOutcome::kBlocked;
  };
  const long long team = testTeam();
  const bool parallel = team > 1;
  std::array<RetractTry, kTryBlock> block{};
  // The first try among the first block: where it is blocked, it mostly is at its start, which is the
  // costliest check of all (the tool stands at the part), and the block's other tries take no longer.
  for (long long k = 0, m = 1, size = std::min<long long>(team, kTryBlock); tried(k);
       k += m, size = std::min<long long>(2 * size, kTryBlock)) {
    m = 1;
    block[0] = RetractTry{};
    if (parallel) {
      while (m < size && tried(k + m)) ++m;
      forEachItem(m, [&](long long j) {
        RetractTry& t = block[static_cast<std::size_t>(j)];
        t = RetractTry{};
        try {
          double from[3], to[3];
          t.outcome = retractTryMove(c, p, a, static_cast<double>(k + j) * step, from, to)
                          ? moveCheckFirstSamples(from, a, a, dense, to, t)
                          : TryOutcome::kNoGain;
        } catch (...) {
          t.outcome = TryOutcome::kUndecided;
        }
      });
    }
    for (long long j = 0; j < m; ++j) {
      const RetractTry& t = block[static_cast<std::size_t>(j)];
      TryOutcome outcome = t.outcome;
      if (outcome == TryOutcome::kUndecided) {
        outcome = testInOrder(k + j, t.knownFree);
      } else if (outcome == TryOutcome::kBlocked) {
        vec3Copy(st.resolveHitPoint, t.hitPoint);
        vec3Copy(st.resolveHitContact, t.hitContact);
      }
      if (outcome == TryOutcome::kNoGain) return kUnsolvable;
      if (outcome == TryOutcome::kFree) {
        *distance = static_cast<double>(k + j) * step;
        return 1;
      }
    }
  }
  return kUnsolvable;
}

// The approach side: the point E0 at which the tool leaves its axis toward the target, and its distance.
int approachEntry(const FacetModel* model, const Clearance& c, const double* t, const double* at, double* e0,
                  double* dEnd) {
  if (retractDistance(model, c, t, at, dEnd) != 1) return kUnsolvable;
  const double tested = *dEnd;
  *dEnd = std::max(*dEnd, c.approach);
  if (std::fabs(*dEnd) >= kGeomTol)
    vec3AddScaled(t, *dEnd, at, e0);
  else
    vec3Copy(e0, t);
  // The last move, down the tool axis onto the target, tested without the target, where the tool touches the
  // part by design.
  if (*dEnd > kGeomTol && resolveMoveCheckLeaving(t, at, at, resolveDenseStep(model), e0) != 1) return kUnsolvable;
  if (*dEnd > tested + kGeomTol) {  // E0 lies beyond the tested distance: its radial move is tested here
    double q[3], foot[3];
    radialPoint(c.axis, c.radius, e0, q, foot);
    if (radialGain(e0, q, foot) > 0.0 && resolveMoveCheckHalfRadius(model, e0, at, q) != 1) return kUnsolvable;
  }
  return 1;
}

// From the clearance down to the target: to the lift point of E0 when it lies farther out (then E0 at
// feed), else E0 at rapid; the target at feed when E0 lies off it.
int descend(Mover& m, const Clearance& c, const double* e0, double dEnd, const double* t, const double* at) {
  double l[3], foot[3];
  radialPoint(c.axis, c.lift, e0, l, foot);
  if (radialGain(e0, l, foot) > kGeomTol && c.lift > kGeomTol) {
    if (m.to(l, at, kRapid) < 0 || m.to(e0, at, kFeed) < 0) return kMoveFailed;
  } else if (m.to(e0, at, kRapid) < 0) {
    return kMoveFailed;
  }
  if (dEnd > kGeomTol && m.to(t, at, kFeed) < 0) return kMoveFailed;
  return 1;
}

// From the start out to the clearance: along the tool axis by the retract distance, to the lift point at
// feed, to the clearance point at rapid (each only when it gains radius). The radial moves were tested with
// the distance; the move along the axis is tested here, without its start, where the tool touches the part
// by design. 1, -3 a move failed, or -2 with the message when the way along the axis is blocked.
int ascend(Mover& m, const Clearance& c, const double* s, const double* as, double dStart) {
  vec3Copy(m.at, s);
  if (std::fabs(dStart) >= kGeomTol) {
    double r0[3];
    vec3AddScaled(s, dStart, as, r0);
    if (resolveMoveCheckLeaving(s, as, as, resolveDenseStep(m.model), r0) != 1) return unsolvableWithMessage();
    if (m.to(r0, as, kFeed) < 0) return kMoveFailed;
  }
  double q[3], foot[3];
  radialPoint(c.axis, c.lift, m.at, q, foot);
  if (radialGain(m.at, q, foot) > kGeomTol && c.lift > kGeomTol && m.to(q, as, kFeed) < 0) return kMoveFailed;
  if (c.lift < c.radius - kGeomTol) {
    radialPoint(c.axis, c.radius, m.at, q, foot);
    if (radialGain(m.at, q, foot) > kGeomTol && m.to(q, as, kRapid) < 0) return kMoveFailed;
  }
  return 1;
}

// The arc's points with their own axes; at the clearance feed when asked.
int emitArc(Mover& m, LinkLayer& layer, const PathPointList* arc, bool atFeed, double feed) {
  if (atFeed) layer.pushFeed(feed);
  for (int i = 0; i < arc->count; ++i)
    if (m.to(arc->point(i), arc->axis(i), atFeed ? kFeed : kRapid) < 0) return kMoveFailed;
  layer.popFeed();
  return 1;
}

bool samePoint(const double* a, const double* b) {
  return std::fabs(a[0] - b[0]) < kGeomTol && std::fabs(a[1] - b[1]) < kGeomTol && std::fabs(a[2] - b[2]) < kGeomTol;
}

}  // namespace

ResolveVariants& resolveVariants() {
  static ResolveVariants v;
  return v;
}

int resolveEmitMove(const double* point, const double* axis, int moveType, std::int32_t kind, double referenceOffset) {
  const ResolveVariants& v = resolveVariants();
  if (v.emitHook) return std::min(v.emitHook(point, axis, moveType, referenceOffset), 0);
  orientState().checks.toolLengthRecord(point, axis, 0, 0);
  return kind == kFacetModelTriangles ? emitMoveWithAxis(point, axis, moveType)
                                      : emitMoveWithAxisQ(point, axis, moveType);
}

void resolvePushFeed(int alias, double feed) {
  emitNcPushFeed(feed, alias);
  if (resolveVariants().feedHook) resolveVariants().feedHook(alias, feed);
}

void resolvePopFeed() {
  emitNcPopFeed();
  if (resolveVariants().feedHook) resolveVariants().feedHook(-1, 0.0);
}

void axisTurnStep(double* out, const double* fromAxis, const double* toAxis, double angle) {
  double a[3];
  if (!resolveVariants().polarAxisStep || axisStepTowardsPolar(a, fromAxis, toAxis, angle) == -1)
    axisRotateTowards(a, fromAxis, toAxis, angle);
  if (vec3NormalizeChecked(a, out) != 1) vec3Copy(out, fromAxis);
}

namespace {

// From this many samples on, a stretch of a move is tested in parallel blocks of at most kSampleBlock,
// after its first kSerialSamples one by one: most moves a retract tries on its way out are blocked at once.
constexpr long long kParallelSamples = 16;
constexpr long long kSerialSamples = 4;
constexpr int kSampleBlock = 256;
enum class SampleOutcome : std::uint8_t { kFree, kBlocked, kThrew };

// The first k of k0 .. k1 at which free(k, point, contact) is false, its point and contact in hitPoint and
// hitContact; -1 when all are free. Each sample stands on its own: past the first few, a block of them is
// tested in parallel and the first blocked one in order decides, as the test one by one would; no block past
// it is started. A sample whose test threw in the block is tested again in order, on this thread.
template <class Free>
long long firstBlocked(long long k0, long long k1, const Free& free, double* hitPoint, double* hitContact) {
  const long long count = k1 - k0 + 1;
  const long long team = testTeam();
  const bool parallel = count >= kParallelSamples && team > 1;
  const long long serialTo = parallel ? k0 + kSerialSamples - 1 : k1;
  const auto blockedHere = [&](long long k) {
    double p[3], contact[3];
    if (free(k, p, contact)) return false;
    vec3Copy(hitPoint, p);
    vec3Copy(hitContact, contact);
    return true;
  };
  for (long long k = k0; k <= serialTo; ++k)
    if (blockedHere(k)) return k;
  if (!parallel) return -1;
  // A sample per thread first, then blocks that double.
  const long long largest = std::min<long long>(kSampleBlock, 8 * team);
  struct Sample {
    SampleOutcome outcome;
    double point[3], contact[3];
  };
  std::array<Sample, kSampleBlock> samples;
  for (long long a = serialTo + 1, block = std::min(team, largest); a <= k1;
       a += block, block = std::min(2 * block, largest)) {
    const long long m = std::min(k1 - a + 1, block);
    forEachItem(m, [&](long long j) {
      Sample& s = samples[static_cast<std::size_t>(j)];
      try {
        s.outcome = free(a + j, s.point, s.contact) ? SampleOutcome::kFree : SampleOutcome::kBlocked;
      } catch (...) {
        s.outcome = SampleOutcome::kThrew;
      }
    });
    for (long long j = 0; j < m; ++j) {
      const Sample& s = samples[static_cast<std::size_t>(j)];
      if (s.outcome == SampleOutcome::kThrew && blockedHere(a + j)) return a + j;
      if (s.outcome != SampleOutcome::kBlocked) continue;
      vec3Copy(hitPoint, s.point);
      vec3Copy(hitContact, s.contact);
      return a + j;
    }
  }
  return -1;
}

// The samples of a tested move: n equal parts by its length at the step and by its turn, at least 2.
struct MoveSamples {
  MoveSamples(const double* start, const double* startAxis, const double* endAxis, double step, const double* end)
      : from(start), fromAxis(startAxis), toAxis(endAxis), to(end), angle(safeAcos(vec3Dot(startAxis, endAxis))) {
    const double byLength = std::trunc(vec3Distance(start, end) / std::max(step, kGeomTol)) + 1.0;
    const double byTurn = 1.0 + std::trunc(angle / kResolveTurnStep);
    const double samples = std::min(std::max(byLength, byTurn), static_cast<double>(INT_MAX));
    n = static_cast<long long>(samples);
    if (n == 1) n = 2;
  }
  // Whether the tool at t of the way is free; p and contact as the check leaves them.
  bool freeAt(double t, double* p, double* contact) const {
    double a[3];
    vec3LinearCombination(1.0 - t, from, t, to, p);
    axisTurnStep(a, fromAxis, toAxis, angle * t);
    vec3Copy(contact, p);
    return resolveCodeFree(checks.checkWithContact(p, a, contact, nullptr, 0));
  }

  const double* from;
  const double* fromAxis;
  const double* toAxis;
  const double* to;
  double angle;
  long long n = 2;
  AssemblyChecks checks = orientState().checks;
};

// The samples of a tested move; with `fromStart` false the one at `from` is left out, and the first
// `knownFree` ones in test order (the coarse pass first on a long move) are taken as free untested. The
// first blocked sample leaves its point and contact in hitPoint and hitContact.
int moveCheckNoting(const double* from, const double* fromAxis, const double* toAxis, double step, const double* to,
                    bool fromStart, double* hitPoint, double* hitContact, long long knownFree) {
  const MoveSamples move(from, fromAxis, toAxis, step, to);
  // Free from k0 to k1 of `parts` equal parts of the move: true, or false with the hit noted.
  auto freeStretch = [&](long long k0, long long k1, long long parts) {
    const double d = static_cast<double>(parts);
    return firstBlocked(
               k0, k1,
               [&](long long j, double* p, double* contact) {
                 return move.freeAt(static_cast<double>(j) / d, p, contact);
               },
               hitPoint, hitContact) < 0;
  };
  const int first = fromStart ? 0 : 1;
  const bool coarse = move.n > kCoarsePassFrom;
  const long long skip = std::max<long long>(knownFree, 0);
  if (coarse && !freeStretch(first + skip, kCoarseSamples, kCoarseSamples)) return kUnsolvable;
  return freeStretch(first + (coarse ? 0 : skip), move.n, move.n) ? 1 : kUnsolvable;
}

// The first samples a full test from the move's start would take, in its order (the coarse pass first on a
// long move), on this thread: blocked with the hit where that test would stop at one of them, free when
// they are all it takes, else undecided.
constexpr int kFirstSamples = 8;
TryOutcome moveCheckFirstSamples(const double* from, const double* fromAxis, const double* toAxis, double step,
                                 const double* to, RetractTry& t) {
  const MoveSamples move(from, fromAxis, toAxis, step, to);
  const bool coarse = move.n > kCoarsePassFrom;
  const long long total = (coarse ? kCoarseSamples + 1 : 0) + move.n + 1;
  for (long long i = 0; i < std::min<long long>(total, kFirstSamples); ++i) {
    const bool inCoarse = coarse && i <= kCoarseSamples;
    const long long k = inCoarse ? i : i - (coarse ? kCoarseSamples + 1 : 0);
    const double parts = static_cast<double>(inCoarse ? kCoarseSamples : move.n);
    if (!move.freeAt(static_cast<double>(k) / parts, t.hitPoint, t.hitContact)) return TryOutcome::kBlocked;
  }
  if (total <= kFirstSamples) return TryOutcome::kFree;
  // The full test in order need not take them again: all lie in its first stretch.
  static_assert(kFirstSamples <= kCoarseSamples);
  t.knownFree = kFirstSamples;
  return TryOutcome::kUndecided;
}

// As moveCheckNoting, the hit noted in the emitter state.
int moveCheck(const double* from, const double* fromAxis, const double* toAxis, double step, const double* to,
              bool fromStart) {
  EmitterState& s = emitterState();
  return moveCheckNoting(from, fromAxis, toAxis, step, to, fromStart, s.resolveHitPoint, s.resolveHitContact);
}

}  // namespace

int resolveMoveCheck(const double* from, const double* fromAxis, const double* toAxis, double step, const double* to) {
  return moveCheck(from, fromAxis, toAxis, step, to, true);
}

int resolveMoveCheckLeaving(const double* from, const double* fromAxis, const double* toAxis, double step,
                            const double* to) {
  return moveCheck(from, fromAxis, toAxis, step, to, false);
}

double resolveDenseStep(double radius) { return std::max(0.5 * radius, kDenseStepFloor); }
double resolveDenseStep(const FacetModel* model) { return resolveDenseStep(cutterRadius(model)); }

int resolveMoveCheckHalfRadius(const FacetModel* model, const double* from, const double* axis, const double* to) {
  return resolveMoveCheck(from, axis, axis, resolveDenseStep(model), to);
}

int resolvePathCheck(const FacetModel* model, const PathPointList* path) {
  static constexpr double kUp[3] = {0.0, 0.0, 1.0};
  const AssemblyChecks checks = orientState().checks;
  const auto axisAt = [&](int i) { return path->hasAxes() ? path->axis(i) : kUp; };
  for (int i = 0; i < path->count; ++i)
    if (!resolveCodeFree(checks.checkToolAssembly(path->point(i), axisAt(i), nullptr))) return 0;
  for (int i = 1; i < path->count; ++i)
    if (resolveMoveCheck(path->point(i - 1), axisAt(i - 1), axisAt(i), resolveDenseStep(model), path->point(i)) != 1)
      return 0;
  return 1;
}

int resolveRetractDistance(const FiveAxisSettings& settings, const FacetModel* model, const double* p,
                           const double* toolAxis, const double* retractAxis, double* distance) {
  Clearance c = clearanceOf(settings, settings.clearancePlane);
  vec3Copy(c.axis, retractAxis);
  return retractDistance(model, c, p, toolAxis, distance);
}

int approachResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* target,
                    const double* targetAxis, double referenceOffset) {
  Mover m{partModel, referenceOffset};
  if (resolveVariants().directMode) return m.to(target, targetAxis, kRapid) < 0 ? kMoveFailed : 1;
  LinkLayer layer;
  const Clearance c = clearanceOf(settings, settings.clearancePlane);
  double e0[3], dEnd = 0.0;
  if (approachEntry(partModel, c, target, targetAxis, e0, &dEnd) != 1) return unsolvable();
  double ec[3];
  atRadius(c.axis, c.radius, e0, ec);
  if (settings.linkOptionC) {  // fixed height: come in at that height first, the way to the clearance tested
    double f[3];
    vec3Copy(f, ec);
    f[2] = settings.linkValueB - referenceOffset;
    if (resolveMoveCheckHalfRadius(partModel, f, targetAxis, ec) != 1) return unsolvable();
    if (m.to(f, targetAxis, kRapid) < 0) return kMoveFailed;
  }
  if (m.to(ec, targetAxis, kRapid) < 0) return kMoveFailed;
  return descend(m, c, e0, dEnd, target, targetAxis);
}

int retractResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                   const double* startAxis, double referenceOffset) {
  Mover m{partModel, referenceOffset};
  if (resolveVariants().directMode) return m.to(start, startAxis, kRapid) < 0 ? kMoveFailed : 1;
  const Clearance c = clearanceOf(settings, settings.clearancePlane);
  double dStart = 0.0;
  if (retractDistance(partModel, c, start, startAxis, &dStart) != 1) return unsolvable();
  if (const int r = ascend(m, c, start, startAxis, dStart); r != 1) return r;
  if (settings.linkOptionC) {  // fixed height: tested before it is taken
    double f[3];
    vec3Copy(f, m.at);
    f[2] = settings.linkValueB;
    if (resolveMoveCheckHalfRadius(partModel, m.at, startAxis, f) != 1) return unsolvableWithMessage();
    if (m.to(f, startAxis, kRapid) < 0) return kMoveFailed;
  }
  return 1;
}

int linkResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                const double* target, const double* startAxis, const double* targetAxis, double referenceOffset) {
  Mover m{partModel, referenceOffset};
  if (resolveVariants().directMode) return m.to(target, targetAxis, kRapid) < 0 ? kMoveFailed : 1;
  LinkLayer layer;
  const bool lifted = settings.linkOptionA == 1;
  const Clearance c = clearanceOf(settings, lifted ? settings.cutterRadius : settings.clearancePlane);
  const bool arcAtFeed = lifted && settings.linkMode != 2;
  double e0[3], dEnd = 0.0, dStart = 0.0;
  if (approachEntry(partModel, c, target, targetAxis, e0, &dEnd) != 1) return unsolvable();
  if (retractDistance(partModel, c, start, startAxis, &dStart) != 1) return unsolvable();
  if (const int r = ascend(m, c, start, startAxis, dStart); r != 1) return r;
  PathListPtr arc(pathListCreate(kArcCapacity, true));
  if (!arc) return -1;
  double ec[3];
  atRadius(c.axis, c.radius, e0, ec);
  // The arc runs at the current place along the axis; the tool first moves along the axis toward Ec
  // when it lies behind it.
  const double along = vec3Dot(m.at, c.axis) - vec3Dot(ec, c.axis);
  double arcEnd[3];
  if (settings.linkOptionB) {  // rapid height: the arc at that radius, its way there tested first
    double h[3], ecHere[3];
    atRadius(c.axis, settings.linkValueA, m.at, h);
    if (resolveMoveCheckHalfRadius(partModel, m.at, startAxis, h) != 1) return unsolvable();
    if (m.to(h, startAxis, kRapid) < 0) return kMoveFailed;
    vec3AddScaled(ec, vec3Dot(m.at, c.axis) - vec3Dot(ec, c.axis), c.axis, ecHere);
    atRadius(c.axis, settings.linkValueA, ecHere, arcEnd);
  } else {
    if (along < 0.0) {
      double up[3];
      vec3AddScaled(m.at, -along, c.axis, up);
      if (resolveMoveCheckHalfRadius(partModel, m.at, startAxis, up) != 1) return unsolvableWithMessage();
      if (m.to(up, startAxis, kRapid) < 0) return kMoveFailed;
    }
    vec3AddScaled(ec, vec3Dot(m.at, c.axis) - vec3Dot(ec, c.axis), c.axis, arcEnd);
  }
  if (linkArcAroundAxis(arc.get(), c.axis, m.at, arcEnd, startAxis, targetAxis, settings.macro.macroInAngle) < 0)
    return -1;
  if (!resolvePathCheck(partModel, arc.get())) return unsolvableWithMessage();
  if (emitArc(m, layer, arc.get(), arcAtFeed, settings.clearFeedrate) < 0) return kMoveFailed;
  arc.reset();
  // Ec itself: outward when the arc ran at a smaller radius, along the axis when it ran ahead of it.
  if (!samePoint(m.at, ec)) {
    if (resolveMoveCheckHalfRadius(partModel, m.at, targetAxis, ec) != 1) return unsolvableWithMessage();
    if (m.to(ec, targetAxis, kRapid) < 0) return kMoveFailed;
  }
  return descend(m, c, e0, dEnd, target, targetAxis);
}

int retractResolveCollision(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                            const double* target, const double* startAxis, const double* targetAxis,
                            double referenceOffset) {
  if (!start && !target) return 0;
  ResolutionSwitches switches;
  if (!start) return approachResolve(partModel, settings, target, targetAxis, referenceOffset);
  if (!target) return retractResolve(partModel, settings, start, startAxis, referenceOffset);
  return linkResolve(partModel, settings, start, target, startAxis, targetAxis, referenceOffset);
}

}  // namespace kx
