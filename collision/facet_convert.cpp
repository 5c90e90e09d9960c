#include "collision/facet_convert.h"

#include "cycle/facetconv_abi.h"
#include "cycle/message_ids.h"
#include "cycle/messages.h"
#include "geom/error_trace.h"
#include "platform/module_library.h"
#include "platform/platform.h"

namespace kx {

namespace {

// Always passed as the module's last argument.
constexpr int kReserved = 0;

void reportMissing(const std::string& path) {
  messageNumberText(message_level::kError, message_id::kFileRead, "Error reading the file %s", path.c_str());
}

}  // namespace

std::string facetConvertConfigPath(const char* configDir, int inchMode) {
  std::string path = configDir ? configDir : "";
  if (!path.empty() && path[0] != ' ' && path.back() != '/' && path.back() != '\\') path += '/';
  path += inchMode != 0 ? "inch.cfg" : "metric.cfg";
  path += "/zrfctr.cfg";
  return path;
}

int facetConvertThroughModule(const char* inputFile, const char* outputFile, const char* configDir, int inchMode,
                              const char* moduleDir, double tolerance, double facetLength) {
  const std::string config = facetConvertConfigPath(configDir, inchMode);
  if (!fileExists(config.c_str())) {
    reportMissing(config);
    return -1;
  }
  const std::string dir = platform::companionDirectory(moduleDir);
  const std::string module = platform::joinDirectory(dir, facetconv_abi::kModule3Name);
  if (dir.empty() || !fileExists(module.c_str())) {
    reportMissing(module);
    return -1;
  }
  // Our own handle, released again: references others in the process hold on the module stay.
  platform::LibraryHandle lib = platform::libraryLoad(module.c_str());
  if (!lib) return -1;
  auto entry = reinterpret_cast<KxFacetTqdFile3Fn>(platform::librarySymbol(lib, facetconv_abi::kEntry3Name));
  if (!entry) {
    platform::libraryFree(lib);
    return -1;
  }
  const int result = entry(inputFile ? inputFile : "", tolerance, config.c_str(), facetLength,
                           outputFile ? outputFile : "", facetconv_abi::kFacetConvMode, kReserved);
  platform::libraryFree(lib);
  return result;
}

}  // namespace kx
