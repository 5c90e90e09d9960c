// Definition files: job variables written as  name := value  one per line.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/tqd_file.h"
#include "settings/variable_list.h"

namespace kx {

// Longest name or value a definition entry may have; a longer one ends the reading.
constexpr std::size_t kMaxDefinitionText = 32750;

// Opens a definition file: "| stdin" is standard input, other names beginning with "|" are
// refused, a leading "~" stands for HOME. Binary mode. Null when it cannot be opened.
std::FILE* definitionFileOpen(const char* fileName);
// Closes what definitionFileOpen returned; standard input stays open.
void definitionFileClose(std::FILE* file);

// Adds the entries of a definition file with `flags` (an entry replaces one of the same name).
// The list is unchanged when the file cannot be opened. `readOk` (may be null) receives 1 when the
// file was opened and read to its end or to a malformed line, 0 when it could not be opened or read.
VariableList variableListLoad(VariableList list, const char* fileName, std::uint16_t flags, int* readOk = nullptr);

}  // namespace kx
