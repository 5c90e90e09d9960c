// Traced links: a link segment or curve driven over the part with the cutter, checked against its
// profile and the holder, thinned and emitted as feed moves; and the thinning of such paths. Host's
// thread only.
#pragma once

#include <cstdint>

#include "collision/facet_model.h"
#include "collision/tool_engine.h"
#include "geom/path_list.h"
#include "geom/profile.h"
#include "settings/run_settings.h"

namespace kx {

// The cutter driven along the profile over a copy of the part model with the engine settings given (the
// check option off with trace mode 0; clamped down to the profile with any other trace mode). Gaps become
// plain points; the first point takes the current axis, the last the link axis, the axes between blended
// by length; with trace mode 1 (and facets or sub-models) the tool axes along the path are computed. A new
// path with axes the caller owns, or null when the drive fails, gives no point or memory runs out.
PathPointList* linkTraceSegment(const FacetModel* partModel, const Profile* profile, const FiveAxisSettings& settings,
                                const ToolEngineSettings& engineSettings);

// -4 when an inner point lies higher above the profile than the model's step times the unit factor, or
// when the tool is not clear of the part along the trace (pathClearOfPart at the dense step: a trace
// clamped onto its profile hides the lift the drive needed); otherwise, with a height grid and trace mode
// other than 2, the holder check's result (the trace may be shortened); else 1. At least 0 accepts the trace.
int linkTraceCheck(PathPointList* traced, const Profile* profile, const FiveAxisSettings& settings,
                   const FacetModel* partModel);

// 1 when the tool is clear of the part along the path: every move between two live points sampled at most
// `step` apart (and kResolveTurnStep of axis turn), the axis turned between the points' axes (Z without
// axes); at each sample the cutter needs at most `limit` of lift along its axis and, with `assembly`, the
// tool-assembly check finds it free. 0 otherwise (also for a path with no live point or no model).
int pathClearOfPart(const FacetModel* partModel, const PathPointList* path, double step, double limit, bool assembly);

// Thins the trace and emits it at the infeed feed, with the link axis taken from its first point for
// the time of the emission: 1, or -3 when a move failed. The infeed feed is switched off and the link
// axis restored on every exit.
int emitLinkPath(PathPointList* traced, const FiveAxisSettings& settings, const FacetModel* partModel);

// Feed moves to every live point from the second on, interpolated by the maximum step; a removed
// second point is taken back when the trace starts at another height than the tool. 0, or the first
// negative result of a move.
int emitTracedPath(PathPointList* traced, double referenceOffset, const FiveAxisSettings& settings);

// pathReduceCollinear, then (with axes) removed points whose axis turns from the axis of the live point
// before or after them by more than cosLimit allows are kept.
void linkPathReduce(PathPointList* path, double maxLength, double tolerance, double cosLimit);

// Marks removed (kind 3) every inner point, not a gap, whose live neighbours j and k share its gap
// property and its 'd' code, lie at most maxLength apart, and enclose only points within tolerance of
// the line j k that lie ahead of j along it (absolute cosine at least 0.5). A chord below 1e-5 removes
// the point at once. Stops at the first point without live neighbours on both sides.
void pathReduceCollinear(PathPointList* path, double maxLength, double tolerance);

// The nearest point after (before) index that is neither a gap nor removed, or -1.
int pathNextLive(const PathPointList* path, int index);
int pathPrevLive(const PathPointList* path, int index);

// Every point whose parameter lies on the profile and whose z lies above the profile's height there
// takes that height. Profiles without heights change nothing.
void pathClampToProfile(PathPointList* path, const Profile* profile);

// The lift needed over the straight segment from `from` to `to`, both taken at the clearance less the
// approach distance, traced with the cutter grown to its shank: the highest traced point above that
// level less the reference offset, at least 0. 1 when it is 1e-5 or more, 0 when not, -4 when the trace
// fails.
int linkLiftOverSegment(const double* from, const FiveAxisSettings& settings, const double* to,
                        const FacetModel* partModel, double* lift);

}  // namespace kx
