/*
 * Keeps one process-wide ToolEngineSettings record, lets the set-up write into it through small
 * setters, and builds placement engines from it. toolEngineInit clears an engine and copies the
 * settings and their variants in; toolEngineForSubModel derives a copy aimed at one sub-model.
 * toolEngineConeSetup computes the taper values into an engine, and toolEngineStoreCone writes
 * them back into the settings' variants. The setters and toolEngineStoreCone write shared state,
 * while engines are separate values owned by their callers.
 */
#include "collision/tool_engine.h"

#include <cmath>

#include "collision/cone_section.h"
#include "geom/tolerances.h"

namespace kx {

ToolEngineSettings& toolEngineSettings() {
  // A function-local static: created on the first call (thread-safe since C++11), then the same
  // record for every caller.
  static ToolEngineSettings settings;
  return settings;
}

// Assigning a default-constructed record restores every member initializer, the variants included.
void toolEngineSettingsReset() { toolEngineSettings() = ToolEngineSettings{}; }

void toolEngineSetPathParams(const QuadFacet* facets, std::int32_t count, const double* minCorners,
                             const double* maxCorners, std::int32_t hitListFlag, double lowest, double highest,
                             std::int32_t keepFlag) {
  ToolEngineSettings& s = toolEngineSettings();
  s.facets = facets;
  s.facetCount = count;
  s.facetMin = minCorners;
  s.facetMax = maxCorners;
  // The hit-list flag lives among the variants, where toolEngineInit reads it.
  s.variants.hitList = hitListFlag;
  s.lowestHeight = lowest;
  s.highestHeight = highest;
  s.keepFlag = keepFlag;
}

void toolEngineSetMacroFlag(std::int32_t value) { toolEngineSettings().vertexPass = value; }
void toolEngineSetCheckOption(std::int32_t value) { toolEngineSettings().checkOption = value; }
std::int32_t toolEngineGetCheckOption() { return toolEngineSettings().checkOption; }

void toolEngineSetCutter(std::int32_t flag, const CutterGeometry* cutter) {
  ToolEngineSettings& s = toolEngineSettings();
  s.substituteFlag = flag;
  // A null cutter changes only the flag and leaves the previously stored substitute in place.
  if (cutter) s.substitute = *cutter;
}

void toolEngineSettingsSetOffset(ToolEngineSettings& s, double value) {
  s.offset = value;
  // The offset is stored as given, but a value such as 5e-6 leaves the flag at 0.
  s.offsetFlag = std::fabs(value) >= kGeomTol ? 1 : 0;
}

void toolEngineSetOffset(double value) { toolEngineSettingsSetOffset(toolEngineSettings(), value); }

void toolEngineSetTurnedBoxes(const double* minCorners, const double* maxCorners) {
  ToolEngineSettings& s = toolEngineSettings();
  s.turnedMin = minCorners;
  s.turnedMax = maxCorners;
}

void toolEngineInit(ToolPositionEngine* e) { toolEngineInit(e, toolEngineSettings()); }

void toolEngineInit(ToolPositionEngine* e, const ToolEngineSettings& s) {
  const ToolEngineVariants& v = s.variants;
  *e = ToolPositionEngine{};
  e->turnedMin = s.turnedMin;
  e->turnedMax = s.turnedMax;
  e->vertexPass = s.vertexPass;
  e->angleOverride = v.angleOverride;
  e->subModelTolScale = v.subModelTolScale;
  e->checkOption = s.checkOption;
  e->subModelSwitch[0] = v.subModelSwitch[0];
  e->subModelSwitch[1] = v.subModelSwitch[1];
  e->angle = s.angle;
  e->cos2Angle = s.cos2Angle;
  e->cosAngle = s.cosAngle;
  e->keepBelow = v.keepBelow;
  e->skipSampling = v.skipSampling;
  e->refineFlag = s.refineFlag;
  e->lowestHeight = s.lowestHeight;
  e->highestHeight = s.highestHeight;
  e->hitListFlag = v.hitList;
  e->facets = s.facets;
  e->facetCount = s.facetCount;
  e->facetMax = s.facetMax;
  e->facetMin = s.facetMin;
  e->keepFlag = s.keepFlag;
  e->slopeCheck = v.slopeCheck;
  e->slopeAngle1 = v.slopeAngle1;
  e->slopeAngle2 = v.slopeAngle2;
  e->taper = v.taper;
  e->tangentRadius = v.tangentRadius;
  e->upperRadius = v.upperRadius;
  e->tangentHeight = v.tangentHeight;
  e->taperHeight = v.taperHeight;
  e->radiusExcess = v.radiusExcess;
  e->contactMode = v.contactMode;
  e->contactData = v.contactData;
  e->dropModels = v.dropModels;
  e->substitute = s.substitute;
  e->substituteFlag = s.substituteFlag;
  e->offsetFlag = s.offsetFlag;
  e->offset = s.offset;
  e->holdSwitch = v.holdSwitch;
  e->chainedBoundary = v.chainedBoundary;
  e->chainedSwitch = v.chainedSwitch;
}

void toolEngineForSubModel(ToolPositionEngine* copy, const ToolPositionEngine* engine, const FacetSubModel* sub) {
  *copy = *engine;
  copy->facets = sub->quads;
  copy->facetCount = sub->quads ? sub->quadCount : 0;
  copy->facetMax = sub->facetMax;
  copy->facetMin = sub->facetMin;
  // The sub-model search gets no turned boxes, and the hit-list scan is switched off for it.
  copy->turnedMin = nullptr;
  copy->turnedMax = nullptr;
  copy->hitListFlag = 0;
  copy->coneResetup = 1;
  copy->kind4Switch = 0;
}

void toolEngineConeSetup(ToolPositionEngine* engine, const CutterGeometry* cutter) {
  TaperedConeParams p;
  taperedConeCompute(cutter, &p);
  engine->taper = p.tapered;
  engine->tangentRadius = p.tangentRadius;
  engine->upperRadius = p.upperRadius;
  engine->tangentHeight = p.tangentHeight;
  engine->taperHeight = p.height;
  engine->radiusExcess = p.radiusExcess;
}

void toolEngineStoreCone(const ToolPositionEngine* engine) {
  // Writes the process-wide variants, so it belongs to set-up like the setters.
  ToolEngineVariants& v = toolEngineSettings().variants;
  v.taper = engine->taper;
  v.tangentRadius = engine->tangentRadius;
  v.upperRadius = engine->upperRadius;
  v.tangentHeight = engine->tangentHeight;
  v.taperHeight = engine->taperHeight;
  v.radiusExcess = engine->radiusExcess;
}

}  // namespace kx
