// The fillet levels: curves on an offset platform (hub or shroud) around the blade, each traced as two
// half-curves that meet at their ends. A level is a pair of consecutive CurveList entries, the half
// traced in direction +1, then the one traced in direction -1. The builders work on the run state they are
// given: its platforms, blade (bladeModelLocal) and radial grid (bladeBuckets), on the driver's thread; the
// half-curves of the levels are traced in parallel, and the lists are the same at every thread count.
#pragma once

#include "geom/mat4.h"

namespace kx {

struct CurveList;
struct FacetModel;
struct FilletRunState;
struct PathPointList;
struct Plane;
struct PlatformSurface;

// The most levels a run builds: every level is held until the paths go out, and a few thousand
// already take minutes and hundreds of megabytes.
inline constexpr int kMaxLevelCount = 2000;

// The levels across a span at the step, trunc(span / step) + 1 (0 for a negative span), or -1 for a
// step below 1e-5 or more than kMaxLevelCount levels.
int offsetLevelCount(double span, double step);

// Runs against the hub alone: the stock levels at o + i step (i = 0 .. trunc(*STOCK_WIDTH / step)),
// o = *AUFMASS_HORI + r - *AUFMASS, then the entry levels (*ENTRY_PATH_CT), every distance times sign.
// 1; -2 when the host asked to stop before a stock level (the levels before it stay); -1 when a level
// fails (the levels before it stay), for a step below 1e-5, or without hub or blade.
int offsetCurvesHubOnly(const FilletRunState& s, CurveList* levels, double r, double step, int sign);
// Complete runs: the hub level, the levels on the hub blended toward the plane halfway to the shroud
// level, those on the shroud side and the shroud level; no entry levels (*ENTRY_PATH_CT is not read). 1; -1
// when a platform is missing, when neither is planar or ruled, for a step below 1e-5, or when a level, a
// plane or a platform's move fails (the levels appended before stay). Leaves the blade in the calc frame.
int offsetCurvesHubAndShroud(FilletRunState& s, CurveList* levels, double r, double step, int sign);
// One level on the platform offset by d: appends its pair and sends it to the host as two auxiliary
// contours. 1; -1 (nothing appended) when a half-curve jumps (offsetCurveIsContinuous) or the copy
// fails. The blade must be in the platform's local frame when it is rotational.
int offsetLevelBuild(const FilletRunState& s, PlatformSurface* platform, CurveList* levels, double d);

// Joins the two halves where they meet: at the start, the gap point before each valid part and, at the
// end, the one after it, both moved to the midpoint of the nearest points of the two crossing segments
// (on a rotational platform pushed out to the meridian's radius) and made kind 0. 1; -1 when either
// curve has no gap point before (after) its valid part: that end and the ones after it stay as they
// are. With send set both curves go to the host (pathSendAuxContour without gaps) whatever the result.
int offsetLevelJoinEnds(PathPointList* a, PathPointList* b, const PlatformSurface* platform, int send);
// 1 when no segment between the first and the last valid (non-gap) point is longer than 0.3 times
// their distance (also for a single valid point); 0 otherwise or without a valid point.
int offsetCurveIsContinuous(const PathPointList* curve);
// The curve's points without removed ones (kind 3) and, with dropGaps, without gaps (kind 2) to the host
// as an auxiliary contour with empty texts, through the NC table's entry (nothing when unset).
void pathSendAuxContour(const PathPointList* curve, int dropGaps);
// The distance of p from the platform's axis (origin, unit direction); dir = the unit direction from
// the axis to p, not written when p lies on the axis (a distance below 1e-5).
double pointRadialFoot(const PlatformSurface* platform, const double p[3], double dir[3]);
// The plane of the level's loop: the valid (non-gap) points of a, then those of b backwards (planeFromPoints): 1,
// or -1.
int curvePairPlane(const PathPointList* a, const PathPointList* b, Plane* out);
// The move that takes the frame at station from (point, axis as normal) onto the one at station to
// (row vectors). 1; -1 when a frame cannot be made (out unchanged).
int stationTransform(const Plane* from, const Plane* to, Mat4* out);
// Maps every triangle of the model by m and prepares it again (boxes and order). With rebuildGrid the
// bladeBuckets of s is made again over its triangles with margin r; a grid that cannot be made
// or filled is dropped, so that every facet is searched. -1 when the preparation fails (the model's
// boxes and order are then stale: the caller gives up the level), else the preparation's result (1, or
// 0 for a model without facets). Without rebuildGrid the grid indexes the old order: only a trace
// after a rebuild may read it.
int bladeModelTransform(FilletRunState& s, FacetModel* model, const Mat4* m, double r, int rebuildGrid);

}  // namespace kx
