// Conversion of an exchange-format file into a binary facet file by the outside conversion module.
#pragma once

#include <string>

namespace kx {

// The converter's configuration file: configDir (a '/' added unless it is empty, begins with a blank
// or ends in '/' or '\'), then "inch.cfg" or "metric.cfg", then "/zrfctr.cfg".
std::string facetConvertConfigPath(const char* configDir, int inchMode);

// Has the module "tqd3dfmt.dll" convert inputFile into outputFile. The module is taken from moduleDir
// or, when that is null, empty or begins with a blank, from this module's directory; it is loaded for
// this call only, on a handle of its own. The module's result (>= 0 success: outputFile holds a
// binary facet file), or -1 when the configuration file or the module is missing (message 333 names
// the path), when the module does not load or lacks its entry.
int facetConvertThroughModule(const char* inputFile, const char* outputFile, const char* configDir, int inchMode,
                              const char* moduleDir, double tolerance, double facetLength);

}  // namespace kx
