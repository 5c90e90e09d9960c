/*
 * Defines the three static cycle records, chained by parent as kernel, common 3D cycle and blade
 * fillet cycle, and fills their hook tables at load time. Empty slots are filled from the parent
 * by inheritHookSlots. The remaining functions are the hooks and helpers they point to: the
 * retract and finish hooks, the compute hook that sets up the output and runs the computation, the
 * end hooks, the status mapping and the temporary file handling.
 */
#include "cycle/cycle_record.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cycle/configuration.h"
#include "cycle/frame_setup.h"
#include "cycle/message_cycle.h"
#include "cycle/parameter_hooks.h"
#include "cycle/run_setup.h"
#include "geom/messages.h"
#include "output/boundary_files.h"
#include "output/emitters.h"
#include "output/nc_output.h"
#include "output/nc_output_setup.h"
#include "output/record_codes.h"
#include "platform/c_locale.h"
#include "platform/platform.h"

namespace kx {

namespace {

// The common cycle's argument hook; the leaf sets no argument hook of its own.
int returnsZero(CycleRecord*) { return 0; }

}  // namespace

// The three static records of the cycle chain, by the names the hooks and the host know them.
// Filled once at load time (RecordSetup); afterwards written only by a run on the host's thread
// (runs never overlap). The computation's parallel loops do not take them: kernels get no record.
CycleRecord cycleKernel;
CycleRecord common3dCycle;
CycleRecord bladeFilletCycle;

namespace {

// Fills the three records at load time, before any export can run.
struct RecordSetup {
  RecordSetup() {
    CycleRecord& k = cycleKernel;
    k.opened = 1;
    k.title = "Zyklenkern";
    CycleHook* h = k.hooks;
    h[kArgumentHook] = noOpSucceed;
    h[kSetupHook] = noOpSucceed;
    h[kReadDefinitionHook] = rootReadDefinition;
    h[kReadKeywordFileHook] = rootReadCfg;
    h[kVerboseHook] = noOpSucceed;
    h[kHelpHook] = noOpSucceed;
    h[kParametersHook] = parametersTextHook;
    h[kAlgorithmHook] = algorithmTextHook;
    h[kLayersHook] = layersTextHook;
    h[kDebugHook] = noOpSucceed;
    h[kReadParametersHook] = noOpSucceed;
    h[kReadKeywordParametersHook] = noOpSucceed;
    h[kPrepareHook] = noOpSucceed;
    h[kComputeHook] = noOpSucceed;
    h[kFinishHook] = noOpSucceed;
    h[kEndHook] = rootEndHook;

    CycleRecord& c = common3dCycle;
    c.parent = &cycleKernel;
    c.title = "Karvelo 3D Common Cycle";
    c.moduleName = "kxBasis3d";
    c.hooks[kArgumentHook] = returnsZero;
    c.hooks[kSetupHook] = ncOutputSetupHook;
    c.hooks[kParametersHook] = parametersTextHook;
    c.hooks[kAlgorithmHook] = algorithmTextHook;
    c.hooks[kLayersHook] = layersTextHook;
    c.hooks[kDebugHook] = noOpSucceed;
    c.hooks[kReadParametersHook] = readJobParameters;
    c.hooks[kReadKeywordParametersHook] = noOpSucceed;
    c.hooks[kPrepareHook] = noOpSucceed;
    c.hooks[kFinishHook] = noOpSucceed;
    c.hooks[kEndHook] = cycleEndHook;
    c.params.messageFile = "zrcyc.loc";

    CycleRecord& f = bladeFilletCycle;
    f.parent = &common3dCycle;
    f.title = "3D 5-Axis Blade Fillet Machining";
    f.moduleName = "kxRvt7";
    f.hooks[kAlgorithmHook] = algorithmTextHook;
    f.hooks[kLayersHook] = layersTextHook;
    f.hooks[kReadParametersHook] = leafReadParameters;
    f.hooks[kReadKeywordParametersHook] = readKeywordParameters;
    f.hooks[kPrepareHook] = retractPlaneHook;
    f.hooks[kComputeHook] = bladeFilletComputeHook;
    f.hooks[kFinishHook] = leafFinishHook;
    f.params.messageFile = "zrrvt7hc.loc";
  }
} recordSetup;

}  // namespace

// Always the leaf record, the one the abort check reads its signal from.
CycleRecord* currentCycle() { return &bladeFilletCycle; }

int noOpSucceed(CycleRecord*) { return 1; }

void notifyHost(CycleRecord* cycle, int code) {
  if (cycle && cycle->hostHook) cycle->hostHook(cycle, code, cycle->hostData);
}

void inheritHookSlots(CycleRecord* cycle) {
  if (!cycle->parent) return;
  // Only empty slots are filled, and from the parent's current table, so the middle record must
  // inherit before the leaf for kernel hooks to reach the leaf.
  for (int s = 0; s < kHookSlotCount; ++s)
    if (!cycle->hooks[s]) cycle->hooks[s] = cycle->parent->hooks[s];
}

int retractPlaneHook(CycleRecord* cycle) {
  Common3dParams& p = cycle->params;
  // The retract plane falls back to the clearance plane when it was not given or does not lie
  // below it: clearance 50 with retract 60 gives 50, with retract 20 it stays 20.
  if (!variableListHas(cycle->jobVariables, "retractPlane") || p.clearancePlane <= p.retractPlane)
    p.retractPlane = p.clearancePlane;
  return 1;
}

int leafFinishHook(CycleRecord* cycle) {
  const Common3dParams& p = cycle->params;
  // A feed record to the clearance plane is sent only when that plane lies above the retract
  // plane.
  if (p.clearancePlane > p.retractPlane) sendFeedRecord(cycle, p.clearancePlane);
  return 1;
}

int cycleAbortCheck() {
  // Signal 100 maps to 1 and 104 to 2; any other value means no abort.
  int s = currentCycle()->signal.load(std::memory_order_relaxed);
  if (s == 100) return 1;
  if (s == 104) return 2;
  return 0;
}

// No language text files ship with the module: the lookup finds nothing and nothing is output.
static int languageTextFound(const char*) { return 0; }
int parametersTextHook(CycleRecord*) { return languageTextFound("parameters"); }
int algorithmTextHook(CycleRecord*) { return languageTextFound("algorithm"); }
int layersTextHook(CycleRecord*) { return languageTextFound("layers"); }

int bladeFilletComputeHook(CycleRecord* cycle) {
  ncSetCycle(cycle);
  setAbortCheck(cycleAbortCheck);
  // Frames, boundary files, spline mode and frame records are handled only in definition mode;
  // keyword mode goes straight to the run.
  if (!cycle->keywordMode) {
    // A failed frame is reported by an error record; the run goes on.
    setFramesFromDefinition(cycle);
    // The computation does not depend on the boundary files, so their result is not looked at.
    if (!cycle->params.geoSource.empty()) writeBoundaryFiles(cycle);
    ncSetSplineMode(cycle->params.ncFormat);
    if (!cycle->params.frameText.empty()) {
      sendParameterRecord(cycle, "frame", cycle->params.frameText.c_str());
      if (cycle->params.frameOn) sendParameterRecord(cycle, "tr", "frameOn");
    }
  }
  const int result = bladeFilletRun();
  // The run's result becomes the status before the frameOff record and the clean-up.
  statusFromResult(cycle, result);
  if (!cycle->keywordMode && !cycle->params.frameText.empty()) {
    if (cycle->params.frameOff) sendParameterRecord(cycle, "tr", "frameOff");
    // The frame text is cleared after the run, so its frame records are not sent again unless the
    // text is set anew.
    cycle->params.frameText.clear();
  }
  removeTempFiles(cycle);
  return 1;
}

static int endHookCommon(CycleRecord* cycle) {
  OutputRecord r;
  r.setCode(record_code::kCycleEnd);
  r.setNameValue("cycleEnd", cycle->title);
  dispatchRecord(cycle, 0, &r);
  // The end record is dispatched before the event channels are freed.
  freeEventChannels(cycle);
  return 1;
}

int cycleEndHook(CycleRecord* cycle) { return endHookCommon(cycle); }
int rootEndHook(CycleRecord* cycle) { return endHookCommon(cycle); }

void statusFromResult(CycleRecord* cycle, int result) {
  if (!cycle) return;
  // -2 gives status 100, any other negative result gives 1, and zero or a positive result gives 0.
  cycle->status = result == -2 ? 100 : (result < 0 ? 1 : 0);
}

void removeNamedFile(const char* name) {
  // Null or empty names and names starting with a space are skipped.
  if (!name || !*name || *name == ' ') return;
  platform::removeFile(name);
}

void removeTempFiles(CycleRecord* cycle) {
  if (!cycle->params.removeTempFiles) return;
  for (auto& name : cycle->params.tempFiles) removeNamedFile(name);
  // The four fixed names are removed as well, relative to the working directory.
  for (const char* name : {"tmp.pcf", "tmp.pof", "tmp.dxf", "tmp.tqd"}) removeNamedFile(name);
}

char* tempFileName(char* out, const char* directory, const char* extension) {
  const char* dir = directory ? directory : "";
  std::size_t n = std::strlen(dir);
  const char* sep = (n == 0 || dir[n - 1] == '/' || dir[n - 1] == '\\') ? "" : "/";
  // The output buffer must hold 256 bytes; for example, directory "tmp", process 1234 and "pcf"
  // give "tmp/1234.pcf", and a trailing slash or backslash adds no second separator.
  std::snprintf(out, 256, "%s%s%d.%s", dir, sep, platform::processId(), extension ? extension : "");
  return out;
}

int parseCommaTriple(const char* text, double out[3]) {
  if (!text) return -1;
  char buf[256];
  // The copy keeps at most 255 characters of the text.
  std::snprintf(buf, sizeof buf, "%s", text);
  const char* c1 = std::strchr(buf, ',');
  // Two commas are required: "1,2,3" stores 1, 2 and 3, while "1,2" returns -1 after storing
  // out[0] only.
  if (!c1) return -1;
  out[0] = parseDoubleC(buf, nullptr);
  const char* c2 = std::strchr(c1 + 1, ',');
  if (!c2) return -1;
  out[1] = parseDoubleC(c1 + 1, nullptr);
  out[2] = parseDoubleC(c2 + 1, nullptr);
  return 1;
}

}  // namespace kx
