// Streams over test bytes and a plain rendering of exchange-format statements.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/tqd_tokenizer.h"
#include "tests/cycle/scratch_files.h"

namespace kx::testing {

// A file in a scratch folder, opened for reading.
struct TqdTestFile {
  ScratchDir dir;
  std::string path;
  std::FILE* stream = nullptr;
  explicit TqdTestFile(const std::string& bytes, const char* name = "in.tqd")
      : path(dir.write(name, bytes)), stream(std::fopen(path.c_str(), "rb")) {}
  ~TqdTestFile() {
    if (stream) std::fclose(stream);
  }
  TqdTestFile(const TqdTestFile&) = delete;
  TqdTestFile& operator=(const TqdTestFile&) = delete;
  // What is left in the stream.
  std::string rest() const {
    std::string out;
    for (int c; (c = std::fgetc(stream)) != EOF;) out.push_back(static_cast<char>(c));
    return out;
  }
};

// A read stream over bytes in memory, for the many small inputs of the hostile-input tests.
struct MemoryStream {
  std::string bytes;
  std::FILE* stream;
  explicit MemoryStream(std::string b) : bytes(std::move(b)), stream(fmemopen(bytes.data(), bytes.size(), "rb")) {}
  ~MemoryStream() {
    if (stream) std::fclose(stream);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
};

// "kind|name|label|arg[value]|..."; a method text shows as "[text]" without a name.
inline std::string render(const TqdStatement& s) {
  std::string out(1, s.kind ? static_cast<char>(s.kind) : '0');
  out += "|" + s.name + "|" + s.label;
  for (const TqdArg& a : s.arguments) out += "|" + a.name + "[" + a.value + "]";
  return out;
}

struct TokenRun {
  std::vector<std::string> statements;
  int last = 0;  // the result that ended the reading
};

// Reads statements while tqdTokenize returns 1.
inline TokenRun tokenizeAll(std::FILE* stream) {
  TokenRun run;
  TqdStatement s;
  for (int guard = 0; guard < 100000; ++guard) {
    run.last = tqdTokenize(stream, &s);
    if (run.last != 1) break;
    run.statements.push_back(render(s));
  }
  return run;
}

}  // namespace kx::testing
