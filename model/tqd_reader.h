// Opening exchange files and reading them statement by statement.
#pragma once

#include <cstdio>

#include "model/tqd_tokenizer.h"

namespace kx {

// Opens an exchange file for reading and checks its header. "| stdin" is standard input, a leading
// "~" stands for HOME (refused when HOME is unset or the expanded name is longer than kMaxFileName),
// any other name opens as it is, in binary mode. The header record is required and overwritten.
// Returns the stream positioned behind the header, or null when the file cannot be opened or the header is
// rejected (the stream is then closed; standard input stays open). Close the stream with tqdClose
// or tqdCloseOwned (model/tqd_file.h).
std::FILE* tqdOpen(const char* name, TqdFileHeader* header);

// Empties the record: kind 0, no texts, no arguments, no stream, offsets -1. Null is accepted.
void tqdStatementClear(TqdStatement* statement);

// Clears the record and reads the next statement: 1 when one was read, 0 at the end of the input
// (and for a null stream or record), -1 on a syntax error or lack of memory (see tqdLastError).
// Readers loop while it returns 1.
int tqdReadStatement(std::FILE* stream, TqdStatement* statement);

// Sends the message of the last syntax error of this thread for the named file (numbered message
// 9999, level 9, naming the file, the error code and the byte offset). The result of the message call.
int tqdReportSyntaxError(const char* fileName);

}  // namespace kx
