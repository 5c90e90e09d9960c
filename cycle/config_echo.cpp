#include <string>

#include "cycle/configuration.h"

namespace kx {

namespace {

// Variables from the -s file or derived later are calls; those of the module's own file are definitions.
constexpr std::uint16_t kCallFlags = 21;

void sendEcho(CycleRecord* cycle, unsigned eventId, std::uint32_t code, const char* name, const std::string& value) {
  OutputRecord r;
  r.setCode(code);
  r.setNameValue(name, value.c_str());
  dispatchRecord(cycle, eventId, &r);
}

}  // namespace

void echoConfiguration(CycleRecord* cycle) {
  if (!cycle) return;
  sendEcho(cycle, 0, 112, "cfgSource", cycle->cfgFileName ? cycle->cfgFileName : "");
  for (JobVariable* v = cycle->jobVariables; v; v = v->next) {
    if (!v->name || !v->value) continue;
    std::string value = std::string("\"") + v->name + "\":=\"" + v->value + "\"";
    if (v->flags >= kCallFlags)
      sendEcho(cycle, 1, 201, "call", value);
    else
      sendEcho(cycle, 1, 202, "def", value);
  }
  for (JobVariable* e = cycle->keywordList; e; e = e->next) {
    if (!e->name || !e->value) continue;
    std::string value = *e->value ? std::string(e->name) + " " + e->value : std::string(e->name);
    sendEcho(cycle, 1, 204, "cfg", value);
  }
}

}  // namespace kx
