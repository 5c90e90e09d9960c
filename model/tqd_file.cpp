#include "model/tqd_file.h"

#include "platform/platform.h"

namespace kx {

int tqdClose(std::FILE* stream) {
  // Standard input stays open even when the host redirected it from a regular file.
  if (!stream || stream == stdin || !platform::isRegularFile(stream) || std::ftell(stream) < 0) return 0;
  // A failed flush must not keep the stream open: that would leak it.
  bool flushed = std::fflush(stream) == 0;
  bool closed = std::fclose(stream) == 0;
  return flushed && closed ? 1 : -1;
}

}  // namespace kx
