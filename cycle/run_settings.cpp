#include "settings/run_settings.h"

#include <cmath>
#include <cstring>

#include "collision/collision_settings.h"
#include "collision/facet_model.h"
#include "cycle/cycle_parameters_setup.h"
#include "cycle/run_setup.h"
#include "cycle/tool_description_setup.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/work_frames.h"
#include "macro/path_emitter.h"
#include "orient/orient_state.h"
#include "output/nc_feed.h"
#include "output/nc_output.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

constexpr double kTol = kGeomTol;
// The smallest fine calculation step.
constexpr double kMinStep = 0.0001;
// A start point below this height has none: the clearance plane is taken.
constexpr double kNoStartHeight = -99999.99999;
// Holder allowance of the tool description, unless the collision model files are used.
constexpr double kHolderAllowance = 0.1;
// A guarded double keeps the record's default unless its keyword is above this (the keywords' -1):
// a marker between "unset" (-1) and the smallest real value, not a tolerance.
constexpr double kKeepDefault = -1e-5;
// The record's default clearance feed, also announced by the job header when the keyword keeps it.
constexpr double kDefaultClearFeedrate = 9999.0;

double radians(double degrees) { return degrees * kPi / 180.0; }

bool isEmptyName(const char* text) { return !text[0] || text[0] == ' '; }

// The field keeps at most kTextFieldSize - 1 characters and is zero-filled behind them.
void copyText(char* dst, const char* src) {
  if (dst == src) return;
  const std::size_t n = strnlen(src, kTextFieldSize - 1);
  std::memmove(dst, src, n);
  std::memset(dst + n, 0, kTextFieldSize - n);
}

double clearancePlaneOf(const CycleParameters& p) { return p.clearMode != 0 ? p.clearRadius : p.sichebene; }

void setPartCutter(CycleParameters& p, CutterGeometry& c) {
  c.radius = p.frradius;
  if (p.tipLength < kTol) p.tipLength = p.taperHeight;
  c.tipLength = p.tipLength;
  c.shaftDiameter = p.shaftDiameter;
  c.chamferLength = p.chamferLength;
  c.taperAngle = p.taperAngle;
  c.tapered = 0;
  c.bottomOffset = 0.0;
  if (p.frtyp == 2) {
    c.kind = kCutterFlat;
    c.cornerRadius = 0.0;
  } else if (p.frtyp == 3) {
    c.kind = kCutterTorus;
    c.cornerRadius = p.frbogen;
  } else {
    c.kind = kCutterBall;
    c.cornerRadius = c.radius;
  }
  if (p.frtyp == 1 || p.frtyp == 3) {
    if (p.toolTip == 1)
      messageNumberValue(message_level::kInfo, message_id::kOutputToolTip, "* APT Ausgabe fuer Werkzeugspitze", 0.0);
    if (p.toolTip == 2)
      messageNumberValue(message_level::kInfo, message_id::kOutputToolCentre, "* APT Ausgabe fuer Werkzeugmittelpunkt",
                         0.0);
  }
}

void setMotionFields(const CycleParameters& p, FiveAxisSettings& s) {
  s.macro.macroCountA = s.macro.macroCountB = 20;
  s.macro.macroReturn = p.macroReturn == 2 ? 1 : 0;
  s.macro.macroInAngle = radians(p.macroIwin);
  s.macro.macroOutAngle = radians(p.macroAwin);
  s.macro.macroStartDistance = p.macroSabst;
  s.macro.macroEndDistance = p.macroEabst;
  s.macro.macroSpareA = s.macro.macroSpareB = 0.0;
  s.macro.macroStartAngle = radians(p.macroSwin);
  s.macro.macroEndAngle = radians(p.macroEwin);
  s.macro.macroStartTiltAngle = radians(p.macroTswin);
  s.macro.macroEndTiltAngle = radians(p.macroTewin);
  s.macro.macroTangentHeight = p.macroTheight;
  s.macro.macroTangentDirection = p.macroTdir;
  s.macro.macroTangentRadius = p.macroTrad;
  s.macro.macroTangentMode = p.macroTmode;
  s.safetyMaxDistance = p.sichMaxdist;
  s.safetyDistance = p.sichdist;
  s.clearancePlane = clearancePlaneOf(p);
  s.stepMin = p.stepMin;
  s.stepMax = p.stepMax;
  s.climb = p.aufstieg;
  s.feedJump = p.feedJump;
  s.rapidInfeed = p.zustEilgang;
  s.infeedOnPath = p.lauf == 2 ? 0 : p.zustBahn;
  s.tiltAngle = radians(p.tiltAngle);
  s.collisionCheck = p.collCheck5ax;
  s.avoidCollision = p.avoidColl;
  s.tiltMax = radians(p.tiltMax);
  s.tiltStrategy = p.tiltStrategy;
  s.stepWindowCos = std::cos(radians(p.stepWin));
  s.smooth5Axis = p.smooth5ax;
  s.axisTolerance = p.smooth5ax != 0 ? 0.1 : p.compAxval;
  s.sampleInterval = p.sinterval;
}

// The collision model files: the tool contour stands for holder and head, the part's facet file for
// missing holder and head files.
void setCollisionFiles(CycleParameters& p) {
  if (p.toolContour[0]) {
    copyText(p.holderTqd, p.toolContour);
    copyText(p.headTqd, p.toolContour);
  }
  if (!p.holder3df[0]) copyText(p.holder3df, p.approx);
  if (!p.head3df[0]) copyText(p.head3df, p.approx);
  if (p.holder3df[0] || p.head3df[0]) p.wcoll = 1;
}

void setToolDescription(const CycleParameters& p, const CutterGeometry& cutter, ToolDescription& tool,
                        double allowance) {
  if (p.toolCollCheck == 0) {
    toolDescriptionFromTool(&tool, &cutter, allowance, p.length1, p.length2, p.totalToolLength, p.diameter1,
                            p.diameter2, p.thickShaft);
    toolDescriptionFromLengths(&tool, allowance, p.diameter3, p.length3, p.diameter4, p.length4);
    return;
  }
  toolLengthModeSet(1);
  toolDescriptionFromTool(&tool, &cutter, 0.0, p.length1, p.length2, p.totalToolLength, p.diameter1, p.diameter2,
                          p.thickShaft);
  setToolCollCheck(p.toolCollCheck);
  toolLengthAnalysisCreate(&tool, p.toolLengthReduce, p.toolLengthExtend, p.toolLengthIncr, p.sichebene);
}

void setPartModelFields(const CycleParameters& p, FacetModel& m) {
  m.boundaryMode = p.boundMode;
  m.maxStep = p.auflmax;
  m.clearance = p.auflmin;
  m.edgeFlag = (p.bearbeitrand == 1 || !p.boundary[0]) ? 0 : 1;
  m.jitterFlag = p.randomPoints;
  if (m.clearance < kMinStep) {
    m.clearance = kMinStep;
    messageNumberValue(message_level::kError, message_id::kMinStepCorrected,
                       "* Minimale Berechnungs-Schrittweite korrigiert auf %3.5f", kMinStep / unitFactor());
  }
  if (m.maxStep < m.clearance) {
    m.maxStep = m.clearance;
    messageNumberValue(message_level::kError, message_id::kMaxStepCorrected,
                       "* Maximale Berechnungs-Schrittweite korrigiert auf %3.5f", m.maxStep / unitFactor());
  }
}

void setModuleSwitches(const CycleParameters& p, FiveAxisSettings& s) {
  linkCurveSetStepLength(p.horizustel);
  linkSetCollisionResolution(1);
  linkSetModeAndRetractAxis(1);
  s.linkMode = 2;
  ncSetInitialFeedOff(1);
  s.cutterRadius = p.frradius;
  s.linkOptionA = s.linkOptionB = s.linkOptionC = 0;
  s.linkValueA = s.linkValueB = 0.0;
  if (p.autoFeed != 0) ncSetAutoFeed(1, p.autoFeedRad);
  if (p.checkPlane >= 0) s.checkPlane = p.checkPlane;
  if (p.checkZlift >= 0) s.checkZLift = p.checkZlift;
  if (p.rapidLogic >= 0) s.rapidLogic = p.rapidLogic;
  if (p.maxPlaneAngle > kKeepDefault) s.maxPlaneAngle = p.maxPlaneAngle;
  if (p.maxDistAngle > kKeepDefault) s.maxDistAngle = p.maxDistAngle;
  if (p.maxClearDist > kKeepDefault) s.maxClearDistance = p.maxClearDist;
  if (p.clearFeedrate > kKeepDefault) s.clearFeedrate = p.clearFeedrate;
  if (p.clearMovement >= 0) s.clearMovement = p.clearMovement;
  collisionSetHolderOffsets(p.holder3dfTol, p.head3dfTol);
  modelSetLinkAngle(cycleFacetModel().kind, p.ipolAngle, p.ipolCheck);
}

void setEdgeFeeds(CycleParameters& p) {
  if (std::fabs(p.leadFeedrate) < kTol || p.edgeAuto != 0) p.leadFeedrate = p.edgeFeedrate;
  if (std::fabs(p.trailFeedrate) < kTol || p.edgeAuto != 0) p.trailFeedrate = p.edgeFeedrate;
  if (std::fabs(p.leadFeedrate - p.xvorschub) < kTol && std::fabs(p.trailFeedrate - p.xvorschub) < kTol)
    p.leadFeedrate = p.edgeFeedrate = 0.0;
}

// Entry passes lie beyond the last stock level, away from the platform. A complete run's levels already reach from
// the hub to the shroud: beyond its last one the ball would stand in the shroud, and an entry level nearer would cut
// a pass the levels cut already. So a complete run has none, and no stock widened to make room for them.
void setEntryPasses(CycleParameters& p) {
  if (p.complete != 0 && p.entryPathCt > 0) {
    messageFormatInt(message_level::kInfo | kMessageVerbose,
                     "* Note: *ENTRY_PATH_CT %d not used: a complete run's levels reach from hub to shroud",
                     p.entryPathCt);
    p.entryPathCt = 0;
  }
  if (p.stockWidth < p.horizustel - kTol && p.entryPathCt > 0) {
    p.stockWidth = 2.0 * p.horizustel - kTol;
    --p.entryPathCt;
  }
}

// The cycle model's bin length and the half height of its window.
constexpr double kCycleModelBinLength = 20.0;
constexpr double kCycleModelHeightWindow = 10000.0;

}  // namespace

FacetModel& cycleFacetModel() {
  static CutterGeometry cutter;
  // Triangles: the computation copies the blade from it, fills the radial grid and drops the ball on
  // triangles. The height window spans every part the cycle machines, so no placement reads as a gap.
  static FacetModel model = [] {
    FacetModel m;
    m.kind = kFacetModelTriangles;
    m.binLength = kCycleModelBinLength;
    m.lowestHeight = -kCycleModelHeightWindow;
    m.highestHeight = kCycleModelHeightWindow;
    m.cutter = &cutter;
    return m;
  }();
  return model;
}

void fiveAxisSettingsPreset(FiveAxisSettings* s) {
  s->macro.macroCountA = s->macro.macroCountB = 20;
  s->macro.macroReturn = 0;
  s->nearLinkTries = 1;
  s->avoidCollision = 1;
}

void deriveRunSettings() {
  CycleParameters& p = cycleParametersForSetup();
  // Without a record (out of memory) the settings are written to a scratch one and dropped.
  FiveAxisSettings scratch;
  FiveAxisSettings& s = runSettingsForSetup() ? *runSettingsForSetup() : scratch;
  FacetModel& model = cycleFacetModel();
  CutterGeometry& cutter = *model.cutter;

  p.auflmax = 1.0;
  p.auflmin = 0.8 * p.precision;
  p.stepMin = 0.5 * p.precision;

  setNcFrame(p.nckoO, p.nckoX, p.nckoY, p.nckoZ);
  setToolFrame(p.wzkoO, p.wzkoX, p.wzkoY, p.wzkoZ);
  if (updateFrameMatrices() != 1) {
    messageNumberValue(message_level::kError, message_id::kFramesNotInitialised,
                       "* Fehler beim Initialisieren von NC/Tool-System", 0.0);
    messageNumberValue(message_level::kError, message_id::kFramesIgnored,
                       "* NC/Tool-System kann nicht beruecksichtigt werden", 0.0);
  }

  setPartCutter(p, cutter);
  checkToolGeometry(&cutter, p.aufmass, p.toolTip);
  setMotionFields(p, s);
  p.bearbeitricht = 3;

  setCollisionFiles(p);
  double holderAllowance = kHolderAllowance;
  if (p.wcoll != 0) {
    if (std::fabs(p.wcollHtol) >= kTol && p.toolCollCheck == 0) toolLengthOverrideSet(p.wcollHtol);
    toolLengthModeSet(1);
    collisionSetPartModelParams(0, 0.0, p.precision);
    holderAllowance = 0.0;
  }
  setToolDescription(p, cutter, s.tool, holderAllowance);
  setPartModelFields(p, model);

  if (p.startpt[2] < kNoStartHeight) p.startpt[2] = p.sichebene;
  if (isEmptyName(p.approx))
    messageNumberValue(message_level::kError, message_id::kNoFacetFile, "* Fehler: Keine Polyederdatei angegeben", 0.0);
  if (p.zustellArt > 1) p.horizustel = scallopStepWidth(&cutter, p.scalHeight, s.tiltAngle);

  if (p.extraCount >= 1) {
    if (convertExtraFacetFile(p.extraTqd, p.extraTol) != 1) p.extraCount = 0;
  } else if (!isEmptyName(p.extra3df)) {
    p.extraCount = 1;
  }

  setModuleSwitches(p, s);
  setEdgeFeeds(p);
  copyNcToolSettings();
  setAxisBlendPolar(0);
  setEntryPasses(p);
  macroSetFiveAxis(p.macro5x);
}

void copyNcToolSettings() {
  const CycleParameters& p = cycleParameters();
  NcToolSettings& t = ncToolSettings();
  t = NcToolSettings{};
  t.toolNumber = p.wkznummer;
  t.cuttingFeed = p.xvorschub;
  t.plungeFeed = p.zvorschub;
  t.spindleSpeed = p.drehzahl;
  t.spindleDirection = p.drehricht;
  t.clearanceDistance = p.sichdist;
  t.clearancePlane = clearancePlaneOf(p);
  t.reducedFeed = p.rvorschub;
  t.fullSectionFeed = p.vvorschub;
  // -1 keeps the default, as the run settings do: the header never announces a negative feed.
  t.clearanceFeed = p.clearFeedrate > kKeepDefault ? p.clearFeedrate : kDefaultClearFeedrate;
  t.leadingEdgeFeed = p.leadFeedrate;
  t.trailingEdgeFeed = p.trailFeedrate;
}

}  // namespace kx
