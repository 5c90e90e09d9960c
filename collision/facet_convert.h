// Conversion of an exchange-format file into a binary facet file by the outside conversion module.
#pragma once

#include <cstddef>
#include <string>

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
// Releases the modules the hold keeps so far, once no conversion runs: after a run's last conversion,
// so that unloading them is not left to the run's end. A later conversion loads and keeps its module anew.
void facetConvertersRelease();
// Message 517: the conversion of the file failed.
void facetConvertReportFailed(const char* input);
// "*TMP_DIR", a "/" unless it is empty or ends in a separator, and the file name, into out (size bytes):
// 1, or 0 when it does not fit (out then empty).
int tempDirFilePath(const char* fileName, char* out, std::size_t size);

}  // namespace kx
