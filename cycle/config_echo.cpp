/*
 * Sends the run's configuration to the host as records: first the -s file name with event 0, then
 * each job variable and each keyword entry with event 1. Entries lacking a name or a value are
 * skipped, and the lists are only read.
 */
#include <string>

#include "cycle/configuration.h"
#include "output/record_codes.h"

namespace kx {

namespace {

// Builds one name and value record with the given code and dispatches it under the event id; the
// value text is passed as a C string.
void sendEcho(CycleRecord* cycle, unsigned eventId, std::uint32_t code, const char* name, const std::string& value) {
  OutputRecord r;
  r.setCode(code);
  r.setNameValue(name, value.c_str());
  dispatchRecord(cycle, eventId, &r);
}

}  // namespace

void echoConfiguration(CycleRecord* cycle) {
  if (!cycle) return;
  sendEcho(cycle, 0, record_code::kConfigSource, "cfgSource", cycle->cfgFileName ? cycle->cfgFileName : "");
  for (JobVariable* v = cycle->jobVariables; v; v = v->next) {
    if (!v->name || !v->value) continue;
    // The value reads "name":="value", for example "tool":="T1" for a variable tool whose value is
    // T1.
    std::string value = std::string("\"") + v->name + "\":=\"" + v->value + "\"";
    // Variables from the -s file or derived later are calls; those of the module's own file are definitions.
    if (v->flags >= kVarFromCallFile)
      sendEcho(cycle, 1, record_code::kConfigCall, "call", value);
    else
      sendEcho(cycle, 1, record_code::kConfigDefinition, "def", value);
  }
  for (JobVariable* e = cycle->keywordList; e; e = e->next) {
    if (!e->name || !e->value) continue;
    // An empty keyword value leaves the bare name, so "*APT" with value "" gives "*APT" and with
    // "x.pof" gives "*APT x.pof".
    std::string value = *e->value ? std::string(e->name) + " " + e->value : std::string(e->name);
    sendEcho(cycle, 1, record_code::kConfigFile, "cfg", value);
  }
}

}  // namespace kx
