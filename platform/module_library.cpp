#include "platform/module_library.h"

#include <mutex>

namespace kx::platform {

namespace {

// Written once at the first attach, read-only afterwards.
struct ModuleDirectoryState {
  std::once_flag once;
  std::string directory;
};

// Built on first use: the attach step may run before this file's globals are constructed.
ModuleDirectoryState& moduleDirectoryState() {
  static ModuleDirectoryState state;
  return state;
}

// The attach step keeps at most this much of the module's file name.
constexpr std::size_t kModuleFileMax = 510;

}  // namespace

void storeModuleDirectory(const char* moduleFile) {
  ModuleDirectoryState& s = moduleDirectoryState();
  std::call_once(s.once, [&s, moduleFile] {
    std::string f = moduleFile ? moduleFile : "";
    if (f.size() > kModuleFileMax) f.resize(kModuleFileMax);
    const std::size_t cut = f.find_last_of("/\\");
    s.directory = cut == std::string::npos ? std::string() : f.substr(0, cut + 1);
  });
}

const std::string& moduleDirectory() { return moduleDirectoryState().directory; }

std::string companionDirectory(const char* dir) {
  if (dir && dir[0] && dir[0] != ' ') return dir;
  return moduleDirectory();
}

std::string joinDirectory(const std::string& dir, const char* name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
  out += name ? name : "";
  return out;
}

}  // namespace kx::platform
