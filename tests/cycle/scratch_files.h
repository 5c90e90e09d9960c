// Scratch folder, working-directory and environment guards for the configuration tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/variable_list.h"

namespace kx::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Names and values of a list, in list order.
inline Entries entriesOf(VariableList list) {
  Entries out;
  for (JobVariable* v = list; v; v = v->next) out.emplace_back(v->name, v->value);
  return out;
}

namespace fs = std::filesystem;

// A folder of its own per test, removed at the end.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    char tmpl[] = "/tmp/kxcfgXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Writes the bytes as they are (no newline translation).
  std::string write(const std::string& name, const std::string& bytes) const {
    fs::path p = path / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    return p.string();
  }
};

// Runs the test from inside a folder, as the module reads its ".def" file from there.
struct WorkingDirectory {
  fs::path previous = fs::current_path();
  explicit WorkingDirectory(const fs::path& p) { fs::current_path(p); }
  ~WorkingDirectory() { fs::current_path(previous); }
};

struct EnvironmentValue {
  std::string name;
  std::optional<std::string> previous;
  EnvironmentValue(const char* n, const char* value) : name(n) {
    if (const char* v = getenv(n)) previous = v;
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~EnvironmentValue() {
    if (previous)
      setenv(name.c_str(), previous->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

}  // namespace kx::testing
