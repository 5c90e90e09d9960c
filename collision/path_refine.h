// Lifting a whole tool path out of a faceted model along its tool axes, in parallel, and refining
// it where the lifted path turns: segments are split at their middle and the new points lifted, pass
// after pass, until no segment needs splitting.
#pragma once

#include <cstdint>

#include "collision/cutter_geometry.h"
#include "collision/facet_model.h"
#include "geom/path_list.h"

namespace kx {

// Settings of the lift and refinement of a path. A field counts as set when non-zero; the serial
// override wrappers keep their process-wide value for a negative field.
struct AxisPathSettings {
  std::int32_t limitOn = 0;            // a lift above maxLift is not applied: the point becomes a gap
  double maxLift = 10.0;               //
  std::int32_t ignoreAxes = 0;         // lift along (0, 0, 1) even when the path has axes
  std::int32_t lowerToNeighbours = 0;  // lower each new point along its axis to the lower neighbour
  std::int32_t skipLastPoint = 0;      // the last point is not lifted
  std::int32_t liftOnly = 0;           // no splitting of segments
  std::int32_t refineAroundMarks = 1;  // split only next to lifted or gap points; kind changes first
  std::int32_t fineParamStep = 0;      // shortest splittable parameter step: a tenth of the clearance
  std::int32_t splitLongSegments = 0;  // split every segment longer than the model's maxStep
  std::int32_t markLifted = 1;         // lifted points carry kind 5 during the run (and keep it with liftOnly)
  std::int32_t keepLiftedOnly = 0;     // at the end every point not lifted gets kind 3
};

void axisPathSettingsInit(AxisPathSettings* settings);

// Lifts every point of the path along its tool axis (or (0, 0, 1)) with start distance L over the
// listed facets (all with a null list) and refines it. 1 on success (also for an empty path),
// kRefineFailed when memory runs out, an insertion or a lift fails, kRefineStopped when the host
// asked to stop, kRefineInside when a lift longer than L left the cutter in the model (lifted once more
// from there, it would rise by the model's clearance or more). Points lifted or inserted so far stay in
// the path whatever the result. The caller's settings are not changed.
inline constexpr std::int32_t kRefineFailed = -1;
inline constexpr std::int32_t kRefineStopped = -2;
inline constexpr std::int32_t kRefineInside = -3;
std::int32_t facetModelRefinePath(const FacetModel* model, PathPointList* path, double startDistance,
                                  const std::int32_t* indices, std::int32_t count, const AxisPathSettings* settings,
                                  std::int32_t coneFlag);
// The same with the candidate index of the model's own facets built by the caller, so that the lifts of
// many paths over one model share it (liftCandidateIndexBuild over this model or one sharing its facets);
// a null or unbuilt index is built here where it serves.
struct LiftCandidateIndex;
std::int32_t facetModelRefinePathIndexed(const FacetModel* model, const LiftCandidateIndex* index, PathPointList* path,
                                         double startDistance, const std::int32_t* indices, std::int32_t count,
                                         const AxisPathSettings* settings, std::int32_t coneFlag);

// 1 when points i - 1 and i differ in being of kind 2, 4 or 12; else 0.
std::int32_t pathKindChangeAt(const PathPointList* list, int i);

// 1 when the path turns at ib: the unit directions ia->ib and ib->ic have a dot product of 0.996 or
// less; 0 otherwise, for ia or ic outside the path, or a segment of 1e-5 or shorter. The cutter, the
// step and the factor take no part (the arguments match pathCornerTest).
std::int32_t pathTurnTest(const PathPointList* path, const CutterGeometry* cutter, double step, int ia, int ib, int ic,
                          double factor);
// The same test against a given cosine limit instead of 0.996 (the fillet's adjustable turn angle).
std::int32_t pathTurnTestLimit(const PathPointList* path, int ia, int ib, int ic, double cosLimit);

// The axis of a point inserted between ia and ib: ia's axis turned towards ib's by half their angle;
// the point is lowered to its neighbours when the settings ask. 1 with that axis; 0 with (0, 0, 1) for a
// path without axes or with ignoreAxes set.
std::int32_t refineMidpointAxis(const AxisPathSettings* settings, double* axis, double* point,
                                const PathPointList* path, int ia, int ib);

// Moves the point by m axis when m = min((a - point).axis, (b - point).axis) < -1e-5.
void pointLowerToNeighbours(double* point, const double* axis, const double* a, const double* b);

// The split decision of segment (i - 1, i) shared with the serial form: 1 to split, 0 not (the turn
// test is pathTurnTest with the model's cutter and maxStep and the given slope factor).
std::int32_t refineSegmentWanted(const AxisPathSettings& settings, const FacetModel* model, const PathPointList* path,
                                 int i, double factor);
// The outcome of a positive lift h of point i: moved by h axis unless the limit refuses it (then a gap,
// kind 2), else kind 5 when markLifted is set.
void pathPointApplyLift(const AxisPathSettings& settings, PathPointList* path, int i, const double* axis, double h);
// After the passes: kind 5 becomes 0, and with keepLiftedOnly every other point kind 3.
void pathFinalMarks(const AxisPathSettings& settings, PathPointList* path);

// The slope factor of the corner tests for a cutter: 1.5 flat, 3.0 a torus whose corner radius is
// below the step, else 5.0.
double cornerSlopeFactor(const CutterGeometry* cutter, double step);

}  // namespace kx
