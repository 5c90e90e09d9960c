// The geometry library's last error: code, reporting source file and line. When the
// debug switch file says so, every failure is also appended to a trace file in the
// working directory. Any thread may report: the record is written and read whole.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kx {

inline constexpr int kErrTraceFileChars = 256;  // 255 characters and the terminator
inline constexpr const char* kErrTraceFileName = "/vynerrno.txt";

struct ErrorTrace {
  char file[kErrTraceFileChars];  // "EMPTY" after a clear
  std::int32_t code;              // negative codes are failures
  std::int32_t line;
  std::int32_t debug;  // 1 once the switch file has been found
};

// A copy of the last record, taken whole.
ErrorTrace errTraceRecord();

// code 0, line 0, file "EMPTY". 0.
int errTraceClear();
// Records the failure (file cut to 255 characters; null counts as ""); a negative code is
// appended to the trace file when debugging is on, one whole line per failure. 0.
int errTraceSet(int code, const char* file, int line);
// Writes the record as one trace line to an open stream and flushes it. 0, or kTraceNoStream.
inline constexpr int kTraceNoStream = -1;
int errTraceWrite(std::FILE* stream);
// The debug switch (0 or 1); the switch file is read on the first call only.
int errTraceDebugEnabled();
// Forgets the switch so that the next query reads the switch file again (tests).
void errTraceRearmSwitch();

// 1 when a file of that name opens for reading, else 0 (also for null or "").
int fileExists(const char* name);

}  // namespace kx
