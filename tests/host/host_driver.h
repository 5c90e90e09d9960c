// Drives the built module the way a host does: dlopen, the four exports, a scratch folder per test
// and the sample job (`make run JOB=fillet_job.CFG`) written into it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cycle/host_abi.h"
#include "examples/generator/sector_job.h"

namespace kx::testing {

namespace fs = std::filesystem;

struct Module {
  void* lib = nullptr;
  KxGetCycleFn getCycle = nullptr;
  KxExecCycleFn exec = nullptr;
  KxSetSignalFn setSignal = nullptr;
  KxGetSignalFn getSignal = nullptr;

  explicit Module(const std::string& path) {
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    getCycle = reinterpret_cast<KxGetCycleFn>(dlsym(lib, host_abi::kGetCycleName));
    exec = reinterpret_cast<KxExecCycleFn>(dlsym(lib, host_abi::kExecCycleName));
    setSignal = reinterpret_cast<KxSetSignalFn>(dlsym(lib, host_abi::kSetSignalName));
    getSignal = reinterpret_cast<KxGetSignalFn>(dlsym(lib, host_abi::kGetSignalName));
  }
  bool ok() const { return lib && getCycle && exec && setSignal && getSignal; }
  int run(std::vector<std::string> args, KxHostCallbacks* cb, CycleRecord* cycle = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return exec(cycle, int(argv.size()), argv.data(), cb);
  }
};

inline const std::string kModulePath = std::string(KX_OUT_DIR) + "/" + host_abi::kModuleFileName;

// A scratch folder per test, removed at the end.
struct TempDir {
  fs::path path;
  fs::path previous = fs::current_path();
  TempDir() {
    char tmpl[] = "/tmp/kxmodXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    fs::current_path(previous);
    fs::remove_all(path);
  }
};

// The sample job (`make run JOB=fillet_job.CFG`) in a folder of its own: the generated geometry and the committed job
// files.
inline void writeSampleJob(const fs::path& dir) {
  ASSERT_EQ(sector_job::writeSectorJob(dir.string()), 0);
  for (const char* job : {"fillet_job.CFG", "fillet_job_minimal.CFG", "fillet_job_collide.CFG"})
    fs::copy_file(fs::path(KX_SOURCE_DIR) / "examples" / job, dir / job);
}

}  // namespace kx::testing
