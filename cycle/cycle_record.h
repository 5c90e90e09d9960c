// The static cycle records: class and run state at once, chained by their parent.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "output/event_channel.h"
#include "settings/variable_list.h"

namespace kx {

struct CycleRecord;
struct ToolContour;

using CycleHook = int (*)(CycleRecord* cycle);
using HostHook = void (*)(CycleRecord* cycle, int code, void* userData);

// Option flags of a run.
enum OptionFlag : std::uint16_t {
  kOptVerbose = 1,
  kOptHelp = 2,
  kOptParameters = 4,
  kOptAlgorithm = 8,
  kOptLayers = 16,
  kOptDebug = 32,
  kOptCfgFile = 256,
};

enum HookSlot : int {
  kArgumentHook,
  kSetupHook,
  kReadDefinitionHook,
  kReadKeywordFileHook,
  kVerboseHook,
  kHelpHook,
  kParametersHook,
  kAlgorithmHook,
  kLayersHook,
  kDebugHook,
  kReadParametersHook,
  kReadKeywordParametersHook,
  kPrepareHook,
  kComputeHook,
  kFinishHook,
  kEndHook,
  kHookSlotCount
};

// Parameters of the common 3D cycle, filled from job variables by its parameter hook.
// Kept between runs: a variable a later file does not set keeps the earlier value.
struct Common3dParams {
  std::string polySource;
  std::string geoSource;  // the geometry name
  std::string toolName;
  std::string tempDirectory;
  std::string frameText;
  std::string extraPolySource;
  double toolDiameter = 0;
  double clearancePlane = 0;
  double retractPlane = 0;
  int retractPlaneGiven = 0;
  double polyCs[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // origin, x, y, z
  double frameCs[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double toolCs[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  int frameOn = 0;
  int frameOff = 0;
  int ncFormat = 0;
  double circularMacroSegmentAngle = 0;
  int removeTempFiles = 0;
  char tempFiles[6][256] = {};
  std::string messageFile;  // default message file name
  // Read from their job variables and kept; no step of the fillet cycle uses them.
  std::string toolReference;
  int toolType = 0;  // 1 ballMill, 2 endMill, 3 other
  double cornerRadius = 0, allowance = 0, infeedDepth = 0, infeedLength = 0, clearanceDistance = 0;
  double jumpStepDistance = 0, rapidMode = 0, surface = 0, depth = 0, boundaryMode = 0;
  double approachType = 0, leavingType = 0, returnMacro = 0, approachLength = 0, leavingLength = 0;
  double maxOutputLine = 0, planeFeedrate = 0, zFeedrate = 0, spindleSpeed = 0, spindleRotation = 0;
  double coolant = 0, lengthOfUnit = 0, machiningTolerance = 0, feedrateReductionAngle = 0;
  double circularMacroDirection = 0, infeedDirection = 0, slopeAngle = 0, tiltStrategy = 0;
  double tiltAngle = 0, maxTiltAngle = 0, tiltOffset = 0, fanDistance = 0, approachAxialLength = 0;
  double leavingAxialLength = 0, maxOutputAngle = 0, smoothInterval = 0, pivotHeight = 0;
  double maxSegmentAngle = 0, connectMacroRadius = 0, connectMacroHeight = 0, angleB = 0, angleC = 0;
  double reducedFeedrate = 0;
  double startPoint[3] = {0, 0, 0};
  // Set by the boundary-file step from the geometry source.
  int sideOfCompensation = 0;         // of its profiles: 1 right of the contour, 0 left
  int startPointGiven = 0;            // a "P" element stored startPoint
  int synchronisationFileOpened = 0;  // this run wrote a synchronisation contour
  int reverseDirection = 0, smoothStepover = 0, slopeCondition = 0, smoothStepOver = 0;
  int checkToolHolder = 0, avoidCollision = 0, smoothVectors = 0, pivotSmooth = 0, autoIndex = 0;
  int fixedInclination = 0;
};

struct CycleRecord {
  CycleRecord* parent = nullptr;
  std::int32_t opened = 0;
  std::uint16_t family = 5;
  const char* title = nullptr;
  const char* moduleName = nullptr;
  char** argList = nullptr;
  std::uint16_t argCount = 0;
  char* cfgFileName = nullptr;
  std::uint16_t optionFlags = 0;
  std::uint16_t outputCount = 0;
  std::int32_t pcfMode = 0;
  std::int32_t firstRecordPending = 1;
  EventChannel* channels = nullptr;
  VariableList jobVariables = nullptr;
  std::int32_t keywordMode = 0;
  VariableList keywordList = nullptr;
  // Set by the configuration step when the -s file could not be read; the parameter step refuses to go on.
  std::int32_t cfgReadFailed = 0;
  std::int32_t toolContourWanted = 0;
  // Row by row; axes in columns 0..2, origin in column 3 (column-vector convention).
  double ncFrame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double toolFrame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  CycleHook hooks[kHookSlotCount] = {};
  HostHook hostHook = nullptr;
  void* hostData = nullptr;
  // The host may store a signal from another thread while workers poll it.
  std::atomic<std::int32_t> signal{0};
  std::int32_t status = 0;
  ToolContour* toolContour = nullptr;
  void* kernelModule = nullptr;
  // Set while this record is being run through the exported entry: a nested run of it is refused.
  std::int32_t running = 0;
  Common3dParams params;
};

// The three static records.
extern CycleRecord cycleKernel;
extern CycleRecord common3dCycle;
extern CycleRecord bladeFilletCycle;

CycleRecord* currentCycle();

int noOpSucceed(CycleRecord* cycle);
int retractPlaneHook(CycleRecord* cycle);
int leafFinishHook(CycleRecord* cycle);
int cycleAbortCheck();
int parametersTextHook(CycleRecord* cycle);
int algorithmTextHook(CycleRecord* cycle);
int layersTextHook(CycleRecord* cycle);
int bladeFilletComputeHook(CycleRecord* cycle);
int cycleEndHook(CycleRecord* cycle);
int rootEndHook(CycleRecord* cycle);
void statusFromResult(CycleRecord* cycle, int result);
void removeTempFiles(CycleRecord* cycle);
void removeNamedFile(const char* name);
// Writes into out (256 bytes); returns out.
char* tempFileName(char* out, const char* directory, const char* extension);
int parseCommaTriple(const char* text, double out[3]);
// Copies the parent's hooks into empty slots, once per record.
void inheritHookSlots(CycleRecord* cycle);

// Sends a notification code to the record's host hook, when there is one.
void notifyHost(CycleRecord* cycle, int code);

}  // namespace kx
