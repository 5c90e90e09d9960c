/*
 * Reads a cycle's parameters from its job variables or its keyword list into the cycle record and
 * into this file's shared state. readJobParameters requires polySource and toolDiameter, sending a
 * missing-variable record for each one absent. It then converts each present variable of
 * kJobFields by its JobConv, in table order, and derives the retract plane and the clearance-plane
 * offset. readKeywordParameters resets the parameters and applies a tool reference from the
 * keyword list, whose Z shift goes to the NC output. leafReadParameters runs the parent's reader
 * on the cycle with its parent temporarily replaced by its grandparent.
 */
#include "cycle/parameter_hooks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "collision/facet_scale.h"
#include "cycle/configuration.h"
#include "cycle/cycle_parameters_setup.h"
#include "output/emitters.h"
#include "output/nc_output.h"
#include "output/record_codes.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// Written on the host's thread by the parameter step; read by the NC job header on the same thread.
// Not used in parallel loops.
struct ParameterHookState {
  // clearancePlane minus retractPlane after a job read, which is never negative because the
  // retract plane is clamped first; a keyword run resets it to 0.
  double clearancePlaneOffset = 0.0;
  std::string toolReference;  // at most kToolReferenceLength characters
  // Updated only when the reference's shift is found; a failed lookup keeps the earlier value.
  double toolReferenceZShift = 0.0;
};

constexpr std::size_t kToolReferenceLength = 1023;

ParameterHookState& state() {
  static ParameterHookState s;
  return s;
}

// OwnedText takes the texts returned by the list getters and releases them with std::free when it
// leaves scope.
struct FreeText {
  void operator()(char* p) const { std::free(p); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

enum class JobConv {
  kText,       // kept as given
  kNumber,     // 0.0 when no number
  kMagnitude,  // the absolute value
  kTriple,     // three comma-separated numbers
  kTrueFlag,   // 1 for exactly "true"
  kToolType,   // "ballMill" 1, "endMill" 2, else 3
  kNcFormat,   // "dsplineFormat" 1, "polyFormat" 2, else 0
  kKeepFlag,   // 0 for exactly "false", else 1
  kScale,      // handed to the facet loaders, not stored
  kFrame,      // kept only with exactly five commas
  kFrameFlag,  // a "true" flag read only while a frame text is held
};

// Only the member pointer matching conv is used. Frame triples have no pointer and are found by
// name through frameTriple.
struct JobField {
  const char* name;
  JobConv conv;
  std::string Common3dParams::*text = nullptr;
  double Common3dParams::*number = nullptr;
  int Common3dParams::*flag = nullptr;
  double (Common3dParams::*triple)[3] = nullptr;
};

using P = Common3dParams;
// The helpers fill the positional fields, so each member pointer lands in the slot its conversion
// reads.
constexpr JobField text(const char* n, std::string P::*f) { return {n, JobConv::kText, f}; }
constexpr JobField num(const char* n, double P::*f) { return {n, JobConv::kNumber, nullptr, f}; }
constexpr JobField flag(const char* n, JobConv c, int P::*f) { return {n, c, nullptr, nullptr, f}; }
constexpr JobField triple(const char* n, double (P::*f)[3]) {
  return {n, JobConv::kTriple, nullptr, nullptr, nullptr, f};
}

// The optional variables in reading order: "frameOn" and "frameOff" follow "frame" so that they
// see this run's frame text.
const JobField kJobFields[] = {
    text("geoSource", &P::geoSource),
    text("toolName", &P::toolName),
    flag("toolType", JobConv::kToolType, &P::toolType),
    num("cornerRadius", &P::cornerRadius),
    num("allowance", &P::allowance),
    num("infeedDepth", &P::infeedDepth),
    num("infeedLength", &P::infeedLength),
    num("clearanceDistance", &P::clearanceDistance),
    num("clearancePlane", &P::clearancePlane),
    num("jumpStepDistance", &P::jumpStepDistance),
    num("rapidMode", &P::rapidMode),
    num("surface", &P::surface),
    num("depth", &P::depth),
    num("boundaryMode", &P::boundaryMode),
    num("approachType", &P::approachType),
    num("leavingType", &P::leavingType),
    num("returnMacro", &P::returnMacro),
    num("approachLength", &P::approachLength),
    num("leavingLength", &P::leavingLength),
    num("maxOutputLine", &P::maxOutputLine),
    text("toolReference", &P::toolReference),
    text("tempDirectory", &P::tempDirectory),
    num("planeFeedrate", &P::planeFeedrate),
    num("zFeedrate", &P::zFeedrate),
    num("spindleSpeed", &P::spindleSpeed),
    num("spindleRotation", &P::spindleRotation),
    num("coolant", &P::coolant),
    {"frameCs_o", JobConv::kTriple},
    {"frameCs_x", JobConv::kTriple},
    {"frameCs_y", JobConv::kTriple},
    {"frameCs_z", JobConv::kTriple},
    {"toolCs_o", JobConv::kTriple},
    {"toolCs_x", JobConv::kTriple},
    {"toolCs_y", JobConv::kTriple},
    {"toolCs_z", JobConv::kTriple},
    {"ScaleXYZ", JobConv::kScale},
    {"frame", JobConv::kFrame, &P::frameText},
    flag("frameOn", JobConv::kFrameFlag, &P::frameOn),
    flag("frameOff", JobConv::kFrameFlag, &P::frameOff),
    num("lengthOfUnit", &P::lengthOfUnit),
    num("machiningTolerance", &P::machiningTolerance),
    flag("ncFormat", JobConv::kNcFormat, &P::ncFormat),
    num("feedrateReductionAngle", &P::feedrateReductionAngle),
    num("circularMacroDirection", &P::circularMacroDirection),
    {"circularMacroSegmentAngle", JobConv::kMagnitude, nullptr, &P::circularMacroSegmentAngle},
    flag("reverseDirection", JobConv::kTrueFlag, &P::reverseDirection),
    num("infeedDirection", &P::infeedDirection),
    flag("removeTempFiles", JobConv::kKeepFlag, &P::removeTempFiles),
    triple("startPoint", &P::startPoint),
    {"polyCs_o", JobConv::kTriple},
    {"polyCs_x", JobConv::kTriple},
    {"polyCs_y", JobConv::kTriple},
    {"polyCs_z", JobConv::kTriple},
    flag("smoothStepover", JobConv::kTrueFlag, &P::smoothStepover),
    flag("slopeCondition", JobConv::kTrueFlag, &P::slopeCondition),
    num("slopeAngle", &P::slopeAngle),
    flag("smoothStepOver", JobConv::kTrueFlag, &P::smoothStepOver),
    num("retractPlane", &P::retractPlane),
    num("tiltStrategy", &P::tiltStrategy),
    num("tiltAngle", &P::tiltAngle),
    num("maxTiltAngle", &P::maxTiltAngle),
    num("tiltOffset", &P::tiltOffset),
    num("fanDistance", &P::fanDistance),
    flag("checkToolHolder", JobConv::kTrueFlag, &P::checkToolHolder),
    flag("avoidCollision", JobConv::kTrueFlag, &P::avoidCollision),
    num("approachAxialLength", &P::approachAxialLength),
    num("leavingAxialLength", &P::leavingAxialLength),
    num("maxOutputAngle", &P::maxOutputAngle),
    flag("smoothVectors", JobConv::kTrueFlag, &P::smoothVectors),
    num("smoothInterval", &P::smoothInterval),
    flag("pivotSmooth", JobConv::kTrueFlag, &P::pivotSmooth),
    num("pivotHeight", &P::pivotHeight),
    flag("autoIndex", JobConv::kTrueFlag, &P::autoIndex),
    num("maxSegmentAngle", &P::maxSegmentAngle),
    num("connectMacroRadius", &P::connectMacroRadius),
    num("connectMacroHeight", &P::connectMacroHeight),
    flag("fixedInclination", JobConv::kTrueFlag, &P::fixedInclination),
    num("angleB", &P::angleB),
    num("angleC", &P::angleC),
    text("extraPolySource", &P::extraPolySource),
    num("reducedFeedrate", &P::reducedFeedrate),
};

// The frame triples by name: "<frame>_o", "_x", "_y", "_z" fill rows 0 to 3.
double* frameTriple(Common3dParams& p, const char* name) {
  struct Frame {
    const char* prefix;
    double (P::*rows)[4][3];
  };
  static constexpr Frame kFrames[] = {{"frameCs_", &P::frameCs}, {"toolCs_", &P::toolCs}, {"polyCs_", &P::polyCs}};
  for (const Frame& f : kFrames) {
    std::size_t n = std::strlen(f.prefix);
    // The name must be a prefix plus exactly one letter: "toolCs_y" has 7 prefix characters and 8
    // in all, and 'y' sits at index 2 of "oxyz", so toolCs row 2 is returned.
    if (std::strncmp(name, f.prefix, n) != 0 || std::strlen(name) != n + 1) continue;
    const char* axes = "oxyz";
    const char* a = std::strchr(axes, name[n]);
    // A letter other than o, x, y or z gives null, and readJobField then skips the variable.
    if (!a || !*a) return nullptr;
    return (p.*f.rows)[a - axes];
  }
  return nullptr;
}

int countChar(const char* s, char c) {
  int n = 0;
  for (; *s; ++s) n += *s == c;
  return n;
}

// `value` is never null here, because readJobParameters calls this only for variables it found.
void readJobField(Common3dParams& p, const JobField& f, const char* value) {
  switch (f.conv) {
    case JobConv::kText:
      p.*f.text = value;
      break;
    case JobConv::kNumber:
      p.*f.number = parseFiniteNumber(value, nullptr);
      break;
    case JobConv::kMagnitude:
      p.*f.number = std::fabs(parseFiniteNumber(value, nullptr));
      break;
    case JobConv::kTriple:
      if (double* out = f.triple ? p.*f.triple : frameTriple(p, f.name)) parseCommaTriple(value, out);
      break;
    case JobConv::kTrueFlag:
      p.*f.flag = std::strcmp(value, "true") == 0 ? 1 : 0;
      break;
    case JobConv::kFrameFlag:
      // "frame" comes before "frameOn" and "frameOff" in kJobFields, so a valid frame text read in
      // this same pass already counts here.
      if (!p.frameText.empty()) p.*f.flag = std::strcmp(value, "true") == 0 ? 1 : 0;
      break;
    case JobConv::kToolType:
      p.*f.flag = std::strcmp(value, "ballMill") == 0 ? 1 : std::strcmp(value, "endMill") == 0 ? 2 : 3;
      break;
    case JobConv::kNcFormat:
      p.*f.flag = std::strcmp(value, "dsplineFormat") == 0 ? 1 : std::strcmp(value, "polyFormat") == 0 ? 2 : 0;
      break;
    case JobConv::kKeepFlag:
      p.*f.flag = std::strcmp(value, "false") == 0 ? 0 : 1;
      break;
    case JobConv::kScale: {
      // Only a complete triple reaches the loaders: a partial one would collapse the geometry.
      double s[3] = {1.0, 1.0, 1.0};
      if (parseCommaTriple(value, s) == 1) facetScaleSet(s[0], s[1], s[2]);
      break;
    }
    case JobConv::kFrame:
      // "0,0,0,1,0,0" has five commas and is kept; "0,0,0,1,0" has four and leaves the frame text
      // as it was.
      if (countChar(value, ',') == 5) p.*f.text = value;
      break;
  }
}

// Sends code kRequiredMissing on event 0 with the error text "1,(name)", for example
// "1,(toolDiameter)".
void sendMissingVariable(CycleRecord* cycle, const char* name) {
  OutputRecord r;
  std::string value = std::string("1,(") + name + ")";
  r.setCode(record_code::kRequiredMissing);
  r.setNameValue("error", value.c_str());
  dispatchRecord(cycle, 0, &r);
}

}  // namespace

// The last match wins, so a later definition overrides an earlier one. The result is a new copy
// the caller frees, "" when the value is null, and null when the name is null or absent; `flags`
// is written only on a match.
char* variableListFindLast(const JobVariable* list, const char* name, std::uint16_t* flags) {
  if (!name) return nullptr;
  const JobVariable* last = nullptr;
  for (const JobVariable* v = list; v; v = v->next)
    if (v->name && std::strcmp(v->name, name) == 0) last = v;
  if (!last) return nullptr;
  if (flags) *flags = last->flags;
  return stringDuplicate(last->value ? last->value : "");
}

int readJobParameters(CycleRecord* cycle) {
  // Nothing is read until checkCfgRead accepts the cycle, and 0 is returned otherwise.
  if (!cycle || !checkCfgRead(cycle)) return 0;
  Common3dParams& p = cycle->params;
  VariableList vars = cycle->jobVariables;
  int result = 1;

  // A tool reference belongs to the keyword run that resolved it.
  ncSetZShift(0.0);

  // A polySource already held in the record satisfies the requirement, so only a record that has
  // none reports it missing; toolDiameter must be given on every call.
  if (OwnedText v{variableListGet(vars, "polySource", nullptr)}) {
    p.polySource = v.get();
  } else if (p.polySource.empty()) {
    sendMissingVariable(cycle, "polySource");
    result = 0;
  }
  if (OwnedText v{variableListGet(vars, "toolDiameter", nullptr)}) {
    p.toolDiameter = parseFiniteNumber(v.get(), nullptr);
  } else {
    sendMissingVariable(cycle, "toolDiameter");
    result = 0;
  }

  // Table order matters: a row sees the results of the rows before it.
  for (const JobField& f : kJobFields)
    if (OwnedText v{variableListGet(vars, f.name, nullptr)}) readJobField(p, f, v.get());
  // Only the presence of "retractPlane" counts here, not its value.
  p.retractPlaneGiven = variableListHas(vars, "retractPlane");

  // Built after the table, so the name uses this run's tempDirectory.
  tempFileName(p.tempFiles[5], p.tempDirectory.c_str(), "cfg");

  // With clearancePlane 50: a given retractPlane 20 is kept (offset 30), a given 60 is clamped to
  // 50 (offset 0), and a missing one becomes 50 (offset 0).
  if (!p.retractPlaneGiven || p.clearancePlane < p.retractPlane) p.retractPlane = p.clearancePlane;
  state().clearancePlaneOffset = p.clearancePlane - p.retractPlane;
  return result;
}

int leafReadParameters(CycleRecord* cycle) {
  // The common cycle's reader sees the fillet record as one of its own.
  CycleRecord* parent = cycle ? cycle->parent : nullptr;
  // A cycle without a parent returns 0 before anything is reset.
  if (!parent) return 0;
  // Every run scales the keyword record: a definition run starts from the defaults too, or it would
  // scale an earlier run's lengths again and inherit its rewritten values.
  resetCycleParameters();
  // The parent's reader treats the cycle as one of its own records; the parent is restored
  // afterwards, so the cycle keeps it.
  cycle->parent = parent->parent;
  CycleHook hook = parent->hooks[kReadParametersHook];
  // A missing hook gives 0, and any nonzero result becomes 1.
  int r = hook ? hook(cycle) : 0;
  cycle->parent = parent;
  return r ? 1 : 0;
}

// Returns 1 only when both the reference and its shift are found.
int toolReferenceApply(CycleRecord* cycle) {
  if (!cycle) return 0;
  OwnedText ref{variableListFindLast(cycle->keywordList, "*TOOL_REFERENCE", nullptr)};
  // A missing or empty reference returns 0 and leaves the stored name and shift unchanged.
  if (!ref || !*ref) return 0;
  ParameterHookState& s = state();
  // The name is stored before its shift is looked up, so it is updated even when the lookup fails;
  // it is cut to 1023 characters.
  s.toolReference.assign(ref.get(), strnlen(ref.get(), kToolReferenceLength));

  // A reference "T12" looks up the key "*TREF_T12".
  std::string key = "*TREF_" + s.toolReference;
  OwnedText shift{variableListGet(cycle->keywordList, key.c_str(), nullptr)};
  if (!shift) {
    sendErrorRecord(cycle, ("770," + s.toolReference).c_str());
    return 0;
  }
  s.toolReferenceZShift = parseFiniteNumber(shift.get(), nullptr);
  sendErrorRecord(cycle, ("771," + s.toolReference).c_str());
  ncSetZShift(s.toolReferenceZShift);
  return 1;
}

// Returns 1 once checkCfgRead accepts the cycle, whether or not a tool reference was applied.
int readKeywordParameters(CycleRecord* cycle) {
  if (!cycle || !checkCfgRead(cycle)) return 0;
  // Every keyword run starts from the defaults: a run must not inherit the last run's values
  // nor its already scaled lengths.
  resetCycleParameters();
  state().clearancePlaneOffset = 0.0;
  ncSetZShift(0.0);
  readKeywordList(cycle->keywordList);
  // toolTip is set only when a tool reference's shift was found and applied.
  if (toolReferenceApply(cycle) == 1) cycleParametersForSetup().toolTip = 1;
  return 1;
}

// These read the shared state left by the last parameter step.
double clearancePlaneOffset() { return state().clearancePlaneOffset; }
const std::string& toolReferenceName() { return state().toolReference; }
double toolReferenceZShift() { return state().toolReferenceZShift; }

}  // namespace kx
