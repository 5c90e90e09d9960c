#include "collision/tool_engine.h"

#include <cmath>

#include "collision/cone_section.h"
#include "geom/tolerances.h"

namespace kx {

ToolEngineSettings& toolEngineSettings() {
  static ToolEngineSettings settings;
  return settings;
}

void toolEngineSettingsReset() { toolEngineSettings() = ToolEngineSettings{}; }

void toolEngineSetPathParams(const QuadFacet* facets, std::int32_t count, const double* minCorners,
                             const double* maxCorners, std::int32_t hitListFlag, double lowest, double highest,
                             std::int32_t keepFlag) {
  ToolEngineSettings& s = toolEngineSettings();
  s.facets = facets;
  s.facetCount = count;
  s.facetMin = minCorners;
  s.facetMax = maxCorners;
  s.hitListFlag = hitListFlag;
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
  if (cutter) s.substitute = *cutter;
}

void toolEngineSetOffset(double value) {
  ToolEngineSettings& s = toolEngineSettings();
  s.offset = value;
  s.offsetFlag = std::fabs(value) >= kGeomTol ? 1 : 0;
}

void toolEngineSetTurnedBoxes(const double* minCorners, const double* maxCorners) {
  ToolEngineSettings& s = toolEngineSettings();
  s.turnedMin = minCorners;
  s.turnedMax = maxCorners;
}

void toolEngineInit(ToolPositionEngine* e) {
  const ToolEngineSettings& s = toolEngineSettings();
  *e = ToolPositionEngine{};
  e->turnedMin = s.turnedMin;
  e->turnedMax = s.turnedMax;
  e->vertexPass = s.vertexPass;
  e->angleOverride = s.angleOverride;
  e->subModelTolScale = s.subModelTolScale;
  e->checkOption = s.checkOption;
  e->subModelSwitch[0] = s.subModelSwitch[0];
  e->subModelSwitch[1] = s.subModelSwitch[1];
  e->angle = s.angle;
  e->cos2Angle = s.cos2Angle;
  e->cosAngle = s.cosAngle;
  e->keepBelow = s.keepBelow;
  e->skipSampling = s.skipSampling;
  e->refineFlag = s.refineFlag;
  e->lowestHeight = s.lowestHeight;
  e->highestHeight = s.highestHeight;
  e->hitListFlag = s.hitListFlag;
  e->facets = s.facets;
  e->facetCount = s.facetCount;
  e->facetMax = s.facetMax;
  e->facetMin = s.facetMin;
  e->keepFlag = s.keepFlag;
  e->slopeCheck = s.slopeCheck;
  e->slopeAngle1 = s.slopeAngle1;
  e->slopeAngle2 = s.slopeAngle2;
  e->taper = s.taper;
  e->tangentRadius = s.tangentRadius;
  e->upperRadius = s.upperRadius;
  e->tangentHeight = s.tangentHeight;
  e->taperHeight = s.taperHeight;
  e->radiusExcess = s.radiusExcess;
  e->contactMode = s.contactMode;
  e->contactData = s.contactData;
  e->dropModels = s.dropModels;
  e->substitute = s.substitute;
  e->substituteFlag = s.substituteFlag;
  e->offsetFlag = s.offsetFlag;
  e->offset = s.offset;
  e->holdSwitch = s.holdSwitch;
  e->chainedBoundary = s.chainedBoundary;
  e->chainedSwitch = s.chainedSwitch;
}

void toolEngineForSubModel(ToolPositionEngine* copy, const ToolPositionEngine* engine, const FacetSubModel* sub) {
  *copy = *engine;
  copy->facets = sub->quads;
  copy->facetCount = sub->quads ? sub->quadCount : 0;
  copy->facetMax = sub->facetMax;
  copy->facetMin = sub->facetMin;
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
  ToolEngineSettings& s = toolEngineSettings();
  s.taper = engine->taper;
  s.tangentRadius = engine->tangentRadius;
  s.upperRadius = engine->upperRadius;
  s.tangentHeight = engine->tangentHeight;
  s.taperHeight = engine->taperHeight;
  s.radiusExcess = engine->radiusExcess;
}

}  // namespace kx
