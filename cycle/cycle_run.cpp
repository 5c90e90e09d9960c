/*
 * Drives one run of a cycle record. cycleOpen readies the record and its parent chain, parses the
 * host's arguments into flags and a list of plain arguments, and configures the record. cycleRun
 * then runs either the option steps the flags ask for or the computing steps in a fixed order, and
 * always ends with cycleClose and kernelClose. Each step goes through runSlot, which calls the
 * record's hook in that slot and notifies the host with a code before the call and that code plus
 * 8 after it. The record owns the argument copies, the configuration file name and the variable
 * lists from cycleOpen until cycleClose frees them.
 */
#include "cycle/cycle_run.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cycle/configuration.h"
#include "cycle/kernel_library.h"
#include "platform/c_locale.h"

namespace kx {

namespace {

// Written by cycleOpen on the host's thread while it opens a parent record; never read in parallel
// loops.
struct OpenState {
  bool openingParent = false;  // set while a parent record is opened: no kernel library is loaded for it
};

OpenState& openState() {
  static OpenState state;
  return state;
}

// Frees only the argCount stored copies, though the array was allocated with a slot for every host
// argument. It leaves the list empty, so a second call does nothing.
void freeArgList(CycleRecord* cycle) {
  if (cycle->argList) {
    for (std::uint16_t i = 0; i < cycle->argCount; ++i) std::free(cycle->argList[i]);
    std::free(cycle->argList);
  }
  cycle->argList = nullptr;
  cycle->argCount = 0;
}

// Reads an optional sign and decimal digits, wrapping modulo 2^32, and keeps the low 16 bits: "-1"
// gives 65535, "70000" gives 4464, and text with no digits gives 0.
std::uint16_t parseOutputCount(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  unsigned long v = 0;
  while (*s >= '0' && *s <= '9') v = (v * 10 + unsigned(*s++ - '0')) & 0xFFFFFFFFul;
  if (negative) v = (0ul - v) & 0xFFFFFFFFul;
  return static_cast<std::uint16_t>(v);
}

// Ties an option flag to its hook slot, its first host code and the error that cycleRun reports
// when that step returns 0; the table order is the order cycleRun runs them in.
struct OptionStep {
  std::uint16_t flag;
  HookSlot slot;
  int codeBefore;
  int errorCode;
};

constexpr OptionStep kOptionSteps[] = {
    {kOptVerbose, kVerboseHook, 211, 11},       {kOptHelp, kHelpHook, 221, 12},
    {kOptParameters, kParametersHook, 231, 13}, {kOptAlgorithm, kAlgorithmHook, 241, 14},
    {kOptLayers, kLayersHook, 251, 15},         {kOptDebug, kDebugHook, 261, 16},
};

// An empty slot yields 0, which cycleRun counts as a failed step; the host is notified either way.
int runSlot(CycleRecord* cycle, HookSlot slot, int codeBefore) {
  notifyHost(cycle, codeBefore);
  CycleHook hook = cycle->hooks[slot];
  int r = hook ? hook(cycle) : 0;
  notifyHost(cycle, codeBefore + 8);
  return r;
}

}  // namespace

int parseCycleArgument(CycleRecord* cycle, const char* arg) {
  if (!arg) return 0;
  if (arg[0] == '-' || arg[0] == '/') {
    const char* rest = arg + 1;
    std::size_t len = std::strlen(rest);
    // The one-letter switch is tried first, so "-M" or "-S" with nothing after it falls to the
    // default case and counts as a plain argument.
    if (len == 1) {
      switch (rest[0]) {
        case '?':
          cycle->optionFlags |= kOptHelp;
          return 0;
        case 'A':
        case 'a':
          cycle->optionFlags |= kOptAlgorithm;
          return 0;
        case 'D':
        case 'd':
          cycle->optionFlags |= kOptDebug;
          return 0;
        case 'P':
        case 'p':
          cycle->optionFlags |= kOptParameters;
          return 0;
        case 'V':
        case 'v':
          cycle->optionFlags |= kOptVerbose;
          return 0;
        case 'Y':
        case 'y':
          cycle->optionFlags |= kOptLayers;
          return 0;
        default:
          return 1;
      }
    }
    // A lone "-" or "/" is a plain argument.
    if (len == 0) return 1;
    char c = rest[0];
    if (c == 'M' || c == 'm') {
      cycle->outputCount = parseOutputCount(rest + 1);
      return 0;
    }
    if (c == 'S' || c == 's') {
      std::free(cycle->cfgFileName);
      cycle->cfgFileName = stringDuplicate(rest + 1);
      cycle->optionFlags |= kOptCfgFile;
      return 0;
    }
    // Only an uppercase P with more text reaches this point; the rest is compared ignoring case,
    // so "-Pof" selects mode 0 while "-pcf" is a plain argument.
    if (c == 'P') {
      if (equalIgnoringCaseC(rest, "PCF")) {
        cycle->pcfMode = 1;
        return 0;
      }
      if (equalIgnoringCaseC(rest, "POF")) {
        cycle->pcfMode = 0;
        return 0;
      }
      return 1;
    }
    return 1;
  }
  if (arg[0] == '?') {
    // A bare "?" replaces every flag set so far with help alone, unlike "-?", which adds to them;
    // later arguments can still add flags.
    cycle->optionFlags = kOptHelp;
    return 0;
  }
  return 1;
}

int cycleOpen(CycleRecord* cycle, char** argv, std::uint16_t argc, int nested) {
  if (!cycle->opened) {
    // The kernel library is loaded for the record being run, not for parents opened on its behalf.
    if (!openState().openingParent) kernelLoad(cycle);
    if (CycleRecord* parent = cycle->parent) {
      // A parent of another family stops the open: the record stays unopened and 0 is returned.
      if (parent->family != cycle->family) {
        kernelClose(cycle);
        return 0;
      }
      // Restored on every way out, an exception included: a stale flag would keep later runs
      // from loading the kernel library.
      struct ParentOpening {
        // Saves the outer value, so in a chain of parents the flag is cleared only when the
        // outermost opening ends.
        bool outer = openState().openingParent;
        ParentOpening() { openState().openingParent = true; }
        ~ParentOpening() { openState().openingParent = outer; }
      };
      {
        ParentOpening opening;
        cycleOpen(parent, nullptr, 0, 1);
      }
      // Hooks are inherited only after the parent, and its own parents, have filled their slots.
      inheritHookSlots(cycle);
    }
    cycle->opened = 1;
  } else if (!openState().openingParent) {
    kernelLoad(cycle);
  }
  // A parent opening stops here, so the parent's arguments and flags keep their state.
  if (nested) return 1;

  freeArgList(cycle);
  cycle->outputCount = 0;
  cycle->optionFlags = 0;
  cycle->firstRecordPending = 1;
  cycle->pcfMode = 0;

  if (argc > 0 && argv) {
    cycle->argList = static_cast<char**>(allocZeroed(sizeof(char*) * argc));
    for (std::uint16_t i = 0; i < argc; ++i) {
      // Options change the record and only plain arguments are copied; when the array could not be
      // allocated, plain arguments are dropped while options still apply.
      if (parseCycleArgument(cycle, argv[i]) && cycle->argList) {
        if (char* copy = stringDuplicate(argv[i])) cycle->argList[cycle->argCount++] = copy;
      }
    }
  }
  if (cycle->argCount > 0) {
    runSlot(cycle, kArgumentHook, 111);
  } else {
    freeArgList(cycle);
  }
  // With no options the run gets verbose and help, so a run with no arguments only runs those two
  // option steps. "-sfile" alone sets only the file flag, which lies outside cycleRun's option
  // mask, so that run computes.
  if (cycle->optionFlags == 0) cycle->optionFlags = kOptVerbose | kOptHelp;

  int r = cycleConfigure(cycle);

  cycle->jobVariables =
      variableListSet(cycle->jobVariables, cycle->keywordMode ? "*TEMP_MEM" : "tempMem", "128", kVarFromOpen);

  if (!cycle->pcfMode) {
    if (const char* bypass = variableListFind(cycle->jobVariables, "POFbypass")) copyFileToStdout(bypass, 512);
  }

  // A zero from cycleConfigure releases the record's lists and the kernel library here; any other
  // result is returned to the caller.
  if (r == 0) {
    cycleClose(cycle);
    kernelClose(cycle);
    return 0;
  }
  return r;
}

int cycleOptionHook(CycleRecord* cycle, std::uint16_t flag) {
  for (const OptionStep& s : kOptionSteps)
    if (s.flag == flag) return runSlot(cycle, s.slot, s.codeBefore);
  return 0;
}

// Returns the setup hook's result, but the configuration is echoed whatever that result is;
// cycleRun ignores it.
int cycleStepSetup(CycleRecord* cycle) {
  notifyHost(cycle, 311);
  CycleHook hook = cycle->hooks[kSetupHook];
  int r = hook ? hook(cycle) : 0;
  echoConfiguration(cycle);
  notifyHost(cycle, 319);
  return r;
}

// Keyword mode 1 uses the keyword parameter reader; both readers report under codes 321 and 329.
int cycleStepReadParameters(CycleRecord* cycle) {
  return runSlot(cycle, cycle->keywordMode == 1 ? kReadKeywordParametersHook : kReadParametersHook, 321);
}

int cycleStepPrepare(CycleRecord* cycle) { return runSlot(cycle, kPrepareHook, 331); }
int cycleStepCompute(CycleRecord* cycle) { return runSlot(cycle, kComputeHook, 341); }
int cycleStepFinish(CycleRecord* cycle) { return runSlot(cycle, kFinishHook, 351); }
int cycleStepEnd(CycleRecord* cycle) { return runSlot(cycle, kEndHook, 391); }

int cycleRun(CycleRecord* cycle) {
  int error = 0;
  constexpr std::uint16_t kOptionMask =
      kOptVerbose | kOptHelp | kOptParameters | kOptAlgorithm | kOptLayers | kOptDebug;
  // Any option flag makes this an option run. The first option step that returns 0 stops the rest
  // and supplies its error code.
  if (cycle->optionFlags & kOptionMask) {
    for (const OptionStep& s : kOptionSteps) {
      if (!(cycle->optionFlags & s.flag)) continue;
      if (!runSlot(cycle, s.slot, s.codeBefore)) {
        error = s.errorCode;
        break;
      }
    }
  } else {
    cycleStepSetup(cycle);
    // A computing run that stops before its computation has failed: the host must not see an
    // earlier run's status.
    if (!cycleStepReadParameters(cycle)) {
      error = 21;
      cycle->status = 1;
    } else if (!cycleStepPrepare(cycle)) {
      error = 22;
      cycle->status = 1;
    } else if (!cycleStepCompute(cycle))
      error = 23;
    else if (!cycleStepFinish(cycle))
      error = 24;
    // The end step runs even after a failed step; its failure is reported only when no earlier
    // step failed.
    if (!cycleStepEnd(cycle) && error == 0) error = 31;
  }
  cycleClose(cycle);
  kernelClose(cycle);
  return error;
}

// Frees what cycleOpen and the configuration attached, between host codes 411 and 419; nulling the
// pointers lets a later close or open start from empty.
void cycleClose(CycleRecord* cycle) {
  notifyHost(cycle, 411);
  freeArgList(cycle);
  std::free(cycle->cfgFileName);
  cycle->cfgFileName = nullptr;
  variableListFree(cycle->jobVariables);
  cycle->jobVariables = nullptr;
  variableListFree(cycle->keywordList);
  cycle->keywordList = nullptr;
  notifyHost(cycle, 419);
}

void copyFileToStdout(const char* fileName, int pieceSize) {
  if (!fileName || pieceSize < 2) return;
  std::FILE* f = std::fopen(fileName, "r");
  if (!f) return;
  char buf[4096];
  // Reads one byte less than pieceSize at a time, at most 4096, so cycleOpen's 512 reads 511-byte
  // pieces.
  std::size_t piece = std::min<std::size_t>(sizeof buf, std::size_t(pieceSize - 1));
  std::size_t n;
  while ((n = std::fread(buf, 1, piece, f)) > 0) std::fwrite(buf, 1, n, stdout);
  std::fclose(f);
}

}  // namespace kx
