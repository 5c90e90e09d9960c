// Conversion of an exchange-format file into a binary facet file by the outside conversion module.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "geom/messages.h"

namespace kx {

// Result of a conversion whose module has no entry of that name.
inline constexpr int kFacetConvNoEntry = -2;
// A missing configuration file or module, a module that does not load or a path that does not fit.
inline constexpr int kFacetConvFailed = -1;

// The converter's configuration file: configDir (a '/' added unless it is empty, begins with a blank
// or ends in '/' or '\'), then "inch.cfg" or "metric.cfg", then "/zrfctr.cfg".
std::string facetConvertConfigPath(const char* configDir, int inchMode);

// Has the module "tqd3dfmt.dll" convert inputFile into outputFile. The module is taken from moduleDir
// or, when that is null, empty or begins with a blank, from this module's directory; it is loaded for
// this call only, on a handle of its own, or kept by a FacetConverterHold. The module's result (>= 0 success:
// outputFile holds a binary facet file), or kFacetConvFailed when the configuration file or the module is missing
// (message 333 names the path), when the module does not load or lacks its entry.
int facetConvertThroughModule(const char* inputFile, const char* outputFile, const char* configDir, int inchMode,
                              const char* moduleDir, double tolerance, double facetLength);

// Converts an exchange-format file into a facet file through the first conversion module, loaded from
// moduleDir for this call only or kept by a FacetConverterHold. 0 success, kFacetConvFailed when the module does not
// load or its path does not fit, kFacetConvNoEntry without its entry, else the module's result; every failure sends a
// message. An empty directory, or one beginning with a blank, means this module's own directory.
int convertTqdToFacetFile(const char* input, const char* output, const char* moduleDir, double tolerance);
// While one lives, each conversion module is loaded at its first use and kept, and released when the hold
// ends, not after every conversion (the modules keep no state between calls). One at a time, made and
// ended by the run's set-up thread, around conversions that may run side by side.
class FacetConverterHold {
 public:
  FacetConverterHold();
  ~FacetConverterHold();
  FacetConverterHold(const FacetConverterHold&) = delete;
  FacetConverterHold& operator=(const FacetConverterHold&) = delete;
};
// Releases the modules the hold keeps so far: after a run's conversions, so that unloading them is not left
// to the run's end. A module a conversion is inside goes when that conversion ends. A later conversion loads
// and keeps its module anew.
void facetConvertersRelease();
// A conversion asked for before the file it makes is needed, made where it is, beside other work. What it
// says, and what the asking thread says from the ask on, go out at land() in the order a conversion made
// at the ask would have given them. Made, landed and ended on the asking thread; run() from any thread.
class ConversionAhead {
 public:
  // The calling thread's messages are held from here until land().
  ConversionAhead(const char* input, const char* output, const char* moduleDir, double tolerance);
  ~ConversionAhead();
  ConversionAhead(const ConversionAhead&) = delete;
  ConversionAhead& operator=(const ConversionAhead&) = delete;

  // Converts once, on the first thread that asks; a later caller waits for it. true when the file was made.
  bool run();
  // On the asking thread: run() unless done, then the conversion's messages and those held since the ask.
  // Once; true when the file was made.
  bool land();

 private:
  std::string input_, output_, moduleDir_;
  double tolerance_;
  std::once_flag once_;
  bool made_ = false;
  MessageCapture said_, since_;
  std::optional<MessageCaptureScope> holding_;
  bool landed_ = false;
};

// While one lives (one at a time, made and ended by the run's set-up thread), the neighbour facets'
// conversion the run settings ask for is held as a ConversionAhead, not made at once.
class ConversionAheadSlot {
 public:
  ConversionAheadSlot();
  // Lands what it holds.
  ~ConversionAheadSlot();
  ConversionAheadSlot(const ConversionAheadSlot&) = delete;
  ConversionAheadSlot& operator=(const ConversionAheadSlot&) = delete;
  // Whether the conversion asked for made its file; true when none was asked for.
  bool made();
};
// Whether a slot lives.
bool conversionAheadArmed();
// Asks for the conversion into the living slot.
void conversionAheadAsk(const char* input, const char* output, const char* moduleDir, double tolerance);
// The slot's conversion; null without a slot or when none was asked for.
ConversionAhead* conversionAhead();

// Message 517: the conversion of the file failed.
void facetConvertReportFailed(const char* input);
// "*TMP_DIR", a "/" unless it is empty or ends in a separator, and the file name, into out (size bytes):
// 1, or 0 when it does not fit (out then empty).
int tempDirFilePath(const char* fileName, char* out, std::size_t size);

}  // namespace kx
