// The sample fillet job through the module as a host runs it: the minimal road (one level, its two lead
// paths, no holder check) at 1, 2, 4 and 8 threads. The geometry is generated once; every run's records
// are compared with those of a one-thread run, and the speed-up over one thread is a counter.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <omp.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cycle/host_abi.h"
#include "examples/generator/sector_job.h"
#include "output/output_record.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

using Records = std::vector<OutputRecord>;

int keep(CycleRecord*, int, OutputRecord* record, void* user) {
  static_cast<Records*>(user)->push_back(*record);
  return 1;
}

// The module, loaded once, and the job folder with the generated geometry, made once.
struct SampleJob {
  void* lib = nullptr;
  KxExecCycleFn exec = nullptr;
  KxGetSignalFn getSignal = nullptr;
  fs::path dir;
  std::string error;
  Records reference;              // the records of a one-thread run
  double oneThreadSeconds = 0.0;  // the time of one run at one thread

  SampleJob() {
    char tmpl[] = "/tmp/kxbenchXXXXXX";
    if (!mkdtemp(tmpl)) {
      error = "no scratch folder";
      return;
    }
    dir = tmpl;
    if (sector_job::writeSectorJob(dir.string()) != 0) {
      error = "geometry not written";
      return;
    }
    fs::copy_file(fs::path(KX_SOURCE_DIR) / "examples" / "fillet_job_minimal.CFG", dir / "fillet_job_minimal.CFG");
    const std::string module = std::string(KX_OUT_DIR) + "/" + host_abi::kModuleFileName;
    lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib) {
      exec = reinterpret_cast<KxExecCycleFn>(dlsym(lib, host_abi::kExecCycleName));
      getSignal = reinterpret_cast<KxGetSignalFn>(dlsym(lib, host_abi::kGetSignalName));
    }
    if (!exec || !getSignal) {
      error = "module not loaded";
      return;
    }
    // The first run of a process sends its first point once more; the reference is a later run.
    Records first;
    run(1, first);
    const auto start = std::chrono::steady_clock::now();
    if (run(1, reference) != 0) error = "the job did not end with status 0";
    oneThreadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ~SampleJob() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  // The job's status after one run at the given thread count.
  int run(int threads, Records& records) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    records.clear();
    KxHostCallbacks cb{keep, &records, nullptr, nullptr, nullptr, nullptr};
    std::string arg = "-sfillet_job_minimal.CFG";
    char* argv[] = {arg.data()};
    omp_set_num_threads(threads);
    exec(nullptr, 1, argv, &cb);
    fs::current_path(previous);
    return getSignal(nullptr);
  }
};

SampleJob& sampleJob() {
  static SampleJob job;
  return job;
}

bool sameRecords(const Records& a, const Records& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(a[i].bytes, b[i].bytes, OutputRecord::kSize) != 0) return false;
  return true;
}

// Arg: threads.
void BM_SampleFilletJob(benchmark::State& state) {
  SampleJob& job = sampleJob();
  if (!job.error.empty()) {
    state.SkipWithError(job.error.c_str());
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  Records records;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = job.run(threads, records);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0 || !sameRecords(records, job.reference)) {
      state.SkipWithError("records differ from the one-thread run");
      break;
    }
  }
  state.counters["records"] = static_cast<double>(records.size());
  if (seconds <= 0.0) return;
  const double mean = seconds / static_cast<double>(state.iterations());
  // The one-thread case runs first: its mean is the baseline of the others.
  if (threads == 1) job.oneThreadSeconds = mean;
  state.counters["speedup"] = job.oneThreadSeconds / mean;
}
BENCHMARK(BM_SampleFilletJob)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kx
