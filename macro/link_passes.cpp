#include "macro/link_passes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "collision/circular_link.h"
#include "collision/facet_model.h"
#include "collision/tool_assembly.h"
#include "collision/tool_engine.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/profile.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "macro/clearance_arc.h"
#include "macro/emitter_state.h"
#include "macro/link_curve.h"
#include "macro/link_trace.h"
#include "macro/move_output.h"
#include "macro/path_emitter.h"
#include "macro/plane_link_resolve.h"
#include "macro/retract_resolve.h"
#include "orient/holder_check.h"

namespace kx {

namespace {

// The tool counts as at the target when every coordinate lies this close.
constexpr double kSamePosition = 0.001;
// Near-link shapes: 3 or more the smooth curve (3 with its lowered middle), 1 the straight segment.
constexpr std::int16_t kDippedCurveTries = 3;
// The circular link's cutter is this many model clearances thinner, and may sit this many above a point.
constexpr double kCircularClearances = 3.0;
// Rapid infeed modes of the not-near link with traced macros.
constexpr std::int16_t kInfeedByFrames = 0;
constexpr std::int16_t kInfeedClearance = 1;
constexpr std::int16_t kInfeedLifted = 2;
constexpr int kLinkLayer = 64;
constexpr int kRapid = 0;
constexpr int kFeed = 1;
constexpr int kMoveFailed = -3;
constexpr int kUnsolvable = -2;
constexpr int kUnsolvableReported = -4;

bool allWithin(const double* a, const double* b, double tol) {
  return std::fabs(a[0] - b[0]) < tol && std::fabs(a[1] - b[1]) < tol && std::fabs(a[2] - b[2]) < tol;
}

// The axis of the plain clearance moves: X with the plain axis mode, else Z.
void plainAxis(double* axis) {
  axis[0] = linkSettings().plainAxisMode ? 1.0 : 0.0;
  axis[1] = 0.0;
  axis[2] = linkSettings().plainAxisMode ? 0.0 : 1.0;
}

// The "link" layer of a plain link, closed on every way out.
class PlainLinkLayer {
 public:
  PlainLinkLayer() { emitNcLayerBegin(kLinkLayer); }
  ~PlainLinkLayer() { emitNcLayerEnd(kLinkLayer); }
  PlainLinkLayer(const PlainLinkLayer&) = delete;
  PlainLinkLayer& operator=(const PlainLinkLayer&) = delete;
};

// The reduced feed switched off and a "link" layer open for a plane resolution; both put back on every
// way out.
class PlaneLinkScope {
 public:
  PlaneLinkScope() : reduced_(emitNcReducedFeedForced()) {
    emitNcForceReducedFeed(0.0);
    emitNcLayerBegin(kLinkLayer);
  }
  ~PlaneLinkScope() {
    emitNcLayerEnd(kLinkLayer);
    emitNcForceReducedFeed(static_cast<double>(reduced_));
  }
  PlaneLinkScope(const PlaneLinkScope&) = delete;
  PlaneLinkScope& operator=(const PlaneLinkScope&) = delete;

 private:
  int reduced_;
};

// A plain clearance route: its moves, each with its own axis or the one in force, tested whole at the dense
// step before the first goes out.
struct RouteMove {
  double p[3];
  double axis[3];
  int type;
  bool ownAxis;
};
using Route = std::vector<RouteMove>;

void addMove(Route& route, const double* p, int type, const double* axis = nullptr) {
  RouteMove m{{p[0], p[1], p[2]}, {0.0, 0.0, 1.0}, type, axis != nullptr};
  if (axis) vec3Copy(m.axis, axis);
  route.push_back(m);
}

// 1 when every move of the route, from `from` with the axis fromAxis (null: from the route's first point),
// is free; else the unsolvable code.
int routeFree(const FiveAxisSettings& settings, const double* from, const double* fromAxis, const Route& route) {
  if (route.empty()) return 1;
  ResolutionSwitches switches;
  const double step = resolveDenseStep(settings.cutterRadius);
  double at[3], axis[3];
  vec3Copy(at, from ? from : route.front().p);
  vec3Copy(axis, from ? fromAxis : (route.front().ownAxis ? route.front().axis : emitterState().position.currentAxis));
  bool leaving = from != nullptr;  // the first move leaves the cut, where the tool touches the part
  for (const RouteMove& m : route) {
    const double* to = m.ownAxis ? m.axis : axis;
    if ((leaving ? resolveMoveCheckLeaving(at, axis, to, step, m.p) : resolveMoveCheck(at, axis, to, step, m.p)) != 1)
      return kUnsolvable;
    leaving = false;
    vec3Copy(axis, to);
    vec3Copy(at, m.p);
  }
  return 1;
}

// The last move's result, 0 for none.
int emitRoute(const Route& route) {
  int r = 0;
  for (const RouteMove& m : route) {
    r = m.ownAxis ? emitMoveWithAxis(m.p, m.axis, m.type) : emitMove(m.p, m.type);
    if (r < 0) return r;
  }
  return r;
}

// From `at` out to the lift radius (feed, when it gains radius) and to `clearance` (rapid, while the
// lift radius lies below the settings' clearance); `at` follows.
void moveOut(const FiveAxisSettings& settings, const double* axis, double clearance, double* at, Route& route) {
  const double lift = std::min(settings.cutterRadius, settings.clearancePlane);
  double q[3], foot[3];
  radialPoint(axis, lift, at, q, foot);
  if (radialGain(at, q, foot) > kGeomTol && lift > kGeomTol) {
    addMove(route, q, kFeed);
    vec3Copy(at, q);
  }
  if (lift < settings.clearancePlane - kGeomTol) {
    radialPoint(axis, clearance, at, q, foot);
    addMove(route, q, kRapid);
    vec3Copy(at, q);
  }
}

// The near shapes from the settings' tries down to the straight segment. 1 when one was emitted, 0 when
// none fits, or a move's failure (also when memory runs out for the segment).
int nearLink(const double* target, const double* next, const FiveAxisSettings& settings, const FacetModel* partModel) {
  EmitterPosition& pos = emitterState().position;
  const std::int16_t tries = std::max<std::int16_t>(settings.nearLinkTries, 0);
  for (int n = tries; n >= 1; --n) {
    ProfilePtr profile;
    const bool curve = n >= 2;
    // The curve is marked for its own trace: its drive places the cutter at the curve's vertices too.
    ToolEngineSettings engine = toolEngineSettings();
    if (curve) {
      if (allWithin(target, next, kGeomTol)) continue;
      profile.reset(linkCurveBuild(pos.lastPosition, pos.previousPosition, target, next, tries == kDippedCurveTries));
      if (!profile) continue;
      engine.vertexPass = 1;
    } else {
      // Only memory stops the straight segment: the tool would stay where it is.
      profile.reset(profileFromSegment(pos.lastPosition, target));
      if (!profile) {
        messageNumberValue(message_level::kError, message_id::kNoMemory, "* Error: no memory", 0.0);
        return kMoveFailed;
      }
    }
    PathListPtr traced(linkTraceSegment(partModel, profile.get(), settings, engine));
    if (!traced || linkTraceCheck(traced.get(), profile.get(), settings, partModel) < 0) continue;
    if (curve)
      emitNcSendLayerMark113();
    else
      emitNcSendLayerMark114();
    const int r = emitLinkPath(traced.get(), settings, partModel);
    if (r < 0) return r;
    if (std::fabs(pos.lastPosition[2] - target[2]) >= kGeomTol) {
      vec3Copy(pos.currentAxis, pos.linkAxis);
      if (emitMove(target, kFeed) < 0) return kMoveFailed;
    }
    return 1;
  }
  return 0;
}

// The clearance link's result as a link's: 0 or negative.
int clearanceLink(const FiveAxisSettings& settings, const FacetModel* partModel, const double* target,
                  double clearance) {
  const int r = linkViaClearance(settings, partModel, target, clearance, cutterReferenceOffset(partModel));
  return r < 0 ? r : 0;
}

}  // namespace

int linkViaClearance(const FiveAxisSettings& settings, const FacetModel* partModel, const double* target,
                     double clearance, double referenceOffset) {
  ResolutionStart at(emitterState().position);
  if (settings.linkMode != 0) {
    if (linkSettings().collisionResolution) {
      const int r =
          retractResolveCollision(partModel, settings, at.from, target, at.startAxis, at.targetAxis, referenceOffset);
      return r == kUnsolvable ? kUnsolvableReported : r;
    }
    return target ? linkViaClearancePlain(settings, target, clearance, referenceOffset)
                  : retractToClearancePlain(settings);
  }
  PlaneLinkScope scope;
  const int r = linkResolveCollision(partModel, settings, at.from, target, at.startAxis, at.targetAxis);
  return r == kUnsolvable ? kUnsolvableReported : r;
}

int linkViaClearancePlain(const FiveAxisSettings& settings, const double* target, double clearance, double) {
  PlainLinkLayer layer;
  EmitterPosition& pos = emitterState().position;
  double axis[3];
  plainAxis(axis);
  const double lift = std::min(settings.cutterRadius, settings.clearancePlane);
  double q[3], foot[3];
  radialPoint(axis, clearance, target, q, foot);
  const double targetRadius = vec3Distance(target, foot);
  double approach = settings.safetyDistance;
  if (clearance < targetRadius + approach) approach = std::max(clearance - targetRadius, 0.0);
  double toQ[3], dir[3];
  vec3Sub(q, target, toQ);
  if (vec3NormalizeChecked(toQ, dir) != 1) vec3Copy(dir, axis);
  Route route;
  if (pos.positionValid) {
    double at[3];
    vec3Copy(at, pos.lastPosition);
    moveOut(settings, axis, clearance, at, route);
    // Behind Q along the part's axis: move along it first, then the arc runs at Q's place.
    const double along = vec3Dot(at, axis) - vec3Dot(q, axis);
    if (along < 0.0) {
      vec3AddScaled(at, -along, axis, at);
      addMove(route, at, kRapid);
    }
    double arcEnd[3];
    vec3AddScaled(q, vec3Dot(at, axis) - vec3Dot(q, axis), axis, arcEnd);
    PathListPtr arc(pathListCreate(1000, true));
    if (!arc) return -1;
    double fromAxis[3], toAxis[3];
    vec3Copy(fromAxis, pos.currentAxis);
    vec3Copy(toAxis, pos.linkAxis);
    if (linkArcAroundAxis(arc.get(), axis, at, arcEnd, fromAxis, toAxis, settings.macro.macroInAngle) < 0) return -1;
    for (int i = 0; i < arc->count; ++i) addMove(route, arc->point(i), kRapid, arc->axis(i));
  }
  addMove(route, q, kRapid, pos.linkAxis);
  double l[3];
  radialPoint(axis, lift, target, l, foot);
  const bool lifted = radialGain(target, l, foot) > kGeomTol && lift > kGeomTol;
  if (lifted) addMove(route, l, kRapid);
  double before[3];
  vec3AddScaled(target, approach, dir, before);
  addMove(route, before, lifted ? kFeed : kRapid);
  addMove(route, target, kFeed);
  if (routeFree(settings, pos.positionValid ? pos.lastPosition : nullptr, pos.currentAxis, route) != 1)
    return kUnsolvable;
  return emitRoute(route) < 0 ? kMoveFailed : 0;
}

int retractToClearancePlain(const FiveAxisSettings& settings) {
  const EmitterPosition& pos = emitterState().position;
  if (!pos.positionValid) return 0;
  double axis[3], at[3];
  plainAxis(axis);
  vec3Copy(at, pos.lastPosition);
  Route route;
  moveOut(settings, axis, settings.clearancePlane, at, route);
  if (routeFree(settings, pos.lastPosition, pos.currentAxis, route) != 1) {
    messageNumberValue(message_level::kError, message_id::kUnsolvableRetract,
                       "* Error: Unsolvable colliiso during retract", 0.0);
    return kUnsolvable;
  }
  return emitRoute(route);
}

PathPointList* linkCircularPath(const double* from, const double* to, const double* middle, const double* fromAxis,
                                const double* toAxis, double radius, double lift, const FacetModel* partModel,
                                const FiveAxisSettings& settings, int avoidFlag) {
  if (!partModel) return nullptr;
  FacetModelCopyPtr copy(facetModelCopy(partModel));
  if (!copy) return nullptr;
  const double margin = kCircularClearances * partModel->clearance;
  if (copy->cutter && copy->cutter->radius > margin) copy->cutter->radius -= margin;
  PathListPtr path(circularLinkPath(from, to, middle, fromAxis, toAxis, radius, lift, settings.macro.macroInAngle));
  if (!path) return nullptr;
  if (settings.collisionCheck && copy->cutter)
    for (int i = 2; i <= path->count - 3; ++i) {
      double placed[3], contact[3];
      std::int32_t attr = 0;
      vec3Copy(placed, path->point(i));
      if (toolPositionAtPoint(copy.get(), placed, contact, &attr) > 0 && placed[2] > path->point(i)[2] + margin)
        return nullptr;
    }
  if (settings.heightGrid) {
    const int before = path->count;
    // A failed head avoidance leaves the path whole but not free.
    if (holderCheckPath(&settings, path.get(), avoidFlag) < 0 || path->count < before) return nullptr;
  }
  return path.release();
}

int linkFindCollisionFreeMacro(const double* target, const double* next, int near, const FiveAxisSettings& settings,
                               const FacetModel* partModel) {
  EmitterPosition& pos = emitterState().position;
  const bool axisAgrees = allWithin(pos.currentAxis, pos.linkAxis, kGeomTol);
  if (pos.positionValid && allWithin(pos.lastPosition, target, kSamePosition) && axisAgrees) return 0;
  if (settings.nearAxisLink && pos.positionValid && near && !axisAgrees) {
    // The circular-link radius and the second circular-link value, taken as the circle's lift.
    PathListPtr circle(linkCircularPath(pos.previousPosition, pos.lastPosition, nullptr, pos.currentAxis, pos.linkAxis,
                                        settings.circularLinkRadius, settings.circularLinkAngle, partModel, settings,
                                        0));
    if (!circle) {
      messageNumberValue(message_level::kError, message_id::kNoCollisionFreeMacro, "* No Collision free macro possible",
                         0.0);
      return -1;
    }
    return emitTracedPath(circle.get(), cutterReferenceOffset(partModel), settings) < 0 ? kMoveFailed : 0;
  }
  if (!near && settings.macroTraceEnabled && settings.linkMode == 0) {
    if (settings.checkZLift != 0) return clearanceLink(settings, partModel, target, settings.clearancePlane);
    if (pos.positionValid) {
      switch (settings.rapidInfeed) {
        case kInfeedByFrames:
          if (!toolFrameEqualsNcFrame()) return clearanceLink(settings, partModel, target, settings.clearancePlane);
          break;
        case kInfeedClearance:
          return clearanceLink(settings, partModel, target, settings.clearancePlane);
        case kInfeedLifted: {
          double lift = 0.0;
          const int r = linkLiftOverSegment(pos.lastPosition, settings, target, partModel, &lift);
          if (r < 0) return r;
          return clearanceLink(settings, partModel, target, settings.clearancePlane + lift);
        }
        default:
          break;
      }
    }
  }
  const int shaped = near ? nearLink(target, next, settings, partModel) : 0;
  if (shaped < 0) return shaped;
  if (shaped == 1) return 0;
  return clearanceLink(settings, partModel, target, settings.clearancePlane);
}

}  // namespace kx
