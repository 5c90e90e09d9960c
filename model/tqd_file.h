// Streams of the exchange-format reader and of definition files.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kx {

// Longest file name after "~" expansion; longer names are refused rather than cut to another name.
constexpr std::size_t kMaxFileName = 511;

// The path a reader opens for `name`: a leading "~" stands for HOME, any other name stays as it is.
// False (and `path` unchanged) for a null name, when HOME is not set for a "~" name, when the expanded
// name is longer than kMaxFileName, or when memory runs out.
bool tqdExpandFileName(const char* name, std::string& path);

// Closes the stream only when it is a regular file whose position can be read; standard input
// (even redirected from a file), pipes and devices stay open (the caller may not own them). Returns 1 when closed, 0
// when left open, -1 when it was closed but the flush or the close reported an error.
int tqdClose(std::FILE* stream);

// Closes a stream the reader opened itself: standard input stays open, a pipe or FIFO that tqdClose
// leaves open is closed all the same (else it would leak).
void tqdCloseOwned(std::FILE* stream);

}  // namespace kx
