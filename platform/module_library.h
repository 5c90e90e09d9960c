// This module's own directory and the companion libraries looked up beside it.
#pragma once

#include <string>

namespace kx::platform {

// Keeps the directory of `moduleFile` (cut after its last '/' or '\'); only the first call counts.
// Written once by the attach step; read-only afterwards.
void storeModuleDirectory(const char* moduleFile);
// The stored directory with its trailing separator; empty before the attach step.
const std::string& moduleDirectory();

// The directory a companion library is loaded from: `dir` when it is given, not empty and does not
// begin with a blank, else this module's directory. Never a bare name for a search-path lookup,
// which could pick up a library of that name from anywhere. Empty when neither is known.
std::string companionDirectory(const char* dir);

// dir, a '/' unless dir is empty or already ends in '/' or '\', then name.
std::string joinDirectory(const std::string& dir, const char* name);

}  // namespace kx::platform
