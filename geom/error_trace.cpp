#include "geom/error_trace.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/debug_switch.h"

namespace kx {

namespace {

// Geometry-library process state. Kernels report failures from any thread, OpenMP workers
// included; every access holds the lock, so a record and a trace line are never torn.
struct GeomTraceState {
  std::mutex lock;
  ErrorTrace trace{"", 0, 0, 0};
  std::int32_t switchUnread = 1;  // the switch file is read on the first query only
  const char* traceDir = "./";
};

GeomTraceState& traceState() {
  static GeomTraceState state;
  return state;
}

// The switch file is read in pieces of this many characters; a longer line is tested piece by piece.
constexpr int kSwitchPieceChars = 49;

void writeRecord(std::FILE* stream, const ErrorTrace& t) {
  std::fprintf(stream, "code = %d, line = %d, file = %s\n", t.code, t.line, t.file);
  std::fflush(stream);
}

// Caller holds the lock.
int debugEnabledLocked(GeomTraceState& s) {
  if (s.switchUnread) {
    s.switchUnread = 0;
    const std::string path = platform::debugSwitchFilePath();
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
      char piece[kSwitchPieceChars + 1];
      while (std::fgets(piece, sizeof piece, f)) {
        if (std::strstr(piece, "DEBUG") && std::strchr(piece, '1')) s.trace.debug = 1;
      }
      std::fclose(f);
    }
  }
  return s.trace.debug;
}

}  // namespace

ErrorTrace errTraceRecord() {
  GeomTraceState& s = traceState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.trace;
}

int errTraceClear() {
  GeomTraceState& s = traceState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.trace.code = 0;
  s.trace.line = 0;
  std::strcpy(s.trace.file, "EMPTY");
  return 0;
}

int errTraceSet(int code, const char* file, int line) {
  GeomTraceState& s = traceState();
  std::lock_guard<std::mutex> guard(s.lock);
  ErrorTrace& t = s.trace;
  t.line = line;
  t.code = code;
  const char* name = file ? file : "";
  const std::size_t n = strnlen(name, kErrTraceFileChars - 1);
  std::memcpy(t.file, name, n);
  t.file[n] = '\0';
  if (code >= 0 || debugEnabledLocked(s) != 1) return 0;
  const std::string path = std::string(s.traceDir) + kErrTraceFileName;
  if (std::FILE* f = std::fopen(path.c_str(), "a+")) {
    writeRecord(f, t);
    std::fclose(f);
  }
  return 0;
}

int errTraceWrite(std::FILE* stream) {
  if (!stream) return kTraceNoStream;
  writeRecord(stream, errTraceRecord());
  return 0;
}

int errTraceDebugEnabled() {
  GeomTraceState& s = traceState();
  std::lock_guard<std::mutex> guard(s.lock);
  return debugEnabledLocked(s);
}

void errTraceRearmSwitch() {
  GeomTraceState& s = traceState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.switchUnread = 1;
  s.trace.debug = 0;
}

int fileExists(const char* name) { return platform::fileReadable(name) ? 1 : 0; }

}  // namespace kx
