// The tool-position engine: its process-wide settings, the engine record every placement works on,
// and the placement of the cutter at one point of a quad model by lowering it along the vertical.
#pragma once

#include <cstdint>
#include <type_traits>

#include "collision/contact_boundary.h"
#include "collision/cutter_geometry.h"
#include "collision/facet_model.h"
#include "collision/parallel_work.h"
#include "collision/quad_facet.h"

namespace kx {

struct BoundaryContactData;

inline constexpr double kEngineLowestHeight = -10000.0;
inline constexpr double kEngineHighestHeight = 10000.0;

// Test seams of the engine, in one record: variants that nothing in a run switches on; tests do, before a
// computation, never during one. toolEngineInit copies them into every engine with the settings.
struct ToolEngineVariants {
  std::int32_t hitList = 0;    // the box hit-list scan (also toolEngineSetPathParams)
  double angleOverride = 0.0;  // replaces the drive's angle above 1e-5
  double subModelTolScale = 0.0;
  std::int32_t subModelSwitch[2] = {0, 0};
  std::int32_t keepBelow = 0;  // heights below the lowest stay
  std::int32_t skipSampling = 0;
  std::int32_t chainedSwitch = 0;  // a second boundary chain
  const ContactBoundary* chainedBoundary = nullptr;
  std::int32_t slopeCheck = 0;                  // contact slope between two angles
  double slopeAngle1 = 0.0, slopeAngle2 = 0.0;  // degrees
  std::int32_t taper = 0;                       // tapered-holder mode (also toolEngineStoreCone)
  double tangentRadius = 0.0, upperRadius = 0.0, tangentHeight = 0.0, taperHeight = 0.0, radiusExcess = 0.0;
  std::int32_t contactMode = 0;                      // contact parameters, lifted refinements, steep-move marks
  const BoundaryContactData* contactData = nullptr;  // what the contact mode reads; not owned
  const FacetSubModel* dropModels = nullptr;         // searched at every point
  std::int32_t holdSwitch = 0;                       // a check-pass lift marks kind 12, not a gap
};

// Process-wide. Written by the setters during the run's set-up (and by tests); read-only for the
// computation: every engine starts from it (toolEngineInit), and what a drive derives from its model
// goes into the drive's own engine, never back here, so drives may run side by side.
struct ToolEngineSettings {
  std::int32_t vertexPass = 1;
  std::int32_t checkOption = 0;
  std::int32_t substituteFlag = 0;
  CutterGeometry substitute;
  double offset = 0.0;
  std::int32_t offsetFlag = 0;
  double lowestHeight = kEngineLowestHeight;
  double highestHeight = kEngineHighestHeight;
  const QuadFacet* facets = nullptr;
  std::int32_t facetCount = 0;
  const double* facetMax = nullptr;  // x, y, z per facet
  const double* facetMin = nullptr;
  std::int32_t keepFlag = 0;
  const double* turnedMin = nullptr;  // u, v per facet in the frame turned by 45 degrees
  const double* turnedMax = nullptr;
  double angle = 5.0;  // degrees
  double cos2Angle = 0.985;
  double cosAngle = 0.996;
  std::int32_t refineFlag = 1;
  ToolEngineVariants variants;  // test seams
};

ToolEngineSettings& toolEngineSettings();
// Back to the values a fresh process starts with.
void toolEngineSettingsReset();

// One placement's working state, owned by its caller (a drive keeps one in its own record and copies it
// per point in the parallel passes), so it stays small and trivially copyable. Pointers refer to the
// model or the settings' owner.
struct ToolPositionEngine {
  const double* turnedMin;
  const double* turnedMax;
  std::int32_t vertexPass;
  std::int32_t jitter;
  double angleOverride;
  double subModelTolScale;
  std::int32_t callCount;  // placements since the last abort poll
  std::int32_t checkOption;
  std::int32_t subModelSwitch[2];
  double angle;  // degrees until a drive converts it to radians
  double cos2Angle;
  double cosAngle;
  std::int32_t keepBelow;
  std::int32_t skipSampling;
  std::int32_t unsetSwitch;
  std::int32_t refineFlag;
  double lowestHeight;
  double highestHeight;
  std::int32_t hitListFlag;
  const QuadFacet* facets;
  std::int32_t facetCount;
  const void* unsetPointer;
  const double* facetMax;
  const double* facetMin;
  const TriangleMesh* mesh;  // the triangle engine's facets, their count in facetCount
  // Variants of the triangle engine: a refinement test replacing the built-in one, and contacts only with
  // level triangles.
  std::int32_t (*refineTest)(const PathPointList* list, const CutterGeometry* cutter, double step, int i);
  std::int32_t levelOnly;
  std::int32_t keepFlag;
  std::int32_t unsetKeepSwitch;
  std::int32_t slopeCheck;
  double slopeAngle1, slopeAngle2;
  std::int32_t unsetSlopeSwitch;
  double scratch[4];
  std::int32_t taper;
  double tangentRadius, upperRadius, tangentHeight, taperHeight, radiusExcess;
  std::int32_t coneResetup;  // the cone values are taken again from the cutter searched
  std::int32_t unsetConeSwitch;
  std::int32_t contactMode;
  const BoundaryContactData* contactData;
  const FacetSubModel* dropModels;
  CutterGeometry substitute;
  std::int32_t substituteFlag;
  std::int32_t unsetOffsetSwitch;
  std::int32_t offsetFlag;
  double offset;
  std::int32_t holdSwitch;
  const ContactBoundary* chainedBoundary;
  std::int32_t chainedSwitch;
  std::int32_t kind4Switch;  // a failed slope check marks kind 4, not a gap
};
static_assert(std::is_trivially_copyable_v<ToolPositionEngine>);

// The facets, boxes, heights and flags of placements made without a drive into the process-wide settings:
// set-up only. A drive takes them from its model into its own engine.
void toolEngineSetPathParams(const QuadFacet* facets, std::int32_t count, const double* minCorners,
                             const double* maxCorners, std::int32_t hitListFlag, double lowest, double highest,
                             std::int32_t keepFlag);
void toolEngineSetMacroFlag(std::int32_t value);
void toolEngineSetCheckOption(std::int32_t value);
std::int32_t toolEngineGetCheckOption();
// Stores the flag; copies the cutter when one is given.
void toolEngineSetCutter(std::int32_t flag, const CutterGeometry* cutter);
// The flag becomes 1 when |value| >= 1e-5.
void toolEngineSetOffset(double value);

// The offset and its flag into a settings record (the step's own copy, or the process-wide one).
void toolEngineSettingsSetOffset(ToolEngineSettings& settings, double value);
// The boxes of the facets in the frame turned by 45 degrees about z (null: none).
void toolEngineSetTurnedBoxes(const double* minCorners, const double* maxCorners);

// Every setting into a fresh engine; counter, scratch and the kind-4 switch zero. Without a record, the
// process-wide settings; a step that drives with values of its own (a macro trace without the check
// option, with an offset or the vertex pass) passes its copy instead of switching the process-wide ones.
void toolEngineInit(ToolPositionEngine* engine);
void toolEngineInit(ToolPositionEngine* engine, const ToolEngineSettings& settings);
// A copy of the engine searching one sub-model: its facets and boxes, no turned boxes, no hit list,
// cone re-setup on, kind-4 switch off.
void toolEngineForSubModel(ToolPositionEngine* copy, const ToolPositionEngine* engine, const FacetSubModel* sub);
// The taper values of the cutter into the engine; and the engine's taper flag and values into the settings.
void toolEngineConeSetup(ToolPositionEngine* engine, const CutterGeometry* cutter);
void toolEngineStoreCone(const ToolPositionEngine* engine);

// The cutter against the two triangles (p0, p1, p2) and (p0, p2, p3) of one quad, lowered along the
// vertical through position (x, y; z the start height). The best height is raised, never lowered; on a
// raise the contact point and the attribute (1 for a ball, else the contact kind) are written.
// 2 when a face interior gave a contact, 1 an edge or vertex, 0 none; a cutter kind other than ball,
// flat, torus or tapered finds nothing.
std::int32_t quadFacetContact(const ToolPositionEngine* engine, const QuadFacet* facet, const double* position,
                              const CutterGeometry* cutter, double* bestHeight, double* contact, std::int32_t* attr);

// The highest contact over the candidates (all the engine's facets without a list): point[2] is raised
// in place. 0 no contact, 1 contact, 2 the remembered best contact lies in a face interior. With the
// engine's keep flag a search without contact gives 1 and a contact under the cutter's bottom.
std::int32_t toolContactSearchQuad(const ToolPositionEngine* engine, double* point, double startHeight,
                                   const CutterGeometry* cutter, const std::int32_t* candidates, std::int32_t count,
                                   double* contact, std::int32_t* attr);

// Placement results.
inline constexpr std::int32_t kPlaceRejected = 0;
inline constexpr std::int32_t kPlaceDone = 1;
inline constexpr std::int32_t kPlaceClamped = 2;  // raised to the lowest height
inline constexpr std::int32_t kPlaceOutside = 3;  // the contact lies outside the boundary
inline constexpr std::int32_t kPlaceStopped = -2;

// Places one work item against the model: its position, contact, flag and attribute bytes. One of the
// results above; the engine's counter polls the host's stop every 10,000 placements.
std::int32_t toolPlacePoint(ToolPositionEngine* engine, ProfileWorkItem* item, const FacetModel* model);

// One placement outside a drive over the model's own facets from the top of the model: point[2] is the
// lowest acceptable height in, the placed height out. 0 no contact, 1 contact, 2 in a face interior.
std::int32_t toolPositionAtPoint(const FacetModel* model, double* point, double* contact, std::int32_t* attr);

}  // namespace kx
