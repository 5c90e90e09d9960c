// Streams of the exchange-format reader and of definition files.
#pragma once

#include <cstdio>

namespace kx {

// Closes the stream only when it is a regular file whose position can be read; standard input
// (even redirected from a file), pipes and devices stay open (the caller may not own them). Returns 1 when closed, 0
// when left open, -1 when it was closed but the flush or the close reported an error.
int tqdClose(std::FILE* stream);

}  // namespace kx
