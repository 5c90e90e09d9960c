// The corridor record of the angle fitters: a sampled band between a lower and an upper limit over an
// ascending parameter, with one fitted value per sample. The record owns its five arrays; a caller fills
// them and sets `count`, or grows them by insert and merge. No locking: one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kx {

struct FreeLineCorridor {
  std::int32_t capacity = 0;        // places in each of the five arrays
  std::int32_t count = 0;           // samples in use, count <= capacity
  double eps = 0.05;                // smallest step the merge keeps between a fitted point and the sample before it
  std::int32_t inserted = 0;        // samples whose flag is 1
  std::unique_ptr<double[]> param;  // ascending
  std::unique_ptr<double[]> lower;
  std::unique_ptr<double[]> upper;
  std::unique_ptr<double[]> value;       // start values in, fitted values out
  std::unique_ptr<std::int32_t[]> flag;  // 0 a sample of the caller, 1 one added by insert or merge
};

// One point of a fitted curve handed to the merge; `extra` is carried by the caller, never read.
struct CorridorFitPoint {
  double param;
  double value;
  double extra;
};

// n samples (count n), capacity 4n, every place 0; null when n < 0, 4n overflows or an allocation fails.
FreeLineCorridor* freeLineCorridorCreate(std::int32_t n);
// Releases the record and its arrays; null is ignored.
void freeLineCorridorFree(FreeLineCorridor* corridor);

struct FreeLineCorridorDeleter {
  void operator()(FreeLineCorridor* c) const { freeLineCorridorFree(c); }
};
using CorridorPtr = std::unique_ptr<FreeLineCorridor, FreeLineCorridorDeleter>;

// Multiplies lower, upper and value of samples 0 .. count-1 by factor (radians to degrees and back).
void freeLineCorridorScale(FreeLineCorridor* corridor, double factor);

// m below capacity: 1, nothing changes. Otherwise every array gets m places keeping its contents: 1; -1
// for a null corridor or a failed allocation, the corridor unchanged and usable.
int freeLineCorridorReserve(FreeLineCorridor* corridor, std::int32_t m);

// Inserts (t, v) with flag 1 before every sample whose parameter is not below t - 1e-5; its limits come
// from its neighbours (interpolated between two, copied from the only one at an end). A full corridor
// grows by half. 1; -1 for a null or empty corridor or a failed growth, the corridor unchanged.
int freeLineCorridorInsert(FreeLineCorridor* corridor, double t, double v);

// Folds the m fitted points (ascending parameter) into the samples: samples keep their parameters and
// take their values off the curve, points more than eps past the previous sample become samples with
// flag 1 (never the last point: every sample of the caller stays, the last one too), and inserted
// becomes the sum of the flags. Starting at `start`, points before param[start] are
// skipped. 1 (also for m <= 0); -1 with the corridor unchanged for a null corridor, null points, an empty
// corridor, a start outside 0 .. count-1, curve ends more than 0.001 off the corridor's ends, or no memory.
int freeLineCorridorMerge(FreeLineCorridor* corridor, std::int32_t start, const CorridorFitPoint* points,
                          std::int32_t m);

// Debug dump of a call of the free-form fitter: "<baseName>.txt" with the call's settings and
// "<baseName>.bnd" with the lower and the upper limit as two boundary polylines. A file that cannot be
// opened is skipped; a null corridor writes nothing.
void freeLineCorridorWriteCall(const FreeLineCorridor* corridor, const std::string& baseName, double ys, double ye,
                               const double svec[2], double eps, double mindist);

// Sample log: an optional header, then one line per sample (parameter, or parameter and value), inserted
// samples marked or left out. 1 written; 0 for a null corridor or a null mode; -1 when the file cannot be
// opened.
int freeLineCorridorWriteLog(const FreeLineCorridor* corridor, const char* fileName, const char* mode,
                             std::int32_t paramOnly, std::int32_t skipInserted, std::int32_t withHeader);

}  // namespace kx
