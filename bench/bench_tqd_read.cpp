// Exchange-format reading: statements per second over a generated file of point objects.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "bench/bench_util.h"
#include "model/tqd_tokenizer.h"

namespace kx {
namespace {

constexpr int kStatements = 1000000;

// A temporary file of one point object per line, as the writer lays out a control net.
struct PointFile {
  std::string path;
  PointFile() {
    char name[] = "/tmp/kxbenchtqdXXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
    std::FILE* f = std::fopen(name, "wb");
    if (!f) return;
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> u(-500.0, 500.0);
    for (int i = 0; i < kStatements; ++i)
      std::fprintf(f, "    oP( x[%.8f] y[%.8f] z[%.8f] )\n", u(rng), u(rng), u(rng));
    std::fclose(f);
  }
  ~PointFile() { unlink(path.c_str()); }
};

void BM_TokenizePoints(benchmark::State& state) {
  static const PointFile file;
  TqdStatement statement;
  for (auto _ : state) {
    std::FILE* f = std::fopen(file.path.c_str(), "rb");
    if (!f) {
      state.SkipWithError("cannot open the generated file");
      return;
    }
    int count = 0;
    while (tqdTokenize(f, &statement) == 1) ++count;
    std::fclose(f);
    if (count != kStatements) state.SkipWithError("statement count differs");
    benchmark::DoNotOptimize(count);
  }
  bench::setItems(state, kStatements);
}
BENCHMARK(BM_TokenizePoints)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
