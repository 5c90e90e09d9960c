/*
 * Runs the configuration step: cycleConfigure picks keyword mode when the -s name ends with ".CFG"
 * and then calls that mode's reader hook, with host notifications 121 before it and 129 after it.
 * The definition reader loads the module's ".def" file and the ".pcf" file into the job variables
 * and builds the NC frame and the tool frame from frameCs_ and toolCs_ variables. The keyword
 * reader loads the ".CFG" file into the keyword list, derives a few job variables from it and
 * builds both frames from *NCKO_ and *WZKO_ entries. A failed read sets cfgReadFailed, which
 * checkCfgRead turns into an error record later.
 */
#include "cycle/configuration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cycle/config_text.h"
#include "cycle/definition_file.h"
#include "cycle/frame_matrix.h"
#include "cycle/keyword_file.h"
#include "output/emitters.h"
#include "platform/c_locale.h"

namespace kx {

namespace {

// The longest "cfgFile" name used; a longer one is not cut to a different name but skipped.
constexpr std::size_t kMaxCfgFileVariable = 510;

// Compares the tail case-insensitively in the C locale; a null or shorter name gives false.
bool endsWithIgnoringCase(const char* name, const char* suffix) {
  std::size_t n = name ? std::strlen(name) : 0;
  std::size_t s = std::strlen(suffix);
  return n >= s && equalIgnoringCaseC(name + n - s, suffix);
}

// The -s file is the run's data: without it nothing may be computed from defaults.
void markCfgReadFailed(CycleRecord* cycle) {
  // The flag is cleared at the start of each cycleConfigure, so it only reports the current run.
  cycle->cfgReadFailed = 1;
  // A run that stops before the compute step would otherwise report the previous run's status.
  cycle->status = 1;
}

constexpr const char* kAxisSuffix = "xyzo";

// Builds the NC frame from frameCs_x, _y, _z, _o over the identity, then starts the tool frame as
// a copy of it before its own columns are applied.
void framesFromVariables(CycleRecord* cycle) {
  frameSetIdentity(cycle->ncFrame);
  char name[16];
  for (int col = 0; col < 4; ++col) {
    std::snprintf(name, sizeof name, "frameCs_%c", kAxisSuffix[col]);
    frameColumnFromText(cycle->ncFrame, col, variableListFind(cycle->jobVariables, name));
  }
  frameCopy(cycle->toolFrame, cycle->ncFrame);
  char counterpart[16];
  for (int col = 0; col < 4; ++col) {
    std::snprintf(name, sizeof name, "toolCs_%c", kAxisSuffix[col]);
    std::snprintf(counterpart, sizeof counterpart, "frameCs_%c", kAxisSuffix[col]);
    // A missing toolCs_ column takes the text of the matching frameCs_ variable and is stored as a
    // derived variable, so the tool frame falls back to the NC frame column by column.
    if (!variableListHas(cycle->jobVariables, name))
      cycle->jobVariables =
          variableListSet(cycle->jobVariables, name, variableListFind(cycle->jobVariables, counterpart), kVarDerived);
    frameColumnFromText(cycle->toolFrame, col, variableListFind(cycle->jobVariables, name));
  }
}

// Every entry with the key counts, in file order: the last usable one wins.
void frameFromKeywords(double frame[16], VariableList keywords, const char* prefix) {
  char key[16];
  for (int col = 0; col < 4; ++col) {
    // The axis letter is upper-cased, so the prefix "*NCKO_" with 'o' gives the key "*NCKO_O".
    std::snprintf(key, sizeof key, "%s%c", prefix, kAxisSuffix[col] - 'a' + 'A');
    for (JobVariable* e = keywords; e; e = e->next)
      if (e->name && std::strcmp(e->name, key) == 0) frameColumnFromText(frame, col, e->value);
  }
}

void derivedFromKeywords(CycleRecord* cycle) {
  for (JobVariable* e = cycle->keywordList; e; e = e->next) {
    // Only names beginning with '*' can be one of the three mapped keywords; later entries
    // overwrite the variable that earlier ones set.
    if (!e->name || e->name[0] != '*') continue;
    if (std::strcmp(e->name, "*APT") == 0) {
      cycle->jobVariables = variableListSet(cycle->jobVariables, "pofFilename", e->value, kVarDerived);
    } else if (std::strcmp(e->name, "*FRAME_ID") == 0) {
      cycle->jobVariables = variableListSet(cycle->jobVariables, "zeroPointID", e->value, kVarDerived);
    } else if (std::strcmp(e->name, "*FRAME_COMMENT") == 0) {
      // Large enough for any keyword value fully escaped.
      char escaped[4 * kMaxKeywordValue + 1];
      escapeText(escaped, sizeof escaped, e->value);
      cycle->jobVariables = variableListSet(cycle->jobVariables, "frameComment", escaped, kVarDerived);
    }
  }
}

}  // namespace

int cycleConfigure(CycleRecord* cycle) {
  const char* name = cycle->cfgFileName;
  // The name must be longer than four characters, so "a.cfg" selects keyword mode and a bare
  // ".CFG" does not.
  cycle->keywordMode = name && std::strlen(name) > 4 && endsWithIgnoringCase(name, ".CFG") ? 1 : 0;
  cycle->cfgReadFailed = 0;
  notifyHost(cycle, 121);
  int r;
  if (cycle->keywordMode) {
    CycleHook hook = cycle->hooks[kReadKeywordFileHook];
    r = hook ? hook(cycle) : 0;
  } else {
    CycleHook hook = cycle->hooks[kReadDefinitionHook];
    r = hook ? hook(cycle) : 0;
    // In definition mode a "cfgFile" variable also reads a keyword file; no read status is asked
    // for, so a missing file here does not mark the read as failed.
    const char* cfgFile = variableListFind(cycle->jobVariables, "cfgFile");
    if (cfgFile && std::strlen(cfgFile) <= kMaxCfgFileVariable)
      cycle->keywordList = keywordFileRead(cycle->keywordList, cfgFile, kVarFromCallFile);
  }
  notifyHost(cycle, 129);
  return r;
}

int rootReadDefinition(CycleRecord* cycle) {
  try {
    if (cycle->moduleName && *cycle->moduleName) {
      std::string def = std::string(cycle->moduleName) + ".def";
      cycle->jobVariables = variableListLoad(cycle->jobVariables, def.c_str(), kVarFromModuleDef);
    }
    if (const char* name = cycle->cfgFileName) {
      std::string file = name;
      // The name "| stdin" is kept as it is; otherwise ".pcf" is appended unless the name already
      // ends with it in any case, so "job" becomes "job.pcf" and "JOB.PCF" stays.
      if (std::strcmp(name, "| stdin") != 0 && !endsWithIgnoringCase(name, ".pcf")) file += ".pcf";
      int readOk = 0;
      cycle->jobVariables = variableListLoad(cycle->jobVariables, file.c_str(), kVarFromCallFile, &readOk);
      if (!readOk) markCfgReadFailed(cycle);
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory counts as a failed read only when a -s file was named; the frames
    // below are still built and the hook still returns 1.
    if (cycle->cfgFileName) markCfgReadFailed(cycle);
  }
  framesFromVariables(cycle);
  return 1;
}

int rootReadCfg(CycleRecord* cycle) {
  if (const char* name = cycle->cfgFileName) {
    try {
      std::string file = name;
      // "part" becomes "part.CFG", while "part.cfg" is used as it is.
      if (!endsWithIgnoringCase(name, ".CFG")) file += ".CFG";
      int readOk = 0;
      cycle->keywordList = keywordFileRead(cycle->keywordList, file.c_str(), kVarFromCallFile, &readOk);
      if (!readOk) markCfgReadFailed(cycle);
    } catch (const std::bad_alloc&) {
      markCfgReadFailed(cycle);
    }
  }
  // The derived variables and frames are built even after a failed read, from whatever the keyword
  // list holds.
  derivedFromKeywords(cycle);
  frameSetIdentity(cycle->ncFrame);
  frameFromKeywords(cycle->ncFrame, cycle->keywordList, "*NCKO_");
  frameCopy(cycle->toolFrame, cycle->ncFrame);
  frameFromKeywords(cycle->toolFrame, cycle->keywordList, "*WZKO_");
  return 1;
}

int checkCfgRead(CycleRecord* cycle) {
  if (!cycle || !cycle->cfgReadFailed) return 1;
  // snprintf cuts a long file name so that the message fits the record's value length.
  char text[OutputRecord::kValueLen];
  std::snprintf(text, sizeof text, "* Error: cannot read configuration file %s",
                cycle->cfgFileName ? cycle->cfgFileName : "");
  sendErrorRecord(cycle, text);
  return 0;
}

}  // namespace kx
