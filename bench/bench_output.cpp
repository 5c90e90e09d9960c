// Output path: number formatting and the dispatch of move records to a cycle record. The cycle
// sends its moves from one thread in path order, so the move records are timed for one sender;
// the bare dispatch is also timed from several threads at once (all dispatches share one
// process-wide lock).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "cycle/cycle_record.h"
#include "cycle/kernel_library.h"
#include "output/emitters.h"
#include "output/event_channel.h"
#include "output/nc_feed.h"
#include "output/nc_output.h"
#include "output/nc_output_setup.h"
#include "output/number_format.h"

namespace kx {
namespace {

constexpr std::uint32_t kSeed = 20240611;
// Values formatted and moves sent per timed pass.
constexpr int kBatch = 4096;

// --- number formatting --------------------------------------------------------

void formatBatch(benchmark::State& state, double lo, double hi) {
  setOutputDecimals(6);
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> values(kBatch);
  for (double& v : values) v = u(rng);
  char text[kOutputNumberSize];
  for (auto _ : state) {
    for (double v : values) {
      benchmark::DoNotOptimize(formatOutputNumber(text, v));
      benchmark::ClobberMemory();
    }
  }
  bench::setItems(state, kBatch);
}

// Coordinates of a part: the integer-and-fraction path.
void BM_FormatOutputNumber(benchmark::State& state) { formatBatch(state, -1000.0, 1000.0); }
BENCHMARK(BM_FormatOutputNumber);

// Integer parts beyond 32 bits take the printf path.
void BM_FormatOutputNumberHuge(benchmark::State& state) { formatBatch(state, 3e9, 1e12); }
BENCHMARK(BM_FormatOutputNumberHuge);

// --- dispatch -----------------------------------------------------------------

// Records seen per event. Listeners run under the dispatch lock, so plain counters suffice.
struct Counts {
  std::uint64_t moves31 = 0;
  std::uint64_t moves32 = 0;
};

int countListener(CycleRecord*, OutputRecord*, void* data) {
  ++*static_cast<std::uint64_t*>(data);
  return 1;
}

// A cycle record of its own with channels 31 and 32, each a no-op function and one counting listener.
class CountingCycle {
 public:
  CountingCycle() {
    cycle.title = "Bench Cycle";
    cycle.firstRecordPending = 0;
    registerEventChannel(&cycle, 31, noOpSucceedChannel, nullptr, 1);
    registerEventChannel(&cycle, 32, noOpSucceedChannel, nullptr, 1);
    addEventListener(&cycle, 31, countListener, &counts.moves31, nullptr, nullptr);
    addEventListener(&cycle, 32, countListener, &counts.moves32, nullptr, nullptr);
  }
  ~CountingCycle() { freeEventChannels(&cycle); }
  CountingCycle(const CountingCycle&) = delete;
  CountingCycle& operator=(const CountingCycle&) = delete;

  CycleRecord cycle;
  Counts counts;
};

// A helix sampled every half unit with a slowly turning tool axis: every move changes
// every coordinate, so each sends two records.
struct Moves {
  std::vector<std::array<double, 3>> points, axes;
};

Moves makeMoves(int n) {
  Moves m;
  m.points.resize(n);
  m.axes.resize(n);
  for (int i = 0; i < n; ++i) {
    const double s = 0.01 * i, tilt = 0.2 + 0.0001 * i;
    m.points[i] = {50.0 * std::cos(s), 50.0 * std::sin(s), 0.005 * i};
    m.axes[i] = {std::sin(tilt) * std::cos(s), std::sin(tilt) * std::sin(s), std::cos(tilt)};
  }
  return m;
}

// Move i: from point i - 1 to point i; the last emitted values are the move's own.
int sendMove(CycleRecord* cycle, const Moves& m, int i) {
  const auto& p0 = m.points[i - 1];
  const auto& a0 = m.axes[i - 1];
  const auto& p = m.points[i];
  const auto& a = m.axes[i];
  double x = p0[0], y = p0[1], z = p0[2], ai = a0[0], aj = a0[1], ak = a0[2];
  return sendMoveRecords(cycle, x, y, z, p[0], p[1], p[2], ai, aj, ak, a[0], a[1], a[2]);
}

// Every pass must have reached the listeners once per item on each event.
void checkRecords(benchmark::State& state, const Counts& c, std::uint64_t perPass) {
  const std::uint64_t expected = static_cast<std::uint64_t>(state.iterations()) * perPass;
  if (c.moves31 != expected || c.moves32 != expected) state.SkipWithError("listener missed records");
}

// Moves through formatting and dispatch from the one thread that sends them, in path order: the
// time per move record is the figure to watch.
void BM_SendMoveRecords(benchmark::State& state) {
  const Moves m = makeMoves(kBatch + 1);
  CountingCycle cc;
  CycleRecord* cycle = &cc.cycle;
  for (auto _ : state) {
    for (int i = 1; i <= kBatch; ++i) benchmark::DoNotOptimize(sendMove(cycle, m, i));
  }
  bench::setItems(state, kBatch);
  checkRecords(state, cc.counts, kBatch);
}
BENCHMARK(BM_SendMoveRecords)->UseRealTime();

// The dispatch alone: one prepared move record per thread, sent on event 31 then 32.
void BM_DispatchRecord(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  CountingCycle cc;
  CycleRecord* cycle = &cc.cycle;
  std::vector<OutputRecord> records(threads);
  for (OutputRecord& r : records) {
    r.setCode(3109);
    r.setF64(OutputRecord::kX, 1.5);
  }
  for (auto _ : state) {
    if (threads == 1) {
      for (int i = 0; i < kBatch; ++i) {
        benchmark::DoNotOptimize(dispatchRecord(cycle, 31, &records[0]));
        benchmark::DoNotOptimize(dispatchRecord(cycle, 32, &records[0]));
      }
    } else {
#pragma omp parallel for num_threads(threads) schedule(static)
      for (int i = 0; i < kBatch; ++i) {
        OutputRecord* r = &records[omp_get_thread_num()];
        benchmark::DoNotOptimize(dispatchRecord(cycle, 31, r));
        benchmark::DoNotOptimize(dispatchRecord(cycle, 32, r));
      }
    }
  }
  // One item: the pair of dispatches a move makes.
  bench::setItems(state, kBatch);
  checkRecords(state, cc.counts, kBatch);
}
BENCHMARK(BM_DispatchRecord)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

// --- NC output ----------------------------------------------------------------

namespace nc {

enum Mode { kHostOnly = 0, kPofKernel = 1, kRedirect = 2 };

// The cycle as a run has it: channels of the output set-up, counting listeners in place of the host's
// relays, and (modes 1 and 2) the stand-in kernel library writing POF text or redirect records to a
// scratch file.
struct NcCycle {
  CycleRecord cycle;
  std::uint64_t hostCalls = 0;
  std::string scratch;
  explicit NcCycle(Mode mode) {
    cycle.title = "Bench Cycle";
    cycle.firstRecordPending = 0;
    scratch = std::string(KX_OUT_DIR) + "/bench_nc_output_" + std::to_string(mode) + ".tmp";
    if (mode != kHostOnly) {
      storeModuleDirectory(KX_OUT_DIR "/bench-module.so");
      if (mode == kRedirect) setenv("KX_KERNEL_REDIRECT", scratch.c_str(), 1);
      kernelLoad(&cycle);
      unsetenv("KX_KERNEL_REDIRECT");
      if (mode == kPofKernel) {
        pof = std::fopen(scratch.c_str(), "wb");
        if (pof) kernelSetFP(&cycle, pof);
      }
    }
    ncOutputSetupHook(&cycle);
    for (unsigned id : {10u, 12u, 31u, 32u, 41u}) {
      bool exists = false;
      for (EventChannel* ch = cycle.channels; ch; ch = ch->next) exists = exists || ch->eventId == id;
      if (!exists) registerEventChannel(&cycle, id, noOpSucceedChannel, nullptr, 1);
      addEventListener(&cycle, id, countListener, &hostCalls, nullptr, nullptr);
    }
  }
  ~NcCycle() {
    freeEventChannels(&cycle);
    kernelClose(&cycle);
    if (pof) std::fclose(pof);
    std::remove(scratch.c_str());
  }
  NcCycle(const NcCycle&) = delete;
  NcCycle& operator=(const NcCycle&) = delete;
  std::FILE* pof = nullptr;
};

// Small random steps of position and tool axis, feed moves with a few rapids.
struct PathPoints {
  std::vector<std::array<double, 3>> points, axes;
  std::vector<int> kinds;
};

PathPoints makePath(int n) {
  PathPoints p;
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> step(-0.2, 0.2), turn(-0.01, 0.01);
  std::array<double, 3> at = {0, 0, 50}, axis = {0, 0, 1};
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      at[c] += step(rng);
      axis[c] += turn(rng);
    }
    const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    p.points.push_back(at);
    p.axes.push_back({axis[0] / len, axis[1] / len, axis[2] / len});
    p.kinds.push_back(i % 50 == 0 ? 0 : 1);
  }
  return p;
}

}  // namespace nc

// Arguments: points per job, mode (0 host callbacks only, 1 stand-in kernel writing POF, 2 redirect file).
void BM_NcPathPoint(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto mode = static_cast<nc::Mode>(state.range(1));
  const nc::PathPoints path = nc::makePath(n);
  nc::NcCycle nc(mode);
  ncOutputStateInit();
  ncSetCycle(&nc.cycle);
  NcToolSettings settings;
  settings.cuttingFeed = 1000;
  settings.reducedFeed = 400;
  settings.spindleSpeed = 2000;
  for (auto _ : state) {
    ncOutputReset();
    ncJobHeader(settings);
    for (int i = 0; i < n; ++i) {
      ncSetToolAxis(path.axes[i].data());
      ncPathPoint(path.points[i].data(), path.kinds[i]);
    }
    ncJobEnd();
  }
  state.counters["host_calls_per_point"] =
      static_cast<double>(nc.hostCalls) / static_cast<double>(state.iterations()) / static_cast<double>(n);
  ncSetCycle(nullptr);
  ncOutputStateInit();
  bench::setItems(state, n);
}
BENCHMARK(BM_NcPathPoint)
    ->ArgNames({"points", "mode"})
    ->ArgsProduct({{100000, 1000000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// 100-point contours from several threads: each holds the one dispatch lock for its whole contour.
void BM_NcSendAuxContour(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  constexpr int kContours = 256, kPoints = 100;
  nc::NcCycle nc(nc::kHostOnly);
  ncOutputStateInit();
  ncSetCycle(&nc.cycle);
  std::vector<double> points(3 * kPoints);
  for (int i = 0; i < kPoints; ++i) {
    points[3 * i] = 10.0 * std::cos(0.1 * i);
    points[3 * i + 1] = 10.0 * std::sin(0.1 * i);
    points[3 * i + 2] = 0.01 * i;
  }
  for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int k = 0; k < kContours; ++k) ncSendAuxContour(points.data(), kPoints, "aux", nullptr, nullptr);
  }
  const std::uint64_t expected = static_cast<std::uint64_t>(state.iterations()) * kContours * (kPoints + 3);
  if (nc.hostCalls != expected) state.SkipWithError("records lost");
  ncSetCycle(nullptr);
  ncOutputStateInit();
  bench::setItems(state, kContours);
}
BENCHMARK(BM_NcSendAuxContour)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
