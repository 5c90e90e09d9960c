/*
 * Lifts cutter positions and path points along their tool axis against a quad or triangle facet
 * model, one point after another on the calling thread. Two process-wide statics hold the state:
 * SerialLiftSettings, which the override calls change for one call under a restoring guard, and
 * PositionTestState with the strict switches and clearance allowances. A link-path test lifts
 * every point, then splits flagged segments and lifts each midpoint until a sweep splits nothing.
 * A position test lifts one point and judges the height and contact.
 */
#include "collision/path_lift_serial.h"

#include <algorithm>
#include <cmath>

#include "collision/axial_lift.h"
#include "collision/check_switches.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// Cosines of the turn between two segments: past about 5 degrees, about 10 degrees after a short
// first segment, and about 0.26 degrees for the steep rule.
constexpr double kCornerCos = 0.996;
constexpr double kShortCornerCos = 0.985;  // after a first segment shorter than the step
constexpr double kSteepCornerCos = 0.99999;
constexpr double kUpAxis[3] = {0.0, 0.0, 1.0};
// Relative room between a lift window and the check grid's reach: above the rounding of the cell bounds.
constexpr double kCellCoverMargin = 1e-9;

// The one settings record every function here reads; it is written only by the override calls and
// by the guard that restores it.
SerialLiftSettings& serialState() {
  static SerialLiftSettings s;
  return s;
}

// Puts every setting back as it was when the guard was made, on every way out of an override call.
class SerialSettingsGuard {
 public:
  // The whole record is copied, so every field an override installs, and any other change made
  // meanwhile, is undone when the guard leaves scope, early returns included.
  SerialSettingsGuard() : saved_(serialState()) {}
  SerialSettingsGuard(const SerialSettingsGuard&) = delete;
  SerialSettingsGuard& operator=(const SerialSettingsGuard&) = delete;
  ~SerialSettingsGuard() { serialState() = saved_; }

 private:
  SerialLiftSettings saved_;
};

// A negative value means leave as is, while 0 is a real setting: -1 keeps the current value, 0 is
// installed.
template <class T>
void installIfSet(T& target, T value) {
  if (value >= 0) target = value;
}

enum class Side { Quad, Tri };

// The lift routines take the approach direction, so the axis is negated; a model with a chain goes
// to the variants that also take its sub-models.
std::int32_t liftOnSide(Side side, const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                        const double* point, const double* axis, double startDistance, double* h, double* contact) {
  const double a[3] = {-axis[0], -axis[1], -axis[2]};
  if (side == Side::Quad)
    return model->chain ? quadModelLiftWithSubModels(model, indices, count, point, a, startDistance, h, contact)
                        : quadModelLift(model, indices, count, point, a, startDistance, h, contact);
  return model->chain ? triModelLiftWithSubModels(model, indices, count, point, a, startDistance, h, contact)
                      : triModelLift(model, indices, count, point, a, startDistance, h, contact);
}

const double* axisOf(const PathPointList* path, int i, bool ignoreAxes) {
  return path->hasAxes() && !ignoreAxes ? path->axis(i) : kUpAxis;
}

// Blends the axis of point j (just inserted) from its neighbours in proportion to the lengths walked.
void blendInsertedAxis(PathPointList* list, int j) {
  // Needs a neighbour on each side; the length passed is the walk from j - 1 through j to j + 1.
  if (!list->hasAxes() || j < 1 || j + 1 >= list->count) return;
  const double length =
      vec3Distance(list->point(j - 1), list->point(j)) + vec3Distance(list->point(j), list->point(j + 1));
  pathListBlendAxes(list, j - 1, j + 1, length);
}

// The settings of the triangle side as a record for the shared helpers.
AxisPathSettings triangleSettings(const SerialLiftSettings& g) {
  AxisPathSettings s;
  s.limitOn = g.triLimitOn;
  s.maxLift = g.triMaxLift;
  s.ignoreAxes = g.triIgnoreAxes;
  s.liftOnly = g.triLiftOnly;
  s.refineAroundMarks = g.triRefineAroundMarks;
  s.markLifted = 0;
  return s;
}

// The lift of one position over the listed facets (null: every facet) and its verdict.
std::int32_t positionVerdict(Side side, const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                             const double* p, const double* axis, double startDistance) {
  // The verdict falls through in order: a failed lift fails; no hit, or a height below the
  // clearance plus the side's allowance, is free; a strict side collides; otherwise only a contact
  // at least kGeomTol along the axis from p collides.
  const PositionTestState& st = positionTestState();
  double h = 0.0, contact[3];
  const std::int32_t r = liftOnSide(side, model, indices, count, p, axis, startDistance, &h, contact);
  if (r < 0) return kPositionLiftFailed;
  if (r == 0) return kPositionFree;
  const double allowance = side == Side::Quad ? st.clearanceAllowanceQuad : st.clearanceAllowanceTri;
  // With clearance 0.5 and allowance 0.1, a height of 0.55 is free while 0.6 goes on to the strict
  // and contact checks.
  if (h < model->clearance + allowance) return kPositionFree;
  const CollisionSwitches* pinned = collisionSwitchesPinned();
  const std::int32_t strict =
      side == Side::Quad ? (pinned ? pinned->strictQuad : st.strictQuad) : (pinned ? pinned->strictTri : st.strictTri);
  if (strict) return kPositionCollides;
  double cp[3];
  vec3Sub(contact, p, cp);
  // A contact at or below the reference point is where the cutter is meant to touch.
  return vec3Dot(cp, axis) >= kGeomTol ? kPositionCollides : kPositionFree;
}

// Where along the axis, in plan, the check grid's cell is taken.
void checkCellPoint(const double* p, const double* axis, double startDistance, double angle, double* q) {
  // Offset along the axis by half the start distance times sin(angle): startDistance 10 and angle
  // 30 degrees give s = 2.5; a vertical axis leaves q on p in plan.
  const double s = 0.5 * startDistance * std::sin(angle);
  q[0] = p[0] + s * axis[0];
  q[1] = p[1] + s * axis[1];
}

std::int32_t positionTest(Side side, const FacetModel* model, const double* p, const double* axis, double startDistance,
                          const IndexGrid* grid, double angle) {
  if (!model || !model->cutter) return kPositionLiftFailed;
  // Null indices with count 0 let the lift take every facet, which happens only when no grid is
  // given.
  const std::int32_t* indices = nullptr;
  std::int32_t count = 0;
  static const std::int32_t kNone = 0;
  if (grid) {
    double q[2];
    checkCellPoint(p, axis, startDistance, angle, q);
    const IndexCell* cell = indexGridCell(grid, q[0], q[1]);
    // An empty cell has no candidates, not every facet.
    indices = cell && cell->items ? cell->items.get() : &kNone;
    count = cell && cell->items ? cell->count : 0;
  }
  return positionVerdict(side, model, indices, count, p, axis, startDistance);
}

}  // namespace

const SerialLiftSettings& serialLiftSettings() { return serialState(); }

PositionTestState& positionTestState() {
  static PositionTestState s;
  return s;
}

void axisPathSetOption(std::int32_t value) { positionTestState().strictTri = value; }

void partCheckWithHolderSet(std::int32_t value) { positionTestState().strictQuad = value; }

// Runs linkPathTestQ under temporarily installed settings; with null settings it runs with the
// current ones, and either way the guard restores them on return.
std::int32_t linkPathTestWithOverridesQ(const FacetModel* model, PathPointList* path, double startDistance,
                                        const std::int32_t* indices, std::int32_t count,
                                        const AxisPathSettings* settings) {
  SerialSettingsGuard guard;
  if (settings) {
    SerialLiftSettings& g = serialState();
    AxisPathSettings& q = g.quad;
    // limitOn and maxLift go in as a pair: maxLift is taken whenever limitOn is set, whatever its
    // own value.
    if (settings->limitOn >= 0) {
      q.limitOn = settings->limitOn;
      q.maxLift = settings->maxLift;
    }
    installIfSet(q.ignoreAxes, settings->ignoreAxes);
    installIfSet(g.lowerToNeighbours, settings->lowerToNeighbours);
    installIfSet(q.skipLastPoint, settings->skipLastPoint);
    installIfSet(q.liftOnly, settings->liftOnly);
    installIfSet(q.refineAroundMarks, settings->refineAroundMarks);
    installIfSet(q.fineParamStep, settings->fineParamStep);
    installIfSet(q.splitLongSegments, settings->splitLongSegments);
    installIfSet(q.markLifted, settings->markLifted);
    installIfSet(q.keepLiftedOnly, settings->keepLiftedOnly);
  }
  return linkPathTestQ(model, path, startDistance, indices, count);
}

std::int32_t linkPathTestWithOverridesT(const FacetModel* model, PathPointList* path, double startDistance,
                                        const std::int32_t* indices, std::int32_t count,
                                        const AxisPathSettings* settings) {
  // The triangle side takes only the fields its test reads; the quad-only fields of settings are
  // ignored here.
  SerialSettingsGuard guard;
  if (settings) {
    SerialLiftSettings& g = serialState();
    if (settings->limitOn >= 0) {
      g.triLimitOn = settings->limitOn;
      g.triMaxLift = settings->maxLift;
    }
    installIfSet(g.triIgnoreAxes, settings->ignoreAxes);
    installIfSet(g.lowerToNeighbours, settings->lowerToNeighbours);
    installIfSet(g.triLiftOnly, settings->liftOnly);
    installIfSet(g.triRefineAroundMarks, settings->refineAroundMarks);
  }
  return linkPathTestT(model, path, startDistance, indices, count);
}

std::int32_t modelToolAxesAlongPath(const FacetModel* model, PathPointList* path, double startDistance,
                                    const std::int32_t* indices, std::int32_t count, const AxisPathSettings* settings) {
  if (model && model->kind == kFacetModelTriangles)
    return linkPathTestWithOverridesT(model, path, startDistance, indices, count, settings);
  return linkPathTestWithOverridesQ(model, path, startDistance, indices, count, settings);
}

std::int32_t linkPathTestQ(const FacetModel* model, PathPointList* path, double startDistance,
                           const std::int32_t* indices, std::int32_t count) {
  if (!path) return kLinkTestFailed;
  const AxisPathSettings s = serialState().quad;
  if (path->count == 0) return 1;
  if (!model || !model->cutter) return kLinkTestFailed;
  // An unlifted copy, one place larger: midpoints are taken between the original points rather
  // than the lifted ones, and the copy receives each insertion too so its indices stay aligned
  // with the path.
  PathListPtr copy(pathListAlloc(path->count + 1, true));
  if (!copy || pathListCopy(copy.get(), path) < 0) return kLinkTestFailed;
  const bool ignoreAxes = s.ignoreAxes != 0;

  // Lifts point i along its axis and applies the outcome: false when the lift failed.
  auto liftPoint = [&](int i) {
    const double* axis = axisOf(path, i, ignoreAxes);
    double h = 0.0, contact[3];
    const std::int32_t r =
        liftOnSide(Side::Quad, model, indices, count, path->point(i), axis, startDistance, &h, contact);
    if (r > 0) pathPointApplyLift(s, path, i, axis, h);
    return r >= 0;
  };

  const int n = path->count;
  for (int i = 0; i < n; ++i) {
    if (checkAbort()) return kLinkTestStopped;
    // Gap points are never lifted, and with skipLastPoint neither is the last one.
    if ((i == n - 1 && s.skipLastPoint) || path->attrs[i].kind == kKindGap) continue;
    if (!liftPoint(i)) return kLinkTestFailed;
  }
  if (s.liftOnly) return 1;

  const double factor = cornerSlopeFactor(model->cutter, model->maxStep);
  // Repeats whole sweeps until one inserts nothing; abort is checked once per sweep here.
  for (bool split = true; split;) {
    if (checkAbort()) return kLinkTestStopped;
    split = false;
    for (int i = 1; i < path->count;) {
      if (refineSegmentWanted(s, model, path, i, factor) != 1) {
        ++i;
        continue;
      }
      const double t = 0.5 * (path->params[i - 1] + path->params[i]);
      double m[3];
      for (int k = 0; k < 3; ++k) m[k] = 0.5 * (copy->point(i - 1)[k] + copy->point(i)[k]);
      // The midpoint takes the mean parameter and the mean of the unlifted end points, with a
      // default attribute and no axis.
      const int j = pathListInsertByParam(path, t, m, PointAttr{}, nullptr, 0);
      if (j < 0 || pathListInsertByParam(copy.get(), t, m, PointAttr{}, nullptr, 0) < 0) return kLinkTestFailed;
      if (path->hasAxes()) {
        blendInsertedAxis(path, j);
        // The new axis is blended from its neighbours and, when axes count, the point is first
        // lowered toward them before its own lift.
        if (!ignoreAxes) pathPointLiftAlongAxis(path, j);
      }
      if (!liftPoint(j)) return kLinkTestFailed;
      split = true;
      // The two halves are judged again at once, from the segment two points before the new one.
      i = std::max(j - 1, 1);
    }
  }
  pathFinalMarks(s, path);
  return 1;
}

std::int32_t linkPathTestT(const FacetModel* model, PathPointList* path, double startDistance,
                           const std::int32_t* indices, std::int32_t count) {
  if (!path) return kLinkTestFailed;
  const SerialLiftSettings& g = serialState();
  const AxisPathSettings s = triangleSettings(g);
  if (!model || !model->cutter) return path->count == 0 ? 0 : -1;
  PathListPtr copy(pathListAlloc(path->count + 1, true));
  if (!copy || pathListCopy(copy.get(), path) < 0) return kLinkTestFailed;
  const bool ignoreAxes = s.ignoreAxes != 0;
  // Stays 0 unless some lift raised a point; it is what the triangle side returns.
  std::int32_t result = 0;

  auto liftPoint = [&](int i) {
    const double* axis = axisOf(path, i, ignoreAxes);
    double h = 0.0, contact[3];
    const std::int32_t r =
        liftOnSide(Side::Tri, model, indices, count, path->point(i), axis, startDistance, &h, contact);
    if (r > 0) {
      pathPointApplyLift(s, path, i, axis, h);
      result = 1;
    }
    return r >= 0;
  };

  const int n = path->count;
  for (int i = 0; i < n; ++i) {
    if (checkAbort()) return kLinkTestStopped;
    if (path->attrs[i].kind == kKindGap) continue;
    if (!liftPoint(i)) return kLinkTestFailed;
  }
  // Nothing lifted leaves nothing to refine: the path comes back untouched with 0.
  if (result == 0 || s.liftOnly) return result;

  const double factor = cornerSlopeFactor(model->cutter, model->maxStep);
  for (bool split = path->count >= 2; split;) {
    split = false;
    for (int i = 1; i < path->count;) {
      if (checkAbort()) return kLinkTestStopped;
      const std::uint8_t k0 = path->attrs[i - 1].kind, k1 = path->attrs[i].kind;
      // A segment is judged only when its parameter span reaches the clearance plus kGeomTol and,
      // unless refinement around marks is on, neither end is a gap.
      const bool candidate = (s.refineAroundMarks || (k0 != kKindGap && k1 != kKindGap)) &&
                             path->params[i] - path->params[i - 1] >= model->clearance + kGeomTol;
      int d = 0;
      if (candidate) {
        if (s.refineAroundMarks) d = pathKindChangeAt(path, i);
        // Tests run until one decides: a kind change when refining around marks, the corner at i,
        // then the corner at i - 1 looking back; an index outside the path makes pathCornerTest
        // give 0, so at i = 1 the look-back gives 0.
        if (d == 0) d = pathCornerTest(path, model->cutter, model->maxStep, i - 1, i, i + 1, factor);
        if (d == 0) d = pathCornerTest(path, model->cutter, model->maxStep, i, i - 1, i - 2, factor);
      }
      if (d != 1) {
        ++i;
        continue;
      }
      const double t = 0.5 * (path->params[i - 1] + path->params[i]);
      double m[3];
      for (int k = 0; k < 3; ++k) m[k] = 0.5 * (copy->point(i - 1)[k] + copy->point(i)[k]);
      const int jc = pathListInsertByParam(copy.get(), t, m, PointAttr{}, nullptr, 0);
      const int j = jc < 0 ? -1 : pathListInsertByParam(path, t, m, PointAttr{}, nullptr, 0);
      if (j < 0) return kLinkTestFailed;
      if (path->hasAxes()) {
        // Inserted into the copy first, then the path; the axis is blended on the copy and copied
        // over to the path point.
        blendInsertedAxis(copy.get(), jc);
        vec3Copy(path->axis(j), copy->axis(jc));
        if (!ignoreAxes) pathPointLiftAlongAxis(path, j);
      }
      if (!liftPoint(j)) return kLinkTestFailed;
      split = true;
      i = std::max(j - 1, 1);
    }
  }
  return result;
}

std::int32_t toolPosCollisionTestQ(const FacetModel* model, const double* p, const double* axis, double startDistance,
                                   const IndexGrid* grid, double angle) {
  return positionTest(Side::Quad, model, p, axis, startDistance, grid, angle);
}

std::int32_t toolPosCollisionTestT(const FacetModel* model, const double* p, const double* axis, double startDistance,
                                   const IndexGrid* grid, double angle) {
  return positionTest(Side::Tri, model, p, axis, startDistance, grid, angle);
}

std::int32_t modelCheckToolPosition(const FacetModel* model, const double* p, const double* axis, double startDistance,
                                    const IndexGrid* grid, double angle) {
  if (model && model->kind == kFacetModelTriangles)
    return toolPosCollisionTestT(model, p, axis, startDistance, grid, angle);
  return toolPosCollisionTestQ(model, p, axis, startDistance, grid, angle);
}

std::int32_t modelCheckToolPositionListed(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                          const double* p, const double* axis, double startDistance) {
  // Uses the caller's list instead of a grid cell; null indices take every facet.
  if (!model || !model->cutter) return kPositionLiftFailed;
  return positionVerdict(model->kind == kFacetModelTriangles ? Side::Tri : Side::Quad, model, indices, count, p, axis,
                         startDistance);
}

bool checkGridCellCoversLift(const FacetModel* model, const double* p, const double* axis, double startDistance,
                             double angle, double gridReach) {
  if (!model || !model->cutter || model->kind != kFacetModelTriangles) return false;
  double q[2];
  checkCellPoint(p, axis, startDistance, angle, q);
  // The window's farthest reach from q, with room for the rounding of the grid's cell bounds.
  const double r = model->cutter->radius;
  // Example: a vertical axis with p at the origin puts q and b on p in plan, so far is the radius
  // r; r = 3 and gridReach 5 give limit 5 - 6e-9 and true.
  const double limit = gridReach - kCellCoverMargin * (1.0 + std::fabs(q[0]) + std::fabs(q[1]) + gridReach);
  for (int k = 0; k < 2; ++k) {
    const double b = p[k] + startDistance * axis[k];
    const double far = std::max(std::fabs(p[k] - q[k]), std::fabs(b - q[k])) + r;
    // Written as !(far <= limit) so a NaN coordinate returns false.
    if (!(far <= limit)) return false;
  }
  return true;
}

std::int32_t pathCornerTest(const PathPointList* path, const CutterGeometry* /*cutter*/, double step, int ia, int ib,
                            int ic, double factor) {
  // Out-of-range indices or a segment of length kGeomTol or less give 0; the cutter is not used.
  if (!path || ia < 0 || ic < 0 || ia >= path->count || ic >= path->count || ib < 0 || ib >= path->count) return 0;
  double u[3], w[3];
  vec3Sub(path->point(ib), path->point(ia), u);
  vec3Sub(path->point(ic), path->point(ib), w);
  const double l1 = vec3Length(u), l2 = vec3Length(w);
  if (l1 <= kGeomTol || l2 <= kGeomTol) return 0;
  const double rise = std::fabs(w[2]), plan = std::hypot(w[0], w[1]);
  // c is the cosine of the turn at ib. Example: u = (1, 0, 0), w = (1, 0, 0.1) give c = 1 /
  // sqrt(1.01), about 0.99504, which splits when l1 reaches the step but not after a shorter first
  // segment, whose bound is 0.985.
  const double c = vec3Dot(u, w) / (l1 * l2);
  if (c <= (l1 >= step - kGeomTol ? kCornerCos : kShortCornerCos)) return 1;
  // The steep rule flags even slight turns when the second segment rises or falls more than factor
  // times its plan length.
  if (!positionTestState().steepRuleOff && c <= kSteepCornerCos && rise > factor * plan) return 1;
  return 0;
}

void pathPointLiftAlongAxis(PathPointList* path, int i) {
  if (!serialState().lowerToNeighbours || !path || !path->hasAxes() || i < 0 || i >= path->count) return;
  const double* a = path->axis(i);
  // mPrev and mNext are the neighbours' offsets along the axis, 0 where a neighbour is missing;
  // only a negative minimum moves the point, by that much along the axis: offsets -2 and 1 move it
  // 2 down the axis, offsets 1 and 2 leave it.
  double mPrev = 0.0, mNext = 0.0, d[3];
  if (i > 0) {
    vec3Sub(path->point(i - 1), path->point(i), d);
    mPrev = vec3Dot(d, a);
  }
  if (i < path->count - 1) {
    vec3Sub(path->point(i + 1), path->point(i), d);
    mNext = vec3Dot(d, a);
  }
  const double m = std::min(mPrev, mNext);
  if (m < -kGeomTol) vec3AddScaled(path->point(i), m, a, path->point(i));
}

}  // namespace kx
