// Debug text dumps of a corridor. Every number goes through formatC: a host may have set a locale with a
// decimal comma, and the dumps are read back by tools that expect a point.
#include <cstdio>
#include <memory>
#include <string>

#include "orient/corridor.h"
#include "platform/c_locale.h"

namespace kx {

namespace {

// Deleter for File: std::unique_ptr calls it only for a non-null pointer, so fclose runs just for
// a file that opened, when the File leaves its scope.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Room for three doubles printed in full (%lf of the largest double has 316 characters) and the text.
constexpr std::size_t kLineSize = 1200;

// One formatted line: the buffer holds what formatC wrote into it (len its result).
struct Line {
  char text[kLineSize];
};

// Writes what formatC put into line.text. A result of zero or less writes nothing; one of
// kLineSize or more is cut to kLineSize - 1 bytes (1500 writes 1199).
void put(std::FILE* f, const Line& line, int len) {
  if (len <= 0) return;
  const std::size_t n = static_cast<std::size_t>(len) < kLineSize ? static_cast<std::size_t>(len) : kLineSize - 1;
  std::fwrite(line.text, 1, n, f);
}

// 85 dashes, the newline and the terminating zero.
const char kDashes[] = "-------------------------------------------------------------------------------------\n";
static_assert(sizeof kDashes == 85 + 2);

// One block per limit between the **BND header and **END: a line X param, Y limit, Z 0 with six
// decimals for each of the corridor's count samples.
void writeLimit(std::FILE* f, const FreeLineCorridor& c, const double* limit) {
  Line l;
  std::fputs("**BND layer[ KARVELO_TQDBND ] color[ 3 ]\n", f);
  for (std::int32_t i = 0; i < c.count; ++i)
    put(f, l, formatC(l.text, kLineSize, "X%.6lf Y%.6lf Z%.6lf\n", c.param[i], limit[i], 0.0));
  std::fputs("**END\n", f);
}

}  // namespace

// Writes baseName.txt with the call's numbers and baseName.bnd with the lower, then the upper
// limit. Each file is written only when it opens, and it is closed at the end of its if. Mode and
// Evec are printed as fixed text, not taken from the arguments.
void freeLineCorridorWriteCall(const FreeLineCorridor* corridor, const std::string& baseName, double ys, double ye,
                               const double svec[2], double eps, double mindist) {
  if (!corridor) return;
  if (File f{std::fopen((baseName + ".txt").c_str(), "w")}) {
    Line l;
    std::fputs(kDashes, f.get());
    std::fputs("CALL:: FreeLineFillet2( Para, Plower, Pupper, Pout, Count, Mode, Ys, Svec, Ye, Evec )\n", f.get());
    std::fputs(kDashes, f.get());
    put(f.get(), l, formatC(l.text, kLineSize, "Mode = 1\tYs = %.6lf\t Ye = %.6lf\n", ys, ye));
    put(f.get(), l, formatC(l.text, kLineSize, "Svec = (%.6lf,%.6lf)\t Evec = (0.0,1.000)\n", svec[0], svec[1]));
    put(f.get(), l, formatC(l.text, kLineSize, "Eps  = %.3lf\n", eps));
    put(f.get(), l, formatC(l.text, kLineSize, "Mindist = %.3lf\n", mindist));
    std::fputs(kDashes, f.get());
  }
  if (File f{std::fopen((baseName + ".bnd").c_str(), "w")}) {
    writeLimit(f.get(), *corridor, corridor->lower.get());
    writeLimit(f.get(), *corridor, corridor->upper.get());
  }
}

int freeLineCorridorWriteLog(const FreeLineCorridor* corridor, const char* fileName, const char* mode,
                             std::int32_t paramOnly, std::int32_t skipInserted, std::int32_t withHeader) {
  // 0 without a corridor or mode; -1 without a file name or when fopen fails.
  if (!corridor || !mode) return 0;
  File f{fileName ? std::fopen(fileName, mode) : nullptr};
  if (!f) return -1;
  const FreeLineCorridor& c = *corridor;
  Line l;
  if (withHeader) {
    put(f.get(), l, formatC(l.text, kLineSize, "EPS  =%lf\n", c.eps));
    put(f.get(), l, formatC(l.text, kLineSize, "COUNT=%ld\n", static_cast<long>(c.count)));
    put(f.get(), l, formatC(l.text, kLineSize, "MAXCOUNT=%ld\n", static_cast<long>(c.capacity)));
    put(f.get(), l, formatC(l.text, kLineSize, "INSERTED=%ld\n", static_cast<long>(c.inserted)));
  }
  for (std::int32_t i = 0; i < c.count; ++i) {
    if (c.flag[i] == 0) {
      if (paramOnly)
        put(f.get(), l, formatC(l.text, kLineSize, "X%lf\n", c.param[i]));
      else
        put(f.get(), l, formatC(l.text, kLineSize, "X%lf Y%lf ,Z 0.0\n", c.param[i], c.value[i]));
    } else if (!skipInserted) {
      if (paramOnly)
        put(f.get(), l, formatC(l.text, kLineSize, "X%lf /*inserted*/ \n", c.param[i]));
      else
        put(f.get(), l, formatC(l.text, kLineSize, "X%lf Y%lf ,Z 0.0 /*inserted*/ \n", c.param[i], c.value[i]));
    }
  }
  return 1;
}

}  // namespace kx
