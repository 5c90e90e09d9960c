// The sample fillet job through the module as a host runs it, at 1, 2, 4 and 8 threads: the sample job
// (`make run JOB=fillet_job.CFG`: three levels, boundary surfaces, spiral, lead paths, holder check, neighbour blades),
// the minimal road (one level, its two lead paths, no holder check) and a real sector (the sample job's keywords on
// the twisted, cambered blade over the cone hub, faceted finely). The geometry is generated once; every run's records
// are compared with those of a one-thread run, and the speed-up over one thread is a counter. The sample job and the
// real sector also time their stages by the arrival of their progress records, so that a shortfall names its stage.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <omp.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cycle/host_abi.h"
#include "examples/generator/sector_job.h"
#include "geom/message_ids.h"
#include "output/output_record.h"
#include "output/record_codes.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using Records = std::vector<OutputRecord>;

// The progress records that end the default job's stages, in the order they arrive.
enum Stage { kPlatform, kCollisionModel, kFirstContour, kSpiral, kFirstPath, kJobEnd, kStages };
// Counter names: each stage is named by the record that ends it, numbered so that they print in order.
constexpr std::array<const char*, kStages> kStageName = {"1_5801", "2_6005", "3_contour", "4_5803", "5_path", "6_end"};

// What one run hands the host: the records of function 0 and the seconds from the start of the run to
// the first arrival of each stage's record (-1 when it never came).
struct Run {
  Records records;
  Clock::time_point start;
  std::array<double, kStages> at{};

  void mark(Stage s) {
    if (at[s] < 0.0) at[s] = std::chrono::duration<double>(Clock::now() - start).count();
  }
};

// The stage, if any, a record ends.
int stageOf(int eventId, const OutputRecord& r) {
  namespace rc = record_code;
  const std::uint32_t code = r.code();
  if (eventId == 0 && code == rc::kError) {
    // "id,text": the leading number is the message id.
    const long id = std::strtol(r.value(), nullptr, 10);
    if (id == message_id::kRotationalSurfaceOk) return kPlatform;
    if (id == message_id::kCreatingCollisionModel) return kCollisionModel;
    if (id == message_id::kSpiralPaths) return kSpiral;
  } else if (eventId == 41 && code == rc::kAuxContourEnd) {
    return kFirstContour;
  } else if (eventId == 12 && code == rc::kLayerBegin && std::strcmp(r.text(OutputRecord::kLayerName), "3dPath") == 0) {
    return kFirstPath;
  } else if (eventId == 12 && code == rc::kJobEnd) {
    return kJobEnd;
  }
  return -1;
}

int keep(CycleRecord*, int eventId, OutputRecord* record, void* user) {
  Run& run = *static_cast<Run*>(user);
  run.records.push_back(*record);
  if (const int s = stageOf(eventId, *record); s >= 0) run.mark(static_cast<Stage>(s));
  return 1;
}

// The module, loaded once, and a job folder with the generated geometry, made once per job.
struct SampleJob {
  void* lib = nullptr;
  KxExecCycleFn exec = nullptr;
  KxGetSignalFn getSignal = nullptr;
  fs::path dir;
  std::string job;
  std::string error;
  Records reference;              // the records of a one-thread run
  double oneThreadSeconds = 0.0;  // the time of one run at one thread
  std::array<double, kStages> oneThreadStages{};

  // The job file from examples/, its geometry written from the table into the folder it names.
  explicit SampleJob(const char* jobFile, const sector_job::JobTable& table = sector_job::kJob,
                     const char* sub = sector_job::kFolder)
      : job(jobFile) {
    char tmpl[] = "/tmp/kxbenchXXXXXX";
    if (!mkdtemp(tmpl)) {
      error = "no scratch folder";
      return;
    }
    dir = tmpl;
    if (sector_job::writeSectorJob(dir.string(), table, 0.0, sub) != 0) {
      error = "geometry not written";
      return;
    }
    fs::copy_file(fs::path(KX_SOURCE_DIR) / "examples" / job, dir / job);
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
    // A run's first point goes out in full only after another job ran: the reference follows a run of
    // the same job, as every timed run does.
    Run first, ref;
    run(1, first);
    if (run(1, ref) != 0) error = "the job did not end with status 0";
    reference = std::move(ref.records);
    oneThreadSeconds = ref.at[kJobEnd];
    oneThreadStages = stageTimes(ref);
  }
  ~SampleJob() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  // The job's status after one run at the given thread count.
  int run(int threads, Run& out) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    out.records.clear();
    out.at.fill(-1.0);
    KxHostCallbacks cb{keep, &out, nullptr, nullptr, nullptr, nullptr};
    std::string arg = "-s" + job;
    char* argv[] = {arg.data()};
    omp_set_num_threads(threads);
    out.start = Clock::now();
    exec(nullptr, 1, argv, &cb);
    out.mark(kJobEnd);  // a run that sends no end record still has an end
    fs::current_path(previous);
    return getSignal(nullptr);
  }

  // The duration of each stage; a stage whose record never came takes no time, the next one takes it.
  static std::array<double, kStages> stageTimes(const Run& r) {
    std::array<double, kStages> d{};
    double before = 0.0;
    for (int s = 0; s < kStages; ++s) {
      const double at = r.at[s] < 0.0 ? before : std::max(r.at[s], before);
      d[s] = at - before;
      before = at;
    }
    return d;
  }
};

// The triangle count of a binary STL file (its header's count), 0 when it cannot be read.
double stlTriangles(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char b[84] = {};
  if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return 0.0;
  return static_cast<double>(std::uint32_t(b[80]) | std::uint32_t(b[81]) << 8 | std::uint32_t(b[82]) << 16 |
                             std::uint32_t(b[83]) << 24);
}

// The default sample job's mean at 8 threads in this run (0 before it ran): the real sector's baseline.
double& sampleEightThreadSeconds() {
  static double s = 0.0;
  return s;
}

bool sameRecords(const Records& a, const Records& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(a[i].bytes, b[i].bytes, OutputRecord::kSize) != 0) return false;
  return true;
}

// Runs the job at state.range(0) threads; with stages, also the mean duration of each stage in seconds
// (s1_5801: from the start to message 5801, ..., s6_end: from the first path to the job end) and its
// speed-up over one thread (x1_5801, ...). The mean seconds of a run; 0 when skipped.
double runJob(benchmark::State& state, SampleJob& job, bool stages) {
  if (!job.error.empty()) {
    state.SkipWithError(job.error.c_str());
    return 0.0;
  }
  const int threads = static_cast<int>(state.range(0));
  Run run;
  double seconds = 0.0;
  std::array<double, kStages> stageSum{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const int status = job.run(threads, run);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0 || !sameRecords(run.records, job.reference)) {
      state.SkipWithError("records differ from the one-thread run");
      return 0.0;
    }
    const auto d = SampleJob::stageTimes(run);
    for (int s = 0; s < kStages; ++s) stageSum[s] += d[s];
  }
  state.counters["records"] = static_cast<double>(run.records.size());
  if (seconds <= 0.0) return 0.0;
  const double n = static_cast<double>(state.iterations());
  const double mean = seconds / n;
  // The one-thread case runs first: its means are the baseline of the others.
  if (threads == 1) job.oneThreadSeconds = mean;
  state.counters["speedup"] = job.oneThreadSeconds / mean;
  if (!stages) return mean;
  for (int s = 0; s < kStages; ++s) {
    const double stageMean = stageSum[s] / n;
    if (threads == 1) job.oneThreadStages[s] = stageMean;
    state.counters[std::string("s") + kStageName[s]] = stageMean;
    if (stageMean > 0.0) state.counters[std::string("x") + kStageName[s]] = job.oneThreadStages[s] / stageMean;
  }
  return mean;
}

// Arg: threads.
void BM_SampleFilletJob(benchmark::State& state) {
  static SampleJob job("fillet_job.CFG");
  const double mean = runJob(state, job, true);
  if (state.range(0) == 8) sampleEightThreadSeconds() = mean;
}
// A run takes about a second at one thread: a few of them smooth the stage times.
BENCHMARK(BM_SampleFilletJob)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arg: threads.
void BM_SampleMinimalRoad(benchmark::State& state) {
  static SampleJob job("fillet_job_minimal.CFG");
  runJob(state, job, false);
}
BENCHMARK(BM_SampleMinimalRoad)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The twisted, cambered blade on the cone hub, faceted finely enough that the part and its neighbours
// hold at least 150k triangles: a lift or a check must cost with the triangles near the tool.
constexpr sector_job::JobTable kRealSector = [] {
  sector_job::JobTable t = sector_job::kConeJob;
  t.bladeShape = sector_job::BladeShape::kTwisted;
  t.chordError = 0.0008;
  return t;
}();

// Arg: threads. Counters beside the sample job's: the triangles of part and neighbours, and at 8 threads
// the time over the default sample job's at 8 threads in the same run (vs_sample8, target <= 5).
void BM_RealSectorJob(benchmark::State& state) {
  static SampleJob job("fillet_job_cone.CFG", kRealSector, sector_job::kConeFolder);
  const double mean = runJob(state, job, true);
  const fs::path folder = job.dir / sector_job::kConeFolder;
  state.counters["triangles"] =
      stlTriangles(folder / sector_job::kPartStlFile) + stlTriangles(folder / sector_job::kNeighboursStlFile);
  if (state.range(0) == 8 && mean > 0.0 && sampleEightThreadSeconds() > 0.0)
    state.counters["vs_sample8"] = mean / sampleEightThreadSeconds();
}
// One run at one thread would put its scatter (up to a third in a shared VM) into the speed-up.
BENCHMARK(BM_RealSectorJob)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->MinTime(3.0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kx
