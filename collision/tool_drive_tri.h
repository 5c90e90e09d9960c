// The tool-position drive along a profile over a triangle model: samples placed in parallel, midpoints of
// short boundary intervals, turning profile vertices, then refinement between neighbouring positions.
#pragma once

#include <cstdint>
#include <memory>

#include "collision/tool_drive.h"
#include "collision/tool_engine_tri.h"

namespace kx {

// The set-up of a triangle drive: the refinement angle from the tolerance and the model's mesh, boxes and
// heights into the engine. The settings, the model's step and its cutter stay as they are.
void toolDriveSetupTri(const FacetModel* model, ToolPositionEngine* engine);

// The refinement factor of a triangle drive: 1.5 for a flat cutter, 3.0 for a torus whose corner radius is
// below the step, else 5.0.
double toolDriveRefineFactorTri(const CutterGeometry* cutter, double step);

// Cutter positions along the model's drive profile into `output` (or only the sampling pass's checks
// without one), ordered by parameter: kDriveDone, kDriveFailed or kDriveNoMemory. The host's stop is not
// polled.
std::int32_t toolPathAlongProfileTri(FacetModel* model, PathPointList* output);
std::int32_t toolPathAlongProfileTri(FacetModel* model, PathPointList* output,
                                     const ToolEngineSettings& engineSettings);

// The triangles whose plan box strictly overlaps a bin of the profile (see preselectFacetsAlongProfile); the
// engine holds the mesh's count and boxes. Null when memory runs out.
std::unique_ptr<std::int32_t[]> preselectFacetsAlongProfileTri(const ToolPositionEngine* engine, const Profile* profile,
                                                               double margin, std::int32_t* count,
                                                               const ContactBoundary* boundary, double binLength);

}  // namespace kx
