#include "model/tqd_file.h"

#include <new>
#include <utility>

#include "platform/platform.h"

namespace kx {

bool tqdExpandFileName(const char* name, std::string& path) {
  if (!name) return false;
  if (name[0] != '~') {
    try {
      path = name;
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  const char* home = platform::homeDirectory();
  // Without HOME, "~/x" would silently become "/x".
  if (!home) return false;
  try {
    std::string expanded = std::string(home) + (name + 1);
    if (expanded.size() > kMaxFileName) return false;
    path = std::move(expanded);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int tqdClose(std::FILE* stream) {
  // Standard input stays open even when the host redirected it from a regular file.
  if (!stream || stream == stdin || !platform::isRegularFile(stream) || std::ftell(stream) < 0) return 0;
  // A failed flush must not keep the stream open: that would leak it.
  bool flushed = std::fflush(stream) == 0;
  bool closed = std::fclose(stream) == 0;
  return flushed && closed ? 1 : -1;
}

void tqdCloseOwned(std::FILE* stream) {
  if (!stream || stream == stdin) return;
  if (tqdClose(stream) == 0) std::fclose(stream);
}

}  // namespace kx
