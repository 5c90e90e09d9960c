// Keyword files: one key and its value per line, "#" comments.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cycle/variable_list.h"

namespace kx {

// Longer keys and values are cut to these lengths.
constexpr std::size_t kMaxKeywordKey = 259;
constexpr std::size_t kMaxKeywordValue = 519;

// Reads the next entry. Returns 1 and points key and value at process-wide buffers (valid until
// the next call), or 0 at the end of the file or at byte 26.
int keywordFileReadEntry(std::FILE* file, const char** key, const char** value);

// Appends the entries of a keyword file in file order with `flags`. The name is used as given;
// the list is unchanged when the file cannot be opened. `readOk` (may be null) receives 1 when
// the file was opened and read without error.
VariableList keywordFileRead(VariableList list, const char* fileName, std::uint16_t flags, int* readOk = nullptr);

}  // namespace kx
