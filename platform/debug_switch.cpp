#include "platform/debug_switch.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>

#include "platform/platform.h"

namespace kx::platform {

std::string nativePathOf(const char* windowsPath) {
  if (!windowsPath) return {};
  std::string s = windowsPath;
  // Drive letter dropped: the file sits at the root of the file system, "c:\vyndebug.info" -> "/vyndebug.info".
  if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') s.erase(0, 2);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

std::string debugSwitchFilePath() {
  const char* env = environmentValue(kDebugSwitchEnv);
  if (env && *env) return env;
  return nativePathOf(kDebugSwitchFile);
}

bool fileReadable(const char* name) {
  if (!name || !*name) return false;
  std::FILE* f = std::fopen(name, "r");
  if (!f) return false;
  // A directory opens for reading here but is no file.
  struct stat st {};
  const bool isDirectory = fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
  std::fclose(f);
  return !isDirectory;
}

}  // namespace kx::platform
