/*
 * Opens an exchange file or standard input, checks its header and returns the stream ready for
 * reading. Statements are then read one at a time through the tokenizer. Syntax errors are
 * reported from the tokenizer's last error of this thread.
 */
#include "model/tqd_reader.h"

#include <cstring>
#include <string>

#include "geom/messages.h"
#include "model/tqd_file.h"

namespace kx {

namespace {

constexpr int kReadErrorLevel = 9;
constexpr const char* kSyntaxErrorText = "* Error: Syntax error in %s";

}  // namespace

std::FILE* tqdOpen(const char* name, TqdFileHeader* header) {
  if (!name || !header) return nullptr;
  *header = TqdFileHeader{};
  std::FILE* stream = nullptr;
  // This literal name selects standard input, which tqdCloseOwned never closes.
  if (std::strcmp(name, "| stdin") == 0) {
    stream = stdin;
  } else {
    std::string path;
    if (!tqdExpandFileName(name, path)) return nullptr;
    stream = std::fopen(path.c_str(), "rb");
  }
  if (!stream) return nullptr;
  if (tqdCheckHeader(stream, header) != 1) {
    // Closes a file opened here, but leaves standard input open.
    tqdCloseOwned(stream);
    return nullptr;
  }
  return stream;
}

void tqdStatementClear(TqdStatement* statement) {
  if (statement) *statement = TqdStatement{};
}

int tqdReadStatement(std::FILE* stream, TqdStatement* statement) {
  if (!stream || !statement) return 0;
  return tqdTokenize(stream, statement);  // it clears the statement, keeping its buffers
}

int tqdReportSyntaxError(const char* fileName) {
  const TqdError& e = tqdLastError();
  char text[kMessageTextLimit + 1];
  std::snprintf(text, sizeof text, "error %d at byte %ld in %s", e.code, e.offset, fileName ? fileName : "");
  return messageNumberText(kReadErrorLevel, kFreeTextMessageId, kSyntaxErrorText, text);
}

}  // namespace kx
