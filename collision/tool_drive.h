// The tool-position drive along a profile over a quad model: samples, short boundary intervals and
// profile vertices placed in parallel, then refinement between neighbouring positions.
#pragma once

#include <cstdint>
#include <memory>

#include "collision/tool_engine.h"
#include "geom/path_list.h"

namespace kx {

// Drive results.
inline constexpr std::int32_t kDriveDone = 1;
// A tilt below the limit, the height test without output list, or a sampling step below 1e-5.
inline constexpr std::int32_t kDriveFailed = 0;
inline constexpr std::int32_t kDriveNoMemory = -2;
inline constexpr std::int32_t kDriveStopped = -3;

// The set-up of a drive: the model's step for small tolerances, the refinement angle, the model's facets
// and heights into the engine, and the cutter's corner radius written back. The engine is the caller's
// (the drive's own record); the process-wide ToolEngineSettings are only read, by toolEngineInit before.
void toolDriveSetup(FacetModel* model, ToolPositionEngine* engine);

// Cutter positions along the model's drive profile into `output` (or only the sampling pass's checks
// without one), ordered by parameter. One of the drive results above.
// The process-wide engine settings, or the caller's own record.
std::int32_t toolPathAlongProfileQuad(FacetModel* model, PathPointList* output);
std::int32_t toolPathAlongProfileQuad(FacetModel* model, PathPointList* output,
                                      const ToolEngineSettings& engineSettings);

// The facets whose plan box strictly overlaps a bin of the profile widened by margin (bins of binLength,
// 1 below 1e-5, over the boundary's intervals), in facet order; null when memory runs out or the profile
// cannot be binned.
std::unique_ptr<std::int32_t[]> preselectFacetsAlongProfile(const ToolPositionEngine* engine, const Profile* profile,
                                                            double margin, std::int32_t* count,
                                                            const ContactBoundary* boundary, double binLength);

// The tilt of the direction from position to contact across the profile at t: 1 with tilt written, 0 when
// the tangent fails or the direction is too short.
std::int32_t contactTiltAcrossProfile(const Profile* profile, double t, const double* position, const double* contact,
                                      double* tilt);

// Whether the turn at point j between segments i-j and j-k needs a point between: 1 or 0 (also for
// invalid indices or a segment shorter than 1e-5).
std::int32_t segmentNeedsRefinement(const ToolPositionEngine* engine, const PathPointList* list,
                                    const CutterGeometry* cutter, double step, int i, int j, int k, double factor);

// The first point whose parameter lies within tolerance of t on an ascending list, or kNoPointNear; a bisection,
// so that lookups on long outputs stay cheap.
inline constexpr int kNoPointNear = -1;
int pathListIndexNearParam(const PathPointList* list, double t, double tolerance);

}  // namespace kx
