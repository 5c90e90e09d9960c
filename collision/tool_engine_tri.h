// The tool-position engine over triangle models: the cutter lowered along the vertical onto the triangles
// of a mesh, the placement of one work item, and the offset variant for profiles with heights.
#pragma once

#include <cstdint>

#include "collision/tool_engine.h"

namespace kx {

// A copy of the engine searching one triangle sub-model: its mesh and boxes, no hit list, cone re-setup on,
// kind-4 switch off.
void toolEngineForSubModelTri(ToolPositionEngine* copy, const ToolPositionEngine* engine, const FacetSubModel* sub);

// The cutter against one triangle (nine doubles) lowered along the vertical through position (x, y; z the
// start height). The best height is raised, never lowered; on a raise the contact point and the attribute
// (1 for a ball, else the contact kind) are written. 2 face interior, 1 edge or vertex, 0 none; a cutter
// kind other than ball, flat, torus or tapered finds nothing.
std::int32_t triangleFacetContact(const ToolPositionEngine* engine, const double* triangle, const double* position,
                                  const CutterGeometry* cutter, double* bestHeight, double* contact,
                                  std::int32_t* attr);

// The highest contact over the candidates (all the engine's triangles without a list): point[2] is raised in
// place. 0 no contact, 1 contact, 2 the remembered best contact lies in a face interior. With the engine's
// keep flag a search without contact gives 1 and a contact under the cutter's bottom.
std::int32_t toolContactSearchTri(const ToolPositionEngine* engine, double* point, double startHeight,
                                  const CutterGeometry* cutter, const std::int32_t* candidates, std::int32_t count,
                                  double* contact, std::int32_t* attr);

// Places one work item against a triangle model: kPlaceDone, kPlaceClamped, kPlaceOutside or
// kPlaceRejected; the host's stop is not polled.
std::int32_t toolPlacePointTri(ToolPositionEngine* engine, ProfileWorkItem* item, const FacetModel* model);

// With the engine's offset flag: the cutter shrunk by the offset lowered from startLow over the model and
// its sub-models. 1 when position[2] took the shrunken cutter's height (startLow when it meets nothing),
// 0 when that height lies above profileHeight - 1e-5 or above position[2] - 2 x offset (position
// untouched), also without the flag or without memory for the shrunken model.
std::int32_t offsetPlacement(const ToolPositionEngine* engine, double* position, const FacetModel* model,
                             double profileHeight, double startLow, double startHeight, const std::int32_t* candidates,
                             std::int32_t count);

// 1 for the first and the last vertex and where the plan directions of the segments into and out of vertex
// i meet at a cosine of at most 0.985; 0 when one of them is shorter than 1e-5 or for an index outside.
std::int32_t profileVertexTurns(const Profile* profile, int i);

}  // namespace kx
