#include "geom/error_trace.h"

#include <cstring>
#include <string>

#include "platform/debug_switch.h"

namespace kx {

namespace {

GeomTraceState gTraceState;

// The switch file is read in pieces of this many characters; a longer line is tested piece by piece.
constexpr int kSwitchPieceChars = 49;

}  // namespace

const ErrorTrace& errTraceRecord() { return gTraceState.trace; }

int errTraceClear() {
  ErrorTrace& t = gTraceState.trace;
  t.code = 0;
  t.line = 0;
  std::strcpy(t.file, "EMPTY");
  return 0;
}

int errTraceSet(int code, const char* file, int line) {
  ErrorTrace& t = gTraceState.trace;
  t.line = line;
  t.code = code;
  const char* name = file ? file : "";
  const std::size_t n = strnlen(name, kErrTraceFileChars - 1);
  std::memcpy(t.file, name, n);
  t.file[n] = '\0';
  if (code >= 0 || errTraceDebugEnabled() != 1) return 0;
  const std::string path = std::string(gTraceState.traceDir) + kErrTraceFileName;
  if (std::FILE* f = std::fopen(path.c_str(), "a+")) {
    errTraceWrite(f);
    std::fclose(f);
  }
  return 0;
}

int errTraceWrite(std::FILE* stream) {
  if (!stream) return -1;
  const ErrorTrace& t = gTraceState.trace;
  std::fprintf(stream, "code = %d, line = %d, file = %s\n", t.code, t.line, t.file);
  std::fflush(stream);
  return 0;
}

int errTraceDebugEnabled() {
  if (gTraceState.switchUnread) {
    gTraceState.switchUnread = 0;
    const std::string path = platform::debugSwitchFilePath();
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
      char piece[kSwitchPieceChars + 1];
      while (std::fgets(piece, sizeof piece, f)) {
        if (std::strstr(piece, "DEBUG") && std::strchr(piece, '1')) gTraceState.trace.debug = 1;
      }
      std::fclose(f);
    }
  }
  return gTraceState.trace.debug;
}

void errTraceRearmSwitch() {
  gTraceState.switchUnread = 1;
  gTraceState.trace.debug = 0;
}

int fileExists(const char* name) { return platform::fileReadable(name) ? 1 : 0; }

}  // namespace kx
