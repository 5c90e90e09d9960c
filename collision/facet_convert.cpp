#include "collision/facet_convert.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "collision/facetconv_abi.h"
#include "geom/error_trace.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "platform/module_library.h"
#include "platform/platform.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// Always passed as the module's last argument.
constexpr int kReserved = 0;

void reportMissing(const std::string& path) {
  messageNumberText(message_level::kError, message_id::kFileRead, "Error reading the file %s", path.c_str());
}

// The module path buffer of the conversion.
constexpr std::size_t kModulePathSize = 1024;

bool endsInSeparator(const char* dir) {
  const std::size_t n = std::strlen(dir);
  return n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\');
}

// dir + "/" (unless empty or ending in a separator) + name into out: false when it does not fit.
bool joinPath(const char* dir, const char* name, char* out, std::size_t size) {
  const char* sep = (!dir[0] || endsInSeparator(dir)) ? "" : "/";
  const int n = std::snprintf(out, size, "%s%s%s", dir, sep, name);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    if (size) out[0] = '\0';
    return false;
  }
  return true;
}

void reportModuleMissing(const char* path) {
  messageNumberText(message_level::kError, message_id::kConverterNotLoaded,
                    "* Fehler: Konvertierungsmodul %s nicht geladen", path);
}

// The conversion modules a job holds (see FacetConverterHold): armed and ended by the run's set-up
// thread, taken under the lock, since conversions may run side by side.
struct HeldModule {
  std::string path;
  platform::LibraryHandle lib;
  int users = 0;         // conversions inside it now
  bool dropped = false;  // released while in use: unloaded by its last user
};
struct HeldModules {
  std::mutex lock;
  bool armed = false;
  std::vector<HeldModule> handles;  // by path, each loaded once
};

HeldModules& heldModules() {
  static HeldModules h;
  return h;
}

// A handle on the module at path: while a hold lives, the one it keeps (loaded at the first call), else
// one of the caller's own, which moduleRelease gives back.
platform::LibraryHandle moduleAcquire(const char* path) {
  HeldModules& h = heldModules();
  const std::lock_guard<std::mutex> hold(h.lock);
  if (!h.armed) return platform::libraryLoad(path);
  for (HeldModule& held : h.handles)
    if (!held.dropped && held.path == path) {
      ++held.users;
      return held.lib;
    }
  platform::LibraryHandle lib = platform::libraryLoad(path);
  if (lib) h.handles.push_back(HeldModule{path, lib, 1, false});
  return lib;
}

void moduleRelease(platform::LibraryHandle lib) {
  HeldModules& h = heldModules();
  {
    const std::lock_guard<std::mutex> hold(h.lock);
    for (auto held = h.handles.begin(); held != h.handles.end(); ++held) {
      if (held->lib != lib) continue;
      if (--held->users > 0 || !held->dropped) return;
      h.handles.erase(held);
      break;
    }
  }
  platform::libraryFree(lib);
}

}  // namespace

FacetConverterHold::FacetConverterHold() {
  HeldModules& h = heldModules();
  const std::lock_guard<std::mutex> hold(h.lock);
  h.armed = true;
}

FacetConverterHold::~FacetConverterHold() {
  facetConvertersRelease();
  HeldModules& h = heldModules();
  const std::lock_guard<std::mutex> hold(h.lock);
  h.armed = false;
}

void facetConvertersRelease() {
  HeldModules& h = heldModules();
  const std::lock_guard<std::mutex> hold(h.lock);
  // One a conversion is inside stays until that conversion lets it go.
  std::vector<HeldModule> inUse;
  for (HeldModule& held : h.handles) {
    if (held.users > 0) {
      held.dropped = true;
      inUse.push_back(std::move(held));
    } else {
      platform::libraryFree(held.lib);
    }
  }
  h.handles = std::move(inUse);
}

ConversionAhead::ConversionAhead(const char* input, const char* output, const char* moduleDir, double tolerance)
    : input_(input ? input : ""),
      output_(output ? output : ""),
      moduleDir_(moduleDir ? moduleDir : ""),
      tolerance_(tolerance) {
  holding_.emplace(since_);
}

ConversionAhead::~ConversionAhead() { land(); }

bool ConversionAhead::run() {
  std::call_once(once_, [this] {
    const MessageCaptureScope into(said_);
    made_ = convertTqdToFacetFile(input_.c_str(), output_.c_str(), moduleDir_.c_str(), tolerance_) == 0;
  });
  return made_;
}

bool ConversionAhead::land() {
  if (landed_) return made_;
  run();
  landed_ = true;
  holding_.reset();
  said_.replay();
  since_.replay();
  return made_;
}

namespace {

struct AheadSlot {
  bool armed = false;
  std::optional<ConversionAhead> conversion;
};

AheadSlot& aheadSlot() {
  static AheadSlot s;
  return s;
}

}  // namespace

ConversionAheadSlot::ConversionAheadSlot() { aheadSlot().armed = true; }

ConversionAheadSlot::~ConversionAheadSlot() {
  AheadSlot& s = aheadSlot();
  s.conversion.reset();
  s.armed = false;
}

bool ConversionAheadSlot::made() {
  AheadSlot& s = aheadSlot();
  return !s.conversion || s.conversion->land();
}

bool conversionAheadArmed() { return aheadSlot().armed; }

void conversionAheadAsk(const char* input, const char* output, const char* moduleDir, double tolerance) {
  AheadSlot& s = aheadSlot();
  // A second ask lands the first: its messages came before.
  s.conversion.reset();
  s.conversion.emplace(input, output, moduleDir, tolerance);
}

ConversionAhead* conversionAhead() {
  AheadSlot& s = aheadSlot();
  return s.conversion ? &*s.conversion : nullptr;
}

void facetConvertReportFailed(const char* input) {
  messageNumberText(message_level::kError, message_id::kConversionFailed,
                    "* Fehler: Konvertierung von %s fehlgeschlagen", input ? input : "");
}

int tempDirFilePath(const char* fileName, char* out, std::size_t size) {
  return joinPath(cycleParameters().tmpDir, fileName ? fileName : "", out, size) ? 1 : 0;
}

int convertTqdToFacetFile(const char* input, const char* output, const char* moduleDir, double tolerance) {
  const std::string dir = platform::companionDirectory(moduleDir);
  char path[kModulePathSize];
  if (dir.empty() || !joinPath(dir.c_str(), facetconv_abi::kModuleName, path, sizeof path)) {
    reportModuleMissing(facetconv_abi::kModuleName);
    return kFacetConvFailed;
  }
  // Our own handle or the hold's: references that others in the process hold stay.
  platform::LibraryHandle lib = moduleAcquire(path);
  if (!lib) {
    reportModuleMissing(path);
    return kFacetConvFailed;
  }
  auto entry = reinterpret_cast<KxFacetTqdFileFn>(platform::librarySymbol(lib, facetconv_abi::kEntryName));
  if (!entry) {
    moduleRelease(lib);
    reportModuleMissing(path);
    return kFacetConvNoEntry;
  }
  const int result = entry(input, tolerance, output, facetconv_abi::kFacetConvMode);
  moduleRelease(lib);
  if (result != 0) facetConvertReportFailed(input);
  return result;
}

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
    return kFacetConvFailed;
  }
  const std::string dir = platform::companionDirectory(moduleDir);
  const std::string module = platform::joinDirectory(dir, facetconv_abi::kModule3Name);
  if (dir.empty() || !fileExists(module.c_str())) {
    reportMissing(module);
    return kFacetConvFailed;
  }
  // Our own handle or the hold's: references others in the process hold on the module stay.
  platform::LibraryHandle lib = moduleAcquire(module.c_str());
  if (!lib) return kFacetConvFailed;
  auto entry = reinterpret_cast<KxFacetTqdFile3Fn>(platform::librarySymbol(lib, facetconv_abi::kEntry3Name));
  if (!entry) {
    moduleRelease(lib);
    return kFacetConvFailed;
  }
  const int result = entry(inputFile ? inputFile : "", tolerance, config.c_str(), facetLength,
                           outputFile ? outputFile : "", facetconv_abi::kFacetConvMode, kReserved);
  moduleRelease(lib);
  return result;
}

}  // namespace kx
