/*
 * Runs once at the start of a cycle's output: reads the job variables "NCOutp", "drillPointsOutp"
 * and "originalOutp" together with the cycle's output count, and registers the event channels of
 * kChannels that these switches allow. It also applies "precision", rewrites the geometry-source
 * variables in pcf mode and resolves the message file. Then it sends the opening records in a
 * fixed order: cycle, message file, layer list, comments, initial tool axis and, for a positive
 * "ppJobID", a numbered layer begin. Always returns 1.
 */
#include "output/nc_output_setup.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cycle/kernel_library.h"
#include "output/emitters.h"
#include "output/number_format.h"
#include "output/pof_output.h"
#include "output/record_codes.h"

namespace kx {

namespace {

// An output switch is on only for the exact text "true".
bool switchOn(VariableList vars, const char* name) {
  // A missing variable is off, and the comparison is case-sensitive.
  const char* v = variableListFind(vars, name);
  return v && std::strcmp(v, "true") == 0;
}

enum class When {
  always,
  ncOutput,
  outputCount1,
  outputCount2,
  outputCount3,
  drillPoints,
  original,
};

struct ChannelRow {
  unsigned eventId;
  ChannelFunction (*pofFunction)(unsigned eventId);  // null: take `fixed`
  ChannelFunction fixed;                             // used when pofFunction is null
  When when;
  // Listed layers follow the conditional 3, 30, 32 and 33 in table order. With only NCOutp on, the
  // list is "3,32,12,20,35,36,41,42".
  bool inLayerList;  // appended here; 3, 30, 32 and 33 are listed ahead of the table
};

// Adapters that fit the pofFunction signature and ignore the event id.
ChannelFunction eventZero(unsigned) { return pofChannelHandler; }
ChannelFunction drillPoint(unsigned) { return pofDrillPointChannel; }

constexpr ChannelRow kChannels[] = {
    {0, eventZero, nullptr, When::always, false},
    {1, pofLayerChannelFor, nullptr, When::always, false},
    {2, pofLayerChannelFor, nullptr, When::always, false},
    {3, pofMarkerChannelFor, nullptr, When::ncOutput, false},
    {4, pofMarkerChannelFor, nullptr, When::outputCount1, false},
    {5, pofMarkerChannelFor, nullptr, When::outputCount2, false},
    {6, pofMarkerChannelFor, nullptr, When::outputCount3, false},
    {10, pofLayerChannelFor, nullptr, When::always, false},
    {11, pofLayerChannelFor, nullptr, When::always, false},
    {12, pofLayerChannelFor, nullptr, When::always, true},
    {20, pofLayerChannelFor, nullptr, When::always, true},
    {30, drillPoint, nullptr, When::drillPoints, false},
    {31, pofLayerChannelFor, nullptr, When::always, false},
    {32, pofLayerChannelFor, nullptr, When::ncOutput, false},
    {33, nullptr, noOpSucceedChannel, When::original, false},
    {35, pofLayerChannelFor, nullptr, When::always, true},
    {36, pofLayerChannelFor, nullptr, When::always, true},
    {41, nullptr, noOpSucceedChannel, When::always, true},
    {42, nullptr, noOpSucceedChannel, When::always, true},
};

struct Switches {
  bool ncOutput;
  bool drillPoints;
  bool original;
  unsigned outputCount;
};

bool registered(When w, const Switches& s) {
  switch (w) {
    case When::always:
      return true;
    case When::ncOutput:
      return s.ncOutput;
    case When::outputCount1:
      // Thresholds accumulate: an output count of 2 registers events 4 and 5 but not 6.
      return s.outputCount >= 1;
    case When::outputCount2:
      return s.outputCount >= 2;
    case When::outputCount3:
      return s.outputCount >= 3;
    case When::drillPoints:
      return s.drillPoints;
    case When::original:
      return s.original;
  }
  return false;
}

int sendJobRecord(CycleRecord* cycle, std::uint32_t code, const char* name, const char* value) {
  OutputRecord r;
  r.setCode(code);
  r.setNameValue(name, value);
  return dispatchRecord(cycle, 0, &r);
}

std::string messageFileOf(CycleRecord* cycle) {
  // The value of "SystemLanguage" is itself looked up as a variable name. After that comes
  // "MessageFile", then the cycle parameters.
  VariableList vars = cycle->jobVariables;
  if (const char* language = variableListFind(vars, "SystemLanguage"))
    if (const char* file = variableListFind(vars, language)) return file;
  if (const char* file = variableListFind(vars, "MessageFile")) return file;
  return cycle->params.messageFile;
}

}  // namespace

int ncOutputSetupHook(CycleRecord* cycle) {
  std::vector<unsigned> layers;
  Switches s{};
  s.ncOutput = switchOn(cycle->jobVariables, "NCOutp");
  s.drillPoints = switchOn(cycle->jobVariables, "drillPointsOutp");
  s.original = switchOn(cycle->jobVariables, "originalOutp");
  s.outputCount = cycle->outputCount;
  if (s.ncOutput) layers.push_back(3);
  if (s.drillPoints) layers.push_back(30);
  if (s.ncOutput) layers.push_back(32);
  if (s.original) layers.push_back(33);

  if (const char* precision = variableListFind(cycle->jobVariables, "precision")) {
    // No validation: non-numeric text gives 0, which the formatter raises to 1 decimal, and "-1"
    // wraps to 65535, which it lowers to 8.
    auto n = static_cast<std::uint16_t>(std::strtol(precision, nullptr, 10));
    setOutputDecimals(n);
    kernelSetDtoSPrecision(cycle, n);
  }

  if (const char* geo = variableListFind(cycle->jobVariables, "geoSource")) {
    std::string geoSource = geo;
    // sourceGeometry receives the original source before pcf mode below makes geoSource name the
    // output geometry.
    cycle->jobVariables = variableListSet(cycle->jobVariables, "sourceGeometry", geoSource.c_str(), kVarDerived);
    if (cycle->pcfMode) {
      cycle->params.geoSource = geoSource;
      cycle->jobVariables = variableListSet(cycle->jobVariables, "sourceGeometry", geoSource.c_str(), kVarDerived);
    }
  }
  if (cycle->pcfMode) {
    // The parameter step then reads the output geometry's name.
    if (const char* out = variableListFind(cycle->jobVariables, "geoOut")) {
      std::string geoOut = out;
      cycle->jobVariables = variableListSet(cycle->jobVariables, "geoSource", geoOut.c_str(), kVarDerived);
    }
  }

  std::string messageFile = messageFileOf(cycle);

  for (const ChannelRow& row : kChannels) {
    if (!registered(row.when, s)) continue;
    ChannelFunction fn = row.pofFunction ? row.pofFunction(row.eventId) : row.fixed;
    // Each allowed row gets noOpSucceedChannel as its second function.
    registerEventChannel(cycle, row.eventId, fn, noOpSucceedChannel, 1);
    if (row.inLayerList) layers.push_back(row.eventId);
  }

  if (cycle->keywordMode) cycle->toolContourWanted = 1;

  // The run's first record: the host's relays are added just before it.
  sendJobRecord(cycle, record_code::kCycle, "cycle", cycle->title);
  if (!messageFile.empty()) sendJobRecord(cycle, record_code::kMessageFile, "msgFile", messageFile.c_str());

  std::string list;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    char id[16];
    // A 16-byte buffer holds a comma and the ten digits of any unsigned value.
    std::snprintf(id, sizeof id, i == 0 ? "%u" : ",%u", layers[i]);
    list += id;
  }
  sendJobRecord(cycle, record_code::kLayerList, "layers", list.c_str());

  sendComments(cycle);
  sendInitialToolAxis(cycle, 0, 0, 1);

  if (const char* job = variableListFind(cycle->jobVariables, "ppJobID")) {
    // Bounds 1 to UINT_MAX match those ncJobEnd uses for the closing numbered layer end.
    long id = std::strtol(job, nullptr, 10);
    if (id > 0 && static_cast<unsigned long>(id) <= UINT_MAX)
      sendLayerNumberBegin(cycle, static_cast<unsigned>(id), nullptr, nullptr);
  }
  return 1;
}

}  // namespace kx
