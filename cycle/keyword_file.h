// Keyword files: one key and its value per line, "#" comments.
#pragma once

#include <cstdint>
#include <cstdio>

#include "settings/variable_list.h"

namespace kx {

// Longer keys and values are cut to these lengths.
constexpr std::size_t kMaxKeywordKey = 259;
constexpr std::size_t kMaxKeywordValue = 519;

// One entry, in the caller's storage: two readers never share it.
struct KeywordFileEntry {
  char key[kMaxKeywordKey + 1];
  char value[kMaxKeywordValue + 1];
};

// Reads the next entry into `entry`. Returns 1, or 0 at the end of the file, at byte 26 and for a
// null file or entry.
int keywordFileReadEntry(std::FILE* file, KeywordFileEntry* entry);

// Appends the entries of a keyword file in file order with `flags`. The name is used as given;
// the list is unchanged when the file cannot be opened. `readOk` (may be null) receives 1 when
// the file was opened and read without error.
VariableList keywordFileRead(VariableList list, const char* fileName, std::uint16_t flags, int* readOk = nullptr);

}  // namespace kx
