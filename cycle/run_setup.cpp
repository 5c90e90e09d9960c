#include "cycle/run_setup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "collision/collision_settings.h"
#include "collision/facet_convert.h"
#include "collision/facet_model.h"
#include "cycle/cycle_parameters_setup.h"
#include "cycle/frame_setup.h"
#include "cycle/kernel_library.h"
#include "fillet/blade_fillet.h"
#include "freeform/freeform_fitter.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "geom/work_frames.h"
#include "macro/path_emitter.h"
#include "output/nc_feed.h"
#include "output/nc_output.h"
#include "platform/platform.h"
#include "settings/cycle_parameters.h"
#include "settings/run_settings.h"

namespace kx {

namespace {

// The NC output's calls that the macro code makes directly.
EmitterNcCalls ncDirectCalls() {
  EmitterNcCalls c;
  c.layerBegin = ncLayerBegin;
  c.layerEnd = ncLayerEnd;
  c.pushFeed = ncPushFeed;
  c.popFeed = ncPopFeed;
  c.setFeedStackMode = ncSetFeedStackMode;
  c.forceReducedFeed = ncForceReducedFeed;
  c.reducedFeedForced = ncReducedFeedForced;
  c.setSbsSection = ncSetSbsSection;
  c.sendLayerMark113 = ncSendLayerMark113;
  c.sendLayerMark114 = ncSendLayerMark114;
  c.sendLayerMark115 = ncSendLayerMark115;
  c.beginRmatLayer = ncBeginRmatLayer;
  c.setSpindleSpeed = ncSetSpindleSpeed;
  c.popSpindleSpeed = ncPopSpindleSpeed;
  c.switchApproachFeed = ncSwitchApproachFeed;
  c.switchRetractFeed = ncSwitchRetractFeed;
  c.switchInfeedFeed = ncSwitchInfeedFeed;
  c.sendMacroPoint = ncSendMacroPoint;
  c.sendAuxContour = ncSendAuxContour;
  return c;
}

}  // namespace

int convertExtraFacetFile(const char* exchangeFile, double tolerance) {
  CycleParameters& p = cycleParametersForSetup();
  char name[kTextFieldSize];
  if (!tempDirFilePath("extra.3df", name, sizeof name)) {
    p.extra3df[0] = '\0';
    facetConvertReportFailed(exchangeFile);
    return -1;
  }
  std::memcpy(p.extra3df, name, sizeof name);
  // Within a run the file is made beside the run's set-up; the part's load waits for it.
  if (conversionAheadArmed()) {
    conversionAheadAsk(exchangeFile, p.extra3df, p.dllDir, tolerance);
    return 1;
  }
  return convertTqdToFacetFile(exchangeFile, p.extra3df, p.dllDir, tolerance) == 0 ? 1 : -1;
}

int readCycleConfiguration() {
  setUnitFactor(1.0);
  applyUnitFactor();
  CycleParameters& p = cycleParametersForSetup();
  if (p.toolCollCheck > 0) {
    p.collCheck5ax = 1;
  } else if (p.toolCollCheck == 0) {
    p.collCheck5ax = 0;
  } else {
    p.toolCollCheck = 0;
  }
  if (p.report[0]) messageSetLevel(p.report, p.reportClass);
  setupMirrorFromParameters();
  if (FiveAxisSettings* s = fiveAxisSettingsCreate()) fiveAxisSettingsPreset(s);
  deriveRunSettings();
  // The head avoidance reaches the free-form fitter only through this slot; its switch stays off.
  installFreeFormFitter();
  scaleCalcUnits(unitFactor());
  return 0;
}

int bladeFilletRun() {
  // The neighbour and blade conversions load the conversion module once.
  const FacetConverterHold converters;
  ConversionAheadSlot neighbours;
  readCycleConfiguration();
  emitSetPointCallbacks(ncPathPoint, ncPathBegin, ncFlushPath);
  emitSetMoveTypeCallbacks(33, ncLayerBegin, ncLayerEnd);
  emitSetPositionCallback(ncSetToolAxis);
  emitSetNcCalls(ncDirectCalls());
  const CycleParameters& p = cycleParameters();
  ncSetToolTip(p.toolTip, cycleFacetModel().cutter->cornerRadius - p.aufmass, p.startpt);
  ncOutputReset();
  ncJobHeader(ncToolSettings());
  ncSetPlungeAngle(p.fredAngle);
  // Without settings (out of memory) there is nothing to compute with.
  FiveAxisSettings* settings = runSettingsForSetup();
  const int r = settings ? bladeFilletCompute(settings, &cycleFacetModel()) : -1;
  // As a conversion made with the settings would have left it.
  if (!neighbours.made()) cycleParametersForSetup().extraCount = 0;
  ncJobEnd();
  emitClearPointCallbacks();
  emitClearNcCalls();
  mirrorTransformFree();
  toolLengthAnalysisReport(cycleParameters().holdcheckMode);
  toolLengthAnalysisFree();
  fiveAxisSettingsFree();
  return r;
}

}  // namespace kx
