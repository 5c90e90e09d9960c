// A macro file of one line, ARC(1, 360, 0), read with an angle step that gives the arc n points, up to
// the one million points a macro may hold: the time per point should not grow with n.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "geom/tolerances.h"
#include "macro/macro_file.h"
#include "macro/macro_path.h"
#include "macro/macro_state.h"

namespace kx {
namespace {

const std::string& arcFile() {
  static const std::string path = [] {
    const std::filesystem::path p = std::filesystem::temp_directory_path() / "kx_bench_macro_arc.mac";
    std::ofstream(p) << "ARC(1, 360, 0)\n";
    return p.string();
  }();
  return path;
}

// Arg: the arc's points (with the anchor, the macro holds one more).
void BM_MacroFileLongArc(benchmark::State& state) {
  const double points = static_cast<double>(state.range(0));
  MacroSettings s;
  // Half a step short of the full turn: the arc takes exactly n steps.
  s.macroInAngle = kTwoPi / (points - 0.5);
  const double p1[3] = {0.0, 0.0, 0.0}, p2[3] = {-1.0, 0.0, 0.0};
  for (auto _ : state) {
    MacroPathPtr m(macroFileRead(2, p1, p2, s, arcFile().c_str()));
    if (!m || m->count != state.range(0) + 1) {
      state.SkipWithError("the arc was not read whole");
      break;
    }
    benchmark::DoNotOptimize(m->points.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MacroFileLongArc)->Arg(25000)->Arg(100000)->Arg(kMacroFileMaxPoints - 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
