#include "cycle/configuration.h"

#include <strings.h>

#include <cstring>

namespace kx {

static bool endsWithCfg(const char* name) {
  std::size_t n = name ? std::strlen(name) : 0;
  return n > 4 && strcasecmp(name + n - 4, ".CFG") == 0;
}

int cycleConfigure(CycleRecord* cycle) {
  cycle->keywordMode = endsWithCfg(cycle->cfgFileName) ? 1 : 0;
  notifyHost(cycle, 121);
  CycleHook hook = cycle->hooks[cycle->keywordMode ? kReadKeywordFileHook : kReadDefinitionHook];
  int r = hook ? hook(cycle) : 0;
  notifyHost(cycle, 129);
  return r;
}

int rootReadDefinition(CycleRecord*) { return 1; }
int rootReadCfg(CycleRecord*) { return 1; }

}  // namespace kx
